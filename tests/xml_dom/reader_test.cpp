// Element views: the walk they allow reads what the node objects read, and
// a view of a changed tree reaches nothing. Element places: children by
// place, and the place of a child, follow every change of the children.
#include <gtest/gtest.h>

#include <functional>

#include "dom_test_util.h"
#include "xml/reader.h"

using namespace domtest;
using lr::xml::ElementView;

namespace {

ElementView ViewOf(IXMLDOMNode* node) {
  ElementView v;
  EXPECT_EQ(S_OK, ElementView::Of(node, &v));
  return v;
}

std::u16string Attr(const ElementView& v, std::u16string_view name, HRESULT expected = S_OK) {
  std::u16string text;
  EXPECT_EQ(expected, v.Attribute(name, &text));
  return text;
}

TEST(ElementView, ReadsWhatTheNodesRead) {
  auto doc = Parse(
      u"<r xmlns:p='urn:p'><!-- c --><a k='1' p:k='2' n\u00e9='\u00e9t\U0001F600' e=''>x<![CDATA[y]]><b>z</b></a>"
      u"<p:a/>text<a k='3'>one</a><c><?pi d?><![CDATA[&amp;q]]></c></r>");
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  ElementView r = ViewOf(root);
  // Children by qualified name, and any element.
  ElementView a = r.FirstChild(u"a");
  ASSERT_TRUE(a);
  EXPECT_EQ(Attr(a, u"k"), u"1");
  EXPECT_EQ(Attr(a, u"p:k"), u"2");
  EXPECT_EQ(Attr(a, u"n\u00e9"), u"\u00e9t\U0001F600");
  EXPECT_EQ(Attr(a, u"e"), u"");
  EXPECT_EQ(Attr(a, u"missing", S_FALSE), u"");
  EXPECT_TRUE(a.AttributeIs(u"k", u"1"));
  EXPECT_FALSE(a.AttributeIs(u"k", u"10"));
  EXPECT_FALSE(a.AttributeIs(u"k", u""));
  EXPECT_TRUE(a.AttributeIs(u"n\u00e9", u"\u00e9t\U0001F600"));
  EXPECT_FALSE(a.AttributeIs(u"missing", u""));
  std::string utf8;
  EXPECT_EQ(S_OK, a.AttributeUtf8(u"n\u00e9", &utf8));
  EXPECT_EQ(utf8, "\xc3\xa9t\xf0\x9f\x98\x80");
  // The text below, as the node object gives it; the first text child.
  std::u16string text;
  EXPECT_EQ(S_OK, a.Text(&text));
  CComPtr<IXMLDOMElement> aNode;
  ASSERT_EQ(S_OK, a.Element(&aNode));
  EXPECT_EQ(text, Text(aNode));
  EXPECT_EQ(text, u"xyz");
  EXPECT_EQ(S_OK, a.FirstText(&text));
  EXPECT_EQ(text, u"x");
  EXPECT_EQ(S_OK, a.TextUtf8(&utf8));
  EXPECT_EQ(utf8, "xyz");
  ElementView c = r.FirstChild(u"c");
  EXPECT_EQ(S_FALSE, c.FirstText(&text));
  EXPECT_EQ(S_OK, c.Text(&text));
  EXPECT_EQ(text, Text(One(root, u"c")));
  // The view's element is the node object of the tree.
  CComPtr<IXMLDOMNode> first = One(root, u"a");
  EXPECT_TRUE(aNode.IsEqualObject(first));
  // Siblings: by name, skipping other names, text and comments.
  ElementView a2 = a.NextSibling(u"a");
  ASSERT_TRUE(a2);
  EXPECT_EQ(Attr(a2, u"k"), u"3");
  EXPECT_FALSE(a2.NextSibling(u"a"));
  EXPECT_TRUE(a.NextSibling(u"p:a"));
  EXPECT_EQ(Attr(a.NextSibling(), u"k", S_FALSE), u"");  // p:a
  EXPECT_FALSE(r.FirstChild(u"b"));
  EXPECT_TRUE(a.FirstChild(u"b"));
  // A node of another kind or no node.
  ElementView none;
  CComPtr<IXMLDOMNode> comment;
  ASSERT_EQ(S_OK, root->get_firstChild(&comment));
  EXPECT_EQ(E_FAIL, ElementView::Of(comment, &none));
  EXPECT_EQ(E_INVALIDARG, ElementView::Of(nullptr, &none));
  EXPECT_FALSE(none);
  EXPECT_EQ(E_FAIL, none.Text(&text));
  EXPECT_FALSE(none.FirstChild());
  // Read-ahead hints in any order, of null views and far beyond the list,
  // change nothing.
  a.Prefetch(a2);
  a2.Prefetch(a);
  a.Prefetch(a2, 64);
  none.Prefetch(a);
  a.Prefetch(none, 3);
  EXPECT_EQ(Attr(a2, u"k"), u"3");
}

TEST(ElementView, AViewOfAChangedTreeReachesNothing) {
  auto doc = Parse(u"<r><a k='1'><b/></a><a k='2'/></r>");
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  ElementView a = ViewOf(root).FirstChild(u"a");
  ASSERT_TRUE(a.Current());
  std::u16string text;
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"an attribute written", [&] { ASSERT_EQ(S_OK, root->setAttribute(CComBSTR(u"x"), CComVariant(u"1"))); }},
      {"a child removed",
       [&] {
         CComPtr<IXMLDOMNode> gone, out;
         gone = One(root, u"a[2]");
         ASSERT_EQ(S_OK, root->removeChild(gone, &out));
       }},
      {"the document loaded anew",
       [&] {
         VARIANT_BOOL ok = VARIANT_FALSE;
         ASSERT_EQ(S_OK, doc->loadXML(CComBSTR(u"<other/>"), &ok));
       }},
  };
  for (const auto& change : changes) {
    ElementView v = ViewOf(root).FirstChild(u"a");
    if (!v) v = a;  // after the load the old root still answers
    change.make();
    EXPECT_FALSE(v.Current()) << change.what;
    EXPECT_FALSE(v.FirstChild()) << change.what;
    EXPECT_FALSE(v.NextSibling()) << change.what;
    EXPECT_EQ(E_FAIL, v.Attribute(u"k", &text)) << change.what;
    EXPECT_FALSE(v.AttributeIs(u"k", u"1")) << change.what;
    EXPECT_EQ(E_FAIL, v.Text(&text)) << change.what;
    CComPtr<IXMLDOMElement> e;
    EXPECT_EQ(E_FAIL, v.Element(&e)) << change.what;
  }
}

}  // namespace

namespace {

LONG PlaceOf(IXMLDOMNode* element) {
  LONG place = -1;
  EXPECT_EQ(S_OK, lr::xml::ElementPosition(element, &place));
  return place;
}

std::u16string NameAt(IXMLDOMNode* parent, LONG n) {
  CComPtr<IXMLDOMElement> e;
  if (lr::xml::ElementChildAt(parent, n, &e) != S_OK) return u"-";
  return Name(e);
}

TEST(ElementPlaces, FollowEveryChangeOfTheChildren) {
  auto doc = Parse(u"<r>t<a/><!--c--><b/>u<c/></r>");
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  auto Names = [&] {
    std::u16string all;
    for (LONG n = 0; n <= 5; ++n) all += NameAt(root, n);
    return all;
  };
  // Only elements count, from 1; the same answers asked twice.
  EXPECT_EQ(Names(), u"-abc--");
  EXPECT_EQ(Names(), u"-abc--");
  EXPECT_EQ(PlaceOf(One(root, u"c")), 3);
  EXPECT_EQ(PlaceOf(One(root, u"a")), 1);
  // An element put in before b, then a removed, then one appended.
  CComPtr<IXMLDOMElement> d;
  ASSERT_EQ(S_OK, doc->createElement(CComBSTR(u"d"), &d));
  CComPtr<IXMLDOMNode> placed, gone, appended;
  ASSERT_EQ(S_OK, root->insertBefore(d, CComVariant(One(root, u"b")), &placed));
  EXPECT_EQ(Names(), u"-adbc-");
  EXPECT_EQ(PlaceOf(One(root, u"c")), 4);
  ASSERT_EQ(S_OK, root->removeChild(One(root, u"a"), &gone));
  EXPECT_EQ(PlaceOf(One(root, u"b")), 2);
  EXPECT_EQ(Names(), u"-dbc--");
  LONG none = -1;
  EXPECT_EQ(S_FALSE, lr::xml::ElementPosition(gone, &none));
  EXPECT_EQ(none, 0);
  ASSERT_EQ(S_OK, root->appendChild(gone, &appended));
  EXPECT_EQ(PlaceOf(appended), 4);
  EXPECT_EQ(Names(), u"-dbca-");
}

}  // namespace

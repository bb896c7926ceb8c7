// Node identity and lifetime, node creation and editing, attributes, text
// and the XML text of nodes.
#include <functional>
#include <utility>

#include "com/errorinfo.h"
#include "dom_test_util.h"

using namespace domtest;

namespace {

// The new element belongs to the document but has no parent until a test inserts it. A failed
// creation is recorded as a test failure and gives a null pointer.
CComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument* doc, std::u16string_view name) {
  CComPtr<IXMLDOMElement> e;
  EXPECT_EQ(S_OK, doc->createElement(CComBSTR(name), &e));
  return e;
}

// The result code is dropped on purpose of the comparison: a node without a parent simply gives a
// null pointer, which the tests check with EXPECT_FALSE.
CComPtr<IXMLDOMNode> Parent(IXMLDOMNode* n) {
  CComPtr<IXMLDOMNode> p;
  n->get_parentNode(&p);
  return p;
}

// COM promises the same IUnknown pointer for every query on one object, so equal results mean the
// same object. The reference is given back at once, so the result is good only for comparing while
// the caller holds the object; `p` must not be null.
IUnknown* Identity(IUnknown* p) {
  IUnknown* u = nullptr;
  p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
  u->Release();
  return u;
}

}  // namespace

TEST(DomNodes, OneObjectPerNode) {
  auto doc = Parse(u"<a><b/><c/></a>");
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  CComPtr<IXMLDOMNode> first, viaSelect, viaList;
  root->get_firstChild(&first);
  // The same node is reached in three ways, as first child, by a query and through the child list,
  // and each must give the very same pointer.
  viaSelect = One(doc, u"a/b");
  CComPtr<IXMLDOMNodeList> kids;
  root->get_childNodes(&kids);
  kids->get_item(0, &viaList);
  EXPECT_EQ(first.p, viaSelect.p);
  EXPECT_EQ(first.p, viaList.p);
  // The cast brings both sides to IXMLDOMNode, so that the pointers compared are of one interface
  // type.
  EXPECT_EQ(static_cast<IXMLDOMNode*>(root), Parent(first).p);
  EXPECT_EQ(Identity(root), Identity(One(doc, u"a")));

  // Asked back from IDispatch, a node gives the same interface pointer.
  CComPtr<IDispatch> disp;
  ASSERT_EQ(S_OK, first.QueryInterface(&disp));
  CComQIPtr<IXMLDOMElement> asElement(disp);
  ASSERT_TRUE(asElement);
  EXPECT_EQ(Identity(first), Identity(asElement));
  // CComQIPtr asks for the interface as it is built and stays null when the object refuses it, so
  // an element must not pass for an attribute.
  CComQIPtr<IXMLDOMAttribute> notAttribute(disp);
  EXPECT_FALSE(notAttribute);

  CComPtr<IXMLDOMNode> docParent = Parent(root);
  EXPECT_EQ(Identity(doc), Identity(docParent));
}

TEST(DomNodes, ANodeKeepsItsDocumentAlive) {
  // Declared outside the block, so that once `doc` goes out of scope this node is the only
  // reference the test still has into the document.
  CComPtr<IXMLDOMNode> b;
  {
    auto doc = Parse(u"<a><b x=\"1\">t</b></a>");
    b = One(doc, u"a/b");
  }
  EXPECT_EQ(u"<b x=\"1\">t</b>", Xml(b));
  CComPtr<IXMLDOMDocument> owner;
  ASSERT_EQ(S_OK, b->get_ownerDocument(&owner));
  // The XML of a whole document ends with a line break, while that of a single node does not.
  EXPECT_EQ(u"<a><b x=\"1\">t</b></a>\r\n", Xml(owner));

  // After the document loads something else, its old nodes still work.
  VARIANT_BOOL ok;
  ASSERT_EQ(S_OK, owner->loadXML(CComBSTR(u"<z/>"), &ok));
  EXPECT_EQ(u"<b x=\"1\">t</b>", Xml(b));
  // The old tree stays joined as far as its top element: b still has a as its parent, but a no
  // longer has the document above it.
  EXPECT_EQ(u"a", Name(Parent(b)));
  EXPECT_FALSE(Parent(Parent(b)));
}

TEST(DomNodes, AppendInsertReplaceRemove) {
  auto doc = Parse(u"<r><x/></r>");
  CComPtr<IXMLDOMNode> r = One(doc, u"r"), x = One(doc, u"r/x");
  auto a = NewElement(doc, u"a");
  auto b = NewElement(doc, u"b");
  auto c = NewElement(doc, u"c");
  EXPECT_FALSE(Parent(a));

  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(S_OK, r->appendChild(a, &out));
  EXPECT_EQ(static_cast<IXMLDOMNode*>(a), out.p);
  // The reference node travels as an IDispatch pointer in a VARIANT. The last argument, which
  // would receive the inserted node, may be null.
  ASSERT_EQ(S_OK, r->insertBefore(b, CComVariant(static_cast<IDispatch*>(x.p)), nullptr));
  EXPECT_EQ(u"<r><b/><x/><a/></r>", Xml(r));
  // A missing reference node appends.
  ASSERT_EQ(S_OK, r->insertBefore(c, CComVariant(), nullptr));
  // A VARIANT holding a null IDispatch counts as no reference node, just like an empty one. Since
  // b is already a child, it leaves its old place: b, x, a, c becomes x, a, c, b.
  CComVariant nullDisp(static_cast<IDispatch*>(nullptr));
  ASSERT_EQ(S_OK, r->insertBefore(b, nullDisp, nullptr));  // moves
  EXPECT_EQ(u"<r><x/><a/><c/><b/></r>", Xml(r));

  CComPtr<IXMLDOMNode> old;
  auto d = NewElement(doc, u"d");
  // The new node comes first and the one it replaces second. d takes a's place between x and c, so
  // removing x afterwards leaves d, c, b.
  ASSERT_EQ(S_OK, r->replaceChild(d, a, &old));
  EXPECT_EQ(static_cast<IXMLDOMNode*>(a), old.p);
  EXPECT_FALSE(Parent(a));
  CComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(S_OK, r->removeChild(x, &removed));
  EXPECT_EQ(x.p, removed.p);
  EXPECT_FALSE(Parent(x));
  EXPECT_EQ(u"<r><d/><c/><b/></r>", Xml(r));

  // A removed node can be inserted again.
  ASSERT_EQ(S_OK, d->appendChild(x, nullptr));
  EXPECT_EQ(u"<r><d><x/></d><c/><b/></r>", Xml(r));
}

TEST(DomNodes, EditingErrors) {
  auto doc = Parse(u"<r><x><y/></x></r>");
  CComPtr<IXMLDOMNode> r = One(doc, u"r"), x = One(doc, u"r/x"), y = One(doc, u"r/x/y");
  auto lone = NewElement(doc, u"lone");
  // `actual` already holds the result when the loop runs; the loop only compares and names the
  // case that differs.
  struct Case {
    const char* what;
    HRESULT expected;
    HRESULT actual;
  };
  CComPtr<IXMLDOMNode> out;
  // The calls run in order while this array is being filled, all on the same tree, so each case
  // relies on the earlier ones having been refused without a change. Breaking the tree's structure
  // gives E_FAIL; a null child, or a node that is not a child where one is needed, gives
  // E_INVALIDARG.
  const Case cases[] = {
      {"ancestor under descendant", E_FAIL, y->appendChild(r, nullptr)},
      {"node under itself", E_FAIL, x->appendChild(x, nullptr)},
      {"second document element", E_FAIL, doc->appendChild(lone, nullptr)},
      {"text at document level", E_FAIL, [&] {
         CComPtr<IXMLDOMText> t;
         doc->createTextNode(CComBSTR(u"t"), &t);
         return doc->appendChild(t, nullptr);
       }()},
      {"reference not a child", E_INVALIDARG,
       r->insertBefore(lone, CComVariant(static_cast<IDispatch*>(y.p)), nullptr)},
      {"remove a non-child", E_INVALIDARG, r->removeChild(y, nullptr)},
      {"replace a non-child", E_INVALIDARG, r->replaceChild(lone, y, nullptr)},
      {"null child", E_INVALIDARG, r->appendChild(nullptr, nullptr)},
      {"children under text", E_FAIL, [&] {
         CComPtr<IXMLDOMText> t;
         doc->createTextNode(CComBSTR(u"t"), &t);
         return t->appendChild(lone, nullptr);
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << c.what;
  // None of the refused edits may leave a trace, not even a half-moved node.
  EXPECT_EQ(u"<r><x><y/></x></r>", Xml(r));
  // The document element can be replaced by another element.
  ASSERT_EQ(S_OK, doc->replaceChild(lone, r, nullptr));
  EXPECT_EQ(u"<lone/>\r\n", Xml(doc));
}

TEST(DomNodes, FragmentsAppendTheirChildren) {
  auto doc = Parse(u"<r><z/></r>");
  CComPtr<IXMLDOMDocumentFragment> frag;
  ASSERT_EQ(S_OK, doc->createDocumentFragment(&frag));
  frag->appendChild(NewElement(doc, u"a"), nullptr);
  frag->appendChild(NewElement(doc, u"b"), nullptr);
  CComPtr<IXMLDOMNode> r = One(doc, u"r"), out;
  // The fragment itself never enters the tree: its children a and b go in before z in their own
  // order, and the fragment is left empty, as the check below shows.
  ASSERT_EQ(S_OK, r->insertBefore(frag, CComVariant(static_cast<IDispatch*>(One(doc, u"r/z").p)),
                                  &out));
  EXPECT_EQ(u"<r><a/><b/><z/></r>", Xml(r));
  VARIANT_BOOL has = VARIANT_TRUE;
  frag->hasChildNodes(&has);
  EXPECT_EQ(VARIANT_FALSE, has);

  // The node factory by type name, also for fragments.
  CComPtr<IXMLDOMNode> f2, e;
  ASSERT_EQ(S_OK, doc->createNode(CComVariant(u"documentfragment"), nullptr, nullptr, &f2));
  ASSERT_EQ(S_OK, doc->createNode(CComVariant(u"element"), CComBSTR(u"function"), CComBSTR(u""), &e));
  CComPtr<IXMLDOMNode> e1;
  // The node type can be given as a number as well as by name.
  ASSERT_EQ(S_OK, doc->createNode(CComVariant(static_cast<INT>(NODE_ELEMENT)), CComBSTR(u"op"),
                                  nullptr, &e1));
  ASSERT_EQ(S_OK, f2->appendChild(e, nullptr));
  ASSERT_EQ(S_OK, f2->appendChild(e1, nullptr));
  ASSERT_EQ(S_OK, r->appendChild(f2, nullptr));
  EXPECT_EQ(u"<r><a/><b/><z/><function/><op/></r>", Xml(r));
  CComPtr<IXMLDOMNode> bad;
  EXPECT_EQ(E_INVALIDARG, doc->createNode(CComVariant(u"nonsense"), CComBSTR(u"x"), nullptr, &bad));
}

TEST(DomNodes, NodesOfAnotherDocumentAreImported) {
  auto a = Parse(u"<a/>");
  auto b = Parse(u"<b><item k=\"v\"><sub/></item></b>");
  CComPtr<IXMLDOMNode> item = One(b, u"b/item"), out;
  ASSERT_EQ(S_OK, One(a, u"a")->appendChild(item, &out));
  // The node handed back is a copy owned by the receiving document. Code that goes on editing
  // `item` would change the source document, which keeps its own node.
  EXPECT_NE(item.p, out.p);
  EXPECT_EQ(u"<a><item k=\"v\"><sub/></item></a>\r\n", Xml(a));
  EXPECT_EQ(u"<b><item k=\"v\"><sub/></item></b>\r\n", Xml(b));
  CComPtr<IXMLDOMDocument> owner;
  out->get_ownerDocument(&owner);
  EXPECT_EQ(Identity(a), Identity(owner));
}

TEST(DomNodes, CloneNode) {
  auto doc = Parse(u"<r><e k=\"v\"><c/>t</e></r>");
  CComPtr<IXMLDOMNode> e = One(doc, u"r/e"), deep, shallow;
  ASSERT_EQ(S_OK, e->cloneNode(VARIANT_TRUE, &deep));
  // A shallow copy keeps the attributes but drops everything below the element, text included.
  ASSERT_EQ(S_OK, e->cloneNode(VARIANT_FALSE, &shallow));
  EXPECT_NE(e.p, deep.p);
  EXPECT_EQ(u"<e k=\"v\"><c/>t</e>", Xml(deep));
  EXPECT_EQ(u"<e k=\"v\"/>", Xml(shallow));
  EXPECT_FALSE(Parent(deep));
  // Changing the copy leaves the original alone.
  CComQIPtr<IXMLDOMElement>(deep)->setAttribute(CComBSTR(u"k"), CComVariant(u"w"));
  EXPECT_EQ(u"v", Attr(e, u"k"));

  CComPtr<IXMLDOMNode> docCopy;
  ASSERT_EQ(S_OK, doc->cloneNode(VARIANT_TRUE, &docCopy));
  EXPECT_NE(Identity(doc), Identity(docCopy));
  EXPECT_EQ(Xml(doc), Xml(docCopy));
}

TEST(DomAttributes, MapAndElementAccess) {
  auto doc = Parse(u"<r a=\"1\" b=\"2\"/>");
  CComQIPtr<IXMLDOMElement> r(One(doc, u"r"));
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(S_OK, r->get_attributes(&map));
  LONG n = 0;
  map->get_length(&n);
  EXPECT_EQ(2, n);
  CComPtr<IXMLDOMNode> a, missing;
  ASSERT_EQ(S_OK, map->getNamedItem(CComBSTR(u"a"), &a));
  EXPECT_EQ(u"1", Text(a));
  // A missing name is reported as S_FALSE with a null node. S_FALSE is a success code, so a FAILED
  // test would not notice it.
  EXPECT_EQ(S_FALSE, map->getNamedItem(CComBSTR(u"zz"), &missing));
  EXPECT_FALSE(missing);

  // An attribute made through the document, added by setNamedItem; one of
  // the same name is replaced in place.
  CComPtr<IXMLDOMAttribute> attr;
  ASSERT_EQ(S_OK, doc->createAttribute(CComBSTR(u"a"), &attr));
  ASSERT_EQ(S_OK, attr->put_value(CComVariant(u"new")));
  // `a` still refers to the old attribute here, which is why it goes on reading "1" after the
  // element shows "new".
  ASSERT_EQ(S_OK, map->setNamedItem(attr, nullptr));
  EXPECT_EQ(u"<r a=\"new\" b=\"2\"/>", Xml(r));
  EXPECT_EQ(u"1", Text(a));  // the replaced attribute lives on, detached

  CComPtr<IXMLDOMNode> gone, none;
  ASSERT_EQ(S_OK, map->removeNamedItem(CComBSTR(u"b"), &gone));
  EXPECT_EQ(u"b", Name(gone));
  EXPECT_EQ(S_FALSE, map->removeNamedItem(CComBSTR(u"b"), &none));
  EXPECT_EQ(u"<r a=\"new\"/>", Xml(r));

  // An attribute in use by another element cannot be added.
  auto other = NewElement(doc, u"o");
  CComPtr<IXMLDOMNamedNodeMap> otherMap;
  other->get_attributes(&otherMap);
  // setNamedItem above gave `attr` to r, so it has to be refused here until it is removed from
  // there.
  EXPECT_EQ(E_FAIL, otherMap->setNamedItem(attr, nullptr));

  CComVariant v;
  EXPECT_EQ(S_FALSE, r->getAttribute(CComBSTR(u"missing"), &v));
  // The VARIANT is set to VT_NULL for a missing attribute, which keeps it apart from an attribute
  // whose value is empty.
  EXPECT_EQ(VT_NULL, v.vt);
  // Values that are not strings are converted to text, so the number 5 reads back as "5".
  ASSERT_EQ(S_OK, r->setAttribute(CComBSTR(u"n"), CComVariant(5)));
  EXPECT_EQ(u"5", Attr(r, u"n"));
  ASSERT_EQ(S_OK, r->setAttribute(CComBSTR(u"n"), CComVariant(u"six")));
  EXPECT_EQ(u"six", Attr(r, u"n"));
  ASSERT_EQ(S_OK, r->removeAttribute(CComBSTR(u"n")));
  EXPECT_EQ(u"<none>", Attr(r, u"n"));
}

TEST(DomText, TextAndPutText) {
  auto doc = Parse(u"<r>a<b>b<![CDATA[<c>]]></b><!--no--><?pi no?>d</r>");
  CComPtr<IXMLDOMNode> r = One(doc, u"r");
  // Text is gathered in document order through all levels: "a", then "b" and the CDATA content
  // "<c>" from inside b, then "d". The comment and the instruction add nothing.
  EXPECT_EQ(u"ab<c>d", Text(r));
  CComPtr<IXMLDOMNode> oldText;
  r->get_firstChild(&oldText);
  // The string is taken as plain text, not parsed as markup, and replaces all children of r,
  // elements and comments included.
  ASSERT_EQ(S_OK, r->put_text(CComBSTR(u"new & <text>")));
  EXPECT_EQ(u"<r>new &amp; &lt;text&gt;</r>", Xml(r));
  EXPECT_EQ(u"a", Text(oldText));  // held children are detached, not freed
  EXPECT_FALSE(Parent(oldText));
}

TEST(DomText, XmlTextEscapesWhatItMust) {
  auto doc = Parse(u"<r/>");
  CComQIPtr<IXMLDOMElement> r(One(doc, u"r"));
  const std::u16string value = u"a&b<c>d\"e'f\tg\nh\ri";
  ASSERT_EQ(S_OK, r->setAttribute(CComBSTR(u"v"), CComVariant(value)));
  ASSERT_EQ(S_OK, r->put_text(CComBSTR(u"x&y<z>w\r\n")));
  const std::u16string xml = Xml(r);
  // In attribute values tab, line feed and carriage return become character references, because a
  // parser would otherwise turn them into spaces. In text only the carriage return needs this,
  // since a parser reads a bare CR LF as a single LF. The apostrophe stays, as values are written
  // in double quotes.
  EXPECT_EQ(u"<r v=\"a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i\">x&amp;y&lt;z&gt;w&#13;\n</r>", xml);
  // Read back, every character is there again.
  auto back = Parse(xml);
  EXPECT_EQ(value, Attr(One(back, u"r"), u"v"));
  EXPECT_EQ(u"x&y<z>w\r\n", Text(One(back, u"r")));
}

TEST(DomText, StringsAreTakenExactly) {
  auto doc = Parse(u"<r/>");
  CComQIPtr<IXMLDOMElement> r(One(doc, u"r"));
  const char16_t lone[] = {u'a', 0xDC00, u'b'};
  const char16_t nul[] = {u'a', 0, u'b'};
  // The length is given explicitly, since a string read up to its terminator would end at the NUL
  // and hide it from the check.
  CComBSTR loneS(std::u16string_view(lone, 3)), nulS(std::u16string_view(nul, 3));
  CComPtr<IXMLDOMElement> e;
  CComPtr<IXMLDOMText> t;
  CComPtr<IXMLDOMComment> cm;
  CComPtr<IXMLDOMProcessingInstruction> pi;
  struct Case {
    const char* what;
    HRESULT actual;
  };
  // As in EditingErrors, the calls run while the array is filled, and the check after the loop
  // shows that the two on r left it as it was.
  const Case cases[] = {
      {"element name with a lone surrogate", doc->createElement(loneS, &e)},
      {"text with a lone surrogate", doc->createTextNode(loneS, &t)},
      {"attribute value with a NUL", r->setAttribute(CComBSTR(u"v"), CComVariant(nulS))},
      {"text with a NUL", r->put_text(nulS)},
      {"invalid element name", doc->createElement(CComBSTR(u"a b"), &e)},
      {"empty element name", doc->createElement(CComBSTR(u""), &e)},
      {"comment holding --", doc->createComment(CComBSTR(u"a--b"), &cm)},
      {"instruction data holding ?>", doc->createProcessingInstruction(CComBSTR(u"p"),
                                                                      CComBSTR(u"a?>b"), &pi)},
  };
  for (const Case& c : cases) EXPECT_EQ(E_INVALIDARG, c.actual) << c.what;
  EXPECT_EQ(u"<r/>", Xml(r));
  // The character is stored as two surrogates in UTF-16; a proper pair is accepted, unlike the
  // single half above.
  ASSERT_EQ(S_OK, r->put_text(CComBSTR(u"\U0001F600")));
  EXPECT_EQ(u"\U0001F600", Text(r));
}

TEST(DomNodes, DeclarationGoesFirst) {
  auto doc = NewDoc();
  CComPtr<IXMLDOMProcessingInstruction> pi;
  ASSERT_EQ(S_OK, doc->createProcessingInstruction(
                      CComBSTR(u"xml"), CComBSTR(u"version=\"1.0\" encoding=\"utf-8\""), &pi));
  auto root = NewElement(doc, u"schema");
  ASSERT_EQ(S_OK, doc->appendChild(root, nullptr));
  // The declaration is refused after the document element and also inside an element. The failed
  // attempts leave `pi` usable, so the same node can then go in before the root.
  EXPECT_EQ(E_FAIL, doc->appendChild(pi, nullptr));  // after the element
  EXPECT_EQ(E_FAIL, root->appendChild(pi, nullptr));
  ASSERT_EQ(S_OK, doc->insertBefore(pi, CComVariant(static_cast<IDispatch*>(root.p)), nullptr));
  EXPECT_EQ(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<schema/>\r\n", Xml(doc));
}

TEST(DomNodes, ChildListIsLive) {
  auto doc = Parse(u"<r><a/></r>");
  CComPtr<IXMLDOMNode> r = One(doc, u"r");
  CComPtr<IXMLDOMNodeList> kids;
  // The list is fetched once and never again, so the second length can only be 2 if the list
  // follows the tree.
  r->get_childNodes(&kids);
  LONG n = 0;
  kids->get_length(&n);
  EXPECT_EQ(1, n);
  r->appendChild(NewElement(doc, u"b"), nullptr);
  kids->get_length(&n);
  EXPECT_EQ(2, n);
  CComPtr<IXMLDOMNode> item, past;
  ASSERT_EQ(S_OK, kids->nextNode(&item));
  EXPECT_EQ(u"a", Name(item));
  // The pointer is emptied before its address is passed again, because the call overwrites it and
  // would otherwise lose the reference it holds.
  item.Release();
  ASSERT_EQ(S_OK, kids->nextNode(&item));
  EXPECT_EQ(u"b", Name(item));
  EXPECT_EQ(S_FALSE, kids->nextNode(&past));
  // An index beyond the end is answered like the end of the walk, with S_FALSE rather than an
  // error.
  EXPECT_EQ(S_FALSE, kids->get_item(7, &past));
}

// Characters that XML 1.0 cannot hold are refused wherever text enters a
// document, each with a sentence naming it; what was there stays, and the
// document saves and loads again.
TEST(DomText, CharactersADocumentCannotHoldAreRefused) {
  // Holds one attribute, text, comment and instruction, so that each kind of existing node can be
  // written to below.
  const std::u16string before = u"<r v=\"ok\">kept<!--c--><?p d?></r>";
  // These sit around the three control characters XML 1.0 allows: 0x08 lies just before tab, 0x0B
  // and 0x0C between line feed and carriage return, 0x0E just after it, and 0x1F just before the
  // space. `codes` lists their names in the same order, as both are indexed by k.
  const char16_t refused[] = {0x01, 0x08, 0x0B, 0x0C, 0x0E, 0x1F, 0xFFFE, 0xFFFF};
  const std::u16string codes[] = {u"U+0001", u"U+0008", u"U+000B", u"U+000C",
                                  u"U+000E", u"U+001F", u"U+FFFE", u"U+FFFF"};
  // GetErrorInfo hands over the thread's error object and clears it, so a description can be read
  // only once per failure. "(none)" contains no code, so a missing description fails the search.
  auto description = [] {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return std::u16string(u"(none)");
    CComBSTR text;
    info->GetDescription(&text);
    return Str(text);
  };
  for (size_t k = 0; k < std::size(refused); ++k) {
    SCOPED_TRACE(U8(codes[k]));
    auto doc = Parse(before);
    CComQIPtr<IXMLDOMElement> r(One(doc, u"r"));
    CComBSTR bad(u"a" + std::u16string(1, refused[k]) + u"b");
    CComPtr<IXMLDOMNode> attr = One(doc, u"r/@v"), comment = One(doc, u"r/comment()"),
                         text = One(doc, u"r/text()"), pi = One(doc, u"r/processing-instruction()");
    CComQIPtr<IXMLDOMCharacterData> data(comment);
    CComPtr<IXMLDOMText> t;
    CComPtr<IXMLDOMComment> cm;
    CComPtr<IXMLDOMCDATASection> cd;
    CComPtr<IXMLDOMProcessingInstruction> newPi;
    // The calls are wrapped in functions rather than made while the array is filled, because the
    // error object has to be cleared before each one and read right after it.
    const std::pair<const char*, std::function<HRESULT()>> cases[] = {
        {"attribute value", [&] { return r->setAttribute(CComBSTR(u"w"), CComVariant(bad)); }},
        {"attribute value written again", [&] { return r->setAttribute(CComBSTR(u"v"), CComVariant(bad)); }},
        {"attribute node value", [&] { return attr->put_nodeValue(CComVariant(bad)); }},
        {"element text", [&] { return r->put_text(bad); }},
        {"text node value", [&] { return text->put_nodeValue(CComVariant(bad)); }},
        {"comment data", [&] { return data->put_data(bad); }},
        {"instruction text", [&] { return pi->put_text(bad); }},
        {"new text node", [&] { return doc->createTextNode(bad, &t); }},
        {"new comment", [&] { return doc->createComment(bad, &cm); }},
        {"new CDATA section", [&] { return doc->createCDATASection(bad, &cd); }},
        {"new instruction", [&] { return doc->createProcessingInstruction(CComBSTR(u"q"), bad, &newPi); }},
    };
    for (const auto& [what, call] : cases) {
      // Without this, a sentence left by the previous case, which names the same character, could
      // pass for this one's.
      SetErrorInfo(0, nullptr);
      EXPECT_EQ(E_INVALIDARG, call()) << what;
      const std::u16string said = description();
      EXPECT_NE(std::u16string::npos, said.find(codes[k])) << what << ": " << U8(said);
    }
    EXPECT_EQ(before, Xml(r));
    // What stays saves and loads again.
    CComBSTR saved;
    ASSERT_EQ(S_OK, doc->get_xml(&saved));
    // Only the element is compared, as the XML of the whole document also has a line break at its
    // end.
    EXPECT_EQ(before, Xml(One(Parse(Str(saved)), u"r")));
  }
  // Tab, line feed and carriage return are characters like any other, and
  // a NUL and a lone surrogate are named too.
  auto doc = Parse(u"<r/>");
  CComQIPtr<IXMLDOMElement> r(One(doc, u"r"));
  EXPECT_EQ(S_OK, r->setAttribute(CComBSTR(u"v"), CComVariant(u"a\tb\nc\rd")));
  const char16_t nul[] = {u'a', 0, u'b'};
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(E_INVALIDARG, r->put_text(CComBSTR(std::u16string_view(nul, 3))));
  // For these two the sentence is searched for a word instead of a code such as U+0001.
  EXPECT_NE(std::u16string::npos, description().find(u"NUL"));
  EXPECT_EQ(E_INVALIDARG, r->put_text(CComBSTR(std::u16string_view(lone, 3))));
  EXPECT_NE(std::u16string::npos, description().find(u"surrogate"));
}

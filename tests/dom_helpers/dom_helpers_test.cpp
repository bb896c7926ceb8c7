// The DOM helpers: attribute text and values, elements from text, resource
// streams and attribute lists from automation objects.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "com/comptr.h"
#include "com/dl.h"
#include "com/wrappers.h"
#include "model/DomHelpers.h"

// Checks the DOM helpers against an actual XML document object and compares their results as plain
// strings. Small converters turn BSTRs, nodes, streams and files into standard strings, so that
// each expectation is an ordinary comparison. Attribute tests write through one helper and read
// back through another or through the node's XML. The attribute list tests feed a stack-allocated
// automation object to the list builder, then compare the text. Failure cases check the output
// argument as well as the return code.
LR_DEFINE_MODULE_ANCHOR();

namespace {

// The length comes from SysStringLen, so embedded nulls survive. A null BSTR also gives an empty
// string, so a test that must tell null from empty has to look at the pointer itself.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u""; }

CComPtr<IXMLDOMElement> Element(std::u16string_view xml) {
  CComPtr<IXMLDOMElement> e;
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
  // result. After a failed load the test therefore continues with whatever pointer is here.
  EXPECT_EQ(S_OK, LoadXmlElement(std::u16string(xml).c_str(), u"MSXML2.DOMDocument.3.0", &e));
  return e;
}

std::u16string Xml(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(S_OK, n->get_xml(&s));
  return Str(s);
}

// Reads from the stream's current position until a read fails or delivers nothing. A read error is
// not reported and shows only as a shorter result.
std::string ReadAll(IStream* s) {
  std::string out;
  char buf[256];
  ULONG got = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got > 0) out.append(buf, got);
  return out;
}

// Binary mode keeps line ends unchanged for a byte comparison. A file that cannot be opened gives
// an empty string.
std::string FileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// An automation object with fixed properties; reading "Broken" fails.
class PropertyBag final : public IDispatch {
 public:
  // A DISPID is the 1-based position in the map's key order: with Name and Size stored, Name is 1
  // and Size is 2. Adding an entry between the name lookup and Invoke could shift the ids.
  std::map<std::u16string, CComVariant> props;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    *ppv = (riid == IID_IUnknown || riid == IID_IDispatch) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The counts are constants and Release deletes nothing, since the tests keep the bag on the
  // stack. No pointer to it may be used after the test's scope ends.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
    std::u16string name(names[0]);
    // The name resolves, so the failure comes later, in Invoke. This differs from an unknown name,
    // which already fails here.
    if (name == u"Broken") {
      *id = 99;
      return S_OK;
    }
    DISPID i = 1;
    for (auto& [k, v] : props) {
      if (k == name) {
        *id = i;
        return S_OK;
      }
      ++i;
    }
    return DISP_E_UNKNOWNNAME;
  }
  // The call flags and arguments are ignored, so every call acts as a property read. VariantCopy
  // clears the target first, so the caller must pass an initialised VARIANT, and it duplicates
  // strings, so the caller owns its result.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (id == 99) return E_UNEXPECTED;
    DISPID i = 1;
    for (auto& [k, v] : props)
      if (i++ == id) return VariantCopy(result, &v);
    return DISP_E_MEMBERNOTFOUND;
  }
};

}  // namespace

TEST(DomHelpers, AttributeTextIsCreatedThenReplaced) {
  auto e = Element(u"<table/>");
  ASSERT_EQ(S_OK, SetAttributeText(e, u"name", u"Orders"));
  EXPECT_EQ(u"<table name=\"Orders\"/>", Xml(e));
  // The second write must replace the value, not add to it. In the serialised form the ampersand
  // and double quotes are escaped, while the apostrophe may stay because double quotes delimit the
  // value.
  ASSERT_EQ(S_OK, SetAttributeText(e, u"name", u"O'Brien & \"Sons\""));
  EXPECT_EQ(u"<table name=\"O'Brien &amp; &quot;Sons&quot;\"/>", Xml(e));

  CComBSTR text;
  ASSERT_EQ(S_OK, GetAttributeText(e, u"name", &text));
  EXPECT_EQ(u"O'Brien & \"Sons\"", Str(text));
  CComBSTR missing;
  EXPECT_EQ(E_FAIL, GetAttributeText(e, u"type", &missing));
  ASSERT_NE(nullptr, missing.m_str);  // empty, not null
  EXPECT_EQ(0u, missing.Length());
  EXPECT_EQ(E_POINTER, GetAttributeText(e, u"name", nullptr));
}

TEST(DomHelpers, AttributeValues) {
  auto e = Element(u"<operand/>");
  CComVariant byRefTarget(true);
  VARIANT byRef;
  VariantInit(&byRef);
  // Copying a by-reference VARIANT copies only the pointer, so byRefTarget must outlive the case
  // table. VARIANT_TRUE is stored as -1, yet the expected text is "1".
  byRef.vt = VT_BYREF | VT_BOOL;
  byRef.pboolVal = &byRefTarget.boolVal;
  struct Case {
    const char* what;
    CComVariant value;
    const char16_t* text;
  };
  const Case cases[] = {
      {"true", CComVariant(true), u"1"},
      {"false", CComVariant(false), u"0"},
      {"integer", CComVariant(5), u"5"},
      {"string", CComVariant(u"field"), u"field"},
      {"boolean by reference", byRef, u"1"},
  };
  // All cases write the same attribute, so the final XML holds a single v with the last case's
  // value.
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, SetAttributeValue(e, u"v", c.value)) << c.what;
    CComBSTR text;
    ASSERT_EQ(S_OK, GetAttributeText(e, u"v", &text));
    EXPECT_EQ(std::u16string(c.text), Str(text)) << c.what;
  }
  EXPECT_EQ(u"<operand v=\"1\"/>", Xml(e));
}

TEST(DomHelpers, AttributeAsType) {
  auto e = Element(u"<key type=\"12\" name=\"abc\"/>");
  CComVariant v;
  ASSERT_EQ(S_OK, GetAttributeAs(e, u"type", &v, VT_I4));
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(12, v.lVal);
  CComVariant bad;
  // "abc" has no integer form. The conversion must fail and leave the output empty rather than
  // holding the unconverted string.
  EXPECT_TRUE(FAILED(GetAttributeAs(e, u"name", &bad, VT_I4)));
  EXPECT_EQ(VT_EMPTY, bad.vt);
  CComVariant none;
  EXPECT_EQ(E_FAIL, GetAttributeAs(e, u"missing", &none, VT_I4));
  EXPECT_EQ(VT_EMPTY, none.vt);
}

TEST(DomHelpers, ElementFromText) {
  CComPtr<IXMLDOMElement> e;
  ASSERT_EQ(S_OK, LoadXmlElement(u"<function fdefid=\"x\"><operands/></function>",
                                 u"MSXML2.DOMDocument.3.0", &e));
  EXPECT_EQ(u"<function fdefid=\"x\"><operands/></function>", Xml(e));
  // The element keeps its document.
  CComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(S_OK, e->get_ownerDocument(&doc));
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  EXPECT_EQ(static_cast<IXMLDOMElement*>(e), static_cast<IXMLDOMElement*>(root));

  CComPtr<IXMLDOMElement> none;
  EXPECT_EQ(E_FAIL, LoadXmlElement(u"<function>", u"MSXML2.DOMDocument.3.0", &none));
  EXPECT_FALSE(none);
  // The XML is well formed here, so the failure can only come from the unknown class name.
  EXPECT_TRUE(FAILED(LoadXmlElement(u"<a/>", u"No.Such.Class", &none)));
}

TEST(DomHelpers, ResourceStreamsAreExactCopies) {
  CComPtr<IStream> s;
  ASSERT_EQ(S_OK, LoadResourceStream(LR_THIS_MODULE(), u"XML", u"sample.xml", &s));
  EXPECT_EQ(FileBytes(LR_HELPERS_SAMPLE), ReadAll(s));

  CComPtr<IStream> missing;
  EXPECT_EQ(E_FAIL, LoadResourceStream(LR_THIS_MODULE(), u"XML", u"nosuch.xml", &missing));
  EXPECT_FALSE(missing);
  // The name exists under the type "XML", so this shows that the type takes part in the lookup.
  EXPECT_EQ(E_FAIL, LoadResourceStream(LR_THIS_MODULE(), u"BITMAP", u"sample.xml", &missing));

  // The stream stays readable after the library that held the resource is gone.
  std::string path = LR_HELPERS_LRRES;
  HMODULE lrres = LoadLibraryW(std::u16string(path.begin(), path.end()).c_str());
  ASSERT_NE(nullptr, lrres);
  CComPtr<IStream> funcs;
  ASSERT_EQ(S_OK, LoadResourceStream(lrres, u"XML", u"funcs.xml", &funcs));
  // Must come before the load below, which is the first read of the stream. Freed later, the
  // library could still be supplying the bytes.
  FreeLibrary(lrres);
  CComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(S_OK, doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, doc->load(CComVariant(static_cast<IUnknown*>(funcs.p)), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
}

TEST(DomHelpers, AttributeListFromProperties) {
  PropertyBag bag;
  bag.props[u"Name"] = CComVariant(u"A&B");
  CComVariant null;
  // VT_NULL and VT_EMPTY are distinct cases: the null Type yields no attribute at all, while the
  // default-constructed Empty yields e="".
  null.vt = VT_NULL;
  bag.props[u"Type"] = null;
  bag.props[u"Size"] = CComVariant(5);
  bag.props[u"Empty"] = CComVariant();
  bag.props[u"Odd"] = CComVariant(u"<\"q\">\ta\r\nb'");
  // A null second member means the attribute takes the property's own name, as with Size. The pair
  // of nulls ends the table.
  const AttributeListRow rows[] = {{u"Name", u"name"}, {u"Type", nullptr}, {u"Size", nullptr},
                                   {u"Empty", u"e"},   {u"Odd", u"odd"},   {nullptr, nullptr}};
  CComBSTR text;
  ASSERT_EQ(S_OK, BuildAttributeList(&bag, &text, rows));
  // Each attribute is followed by a space, including the last. Tab, CR and LF appear as character
  // references because an XML parser would turn the raw characters in an attribute into spaces.
  EXPECT_EQ(u"name=\"A&amp;B\" Size=\"5\" e=\"\" odd=\"&lt;&quot;q&quot;&gt;&#9;a&#13;&#10;b'\" ",
            Str(text));
  // Read back as XML, every value is there as it was.
  auto row = Element(u"<row " + Str(text) + u"/>");
  CComBSTR odd;
  ASSERT_EQ(S_OK, GetAttributeText(row, u"odd", &odd));
  EXPECT_EQ(u"<\"q\">\ta\r\nb'", Str(odd));

}

// A property that cannot be read (a name the object does not know, or a
// read that fails) gives its attribute with an empty value; the rows around
// it are written as usual.
TEST(DomHelpers, AttributeListWithAnUnreadableProperty) {
  PropertyBag bag;
  bag.props[u"Name"] = CComVariant(u"T1");
  bag.props[u"Size"] = CComVariant(7);
  const AttributeListRow rows[] = {{u"Name", u"name"},    {u"Missing", u"missing"}, {u"Size", nullptr},
                                   {u"Broken", nullptr}, {nullptr, nullptr}};
  CComBSTR text;
  ASSERT_EQ(S_OK, BuildAttributeList(&bag, &text, rows));
  EXPECT_EQ(u"name=\"T1\" missing=\"\" Size=\"7\" Broken=\"\" ", Str(text));
  // The values the schema generation writes are the same.
  std::vector<AttributeValue> values = ReadAttributeValues(&bag, rows);
  // Four rows precede the terminator, and both unreadable ones keep their places, at indexes 1 and
  // 3.
  ASSERT_EQ(4u, values.size());
  EXPECT_EQ(u"missing", std::u16string(values[1].first));
  EXPECT_EQ(u"", values[1].second);
  EXPECT_EQ(u"Broken", std::u16string(values[3].first));
  EXPECT_EQ(u"", values[3].second);
}

// Loading and saving: sources and destinations, parse errors, the XML
// declaration, whitespace, and the parser's safety settings.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dom_test_util.h"

using namespace domtest;
namespace fs = std::filesystem;

namespace {

// Owns a folder for the life of one test and deletes it with its contents at scope end. The
// process id keeps parallel test processes apart, and the shared counter keeps folders within one
// process apart.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("lrxml-test-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Binary mode keeps line ends and encoded characters exactly as given. The stream closes on
// return, so a load that follows sees the whole file.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected bytes still
// fails when a save produced nothing.
std::string ReadBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

CComVariant PathVariant(const fs::path& p) {
  return CComVariant(lr::Utf8ToUtf16Lossy(p.string()));
}

struct ErrorFields {
  LONG code = 0;
  std::u16string reason, srcText;
  LONG line = 0, linepos = 0;
};

// Copies the parse error's values into plain strings and numbers, so they stay valid after the COM
// object is released and are not changed by a later load. The getters' results are not checked;
// fields start at zero or empty.
ErrorFields ErrorOf(IXMLDOMDocument* doc) {
  CComPtr<IXMLDOMParseError> e;
  EXPECT_EQ(S_OK, doc->get_parseError(&e));
  ErrorFields f;
  CComBSTR reason, src;
  e->get_errorCode(&f.code);
  e->get_reason(&reason);
  e->get_srcText(&src);
  e->get_line(&f.line);
  e->get_linepos(&f.linepos);
  f.reason = Str(reason);
  f.srcText = Str(src);
  return f;
}

// Asks for both signs of a missing root: the S_FALSE result and a pointer left null. Nodes outside
// the root element, such as an instruction, do not count here.
bool IsEmpty(IXMLDOMDocument* doc) {
  CComPtr<IXMLDOMElement> root;
  return doc->get_documentElement(&root) == S_FALSE && !root;
}

}  // namespace

TEST(DomCreation, ByProgIdAndClsid) {
  CLSID clsid;
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"MSXML2.DOMDocument.3.0", &clsid));
  EXPECT_EQ(CLSID_DOMDocument30, clsid);
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"MSXML2.XMLSchemaCache.3.0", &clsid));
  EXPECT_EQ(CLSID_XMLSchemaCache30, clsid);

  CComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(S_OK, doc.CoCreateInstance(CLSID_DOMDocument30));
  EXPECT_TRUE(IsEmpty(doc));
  CComVariant lang;
  CComQIPtr<IXMLDOMDocument2> doc2(doc);
  ASSERT_TRUE(doc2);
  ASSERT_EQ(S_OK, doc2->getProperty(CComBSTR(u"SelectionLanguage"), &lang));
  // This is the default that NewDoc replaces with XPath.
  EXPECT_EQ(u"XSLPattern", Str(lang.bstrVal));
  EXPECT_EQ(E_INVALIDARG, doc2->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"SQL")));
  EXPECT_EQ(E_INVALIDARG, doc2->setProperty(CComBSTR(u"NoSuchProperty"), CComVariant(u"x")));

  // Nodes are handed around as IDispatch and asked back for their interface.
  CComPtr<IDispatch> disp;
  ASSERT_EQ(S_OK, doc.QueryInterface(&disp));
  CComQIPtr<IXMLDOMDocument> back(disp);
  // Going to IDispatch and back must give the same interface pointer, so a node passed through
  // script-style code can still be compared by address.
  EXPECT_EQ(static_cast<IXMLDOMDocument*>(doc), static_cast<IXMLDOMDocument*>(back));
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(u"xml");
  // IDispatch serves here as a carrier for the object; looking up members by name is not
  // implemented.
  EXPECT_EQ(E_NOTIMPL, disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
}

TEST(DomParseErrors, CodesAndPositions) {
  struct Case {
    const char16_t* text;
    HRESULT code;
    LONG line;
    const char16_t* srcText;
  };
  const Case cases[] = {
      {u"<a><b></a>", lr::xml::XML_E_TAGMISMATCH, 1, u"<a><b></a>"},
      {u"<a>\n  <b x='1' x='2'/>\n</a>", lr::xml::XML_E_BADATTRIBUTE, 2, u"  <b x='1' x='2'/>"},
      {u"", lr::xml::XML_E_NOROOT, 0, u""},
      {u"   ", lr::xml::XML_E_NOROOT, 1, u"   "},
      {u"<a>\n<b>", lr::xml::XML_E_UNEXPECTEDEND, 2, u"<b>"},
      {u"<a/><b/>", lr::xml::XML_E_EXTRACONTENT, 1, u"<a/><b/>"},
      {u"<a>&nbsp;</a>", lr::xml::XML_E_UNDECLAREDENTITY, 1, u"<a>&nbsp;</a>"},
      {u"<a>&#0;</a>", lr::xml::XML_E_BADCHAR, 1, u"<a>&#0;</a>"},
      {u"<a><1b/></a>", lr::xml::XML_E_BADNAME, 1, u"<a><1b/></a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    auto doc = NewDoc();
    std::u16string text(c.text);
    // Starts at the opposite of the expected value, so a load that fails to write the flag is
    // noticed.
    VARIANT_BOOL ok = VARIANT_TRUE;
    // A parse failure is reported as S_FALSE, which the SUCCEEDED macro accepts. Callers have to
    // look at the flag or at the exact result.
    EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(text), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ErrorFields e = ErrorOf(doc);
    EXPECT_EQ(c.code, e.code) << std::hex << e.code;
    EXPECT_FALSE(e.reason.empty());
    EXPECT_EQ(c.line, e.line);
    EXPECT_EQ(c.srcText, e.srcText);
    // The column counts from 1, so it is checked for being positive wherever there is a line at
    // all.
    if (c.line > 0) {
      EXPECT_GT(e.linepos, 0);
    }
    EXPECT_TRUE(IsEmpty(doc));
  }
}

TEST(DomParseErrors, NulAndLoneSurrogateFailInsteadOfBecomingOtherCharacters) {
  const char16_t surrogate[] = {u'<', u'a', u'>', 0xD800, u'<', u'/', u'a', u'>'};
  const char16_t nul[] = {u'<', u'a', u'>', u'x', 0, u'<', u'/', u'a', u'>'};
  // The lengths are given explicitly because the arrays have no terminator, and because a view
  // built from the bare pointer would end at the NUL inside the second text.
  const std::u16string_view texts[] = {std::u16string_view(surrogate, 8),
                                       std::u16string_view(nul, 9)};
  for (std::u16string_view text : texts) {
    auto doc = NewDoc();
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(text), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ErrorFields e = ErrorOf(doc);
    EXPECT_EQ(lr::xml::XML_E_BADCHAR, e.code);
    EXPECT_EQ(1, e.line);
    // Columns are one-based: the lone surrogate at index 3 is reported at 4, the NUL at index 4 at
    // 5. The x at index 3 tells the two texts apart.
    EXPECT_EQ(text[3] == u'x' ? 5 : 4, e.linepos);
  }
}

// Takes one document through a good, a bad and another good load, so that state left over from the
// previous step would show up in the next check.
TEST(DomParseErrors, SuccessClearsTheErrorAndAFailedLoadEmptiesTheDocument) {
  auto doc = Parse(u"<a/>");
  VARIANT_BOOL ok = VARIANT_TRUE;
  doc->loadXML(CComBSTR(u"<a>"), &ok);
  EXPECT_NE(0, ErrorOf(doc).code);
  EXPECT_TRUE(IsEmpty(doc));
  doc->loadXML(CComBSTR(u"<b/>"), &ok);
  EXPECT_EQ(VARIANT_TRUE, ok);
  EXPECT_EQ(0, ErrorOf(doc).code);
  EXPECT_EQ(u"", ErrorOf(doc).reason);
}

TEST(DomLoad, WhitespaceOnlyTextIsDroppedUnlessPreserved) {
  auto doc = Parse(u"<a>\n  <b/>\r\n\t<c> x </c>\n  <d xml:space=\"preserve\"> <e/></d></a>");
  CComPtr<IXMLDOMNodeList> kids;
  ASSERT_EQ(S_OK, One(doc, u"a")->get_childNodes(&kids));
  LONG n = 0;
  kids->get_length(&n);
  // With the whitespace between elements kept there would be six children: a text node before each
  // of b, c and d. Dropping those leaves the three elements.
  EXPECT_EQ(3, n);
  // Blanks next to other characters are content and stay untouched, even without xml:space.
  EXPECT_EQ(u" x ", Text(One(doc, u"a/c")));
  EXPECT_EQ(u"<d xml:space=\"preserve\"> <e/></d>", Xml(One(doc, u"a/d")));
}

TEST(DomLoad, DeclarationBecomesTheXmlInstruction) {
  auto doc = Parse(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\u00e9</a>");
  CComPtr<IXMLDOMNode> first;
  ASSERT_EQ(S_OK, doc->get_firstChild(&first));
  DOMNodeType t = NODE_INVALID;
  first->get_nodeType(&t);
  EXPECT_EQ(NODE_PROCESSING_INSTRUCTION, t);
  EXPECT_EQ(u"xml", Name(first));
  EXPECT_EQ(u"version=\"1.0\" encoding=\"utf-8\"", Text(first));
  // The writer sets its own line ends: CR LF follows the declaration and the root element,
  // whatever stood between them in the source.
  EXPECT_EQ(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>\u00e9</a>\r\n", Xml(doc));

  // A string's declared encoding is not used: the text is already characters.
  auto doc16 = Parse(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9\U0001D11E</a>");
  EXPECT_EQ(u"\u00e9\U0001D11E", Text(One(doc16, u"a")));
}

// The document loaded from a path is the reference; those loaded from a URL, a stream and another
// document must serialize to the same text.
TEST(DomLoad, FromPathStreamAndDocument) {
  TempDir dir;
  const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a n=\"\xC3\xA9\"><b/></a>";
  WriteBytes(dir / "in.xml", text);

  auto fromPath = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, fromPath->load(PathVariant(dir / "in.xml"), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  // The two bytes C3 A9 in the file must arrive as the one character U+00E9, which shows that the
  // bytes were decoded as UTF-8.
  EXPECT_EQ(u"\u00e9", Attr(One(fromPath, u"a"), u"n"));

  // A file URL names the same file.
  auto fromUrl = NewDoc();
  // The path begins with a slash, so the URL has three in a row and names no host. A URL with a
  // foreign host is refused in SourcesThatCannotBeRead.
  std::u16string url = u"file://" + lr::Utf8ToUtf16Lossy((dir / "in.xml").string());
  ASSERT_EQ(S_OK, fromUrl->load(CComVariant(url), &ok));
  EXPECT_EQ(Xml(fromPath), Xml(fromUrl));

  TestStream in(text);
  auto fromStream = NewDoc();
  ASSERT_EQ(S_OK, fromStream->load(CComVariant(static_cast<IUnknown*>(&in)), &ok));
  EXPECT_EQ(Xml(fromPath), Xml(fromStream));
  // Back at the starting count: the load has released each reference it took. This matters because
  // the stream lives on the stack and must not be used after the test.
  EXPECT_EQ(1u, in.refs());

  auto fromDoc = NewDoc();
  ASSERT_EQ(S_OK, fromDoc->load(CComVariant(static_cast<IDispatch*>(fromPath.p)), &ok));
  EXPECT_EQ(Xml(fromPath), Xml(fromDoc));

  // UTF-16 bytes with their byte order mark.
  std::string utf16 = "\xFF\xFE";
  // Low byte first, to match the byte order mark: U+20AC is stored as AC 20.
  for (char16_t ch : std::u16string(u"<a>\u20AC</a>")) {
    utf16.push_back(static_cast<char>(ch & 0xFF));
    utf16.push_back(static_cast<char>(ch >> 8));
  }
  TestStream in16(utf16);
  auto doc16 = NewDoc();
  ASSERT_EQ(S_OK, doc16->load(CComVariant(static_cast<IUnknown*>(&in16)), &ok));
  EXPECT_EQ(u"\u20AC", Text(One(doc16, u"a")));
}

// A source that cannot be opened is treated like a parse failure: load returns S_FALSE, and the
// actual HRESULT is found in the parse error's code.
TEST(DomLoad, SourcesThatCannotBeRead) {
  TempDir dir;
  struct Case {
    std::u16string source;
    HRESULT code;
  };
  const Case cases[] = {
      {lr::Utf8ToUtf16Lossy((dir / "missing.xml").string()), LR_HR(0x80070002)},
      {lr::Utf8ToUtf16Lossy(dir.path().string()), E_ACCESSDENIED},  // a folder
      {u"http://127.0.0.1:9/x.xml", E_ACCESSDENIED},               // no network
      {u"ftp://example.invalid/x.xml", E_ACCESSDENIED},
      {u"file://otherhost/x.xml", E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.source));
    // Starts with content, so that the emptiness check below proves the failed load discarded the
    // old tree.
    auto doc = Parse(u"<old/>");
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, doc->load(CComVariant(c.source), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ErrorFields e = ErrorOf(doc);
    EXPECT_EQ(c.code, e.code);
    EXPECT_FALSE(e.reason.empty());
    EXPECT_TRUE(IsEmpty(doc));
  }
  auto doc = NewDoc();
  VARIANT_BOOL ok;
  // A variant type that cannot name a source is a wrong call rather than a failed load, so the
  // error comes back directly. The flag is not read afterwards and needs no starting value.
  EXPECT_EQ(E_INVALIDARG, doc->load(CComVariant(5), &ok));
}

// For bytes the declaration chooses the decoder, so an unknown name stops the load. Text given to
// loadXML is already decoded and its declared encoding is not used.
TEST(DomLoad, BadEncodingDeclarationOfBytes) {
  TestStream in("<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?><a/>");
  auto doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, doc->load(CComVariant(static_cast<IUnknown*>(&in)), &ok));
  EXPECT_EQ(lr::xml::XML_E_BADENCODING, ErrorOf(doc).code);
}

TEST(DomSafety, NoEntityIsDeclaredNoFileIsRead) {
  TempDir dir;
  // Both files carry a marker word, so if either were read into the document or the error text,
  // the searches below would find it.
  WriteBytes(dir / "secret.txt", "TOPSECRET");
  WriteBytes(dir / "ext.dtd", "<!ENTITY e \"TOPSECRET\">");
  const std::u16string secret = lr::Utf8ToUtf16Lossy((dir / "secret.txt").string());
  const std::u16string dtd = lr::Utf8ToUtf16Lossy((dir / "ext.dtd").string());
  struct Case {
    std::u16string text;
    HRESULT code;
  };
  // Declaring an entity is enough to be refused: the second text never refers to the one it
  // declares. In the last text each level repeats the one before ten times, so j stands for 100
  // million characters and the ten references in the root for a billion. Refusing the declaration
  // means none of this is expanded.
  const Case cases[] = {
      {u"<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret + u"\">]><r>&e;</r>",
       lr::xml::XML_E_ENTITYDECL},
      {u"<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secret + u"\">]><r>x</r>", lr::xml::XML_E_ENTITYDECL},
      {u"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + u"\"> %p;]><r>&e;</r>",
       lr::xml::XML_E_ENTITYDECL},
      {u"<!DOCTYPE r [<!ENTITY e \"inline\">]><r>&e;</r>", lr::xml::XML_E_ENTITYDECL},
      // The external subset is not read, so its entity stays undeclared.
      {u"<!DOCTYPE r SYSTEM \"" + dtd + u"\"><r>&e;</r>", lr::xml::XML_E_UNDECLAREDENTITY},
      {u"<!DOCTYPE r [<!ENTITY a \"x\" ><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       u"<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       u"<!ENTITY f \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
       u"<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
       u"<!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]><r>&j;&j;&j;&j;&j;&j;&j;&j;&j;&j;</r>",
       lr::xml::XML_E_ENTITYDECL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    auto doc = NewDoc();
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(c.text), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ErrorFields e = ErrorOf(doc);
    EXPECT_EQ(c.code, e.code) << std::hex << e.code << " " << U8(e.reason);
    // Error messages can quote input, so the reason is searched as well as the document.
    EXPECT_EQ(std::u16string::npos, e.reason.find(u"TOPSECRET"));
    EXPECT_EQ(std::u16string::npos, Xml(doc).find(u"TOPSECRET"));
    EXPECT_TRUE(IsEmpty(doc));
  }
  // A document type without entities is fine; nothing is fetched for it.
  auto doc = Parse(u"<!DOCTYPE r SYSTEM \"" + dtd + u"\"><r>&amp;&lt;&gt;&quot;&apos;</r>");
  // These five entities are predefined by XML and work without a declaration.
  EXPECT_EQ(u"&<>\"'", Text(One(doc, u"r")));
}

TEST(DomSave, ToPathWritesTheDeclarationWithoutBom) {
  TempDir dir;
  auto doc = NewDoc();
  CComPtr<IXMLDOMProcessingInstruction> pi;
  ASSERT_EQ(S_OK, doc->createProcessingInstruction(
                      CComBSTR(u"xml"), CComBSTR(u"version=\"1.0\" encoding=\"utf-8\""), &pi));
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->createElement(CComBSTR(u"schema"), &root));
  ASSERT_EQ(S_OK, root->setAttribute(CComBSTR(u"n"), CComVariant(u"\u00e9")));
  ASSERT_EQ(S_OK, root->put_text(CComBSTR(u"\u20AC\U0001D11E")));
  // The instruction goes in before the root because nodes are written in document order and a
  // declaration must come first.
  ASSERT_EQ(S_OK, doc->appendChild(pi, nullptr));
  ASSERT_EQ(S_OK, doc->appendChild(root, nullptr));

  ASSERT_EQ(S_OK, doc->save(PathVariant(dir / "out.xml")));
  // Comparing whole files also rules out a byte order mark, since the first byte must be the
  // opening bracket. U+20AC takes three bytes in UTF-8 and U+1D11E, a surrogate pair in memory,
  // takes four.
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<schema n=\"\xC3\xA9\">"
      "\xE2\x82\xAC\xF0\x9D\x84\x9E</schema>\r\n",
      ReadBytes(dir / "out.xml"));

  auto again = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, again->load(PathVariant(dir / "out.xml"), &ok));
  EXPECT_EQ(Xml(doc), Xml(again));

  // Saving does not create missing folders, and a network address is refused as a destination just
  // as it is as a source.
  EXPECT_EQ(LR_HR(0x80070003), doc->save(PathVariant(dir / "no-dir" / "out.xml")));
  EXPECT_EQ(E_ACCESSDENIED, doc->save(CComVariant(u"http://127.0.0.1:9/out.xml")));
}

TEST(DomSave, EncodingFollowsTheDeclaration) {
  struct Case {
    const char16_t* decl;
    std::string bytes;
  };
  // The same character shows which encoding was used: C3 A9 in UTF-8, the choice without a
  // declaration, and the single byte E9 in ISO-8859-1.
  const Case cases[] = {
      {u"", "<a>\xC3\xA9</a>\r\n"},
      {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>\xE9</a>\r\n"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.decl));
    auto doc = Parse(std::u16string(c.decl) + u"<a>\u00e9</a>");
    TestStream out;
    ASSERT_EQ(S_OK, doc->save(CComVariant(static_cast<IUnknown*>(&out))));
    // Where a case lists no bytes, the reload below is the check on the output.
    if (!c.bytes.empty()) {
      EXPECT_EQ(c.bytes, out.data());
    }
    // Whatever the encoding, reading the bytes back gives the same document.
    TestStream in(out.data());
    auto back = NewDoc();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, back->load(CComVariant(static_cast<IUnknown*>(&in)), &ok));
    EXPECT_EQ(u"\u00e9", Text(One(back, u"a")));
  }
}

TEST(DomSave, ToStreamAndDocument) {
  auto doc = Parse(u"<a><b x=\"1\"/></a>");
  TestStream failing;
  failing.failWrites = true;
  // The stream's own error code must reach the caller of save unchanged.
  EXPECT_EQ(STG_E_MEDIUMFULL, doc->save(CComVariant(static_cast<IUnknown*>(&failing))));

  auto target = Parse(u"<other/>");
  // Saving into a document replaces its content: the old root is gone from the text checked next.
  ASSERT_EQ(S_OK, doc->save(CComVariant(static_cast<IDispatch*>(target.p))));
  EXPECT_EQ(u"<a><b x=\"1\"/></a>\r\n", Xml(target));
  EXPECT_EQ(E_INVALIDARG, doc->save(CComVariant(5)));
}

namespace {

// Elements named "e" nested depth deep below the document.
std::u16string Nested(int depth) {
  // The elements share one name, so the closing tags need no particular order. A depth of 2 gives
  // two opening tags followed by two closing ones.
  std::u16string open, close;
  for (int i = 0; i < depth; ++i) {
    open += u"<e>";
    close += u"</e>";
  }
  return open + close;
}

}  // namespace

// Loading and saving keep to one nesting limit: what saves, loads.
TEST(DomNesting, TheLimitOfALoadIsTheLimitOfASave) {
  // Taken from the library, so the test follows when the limit changes.
  const int limit = lr::xml::kMaxNestingDepth;
  auto deep = Parse(Nested(limit));  // at the limit: loads

  auto doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(Nested(limit + 1)), &ok));
  ErrorFields e = ErrorOf(doc);
  EXPECT_EQ(lr::xml::XML_E_TOODEEP, e.code);
  // The message is built from the same constant and must be the library's own wording, without the
  // XML_PARSE name checked for below.
  EXPECT_EQ(u"The document is nested more than " + lr::Utf8ToUtf16Lossy(std::to_string(limit)) +
                u" elements deep.",
            e.reason);
  EXPECT_EQ(std::u16string::npos, e.reason.find(u"XML_PARSE"));

  // One level more, made in memory: refused by save, and nothing is written.
  TempDir dir;
  CComPtr<IXMLDOMNode> innermost;
  // Matches an element without child elements. The chain has exactly one, the deepest, so the new
  // child goes one level past the limit.
  ASSERT_EQ(S_OK, deep->selectSingleNode(CComBSTR(u"//e[not(*)]"), &innermost));
  CComPtr<IXMLDOMElement> extra;
  ASSERT_EQ(S_OK, deep->createElement(CComBSTR(u"e"), &extra));
  // Adding the node succeeds: the depth is enforced when saving, not while the tree is edited.
  ASSERT_EQ(S_OK, innermost->appendChild(extra, nullptr));
  EXPECT_EQ(lr::xml::XML_E_TOODEEP, deep->save(PathVariant(dir / "deep.xml")));
  EXPECT_FALSE(fs::exists(dir / "deep.xml"));
  CComPtr<IXMLDOMNode> gone;
  // Removing the extra element brings the tree back to the limit, so the same document now saves
  // to the same path and loads again.
  ASSERT_EQ(S_OK, innermost->removeChild(extra, &gone));
  ASSERT_EQ(S_OK, deep->save(PathVariant(dir / "deep.xml")));
  auto again = NewDoc();
  ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, again->load(PathVariant(dir / "deep.xml"), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
}

// The Schema control as a host sees it: liblr.so registered into a fresh
// registry store, the control created by its ProgID, documents loaded,
// validated and saved, settings and events, and the library free to unload
// once everything is released.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "SchemaTestDocs.h"
#include "../common/core_library.h"
#include "../common/reload_check.h"
#include "../common/trace_capture.h"
#include "com/com.h"
#include "com/create.h"
#include "com/dl.h"
#include "com/ole.h"
#include "com/registry.h"
#include "com/strconv.h"
#include "lr_i.h"
#include "res/version.h"
#include "xml/dom.h"

namespace fs = std::filesystem;
using namespace schematest;

namespace {

// Compared exactly, not just as a failure: the calls made before a load must return this code, and
// the failed-load tests use inequality with it to show that a loaded control still counts as
// loaded.
constexpr HRESULT kNotLoaded = LR_HR(0x80000001);

// The test document with its references written with "#" as the delimiter.
Parts HashDelimitedParts() {
  // Rewrites just the two parts that hold references, the selected column and the query's
  // function. The catalogue and the definitions keep the defaults of Parts, because their ids are
  // derived from names with whatever delimiter is in force. A control still using "!" would not
  // find these references.
  Parts p;
  p.selected = u"<selcolumn ref=\"" + Oid(u"ltables/ltable#Orders/lcolumns/lcolumn#OrderID") + u"\"/>";
  p.function = u"<function fdefid=\"" + Oid(u"functiondefs/functiondef#and") + u"\"><operands/></function>";
  return p;
}

// Holds one control created through the registered library. The raw schema pointer owns one
// reference, which TearDown gives up before it closes the library. A test that releases the
// control itself must set the pointer to null.
class SchemaControl : public ::testing::Test, protected lrtest::CoreLibrary {
 protected:
  void SetUp() override {
    Open("schema_");
    // A fatal assertion ends just the function it stands in, so one raised inside Open would
    // otherwise let SetUp go on with no library behind it.
    if (HasFatalFailure()) return;
    CLSID clsid{};
    // Looking the class up by ProgID first proves that registration wrote a usable entry. The next
    // check ties that entry to the class id the headers declare.
    ASSERT_EQ(CLSIDFromProgID(u"Lr.Schema", &clsid), S_OK);
    ASSERT_EQ(clsid, CLSID_Schema);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISchema, reinterpret_cast<void**>(&schema)),
              S_OK);
  }
  void TearDown() override {
    // The control's code lives in the library, so its last reference has to go before Close. The
    // pointer is null when SetUp stopped early or when the unload test has already released the
    // control.
    if (schema) schema->Release();
    Close();
  }

  // Writes the text as UTF-8 and hands back the path in the UTF-16 form that a VARIANT source
  // needs. The stream is a temporary, so it is flushed and closed at the end of its statement,
  // before the path is returned. The text must be well-formed UTF-16, since the conversion result
  // is dereferenced unchecked.
  std::u16string Write(const std::string& name, const std::u16string& text) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << *lr::Utf16ToUtf8(text);
    return *lr::Utf8ToUtf16(p.string());
  }
  // A file that cannot be opened gives an empty string, not a failure. Callers therefore also look
  // for text that must be present, as a check that "oid=" is absent would pass on an empty string
  // too.
  static std::string ReadFile(const std::u16string& path) {
    std::ifstream in(*lr::Utf16ToUtf8(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  HRESULT Load(const std::u16string& text) {
    // The counter goes up before use, so the documents of one test are doc1.xml, doc2.xml and so
    // on, and a later load does not overwrite the source of an earlier one. The HRESULT is
    // returned unchecked because many tests expect a particular failure.
    CComVariant src(Write("doc" + std::to_string(++files) + ".xml", text));
    return schema->load(src);
  }
  // Serialises the live document, ids included, so that comparing two results shows whether a call
  // changed anything in it. It compares content only; tests that care whether the document object
  // was replaced compare the pointers from get_Schema.
  std::u16string DocXml() {
    CComPtr<IDispatch> disp;
    EXPECT_EQ(schema->get_Schema(&disp), S_OK);
    CComQIPtr<IXMLDOMNode> node(disp);
    CComBSTR xml;
    if (node) node->get_xml(&xml);
    return Str(xml);
  }
  std::u16string Select(const char16_t* xpath) {
    CComPtr<IDispatch> disp;
    schema->get_Schema(&disp);
    CComQIPtr<IXMLDOMNode> doc(disp);
    CComPtr<IXMLDOMNode> node;
    // The result is compared with S_OK and not tested with SUCCEEDED, because a success code such
    // as S_FALSE for "no match" comes with a null node, and get_text below would then be called
    // through it.
    if (!doc || doc->selectSingleNode(CComBSTR(xpath), &node) != S_OK) return u"<none>";
    CComBSTR text;
    node->get_text(&text);
    return Str(text);
  }

  ISchema* schema = nullptr;
  int files = 0;
};

TEST_F(SchemaControl, RegistrationWritesTheControlKeysAndTakesThemBack) {
  // The same class id as CLSID_Schema, spelled out as text because registry keys are named by it.
  const std::u16string key = u"CLSID\\{5A3D8E94-8486-4A89-9467-3D34F552DA0C}";
  std::u16string value;
  EXPECT_EQ(lr::registry::GetValue(u"Lr.Schema", u"", &value), S_OK);
  EXPECT_EQ(value, u"Corvane SQL Lorimer schema class");
  EXPECT_EQ(lr::registry::GetValue(u"Lr.Schema\\CurVer", u"", &value), S_OK);
  EXPECT_EQ(value, u"Lr.Schema.1");
  EXPECT_EQ(lr::registry::GetValue(key, u"", &value), S_OK);
  EXPECT_EQ(value, u"Corvane SQL Lorimer schema class 1.0");
  EXPECT_EQ(lr::registry::GetValue(key + u"\\InprocServer32", u"ThreadingModel", &value), S_OK);
  EXPECT_EQ(value, u"Apartment");
  EXPECT_EQ(lr::registry::GetValue(key + u"\\MiscStatus\\1", u"", &value), S_OK);
  EXPECT_EQ(value, u"132497");
  EXPECT_EQ(lr::registry::GetValue(key + u"\\ToolboxBitmap32", u"", &value), S_OK);
  // Only the end is compared, since the directory in front of the library's name depends on where
  // the tests run.
  EXPECT_TRUE(value.ends_with(u"liblr.so, 100"));
  EXPECT_TRUE(lr::registry::KeyExists(key + u"\\Insertable"));
  EXPECT_TRUE(lr::registry::KeyExists(key + u"\\Control"));
  EXPECT_TRUE(lr::registry::KeyExists(u"TypeLib\\{3114975E-5541-4A9B-9880-A4B5B27ABC27}"));

  // Unregistering succeeds while the fixture still holds a live control: it concerns registry
  // keys, not objects.
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_FALSE(lr::registry::KeyExists(u"Lr.Schema"));
  EXPECT_FALSE(lr::registry::KeyExists(u"Lr.Schema.1"));
  EXPECT_FALSE(lr::registry::KeyExists(key));
  // The CLSID key is shared by every registered class, so unregistering may delete the control's
  // own subtree but must leave this parent in place.
  EXPECT_TRUE(lr::registry::KeyExists(u"CLSID"));
}

TEST_F(SchemaControl, NotLoadedAnswers) {
  struct Case {
    const char* name;
    std::function<HRESULT(ISchema*)> call;
  };
  // Calls that need a loaded document. The three that take a path get one that does not exist and
  // still have to answer "not loaded", which shows that the check for a document comes before any
  // attempt to open the path.
  const std::vector<Case> cases = {
      {"LTables", [](ISchema* s) { CComPtr<ILTables> p; return s->get_LTables(&p); }},
      {"Query", [](ISchema* s) { CComPtr<IQuery> p; return s->get_Query(&p); }},
      {"FunctionDefs", [](ISchema* s) { CComPtr<IFunctionDefs> p; return s->get_FunctionDefs(&p); }},
      {"GetObject", [](ISchema* s) { CComPtr<IDispatch> p; return s->GetObject(CComBSTR(u"tables"), &p); }},
      {"save", [](ISchema* s) { return s->save(CComVariant(u"/nonexistent/x.xml")); }},
      {"loadFunctionDefs", [](ISchema* s) { return s->loadFunctionDefs(CComVariant(u"/nonexistent/x.xml")); }},
      {"saveFunctionDefs", [](ISchema* s) { return s->saveFunctionDefs(CComVariant(u"/nonexistent/x.xml")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(schema), kNotLoaded);
    EXPECT_EQ(ErrorText(), u"schema not loaded.");
  }
  // These two answer a plain E_FAIL before a load, unlike the calls in the table above. A caller
  // that tests for the not-loaded code will not see it here.
  CComPtr<ITables> tables;
  EXPECT_EQ(schema->get_Tables(&tables), E_FAIL);
  EXPECT_EQ(schema->ResetFunctionDefs(), E_FAIL);
  // A control has a document from the start, consisting of an empty root element, so get_Schema
  // works before any load. The same text after the two loads below shows that neither of them
  // touched it.
  EXPECT_EQ(DocXml(), u"<schema/>\r\n");
  EXPECT_EQ(schema->load(CComVariant()), S_OK);  // an empty source does nothing
  EXPECT_TRUE(FAILED(schema->load(CComVariant(5))));  // not a source: never S_OK
  EXPECT_EQ(DocXml(), u"<schema/>\r\n");
}

// Nothing has been loaded here, yet the getters for LTables, Query and FunctionDefs answer
// E_POINTER and not the not-loaded code. The pointer check therefore has to come first in them.
TEST_F(SchemaControl, NullResultPointers) {
  EXPECT_EQ(schema->get_Tables(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_Schema(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_LTables(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_Query(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_FunctionDefs(nullptr), E_POINTER);
  EXPECT_EQ(schema->CreateColumnSelector(nullptr), E_POINTER);
  EXPECT_EQ(schema->CreateFuncSelector(nullptr), E_POINTER);
  // GetObject differs from its neighbours: a null result pointer gives E_FAIL, not E_POINTER.
  EXPECT_EQ(schema->GetObject(CComBSTR(u"tables"), nullptr), E_FAIL);
  EXPECT_EQ(schema->get_ResultTablesName(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ResultFieldsName(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstDoubleQuoteSubstitute(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_IdDelimiter(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstSingleQuoteSubstitute(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstUseDoubleQuotes(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstDateTimeFormat(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstDateTimeFormatSQL(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_JoinType(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstBoolTrue(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_ConstBoolFalse(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_FormatOutput(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_UseSquareBrackets(nullptr), E_POINTER);
  EXPECT_EQ(schema->get_UseQualifiedColumns(nullptr), E_POINTER);
}

TEST_F(SchemaControl, SaveRoundTripKeepsLiveOidsAndWritesNone) {
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  std::u16string out = *lr::Utf8ToUtf16((dir / "saved.xml").string());
  ASSERT_EQ(schema->save(CComVariant(out)), S_OK);
  std::string saved = ReadFile(out);
  EXPECT_TRUE(saved.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << saved.substr(0, 60);
  // Ids are left out of the saved text although the live document has them. The check on DocXml
  // below makes sure that they were left out of the output and not stripped from the live document
  // as a side effect of saving.
  EXPECT_EQ(saved.find("oid="), std::string::npos);
  EXPECT_NE(saved.find("<table name=\"Orders\">"), std::string::npos);
  // In an id, "/" is written as _002f and "!" as _0021, the character's code in four hex digits.
  // So tables/table!Orders becomes tables_002ftable_0021Orders.
  EXPECT_NE(DocXml().find(u"oid=\"tables_002ftable_0021Orders\""), std::u16string::npos);

  // The saved file loads again to the same text, also as a stream.
  lrtest::ExpectSchemaFileReloads(schema, dir / "saved.xml");
  CComPtr<IStream> stream;
  // TRUE hands the memory to the stream, which frees it on its last release.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write(saved.data(), static_cast<ULONG>(saved.size()), &written), S_OK);
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end, so without this seek the load would start reading past
  // the saved text.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  CComVariant source(static_cast<IUnknown*>(stream.p));
  ASSERT_EQ(schema->load(source), S_OK);
  // XPath positions count from 1, so this is the second table. The stream held no ids, so finding
  // one on the next line shows that the load derived it again from the names.
  EXPECT_EQ(Select(u"schema/tables/table[2]/@name"), u"Orders");
  EXPECT_EQ(Select(u"schema/tables/table[2]/@oid"), u"tables_002ftable_0021Orders");

  // A destination that cannot be written fails; saveFunctionDefs takes
  // only a path.
  EXPECT_TRUE(FAILED(schema->save(CComVariant(u"/nonexistent-dir/x.xml"))));
  // A VARIANT holding an object, even a null one, is not a path and is refused as an invalid
  // argument. This is a different answer from the one for a path that cannot be written.
  EXPECT_EQ(schema->saveFunctionDefs(CComVariant(static_cast<IDispatch*>(nullptr))), E_INVALIDARG);
  std::u16string defsOut = *lr::Utf8ToUtf16((dir / "defs.xml").string());
  ASSERT_EQ(schema->saveFunctionDefs(CComVariant(defsOut)), S_OK);
  std::string defs = ReadFile(defsOut);
  EXPECT_TRUE(defs.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
  EXPECT_NE(defs.find("<functiondefs>"), std::string::npos);
  EXPECT_EQ(defs.find("oid="), std::string::npos);
  lrtest::ExpectFunctionDefsFileReloads(schema, dir / "defs.xml");
}

TEST_F(SchemaControl, FailedLoadsLeaveDocumentFlagAndCacheAsTheyWere) {
  // Not loaded before: still not loaded after a failure.
  EXPECT_EQ(Load(u"<schema><tables>"), lr::xml::XML_E_UNEXPECTEDEND);
  CComPtr<IQuery> q;
  // The failed load must not set the loaded flag on its way out.
  EXPECT_EQ(schema->get_Query(&q), kNotLoaded);

  ASSERT_EQ(Load(Parts().Text()), S_OK);
  // Three things are kept for comparison after each failure: the document's text, the identity of
  // the document object, and an object handed out by the control's cache. A load that parsed into
  // the live document, or that swapped it in before validating, would disturb at least one of
  // them.
  const std::u16string before = DocXml();
  CComPtr<IDispatch> docBefore;
  schema->get_Schema(&docBefore);
  CComPtr<IDispatch> tables;
  bool haveTables = SUCCEEDED(schema->GetObject(CComBSTR(u"tables"), &tables));

  Parts badQuery;
  badQuery.selected = u"<selcolumn ref=\"nope\"/>";
  Parts bothFail;
  bothFail.tables += u"";  // valid catalogue, broken definitions below
  // The argument is added to the default definitions, which already contain "and". The result is a
  // second "and", which fails as a duplicate once the catalogue has passed.
  bothFail.functiondefs = Parts::DefaultDefs(
      u"<functiondef name=\"and\" displayName=\"x\" kind=\"logoperator\" templateSQL=\"x\" templateDisplay=\"x\"/>");
  const std::vector<std::pair<std::u16string, HRESULT>> failures = {
      {u"<schema><tables>", lr::xml::XML_E_UNEXPECTEDEND},
      {u"<schema><bogus/></schema>", E_FAIL},  // schema error: any failure code
      {badQuery.Text(), LR_HR(0x80000106)},
      {bothFail.Text(), LR_HR(0x80000108)},
  };
  for (const auto& [text, code] : failures) {
    HRESULT hr = Load(text);
    // E_FAIL in this table stands for "any failure". The other rows are compared exactly.
    if (code == E_FAIL) {
      EXPECT_TRUE(FAILED(hr));
    } else {
      EXPECT_EQ(hr, code);
    }
    EXPECT_EQ(DocXml(), before);
    CComPtr<IDispatch> docNow;
    schema->get_Schema(&docNow);
    // Equal text is not enough: a client that holds the document from before the failure must
    // still be holding the control's current one.
    EXPECT_EQ(docNow.p, docBefore.p);
    CComPtr<IQuery> query;
    // Only the flag is under test here, so any answer other than "not loaded" will do.
    EXPECT_NE(schema->get_Query(&query), kNotLoaded);
    if (haveTables) {
      CComPtr<IDispatch> again;
      ASSERT_EQ(schema->GetObject(CComBSTR(u"tables"), &again), S_OK);
      // The same pointer means the failure did not empty the cache. A successful load does empty
      // it, as the identity test below shows.
      EXPECT_EQ(again.p, tables.p);
    }
  }
  // A missing file fails with the reader's code.
  EXPECT_EQ(schema->load(CComVariant(*lr::Utf8ToUtf16((dir / "missing.xml").string()))), LR_HR(0x80070002));
  EXPECT_EQ(DocXml(), before);
}

TEST_F(SchemaControl, ParseErrorDescribesReasonAndSource) {
  // The end tag on the second line does not match its start tag. The message has to give a reason,
  // then a full stop, then that piece of the source.
  HRESULT hr = Load(u"<schema>\n<tables></table>\n</schema>");
  EXPECT_EQ(hr, lr::xml::XML_E_TAGMISMATCH);
  std::u16string text = ErrorText();
  EXPECT_NE(text.find(u". "), std::u16string::npos) << *lr::Utf16ToUtf8(text);
  EXPECT_NE(text.find(u"<tables></table>"), std::u16string::npos) << *lr::Utf16ToUtf8(text);
}

// Load failures read as sentences: one full stop after the reason, the
// source quoted around the error (not a whole long line), and words of our
// own where the parser has none.
TEST_F(SchemaControl, LoadFailuresReadAsSentences) {
  // A one-line document of about 100 KB whose error is near its end.
  std::u16string longLine = u"<schema><tables>";
  // Entries run from T0 to T2999, each taking 17 characters plus its digits. That makes 51,000 +
  // 10,890 characters, and 61,923 with the tags around them, comfortably above the 60,000 asserted
  // below. The mismatched end tag follows T2999 directly, which is why that entry is the one
  // expected in the quote.
  for (int i = 0; i < 3000; ++i) longLine += u"<table name=\"T" + *lr::Utf8ToUtf16(std::to_string(i)) + u"\"/>";
  longLine += u"</table></schema>";
  ASSERT_GT(longLine.size(), 60000u);
  struct Case {
    const char* name;
    std::function<HRESULT()> load;
    HRESULT code;
    std::u16string quoted;  // must stand in the text; empty: no source quoted
  } cases[] = {
      {"mismatch", [&] { return Load(u"<schema>\n<tables></table>\n</schema>"); }, lr::xml::XML_E_TAGMISMATCH,
       u"<tables></table>"},
      {"long line", [&] { return Load(longLine); }, lr::xml::XML_E_TAGMISMATCH, u"<table name=\"T2999\"/></table>"},
      {"empty", [&] { return Load(u""); }, lr::xml::XML_E_NOROOT, u""},
      {"too deep", [&] {
         std::u16string t;
         // One element more than the limit, and none of them closed. The parser must therefore
         // report the depth when it reaches the extra element, before it gets to the end of the
         // input and could complain about that instead.
         for (int i = 0; i < lr::xml::kMaxNestingDepth + 1; ++i) t += u"<schema>";
         return Load(t);
       }, lr::xml::XML_E_TOODEEP, u"<schema><schema>"},
      {"not a source", [&] { return schema->load(CComVariant(5)); }, E_INVALIDARG, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.load(), c.code);
    std::u16string text = ErrorText();
    std::string shown = *lr::Utf16ToUtf8(text);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u'.') << shown;
    std::u16string stops = text;  // without the marks of a quote cut short
    // Removes the "..." marks first, so that any ".." still found is a doubled full stop. A quote
    // that ends in "..." and is followed by a stop keeps just that one stop.
    for (size_t at = stops.find(u"..."); at != std::u16string::npos; at = stops.find(u"...")) stops.erase(at, 3);
    EXPECT_EQ(stops.find(u".."), std::u16string::npos) << shown;
    // A leading ". " would mean that the reason in front of it was empty.
    EXPECT_NE(text.substr(0, 2), u". ") << shown;
    EXPECT_EQ(text.find(u"XML_PARSE"), std::u16string::npos) << shown;
    // Bounds the quote as well: in the long-line case, quoting the whole source line would give
    // over 60,000 characters.
    EXPECT_LT(text.size(), 200u) << shown;
    if (c.quoted.empty()) {
      EXPECT_EQ(text.find(u" at \""), std::u16string::npos) << shown;
    } else {
      EXPECT_NE(text.find(u". The error is at \""), std::u16string::npos) << shown;
      EXPECT_NE(text.find(c.quoted), std::u16string::npos) << shown;
    }
  }
}

// A document nested deeper than a load accepts is refused by save, with a
// message, and nothing is written.
TEST_F(SchemaControl, SaveRefusesWhatWouldNotLoadAgain) {
  // A loaded document is needed first, since save on a control without one answers "not loaded"
  // before it looks at depth.
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  CComPtr<IDispatch> disp;
  ASSERT_EQ(schema->get_Schema(&disp), S_OK);
  CComQIPtr<IXMLDOMDocument> doc(disp);
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  CComPtr<IXMLDOMNode> parent(root.p);
  // The root is at depth 1, so the loop starts at 2 and each new element becomes the parent of the
  // next. With a limit of N it adds N elements and the deepest stands at N + 1, one too many. The
  // elements are added through the DOM because a load would refuse such a document.
  for (int depth = 2; depth <= lr::xml::kMaxNestingDepth + 1; ++depth) {
    CComPtr<IXMLDOMElement> e;
    ASSERT_EQ(doc->createElement(CComBSTR(u"x"), &e), S_OK);
    CComPtr<IXMLDOMNode> added;
    ASSERT_EQ(parent->appendChild(e, &added), S_OK);
    parent = added;
  }
  const fs::path out = dir / "deep.xml";
  EXPECT_EQ(schema->save(CComVariant(*lr::Utf8ToUtf16(out.string()))), lr::xml::XML_E_TOODEEP);
  EXPECT_EQ(ErrorText(), u"The document is nested more than " + *lr::Utf8ToUtf16(std::to_string(lr::xml::kMaxNestingDepth)) +
                             u" elements deep and would not load again, so it was not saved.");
  // Refusing is not enough: the depth has to be known before the destination is created, or an
  // empty or partial file could be left behind.
  EXPECT_FALSE(fs::exists(out));
}

// One broken rule: change damages a fresh default document in a single respect, and the load must
// then give exactly this code and this message. The message is compared whole, so a change of
// wording in the control shows up here.
struct RuleCase {
  const char* name;
  std::function<void(Parts&)> change;
  HRESULT code;
  std::u16string message;
};

// Builds one definition by plain concatenation. The name and the inner XML go in unescaped, so
// callers must pass text that is valid where it lands. An empty defs gives a definition without
// operands.
std::u16string OperatorDef(const std::u16string& name, const std::u16string& defs, const char16_t* kind = u"operator") {
  return u"<functiondef name=\"" + name + u"\" displayName=\"x\" kind=\"" + kind +
         u"\" templateSQL=\"x\" templateDisplay=\"x\">" + defs + u"</functiondef>";
}

// Describes two operands. The first pair of arguments is for the pivot, which the rules require to
// be of kind "field"; the second is for a later operand, whose type may be "pivot" to refer back
// to the first.
std::u16string OperandDefs(const std::u16string& kinds1, const std::u16string& types1, const std::u16string& kinds2,
                           const std::u16string& types2) {
  return u"<operanddefs><operanddef allowedKinds=\"" + kinds1 + u"\" allowedTypes=\"" + types1 +
         u"\"/><operanddef allowedKinds=\"" + kinds2 + u"\" allowedTypes=\"" + types2 + u"\"/></operanddefs>";
}

// Changes the first occurrence only. If the text is not found the test fails here, so an edit to
// the default document cannot quietly turn a rule case into a load of the undamaged text. It
// returns void because a fatal assertion needs that.
void Replace(std::u16string& s, const std::u16string& from, const std::u16string& to) {
  size_t at = s.find(from);
  ASSERT_NE(at, std::u16string::npos);
  s.replace(at, from.size(), to);
}

TEST_F(SchemaControl, EachValidationRuleFailsLoadWithItsCodeAndMessage) {
  // The id of a column in another logical table than the default selection. Adding it to the
  // selected columns gives the query two roots, and the expected message quotes the id in its
  // escaped form.
  const std::u16string customersId = Oid(u"ltables/ltable!Customers/lcolumns/lcolumn!ID");
  const std::vector<RuleCase> cases = {
      {"duplicate table",
       [](Parts& p) {
         // The copy has its own valid column and an empty key list, so the repeated name is the
         // only thing wrong with it.
         Replace(p.tables, u"</tables>",
                 u"<table name=\"Customers\"><columns><column name=\"X\" type=\"Integer\"/></columns><keys/></table></tables>");
       },
       LR_HR(0x80000101), u"table/@name='Customers' is not unique."},
      {"duplicate column", [](Parts& p) { Replace(p.tables, u"<column name=\"Name\"", u"<column name=\"ID\""); },
       LR_HR(0x80000102), u"column/@name='ID' is not unique."},
      {"column without type",
       [](Parts& p) { Replace(p.tables, u"<column name=\"Name\" type=\"BSTR\"/>", u"<column name=\"Name\"/>"); },
       LR_HR(0x80000102), u"column[@name='Name'] not contains @type."},
      {"duplicate key",
       [](Parts& p) {
         // The added key is complete and refers to an existing column. It therefore passes the
         // checks on columns and fails on its name alone.
         Replace(p.tables, u"</key></keys>",
                 u"</key><key name=\"PK\" type=\"3\"><columns><column name=\"ID\"/></columns></key></keys>");
       },
       LR_HR(0x80000102), u"key/@name='PK' is not unique."},
      {"primary key column missing",
       [](Parts& p) { Replace(p.tables, u"<columns><column name=\"ID\"/></columns>", u"<columns><column name=\"Nope\"/></columns>"); },
       LR_HR(0x80000103), u"key/@name='PK' refers to wrong column."},
      {"foreign key related column missing",
       [](Parts& p) { Replace(p.tables, u"relatedColumn=\"ID\"", u"relatedColumn=\"Nope\""); }, LR_HR(0x80000103),
       u"key/@name='FK' refers to wrong column."},
      {"ltable without table",
       [](Parts& p) { Replace(p.ltables, u"<ltable name=\"Customers\"><lcolumns><lcolumn name=\"ID\"/>", u"<ltable name=\"Nope\"><lcolumns><lcolumn name=\"ID\"/>"); },
       LR_HR(0x80000104), u"ltable/@name='Nope' refers to wrong table."},
      {"duplicate lcolumn",
       [](Parts& p) { Replace(p.ltables, u"<lcolumn name=\"ID\"/><lcolumn name=\"Name\"/>", u"<lcolumn name=\"ID\"/><lcolumn name=\"ID\"/>"); },
       LR_HR(0x80000105), u"ltable[@name='Customers']/lcolumn[@name='ID'] is not unique."},
      {"lcolumn without column",
       [](Parts& p) { Replace(p.ltables, u"<lcolumn name=\"ID\"/><lcolumn name=\"Name\"/>", u"<lcolumn name=\"ID\"/><lcolumn name=\"Nope\"/>"); },
       LR_HR(0x80000105), u"ltable[@name='Customers']/lcolumn[@name='Nope'] refers to wrong column."},
      {"duplicate selected column", [](Parts& p) { p.selected += p.selected; }, LR_HR(0x80000106),
       u"selected columns must be unique."},
      {"selected column missing", [](Parts& p) { p.selected = u"<selcolumn ref=\"nope\"/>"; }, LR_HR(0x80000106),
       u"selected column not exists in schema, lcolumn oid='nope'."},
      {"selected columns of two roots",
       [&](Parts& p) { p.selected += u"<selcolumn ref=\"" + customersId + u"\"/>"; }, LR_HR(0x80000106),
       u"selected column does not belong to query root, lcolumn oid='" + customersId + u"'."},
      {"no such definition", [](Parts& p) { p.function = u"<function fdefid=\"nope\"><operands/></function>"; },
       LR_HR(0x80000106), u"no function definition with such oid='nope'."},
      {"operand count",
       [](Parts& p) {
         // One operand is given where the definition of "equality" asks for a different number.
         // The reference itself resolves, which separates this case from the unknown definition
         // above it, although both share a code and differ only in the message.
         p.function = u"<function fdefid=\"" + Oid(u"functiondefs/functiondef!equality") +
                      u"\"><operands><operand kind=\"const\" empty=\"1\"/></operands></function>";
       },
       LR_HR(0x80000106),
       u"number of operands in function and in function definition doesn't match, functiondef/@oid='" +
           Oid(u"functiondefs/functiondef!equality") + u"'."},
      {"duplicate definition",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"equality", u"")); }, LR_HR(0x80000108),
       u"functiondef/@name='equality' is not unique."},
      {"logoperator with operanddefs",
       [](Parts& p) {
         // These operands would be acceptable for kind "operator". It is the kind "logoperator"
         // that may not have any.
         p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"field", u"N", u"const", u"pivot"), u"logoperator"));
       },
       LR_HR(0x80000108), u"logoperator can't have <operanddefs> (functiondef[@name='x']."},
      {"pivot not a field",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"const", u"N", u"const", u"pivot"))); },
       LR_HR(0x80000108), u"first (pivot) operand must have 'field' kind in functiondef[@name='x']."},
      {"pivot types as one word",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"field", u"NSDB", u"const", u"pivot"))); },
       LR_HR(0x80000109), u"unrecognized types in operanddef/@allowedTypes in functiondef[@name='x']."},
      {"later kind unknown",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"field", u"N", u"const table", u"pivot"))); },
       LR_HR(0x80000109), u"wrong format of operanddef/@allowedKinds in functiondef[@name='x']."},
      {"later type missing",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"field", u"N", u"const", u""))); },
       LR_HR(0x80000109), u"wrong format of operanddef/@allowedType in functiondef[@name='x']."},
      {"later types two",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"field", u"N", u"const", u"BSTR,Integer"))); },
       LR_HR(0x80000109), u"only one type allowed for nonpivot operand in functiondef[@name='x']."},
      {"later type unknown",
       [](Parts& p) { p.functiondefs = Parts::DefaultDefs(OperatorDef(u"x", OperandDefs(u"field", u"N", u"const", u"Bogus"))); },
       LR_HR(0x80000109), u"unrecognized ado type in functiondef[@name='x']."},
      {"table name with a slash",
       [](Parts& p) { Replace(p.tables, u"<table name=\"Orders\">", u"<table name=\"Ord/ers\">"); },
       LR_HR(0x80000101), u"table/@name='Ord/ers' must not contain '/'."},
  };
  // A good document is loaded first so that every refused one can be shown to leave it as it was.
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  const std::u16string before = DocXml();
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Parts for each case keeps the damage of one rule out of the next.
    Parts p;
    c.change(p);
    EXPECT_EQ(Load(p.Text()), c.code);
    EXPECT_EQ(ErrorText(), c.message);
    EXPECT_EQ(DocXml(), before);
  }
}

// The events of one control, as both kinds of sink see them.
class SchemaEvents : public SchemaControl {
 protected:
  void SetUp() override {
    SchemaControl::SetUp();
    // The base SetUp may have stopped early and left schema null, and there would then be nothing
    // to advise the sinks on.
    if (HasFatalFailure()) return;
    // The vtable sink is advised first: the dispinterface sinks still come
    // first.
    vsink = new VtableSink([this](const char* ev, BSTR id, IDispatch*, BSTR element, VARIANT*, VARIANT*) {
      log += u"V:" + *lr::Utf8ToUtf16(ev) + u"(" + Str(id) + u"," + Str(element) + u");";
    });
    Advise(schema, IID_ISchemaEvents, vsink);
    ASSERT_EQ(lr::CreateDispSink(DIID_DISchemaEvents,
                                 [this](DISPID id, DISPPARAMS* dp, VARIANT*) {
                                   // Logs the low four bits of the DISPID as one character, which
                                   // is readable for values up to 9: the tests below see 0 for
                                   // SchemaLoaded and 3 for ObjectChanged.
                                   log += u"D:" + std::u16string(1, static_cast<char16_t>(u'0' + (id & 0xF)));
                                   if (dp->cArgs == 3)
                                     log += u"(" + Str(dp->rgvarg[2].bstrVal) + u"," + Str(dp->rgvarg[0].bstrVal) + u")";
                                   log += u";";
                                   return S_OK;
                                 },
                                 &dsink),
              S_OK);
    // Advised second on purpose: the expected logs have "D:" before "V:", so the order must come
    // from the control and not from the order of the Advise calls.
    Advise(schema, DIID_DISchemaEvents, dsink);
  }
  void TearDown() override {
    // Gives up the test's own references only. Under COM rules a connection point holds its own
    // reference to an advised sink, and that one goes with the control. The base TearDown comes
    // last because it releases the control and closes the library. The null checks cover a SetUp
    // that stopped early.
    if (vsink) vsink->Release();
    if (dsink) dsink->Release();
    vsink = nullptr;
    dsink = nullptr;
    SchemaControl::TearDown();
  }
  VtableSink* vsink = nullptr;
  IDispatch* dsink = nullptr;
  std::u16string log;
};

TEST_F(SchemaEvents, LoadAndDefinitionChangesReachBothSinksDispinterfaceFirst) {
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  // SchemaLoaded carries no id or element, hence the empty pair from the vtable sink and no pair
  // at all from the other. Exactly one event is expected per sink.
  EXPECT_EQ(log, u"D:0;V:SchemaLoaded(,);");
  log.clear();

  std::u16string defs = Write("defs.xml", Parts::DefaultDefs(OperatorDef(u"like", OperandDefs(u"field", u"S", u"const", u"pivot"))));
  ASSERT_EQ(schema->loadFunctionDefs(CComVariant(defs)), S_OK);
  EXPECT_EQ(log, u"D:3(functiondefs,functiondefs);V:ObjectChanged(functiondefs,functiondefs);");
  // Definitions that arrive on their own are given ids just as those in a loaded document are, so
  // the query can refer to them.
  EXPECT_EQ(Select(u"schema/functiondefs/functiondef[@name='like']/@oid"), Oid(u"functiondefs/functiondef!like"));
  log.clear();

  // Goes back to a built-in set: "like", which came from the file, is gone, and "between" is there
  // with an id. Clients hear of it through the same event as for a load of definitions.
  ASSERT_EQ(schema->ResetFunctionDefs(), S_OK);
  EXPECT_EQ(log, u"D:3(functiondefs,functiondefs);V:ObjectChanged(functiondefs,functiondefs);");
  EXPECT_EQ(Select(u"schema/functiondefs/functiondef[@name='like']/@name"), u"<none>");
  EXPECT_EQ(Select(u"schema/functiondefs/functiondef[@name='between']/@oid"), Oid(u"functiondefs/functiondef!between"));
}

TEST_F(SchemaEvents, FailedDefinitionLoadsChangeNothing) {
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  const std::u16string before = DocXml();
  log.clear();
  struct Case {
    const char* name;
    std::u16string text;
    HRESULT code;
  };
  // The first row repeats "and", which the defaults already contain. In the second the definitions
  // are valid by themselves but no longer fit the query, and the code is the one a document load
  // gives for a bad reference.
  const std::vector<Case> cases = {
      {"invalid definition", Parts::DefaultDefs(OperatorDef(u"and", u"")), LR_HR(0x80000108)},
      // The query's root condition names "and", which the new set lacks.
      {"definition the query uses is missing",
       u"<functiondefs>" + OperatorDef(u"equality", OperandDefs(u"field", u"N", u"const", u"pivot")) + u"</functiondefs>",
       LR_HR(0x80000106)},
      {"no functiondefs element", u"<other/>", E_FAIL},
      {"not XML", u"<functiondefs>", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(schema->loadFunctionDefs(CComVariant(Write(std::string(c.name) + ".xml", c.text))), c.code);
    EXPECT_EQ(DocXml(), before);
  }
  EXPECT_EQ(schema->loadFunctionDefs(CComVariant(5)), E_INVALIDARG);
  // Covers the four refused files and the refused argument together: clients must hear nothing of
  // definitions that were not taken over.
  EXPECT_EQ(log, u"");
}

// New definitions are held to the XML schema as a loaded document is: its
// defaults stay out of the live document as they do for a load, so the
// document saves and loads back to the same text, and definitions that
// break it are refused with the parser's code, the document unchanged.
TEST_F(SchemaControl, LoadedDefinitionsPassTheXmlSchemaSoTheDocumentLoadsBack) {
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  ASSERT_EQ(schema->loadFunctionDefs(CComVariant(Write("defs.xml", Parts::DefaultDefs()))), S_OK);
  // The XML schema supplies a default for this attribute during validation. Finding no such
  // attribute shows that validation did not write the default into the live document, where a save
  // would then have put it into the file.
  EXPECT_EQ(Select(u"schema/functiondefs/functiondef[@name='and']/@hideInverted"), u"<none>");
  EXPECT_EQ(Select(u"schema/functiondefs/functiondef[@name='equality']/operanddefs/operanddef[2]/@noQuotes"), u"<none>");
  EXPECT_EQ(Select(u"schema/functiondefs/functiondef[@name='and']/@oid"), Oid(u"functiondefs/functiondef!and"));
  ASSERT_EQ(schema->save(CComVariant(*lr::Utf8ToUtf16((dir / "saved.xml").string()))), S_OK);
  lrtest::ExpectSchemaFileReloads(schema, dir / "saved.xml");

  const std::u16string before = DocXml();
  struct Case {
    const char* name;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {"no displayName", u"<functiondefs><functiondef name=\"and\" kind=\"logoperator\" templateSQL=\"and\" "
                         u"templateDisplay=\"all\"/></functiondefs>"},
      {"unknown kind", u"<functiondefs><functiondef name=\"and\" displayName=\"all\" kind=\"other\" "
                       u"templateSQL=\"and\" templateDisplay=\"all\"/></functiondefs>"},
      {"empty", u"<functiondefs/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = schema->loadFunctionDefs(CComVariant(Write(std::string(c.name) + ".xml", c.text)));
    EXPECT_TRUE(FAILED(hr));
    // E_FAIL is the answer for a file that is not XML or has no functiondefs element. Definitions
    // that are well formed but break the XML schema must come back with the parser's own code, so
    // that a caller can tell the two apart.
    EXPECT_NE(hr, E_FAIL);
    EXPECT_EQ(DocXml(), before);
  }
}

TEST_F(SchemaControl, SettingsTable) {
  NotifySink* sink = new NotifySink;
  Advise(schema, IID_IPropertyNotifySink, sink);
  auto text = [](ISchema* s, HRESULT (ISchema::*get)(BSTR*)) {
    CComBSTR b;
    (s->*get)(&b);
    return Str(b);
  };
  // One assignment on a new control: the value read before, the call, the value read after, and
  // whether IPropertyNotifySink hears of it. Values are compared as text so that enums, booleans
  // and strings fit one table.
  struct Case {
    const char* name;
    DISPID dispid;
    std::function<std::u16string(ISchema*)> read;
    std::u16string initial;
    std::function<HRESULT(ISchema*)> put;
    std::u16string after;
    bool notice;
  };
  using S = ISchema;
  auto num = [](auto v) { return *lr::Utf8ToUtf16(std::to_string(static_cast<long>(v))); };
  auto rtn = [num](S* s) { ResultTableName v{}; s->get_ResultTablesName(&v); return num(v); };
  auto rfn = [num](S* s) { ResultFieldName v{}; s->get_ResultFieldsName(&v); return num(v); };
  auto jt = [num](S* s) { TablesJoinType v{}; s->get_JoinType(&v); return num(v); };
  // The flag starts at 7, which no row expects, so a getter that returned without writing its
  // result would show up. The same holds for the three booleans after it.
  auto cudq = [num](S* s) { VARIANT_BOOL v = 7; s->get_ConstUseDoubleQuotes(&v); return num(v); };
  auto fo = [num](S* s) { VARIANT_BOOL v = 7; s->get_FormatOutput(&v); return num(v); };
  auto usb = [num](S* s) { VARIANT_BOOL v = 7; s->get_UseSquareBrackets(&v); return num(v); };
  auto uqc = [num](S* s) { VARIANT_BOOL v = 7; s->get_UseQualifiedColumns(&v); return num(v); };
  auto txt = [text](HRESULT (S::*get)(BSTR*)) { return [text, get](S* s) { return text(s, get); }; };
  // Out-of-range values are not treated alike. The two name settings ignore them, with S_OK and no
  // notice. JoinType turns 5 into 0 but keeps -1, and gives notice both times.
  // ConstUseDoubleQuotes takes only VARIANT_TRUE, which is -1, as true, so 1 reads back as 0,
  // while FormatOutput keeps the 1 it was given. IdDelimiter changes without a notice.
  const std::vector<Case> cases = {
      {"ResultTablesName ignored", 18, rtn, u"1", [](S* s) { return s->put_ResultTablesName(static_cast<ResultTableName>(2)); }, u"1", false},
      {"ResultTablesName", 18, rtn, u"1", [](S* s) { return s->put_ResultTablesName(ResultTableName_DBName); }, u"0", true},
      {"ResultFieldsName ignored", 19, rfn, u"1", [](S* s) { return s->put_ResultFieldsName(static_cast<ResultFieldName>(-1)); }, u"1", false},
      {"ResultFieldsName", 19, rfn, u"1", [](S* s) { return s->put_ResultFieldsName(ResultFieldName_DBName); }, u"0", true},
      {"ConstDoubleQuoteSubstitute", 20, txt(&S::get_ConstDoubleQuoteSubstitute), u"\"\"", [](S* s) { return s->put_ConstDoubleQuoteSubstitute(CComBSTR(u"\\\"")); }, u"\\\"", true},
      {"IdDelimiter", 21, txt(&S::get_IdDelimiter), u"!", [](S* s) { return s->put_IdDelimiter(CComBSTR(u"#")); }, u"#", false},
      {"ConstSingleQuoteSubstitute", 22, txt(&S::get_ConstSingleQuoteSubstitute), u"''", [](S* s) { return s->put_ConstSingleQuoteSubstitute(CComBSTR(u"")); }, u"", true},
      {"ConstUseDoubleQuotes 1 clears", 23, cudq, u"0", [](S* s) { return s->put_ConstUseDoubleQuotes(1); }, u"0", true},
      {"ConstUseDoubleQuotes true", 23, cudq, u"0", [](S* s) { return s->put_ConstUseDoubleQuotes(VARIANT_TRUE); }, u"-1", true},
      {"ConstDateTimeFormat", 24, txt(&S::get_ConstDateTimeFormat), u"", [](S* s) { return s->put_ConstDateTimeFormat(CComBSTR(u"yyyy-mm-dd")); }, u"yyyy-mm-dd", true},
      {"ConstDateTimeFormatSQL", 25, txt(&S::get_ConstDateTimeFormatSQL), u"", [](S* s) { return s->put_ConstDateTimeFormatSQL(CComBSTR(u"#{0}#")); }, u"#{0}#", true},
      {"JoinType above 2", 26, jt, u"0", [](S* s) { return s->put_JoinType(static_cast<TablesJoinType>(5)); }, u"0", true},
      {"JoinType negative", 26, jt, u"0", [](S* s) { return s->put_JoinType(static_cast<TablesJoinType>(-1)); }, u"-1", true},
      {"JoinType old style", 26, jt, u"0", [](S* s) { return s->put_JoinType(JoinType_OldStyle); }, u"2", true},
      {"ConstBoolTrue", 28, txt(&S::get_ConstBoolTrue), u"-1", [](S* s) { return s->put_ConstBoolTrue(CComBSTR(u"TRUE")); }, u"TRUE", true},
      {"ConstBoolFalse", 29, txt(&S::get_ConstBoolFalse), u"0", [](S* s) { return s->put_ConstBoolFalse(CComBSTR(u"FALSE")); }, u"FALSE", true},
      {"FormatOutput as given", 30, fo, u"-1", [](S* s) { return s->put_FormatOutput(1); }, u"1", true},
      {"UseSquareBrackets", 31, usb, u"-1", [](S* s) { return s->put_UseSquareBrackets(VARIANT_FALSE); }, u"0", true},
      {"UseQualifiedColumns", 32, uqc, u"-1", [](S* s) { return s->put_UseQualifiedColumns(VARIANT_FALSE); }, u"0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new control with the defaults.
    CComPtr<ISchema> fresh;
    ASSERT_EQ(CoCreateInstance(CLSID_Schema, nullptr, CLSCTX_INPROC_SERVER, IID_ISchema, reinterpret_cast<void**>(&fresh)), S_OK);
    NotifySink* notes = new NotifySink;
    Advise(fresh, IID_IPropertyNotifySink, notes);
    EXPECT_EQ(c.read(fresh), c.initial);
    EXPECT_EQ(c.put(fresh), S_OK);
    EXPECT_EQ(c.read(fresh), c.after);
    // Compares the whole list, so a second notice for one assignment, or one for another property,
    // fails as well.
    EXPECT_EQ(notes->changed, c.notice ? std::vector<DISPID>{c.dispid} : std::vector<DISPID>{});
    EXPECT_EQ(notes->requests, 0);
    notes->Release();
  }
  sink->Release();
}

TEST_F(SchemaControl, SettingsLateBound) {
  CComQIPtr<IDispatch> disp(schema);
  ASSERT_TRUE(disp);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"JoinType")};
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 26);
  CComVariant value(5);
  // Automation requires the new value of a property put to be passed as a named argument with this
  // special DISPID, which is why the parameters count one argument and one named argument.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &put, 1, 1};
  ASSERT_EQ(disp->Invoke(26, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr), S_OK);
  CComVariant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(disp->Invoke(26, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  // The 5 went in through Invoke and was turned into 0, as it is for a direct call in the settings
  // table. Both ways in must follow the same rule.
  EXPECT_EQ(result.lVal, 0);
  // Hosts that connect events by type information ask for this id to find the default event
  // interface.
  CComQIPtr<IProvideClassInfo2> info(schema);
  ASSERT_TRUE(info);
  GUID source{};
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_EQ(source, DIID_DISchemaEvents);
  // The control does not offer this interface, although its failing calls do leave an error text
  // behind. The check pins that answer.
  CComQIPtr<ISupportErrorInfo> noSupport(schema);
  EXPECT_FALSE(noSupport);
}

TEST_F(SchemaControl, IdDelimiterRefusals) {
  // Refused are an empty text, more than one character, the "/" that separates the steps of an id,
  // letters, digits, and the null character. The last is built with a count because a literal
  // would end at the null and be just another empty text.
  const std::vector<std::u16string> refused = {u"", u"ab", u"/", u"a", u"Z", u"7", std::u16string(1, u'\0')};
  for (const std::u16string& d : refused) {
    SCOPED_TRACE(*lr::Utf16ToUtf8(d));
    EXPECT_EQ(schema->put_IdDelimiter(CComBSTR(d)), E_INVALIDARG);
    CComBSTR now;
    ASSERT_EQ(schema->get_IdDelimiter(&now), S_OK);
    EXPECT_EQ(Str(now), u"!");
  }
  // By convention a null BSTR means an empty string, so it gets the same answer as the first entry
  // of the list.
  EXPECT_EQ(schema->put_IdDelimiter(nullptr), E_INVALIDARG);

  // Documents load with another delimiter when they are written with it.
  ASSERT_EQ(schema->put_IdDelimiter(CComBSTR(u"#")), S_OK);
  const Parts p = HashDelimitedParts();
  ASSERT_EQ(Load(p.Text()), S_OK);
  EXPECT_EQ(Select(u"schema/tables/table[2]/@oid"), Oid(u"tables/table#Orders"));
  // The default document writes its references with "!", while ids are now formed with "#". The
  // references therefore match nothing and the load fails with the code for a bad query.
  EXPECT_EQ(Load(Parts().Text()), LR_HR(0x80000106));
}

// Every text setting is written with the control's persisted state, an XML
// text: a value with a character XML cannot hold is refused with error
// information, the setting keeps its value, and the control still saves
// its state and loads it back.
TEST_F(SchemaControl, TextSettingsRefuseCharactersXmlCannotHoldAndTheStateStillPersists) {
  using S = ISchema;
  struct Setting {
    const char* name;
    std::function<HRESULT(S*, BSTR*)> get;
    std::function<HRESULT(S*, BSTR)> put;
    std::u16string value;  // a sound value put first
  };
// The setting's name is used three ways: pasted into get_ and put_ to form the calls, and as a
// string that labels the trace and must appear in the error text. A row therefore cannot name one
// setting and call another.
#define LR_TEXT_SETTING(N, value) \
  Setting{#N, [](S* s, BSTR* b) { return s->get_##N(b); }, [](S* s, BSTR t) { return s->put_##N(t); }, value}
  const std::vector<Setting> settings = {
      LR_TEXT_SETTING(ConstDoubleQuoteSubstitute, u"\\\""),
      LR_TEXT_SETTING(IdDelimiter, u"#"),
      LR_TEXT_SETTING(ConstSingleQuoteSubstitute, u"\\'"),
      LR_TEXT_SETTING(ConstDateTimeFormat, u"yyyy-mm-dd\t\u00e9"),
      LR_TEXT_SETTING(ConstDateTimeFormatSQL, u"#{0}#"),
      LR_TEXT_SETTING(ConstBoolTrue, u"TRUE \U0001F600"),
      LR_TEXT_SETTING(ConstBoolFalse, u"FALSE"),
  };
#undef LR_TEXT_SETTING
  // XML 1.0 excludes most control characters, U+FFFE, U+FFFF and unpaired surrogates; here is a
  // sample from both ends of the control range and one half of each surrogate kind. The sound
  // values above include a tab and a complete surrogate pair, which XML does allow and which must
  // not be refused along with them.
  const std::vector<std::u16string> refused = {std::u16string(1, u'\x01'), std::u16string(1, u'\x1F'),
                                               std::u16string(1, u'\xFFFE'), std::u16string(1, u'\xFFFF'),
                                               std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00')};
  NotifySink* notes = new NotifySink;
  Advise(schema, IID_IPropertyNotifySink, notes);
  auto read = [&](const Setting& s) {
    CComBSTR b;
    const HRESULT hr = s.get(schema, &b);
    EXPECT_EQ(hr, S_OK);
    return Str(b);
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(s.put(schema, CComBSTR(s.value)), S_OK);
    // The sound value just stored may have given a notice of its own. Clearing the list leaves
    // only what the refused calls below add, which must be nothing.
    notes->changed.clear();
    for (const std::u16string& bad : refused) {
      // Alone and inside a longer text.
      for (const std::u16string& text : {bad, u"x" + bad + u"y"}) {
        // Three characters are refused as a delimiter for their length alone, so the longer text
        // would say nothing about the character check.
        if (s.name == std::string("IdDelimiter") && text.size() != 1) continue;
        EXPECT_EQ(s.put(schema, CComBSTR(text)), E_INVALIDARG);
        std::u16string why = ErrorText();
        EXPECT_NE(why.find(lr::Utf8ToUtf16(s.name).value()), std::u16string::npos) << *lr::Utf16ToUtf8(why);
        EXPECT_NE(why.find(u"cannot hold"), std::u16string::npos) << *lr::Utf16ToUtf8(why);
        EXPECT_EQ(read(s), s.value);
      }
    }
    EXPECT_EQ(notes->changed, std::vector<DISPID>{});
  }
  notes->Release();

  // The persisted state saves and loads back into a new control with every
  // sound value and the document (written with the delimiter in force).
  const Parts p = HashDelimitedParts();
  ASSERT_EQ(Load(p.Text()), S_OK) << *lr::Utf16ToUtf8(ErrorText());
  CComQIPtr<IPersistStreamInit> persist(schema);
  ASSERT_TRUE(persist);
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(persist->Save(stream, TRUE), S_OK) << *lr::Utf16ToUtf8(ErrorText());
  LARGE_INTEGER zero{};
  // Save leaves the position at the end of the stream, and the second control must read from the
  // start.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  // The second control starts from the defaults, with "!" as its delimiter. The values read below
  // can therefore only come from the stream, and the "#" in it belongs to the references of the
  // document saved with it.
  CComPtr<ISchema> again;
  ASSERT_EQ(CoCreateInstance(CLSID_Schema, nullptr, CLSCTX_INPROC_SERVER, IID_ISchema,
                             reinterpret_cast<void**>(&again)),
            S_OK);
  CComQIPtr<IPersistStreamInit> loader(again);
  ASSERT_TRUE(loader);
  ASSERT_EQ(loader->Load(stream), S_OK) << *lr::Utf16ToUtf8(ErrorText());
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    CComBSTR b;
    ASSERT_EQ(s.get(again, &b), S_OK);
    EXPECT_EQ(Str(b), s.value);
  }
  CComPtr<IDispatch> disp;
  ASSERT_EQ(again->get_Schema(&disp), S_OK);
  CComQIPtr<IXMLDOMNode> doc(disp);
  ASSERT_TRUE(doc);
  CComPtr<IXMLDOMNode> orders;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(u"schema/tables/table[@name='Orders']"), &orders), S_OK);
  CComPtr<IXMLDOMNode> selected;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(u"schema/query/selected/selcolumn"), &selected), S_OK);
}

// The core library's version block, read through the resource layer.
TEST_F(SchemaControl, TheLibraryCarriesItsVersionBlock) {
  std::string error;
  std::optional<lr::res::VersionInfo> info = lr::res::LoadVersionInfo(lib, &error);
  ASSERT_TRUE(info) << error;
  // Versions are compared as four 16-bit parts, so 1.0.0.1024 is checked number by number and not
  // as formatted text.
  EXPECT_EQ((std::array<WORD, 4>{1, 0, 0, 1024}), info->fileVersion);
  EXPECT_EQ((std::array<WORD, 4>{1, 0, 0, 1}), info->productVersion);
  const std::vector<std::pair<std::u16string, std::u16string>> values = {
      {u"CompanyName", u"Corvane"},
      {u"FileDescription", u"Corvane SQL Lorimer"},
      {u"ProductName", u"Corvane SQL Lorimer"},
      {u"OLESelfRegister", u""},
  };
  // Vectors compare element by element, so the order of the entries and the absence of extra ones
  // are checked too. An entry with an empty value must still be present.
  EXPECT_EQ(values, info->values);
}

TEST_F(SchemaControl, LibraryUnloadsOnceEverythingIsReleased) {
  // The fixture's control is enough to keep the library loaded.
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  {
    CComPtr<IDispatch> tables;
    // The scope makes these smart pointers let go before the next check. Loading and then
    // resetting the definitions inside it replaces objects the control had in use, and a reference
    // lost on the way would keep the library from unloading at the end.
    schema->GetObject(CComBSTR(u"tables"), &tables);
    std::u16string defs = Write("defs.xml", Parts::DefaultDefs());
    ASSERT_EQ(schema->loadFunctionDefs(CComVariant(defs)), S_OK);
    ASSERT_EQ(schema->ResetFunctionDefs(), S_OK);
    CComPtr<IDispatch> defsObj;
    schema->GetObject(CComBSTR(u"functiondefs"), &defsObj);
    EXPECT_EQ(canUnload(), S_FALSE);
  }
  EXPECT_EQ(canUnload(), S_FALSE);
  schema->Release();
  // Without this TearDown would release the control a second time.
  schema = nullptr;
  // S_OK requires that no object is left anywhere, so this also catches leaks from the load, the
  // definition calls and the cache.
  EXPECT_EQ(canUnload(), S_OK);
}

// While the trace switch is on, the control traces its construction, its
// loads from the container's stream, the ambient changes it hears of, the
// new conditions made for it and the objects its cache lets go; off, none.
TEST_F(SchemaControl, ItsStepsAreTracedWhileTheSwitchIsOn) {
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  // Kept outside the cases so that it stays held while the last one loads a document. That gives
  // the load a live object in the cache to detach, which is what the expected lines report.
  CComPtr<IDispatch> tables;
  struct Case {
    const char* what;
    std::function<void()> act;
    // The steps may trace more than is listed here; only the presence of each of these lines is
    // checked, in any order.
    std::vector<std::string> lines;  // each found whole; one ending in ": " or "0x" is a line's start
  };
  const Case cases[] = {
      {"a new control",
       [] {
         CComPtr<ISchema> other;
         EXPECT_EQ(S_OK, other.CoCreateInstance(u"Lr.Schema"));
       },
       {"CSchema::FinalConstruct"}},
      {"a load from the container's stream",
       [this] {
         CComQIPtr<IPersistStreamInit> persist(schema);
         CComPtr<IStream> stream;
         ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
         ASSERT_EQ(S_OK, persist->Save(stream, FALSE));
         LARGE_INTEGER zero{};
         stream->Seek(zero, STREAM_SEEK_SET, nullptr);
         EXPECT_EQ(S_OK, persist->Load(stream));
       },
       {"CSchema::Load"}},
      {"an ambient change",
       [this] {
         CComQIPtr<IOleControl> control(schema);
         // The DISPID of this ambient property is -709, the number expected in the traced line.
         control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE);
       },
       {"IOleControlImpl::OnAmbientPropertyChange(-709)"}},
      {"a new condition",
       [this] {
         CComPtr<IQuery> query;
         ASSERT_EQ(S_OK, schema->get_Query(&query));
         CComPtr<IFunction> made;
         EXPECT_EQ(S_OK, query->CreateFunction(CComBSTR(u"equality"), &made));
       },
       {"CFunction::_Create: 0x"}},
      {"a document loaded over a held object",
       [&] {
         // Each step runs twice, once per switch position, so the pointer may still hold the
         // object from the first run. It has to be empty before its address is passed out again,
         // or that reference would be lost.
         tables.Release();
         ASSERT_EQ(S_OK, schema->GetObject(CComBSTR(u"tables"), &tables));
         ASSERT_EQ(Load(Parts().Text()), S_OK);
       },
       {"_CObjectsCache::DetachChildsFromCache: tables", "_CObjectsCache::DetachChildsFromCache: detached: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    {
      lrtest::TraceCapture on(true);
      c.act();
      lines = lrtest::SplitLines(on.Text());
    }
    for (const std::string& want : c.lines) {
      // Lines ending this way go on with an address or other text that differs between runs, so
      // only their beginning is compared. A search backwards from position 0 can match nowhere but
      // at the start of the line.
      const bool start = want.ends_with(": ") || want.ends_with("0x");
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return start ? line.rfind(want, 0) == 0 : line == want;
      })) << want;
    }
    // The first capture has ended with its scope, so the two are never active together. The same
    // step is repeated with the switch off and must write nothing at all.
    lrtest::TraceCapture off(false);
    c.act();
    EXPECT_EQ("", off.Text());
  }
}

TEST_F(SchemaControl, IdentityOfModelObjects) {
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  CComPtr<IDispatch> tables;
  ASSERT_EQ(schema->GetObject(CComBSTR(u"tables"), &tables), S_OK);
  CComPtr<ITables> viaGetter;
  ASSERT_EQ(schema->get_Tables(&viaGetter), S_OK);
  // Compares COM identity through IUnknown, since the two pointers have different interface types
  // and their addresses need not be equal.
  EXPECT_TRUE(viaGetter.IsEqualObject(tables));

  CComQIPtr<IXMLBasedObj> base(tables);
  ASSERT_TRUE(base);
  CComPtr<IDispatch> parent;
  // An object at the top level of the document has no parent in the model and answers with a
  // failure, not with success and a null pointer.
  EXPECT_EQ(base->get_parent(&parent), E_FAIL);
  CComBSTR oid;
  EXPECT_EQ(base->get_oid(&oid), S_OK);
  EXPECT_EQ(Str(oid), u"tables");

  // An escaped id with hostile characters selects exactly its element.
  CComPtr<IDispatch> table;
  ASSERT_EQ(schema->GetObject(CComBSTR(Oid(u"tables/table!Orders")), &table), S_OK);
  CComQIPtr<IXMLBasedObj> tableBase(table);
  ASSERT_EQ(tableBase->get_parent(&parent), S_OK);
  EXPECT_TRUE(CComPtr<IDispatch>(parent).IsEqualObject(tables));
  CComPtr<IDispatch> other;
  // In the first id the quote would close the string in an XPath expression, and the rest would
  // then select Customers. The others name a missing table, add steps upwards, or are no id of a
  // model object. Each must fail and not find some nearby element.
  for (const char16_t* bad : {u"tables/table!Orders'] | //table[@name='Customers", u"tables/table!Nope",
                              u"tables/table!Orders/../..", u"bogus", u"schema", u""}) {
    SCOPED_TRACE(*lr::Utf16ToUtf8(bad));
    EXPECT_EQ(schema->GetObject(CComBSTR(Oid(bad)), &other), E_FAIL);
  }
  CComPtr<IDispatch> again;
  ASSERT_EQ(schema->GetObject(CComBSTR(Oid(u"tables/table!Orders")), &again), S_OK);
  // While a client holds the object, asking for the same id returns that object and not a second
  // wrapper for the element.
  EXPECT_EQ(again.p, table.p);

  // A load drops the cache: the same id gives a new object.
  ASSERT_EQ(Load(Parts().Text()), S_OK);
  CComPtr<IDispatch> after;
  ASSERT_EQ(schema->GetObject(CComBSTR(u"tables"), &after), S_OK);
  // The old object is still held here, so its address cannot have been reused and different
  // pointers do mean different objects.
  EXPECT_NE(after.p, tables.p);
}

}  // namespace

// XSLT transformation, and validation through the schema collection.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dom_test_util.h"

using namespace domtest;

namespace {

// Each operanddef becomes one fixed operand and its allowedKinds is dropped, so the number of
// operands in the result equals the number of definitions in the source. The requested indentation
// may put white space between them, so a check on the result should count nodes, not compare text.
const char16_t kOperandSheet[] =
    u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    u"<xsl:output method=\"xml\" encoding=\"utf-8\" indent=\"yes\"/>"
    u"<xsl:template match=\"operanddefs\"><operands><xsl:apply-templates select=\"operanddef\"/>"
    u"</operands></xsl:template>"
    u"<xsl:template match=\"operanddef\"><operand empty=\"1\"/></xsl:template>"
    u"</xsl:stylesheet>";

// Both element types are closed, so undeclared content is an error. An item must have a name,
// while flag may be left out and then has the default 0. A list takes any number of items. The
// tests below use an item without a name as the broken document and an item without a flag to see
// whether the default is written.
const char16_t kXdr[] =
    u"<Schema name=\"lists\" xmlns=\"urn:schemas-microsoft-com:xml-data\""
    u" xmlns:dt=\"urn:schemas-microsoft-com:datatypes\">"
    u"<ElementType name=\"item\" content=\"empty\" model=\"closed\">"
    u"<AttributeType name=\"name\" required=\"yes\"/><attribute type=\"name\"/>"
    u"<AttributeType name=\"flag\" dt:type=\"boolean\" default=\"0\"/><attribute type=\"flag\"/>"
    u"</ElementType>"
    u"<ElementType name=\"list\" content=\"eltOnly\" model=\"closed\">"
    u"<element type=\"item\" minOccurs=\"0\" maxOccurs=\"*\"/>"
    u"</ElementType>"
    u"</Schema>";

// A failed creation is recorded with EXPECT because the ASSERT macros return without a value and
// cannot be used in a function that returns one.
CComPtr<IXMLDOMSchemaCollection> NewCache() {
  CComPtr<IXMLDOMSchemaCollection> cache;
  EXPECT_EQ(S_OK, cache.CoCreateInstance(u"MSXML2.XMLSchemaCache.3.0"));
  return cache;
}

}  // namespace

TEST(DomTransform, OperandDefinitionsBecomeEmptyOperands) {
  auto sheet = Parse(kOperandSheet);
  auto defs = Parse(
      u"<functiondef><operanddefs><operanddef allowedKinds=\"field\"/>"
      u"<operanddef allowedKinds=\"const\"/></operanddefs></functiondef>");
  CComBSTR result;
  // The transformation is called on the inner operanddefs element, not on the document. Its
  // template writes operands as the single outer element, so the result can be parsed as a
  // document of its own.
  ASSERT_EQ(S_OK, One(defs, u"functiondef/operanddefs")->transformNode(sheet, &result));
  auto out = Parse(Str(result));
  CComPtr<IXMLDOMNodeList> ops;
  // Parsing the result first makes the check independent of indentation and of the XML
  // declaration. Two operanddef elements must give two matches here.
  ASSERT_EQ(S_OK, out->selectNodes(CComBSTR(u"operands/operand[@empty='1']"), &ops));
  LONG n = 0;
  ops->get_length(&n);
  EXPECT_EQ(2, n);
  // The source is not changed by the transformation.
  EXPECT_EQ(u"<functiondef><operanddefs><operanddef allowedKinds=\"field\"/>"
            u"<operanddef allowedKinds=\"const\"/></operanddefs></functiondef>\r\n",
            Xml(defs));
}

TEST(DomTransform, TextOutputAndFailures) {
  auto sheet = Parse(
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:output method=\"text\"/>"
      u"<xsl:template match=\"/\"><xsl:for-each select=\"//i\"><xsl:value-of select=\".\"/>"
      u"<xsl:if test=\"position()!=last()\">,</xsl:if></xsl:for-each></xsl:template>"
      u"</xsl:stylesheet>");
  // With two i elements, the first has position 1 and last 2, so a comma follows it; the second
  // has position 2 and gets none. The non-ASCII letter shows that text output reaches the caller
  // as UTF-16 without loss.
  auto src = Parse(u"<r><i>A</i><i>\u00e9</i></r>");
  CComBSTR text;
  ASSERT_EQ(S_OK, src->transformNode(sheet, &text));
  EXPECT_EQ(u"A,\u00e9", Str(text));

  CComBSTR none;
  // A well-formed document that is no stylesheet is a failed transformation, E_FAIL; a null
  // stylesheet is a bad argument, E_INVALIDARG.
  auto notASheet = Parse(u"<nothing/>");
  EXPECT_EQ(E_FAIL, src->transformNode(notASheet, &none));
  EXPECT_EQ(E_INVALIDARG, src->transformNode(nullptr, &none));
}

TEST(DomTransform, StylesheetsReadNoFiles) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time from sharing the file. The
  // stream below lives in its own block, so it is closed and its text written out before the
  // transformation could read it.
  fs::path secret = fs::temp_directory_path() / ("lrxml-secret-" + std::to_string(::getpid()));
  { std::ofstream(secret) << "<s>TOPSECRET</s>"; }
  // To Parse this is plain XML, so it loads whatever document() names. The refusal can only show
  // up later, in the result of transformNode.
  auto sheet = Parse(
      u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      u"<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"document('" +
      lr::Utf8ToUtf16Lossy(secret.string()) + u"')\"/>]</xsl:template></xsl:stylesheet>");
  auto src = Parse(u"<r/>");
  CComBSTR text;
  HRESULT hr = src->transformNode(sheet, &text);
  // The file is removed before the checks, which is why the result is kept in hr first.
  fs::remove(secret);
  EXPECT_EQ(E_FAIL, hr);
  // Besides the error code, the output must not carry the file's text.
  EXPECT_EQ(std::u16string::npos, Str(text).find(u"TOPSECRET"));
}

TEST(DomSchemas, CollectionHoldsCompiledSchemas) {
  auto cache = NewCache();
  auto xdr = Parse(kXdr);
  // The cast makes the variant hold an IDispatch pointer, the form in which add accepts a
  // document. The key given here is the one that get and remove use below.
  ASSERT_EQ(S_OK, cache->add(CComBSTR(u""), CComVariant(static_cast<IDispatch*>(xdr.p))));
  LONG n = 0;
  cache->get_length(&n);
  EXPECT_EQ(1, n);
  CComPtr<IXMLDOMNode> back;
  ASSERT_EQ(S_OK, cache->get(CComBSTR(u""), &back));
  CComBSTR ns;
  ASSERT_EQ(S_OK, cache->get_namespaceURI(0, &ns));
  EXPECT_EQ(u"", Str(ns));

  // An element called Schema outside the XDR namespace is not accepted, and neither is a variant
  // holding a number. Neither attempt may leave an entry behind: the single remove below has to
  // bring the count from 1 to 0.
  auto notXdr = Parse(u"<Schema/>");
  EXPECT_EQ(E_FAIL, cache->add(CComBSTR(u"urn:x"), CComVariant(static_cast<IDispatch*>(notXdr.p))));
  EXPECT_EQ(E_INVALIDARG, cache->add(CComBSTR(u"urn:x"), CComVariant(5)));
  ASSERT_EQ(S_OK, cache->remove(CComBSTR(u"")));
  cache->get_length(&n);
  EXPECT_EQ(0, n);
}

TEST(DomSchemas, LoadValidatesAgainstTheCollection) {
  auto cache = NewCache();
  auto xdr = Parse(kXdr);
  ASSERT_EQ(S_OK, cache->add(CComBSTR(u""), CComVariant(static_cast<IDispatch*>(xdr.p))));

  auto doc = NewDoc();
  // From here on loadXML validates as part of loading, so the collection must be set before the
  // load that is to be checked.
  ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IDispatch*>(cache.p))));
  CComVariant held;
  ASSERT_EQ(S_OK, doc->get_schemas(&held));
  EXPECT_EQ(VT_DISPATCH, held.vt);

  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, doc->loadXML(CComBSTR(u"<list><item name=\"a\"/></list>"), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  EXPECT_EQ(u"0", Attr(One(doc, u"list/item"), u"flag"));  // the declared default

  // A document that breaks a declaration does not load; the parse error
  // tells why, and the document is empty afterwards.
  EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(u"<list>\n<item/>\n</list>"), &ok));
  EXPECT_EQ(VARIANT_FALSE, ok);
  CComPtr<IXMLDOMParseError> e;
  doc->get_parseError(&e);
  // Both start at 0, a value the checks below reject, so a getter that writes nothing is noticed.
  LONG code = 0, line = 0;
  CComBSTR reason, src;
  e->get_errorCode(&code);
  e->get_line(&line);
  e->get_reason(&reason);
  e->get_srcText(&src);
  EXPECT_NE(0, code);
  EXPECT_NE(std::u16string::npos, Str(reason).find(u"name"));
  EXPECT_EQ(2, line);
  EXPECT_EQ(u"<item/>", Str(src));
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(S_FALSE, doc->get_documentElement(&root));

  // Without the collection the same text loads.
  ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant()));
  // This load also prepares the next step: it leaves content in the document that breaks the
  // schema, which validate() can then find once the collection is set again.
  ASSERT_EQ(S_OK, doc->loadXML(CComBSTR(u"<list>\n<item/>\n</list>"), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  // validate() checks the present content.
  ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IDispatch*>(cache.p))));
  CComPtr<IXMLDOMParseError> ve;
  // Invalid content is reported as S_FALSE, with the details in the error object handed back by
  // the call.
  EXPECT_EQ(S_FALSE, doc->validate(&ve));
  ve->get_errorCode(&code);
  EXPECT_NE(0, code);
}

// With "SchemaDefaults" off, validation checks the same and writes nothing
// into the document: an absent attribute stays absent.
TEST(DomSchemas, SchemaDefaultsOffKeepsAbsentAttributesAbsent) {
  auto cache = NewCache();
  auto xdr = Parse(kXdr);
  ASSERT_EQ(S_OK, cache->add(CComBSTR(u""), CComVariant(static_cast<IDispatch*>(xdr.p))));
  auto doc = NewDoc();
  CComVariant on;
  // The property is on unless changed, and it is a real boolean; a string is refused with
  // E_INVALIDARG.
  ASSERT_EQ(S_OK, doc->getProperty(CComBSTR(u"SchemaDefaults"), &on));
  EXPECT_EQ(VT_BOOL, on.vt);
  EXPECT_EQ(VARIANT_TRUE, on.boolVal);
  EXPECT_EQ(E_INVALIDARG, doc->setProperty(CComBSTR(u"SchemaDefaults"), CComVariant(u"no")));
  ASSERT_EQ(S_OK, doc->setProperty(CComBSTR(u"SchemaDefaults"), CComVariant(false)));
  ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IDispatch*>(cache.p))));
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The first item lacks the flag and the second sets it to 1, so the unchanged text below shows
  // both that no default was added and that a given value is kept.
  ASSERT_EQ(S_OK, doc->loadXML(CComBSTR(u"<list><item name=\"a\"/><item name=\"b\" flag=\"1\"/></list>"), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  CComBSTR xml;
  ASSERT_EQ(S_OK, doc->get_xml(&xml));
  EXPECT_EQ(u"<list><item name=\"a\"/><item name=\"b\" flag=\"1\"/></list>\r\n", Str(xml));
  CComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(S_OK, doc->validate(&error));
  // The string from the first call is freed here, since get_xml overwrites the pointer and would
  // leak it.
  xml.Empty();
  ASSERT_EQ(S_OK, doc->get_xml(&xml));
  // Validation on request is a second point where defaults could be written, so the text is read
  // again after validate().
  EXPECT_EQ(std::u16string::npos, Str(xml).find(u"flag=\"0\""));
  // The rules still hold: a missing required attribute fails.
  EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(u"<list><item/></list>"), &ok));
  // Switched on again, the default is written.
  ASSERT_EQ(S_OK, doc->setProperty(CComBSTR(u"SchemaDefaults"), CComVariant(true)));
  // The document is loaded anew because the default is looked for in freshly loaded content.
  ASSERT_EQ(S_OK, doc->loadXML(CComBSTR(u"<list><item name=\"a\"/></list>"), &ok));
  EXPECT_EQ(u"0", Attr(One(doc, u"list/item"), u"flag"));
}

// A declaration broken far down a long document still names its own line
// and source text.
TEST(DomSchemas, ValidationErrorPastLine65535NamesItsLine) {
  auto cache = NewCache();
  auto xdr = Parse(kXdr);
  ASSERT_EQ(S_OK, cache->add(CComBSTR(u""), CComVariant(static_cast<IDispatch*>(xdr.p))));
  auto doc = NewDoc();
  ASSERT_EQ(S_OK, doc->putref_schemas(CComVariant(static_cast<IDispatch*>(cache.p))));

  std::u16string text = u"<list>\n";
  for (int i = 0; i < 70000; ++i) text += u"<item name=\"a\"/>\n";
  text += u"<item/>\n</list>";  // line 70002 lacks the required name
  // Starts as true so that the failed load has to write false itself.
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(S_FALSE, doc->loadXML(CComBSTR(text.c_str()), &ok));
  EXPECT_EQ(VARIANT_FALSE, ok);
  CComPtr<IXMLDOMParseError> e;
  ASSERT_EQ(S_OK, doc->get_parseError(&e));
  LONG line = 0;
  CComBSTR src;
  e->get_line(&line);
  e->get_srcText(&src);
  EXPECT_EQ(70002, line);
  EXPECT_EQ(u"<item/>", Str(src));
}

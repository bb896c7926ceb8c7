// The XDR validator against the schema resource and small schemas of its
// own, and the XML resources: the placeholder document, the default function
// definitions, the blank query and the operand stylesheet.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "com/strconv.h"
#include "xdr/xdr.h"

namespace xdr = lr::xml::xdr;

namespace {

// Stateless deleter that frees the whole tree through xmlFreeDoc. Node pointers taken from a Doc
// therefore live no longer than that Doc, and assigning a new document to it frees the old tree at
// once.
struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Reads a file relative to LR_SOURCE_DIR in one go. Binary mode keeps line ends as they are on
// disk, so the text handed to the validator matches what the parser sees. A file that cannot be
// opened is a non-fatal failure, and the caller goes on with empty text.
std::string ReadFile(const std::string& rel) {
  std::ifstream in(std::string(LR_SOURCE_DIR) + "/" + rel, std::ios::binary);
  EXPECT_TRUE(in) << rel;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns text into a tree that the caller owns. Malformed text is a non-fatal failure and gives a
// null Doc, so tests that would dereference the result assert on it first where that matters.
Doc Parse(const std::string& text) {
  // No base URL and no encoding are passed, so the XML declaration decides the encoding. Parser
  // messages are silenced because the expectation below reports the text itself, and
  // XML_PARSE_BIG_LINES keeps line numbers usable beyond 65535.
  Doc d(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                          XML_PARSE_BIG_LINES));
  EXPECT_TRUE(d) << text;
  return d;
}

// Makes UTF-16 messages printable and comparable with plain literals. Text that cannot be
// converted becomes "?", which makes a comparison fail visibly instead of throwing.
std::string U8(const std::u16string& s) { return lr::Utf16ToUtf8(s).value_or("?"); }

// Reads an attribute that has no namespace. A missing attribute comes back as the marker
// "<absent>", so tests can put absence into their expected values like any other string.
std::string Attr(xmlNodePtr n, const char* name) {
  // xmlGetNoNsProp hands out an allocated copy, so it is moved into a std::string and released
  // below. When the attribute is missing, v is null and xmlFree has nothing to do.
  xmlChar* v = xmlGetNoNsProp(n, BAD_CAST name);
  std::string out = v ? reinterpret_cast<const char*>(v) : "<absent>";
  xmlFree(v);
  return out;
}

// Collects child elements in document order, leaving out the text nodes that whitespace between
// tags produces. Names are compared without their namespace, which is how plain "ElementType"
// finds declarations under a default namespace. A null name takes all child elements, and a null
// parent gives an empty list.
std::vector<xmlNodePtr> Children(xmlNodePtr n, const char* name = nullptr) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && (!name || xmlStrEqual(c->name, BAD_CAST name)))
      out.push_back(c);
  return out;
}

// First matching child, or null. Because Children accepts a null parent, calls can be nested, as
// in Child(Child(schema, "tables"), "table"), and a missing step simply carries null outwards.
xmlNodePtr Child(xmlNodePtr n, const char* name) {
  auto c = Children(n, name);
  return c.empty() ? nullptr : c.front();
}

// Compiles schema text and returns null with a message in error when it is refused. The source
// tree is freed on return while the schema lives on, so a compiled schema must not keep pointers
// into the document it came from.
std::shared_ptr<const xdr::Schema> Compile(const std::string& text, std::u16string* error) {
  Doc d = Parse(text);
  return xdr::CompileSchema(d.get(), error);
}

// The schema resource, compiled once.
const xdr::Schema& Resource() {
  // The function-local static is initialised on the first call and shared by the tests after that.
  // The lambda uses EXPECT because gtest's fatal assertions need a function returning void, and
  // this one returns the pointer.
  static std::shared_ptr<const xdr::Schema> schema = [] {
    std::u16string error;
    auto s = Compile(ReadFile("core/res/XSCHEMA.XML"), &error);
    EXPECT_TRUE(s) << U8(error);
    return s;
  }();
  return *schema;
}

// Result of one validation. The tests also read err.code after a success and expect it to be 0
// then, so both members are meaningful either way.
struct Outcome {
  bool ok;
  xdr::ValidationError err;
};

// Validate also changes doc: it writes declared defaults into the tree, so callers can inspect
// attributes afterwards. The text should be the source that doc was parsed from, since error
// excerpts are cut from it; an empty string leaves srcText empty but keeps the line.
Outcome Check(const xdr::Schema& schema, xmlDocPtr doc, const std::string& text) {
  Outcome o;
  o.ok = xdr::Validate(schema, doc, text, &o.err);
  return o;
}

// A small valid schema document; the cases below edit one spot of it.
const char kValid[] = R"(<schema connectionString="x">
<tables>
<table name="T" type="TABLE"><columns><column name="id" type="Integer"/><column name="n" type="VarWChar" definedSize="20"/></columns>
<keys><key name="pk" type="1"><columns><column name="id"/></columns></key></keys></table>
</tables>
<ltables level="0"><ltable name="T" dispName="T"><lcolumns><lcolumn name="id"/></lcolumns><ltables level="1"/></ltable></ltables>
<query><selected><selcolumn ref="r" sortType="asc" sortOrder="1"/></selected>
<function fdefid="f" inverted="0"><operands><operand kind="const" empty="0">12</operand></operands></function></query>
<functiondefs><functiondef name="and" kind="logoperator" displayName="all" templateSQL="and" templateDisplay="{func}"/></functiondefs>
</schema>)";

// Replaces the first occurrence of from in kValid and leaves later ones alone. For instance,
// <column name="id" hits the table's column, not the one inside the key, so a pattern must be long
// enough to single out its target.
std::string Edit(const std::string& from, const std::string& to) {
  std::string s = kValid;
  std::size_t at = s.find(from);
  // A pattern that no longer occurs is reported here, and the unedited document is returned.
  // Changing kValid therefore means checking the patterns that the cases search for.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Violations of the schema resource's declarations.
// ---------------------------------------------------------------------------
struct Violation {
  // Also becomes the test's name once the generator at the end of the instantiation has replaced
  // its punctuation, so the descriptions must stay distinct after that replacement.
  const char* what;
  std::string text;
  HRESULT code;
  const char* reason;  // null: only the code is checked
};
// gtest finds this through argument-dependent lookup, so it has to stay in the same namespace as
// Violation. Without it, a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Violation& v, std::ostream* os) { *os << v.what; }

class ResourceViolation : public testing::TestWithParam<Violation> {};

// Runs one broken document against the schema resource and checks the code, the full message when
// one is given, and that a position and source excerpt come with the error.
TEST_P(ResourceViolation, FailsWithCodeAndReason) {
  const Violation& v = GetParam();
  Doc d = Parse(v.text);
  // Fatal, so that Validate is not handed a null document when a case's text does not even parse.
  ASSERT_TRUE(d);
  Outcome o = Check(Resource(), d.get(), v.text);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.err.code, v.code);
  // The message is compared whole, including the "Expecting:" list, so rewording it or reordering
  // the allowed values in the resource shows up here.
  if (v.reason) {
    EXPECT_EQ(U8(o.err.reason), v.reason);
  }
  EXPECT_GT(o.err.line, 0);
  EXPECT_FALSE(o.err.srcText.empty());
}

// Most cases make one edit to kValid; a case that needs a different shape spells out its own
// document. The value 2147483648 is one more than the largest signed 32-bit integer, so it fails
// as an 'int' although it consists of digits only. "Expecting:" names what may come next: after a
// first selected, query wants function, not another selected. The "columns" case picks the key's
// list, because the table's first column also has a type and does not match the pattern.
INSTANTIATE_TEST_SUITE_P(
    Xschema, ResourceViolation,
    testing::Values(
        Violation{"table without name", Edit(R"(<table name="T")", "<table"),
                  xdr::XDR_E_MISSING_ATTRIBUTE,
                  "Required attribute 'name' is missing on element 'table'."},
        Violation{"operand without empty", Edit(R"( empty="0">12)", ">12"),
                  xdr::XDR_E_MISSING_ATTRIBUTE,
                  "Required attribute 'empty' is missing on element 'operand'."},
        Violation{"column type outside the 30 names", Edit(R"("Integer")", R"("Variant")"),
                  xdr::XDR_E_BAD_ENUMERATION,
                  "Value 'Variant' of attribute 'type' on element 'column' is not one of the "
                  "allowed values: SmallInt Integer Single Double Currency Date BSTR Boolean "
                  "Decimal TinyInt UnsignedTinyInt UnsignedSmallInt UnsignedInt BigInt "
                  "UnsignedBigInt Numeric GUID DBDate DBTime DBTimeStamp Char VarChar "
                  "LongVarChar WChar VarWChar LongVarWChar Binary VarBinary LongVarBinary "
                  "FileTime."},
        Violation{"enumeration matches case", Edit(R"("Integer")", R"("integer")"),
                  xdr::XDR_E_BAD_ENUMERATION, nullptr},
        Violation{"key type 4", Edit(R"(type="1")", R"(type="4")"), xdr::XDR_E_BAD_ENUMERATION,
                  "Value '4' of attribute 'type' on element 'key' is not one of the allowed "
                  "values: 1 2 3."},
        Violation{"level not an int", Edit(R"(level="1")", R"(level="one")"),
                  xdr::XDR_E_BAD_DATATYPE,
                  "Value 'one' of attribute 'level' on element 'ltables' is not a valid 'int'."},
        Violation{"sortOrder beyond 4 bytes", Edit(R"(sortOrder="1")", R"(sortOrder="2147483648")"),
                  xdr::XDR_E_BAD_DATATYPE,
                  "Value '2147483648' of attribute 'sortOrder' on element 'selcolumn' is not a "
                  "valid 'int'."},
        Violation{"inverted not a boolean", Edit(R"(inverted="0")", R"(inverted="true")"),
                  xdr::XDR_E_BAD_DATATYPE,
                  "Value 'true' of attribute 'inverted' on element 'function' is not a valid "
                  "'boolean'."},
        Violation{"ltables before tables",
                  R"(<schema><ltables/><tables/><query/><functiondefs/></schema>)",
                  xdr::XDR_E_UNEXPECTED_ELEMENT,
                  "Element 'ltables' is unexpected according to the content model of parent "
                  "element 'schema'. Expecting: tables."},
        Violation{"keys before columns",
                  Edit("<columns><column name=\"id\" type=\"Integer\"/>",
                       "<keys/><columns><column name=\"id\" type=\"Integer\"/>"),
                  xdr::XDR_E_UNEXPECTED_ELEMENT,
                  "Element 'keys' is unexpected according to the content model of parent "
                  "element 'table'. Expecting: columns."},
        Violation{"a second selected", Edit("<selected>", "<selected/><selected>"),
                  xdr::XDR_E_UNEXPECTED_ELEMENT,
                  "Element 'selected' is unexpected according to the content model of parent "
                  "element 'query'. Expecting: function."},
        Violation{"columns without column", Edit(R"(<columns><column name="id"/></columns>)",
                                                 "<columns/>"),
                  xdr::XDR_E_INCOMPLETE_CONTENT,
                  "Element 'columns' is incomplete according to its content model. Expecting: "
                  "column."},
        Violation{"schema without functiondefs",
                  Edit(R"(<functiondefs><functiondef name="and" kind="logoperator" displayName="all" templateSQL="and" templateDisplay="{func}"/></functiondefs>)",
                       ""),
                  xdr::XDR_E_INCOMPLETE_CONTENT,
                  "Element 'schema' is incomplete according to its content model. Expecting: "
                  "functiondefs."},
        Violation{"function without operands", Edit(R"(<operands><operand kind="const" empty="0">12</operand></operands>)", ""),
                  xdr::XDR_E_INCOMPLETE_CONTENT,
                  "Element 'function' is incomplete according to its content model. Expecting: "
                  "operands."},
        Violation{"text in eltOnly", Edit("<tables>", "<tables>words"),
                  xdr::XDR_E_TEXT_NOT_ALLOWED,
                  "Text is not allowed in element 'tables', whose content is 'eltOnly'."},
        Violation{"undeclared document element", "<schemas/>", xdr::XDR_E_UNDECLARED_ELEMENT,
                  "Element 'schemas' is not declared in the schema."},
        Violation{"nested function is validated too",
                  Edit(R"(<operand kind="const" empty="0">12</operand>)",
                       R"(<operand kind="function" empty="0"><function><operands/></function></operand>)"),
                  xdr::XDR_E_MISSING_ATTRIBUTE,
                  "Required attribute 'fdefid' is missing on element 'function'."}),
    [](const testing::TestParamInfo<Violation>& i) {
      // gtest accepts only letters, digits and underscores in parameter names, so other characters
      // become '_': "key type 4" turns into "key_type_4". The cast matters because isalnum is
      // undefined for negative char values.
      std::string n;
      for (const char* p = i.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

// ---------------------------------------------------------------------------
// What the system itself writes loads again (open content).
// ---------------------------------------------------------------------------
TEST(XdrResource, AcceptsWhatTheSystemWrites) {
  // Variations that must pass: extra attributes, a function nested in an operand, an empty
  // selected, a column without a type, and level=" -12 ", which shows that an int may be negative
  // and have blanks around it. The last document starts at query, so the root need not be schema.
  const std::vector<std::string> docs = {
      kValid,
      Edit(R"(<table name="T")", R"(<table name="T" dispName="T1")"),
      Edit(R"(<column name="id")", R"(<column name="id" dispName="Id")"),
      Edit(R"(<operand kind="const" empty="0">12</operand>)",
           R"(<operand kind="const" empty="0" formatDate="dd.MM.yyyy" formatDateSQL="'yyyy-MM-dd'">1.2.2003</operand>)"),
      Edit(R"(<operand kind="const" empty="0">12</operand>)",
           R"(<operand kind="function" empty="0"><function fdefid="g"><operands><operand kind="field" empty="1"/></operands></function></operand>)"),
      Edit(R"(<table name="T")", R"(<table oid="tables/table!T" name="T")"),
      Edit("<selected><selcolumn ref=\"r\" sortType=\"asc\" sortOrder=\"1\"/></selected>",
           "<selected/>"),
      Edit(R"(<column name="id" type="Integer"/>)", R"(<column name="id"/>)"),
      Edit(R"(level="1")", R"(level=" -12 ")"),
      "<query><selected/><function fdefid=\"f\"><operands/></function></query>",
  };
  for (const std::string& text : docs) {
    Doc d = Parse(text);
    Outcome o = Check(Resource(), d.get(), text);
    EXPECT_TRUE(o.ok) << text << "\n" << U8(o.err.reason);
  }
}

// First checks that the three files pass, then parses two of them afresh to look at what
// validation wrote into the tree. The files have different root elements, and each is checked on
// its own.
TEST(XdrResource, ResourceDocumentsValidateAndGetTheirDefaults) {
  for (const char* path : {"core/res/SBLANK.XML", "resources/xml/FUNCS.XML",
                           "resources/xml/BLANK.XML"}) {
    std::string text = ReadFile(path);
    Doc d = Parse(text);
    ASSERT_TRUE(d) << path;
    Outcome o = Check(Resource(), d.get(), text);
    EXPECT_TRUE(o.ok) << path << ": " << U8(o.err.reason);
  }
  // Defaults are written where the attribute is absent, never over a value.
  std::string text = ReadFile("core/res/SBLANK.XML");
  Doc d = Parse(text);
  // Must run before the attributes are read, because the defaults appear in the tree only through
  // validation. Without it, Attr would give "<absent>" for an attribute the file leaves out.
  ASSERT_TRUE(Check(Resource(), d.get(), text).ok);
  xmlNodePtr schema = xmlDocGetRootElement(d.get());
  EXPECT_EQ(Attr(schema, "connectionString"), "");
  xmlNodePtr fd = Child(Child(schema, "functiondefs"), "functiondef");
  EXPECT_EQ(Attr(fd, "hideInverted"), "0");

  text = ReadFile("resources/xml/FUNCS.XML");
  d = Parse(text);
  ASSERT_TRUE(Check(Resource(), d.get(), text).ok);
  // One "function:value" entry per operanddef in file order. Functions without operanddefs add
  // nothing.
  std::vector<std::string> noQuotes;
  for (xmlNodePtr f : Children(xmlDocGetRootElement(d.get()), "functiondef"))
    for (xmlNodePtr od : Children(Child(f, "operanddefs"), "operanddef"))
      noQuotes.push_back(Attr(f, "name") + ":" + Attr(od, "noQuotes"));
  // The five comparisons give 2 entries each, between 3, contains 2 and isnull 1, which makes 16.
  // The check is fatal because index 14 is read below.
  ASSERT_EQ(noQuotes.size(), 16u);
  // Comparisons fill 0 to 9, between 10 to 12, contains 13 and 14, and isnull 15. So 14 is the
  // second operand of contains, the one entry that must keep its own "1"; the rest must end in
  // '0', and a default that was not written would end in the '>' of "<absent>".
  for (std::size_t i = 0; i < noQuotes.size(); ++i)
    EXPECT_EQ(noQuotes[i].back(), i == 14 ? '1' : '0') << noQuotes[i];
  EXPECT_EQ(noQuotes[14], "contains:1");
}

// Removes the required name from the ltable in kValid and checks that line, column and excerpt all
// refer to that element's start tag.
TEST(XdrResource, ErrorPointsAtTheOffendingLine) {
  std::string text = Edit("<ltable name=\"T\" dispName=\"T\">", "<ltable dispName=\"T\">");
  Doc d = Parse(text);
  Outcome o = Check(Resource(), d.get(), text);
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.err.line, 6);
  const std::string line6 =
      R"(<ltables level="0"><ltable dispName="T"><lcolumns><lcolumn name="id"/></lcolumns><ltables level="1"/></ltable></ltables>)";
  EXPECT_EQ(U8(o.err.srcText), line6);
  // The column is 1-based and points at the '<'. The opening <ltables level="0"> is 19 characters
  // long, so the result is 20. The blank in the search string keeps it from matching "<ltables".
  EXPECT_EQ(o.err.linepos, static_cast<long>(line6.find("<ltable ")) + 1);

  // Without source text the position is still known.
  o = Check(Resource(), d.get(), "");
  EXPECT_EQ(o.err.line, 6);
  EXPECT_TRUE(o.err.srcText.empty());
}

// ---------------------------------------------------------------------------
// XDR features beyond what the resource uses.
// ---------------------------------------------------------------------------
const char kSmall[] = R"(<Schema name="small" xmlns="urn:schemas-microsoft-com:xml-data"
    xmlns:dt="urn:schemas-microsoft-com:datatypes">
  <AttributeType name="id" dt:type="int"/>
  <ElementType name="a" content="textOnly" model="closed"/>
  <ElementType name="b" content="empty" model="closed">
    <attribute type="id" required="yes"/>
  </ElementType>
  <ElementType name="n" dt:type="int"/>
  <ElementType name="e"><datatype dt:type="enumeration" dt:values="x y"/></ElementType>
  <ElementType name="closed" content="eltOnly" model="closed">
    <AttributeType name="flag" dt:type="boolean" default="1"/>
    <attribute type="flag"/>
    <attribute type="id" default="7"/>
    <element type="a" minOccurs="0"/>
    <element type="b" maxOccurs="*"/>
  </ElementType>
  <ElementType name="choice" content="eltOnly" order="one">
    <element type="a"/>
    <element type="b" maxOccurs="*"/>
  </ElementType>
  <ElementType name="any" content="eltOnly" order="many" model="closed">
    <element type="a"/>
    <element type="b"/>
  </ElementType>
  <ElementType name="mix" content="mixed" model="closed">
    <element type="a"/>
  </ElementType>
  <ElementType name="open" content="eltOnly">
    <element type="a"/>
  </ElementType>
  <ElementType name="root" content="eltOnly" order="many">
    <element type="closed"/><element type="choice"/><element type="any"/>
    <element type="mix"/><element type="open"/><element type="n"/><element type="e"/>
  </ElementType>
</Schema>)";

// Compiles kSmall on first use and shares it, in the same way as Resource. The tests that use it
// cover closed models, choices, mixed content and typed element text.
const xdr::Schema& Small() {
  static std::shared_ptr<const xdr::Schema> schema = [] {
    std::u16string error;
    auto s = Compile(kSmall, &error);
    EXPECT_TRUE(s) << U8(error);
    return s;
  }();
  return *schema;
}

// One fragment and the code it should give. The same field states acceptance, because 0 is also
// what err.code must hold after a success.
struct SmallCase {
  const char* body;  // inside <root>
  HRESULT code;      // 0: accepted
};

// Wraps each fragment in root, which accepts its children in any order and number, so the outcome
// depends on the fragment alone.
TEST(XdrModels, OrdersModelsAndTypes) {
  // In closed, a is optional and comes before one or more b, so a after b is too late. In choice,
  // the first child settles the branch: b may repeat, a may not. The open element skips the
  // unknown x entirely, but a declared element is still validated, so b without its id fails
  // there. Open content also does not lift the limit on listed children: a second a is unexpected.
  // An empty n fails because empty text is not an int.
  const SmallCase cases[] = {
      {"<closed><a/><b id='1'/><b id='2'/></closed>", 0},
      {"<closed><b id='1'/></closed>", 0},
      {"<closed><b id='1'/><a/></closed>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<closed><a/></closed>", xdr::XDR_E_INCOMPLETE_CONTENT},
      {"<closed><b id='1'/><x/></closed>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<closed other='1'><b id='1'/></closed>", xdr::XDR_E_UNDECLARED_ATTRIBUTE},
      {"<closed><b id='1' other='1'/></closed>", xdr::XDR_E_UNDECLARED_ATTRIBUTE},
      {"<closed><b/></closed>", xdr::XDR_E_MISSING_ATTRIBUTE},
      {"<closed><b id='x'/></closed>", xdr::XDR_E_BAD_DATATYPE},
      {"<closed><b id='1'>t</b></closed>", xdr::XDR_E_TEXT_NOT_ALLOWED},
      {"<closed><a>text<b id='1'/></a><b id='1'/></closed>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<choice><a/></choice>", 0},
      {"<choice><b id='1'/><b id='2'/></choice>", 0},
      {"<choice><a/><b id='1'/></choice>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<choice><a/><a/></choice>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<choice/>", xdr::XDR_E_INCOMPLETE_CONTENT},
      {"<any/>", 0},
      {"<any><b id='1'/><a/><b id='2'/><a/></any>", 0},
      {"<any><closed><b id='1'/></closed></any>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<mix>text <a/> more <a/></mix>", 0},
      {"<mix><b id='1'/></mix>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<open><x y='1'>anything<z/></x><a/><b id='1'/></open>", 0},
      {"<open><b/><a/></open>", xdr::XDR_E_MISSING_ATTRIBUTE},
      {"<open><a/><a/></open>", xdr::XDR_E_UNEXPECTED_ELEMENT},
      {"<open/>", xdr::XDR_E_INCOMPLETE_CONTENT},
      {"<n> 42 </n>", 0},
      {"<n>4.2</n>", xdr::XDR_E_BAD_DATATYPE},
      {"<n/>", xdr::XDR_E_BAD_DATATYPE},
      {"<e>y</e>", 0},
      {"<e>z</e>", xdr::XDR_E_BAD_ENUMERATION},
  };
  for (const SmallCase& c : cases) {
    std::string text = std::string("<root>") + c.body + "</root>";
    Doc d = Parse(text);
    Outcome o = Check(Small(), d.get(), text);
    // Both the flag and the code are compared, so a validator that succeeds but leaves a stale
    // code, or fails without setting one, is caught.
    EXPECT_EQ(o.ok, c.code == 0) << c.body << "\n" << U8(o.err.reason);
    EXPECT_EQ(o.err.code, c.code) << c.body << "\n" << U8(o.err.reason);
  }
}

// A default can sit on the AttributeType, like flag with "1", or on the attribute reference, like
// id with "7". Both are tried, along with a value given in the document, which must win.
TEST(XdrModels, DefaultsOfTypeAndReference) {
  std::string text = "<root><closed id='3'><b id='1'/></closed></root>";
  Doc d = Parse(text);
  ASSERT_TRUE(Check(Small(), d.get(), text).ok);
  xmlNodePtr closed = Child(xmlDocGetRootElement(d.get()), "closed");
  EXPECT_EQ(Attr(closed, "flag"), "1");  // from the AttributeType
  EXPECT_EQ(Attr(closed, "id"), "3");    // given, not overwritten
  text = "<root><closed><b id='1'/></closed></root>";
  // The assignment frees the first tree, so closed dangles from here on and the last check looks
  // the element up again.
  d = Parse(text);
  ASSERT_TRUE(Check(Small(), d.get(), text).ok);
  EXPECT_EQ(Attr(Child(xmlDocGetRootElement(d.get()), "closed"), "id"), "7");  // from the reference
}

// In the first document, o:a must not count as a. If it did, the plain a after it would be a
// second one and be refused, as in the <open><a/><a/></open> case of OrdersModelsAndTypes.
TEST(XdrModels, ElementsOfOtherNamespacesAreNotDeclared) {
  std::string text = "<root xmlns:o='urn:o'><open><o:a/><a/></open></root>";
  Doc d = Parse(text);
  EXPECT_TRUE(Check(Small(), d.get(), text).ok);
  // Here the local name is right but the namespace is not, so the document element itself counts
  // as undeclared.
  text = "<root xmlns='urn:o'/>";
  d = Parse(text);
  EXPECT_EQ(Check(Small(), d.get(), text).err.code, xdr::XDR_E_UNDECLARED_ELEMENT);
}

// Checks that faulty schemas are refused at compile time with a message naming the problem. Each
// case matches just a fragment of the message, so the wording around it may change.
TEST(XdrCompile, RejectsWhatIsNoValidSchema) {
  // Opens the Schema element and binds both namespaces; the cases append declarations and the
  // closing tag. The case "<Schema/>" leaves it out on purpose, since the right name without the
  // namespace must not be enough.
  const std::string head =
      R"(<Schema xmlns="urn:schemas-microsoft-com:xml-data" xmlns:dt="urn:schemas-microsoft-com:datatypes">)";
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {"<Schema/>", "not a 'Schema' element"},
      {head + "<ElementType name='a'><element type='b'/></ElementType></Schema>",
       "undeclared element type 'b'"},
      {head + "<ElementType name='a'><attribute type='b'/></ElementType></Schema>",
       "undeclared attribute type 'b'"},
      {head + "<ElementType name='a'/><ElementType name='a'/></Schema>", "declared twice"},
      {head + "<AttributeType name='b' dt:type='float'/></Schema>", "'float'"},
      {head + "<AttributeType name='b' dt:type='enumeration' dt:values='x y' default='z'/></Schema>",
       "Default 'z'"},
      {head + "<AttributeType name='b' dt:type='enumeration'/></Schema>", "no 'dt:values'"},
      {head + "<ElementType name='a' content='elementsOnly'/></Schema>", "'elementsOnly'"},
      {head + "<ElementType name='a' content='mixed' order='seq'/></Schema>", "'many'"},
      {head + "<ElementType name='a' content='textOnly'><element type='a'/></ElementType></Schema>",
       "cannot list child elements"},
      {head + "<ElementType name='a' content='eltOnly'><element type='a' maxOccurs='2'/></ElementType></Schema>",
       "maxOccurs"},
      {head + "<ElementType name='a' content='eltOnly'><element type='a' minOccurs='0'/>"
              "<element type='a'/></ElementType></Schema>",
       "ambiguous"},
      {head + "<ElementType name='a' content='eltOnly' order='one'><element type='a'/>"
              "<element type='a'/></ElementType></Schema>",
       "ambiguous"},
      {head + "<ElementType name='a' content='eltOnly'><group/></ElementType></Schema>",
       "'group'"},
      {head + "<ElementType name='a' minOccurs='1'/></Schema>", "'minOccurs'"},
  };
  // A refused schema must give both a null result and a filled error. In the "ambiguous" cases, an
  // a in a document could match either of two entries, such as an optional a followed by a
  // required a, so the compiler refuses instead of picking one.
  for (const Case& c : cases) {
    std::u16string error;
    EXPECT_FALSE(Compile(c.text, &error)) << c.text;
    EXPECT_NE(U8(error).find(c.says), std::string::npos) << c.text << "\n" << U8(error);
  }
  // Forward references and repeated required children in sequence are fine.
  std::u16string error;
  // The element b is declared after a refers to it, so references have to be resolved once the
  // declarations are known. Two required b entries are not ambiguous, because the first must be
  // filled before the second is reached.
  EXPECT_TRUE(Compile(head + "<ElementType name='a' content='eltOnly'><element type='b'/>"
                             "<element type='b'/></ElementType><ElementType name='b'/></Schema>",
                      &error))
      << U8(error);
}

// ---------------------------------------------------------------------------
// The resources' contents.
// ---------------------------------------------------------------------------
TEST(Resources, SchemaResourceDeclaresEveryElementInOrder) {
  Doc d = Parse(ReadFile("core/res/XSCHEMA.XML"));
  xmlNodePtr root = xmlDocGetRootElement(d.get());
  std::vector<std::string> names;
  // Takes just the direct children of the root, so declarations are counted once and references
  // inside them are not.
  for (xmlNodePtr e : Children(root, "ElementType")) names.push_back(Attr(e, "name"));
  // The whole list is compared, so adding, removing or moving an ElementType in the resource
  // requires the same change here.
  const std::vector<std::string> expected = {
      "column",    "lcolumn",  "columns",    "lcolumns",    "key",          "keys",    "table",
      "tables",    "ltable",   "ltables",    "selcolumn",   "selected",     "operanddef",
      "operanddefs", "functiondef", "functiondefs", "operand", "operands", "function", "query",
      "schema"};
  EXPECT_EQ(names, expected);
}

// Reads the files without validating them, so the values are those written in the files and not
// defaults filled in from the schema.
TEST(Resources, PlaceholderAndBlankQuery) {
  Doc d = Parse(ReadFile("core/res/SBLANK.XML"));
  xmlNodePtr schema = xmlDocGetRootElement(d.get());
  xmlNodePtr table = Child(Child(schema, "tables"), "table");
  // The parser has already resolved entities, so the angle brackets are part of the value itself.
  EXPECT_EQ(Attr(table, "name"), "<blank>");
  xmlNodePtr column = Child(Child(table, "columns"), "column");
  EXPECT_EQ(Attr(column, "name"), "<blank>");
  EXPECT_EQ(Attr(column, "type"), "Integer");
  EXPECT_TRUE(Children(Child(table, "keys")).empty());
  xmlNodePtr ltable = Child(Child(schema, "ltables"), "ltable");
  EXPECT_EQ(Attr(ltable, "name"), "<blank>");
  EXPECT_EQ(Attr(Child(Child(ltable, "lcolumns"), "lcolumn"), "name"), "<blank>");
  EXPECT_TRUE(Children(Child(ltable, "ltables")).empty());
  xmlNodePtr fd = Child(Child(schema, "functiondefs"), "functiondef");
  EXPECT_EQ(Attr(fd, "name"), "and");
  EXPECT_EQ(Attr(fd, "displayName"), "all");
  EXPECT_EQ(Attr(fd, "kind"), "logoperator");
  EXPECT_EQ(Attr(fd, "templateSQL"), "and");
  EXPECT_EQ(Attr(fd, "templateDisplay"), "{func} contained conditions must be satisfied");
  EXPECT_EQ(Attr(fd, "description"), "all contained conditions must be satisfied");

  Doc blank = Parse(ReadFile("resources/xml/BLANK.XML"));
  // The query inside the placeholder document and the root of the blank query file must agree on
  // these points, so both go through the same checks. Editing one file means editing the other.
  for (xmlNodePtr query : {Child(schema, "query"), xmlDocGetRootElement(blank.get())}) {
    ASSERT_TRUE(query);
    EXPECT_TRUE(xmlStrEqual(query->name, BAD_CAST "query"));
    EXPECT_TRUE(Children(Child(query, "selected")).empty());
    xmlNodePtr f = Child(query, "function");
    EXPECT_EQ(Attr(f, "fdefid"), "functiondefs_002ffunctiondef_0021and");
    EXPECT_EQ(Attr(f, "inverted"), "0");
    EXPECT_TRUE(Children(Child(f, "operands")).empty());
  }
  // These come from the XML declaration. EXPECT_STREQ copes with a null pointer, so a file that
  // declares no encoding fails the check instead of crashing the test.
  for (xmlDocPtr doc : {d.get(), blank.get()}) {
    EXPECT_STREQ(reinterpret_cast<const char*>(doc->version), "1.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(doc->encoding), "utf-8");
  }
}

// Compares the definitions with a table in file order. The document is not validated first, so
// "<absent>" in the table means that the file itself leaves the attribute out.
TEST(Resources, DefaultFunctionDefinitions) {
  struct Def {
    const char* name;
    const char* displayName;
    const char* kind;
    const char* templateSQL;
    const char* templateDisplay;
    const char* hideInverted;
    const char* operands;  // allowedKinds;allowedTypes per operand, '|' between
  } defs[] = {
      {"and", "all", "logoperator", "and", "{func} contained conditions must be satisfied",
       "<absent>", ""},
      {"or", "some of", "logoperator", "or", "{func} contained conditions must be satisfied",
       "<absent>", ""},
      {"equality", "equals", "operator", "{1} = {2}", "{1} {func} {2}", "<absent>",
       "field;N,S,D,B|const field;pivot"},
      {"less", "less", "operator", "{1} < {2}", "{1} {func} {2}", "<absent>",
       "field;N,S,D|const field;pivot"},
      {"lessequals", "less or equals", "operator", "{1} <= {2}", "{1} {func} {2}", "1",
       "field;N,S,D|const field;pivot"},
      {"greater", "greater", "operator", "{1} > {2}", "{1} {func} {2}", "<absent>",
       "field;N,S,D|const field;pivot"},
      {"greaterequals", "greater or equals", "operator", "{1} >= {2}", "{1} {func} {2}", "1",
       "field;N,S,D|const field;pivot"},
      {"between", "between", "operator", "{1} BETWEEN {2} AND {3}", "{1} {func} {2} AND {3}",
       "<absent>", "field;N,S,D|const;pivot|const;pivot"},
      {"contains", "contains", "operator", "{1} LIKE '%{2}%'", "{1} {func} {2} text", "<absent>",
       "field;S|const;BSTR"},
      {"isnull", "is null", "operator", "{1} IS NULL", "{1} {func}", "<absent>", "field;N,S,D,B"},
  };
  Doc d = Parse(ReadFile("resources/xml/FUNCS.XML"));
  xmlNodePtr root = xmlDocGetRootElement(d.get());
  ASSERT_TRUE(xmlStrEqual(root->name, BAD_CAST "functiondefs"));
  auto fds = Children(root, "functiondef");
  // Fatal, because the loop indexes both lists with the same i and fds[1] is read after it.
  ASSERT_EQ(fds.size(), std::size(defs));
  for (std::size_t i = 0; i < fds.size(); ++i) {
    const Def& e = defs[i];
    xmlNodePtr f = fds[i];
    EXPECT_EQ(Attr(f, "name"), e.name);
    EXPECT_EQ(Attr(f, "displayName"), e.displayName) << e.name;
    EXPECT_EQ(Attr(f, "kind"), e.kind) << e.name;
    EXPECT_EQ(Attr(f, "templateSQL"), e.templateSQL) << e.name;
    EXPECT_EQ(Attr(f, "templateDisplay"), e.templateDisplay) << e.name;
    EXPECT_EQ(Attr(f, "hideInverted"), e.hideInverted) << e.name;
    // The two kinds differ in more than their templates: a logoperator has a description but no
    // returnType and no operanddefs, while an operator has returnType "B", no description and at
    // least one operand.
    const bool logical = std::string(e.kind) == "logoperator";
    EXPECT_EQ(Attr(f, "returnType"), logical ? "<absent>" : "B") << e.name;
    EXPECT_EQ(Attr(f, "description") == "<absent>", !logical) << e.name;
    // Rebuilds the table's notation from the tree. For isnull this gives "field;N,S,D,B", and for
    // equality "field;N,S,D,B|const field;pivot".
    std::string ops;
    for (xmlNodePtr od : Children(Child(f, "operanddefs"), "operanddef")) {
      if (!ops.empty()) ops += "|";
      ops += Attr(od, "allowedKinds") + ";" + Attr(od, "allowedTypes");
    }
    EXPECT_EQ(ops, e.operands) << e.name;
    // The string is empty both for a missing operanddefs and for one without entries, so the
    // element's absence is checked separately. The stylesheet test skips functions by that same
    // absence.
    EXPECT_EQ(Child(f, "operanddefs") == nullptr, logical) << e.name;
  }
  EXPECT_EQ(Attr(fds[1], "description"), "some of contained conditions must be satisfied");
}

// Runs the stylesheet on the operanddefs of each function that has them and checks that the result
// holds the right number of bare operand elements.
TEST(Resources, OperandStylesheetMakesOneEmptyOperandPerDefinition) {
  Doc xsl = Parse(ReadFile("core/res/OPRNDS.XSL"));
  // On success the stylesheet takes over the document; on failure the caller still owns it. That
  // is why the fatal check comes before release: if it stops the test, xsl still frees the tree.
  xsltStylesheetPtr sheet = xsltParseStylesheetDoc(xsl.get());
  ASSERT_TRUE(sheet);
  // Without this, the tree would be freed twice, once by xsl and once by xsltFreeStylesheet.
  xsl.release();  // owned by the stylesheet now
  std::unique_ptr<xsltStylesheet, void (*)(xsltStylesheetPtr)> own(sheet, xsltFreeStylesheet);

  Doc funcs = Parse(ReadFile("resources/xml/FUNCS.XML"));
  // Functions that have operanddefs, in file order, with the number of operands expected for each.
  // The logical ones, and and or, do not appear.
  const std::pair<const char*, std::size_t> expected[] = {
      {"equality", 2}, {"less", 2}, {"lessequals", 2}, {"greater", 2},
      {"greaterequals", 2}, {"between", 3}, {"contains", 2}, {"isnull", 1}};
  // Counts the functions actually transformed, not the loop's passes, because functions without
  // operanddefs are skipped.
  std::size_t i = 0;
  for (xmlNodePtr f : Children(xmlDocGetRootElement(funcs.get()), "functiondef")) {
    xmlNodePtr defs = Child(f, "operanddefs");
    if (!defs) continue;
    // Stops before expected is read past its end, should the file gain another function with
    // operands.
    ASSERT_LT(i, std::size(expected));
    EXPECT_EQ(Attr(f, "name"), expected[i].first);
    Doc in(xmlNewDoc(BAD_CAST "1.0"));
    // The stylesheet gets operanddefs as the root of its own document. A deep copy is used because
    // setting the original as root would unlink it from funcs, whose tree later passes still walk.
    xmlDocSetRootElement(in.get(), xmlDocCopyNode(defs, in.get(), 1));
    Doc out(xsltApplyStylesheet(sheet, in.get(), nullptr));
    ASSERT_TRUE(out);
    xmlChar* buf = nullptr;
    int len = 0;
    // Serialises by the stylesheet's own output settings, which is what makes the XML declaration
    // worth checking. The buffer belongs to the caller and is freed once it has been copied.
    ASSERT_EQ(xsltSaveResultToString(&buf, &len, out.get(), sheet), 0);
    std::string text(reinterpret_cast<const char*>(buf), len);
    xmlFree(buf);
    // Finding the declaration at position 0 with rfind means the text starts with it, so nothing
    // may come before it.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;

    xmlNodePtr ops = xmlDocGetRootElement(out.get());
    EXPECT_TRUE(xmlStrEqual(ops->name, BAD_CAST "operands"));
    EXPECT_EQ(ops->properties, nullptr);
    auto operands = Children(ops);
    EXPECT_EQ(operands.size(), expected[i].second) << expected[i].first;
    for (xmlNodePtr o : operands) {
      EXPECT_TRUE(xmlStrEqual(o->name, BAD_CAST "operand"));
      EXPECT_EQ(o->ns, nullptr);
      // Together with the next check, this pins the operand down to empty="1" and nothing else: no
      // second attribute, no namespace, no text and no children.
      EXPECT_EQ(Attr(o, "empty"), "1");
      EXPECT_EQ(o->properties->next, nullptr);  // no other attribute
      EXPECT_EQ(o->children, nullptr);
    }
    ++i;
  }
  // ASSERT_LT above catches extra functions; this catches missing ones, which would otherwise end
  // the loop early without a failure.
  EXPECT_EQ(i, std::size(expected));
}

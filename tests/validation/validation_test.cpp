// The validation routines of the schema document: one bad document per
// rule with its code and exact message, the order of the passes, the forms
// the rules accept, and the shipped documents.
#include <gtest/gtest.h>

#include <string>

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "model/ObjectIds.h"
#include "model/SchemaValidation.h"
#include "xml/dom.h"

namespace {

// Turns UTF-16 text into narrow text for failure messages, since gtest streams char strings; no
// comparison in these tests depends on it.
std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }
// Takes the length from the BSTR itself, so a zero character inside the text would not cut it
// short. A null BSTR counts as empty text, as COM has it. The caller still owns b and has to free
// it.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u""; }

// EXPECT is used here because the ASSERT macros return without a value and so do not compile in a
// function that returns one. If creation fails, the test is marked as failed and a null pointer
// goes back. XPath is selected because the paths given to One are written in it.
CComPtr<IXMLDOMDocument2> NewDoc() {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(S_OK, doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"));
  if (doc) {
    EXPECT_EQ(S_OK, doc->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath")));
  }
  return doc;
}

// Loading reports through two channels, the HRESULT and the flag, and both are checked. The flag
// starts as VARIANT_FALSE, so a call that fails without writing it is also noticed. The whole text
// is printed on failure, because the documents are glued together from parts and cannot be read
// off the test source.
CComPtr<IXMLDOMDocument2> Parse(std::u16string_view text) {
  auto doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->loadXML(CComBSTR(text), &ok)) << U8(text);
  EXPECT_EQ(VARIANT_TRUE, ok) << U8(text);
  return doc;
}

CComPtr<IXMLDOMDocument2> LoadFile(const std::string& path) {
  auto doc = NewDoc();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->load(CComVariant(std::u16string_view(lr::Utf8ToUtf16Lossy(path))), &ok))
      << path;
  EXPECT_EQ(VARIANT_TRUE, ok) << path;
  return doc;
}

// Any result other than S_OK fails the test, which includes S_FALSE, the answer of
// selectSingleNode when nothing matches. The function still returns then, and its result is null.
CComPtr<IXMLDOMNode> One(IXMLDOMNode* context, std::u16string_view xpath) {
  CComPtr<IXMLDOMNode> n;
  EXPECT_EQ(S_OK, context->selectSingleNode(CComBSTR(xpath), &n)) << U8(xpath);
  return n;
}

// Serialises a node with everything below it. AcceptedForms compares two such texts to show that
// validation left the document unchanged.
std::u16string Xml(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(S_OK, n->get_xml(&s));
  return Str(s);
}

// Builds the id a node gets from its path: element names joined by a slash, with the delimiter and
// the name attribute after elements that have one. Characters not allowed in an XML name are
// escaped by their code, so functiondefs/functiondef!and becomes
// functiondefs_002ffunctiondef_0021and.
std::u16string Oid(std::u16string_view id) {
  std::u16string oid;
  EXPECT_EQ(S_OK, EncodeXmlName(id, &oid));
  return oid;
}

// The outcome of a validation: its HRESULT and the error information left
// on the thread.
struct Outcome {
  HRESULT hr = S_OK;
  std::u16string source;
  std::u16string description;
  // Stays all zero when no error information was found, so a comparison with IID_ISchema then
  // fails.
  GUID guid{};
};

// The argument is evaluated before the body runs, so in Take(ValidateAll(doc)) the validation has
// already left its error information on the thread when it is fetched here. Without such
// information the texts stay empty and only hr is filled.
Outcome Take(HRESULT hr) {
  Outcome o;
  o.hr = hr;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the error object and clears it from the thread, so a second Take
  // cannot see the same error again. It returns S_FALSE when there is none, which is why the test
  // is for S_OK and not for SUCCEEDED.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR source, description;
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetGUID(&o.guid);
    o.source = Str(source);
    o.description = Str(description);
  }
  return o;
}

// As a load runs it: ids with the delimiter, then the three routines.
HRESULT ValidateAll(IXMLDOMDocument* doc, char16_t delimiter = u'!') {
  // Drops error information left by an earlier call. Otherwise a validation that failed without
  // setting its own could pass with the message of the case before it.
  SetErrorInfo(0, nullptr);
  // The ids have to exist before the query is checked, because selcolumn/@ref and function/@fdefid
  // refer to lcolumns and definitions by id. This writes to the document, and calling it again
  // with another delimiter gives new ids.
  EXPECT_EQ(S_OK, AssignObjectIds(doc, delimiter));
  HRESULT hr = ValidateSchemaDocument(doc);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> defs = One(doc, u"schema/functiondefs");
  // Definitions come before the query, since the number of operands in a condition is compared
  // with its definition. A broken definition is therefore reported under its own code even if the
  // query is wrong as well.
  hr = ValidateFunctionDefsElement(defs);
  if (FAILED(hr)) return hr;
  return ValidateQueryElement(doc, One(doc, u"schema/query"));
}

// A small valid document; each case replaces one of its four parts.
const char16_t kTables[] =
    u"<tables>"
    u"<table name=\"Orders\"><columns><column name=\"OrderID\" type=\"Integer\"/>"
    u"<column name=\"CustID\" type=\"Integer\"/></columns>"
    u"<keys><key name=\"PK\" type=\"1\"><columns><column name=\"OrderID\"/></columns></key>"
    u"<key name=\"FK\" type=\"2\" relatedTable=\"Customers\"><columns>"
    u"<column name=\"CustID\" relatedColumn=\"ID\"/></columns></key></keys></table>"
    u"<table name=\"Customers\"><columns><column name=\"ID\" type=\"Integer\"/>"
    u"<column name=\"Name\" type=\"VarWChar\"/></columns><keys/></table>"
    u"</tables>";
// Customers appears twice, nested in Orders and as a root of its own. The same table thus yields
// lcolumns with different paths, which the rule about a common query root needs: Name is reached
// through Orders, ID through the root Customers.
const char16_t kLTables[] =
    u"<ltables level=\"0\">"
    u"<ltable name=\"Orders\"><lcolumns><lcolumn name=\"OrderID\"/><lcolumn name=\"CustID\"/>"
    u"</lcolumns><ltables level=\"1\"><ltable name=\"Customers\"><lcolumns>"
    u"<lcolumn name=\"Name\"/></lcolumns><ltables level=\"2\"/></ltable></ltables></ltable>"
    u"<ltable name=\"Customers\"><lcolumns><lcolumn name=\"ID\"/></lcolumns><ltables level=\"1\"/>"
    u"</ltable>"
    u"</ltables>";
// The two definitions stand for the two ways of counting operands. "and" is a logoperator without
// operanddefs and takes any number; "equality" lists two, so a condition using it must have
// exactly two. The first operanddef is the pivot, whose types are a list of letters; a later one
// names a single type or the word pivot.
const char16_t kFuncs[] =
    u"<functiondefs>"
    u"<functiondef name=\"and\" kind=\"logoperator\" displayName=\"all\" templateSQL=\"and\" "
    u"templateDisplay=\"{func}\"/>"
    u"<functiondef name=\"equality\" kind=\"operator\" displayName=\"equals\" "
    u"templateSQL=\"{1} = {2}\" templateDisplay=\"{1} {func} {2}\"><operanddefs>"
    u"<operanddef allowedKinds=\"field\" allowedTypes=\"N,S,D,B\"/>"
    u"<operanddef allowedKinds=\"const field\" allowedTypes=\"pivot\"/>"
    u"</operanddefs></functiondef>"
    u"</functiondefs>";

// These ids are written with the delimiter '!', the default of ValidateAll. With a different
// delimiter they would match nothing in the document.
const std::u16string kAnd = Oid(u"functiondefs/functiondef!and");
const std::u16string kEquality = Oid(u"functiondefs/functiondef!equality");
// An lcolumn below the root ltable Orders. The constant must stay above kField, which is built
// from it: objects in one source file are initialised in the order of their definitions.
const std::u16string kOrderId = Oid(u"ltables/ltable!Orders/lcolumns/lcolumn!OrderID");
// The lcolumn Name of the Customers nested in Orders, so it shares the root Orders with kOrderId.
// kCustomersId lies under the other root and may not be selected together with these two.
const std::u16string kNestedName =
    Oid(u"ltables/ltable!Orders/ltables/ltable!Customers/lcolumns/lcolumn!Name");
const std::u16string kCustomersId = Oid(u"ltables/ltable!Customers/lcolumns/lcolumn!ID");

// Builds a query whose root function is "and" unless another id is given. An empty fdefid means
// the default, so a query with an empty id cannot be made with this helper. The texts are inserted
// as they are, and markup in them becomes part of the document.
std::u16string Query(std::u16string_view selected, std::u16string_view operands,
                     std::u16string_view fdefid = {}) {
  return u"<query><selected>" + std::u16string(selected) + u"</selected><function fdefid=\"" +
         std::u16string(fdefid.empty() ? std::u16string_view(kAnd) : fdefid) +
         u"\"><operands>" + std::u16string(operands) + u"</operands></function></query>";
}
std::u16string Sel(std::u16string_view ref) {
  return u"<selcolumn ref=\"" + std::u16string(ref) + u"\"/>";
}
// A condition nested in another function's operands: the function is wrapped in an operand of kind
// function, while Query writes the root function without that wrapper. Cond(kAnd, u"") is a nested
// group with no operands.
std::u16string Cond(std::u16string_view fdefid, std::u16string_view operands) {
  return u"<operand kind=\"function\" empty=\"0\"><function fdefid=\"" + std::u16string(fdefid) +
         u"\"><operands>" + std::u16string(operands) + u"</operands></function></operand>";
}
const char16_t kConst[] = u"<operand kind=\"const\" empty=\"0\">1</operand>";
// The content is the id of an lcolumn, not its name.
const std::u16string kField =
    u"<operand kind=\"field\" empty=\"0\">" + kOrderId + u"</operand>";

// Function definitions: "and" and one definition f with the given operand
// definitions.
std::u16string Funcs(std::u16string_view operanddefs) {
  // "and" is included because the default query names it as its root function. Definitions are
  // checked first, but a document that got past them would otherwise fail at the query.
  return u"<functiondefs><functiondef name=\"and\" kind=\"logoperator\"/>"
         u"<functiondef name=\"f\" kind=\"operator\"><operanddefs>" +
         std::u16string(operanddefs) + u"</operanddefs></functiondef></functiondefs>";
}
// Both lists go in unchecked, so a case can pass separators without a word, such as " , " or ";",
// and reach the rules about empty lists.
std::u16string OpDef(std::u16string_view kinds, std::u16string_view types) {
  return u"<operanddef allowedKinds=\"" + std::u16string(kinds) + u"\" allowedTypes=\"" +
         std::u16string(types) + u"\"/>";
}
// A valid first operand. Cases about later operands put it in front, because the first position
// has rules of its own and would be reported instead.
const char16_t kPivot[] = u"<operanddef allowedKinds=\"field\" allowedTypes=\"N\"/>";

// One table A with the given columns and keys.
std::u16string TableA(std::u16string_view columns, std::u16string_view keys = {}) {
  // The name is fixed, so two calls side by side give the duplicate table A, and a foreign key
  // with relatedTable A refers to its own table.
  return u"<table name=\"A\"><columns>" + std::u16string(columns) + u"</columns><keys>" +
         std::u16string(keys) + u"</keys></table>";
}
std::u16string Tables(std::u16string_view tables) {
  return u"<tables>" + std::u16string(tables) + u"</tables>";
}
const char16_t kColC[] = u"<column name=\"c\" type=\"Integer\"/>";

// The defaults form a valid document with an empty selection and no conditions. A case changes one
// part and can rely on the others to pass.
struct Parts {
  std::u16string tables = kTables;
  std::u16string ltables = kLTables;
  std::u16string query = Query(u"", u"");
  std::u16string funcs = kFuncs;
};

// The query stands before the functiondefs in the document although it is validated after them.
// The order of the checks comes from ValidateAll, not from the order of the elements.
std::u16string Document(const Parts& p) {
  return u"<schema connectionString=\"\">" + p.tables + p.ltables + p.query + p.funcs +
         u"</schema>";
}

Parts WithTables(std::u16string tables) {
  Parts p;
  p.tables = std::move(tables);
  // The default ltables name Orders and Customers, which the replaced tables usually lack. Left in
  // place, they would fail with the code for a wrong table as soon as the tables themselves pass.
  // The default query selects nothing and so does not need them.
  p.ltables = u"<ltables level=\"0\"/>";
  return p;
}
// Keeps the default tables, so names in the given ltables are looked up among Orders and
// Customers. The default query selects no columns and is not affected by the change.
Parts WithLTables(std::u16string ltables) {
  Parts p;
  p.ltables = std::move(ltables);
  return p;
}
Parts WithQuery(std::u16string query) {
  Parts p;
  p.query = std::move(query);
  return p;
}
Parts WithFuncs(std::u16string funcs) {
  Parts p;
  p.funcs = std::move(funcs);
  return p;
}

// Nesting is done by passing the result of one call as inner of another. The name goes into an
// attribute as it is, so a quotation mark in it must already be written as an entity.
std::u16string LTable(std::u16string_view name, std::u16string_view lcolumns,
                      std::u16string_view inner = {}) {
  return u"<ltable name=\"" + std::u16string(name) + u"\"><lcolumns>" + std::u16string(lcolumns) +
         u"</lcolumns><ltables>" + std::u16string(inner) + u"</ltables></ltable>";
}
std::u16string LCol(std::u16string_view name) {
  return u"<lcolumn name=\"" + std::u16string(name) + u"\"/>";
}

struct RuleCase {
  const char* what;
  Parts parts;
  // In the cases below 101 stands for tables, 102 for columns and key names, 103 for the columns a
  // key refers to, 104 for ltables, 105 for lcolumns, 106 for the query, and 108 and 109 for
  // function definitions.
  HRESULT hr;
  std::u16string message;
};

}  // namespace

// The other tests replace parts of this document, so if this one fails, their results say little
// about the rule they aim at.
TEST(SchemaValidation, TheBaseDocumentPasses) {
  auto doc = Parse(Document(Parts{}));
  EXPECT_EQ(S_OK, ValidateAll(doc));
}

// Names are matched with case: type integer and ltable orders are both refused. A slash is refused
// because names become parts of id paths: a key named K/columns/column!c would read like the
// column c of a key K. The repeated lcolumn is not next to its twin, so comparing neighbours would
// not find it.
TEST(SchemaValidation, EachRuleWithItsCodeAndMessage) {
  // Some query cases use ids that exist but do not fit. A column below tables has an id, yet it is
  // no lcolumn. kCustomersId is an lcolumn, but the column selected first set the root to Orders,
  // so the message names the second. For equality, one operand and three operands both miss the
  // two that are defined. The id x'y checks that an apostrophe reaches the message intact.
  const RuleCase cases[] = {
      // catalogue: tables
      {"duplicate table", WithTables(Tables(TableA(kColC) + TableA(kColC))), LR_HR(0x80000101),
       u"table/@name='A' is not unique."},
      {"table name with slash",
       WithTables(Tables(u"<table name=\"a/b\"><columns/><keys/></table>")), LR_HR(0x80000101),
       u"table/@name='a/b' must not contain '/'."},
      // columns
      {"duplicate column",
       WithTables(Tables(TableA(u"<column name=\"c\" type=\"Integer\"/>"
                                u"<column name=\"c\" type=\"BSTR\"/>"))),
       LR_HR(0x80000102), u"column/@name='c' is not unique."},
      {"column without type", WithTables(Tables(TableA(u"<column name=\"c\"/>"))),
       LR_HR(0x80000102), u"column[@name='c'] not contains @type."},
      {"column type case differs",
       WithTables(Tables(TableA(u"<column name=\"c\" type=\"integer\"/>"))), LR_HR(0x80000102),
       u"column[@name='c'] has unrecognized type."},
      {"column name with slash",
       WithTables(Tables(TableA(u"<column name=\"x/y\" type=\"Integer\"/>"))), LR_HR(0x80000102),
       u"column/@name='x/y' must not contain '/'."},
      // keys
      {"duplicate key",
       WithTables(Tables(TableA(kColC,
                                u"<key name=\"K\" type=\"3\"><columns><column name=\"c\"/>"
                                u"</columns></key><key name=\"K\" type=\"1\"><columns>"
                                u"<column name=\"c\"/></columns></key>"))),
       LR_HR(0x80000102), u"key/@name='K' is not unique."},
      {"key name with slash",
       WithTables(Tables(TableA(kColC, u"<key name=\"K/columns/column!c\" type=\"3\"><columns>"
                                       u"<column name=\"c\"/></columns></key>"))),
       LR_HR(0x80000102), u"key/@name='K/columns/column!c' must not contain '/'."},
      {"primary key on a missing column",
       WithTables(Tables(TableA(kColC, u"<key name=\"PK\" type=\"1\"><columns>"
                                       u"<column name=\"nope\"/></columns></key>"))),
       LR_HR(0x80000103), u"key/@name='PK' refers to wrong column."},
      {"foreign key on a missing own column",
       WithTables(Tables(TableA(kColC, u"<key name=\"FK\" type=\"2\" relatedTable=\"A\"><columns>"
                                       u"<column name=\"zz\" relatedColumn=\"c\"/></columns>"
                                       u"</key>"))),
       LR_HR(0x80000103), u"key/@name='FK' refers to wrong column."},
      {"foreign key to a missing table",
       WithTables(Tables(TableA(kColC, u"<key name=\"FK\" type=\"2\" relatedTable=\"Nope\">"
                                       u"<columns><column name=\"c\" relatedColumn=\"c\"/>"
                                       u"</columns></key>"))),
       LR_HR(0x80000103), u"key/@name='FK' refers to wrong column."},
      {"foreign key to a missing related column",
       WithTables(Tables(TableA(kColC, u"<key name=\"FK\" type=\"2\" relatedTable=\"A\"><columns>"
                                       u"<column name=\"c\" relatedColumn=\"zz\"/></columns>"
                                       u"</key>"))),
       LR_HR(0x80000103), u"key/@name='FK' refers to wrong column."},
      {"foreign key without relatedColumn",
       WithTables(Tables(TableA(kColC, u"<key name=\"FK\" type=\"2\" relatedTable=\"A\"><columns>"
                                       u"<column name=\"c\"/></columns></key>"))),
       LR_HR(0x80000103), u"key/@name='FK' refers to wrong column."},
      {"foreign key without relatedTable",
       WithTables(Tables(TableA(kColC, u"<key name=\"FK\" type=\"2\"><columns>"
                                       u"<column name=\"c\" relatedColumn=\"c\"/></columns>"
                                       u"</key>"))),
       LR_HR(0x80000103), u"key/@name='FK' refers to wrong column."},
      {"unique key column with slash",
       WithTables(Tables(TableA(kColC, u"<key name=\"U\" type=\"3\"><columns>"
                                       u"<column name=\"a/b\"/></columns></key>"))),
       LR_HR(0x80000103), u"key[@name='U']/columns/column[@name='a/b'] must not contain '/'."},
      // linked tables
      {"ltable of a missing table",
       WithLTables(u"<ltables level=\"0\">" + LTable(u"Nope", u"") + u"</ltables>"),
       LR_HR(0x80000104), u"ltable/@name='Nope' refers to wrong table."},
      {"nested ltable of a missing table",
       WithLTables(u"<ltables level=\"0\">" +
                   LTable(u"Orders", u"", LTable(u"Customers", u"", LTable(u"orders", u""))) +
                   u"</ltables>"),
       LR_HR(0x80000104), u"ltable/@name='orders' refers to wrong table."},
      {"duplicate lcolumn",
       WithLTables(u"<ltables level=\"0\">" +
                   LTable(u"Orders", LCol(u"OrderID") + LCol(u"CustID") + LCol(u"OrderID")) +
                   u"</ltables>"),
       LR_HR(0x80000105), u"ltable[@name='Orders']/lcolumn[@name='OrderID'] is not unique."},
      {"lcolumn of another table's column",
       WithLTables(u"<ltables level=\"0\">" + LTable(u"Orders", LCol(u"Name")) + u"</ltables>"),
       LR_HR(0x80000105), u"ltable[@name='Orders']/lcolumn[@name='Name'] refers to wrong column."},
      // function definitions
      {"duplicate functiondef",
       WithFuncs(u"<functiondefs><functiondef name=\"and\" kind=\"logoperator\"/>"
                 u"<functiondef name=\"and\" kind=\"logoperator\"/></functiondefs>"),
       LR_HR(0x80000108), u"functiondef/@name='and' is not unique."},
      {"functiondef name with slash",
       WithFuncs(u"<functiondefs><functiondef name=\"and\" kind=\"logoperator\"/>"
                 u"<functiondef name=\"a/b\" kind=\"operator\"/></functiondefs>"),
       LR_HR(0x80000108), u"functiondef/@name='a/b' must not contain '/'."},
      {"logoperator with operanddefs",
       WithFuncs(u"<functiondefs><functiondef name=\"and\" kind=\"logoperator\"/>"
                 u"<functiondef name=\"or\" kind=\"logoperator\"><operanddefs>" +
                 std::u16string(kPivot) + u"</operanddefs></functiondef></functiondefs>"),
       LR_HR(0x80000108), u"logoperator can't have <operanddefs> (functiondef[@name='or']."},
      {"pivot of kind const", WithFuncs(Funcs(OpDef(u"const", u"N"))), LR_HR(0x80000108),
       u"first (pivot) operand must have 'field' kind in functiondef[@name='f']."},
      {"pivot of two kinds", WithFuncs(Funcs(OpDef(u"field const", u"N"))), LR_HR(0x80000108),
       u"first (pivot) operand must have 'field' kind in functiondef[@name='f']."},
      {"pivot letters as one word", WithFuncs(Funcs(OpDef(u"field", u"NSDB"))),
       LR_HR(0x80000109),
       u"unrecognized types in operanddef/@allowedTypes in functiondef[@name='f']."},
      {"pivot without types", WithFuncs(Funcs(OpDef(u"field", u" , "))), LR_HR(0x80000109),
       u"unrecognized types in operanddef/@allowedTypes in functiondef[@name='f']."},
      {"pivot with an unknown type", WithFuncs(Funcs(OpDef(u"field", u"N,Varchar"))),
       LR_HR(0x80000109),
       u"unrecognized types in operanddef/@allowedTypes in functiondef[@name='f']."},
      {"later operand with a bad kind",
       WithFuncs(Funcs(kPivot + OpDef(u"field,column", u"pivot"))), LR_HR(0x80000109),
       u"wrong format of operanddef/@allowedKinds in functiondef[@name='f']."},
      {"later operand without kinds", WithFuncs(Funcs(kPivot + OpDef(u"", u"pivot"))),
       LR_HR(0x80000109), u"wrong format of operanddef/@allowedKinds in functiondef[@name='f']."},
      {"later operand without a type", WithFuncs(Funcs(kPivot + OpDef(u"const", u";"))),
       LR_HR(0x80000109), u"wrong format of operanddef/@allowedType in functiondef[@name='f']."},
      {"later operand with two types",
       WithFuncs(Funcs(kPivot + OpDef(u"const", u"BSTR,Integer"))), LR_HR(0x80000109),
       u"only one type allowed for nonpivot operand in functiondef[@name='f']."},
      {"later operand with an unknown type", WithFuncs(Funcs(kPivot + OpDef(u"const", u"Text"))),
       LR_HR(0x80000109), u"unrecognized ado type in functiondef[@name='f']."},
      {"later operand with a category letter", WithFuncs(Funcs(kPivot + OpDef(u"const", u"N"))),
       LR_HR(0x80000109), u"unrecognized ado type in functiondef[@name='f']."},
      // the query
      {"duplicate selected column", WithQuery(Query(Sel(kOrderId) + Sel(kOrderId), u"")),
       LR_HR(0x80000106), u"selected columns must be unique."},
      {"selected column without lcolumn", WithQuery(Query(Sel(u"zzz"), u"")), LR_HR(0x80000106),
       u"selected column not exists in schema, lcolumn oid='zzz'."},
      {"selected table column instead of lcolumn",
       WithQuery(Query(Sel(Oid(u"tables/table!Orders/columns/column!OrderID")), u"")),
       LR_HR(0x80000106),
       u"selected column not exists in schema, lcolumn oid='" +
           Oid(u"tables/table!Orders/columns/column!OrderID") + u"'."},
      {"selected columns below two roots", WithQuery(Query(Sel(kOrderId) + Sel(kCustomersId), u"")),
       LR_HR(0x80000106),
       u"selected column does not belong to query root, lcolumn oid='" + kCustomersId + u"'."},
      {"unknown definition", WithQuery(Query(u"", u"", u"nope")), LR_HR(0x80000106),
       u"no function definition with such oid='nope'."},
      {"unknown definition of a nested condition",
       WithQuery(Query(u"", Cond(u"x'y", u""))), LR_HR(0x80000106),
       u"no function definition with such oid='x'y'."},
      {"operator with too few operands", WithQuery(Query(u"", Cond(kEquality, kField))),
       LR_HR(0x80000106),
       u"number of operands in function and in function definition doesn't match, "
       u"functiondef/@oid='" + kEquality + u"'."},
      {"operator with too many operands",
       WithQuery(Query(u"", Cond(kEquality, kField + kConst + kConst))), LR_HR(0x80000106),
       u"number of operands in function and in function definition doesn't match, "
       u"functiondef/@oid='" + kEquality + u"'."},
  };
  for (const auto& c : cases) {
    // Adds the case's name to each failure in the loop body; without it the shared lines below
    // would not tell which row failed.
    SCOPED_TRACE(c.what);
    auto doc = Parse(Document(c.parts));
    if (!doc) continue;
    Outcome o = Take(ValidateAll(doc));
    EXPECT_EQ(c.hr, o.hr);
    EXPECT_EQ(c.message, o.description) << U8(o.description);
    // Source and interface id are checked as well, so a failure that merely passes on some other
    // component's error information does not count as the rule's own.
    EXPECT_EQ(u"Lr.Schema", o.source);
    EXPECT_TRUE(o.guid == IID_ISchema);
  }
}

// The first failing rule in pass order wins, wherever its element stands.
TEST(SchemaValidation, PassOrder) {
  // Each document breaks two rules. In the first, table A lacks a column type (102) and a second A
  // follows later (101); 101 wins, so table names are checked through the whole catalogue before
  // any column. In the second, 102 in table B beats 103 in table A. The last pair shares code 106,
  // so there the message alone tells which check came first.
  const RuleCase cases[] = {
      {"duplicate table after a bad column",
       WithTables(Tables(TableA(u"<column name=\"c\"/>") +
                         u"<table name=\"B\"><columns/><keys/></table>" + TableA(kColC))),
       LR_HR(0x80000101), u"table/@name='A' is not unique."},
      {"a later table's column before an earlier table's key",
       WithTables(Tables(TableA(kColC, u"<key name=\"PK\" type=\"1\"><columns>"
                                       u"<column name=\"nope\"/></columns></key>") +
                         u"<table name=\"B\"><columns><column name=\"b\"/></columns><keys/>"
                         u"</table>")),
       LR_HR(0x80000102), u"column[@name='b'] not contains @type."},
      {"a key before a linked table",
       [] {
         // Built by hand because this case needs wrong tables and wrong ltables together, and
         // WithTables would replace the ltables with an empty element.
         Parts p;
         p.tables = Tables(TableA(kColC, u"<key name=\"PK\" type=\"1\"><columns>"
                                         u"<column name=\"nope\"/></columns></key>"));
         p.ltables = u"<ltables level=\"0\">" + LTable(u"Nope", u"") + u"</ltables>";
         return p;
       }(),
       LR_HR(0x80000103), u"key/@name='PK' refers to wrong column."},
      {"the selection before the conditions",
       WithQuery(Query(Sel(u"zzz"), u"", u"nope")), LR_HR(0x80000106),
       u"selected column not exists in schema, lcolumn oid='zzz'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Parse(Document(c.parts));
    Outcome o = Take(ValidateAll(doc));
    EXPECT_EQ(c.hr, o.hr);
    EXPECT_EQ(c.message, o.description) << U8(o.description);
  }
}

// The counterpart of the rule cases: forms that look doubtful but must pass, so that a rule made
// stricter by accident is noticed.
TEST(SchemaValidation, AcceptedForms) {
  struct Case {
    const char* what;
    Parts parts;
  };
  // Written with an entity for use in XML; the parsed name is Cust'O"rders. It holds both kinds of
  // quotes, and an XPath 1.0 literal cannot contain its own delimiter, so a lookup that pastes the
  // name between quotes would break.
  const std::u16string quoted = u"Cust'O&quot;rders";
  // Unique keys (type 3) may name missing columns, unlike primary and foreign keys. Key and column
  // names need to be unique within their table, not across tables. Kinds may be separated by a
  // blank or a semicolon and stand in either order, and blanks around a type are ignored. The root
  // "and" takes four operands, while the "and" nested in it takes none.
  const Case cases[] = {
      {"unique key naming missing columns",
       WithTables(Tables(TableA(kColC, u"<key name=\"U\" type=\"3\"><columns>"
                                       u"<column name=\"nope\"/></columns></key>")))},
      {"one key name and one column name in two tables",
       WithTables(Tables(TableA(kColC, u"<key name=\"K\" type=\"1\"><columns>"
                                       u"<column name=\"c\"/></columns></key>") +
                         u"<table name=\"B\"><columns>" + kColC +
                         u"</columns><keys><key name=\"K\" type=\"1\"><columns>"
                         u"<column name=\"c\"/></columns></key></keys></table>"))},
      {"any name of the type table, also outside the XML schema's list",
       WithTables(Tables(TableA(u"<column name=\"c\" type=\"Variant\"/>")))},
      {"two sibling ltables with one name",
       WithLTables(u"<ltables level=\"0\">" + LTable(u"Orders", LCol(u"OrderID")) +
                   LTable(u"Orders", LCol(u"OrderID")) + u"</ltables>")},
      {"pivot types N,S,D,B and S; later kinds const field; types BSTR and pivot",
       WithFuncs(u"<functiondefs><functiondef name=\"and\" kind=\"logoperator\"/>"
                 u"<functiondef name=\"f\" kind=\"operator\"><operanddefs>" +
                 OpDef(u"field", u"N,S,D,B") + OpDef(u"const field", u"BSTR") +
                 OpDef(u"field;const", u" pivot ") +
                 u"</operanddefs></functiondef><functiondef name=\"g\" kind=\"operator\">"
                 u"<operanddefs>" + OpDef(u"field", u"S") +
                 u"</operanddefs></functiondef>"
                 u"<functiondef name=\"h\" kind=\"operator\"/></functiondefs>")},
      {"a logical operator with any number of operands",
       WithQuery(Query(u"", kField + kConst + Cond(kAnd, u"") +
                                Cond(kEquality, kField + kConst)))},
      {"selected columns of one root and the ltables nested in it",
       WithQuery(Query(Sel(kOrderId) + Sel(kNestedName), u""))},
      {"names with apostrophes and quotation marks",
       [&] {
         Parts p;
         p.tables = u"<tables><table name=\"" + quoted +
                    u"\"><columns><column name=\"i'd\" type=\"Integer\"/></columns><keys>"
                    u"<key name=\"k&quot;\" type=\"2\" relatedTable=\"" + quoted +
                    u"\"><columns><column name=\"i'd\" relatedColumn=\"i'd\"/></columns></key>"
                    u"</keys></table></tables>";
         p.ltables = u"<ltables level=\"0\">" + LTable(quoted, LCol(u"i'd")) + u"</ltables>";
         // The id is made from the parsed name, so the quotation mark is written plainly here and
         // not as the entity used in quoted.
         p.query = Query(Sel(Oid(u"ltables/ltable!Cust'O\"rders/lcolumns/lcolumn!i'd")), u"");
         return p;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Parse(Document(c.parts));
    // Ids are assigned before the snapshot is taken. ValidateAll assigns them again with the same
    // delimiter and so writes the same values; a snapshot without ids would differ from the final
    // text even if validation changed nothing.
    ASSERT_EQ(S_OK, AssignObjectIds(doc, u'!'));
    const std::u16string before = Xml(doc);
    Outcome o = Take(ValidateAll(doc));
    EXPECT_EQ(S_OK, o.hr) << U8(o.description);
    EXPECT_EQ(before, Xml(doc));  // nothing was changed
  }
}

TEST(SchemaValidation, OtherFailuresKeepTheirOwnCode) {
  // A key type that is no integer ends the validation with the conversion's
  // failure, not with a rule's code.
  auto doc = Parse(Document(WithTables(Tables(TableA(
      kColC, u"<key name=\"K\" type=\"primary\"><columns><column name=\"c\"/></columns></key>")))));
  HRESULT hr = ValidateAll(doc);
  // The exact code is left open, because it belongs to the conversion of the type attribute. The
  // checks only exclude the two codes that rules about keys use.
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(LR_HR(0x80000102), hr);
  EXPECT_NE(LR_HR(0x80000103), hr);

  // Null arguments are answered with E_POINTER. ValidateQueryElement has two pointers, so each is
  // passed as null while the other is valid.
  EXPECT_EQ(E_POINTER, ValidateSchemaDocument(nullptr));
  EXPECT_EQ(E_POINTER, ValidateFunctionDefsElement(nullptr));
  EXPECT_EQ(E_POINTER, ValidateQueryElement(doc, nullptr));
  EXPECT_EQ(E_POINTER, ValidateQueryElement(nullptr, One(doc, u"schema/query")));
}

// A query of its own document is checked against the lcolumns and
// definitions of the main document; only its own conditions count.
TEST(SchemaValidation, QueryOfAnotherDocument) {
  // The main document's own query has an equality without operands. If the routine looked at that
  // query instead of the one it is given, the first check below would fail.
  auto main = Parse(Document(WithQuery(Query(u"", Cond(kEquality, u"")))));  // broken itself
  ASSERT_EQ(S_OK, AssignObjectIds(main, u'!'));
  // The root element here is query itself, without a schema around it. No ids are assigned to this
  // document: its references already hold the ids of the main document.
  auto good = Parse(Query(Sel(kOrderId), Cond(kEquality, kField + kConst)));
  EXPECT_EQ(S_OK, ValidateQueryElement(main, One(good, u"query")));
  // One operand where equality defines two. The selection is valid, so the failure has to come
  // from the condition.
  auto bad = Parse(Query(Sel(kOrderId), Cond(kEquality, kField)));
  Outcome o = Take(ValidateQueryElement(main, One(bad, u"query")));
  EXPECT_EQ(LR_HR(0x80000106), o.hr);
  EXPECT_EQ(u"number of operands in function and in function definition doesn't match, "
            u"functiondef/@oid='" + kEquality + u"'.",
            o.description);
}

TEST(SchemaValidation, ShippedDocuments) {
  auto blank = LoadFile(std::string(LR_SOURCE_DIR) + "/core/res/SBLANK.XML");
  EXPECT_EQ(S_OK, ValidateAll(blank, u'!'));
  // With another delimiter the fixed fdefid names no definition.
  Outcome o = Take(ValidateAll(blank, u'#'));
  // The ids were assigned anew with '#', while the fdefid stored in the document still contains
  // _0021, the escape of '!'. The definition exists, but under another id.
  EXPECT_EQ(LR_HR(0x80000106), o.hr);
  EXPECT_EQ(u"no function definition with such oid='functiondefs_002ffunctiondef_0021and'.",
            o.description);

  auto funcs = LoadFile(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML");
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, funcs->get_documentElement(&root));
  // The function definitions are validated alone, with their root element passed directly and no
  // ids assigned before. These rules work on names, kinds and types and need neither a schema
  // element nor ids.
  EXPECT_EQ(S_OK, ValidateFunctionDefsElement(root));
}

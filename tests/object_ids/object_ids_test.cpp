// Object ids: the escaped form, parent ids, the checked translation of ids
// from callers into XPath, and building, assigning and removing the `oid`
// attributes of a document.
#include <gtest/gtest.h>

#include <string>

#include "com/comptr.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "model/ObjectIds.h"
#include "xml/dom.h"

namespace {

std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : u""; }

CComPtr<IXMLDOMDocument2> Parse(std::u16string_view text) {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(S_OK, doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"));
  if (!doc) return doc;
  EXPECT_EQ(S_OK, doc->setProperty(CComBSTR(u"SelectionLanguage"), CComVariant(u"XPath")));
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(S_OK, doc->loadXML(CComBSTR(text), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  return doc;
}

CComPtr<IXMLDOMNode> One(IXMLDOMNode* context, std::u16string_view xpath) {
  CComPtr<IXMLDOMNode> n;
  EXPECT_EQ(S_OK, context->selectSingleNode(CComBSTR(xpath), &n)) << U8(xpath);
  return n;
}

// The attribute's value, or "<none>".
std::u16string Attr(IXMLDOMNode* n, std::u16string_view name) {
  CComQIPtr<IXMLDOMElement> e(n);
  CComVariant v;
  if (!e || e->getAttribute(CComBSTR(name), &v) != S_OK || v.vt != VT_BSTR) return u"<none>";
  return Str(v.bstrVal);
}

std::u16string Xml(IXMLDOMNode* n) {
  CComBSTR s;
  EXPECT_EQ(S_OK, n->get_xml(&s));
  return Str(s);
}

std::u16string Encode(std::u16string_view id) {
  std::u16string oid;
  EXPECT_EQ(S_OK, EncodeXmlName(id, &oid)) << U8(id);
  return oid;
}

}  // namespace

// ---------------------------------------------------------------------------
// Escaped form
// ---------------------------------------------------------------------------

TEST(ObjectIdEscaping, EncodeDecodeTable) {
  struct Case {
    std::u16string id;
    std::u16string oid;
  };
  const Case cases[] = {
      {u"", u""},
      {u"Orders09azAZ", u"Orders09azAZ"},
      {u"a_b", u"a_005fb"},
      {u"functiondefs/functiondef!and", u"functiondefs_002ffunctiondef_0021and"},
      {u"tables/table!Cust'O\"r]s", u"tables_002ftable_0021Cust_0027O_0022r_005ds"},
      {u"a b-c.d", u"a_0020b_002dc_002ed"},
      {u"Gr\u00f6\u00dfe", u"Gr_00f6_00dfe"},
      {u"\u20ac\uffff", u"_20ac_ffff"},
      // outside the BMP: the two units of the pair, each escaped
      {u"x\U0001F600y", u"x_d83d_de00y"},
      {std::u16string(u"a\0b", 3), u"a_0000b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.oid, Encode(c.id)) << U8(c.id);
    std::u16string back;
    EXPECT_EQ(S_OK, DecodeXmlName(c.oid, &back)) << U8(c.oid);
    EXPECT_EQ(c.id, back) << U8(c.oid);
  }
}

TEST(ObjectIdEscaping, DecodeOfTextsTheEncoderDoesNotWrite) {
  struct Case {
    const char16_t* oid;
    const char16_t* id;
  };
  const Case cases[] = {
      {u"a_5f", u"a_5f"},          // fewer than four characters after "_"
      {u"_0041_", u"A_"},          // a trailing "_" stays
      {u"_0041_00", u"A_00"},      // ... and so does a short rest
      {u"a_zz12b", u"a_zz12b"},    // no hexadecimal number: the "_" stays
      {u"a_12zzb", u"a_12zzb"},    // part of one: no escape, nothing dropped
      {u"a__005fb", u"a__b"},      // the first "_" stays, the second starts an escape
      {u"_002F_002f", u"//"},      // upper- and lower-case digits
      {u"plain", u"plain"},
  };
  for (const auto& c : cases) {
    std::u16string id;
    EXPECT_EQ(S_OK, DecodeXmlName(c.oid, &id)) << U8(c.oid);
    EXPECT_EQ(c.id, id) << U8(c.oid);
  }
}

TEST(ObjectIdEscaping, LoneSurrogatesAreRefused) {
  const std::u16string ids[] = {
      std::u16string(u"a") + char16_t(0xD800) + u"b",  // high without low
      std::u16string(u"a") + char16_t(0xD83D),         // high at the end
      std::u16string(1, char16_t(0xDE00)) + u"x",      // low without high
      std::u16string(u"\U0001F600") + char16_t(0xDE00),  // a pair, then a stray low
  };
  for (const auto& id : ids) {
    std::u16string oid = u"untouched";
    EXPECT_EQ(E_INVALIDARG, EncodeXmlName(id, &oid));
    EXPECT_TRUE(oid.empty());
  }
  // An oid that would decode to a lone surrogate is refused as well.
  for (const char16_t* oid : {u"_d800", u"a_de00", u"_d83d_0041"}) {
    std::u16string id = u"untouched";
    EXPECT_EQ(E_INVALIDARG, DecodeXmlName(oid, &id)) << U8(oid);
    EXPECT_TRUE(id.empty());
  }
  EXPECT_EQ(E_POINTER, EncodeXmlName(u"a", nullptr));
  EXPECT_EQ(E_POINTER, DecodeXmlName(u"a", nullptr));
}

// ---------------------------------------------------------------------------
// Parent and ancestor ids
// ---------------------------------------------------------------------------

TEST(ObjectIdParents, ParentAndAncestor) {
  std::u16string out = u"x";
  EXPECT_EQ(S_OK, GetParentId(u"tables/table!T/columns/column!C", &out));
  EXPECT_EQ(u"tables/table!T/columns", out);
  EXPECT_EQ(E_FAIL, GetParentId(u"tables", &out));
  EXPECT_EQ(u"", out);

  struct Case {
    int n;
    const char16_t* expected;
  };
  const Case cases[] = {{0, u"tables/table!T"}, {1, u"tables"}, {2, u""}, {3, u""}};
  for (const auto& c : cases) {
    out = std::u16string(1, u'x');
    EXPECT_EQ(S_OK, GetAncestorId(u"tables/table!T", c.n, &out)) << c.n;
    EXPECT_EQ(c.expected, out) << c.n;
  }
}

// ---------------------------------------------------------------------------
// Ids from callers into XPath
// ---------------------------------------------------------------------------

TEST(ObjectIdXPath, WellFormedIds) {
  struct Case {
    std::u16string id;
    char16_t delimiter;
    std::u16string xpath;
    std::u16string last;
  };
  const Case cases[] = {
      {u"tables", u'!', u"schema/tables", u"tables"},
      {u"tables/table!Orders/columns/column!OrderID", u'!',
       u"schema/tables/table[@name='Orders']/columns/column[@name='OrderID']", u"column"},
      {u"query/function/operands/operand!2/function", u'!',
       u"schema/query/function/operands/operand[2]/function", u"function"},
      {u"ltables/ltable!A/ltables/ltable!B/lcolumns/lcolumn!c", u'!',
       u"schema/ltables/ltable[@name='A']/ltables/ltable[@name='B']/lcolumns/lcolumn[@name='c']",
       u"lcolumn"},
      {u"functiondefs/functiondef!and/operanddefs/operanddef", u'!',
       u"schema/functiondefs/functiondef[@name='and']/operanddefs/operanddef", u"operanddef"},
      {u"query/selected/selcolumn", u'!', u"schema/query/selected/selcolumn", u"selcolumn"},
      {u"tables/table!T/keys/key!PK", u'!', u"schema/tables/table[@name='T']/keys/key[@name='PK']",
       u"key"},
      // the first delimiter splits; later ones belong to the value
      {u"tables/table!a!b", u'!', u"schema/tables/table[@name='a!b']", u"table"},
      {u"tables/table!", u'!', u"schema/tables/table[@name='']", u"table"},
      {u"query/function/operands/operand!2147483647", u'!',
       u"schema/query/function/operands/operand[2147483647]", u"operand"},
      // hostile values become exact literals
      {u"tables/table!Cust'Orders", u'!', u"schema/tables/table[@name=\"Cust'Orders\"]", u"table"},
      {u"tables/table!a]b", u'!', u"schema/tables/table[@name='a]b']", u"table"},
      {u"tables/table!x' or '1'='1", u'!',
       u"schema/tables/table[@name=\"x' or '1'='1\"]", u"table"},
      // another delimiter
      {u"tables/table#T!x", u'#', u"schema/tables/table[@name='T!x']", u"table"},
  };
  for (const auto& c : cases) {
    std::u16string xpath, last;
    ASSERT_EQ(S_OK, IdToXPath(c.id, c.delimiter, &xpath, &last)) << U8(c.id);
    EXPECT_EQ(c.xpath, xpath) << U8(c.id);
    EXPECT_EQ(c.last, last) << U8(c.id);
  }
}

TEST(ObjectIdXPath, MalformedIdsFail) {
  const std::u16string ids[] = {
      u"",
      u"schema",                        // the root is never part of an id
      u"Tables",                        // names are case-sensitive
      u"bogus",
      u"tables/",                       // empty segments
      u"/tables",
      u"tables//table!T",
      u"tables/table",                  // a keyed element without its key
      u"query/function/operands/operand",
      u"tables!x",                      // an element without a key row
      u"tables/table!T/colums/column!c",
      u"tables/table!T/columns/column!c/x",
      u"tables/table!a/b",              // "/" ends the value: "b" is no element
      u"tables/table!x]/../../query",   // ".." is no element name
      u"tables/*",
      u"tables[1]/table!T",             // no predicates in element names
      u"operand!x",                     // numbers: positive decimal integers only
      u"query/function/operands/operand!x",
      u"query/function/operands/operand!0",
      u"query/function/operands/operand!01",
      u"query/function/operands/operand!-1",
      u"query/function/operands/operand!+1",
      u"query/function/operands/operand! 1",
      u"query/function/operands/operand!1 or 1",
      u"query/function/operands/operand!",
      u"query/function/operands/operand!2147483648",
      u"query/function/operands/operand!99999999999",
      std::u16string(u"tables/table!a\0b", 16),
      std::u16string(u"tables/table!a") + char16_t(0xD800),
  };
  for (const auto& id : ids) {
    std::u16string xpath = u"x", last = u"x";
    EXPECT_EQ(E_FAIL, IdToXPath(id, u'!', &xpath, &last)) << U8(id);
    EXPECT_TRUE(xpath.empty() && last.empty()) << U8(id);
  }
  // With "#" in force, "!" is an ordinary character: "table!T" is no name.
  std::u16string xpath;
  EXPECT_EQ(E_FAIL, IdToXPath(u"tables/table!T", u'#', &xpath, nullptr));
  EXPECT_EQ(E_POINTER, IdToXPath(u"tables", u'!', nullptr, nullptr));
}

// Every hostile name selects exactly its own element, and a name holding "/"
// never resolves to another element.
TEST(ObjectIdXPath, HostileNamesSelectExactlyTheirElement) {
  const std::u16string names[] = {
      u"Orders", u"Orders2", u"Cust'Orders", u"Say \"hi\"", u"both'\"", u"a]b", u"x' or '1'='1",
      u"\u00c4\U0001F600",
  };
  std::u16string xml = u"<schema><tables>";
  for (const auto& n : names) {
    std::u16string escaped;
    for (char16_t c : n) {
      if (c == u'"') escaped += u"&quot;";
      else escaped += c;
    }
    xml += u"<table name=\"" + escaped + u"\"><columns><column name=\"c\"/></columns></table>";
  }
  xml +=
      u"<table name=\"A\"><columns><column name=\"c\"/></columns></table>"
      u"<table name=\"A/columns/column!c\"><columns/></table>"
      u"</tables></schema>";
  auto doc = Parse(xml);
  for (const auto& n : names) {
    std::u16string xpath;
    ASSERT_EQ(S_OK, IdToXPath(u"tables/table!" + n + u"/columns/column!c", u'!', &xpath, nullptr));
    CComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(xpath), &list)) << U8(xpath);
    LONG count = 0;
    list->get_length(&count);
    ASSERT_EQ(1, count) << U8(xpath);
    CComPtr<IXMLDOMNode> column, columns, table;
    list->get_item(0, &column);
    column->get_parentNode(&columns);
    columns->get_parentNode(&table);
    EXPECT_EQ(n, Attr(table, u"name"));
  }
  // The id of the table named "A/columns/column!c" is also the id of the
  // column c of table A: such names are refused when a document is
  // validated, and the translation only ever yields the column.
  std::u16string xpath;
  ASSERT_EQ(S_OK, IdToXPath(u"tables/table!A/columns/column!c", u'!', &xpath, nullptr));
  EXPECT_EQ(u"c", Attr(One(doc, xpath), u"name"));
}

// ---------------------------------------------------------------------------
// Building, assigning and removing oids
// ---------------------------------------------------------------------------

namespace {

const char16_t kDoc[] =
    u"<schema>"
    u"<tables><table name=\"T'1\"><columns><column name=\"a\"/><column name=\"b\"/></columns>"
    u"<keys><key name=\"PK\"><columns><column name=\"a\"/></columns></key></keys></table>"
    u"<table oid=\"old\"><columns><column name=\"z\" oid=\"old\"/></columns></table>"
    u"<table name=\"U\"/></tables>"
    u"<query><selected><selcolumn ref=\"r1\"/><selcolumn ref=\"r2\"/></selected>"
    u"<function fdefid=\"f\"><operands>"
    u"<operand kind=\"const\">1</operand><!-- not an element --><stray/>"
    u"<operand kind=\"function\"><function fdefid=\"g\"><operands>"
    u"<operand kind=\"const\">2</operand>"
    u"</operands></function></operand>"
    u"</operands></function></query>"
    u"<functiondefs><functiondef name=\"and\"/></functiondefs>"
    u"</schema>";

// (element, plain id) after assignment with "!".
struct Expected {
  const char16_t* xpath;
  const char16_t* id;
};
const Expected kIds[] = {
    {u"/schema", u""},
    {u"/schema/tables", u"tables"},
    {u"/schema/tables/table[1]", u"tables/table!T'1"},
    {u"/schema/tables/table[1]/columns/column[2]", u"tables/table!T'1/columns/column!b"},
    {u"/schema/tables/table[1]/keys/key/columns/column",
     u"tables/table!T'1/keys/key!PK/columns/column!a"},
    {u"/schema/tables/table[3]", u"tables/table!U"},
    {u"/schema/query/selected/selcolumn[2]", u"query/selected/selcolumn"},
    {u"/schema/query/function/operands/operand[1]", u"query/function/operands/operand!1"},
    // the stray element counts, the comment does not
    {u"/schema/query/function/operands/stray", u"query/function/operands/stray"},
    {u"/schema/query/function/operands/operand[2]", u"query/function/operands/operand!3"},
    {u"/schema/query/function/operands/operand[2]/function/operands/operand",
     u"query/function/operands/operand!3/function/operands/operand!1"},
    {u"/schema/functiondefs/functiondef", u"functiondefs/functiondef!and"},
};

void ExpectIds(IXMLDOMNode* doc, const char16_t* context) {
  for (const auto& e : kIds) {
    CComPtr<IXMLDOMNode> n = One(doc, e.xpath);
    ASSERT_TRUE(n) << U8(e.xpath);
    EXPECT_EQ(Encode(e.id), Attr(n, u"oid")) << U8(context) << " " << U8(e.xpath);
  }
}

}  // namespace

TEST(ObjectIdAssignment, AssignFromTheRootAndFromASubtree) {
  auto doc = Parse(kDoc);
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(S_OK, doc->get_documentElement(&root));
  ASSERT_EQ(S_OK, AssignObjectIds(root, u'!'));
  ExpectIds(doc, u"root");
  EXPECT_EQ(u"", Attr(root, u"oid"));  // the root carries an empty oid
  // A table without its key: it and everything below it keep what they had,
  // and the elements after it are still assigned (checked above).
  EXPECT_EQ(u"old", Attr(One(doc, u"/schema/tables/table[2]"), u"oid"));
  EXPECT_EQ(u"old", Attr(One(doc, u"//column[@name='z']"), u"oid"));
  EXPECT_EQ(u"<none>", Attr(One(doc, u"/schema/tables/table[2]/columns"), u"oid"));

  // The whole document from the document node, and a subtree alone, give
  // the same ids.
  ASSERT_EQ(S_OK, RemoveObjectIds(root));
  ASSERT_EQ(S_OK, AssignObjectIds(doc, u'!'));
  ExpectIds(doc, u"document");
  ASSERT_EQ(S_OK, RemoveObjectIds(doc));
  ASSERT_EQ(S_OK, AssignObjectIds(One(doc, u"/schema/query/function/operands"), u'!'));
  EXPECT_EQ(Encode(u"query/function/operands/operand!3/function/operands/operand!1"),
            Attr(One(doc, u"//function/operands/operand/function/operands/operand"), u"oid"));
  EXPECT_EQ(u"<none>", Attr(One(doc, u"/schema/query/function"), u"oid"));
}

TEST(ObjectIdAssignment, BuildOneWithAnotherDelimiter) {
  auto doc = Parse(kDoc);
  CComPtr<IXMLDOMNode> column = One(doc, u"/schema/tables/table[1]/columns/column[2]");
  std::u16string oid;
  ASSERT_EQ(S_OK, BuildObjectId(column, u'#', &oid));
  EXPECT_EQ(Encode(u"tables/table#T'1/columns/column#b"), oid);
  EXPECT_EQ(oid, Attr(column, u"oid"));
  // Only that element was written.
  EXPECT_EQ(u"<none>", Attr(One(doc, u"/schema/tables/table[1]"), u"oid"));

  // A missing key on the path fails and leaves the attribute as it was.
  CComPtr<IXMLDOMNode> z = One(doc, u"//column[@name='z']");
  EXPECT_EQ(E_FAIL, BuildObjectId(z, u'!', &oid));
  EXPECT_EQ(u"old", Attr(z, u"oid"));

  EXPECT_EQ(E_POINTER, BuildObjectId(nullptr, u'!'));
  EXPECT_EQ(E_INVALIDARG, BuildObjectId(doc, u'!'));
}

TEST(ObjectIdAssignment, RemoveTakesEveryOidOfTheDocument) {
  auto doc = Parse(kDoc);
  ASSERT_EQ(S_OK, AssignObjectIds(doc, u'!'));
  // From any node, also a deep one: the whole document loses its oids.
  ASSERT_EQ(S_OK, RemoveObjectIds(One(doc, u"//functiondef")));
  EXPECT_EQ(std::u16string::npos, Xml(doc).find(u"oid=")) << U8(Xml(doc));
  // Everything else stays.
  EXPECT_EQ(u"T'1", Attr(One(doc, u"/schema/tables/table[1]"), u"name"));
}

TEST(ObjectIdAssignment, LayoutOidsLeaveKeyColumnsAndOperands) {
  auto doc = Parse(
      u"<schema><tables><table name=\"T\"><columns><column name=\"a\"/></columns>"
      u"<keys><key name=\"K\"><columns><column name=\"a\"/></columns></key></keys></table></tables>"
      u"<ltables><ltable name=\"T\"><lcolumns><lcolumn name=\"a\"/></lcolumns><ltables/></ltable>"
      u"</ltables>"
      u"<query><selected><selcolumn ref=\"x\"/></selected><function fdefid=\"f\"><operands>"
      u"<operand kind=\"const\">1</operand></operands></function></query>"
      u"<functiondefs><functiondef name=\"and\"/></functiondefs></schema>");
  ASSERT_EQ(S_OK, AssignLayoutOids(doc, u'!'));
  struct Case {
    const char16_t* xpath;
    const char16_t* id;  // null: no oid
  };
  const Case cases[] = {
      {u"/schema", nullptr},
      {u"/schema/tables/table/columns/column", u"tables/table!T/columns/column!a"},
      {u"/schema/tables/table/keys/key", u"tables/table!T/keys/key!K"},
      {u"/schema/tables/table/keys/key/columns", nullptr},
      {u"/schema/tables/table/keys/key/columns/column", nullptr},
      {u"/schema/ltables/ltable/ltables", u"ltables/ltable!T/ltables"},
      {u"/schema/ltables/ltable/lcolumns/lcolumn", u"ltables/ltable!T/lcolumns/lcolumn!a"},
      {u"/schema/query/selected", u"query/selected"},
      {u"/schema/query/selected/selcolumn", nullptr},
      {u"/schema/query/function/operands", u"query/function/operands"},
      {u"/schema/query/function/operands/operand", nullptr},
      {u"/schema/functiondefs/functiondef", u"functiondefs/functiondef!and"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id ? Encode(c.id) : u"<none>", Attr(One(doc, c.xpath), u"oid")) << U8(c.xpath);
  }
}

// The walk that assigns every id of a document at once gives each element
// the id that building it alone from its ancestors gives: names in
// namespaces, non-ASCII and surrogate-pair keys, apostrophes, nested linked
// tables, positions among siblings of other names, and two delimiters.
TEST(ObjectIdAssignment, AssignedIdsAreThoseBuiltOneByOne) {
  const char16_t kText[] =
      u"<schema xmlns:x=\"urn:x\">"
      u"<tables><table name=\"Caf\u00e9 \u65e5\u672c\"><columns><column name=\"\U0001D11E'a\"/></columns></table>"
      u"<x:table name=\"N\"><x:columns><column name=\"c\"/></x:columns></x:table>"
      u"<table xmlns=\"urn:d\" name=\"D\"><columns><column name=\"c\"/></columns></table></tables>"
      u"<ltables><ltable name=\"A\"><lcolumns><lcolumn name=\"\u00e9\"/></lcolumns>"
      u"<ltables><ltable name=\"B\"><lcolumns><lcolumn name=\"b\"/></lcolumns>"
      u"<ltables><ltable name=\"A\"><lcolumns/><ltables/></ltable></ltables></ltable></ltables></ltable></ltables>"
      u"<query><selected/><function fdefid=\"f\"><operands><x:note/>"
      u"<operand kind=\"const\">1</operand><operand kind=\"function\"><function fdefid=\"g\"><operands>"
      u"<operand kind=\"const\">2</operand></operands></function></operand></operands></function></query>"
      u"<functiondefs><functiondef name=\"and\"/></functiondefs></schema>";
  for (char16_t delimiter : {u'!', u'#'}) {
    auto doc = Parse(kText);
    ASSERT_EQ(S_OK, AssignObjectIds(doc, delimiter));
    CComPtr<IXMLDOMNodeList> all;
    ASSERT_EQ(S_OK, doc->selectNodes(CComBSTR(u"//*"), &all));
    LONG n = 0;
    ASSERT_EQ(S_OK, all->get_length(&n));
    ASSERT_EQ(35, n);
    for (LONG i = 0; i < n; ++i) {
      CComPtr<IXMLDOMNode> element;
      ASSERT_EQ(S_OK, all->get_item(i, &element));
      const std::u16string assigned = Attr(element, u"oid");
      std::u16string built;
      ASSERT_EQ(S_OK, BuildObjectId(element, delimiter, &built)) << i;
      EXPECT_EQ(built, assigned) << "element " << i << " " << U8(Xml(element)).substr(0, 60);
    }
    EXPECT_EQ(Encode(std::u16string(u"tables/table") + delimiter + u"Caf\u00e9 \u65e5\u672c/columns/column" +
                     delimiter + u"\U0001D11E'a"),
              Attr(One(doc, u"/schema/tables/table[1]/columns/column"), u"oid"));
    EXPECT_EQ(Encode(std::u16string(u"query/function/operands/operand") + delimiter + u"3"),
              Attr(One(doc, u"/schema/query/function/operands/operand[2]"), u"oid"));
  }
}

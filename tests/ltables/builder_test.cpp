// The linked-tables builder over small catalogues: the tree of each joins
// filter, the key-columns flag, the tables filter, placement in the
// document, and the bound on a densely linked catalogue.
#include <gtest/gtest.h>

#include <string>

#include "SchemaFixture.h"
#include "com/module.h"
#include "model/CoreModule.h"
#include "model/LTablesBuilder.h"

// The program links the core archive, so it carries the module object a
// library of the core would.
LR_DEFINE_MODULE(CCoreModule, _Module);

using namespace lrtest;
using lr::ltables::LTablesBuilder;
using lr::ltables::MatchesTablesFilter;

LR_DEFINE_MODULE_ANCHOR();

namespace {

// A: key PrimaryKey names a related table (leads nowhere), FK to B.
// B: FK to A (a cycle). C: two FKs to A. S: FK to itself and to a missing
// table.
const char16_t kCatalogue[] =
    u"<table name='A'><columns><column name='ID'/><column name='BID'/><column name='Name'/></columns>"
    u"<keys><key name='PrimaryKey' type='1' relatedTable='C'><columns><column name='ID'/></columns></key>"
    u"<key name='FK_AB' type='2' relatedTable='B'><columns><column name='BID' relatedColumn='ID'/></columns></key>"
    u"</keys></table>"
    u"<table name='B'><columns><column name='ID'/><column name='AID'/></columns>"
    u"<keys><key name='PK_B' type='1'><columns><column name='ID'/></columns></key>"
    u"<key name='FK_BA' type='2' relatedTable='A'><columns><column name='AID' relatedColumn='ID'/></columns></key>"
    u"</keys></table>"
    u"<table name='C'><columns><column name='ID'/><column name='A1'/><column name='A2'/></columns>"
    u"<keys><key name='FK1' type='2' relatedTable='A'><columns><column name='A1' relatedColumn='ID'/></columns></key>"
    u"<key name='FK2' type='2' relatedTable='A'><columns><column name='A2' relatedColumn='ID'/></columns></key>"
    u"</keys></table>"
    u"<table name='S'><columns><column name='ID'/><column name='ParentID'/><column name='X'/></columns>"
    u"<keys><key name='FK_SS' type='2' relatedTable='S'><columns><column name='ParentID' relatedColumn='ID'/></columns></key>"
    u"<key name='FK_X' type='2' relatedTable='Missing'><columns><column name='X'/></columns></key>"
    u"</keys></table>";

CComPtr<IXMLDOMDocument> Catalogue(const std::u16string& tables = kCatalogue) {
  return ParseXml(SchemaXml(tables, u"<ltables level='0'><ltable name='old'/></ltables>"));
}

std::u16string Attr(IXMLDOMNode* n, const char16_t* name) {
  CComQIPtr<IXMLDOMElement> e(n);
  CComVariant v;
  if (!e || e->getAttribute(CComBSTR(name), &v) != S_OK) return u"<none>";
  return Str(v.bstrVal);
}

CComPtr<IXMLDOMNodeList> Select(IXMLDOMNode* n, const char16_t* xpath) {
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(S_OK, n->selectNodes(CComBSTR(xpath), &list));
  return list;
}

CComPtr<IXMLDOMNode> One(IXMLDOMNode* n, const char16_t* xpath) {
  CComPtr<IXMLDOMNode> node;
  n->selectSingleNode(CComBSTR(xpath), &node);
  return node;
}

LONG Count(IXMLDOMNode* n, const char16_t* xpath) {
  LONG len = -1;
  Select(n, xpath)->get_length(&len);
  return len;
}

// The tree as "A(B,C(D))"; every ltables on the way must carry its level.
std::u16string Render(IXMLDOMNode* ltables, int level, std::string* errors) {
  if (Attr(ltables, u"level") != U(std::to_string(level))) *errors += "bad level " + std::to_string(level) + ";";
  std::u16string out;
  CComPtr<IXMLDOMNodeList> list = Select(ltables, u"ltable");
  LONG n = 0;
  list->get_length(&n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> lt;
    list->get_item(i, &lt);
    if (i) out += u',';
    out += Attr(lt, u"name");
    if (Attr(lt, u"dispName") != Attr(lt, u"name")) *errors += "dispName;";
    CComPtr<IXMLDOMNode> nested = One(lt, u"ltables");
    if (!nested) {
      *errors += "no ltables;";
      continue;
    }
    std::u16string inner = Render(nested, level + 1, errors);
    if (!inner.empty()) out += u"(" + inner + u")";
  }
  return out;
}

std::u16string Tree(IXMLDOMDocument* doc, std::string* errors) {
  CComPtr<IXMLDOMNode> lts = One(doc, u"schema/ltables");
  if (!lts) return u"<no ltables>";
  return Render(lts, 0, errors);
}

std::u16string Build(IXMLDOMDocument* doc, JoinsFilter joins, const char16_t* filter = nullptr,
                     bool includeKeys = false) {
  LTablesBuilder builder(doc, includeKeys);
  CComBSTR f(filter);
  EXPECT_EQ(S_OK, builder.BuildLTables(f, joins));
  std::string errors;
  std::u16string tree = Tree(doc, &errors);
  EXPECT_EQ("", errors);
  return tree;
}

// The lcolumn names of the top-level ltable of a table.
std::u16string LColumns(IXMLDOMDocument* doc, const char16_t* table) {
  std::u16string q = u"schema/ltables/ltable[@name='" + std::u16string(table) + u"']/lcolumns/lcolumn";
  CComPtr<IXMLDOMNodeList> list = Select(doc, q.c_str());
  LONG n = 0;
  list->get_length(&n);
  std::u16string out;
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> c;
    list->get_item(i, &c);
    if (i) out += u',';
    out += Attr(c, u"name");
  }
  return out;
}

std::u16string ChildNames(IXMLDOMNode* n) {
  std::u16string out;
  CComPtr<IXMLDOMNodeList> list = Select(n, u"*");
  LONG len = 0;
  list->get_length(&len);
  for (LONG i = 0; i < len; ++i) {
    CComPtr<IXMLDOMNode> c;
    list->get_item(i, &c);
    CComBSTR name;
    c->get_nodeName(&name);
    if (i) out += u',';
    out += Str(name);
  }
  return out;
}

}  // namespace

TEST(LTablesBuilder, EachJoinsFilterGivesTheTreeOfTheForeignKeys) {
  struct Case {
    JoinsFilter joins;
    const char16_t* tree;
  } cases[] = {
      {JoinsFilter_NoJoins, u"A,B,C,S"},
      // Own foreign keys: the cycle A-B ends at the branch rule, C's two
      // keys to A give A twice, S's key to itself and to a missing table
      // add nothing, the PrimaryKey's relatedTable leads nowhere.
      {JoinsFilter_Foreign, u"A(B),B(A),C(A(B),A(B)),S"},
      // Tables that refer to the table, each once, in catalogue order.
      {JoinsFilter_ExternalForeign, u"A(B,C),B(A(C)),C,S"},
      // Both: own keys first, then the referring tables; A holds B twice.
      {JoinsFilter_All, u"A(B,B,C),B(A(C),A(C)),C(A(B,B),A(B,B)),S"},
  };
  for (const Case& c : cases) {
    CComPtr<IXMLDOMDocument> doc = Catalogue();
    EXPECT_EQ(c.tree, Build(doc, c.joins)) << c.joins;
  }
}

TEST(LTablesBuilder, KeyColumnsOnlyWhenAskedFor) {
  struct Case {
    bool includeKeys;
    const char16_t* a;
    const char16_t* c;
    const char16_t* s;
  } cases[] = {
      {false, u"Name", u"ID", u"ID"},
      {true, u"ID,BID,Name", u"ID,A1,A2", u"ID,ParentID,X"},
  };
  for (const Case& c : cases) {
    CComPtr<IXMLDOMDocument> doc = Catalogue();
    Build(doc, JoinsFilter_NoJoins, nullptr, c.includeKeys);
    EXPECT_EQ(c.a, LColumns(doc, u"A"));
    EXPECT_EQ(c.c, LColumns(doc, u"C"));
    EXPECT_EQ(c.s, LColumns(doc, u"S"));
    // Every lcolumn shows its name.
    EXPECT_EQ(0, Count(doc, u"//lcolumn[not(@dispName=@name)]"));
  }
}

TEST(LTablesBuilder, TablesFilterAdmitsExactlyTheListedNames) {
  struct Case {
    const char16_t* filter;
    const char16_t* name;
    bool passes;
  } cases[] = {
      {u"Orders,Customers,", u"Orders", true},
      {u"Orders,Customers,", u"Customers", true},
      {u"OldOrders,", u"OldOrders", true},
      {u"OldOrders,", u"Orders", false},   // a suffix of a listed name
      {u"Orders,", u"Ord", false},         // a prefix
      {u"Orders,", u"orders", false},      // case-sensitive
      {u"Or.ers,", u"Orders", false},      // no pattern characters
      {u"Orders", u"Orders", true},        // the last name without its comma
      {u"A,,B,", u"", false},
      {u"Cust'Or\"d ers,", u"Cust'Or\"d ers", true},
      {u"", u"Anything", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.passes, MatchesTablesFilter(c.filter, c.name))
        << lr::Utf16ToUtf8Lossy(c.filter) << " / " << lr::Utf16ToUtf8Lossy(c.name);

  struct Build_ {
    const char16_t* filter;
    JoinsFilter joins;
    const char16_t* tree;
  } builds[] = {
      {u"A,B,", JoinsFilter_All, u"A(B,B),B(A,A)"},  // nested tables are filtered too
      {u"C,", JoinsFilter_Foreign, u"C"},
      {u"a,", JoinsFilter_All, u""},
      {nullptr, JoinsFilter_NoJoins, u"A,B,C,S"},
      {u"", JoinsFilter_NoJoins, u"A,B,C,S"},
  };
  for (const Build_& b : builds) {
    CComPtr<IXMLDOMDocument> doc = Catalogue();
    EXPECT_EQ(b.tree, Build(doc, b.joins, b.filter)) << lr::Utf16ToUtf8Lossy(b.filter ? b.filter : u"(null)");
  }
}

TEST(LTablesBuilder, ReplacesTheTreeInPlaceAndTwiceGivesTheSame) {
  CComPtr<IXMLDOMDocument> doc = Catalogue();
  Build(doc, JoinsFilter_All);
  CComBSTR first;
  ASSERT_EQ(S_OK, One(doc, u"schema/ltables")->get_xml(&first));
  Build(doc, JoinsFilter_All);
  CComBSTR second;
  ASSERT_EQ(S_OK, One(doc, u"schema/ltables")->get_xml(&second));
  EXPECT_EQ(Str(first), Str(second));
  EXPECT_EQ(u"tables,ltables,query,functiondefs", ChildNames(One(doc, u"schema")));
  EXPECT_EQ(1, Count(doc, u"schema/ltables"));
}

TEST(LTablesBuilder, ANewTreeGoesWhereTheDocumentFormatWantsIt) {
  struct Case {
    std::u16string xml;
    const char16_t* order;
  } cases[] = {
      {u"<schema><tables>" + std::u16string(kCatalogue) + u"</tables>" + QueryXml() + kFunctionDefs +
           u"</schema>",
       u"tables,ltables,query,functiondefs"},
      {u"<schema><tables>" + std::u16string(kCatalogue) + u"</tables>" + kFunctionDefs + u"</schema>",
       u"tables,ltables,functiondefs"},
      {u"<schema><tables>" + std::u16string(kCatalogue) + u"</tables></schema>", u"tables,ltables"},
  };
  for (const Case& c : cases) {
    CComPtr<IXMLDOMDocument> doc = ParseXml(c.xml);
    EXPECT_EQ(u"A(B),B(A),C(A(B),A(B)),S", Build(doc, JoinsFilter_Foreign));
    EXPECT_EQ(c.order, ChildNames(One(doc, u"schema")));
  }

  // The first document is valid against the XML schema of the format.
  CComPtr<IXMLDOMDocument> doc = ParseXml(cases[0].xml);
  Build(doc, JoinsFilter_All);
  CComPtr<IXMLDOMSchemaCollection> schemas;
  ASSERT_EQ(S_OK, schemas.CoCreateInstance(u"MSXML2.XMLSchemaCache.3.0"));
  ASSERT_EQ(S_OK, schemas->add(CComBSTR(u""), CComVariant(U(std::string(LR_SOURCE_DIR) + "/core/res/XSCHEMA.XML"))));
  CComQIPtr<IXMLDOMDocument2> doc2(doc.p);
  CComVariant coll;
  coll.vt = VT_DISPATCH;
  coll.pdispVal = schemas.p;
  schemas.p->AddRef();
  ASSERT_EQ(S_OK, doc2->putref_schemas(coll));
  CComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(S_OK, doc2->validate(&error));
}

TEST(LTablesBuilder, AddLTableKeepsTheBranchRuleOfItsPlace) {
  CComPtr<IXMLDOMDocument> doc = Catalogue();
  Build(doc, JoinsFilter_Foreign);
  LTablesBuilder builder(doc, false);
  // Below A/B: A stands on the branch already, C does not.
  CComPtr<IXMLDOMNode> inner = One(doc, u"schema/ltables/ltable[@name='A']/ltables/ltable[@name='B']/ltables");
  CComQIPtr<IXMLDOMElement> parent(inner.p);
  ASSERT_TRUE(parent);
  EXPECT_EQ(S_OK, builder.AddLTable(parent, CComBSTR(u"A"), 3, nullptr, JoinsFilter_Foreign));
  EXPECT_EQ(S_OK, builder.AddLTable(parent, CComBSTR(u"C"), 3, nullptr, JoinsFilter_Foreign));
  EXPECT_EQ(E_POINTER, builder.AddLTable(parent, CComBSTR(u"Missing"), 3, nullptr, JoinsFilter_Foreign));
  std::string errors;
  EXPECT_EQ(u"A(B(C)),B(A),C(A(B),A(B)),S", Tree(doc, &errors));
  EXPECT_EQ("", errors);
}

// Every table refers to every other one: without a bound each top-level
// tree would hold every ordering of the tables.
TEST(LTablesBuilder, ADenseCatalogueStopsAtTheBound) {
  constexpr int kTables = 30;
  std::u16string tables;
  for (int i = 0; i < kTables; ++i) {
    std::u16string name = U("T" + std::to_string(i));
    tables += u"<table name='" + name + u"'><columns><column name='ID'/></columns><keys>";
    for (int j = 0; j < kTables; ++j)
      if (j != i)
        tables += U("<key name='FK" + std::to_string(j) + "' type='2' relatedTable='T" + std::to_string(j) +
                    "'><columns><column name='ID'/></columns></key>");
    tables += u"</keys></table>";
  }
  CComPtr<IXMLDOMDocument> doc = Catalogue(tables);
  LTablesBuilder builder(doc, true);
  ASSERT_EQ(S_OK, builder.BuildLTables(nullptr, JoinsFilter_All));
  CComPtr<IXMLDOMNodeList> tops = Select(doc, u"schema/ltables/ltable");
  LONG n = 0;
  tops->get_length(&n);
  ASSERT_EQ(kTables, n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> top;
    tops->get_item(i, &top);
    EXPECT_EQ(lr::ltables::kMaxNestedLTables, Count(top, u".//ltable")) << i;
    // The tables one join away all stand below it: 29 by its own keys and
    // 29 that refer to it.
    EXPECT_EQ(2 * (kTables - 1), Count(top, u"ltables/ltable")) << i;
  }
}

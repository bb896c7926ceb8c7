// The retrieve and filter dialogs' work apart from their windows: the
// order of the table list, ticking by type, the choice of OK (cleared
// before it is filled), the table filter, the messages, the listing of a
// real catalogue (the sample and one of thousands of tables), and the
// steps of "Generate": the connection string written without its password
// and the generation with the dialog's defaults.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "com/create.h"
#include "com/errorinfo.h"
#include "db/ado.h"
#include "design/RetrieveSchema.h"
#include "xml/dom.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace fs = std::filesystem;
using namespace designtest;

namespace {

std::u16string Sample() { return u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB); }

std::string Names(const std::vector<SchemaFilterRow>& rows, bool checkedOnly = false) {
  std::string out;
  for (const SchemaFilterRow& r : rows) {
    if (checkedOnly && !r.checked) continue;
    if (!out.empty()) out += ",";
    out += U8(r.name);
  }
  return out;
}

TEST(FilterRows, AreGroupedByTypeThenSortedByNameAsTheirCharactersGo) {
  std::u16string longA(4095, u'x'), longB(4095, u'x');
  longA += u"b";
  longB += u"a";
  std::vector<SchemaFilterRow> rows = {
      {u"orders", u"TABLE", 5},      {u"Zeta", u"TABLE", 6},        {u"active", u"VIEW", 7},
      {u"sqlite_x", u"SYSTEM TABLE", 8}, {u"Orders", u"TABLE", 9},  {u"Äpfel", u"TABLE", 10},
      {u"zebra", u"TABLE", 11},      {longA, u"VIEW", 12},          {longB, u"VIEW", 13},
      {u"b", u"", 14},
  };
  SortRows(&rows);
  std::string names;
  for (const auto& r : rows) names += std::to_string(r.itemData) + " ";
  // "" < "SYSTEM TABLE" < "TABLE" < "VIEW"; upper case before lower case,
  // a letter beyond ASCII after both; names equal in their first 4,095
  // characters keep the catalogue's order.
  EXPECT_EQ(names, "14 8 9 6 5 11 10 7 12 13 ");
  struct Case {
    SchemaFilterRow a, b;
    int expected;
  } cases[] = {
      {{u"a", u"TABLE"}, {u"a", u"TABLE"}, 0},   {{u"a", u"TABLE"}, {u"b", u"TABLE"}, -1},
      {{u"z", u"TABLE"}, {u"a", u"VIEW"}, -1},   {{u"a", u"table"}, {u"a", u"TABLE"}, 1},
      {{u"ä", u"TABLE"}, {u"z", u"TABLE"}, 1},   {{longA, u"T"}, {longB, u"T"}, 0},
      {{u"日本", u"TABLE"}, {u"Ω", u"TABLE"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareRows(c.a, c.b), c.expected) << U8(c.a.name) << " " << U8(c.b.name);
}

TEST(FilterRows, ATypeBoxSetsTheMarksOfItsRowsWhateverTheUserDidToThem) {
  std::vector<SchemaFilterRow> rows = {{u"a", u"TABLE"}, {u"v1", u"VIEW"}, {u"v2", u"VIEW"}, {u"s", u"SYSTEM TABLE"},
                                       {u"w", u"VIEWS"}};
  CheckRowsOfType(&rows, true, u"TABLE");
  EXPECT_EQ(Names(rows, true), "a");
  rows[1].checked = true;  // the user ticks one view
  CheckRowsOfType(&rows, true, u"VIEW");
  EXPECT_EQ(Names(rows, true), "a,v1,v2");
  rows[2].checked = false;  // and unticks another
  CheckRowsOfType(&rows, false, u"VIEW");
  EXPECT_EQ(Names(rows, true), "a");
  CheckRowsOfType(&rows, true, u"view");  // the type must match exactly
  EXPECT_EQ(Names(rows, true), "a");
}

TEST(FilterChoice, ASecondOkReplacesTheFirstsNamesAndTheFilterKeepsItsFormat) {
  std::vector<SchemaFilterRow> rows = {{u"orders", u"TABLE", 5, true}, {u"A,B", u"TABLE", 6, true},
                                       {u"x", u"VIEW", 7, false}, {u"Straße", u"TABLE", 8, true}};
  SchemaFilterChoice choice;
  TakeFilterChoice(rows, JoinsFilter_All, true, &choice);
  TakeFilterChoice(rows, JoinsFilter_NoJoins, false, &choice);
  EXPECT_EQ(U8(BuildTablesFilter(choice.tables)), "orders,A,B,Straße,");
  EXPECT_EQ(choice.joins, JoinsFilter_NoJoins);
  EXPECT_EQ(choice.includeKeyColumns, 0);
  for (auto& r : rows) r.checked = false;
  TakeFilterChoice(rows, JoinsFilter_Foreign, true, &choice);
  EXPECT_EQ(BuildTablesFilter(choice.tables), u"");
  EXPECT_EQ(choice.includeKeyColumns, 1);
}

TEST(DesignMessages, FillTheirPatternsWithTheCodeAndTheText) {
  struct Case {
    const char16_t* pattern;
    HRESULT hr;
    const char16_t* text;
    const char* expected;
  } cases[] = {
      {u"ERROR retreiving schema: 0x%08x, %S.", LR_HR(0x80004005), u"Unspecified error",
       "ERROR retreiving schema: 0x80004005, Unspecified error."},
      {u"Connection error: 0x%08x", LR_HR(0x800A0E7D), u"", "Connection error: 0x800a0e7d"},
      {u"Error: 0x%08x\n%s", 5, u"Tabellen – ü", "Error: 0x00000005\nTabellen – ü"},
      {u"100% sure: %S", 0, u"%08x", "100% sure: %08x"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(FormatDesignMessage(c.pattern, c.hr, c.text)), c.expected);
}

TEST(FilterListing, ShowsTheSamplesTablesSortedWithTheirCatalogueIndex) {
  SchemaFilterListing listing = ListTables(Sample(), u"");
  ASSERT_TRUE(listing.opened);
  EXPECT_EQ(listing.message, u"");
  EXPECT_EQ(Names(listing.rows),
            "addresses,categories,customers,order_lines,orders,products,suppliers,active_products");
  // The catalogue lists by name, so the index follows the name there.
  EXPECT_EQ(listing.rows.back().type, u"VIEW");
  EXPECT_EQ(listing.rows.back().itemData, 5);
  EXPECT_EQ(listing.rows.front().itemData, 6);

  SchemaFilterListing missing = ListTables(u"Provider=SQLite;Data Source=/no/such/dir/x.db", u"");
  EXPECT_FALSE(missing.opened);
  EXPECT_TRUE(missing.rows.empty());
  EXPECT_TRUE(FAILED(missing.error.hr));
  EXPECT_EQ(U8(missing.message), U8(FormatDesignMessage(u"Connection error: 0x%08x", missing.error.hr)));
  EXPECT_EQ(U8(missing.message).rfind("Connection error: 0x8", 0), 0u) << U8(missing.message);
}

TEST(FilterListing, AThousandsOfTablesCatalogueListsEveryTableInOrder) {
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / "design";
  fs::create_directories(dir);
  fs::path sql = dir / "many.sql", db = dir / "many.db";
  fs::remove(db);
  {
    std::ofstream out(sql);
    out << "BEGIN;\n";
    for (int i = 0; i < 3000; ++i) out << "CREATE TABLE t" << (i * 7919) % 3000 << " (id INTEGER PRIMARY KEY);\n";
    for (int i = 0; i < 200; ++i) out << "CREATE VIEW v" << i << " AS SELECT 1;\n";
    out << "COMMIT;\n";
  }
  ASSERT_EQ(0, std::system(("sqlite3 -bail '" + db.string() + "' < '" + sql.string() + "'").c_str()));
  SchemaFilterListing listing = ListTables(u"Provider=SQLite;Data Source=" + U(db.string()), u"");
  ASSERT_EQ(listing.rows.size(), 3200u) << U8(listing.message);
  for (size_t i = 1; i < listing.rows.size(); ++i) ASSERT_LE(CompareRows(listing.rows[i - 1], listing.rows[i]), 0);
  CheckRowsOfType(&listing.rows, true, u"TABLE");
  SchemaFilterChoice choice;
  TakeFilterChoice(listing.rows, JoinsFilter_Foreign, false, &choice);
  EXPECT_EQ(choice.tables.size(), 3000u);
}

class Retrieval : public DesignTest {
 protected:
  std::u16string Attribute(const char16_t* xpath, const char16_t* name) {
    CComPtr<IXMLDOMNode> node;
    if (control->MainDocument()->selectSingleNode(CComBSTR(xpath), &node) != S_OK) return u"(none)";
    CComQIPtr<IXMLDOMElement> e(node.p);
    CComVariant v;
    if (e->getAttribute(CComBSTR(name), &v) != S_OK) return u"(none)";
    return Str(v.bstrVal);
  }
};

TEST_F(Retrieval, TheConnectionStringIsWrittenWithoutItsPasswordBeforeTheFilter) {
  EXPECT_EQ(CurrentConnectionString(schema), u"");
  struct Case {
    const char16_t* typed;
    const char* written;
  } cases[] = {
      {u"Provider=SQLite;Data Source=/d/shop.db", "Provider=SQLite;Data Source=/d/shop.db"},
      {u"Driver={PostgreSQL Unicode};Server=h;UID=lr;PWD=Top;Secret", "Driver={PostgreSQL Unicode};Server=h;UID=lr;Secret"},
      {u"DSN=shop;Password={a;b}}c};UID=x", "DSN=shop;UID=x"},
      {u"DSN=shop;Password={a;b}};UID=x", "DSN=shop"},  // no closing brace: the rest is the password
      {u"DSN=shop;pwd=\"quoted\"", "DSN=shop"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, WriteConnectionString(schema, c.typed));
    EXPECT_EQ(U8(CurrentConnectionString(schema)), c.written);
  }
}

TEST_F(Retrieval, GenerateWithTheDefaultsTakesTheTablesWithForeignKeyJoinsAndATickedViewJoins) {
  SchemaFilterListing listing = ListTables(Sample(), u"");
  ASSERT_TRUE(listing.opened);
  // The dialog's defaults: the TABLE box ticked, foreign keys only.
  CheckRowsOfType(&listing.rows, true, u"TABLE");
  SchemaFilterChoice choice;
  TakeFilterChoice(listing.rows, JoinsFilter_Foreign, false, &choice);
  CComPtr<IDispatch> connection;
  ASSERT_EQ(S_OK, OpenConnection(Sample() + u";PWD=never-Stored", u"", &connection));
  ASSERT_EQ(S_OK, WriteConnectionString(schema, Sample() + u";PWD=never-Stored"));
  ASSERT_EQ(S_OK, GenerateFromChoice(schema, connection, choice));
  EXPECT_EQ(TableNames(), "addresses,categories,customers,order_lines,orders,products,suppliers");
  EXPECT_EQ(U8(Attribute(u"/schema", u"connectionString")), U8(Sample()));
  EXPECT_NE(Attribute(u"/schema/ltables/ltable[@name='orders']/ltables/ltable", u"name"), u"(none)");

  CheckRowsOfType(&listing.rows, true, u"VIEW");
  TakeFilterChoice(listing.rows, JoinsFilter_Foreign, false, &choice);
  ASSERT_EQ(S_OK, GenerateFromChoice(schema, connection, choice));
  EXPECT_EQ(TableNames(), "active_products,addresses,categories,customers,order_lines,orders,products,suppliers");
  EXPECT_EQ(Attribute(u"/schema/ltables/ltable[@name='active_products']", u"name"), u"active_products");
}

TEST_F(Retrieval, AFailedGenerateGivesItsErrorToShow) {
  SchemaFilterChoice choice;
  // A connection that was closed again: the catalogue cannot read it.
  CComPtr<IDispatch> connection;
  ASSERT_EQ(S_OK, OpenConnection(Sample(), u"", &connection));
  CComQIPtr<IAdoConnection> ado(connection.p);
  ASSERT_EQ(S_OK, ado->Close());
  HRESULT hr = GenerateFromChoice(schema, connection, choice);
  ASSERT_TRUE(FAILED(hr));
  DesignError e = TakeDesignError(hr);
  EXPECT_FALSE(e.description.empty());
  EXPECT_EQ(U8(FormatDesignMessage(u"ERROR retreiving schema: 0x%08x, %S.", e.hr, e.description)),
            U8(FormatDesignMessage(u"ERROR retreiving schema: 0x%08x, ", hr)) + U8(e.description) + ".");
}

}  // namespace

namespace {

TEST(FilterFlow, OpensWithTheTableBoxTickedAndForeignKeysAndTheViewBoxTicksAndClearsViews) {
  CSchemaFilterFlow flow;
  ASSERT_EQ(flow.Init(u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB), u""), u"");
  EXPECT_TRUE(flow.BoxChecked(209));
  EXPECT_FALSE(flow.BoxChecked(210));
  EXPECT_FALSE(flow.BoxChecked(211));
  EXPECT_EQ(flow.Radio(), 212u);
  EXPECT_TRUE(flow.Opened());
  EXPECT_EQ(Names(flow.Rows(), true), "addresses,categories,customers,order_lines,orders,products,suppliers");
  flow.Rows()[0].checked = false;  // the user unticks one table
  flow.SetBox(210, true);
  EXPECT_EQ(Names(flow.Rows(), true), "categories,customers,order_lines,orders,products,suppliers,active_products");
  flow.SetBox(210, false);
  EXPECT_EQ(Names(flow.Rows(), true), "categories,customers,order_lines,orders,products,suppliers");
  flow.SetRadio(216);
  flow.SetIncludeKeyColumns(true);
  SchemaFilterChoice choice;
  choice.tables = {u"stale"};
  flow.Ok(&choice);
  EXPECT_EQ(U8(BuildTablesFilter(choice.tables)), "categories,customers,order_lines,orders,products,suppliers,");
  EXPECT_EQ(choice.joins, JoinsFilter_NoJoins);
  EXPECT_EQ(choice.includeKeyColumns, 1);
}

TEST(FilterFlow, AListingThatFailsSelectsNothingAndOkThenGivesAllJoins) {
  CSchemaFilterFlow flow;
  std::u16string message = flow.Init(u"Provider=SQLite;Data Source=/no/such.db", u"");
  EXPECT_EQ(U8(message).rfind("Connection error: 0x", 0), 0u) << U8(message);
  EXPECT_EQ(flow.Radio(), 0u);
  EXPECT_FALSE(flow.Opened());
  EXPECT_FALSE(flow.BoxChecked(209));
  SchemaFilterChoice choice;
  flow.Ok(&choice);
  EXPECT_EQ(choice.joins, JoinsFilter_All);
  EXPECT_TRUE(choice.tables.empty());
  struct Case {
    UINT radio;
    ::JoinsFilter joins;
  } cases[] = {{216, JoinsFilter_NoJoins}, {212, JoinsFilter_Foreign}, {214, JoinsFilter_ExternalForeign},
               {213, JoinsFilter_All},     {0, JoinsFilter_All},      {209, JoinsFilter_All}};
  for (const Case& c : cases) EXPECT_EQ(CSchemaFilterFlow::JoinsOfRadio(c.radio), c.joins) << c.radio;
  EXPECT_EQ(CSchemaFilterFlow::TypeOfBox(218), nullptr);
  flow.SetBox(218, true);  // not a type box: nothing happens
  EXPECT_FALSE(flow.BoxChecked(218));
}

}  // namespace

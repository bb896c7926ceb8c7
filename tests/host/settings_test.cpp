// lrhost's set-up as the program runs it (Host::Create and Host::Fill):
// the statements it gives for conditions on booleans and dates return the
// expected rows on the database the schema came from — the sample on
// SQLite (natively and through SQLite's ODBC driver) and on a throwaway
// PostgreSQL server through ODBC. The test never sets the output settings
// itself. A form file saved after the set-up carries the settings, and a
// host that loads it gives the same statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QueryHelpers.h"
#include "SampleRows.h"
#include "com/strconv.h"
#include "com/varconv.h"
#include "host.h"
#include "pg_server.h"
#include "sqloutput.h"
#include "UiScript.h"
#include "ui/window.h"
#include "ui_main.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

lrtest::PgShopEnvironment* const g_environment = static_cast<lrtest::PgShopEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new lrtest::PgShopEnvironment));

std::string U8(std::u16string_view s) { return lr::Utf16ToUtf8Lossy(s); }
std::u16string U16(const std::string& s) { return lr::Utf8ToUtf16(s).value_or(u""); }
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

fs::path Folder() {
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / "host_settings";
  fs::create_directories(dir);
  return dir;
}

// The databases the host builds its schema from.
enum class Db { Sqlite, SqliteOdbc, PostgreSql };

struct Database {
  const char* name;
  Db db;
};
const Database kDatabases[] = {
    {"SQLite", Db::Sqlite},
    {"SQLite through its ODBC driver", Db::SqliteOdbc},
    {"PostgreSQL through ODBC", Db::PostgreSql},
};

const char* NameOf(Db db) {
  for (const Database& d : kDatabases)
    if (d.db == db) return d.name;
  return "";
}

lrhost::Source SourceOf(Db db) {
  switch (db) {
    case Db::Sqlite:
      return {lrhost::Source::Kind::SampleDatabase, u""};
    case Db::SqliteOdbc:
      return {lrhost::Source::Kind::Connection, u"Driver=SQLite3;Database=" + U16(LR_SAMPLE_DB)};
    case Db::PostgreSql:
      break;
  }
  return {lrhost::Source::Kind::Connection, U16(g_environment->Server().OdbcString("shop"))};
}

// The rows of a statement as "a|b", run as a user feeds it to each database.
Rows RunOnSqlite(const std::string& sql) { return hosttest::SampleRows(sql); }

Rows RunOnPostgreSql(const std::string& sql) {
  std::string out;
  if (g_environment->Server().Psql("\\pset format unaligned\n\\pset tuples_only on\n\\pset fieldsep '|'\n" + sql,
                                   &out, "shop") != 0)
    return {"ERROR: " + out};
  Rows rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.rfind("Output format", 0) == 0 || line.rfind("Tuples only", 0) == 0 ||
        line.rfind("Field separator", 0) == 0)
      continue;
    rows.push_back(line);
  }
  return rows;
}

Rows RunOn(Db db, const std::u16string& statement) {
  return db == Db::PostgreSql ? RunOnPostgreSql(U8(statement)) : RunOnSqlite(U8(statement));
}

DATE Day(WORD year, WORD month, WORD day) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  DOUBLE d = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &d));
  return d;
}

// The conditions a user builds: the selected columns (the first sorted
// ascending), one condition "column = constant", the rows it must give.
struct Condition {
  const char* name;
  const char16_t* table;
  std::vector<const char16_t*> selected;
  const char16_t* column;
  CComVariant constant;
  Rows expected;
};

const std::vector<Condition>& Conditions() {
  static const std::vector<Condition> conditions{
      {"products.active = True", u"products", {u"name"}, u"active", CComVariant(true), {"Claw hammer", "Spade"}},
      {"products.active = False", u"products", {u"name"}, u"active", CComVariant(false), {"Gardening for beginners"}},
      {"orders.order_date = 2024-03-01",
       u"orders",
       {u"order_date", u"delivery_time"},
       u"order_date",
       CComVariant(Day(2024, 3, 1), VT_DATE),
       {"2024-03-01|09:30:00"}},
  };
  return conditions;
}

class HostSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_environment->Server().running()) << "the PostgreSQL server did not start";
    setenv("LR_REGISTRY", (Folder() / "registry").c_str(), 1);
  }

  // A host set up as the program sets itself up; with source, filled from it.
  // Null when a step failed.
  std::unique_ptr<lrhost::Host> NewHost(const lrhost::Source* source) {
    auto host = std::make_unique<lrhost::Host>();
    std::string error;
    HRESULT hr = host->RegisterComponents(&error);
    if (SUCCEEDED(hr)) hr = host->Create(&error);
    if (SUCCEEDED(hr) && source) hr = host->Fill(*source, &error);
    EXPECT_EQ(S_OK, hr) << error;
    if (FAILED(hr)) host.reset();
    return host;
  }

  // The condition built in the host's query, as the tree and the condition
  // tree build it; the statement the SQL pane then shows.
  std::u16string Build(lrhost::Host& host, const Condition& c) {
    CComPtr<IQuery> query;
    EXPECT_EQ(S_OK, host.schema()->get_Query(&query));
    if (!query) return u"";
    EXPECT_EQ(S_OK, query->Blank());
    const std::u16string table = std::u16string(u"ltables/ltable!") + c.table + u"/lcolumns/lcolumn!";
    bool first = true;
    for (const char16_t* name : c.selected) {
      CComPtr<ILColumn> column = Column(host, table + name);
      if (!column) return u"";
      EXPECT_EQ(S_OK, column->put_Selected(VARIANT_TRUE));
      if (first) {
        EXPECT_EQ(S_OK, column->put_SortType(SortType_Asc));
      }
      first = false;
    }
    CComPtr<IFunction> root;
    EXPECT_EQ(S_OK, query->get_RootCondition(&root));
    CComPtr<ILColumn> column = Column(host, table + c.column);
    if (!root || !column) return u"";
    sqltest::Cond(query, root, u"equality", column, {c.constant});
    const std::u16string pane = ::GetWindowText(host.sqlPane());
    EXPECT_EQ(pane, lrhost::StatementText(host.Sql()));
    return pane;
  }

  static CComPtr<ILColumn> Column(lrhost::Host& host, const std::u16string& id) {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, host.schema()->GetObject(CComBSTR(id), &d)) << U8(id);
    CComQIPtr<ILColumn> column(d.p);
    EXPECT_TRUE(column) << U8(id);
    return CComPtr<ILColumn>(column.p);
  }

  struct Settings {
    std::u16string date, yes, no;
    VARIANT_BOOL brackets = 0;
    bool operator==(const Settings&) const = default;
    friend void PrintTo(const Settings& s, std::ostream* os) {
      *os << "{" << U8(s.date) << ", " << U8(s.yes) << ", " << U8(s.no) << ", brackets " << s.brackets << "}";
    }
  };
  static Settings Read(ISchema* schema) {
    Settings s;
    CComBSTR date, yes, no;
    EXPECT_EQ(S_OK, schema->get_ConstDateTimeFormatSQL(&date));
    EXPECT_EQ(S_OK, schema->get_ConstBoolTrue(&yes));
    EXPECT_EQ(S_OK, schema->get_ConstBoolFalse(&no));
    EXPECT_EQ(S_OK, schema->get_UseSquareBrackets(&s.brackets));
    s.date = Str(date);
    s.yes = Str(yes);
    s.no = Str(no);
    return s;
  }
};

TEST_F(HostSettings, TheStatementsReturnTheirRowsOnTheDatabaseTheSchemaCameFrom) {
  for (const Database& d : kDatabases) {
    SCOPED_TRACE(d.name);
    const lrhost::Source source = SourceOf(d.db);
    std::unique_ptr<lrhost::Host> host = NewHost(&source);
    ASSERT_TRUE(host);
    for (const Condition& c : Conditions()) {
      SCOPED_TRACE(c.name);
      const std::u16string statement = Build(*host, c);
      ASSERT_FALSE(statement.empty());
      EXPECT_EQ(RunOn(d.db, statement), c.expected) << U8(statement);
    }
  }
}

// What each database gets, read back from the Schema control, and the
// literals in the statements.
TEST_F(HostSettings, EachDatabaseGetsItsOwnSettings) {
  const Settings sqlite{u"''''yyyy-MM-dd''''", u"1", u"0", VARIANT_TRUE};
  const Settings postgres{u"''''yyyy-MM-dd''''", u"TRUE", u"FALSE", VARIANT_FALSE};
  const struct {
    Db db;
    Settings settings;
    const char16_t* literals[3];
  } cases[] = {
      {Db::Sqlite, sqlite, {u"([products].[active] = 1)", u"([products].[active] = 0)",
                            u"([orders].[order_date] = '2024-03-01')"}},
      {Db::SqliteOdbc, sqlite, {u"([products].[active] = 1)", u"([products].[active] = 0)",
                                u"([orders].[order_date] = '2024-03-01')"}},
      {Db::PostgreSql, postgres, {u"(products.active = TRUE)", u"(products.active = FALSE)",
                                  u"(orders.order_date = '2024-03-01')"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NameOf(c.db));
    const lrhost::Source source = SourceOf(c.db);
    std::unique_ptr<lrhost::Host> host = NewHost(&source);
    ASSERT_TRUE(host);
    EXPECT_EQ(Read(host->schema()), c.settings);
    for (size_t i = 0; i < 3; ++i) {
      const std::u16string statement = Build(*host, Conditions()[i]);
      EXPECT_NE(statement.find(c.literals[i]), std::u16string::npos) << U8(statement);
    }
  }
}

// A saved schema document names no database: the control's defaults, also
// where the host had set others before.
TEST_F(HostSettings, ASavedSchemaDocumentGetsTheDefaults) {
  const lrhost::Source sample = SourceOf(Db::Sqlite);
  std::unique_ptr<lrhost::Host> host = NewHost(&sample);
  ASSERT_TRUE(host);
  const fs::path file = Folder() / "schema.xml";
  ASSERT_EQ(S_OK, host->schema()->save(CComVariant(U16(file.string()).c_str())));
  std::string error;
  ASSERT_EQ(S_OK, host->Fill({lrhost::Source::Kind::SchemaFile, U16(file.string())}, &error)) << error;
  EXPECT_EQ(Read(host->schema()), (Settings{u"", u"-1", u"0", VARIANT_TRUE}));
  const std::u16string statement = Build(*host, Conditions()[0]);
  EXPECT_NE(statement.find(u"([products].[active] = -1)"), std::u16string::npos) << U8(statement);
}

// The name a database system reports picks its settings; any other name,
// or none, the defaults.
TEST(SqlSettingsFor, TheDatabaseSystemsName) {
  const struct {
    const char16_t* name;
    const char16_t* boolTrue;
  } cases[] = {
      {u"SQLite", u"1"},  {u"sqlite", u"1"},      {u"PostgreSQL", u"TRUE"},        {u"POSTGRESQL", u"TRUE"},
      {u"", u"-1"},       {u"SQLite3", u"-1"},    {u"Microsoft SQL Server", u"-1"}, {u"PostgreSQL ", u"-1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::u16string(lrhost::SqlSettingsFor(c.name).boolTrue), c.boolTrue) << U8(c.name);
}

// The statement as Run prints it.
TEST(StatementText, LineFeedsASemicolonAndABlankLine) {
  const struct {
    const char16_t* sql;
    const char16_t* text;
  } cases[] = {
      {u"SELECT \r\n[t].[a] \r\nFROM \r\n[t] ", u"SELECT \n[t].[a] \nFROM \n[t];\n\n"},
      {u"SELECT [t].[a] FROM [t] ", u"SELECT [t].[a] FROM [t];\n\n"},
      {u"SELECT a FROM t WHERE (a = 'x\ry')", u"SELECT a FROM t WHERE (a = 'x\ry');\n\n"},
      {u"", u""},
      {u" \r\n", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(lrhost::StatementText(c.sql), c.text) << U8(c.sql);
}

// The SQL page, opened with the host's "Schema properties..." button,
// shows what the host set; what the user types there holds: the statements
// take it and the form file keeps it.
TEST_F(HostSettings, TheUserStillChangesThemOnTheSqlPage) {
  constexpr int kFormatTrue = 219, kFormatDateSql = 223;
  const lrhost::Source sample = SourceOf(Db::Sqlite);
  std::unique_ptr<lrhost::Host> host = NewHost(&sample);
  ASSERT_TRUE(host);
  std::u16string shownTrue, shownDate;
  bool seen = false;
  designui::When(
      u"Schema1 Properties",
      [&](HWND frame) {
        EXPECT_TRUE(designui::in::ClickTab(frame, 1));
        HWND page = nullptr;
        designui::in::ProcessEventsUntil(
            [&] { return (page = lrtest::PageDialog(frame, 1)) != nullptr && IsWindowVisible(page); }, 3000);
        if (!page) {
          ADD_FAILURE() << "the SQL page did not come";
          designui::ClickItem(frame, IDCANCEL);
          return;
        }
        designui::Grab(frame, "host-sql-page.png");
        shownTrue = ::GetWindowText(GetDlgItem(page, kFormatTrue));
        shownDate = ::GetWindowText(GetDlgItem(page, kFormatDateSql));
        designui::TypeInto(page, kFormatTrue, u"TRUE");
        designui::ClickItem(frame, IDOK);
      },
      &seen);
  HWND button = nullptr;
  for (HWND h = GetWindow(host->window(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (::GetWindowText(h) == u"Schema properties...") button = h;
  ASSERT_NE(button, nullptr);
  designui::in::Click(button, designui::Centre(button));
  designui::in::ProcessEventsUntil([&] { return seen && !lr::ui::ActiveModalWindow(); }, 5000);
  ASSERT_TRUE(seen);
  EXPECT_EQ(shownTrue, u"1");
  EXPECT_EQ(shownDate, u"''''yyyy-MM-dd''''");
  EXPECT_EQ(Read(host->schema()), (Settings{u"''''yyyy-MM-dd''''", u"TRUE", u"0", VARIANT_TRUE}));
  const std::u16string statement = Build(*host, Conditions()[0]);
  EXPECT_NE(statement.find(u"([products].[active] = TRUE)"), std::u16string::npos) << U8(statement);
  EXPECT_EQ(RunOnSqlite(U8(statement)), Conditions()[0].expected);

  const fs::path file = Folder() / "changed.lrform";
  fs::remove(file);
  ASSERT_EQ(S_OK, host->SaveForm(U16(file.string())));
  std::unique_ptr<lrhost::Host> loaded = NewHost(nullptr);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(S_OK, loaded->LoadForm(U16(file.string())));
  ASSERT_TRUE(loaded->schema());
  EXPECT_EQ(Read(loaded->schema()), Read(host->schema()));
  EXPECT_EQ(Build(*loaded, Conditions()[0]), statement);
}

// The UTF-16 bytes of a text, as the form file holds its properties.
std::string Utf16Bytes(std::u16string_view s) {
  std::string bytes;
  for (char16_t c : s) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST_F(HostSettings, AFormFileCarriesTheSettingsAndGivesTheSameStatements) {
  const struct {
    Db db;
    const char16_t* saved[4];
  } cases[] = {
      {Db::Sqlite,
       {u"<ConstDateTimeFormatSQL>''''yyyy-MM-dd''''</ConstDateTimeFormatSQL>", u"<ConstBoolTrue>1</ConstBoolTrue>",
        u"<ConstBoolFalse>0</ConstBoolFalse>", u"<UseSquareBrackets>-1</UseSquareBrackets>"}},
      {Db::PostgreSql,
       {u"<ConstDateTimeFormatSQL>''''yyyy-MM-dd''''</ConstDateTimeFormatSQL>",
        u"<ConstBoolTrue>TRUE</ConstBoolTrue>", u"<ConstBoolFalse>FALSE</ConstBoolFalse>",
        u"<UseSquareBrackets>0</UseSquareBrackets>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NameOf(c.db));
    const lrhost::Source source = SourceOf(c.db);
    std::unique_ptr<lrhost::Host> host = NewHost(&source);
    ASSERT_TRUE(host);
    const fs::path file = Folder() / (c.db == Db::Sqlite ? "sqlite.lrform" : "postgresql.lrform");
    fs::remove(file);
    ASSERT_EQ(S_OK, host->SaveForm(U16(file.string())));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char16_t* text : c.saved) EXPECT_NE(bytes.find(Utf16Bytes(text)), std::string::npos) << U8(text);

    // A host that never filled its schema takes the settings from the file.
    std::unique_ptr<lrhost::Host> loaded = NewHost(nullptr);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(S_OK, loaded->LoadForm(U16(file.string())));
    ASSERT_TRUE(loaded->schema());
    EXPECT_EQ(Read(loaded->schema()), Read(host->schema()));
    for (const Condition& cond : Conditions()) {
      SCOPED_TRACE(cond.name);
      const std::u16string statement = Build(*host, cond);
      EXPECT_EQ(Build(*loaded, cond), statement);
      EXPECT_EQ(RunOn(c.db, Build(*loaded, cond)), cond.expected);
    }
  }
}

}  // namespace

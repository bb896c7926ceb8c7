// The statements run: queries built through the interfaces over a small
// shop (a two-column key, a self-reference) give exactly the expected rows
// in SQLite (in process) and in a throwaway PostgreSQL server, in every
// join style; hostile constants select exactly the row that holds them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../common/pg_server.h"
#include "QueryHelpers.h"
#include "SchemaFixture.h"

using namespace lrtest;
using sqltest::Cond;

namespace {

// An id is a path: each "ltables/ltable!name" step goes one linked table down. The same database
// table may therefore stand at several places with different ids, as customers does in kC and,
// below itself, in kRef.
constexpr char16_t kC[] = u"ltables/ltable!customers";
constexpr char16_t kRef[] = u"ltables/ltable!customers/ltables/ltable!customers";
constexpr char16_t kO[] = u"ltables/ltable!customers/ltables/ltable!orders";
constexpr char16_t kL[] = u"ltables/ltable!customers/ltables/ltable!orders/ltables/ltable!order_lines";
constexpr char16_t kP[] =
    u"ltables/ltable!customers/ltables/ltable!orders/ltables/ltable!order_lines/ltables/ltable!products";
constexpr char16_t kS[] =
    u"ltables/ltable!customers/ltables/ltable!orders/ltables/ltable!order_lines/ltables/ltable!shipments";

// Names a user might type, each in a row of its own.
const char16_t* const kHostile[] = {
    u"O'Neil", u"say \"hi\"", u"back\\slash\\", u"%' OR 1=1 --", u"it''s", u"\"", u"'", u"Zo\u00eb \u00c5dne \u4e2d\u6587",
    u"smile \U0001F600", u"{1} {2}", u"x'); DROP TABLE customers; --",
};

std::string Utf8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }

// Writes a standard SQL string literal by doubling single quotes, so O'Neil becomes 'O''Neil'.
// Backslashes stay as they are.
std::string SqlString(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Gives the script of shop.sql followed by one customer for each entry of kHostile. The id is 50
// plus the index, so entry 3 gets id 53; the test of the hostile constants relies on this
// numbering.
std::string ShopSql() {
  std::string sql = ReadFile(std::string(LR_SQL_DATA) + "/shop.sql");
  for (size_t i = 0; i < std::size(kHostile); ++i) {
    sql += "INSERT INTO customers VALUES (" + std::to_string(50 + i) + ", " + SqlString(Utf8(kHostile[i])) +
           ", NULL);\n";
  }
  return sql;
}

using Rows = std::vector<std::string>;

// A database that runs statements and gives their rows as "a|b|c".
class Database {
 public:
  virtual ~Database() = default;
  // Replaces the contents of rows. On false, error holds the engine's message.
  virtual bool Run(const std::string& sql, Rows* rows, std::string* error) = 0;
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(const std::string& path) {
    // A database file left by an earlier run would still hold its tables and rows, so the script
    // starts from no file.
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return;
    char* err = nullptr;
    if (sqlite3_exec(db_, ShopSql().c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      error_ = err ? err : "exec failed";
      // sqlite3_exec allocates the message with SQLite's own allocator, so it is copied first and
      // then freed here.
      sqlite3_free(err);
    }
  }
  ~SqliteDatabase() override { sqlite3_close(db_); }
  const std::string& error() const { return error_; }
  bool Run(const std::string& sql, Rows* rows, std::string* error) override {
    rows->clear();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return false;
    }
    int rc;
    // Ends with SQLITE_DONE after the last row, or with an error code, which the return value
    // below tells apart.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += '|';
        const unsigned char* text = sqlite3_column_text(stmt, i);
        // A NULL column gives a null pointer and is written as empty text, which is also how psql
        // prints it by default, so both engines give the same row.
        row += text ? reinterpret_cast<const char*>(text) : "";
      }
      rows->push_back(row);
    }
    // Statements must be finalized before the connection closes, or sqlite3_close in the
    // destructor refuses with SQLITE_BUSY.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db_);
    return rc == SQLITE_DONE;
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

class PgDatabase : public Database {
 public:
  // The server is borrowed: PgEnvironment owns it and keeps it until all tests have run.
  explicit PgDatabase(PgServer* server) : server_(server) {}
  bool Run(const std::string& sql, Rows* rows, std::string* error) override {
    rows->clear();
    std::string out;
    // Unaligned output without headers and with '|' between the columns matches the row form
    // SqliteDatabase builds. The semicolon is added here because psql runs a statement when it
    // meets one.
    if (server_->Psql("\\pset format unaligned\n\\pset tuples_only on\n\\pset fieldsep '|'\n" + sql + ";\n", &out,
                      "shop") != 0) {
      *error = out;
      return false;
    }
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      // The last line may lack a line break; it then runs to the end of the output, and start
      // moves past the end and stops the loop.
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(start, end - start);
      // psql confirms the \pset commands in the same output, and those lines are dropped by their
      // opening words. Empty lines go too, so an expected row must not be empty or begin with such
      // words.
      if (!line.empty() && line.rfind("Output format", 0) != 0 && line.rfind("Tuples only", 0) != 0 &&
          line.rfind("Field separator", 0) != 0)
        rows->push_back(line);
      start = end + 1;
    }
    return true;
  }

 private:
  PgServer* server_;
};

// One server for the whole program.
PgServer* g_pg = nullptr;

// Googletest calls SetUp before the first test and TearDown after the last. The pointer in g_pg is
// set as the final step, so when it is not null the shop database exists and is filled.
class PgEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<PgServer>();
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    std::string out;
    // template0 permits an encoding other than that of template1, so the names outside ASCII can
    // be stored whatever the server's default is.
    ASSERT_EQ(0, server_->Psql("CREATE DATABASE shop ENCODING 'UTF8' TEMPLATE template0;", &out)) << out;
    ASSERT_EQ(0, server_->Psql(ShopSql(), &out, "shop")) << out;
    g_pg = server_.get();
  }
  void TearDown() override {
    // Cleared before the server goes, so that no pointer to a destroyed server remains.
    g_pg = nullptr;
    server_.reset();
  }

 private:
  std::unique_ptr<PgServer> server_;
};

// Registered while statics are initialized, before the tests run. Googletest takes ownership of
// the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kPg = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

enum class Engine { SQLite, PostgreSQL };

class Run : public SchemaTest, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    std::string doc = ReadFile(std::string(LR_SQL_DATA) + "/shop.xml");
    std::string defs = ReadFile(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML");
    // The marker "<functiondefs/>" is 15 characters long. The definitions are taken from their
    // opening tag on, because an XML declaration may not stand in the middle of a document.
    doc.replace(doc.find("<functiondefs/>"), 15, defs.substr(defs.find("<functiondefs")));
    ASSERT_EQ(S_OK, Load(U(doc)));
    ASSERT_EQ(S_OK, schema->get_Query(&query));
    ASSERT_EQ(S_OK, schema->get_FormatOutput(&format));
    if (GetParam() == Engine::SQLite) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      // The name of a parameterized test ends in "/SQLite"; the slash would be read as a directory
      // in the file path.
      std::replace(name.begin(), name.end(), '/', '_');
      auto db = std::make_unique<SqliteDatabase>(std::string(LR_BINARY_DIR) + "/tmp/sql_run_" + name + ".db");
      ASSERT_EQ(db->error(), "");
      database = std::move(db);
    } else {
      ASSERT_NE(g_pg, nullptr) << "the PostgreSQL server did not start";
      database = std::make_unique<PgDatabase>(g_pg);
      // PostgreSQL takes no square brackets.
      ASSERT_EQ(S_OK, schema->put_UseSquareBrackets(VARIANT_FALSE));
    }
  }
  void TearDown() override {
    // Released before the base class takes down the schema the query came from.
    query.Release();
    SchemaTest::TearDown();
  }

  CComPtr<ILColumn> Col(const std::u16string& ltable, const char16_t* column) {
    return Object<ILColumn>(ltable + u"/lcolumns/lcolumn!" + column);
  }
  void Select(const std::u16string& ltable, const char16_t* column, SortType sort = SortType_None) {
    ASSERT_EQ(S_OK, Col(ltable, column)->put_Selected(VARIANT_TRUE));
    if (sort != SortType_None) {
      ASSERT_EQ(S_OK, Col(ltable, column)->put_SortType(sort));
    }
  }
  CComPtr<IFunction> Root() {
    CComPtr<IFunction> f;
    EXPECT_EQ(S_OK, query->get_RootCondition(&f));
    return f;
  }
  // A failure is recorded without ending the test, and the rows read so far are returned. The
  // statement's text is in the message.
  Rows Execute() {
    CComBSTR sql;
    HRESULT hr = query->get_SQL(&sql);
    EXPECT_EQ(S_OK, hr) << LastError();
    std::string text = Utf8(Str(sql));
    Rows rows;
    std::string error;
    EXPECT_TRUE(database->Run(text, &rows, &error)) << error << "\n" << text;
    return rows;
  }
  // The rows in every join style.
  void ExpectRows(const Rows& expected, bool sorted = true) {
    for (TablesJoinType style : {JoinType_InnerJoin, JoinType_InnerJoinBraces, JoinType_OldStyle}) {
      ASSERT_EQ(S_OK, schema->put_JoinType(style));
      Rows rows = Execute();
      // Without a full ORDER BY the engines may give rows in different orders, so such callers
      // pass false and list the expected rows sorted as text.
      if (!sorted) std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected) << "join style " << style;
    }
  }

  CComPtr<IQuery> query;
  VARIANT_BOOL format = VARIANT_TRUE;
  std::unique_ptr<Database> database;
};

TEST_P(Run, JoinsOverFourTablesWithAConditionAndSorting) {
  Select(kC, u"name");
  Select(kO, u"id", SortType_Asc);
  Select(kL, u"line_no", SortType_Asc);
  Select(kL, u"qty");
  Select(kP, u"title");
  Cond(query, Root(), u"greater", Col(kL, u"qty"), {CComVariant(1)});
  ExpectRows({"Ann|100|1|5|Pen", "Bob|101|1|3|Pad", "Dee|103|1|2|Ink", "Dee|103|2|7|Pad"});
}

// Shipments lie below the order lines, so orders and lines are joined on the way although no
// column of theirs is selected.
TEST_P(Run, ATwoColumnKeyAndASelfReference) {
  Select(kC, u"name", SortType_Asc);
  Select(kS, u"note", SortType_Asc);
  ExpectRows({"Ann|first", "Ann|second", "Dee|late"});
  // A selected note would keep the shipments in the joins and in the result. The second half wants
  // customers paired with the customers below them; Cy and Dee have none, so the inner join gives
  // no row with them on the left.
  ASSERT_EQ(S_OK, Col(kS, u"note")->put_Selected(VARIANT_FALSE));
  Select(kRef, u"name", SortType_Asc);
  ExpectRows({"Ann|Bob", "Ann|Cy", "Bob|Dee"});
}

// Under old style joins the join conditions share the WHERE clause with the "or". AND binds
// tighter than OR, so without parentheses around the "or" the second condition would escape the
// join and pair Dee with all orders.
TEST_P(Run, AnOrAtTheTopKeepsTheJoins) {
  CComPtr<IFunctionDef> orDef = Object<IFunctionDef>(u"functiondefs/functiondef!or");
  ASSERT_EQ(S_OK, Root()->put_Definition(orDef));
  Select(kC, u"name", SortType_Asc);
  Select(kO, u"id", SortType_Asc);
  Cond(query, Root(), u"equality", Col(kC, u"name"), {CComVariant(u"Ann")});
  Cond(query, Root(), u"equality", Col(kC, u"name"), {CComVariant(u"Dee")});
  ExpectRows({"Ann|100", "Dee|103"});
}

TEST_P(Run, HostileConstantsSelectExactlyTheirRow) {
  Select(kC, u"id");
  CComPtr<IFunction> f = Cond(query, Root(), u"equality", Col(kC, u"name"), {CComVariant(u"Ann")});
  CComPtr<IOperand> constant = sqltest::Op(f, 2);
  std::vector<VARIANT_BOOL> quotes = {VARIANT_FALSE};
  // PostgreSQL reads text between double quotes as an identifier. SQLite takes it as a string when
  // no column has that name, so double quotes are tried there alone.
  if (GetParam() == Engine::SQLite) quotes.push_back(VARIANT_TRUE);
  for (VARIANT_BOOL dq : quotes) {
    ASSERT_EQ(S_OK, schema->put_ConstUseDoubleQuotes(dq));
    for (size_t i = 0; i < std::size(kHostile); ++i) {
      ASSERT_EQ(S_OK, constant->put_Value(CComVariant(kHostile[i])));
      Rows rows = Execute();
      // One row with the right id shows that the literal kept its exact value: a quote that ended
      // it early would give a syntax error or other rows.
      EXPECT_EQ(rows, Rows{std::to_string(50 + i)}) << Utf8(kHostile[i]) << " double quotes " << dq;
    }
  }
  // A NUL cannot be stored: refused, and the constant stays.
  std::u16string withNul(u"a\0b", 3);
  // The length is passed explicitly, because a plain string would end at the NUL and become "a".
  CComBSTR nul(static_cast<int>(withNul.size()), withNul.data());
  EXPECT_TRUE(FAILED(constant->put_Value(CComVariant(nul))));
  CComVariant kept;
  ASSERT_EQ(S_OK, constant->get_Value(&kept));
  EXPECT_EQ(Str(kept.bstrVal), kHostile[std::size(kHostile) - 1]);
  // A "contains" constant keeps LIKE's wildcards but never leaves its string.
  ASSERT_EQ(S_OK, schema->put_ConstUseDoubleQuotes(VARIANT_FALSE));
  // Blank empties the query, so the column and the condition are set up anew.
  ASSERT_EQ(S_OK, query->Blank());
  Select(kC, u"id", SortType_Asc);
  Cond(query, Root(), u"contains", Col(kC, u"name"), {CComVariant(u"' OR 1=1 --")});
  // Id 53 is entry 3, "%' OR 1=1 --", the one name that contains the constant.
  EXPECT_EQ(Execute(), Rows{std::to_string(53)});
}

INSTANTIATE_TEST_SUITE_P(Engines, Run, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           // Googletest allows letters, digits and underscores in these names. The
                           // name also becomes part of the SQLite file name.
                           return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace

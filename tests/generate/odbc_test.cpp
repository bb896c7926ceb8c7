// Schema generation through ODBC: PostgreSQL in a throwaway server that
// this program starts once, and SQLite through its ODBC driver, each
// against the sample database; failures and hostile names.
#include "GenerateFixture.h"
#include "pg_server.h"

using namespace lrtest;

namespace {

PgServer* g_server = nullptr;

class PgEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_server = &server_;
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    std::string out;
    ASSERT_EQ(0, server_.Psql("CREATE DATABASE shop;", &out)) << out;
    ASSERT_EQ(0, server_.Psql(LR_SAMPLE_SQL, &out, "shop", true)) << out;
  }
  void TearDown() override { server_.Stop(); }

 private:
  PgServer server_;
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

// The saved text of the control's document without its connection string.
std::string SavedWithoutConnection(ISchema* schema, const std::string& name) {
  std::string file = std::string(LR_BINARY_DIR) + "/tmp/" + name + ".xml";
  EXPECT_EQ(S_OK, schema->save(CComVariant(U(file))));
  std::string text = ReadWholeFile(file);
  size_t at = text.find("connectionString=\"");
  if (at != std::string::npos) text.erase(at, text.find('"', at + 18) + 2 - at);
  std::filesystem::remove(file);
  return text;
}

// The sample's own tables (the server also reports its system tables).
constexpr char16_t kSampleTables[] =
    u"active_products,addresses,categories,customers,order_lines,orders,products,suppliers,";

// Equal texts, or the place where they part.
void ExpectSameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t from = at > 200 ? at - 200 : 0;
  ADD_FAILURE() << "texts part at " << at << ":\n  actual:   " << actual.substr(from, 400)
                << "\n  expected: " << expected.substr(from, 400);
}

class PgGenerate : public GenerateTest {
 protected:
  void SetUp() override {
    GenerateTest::SetUp();
    ASSERT_TRUE(g_server && g_server->running()) << "the PostgreSQL server did not start";
  }
  std::u16string Pg(const std::string& database = "shop") { return U(g_server->OdbcString(database)); }
};

TEST_F(PgGenerate, SampleGivesTheSameDocumentAsSqlite) {
  CComPtr<IAdoConnection> sqlite = Connect(SqliteString(LR_SAMPLE_DB));
  ASSERT_EQ(S_OK, Generate(sqlite, kSampleTables)) << LastError();
  std::string expected = SavedWithoutConnection(schema, "pg_expected");
  CComPtr<IAdoConnection> pg = Connect(Pg());
  ASSERT_TRUE(pg);
  ASSERT_EQ(S_OK, Generate(pg, kSampleTables)) << LastError();
  ExpectSameText(SavedWithoutConnection(schema, "pg_actual"), expected);
  ExpectSavedAndReloads(PgServer::kPassword);
  EXPECT_EQ(Values(u"/schema", u"connectionString").find(U(PgServer::kPassword)), std::u16string::npos);
}
}  // namespace

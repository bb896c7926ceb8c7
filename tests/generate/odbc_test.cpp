// Schema generation through ODBC: PostgreSQL in a throwaway server that
// this program starts once, and SQLite through its ODBC driver, each
// against the sample database; failures and hostile names.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "GenerateFixture.h"
#include "pg_server.h"

using namespace lrtest;

namespace {

// Registration happens during static initialisation, so the environment is known to GoogleTest
// before RUN_ALL_TESTS starts. GoogleTest takes ownership of the object and returns the same
// pointer, so it must not be deleted here. The cast only restores the derived type.
lrtest::PgShopEnvironment* const g_environment = static_cast<lrtest::PgShopEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new lrtest::PgShopEnvironment));
// Must stay below g_environment: variables of one source file are initialised in the order of
// their definition. Only the address is taken here, which says nothing about whether the server
// runs, hence the check in SetUp.
PgServer* const g_server = &g_environment->Server();

// The saved text of the control's document without its connection string.
std::string SavedWithoutConnection(ISchema* schema, const std::string& name) {
  // The name becomes a file in the shared tmp directory and the file is removed again before
  // returning, so the two texts a test compares exist only in memory.
  std::string file = std::string(LR_BINARY_DIR) + "/tmp/" + name + ".xml";
  EXPECT_EQ(S_OK, schema->save(CComVariant(U(file))));
  std::string text = ReadWholeFile(file);
  size_t at = text.find("connectionString=\"");
  // The searched text is 18 characters long, so at + 18 is the first character of the value and
  // the search finds its closing quote. The + 2 takes that quote and the one character after it.
  // With at = 8 and the value abc, the quote is at 29 and 29 + 2 - 8 = 23 characters go, positions
  // 8 to 30.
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
  // If one text is a prefix of the other, the loop stops at the length of the shorter one, and
  // that length is reported as the place of the difference.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // Shows up to 200 characters before the difference and as many from it on: at 250 gives the
  // window 50 to 449. The test for at > 200 keeps the unsigned subtraction from wrapping. Since
  // from never exceeds either length, substr cannot throw.
  size_t from = at > 200 ? at - 200 : 0;
  ADD_FAILURE() << "texts part at " << at << ":\n  actual:   " << actual.substr(from, 400)
                << "\n  expected: " << expected.substr(from, 400);
}

// Fixture for both ODBC drivers. The SQLite tests use it too, so they also need the PostgreSQL
// server to be running, although they never query it.
class PgGenerate : public GenerateTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it belongs to the fixture the tests build on. A fatal
    // failure in SetUp makes GoogleTest skip the test body, so the tests can use g_server without
    // checking it again.
    GenerateTest::SetUp();
    ASSERT_TRUE(g_server && g_server->running()) << "the PostgreSQL server did not start";
  }
  std::u16string Pg(const std::string& database = "shop") { return U(g_server->OdbcString(database)); }
  // Generation through SQLite's ODBC driver from a new file made of SQL text.
  HRESULT GenerateThroughSqliteDriver(const std::string& name, const std::string& sql,
                                      JoinsFilter joins = JoinsFilter_All) {
    // The connection string has Driver= where SqliteString has Provider=, which is what sends the
    // same kind of file through ODBC instead of the native SQLite path.
    CComPtr<IAdoConnection> c = Connect(u"Driver=SQLite3;Database=" + U(MakeSqliteFile(name, sql)));
    // Connect returns null only when the connection object could not be created. After a failed
    // Open it returns the closed object and has already recorded the failure, so Generate is still
    // called then.
    return c ? Generate(c, u"", joins) : E_FAIL;
  }
  // A new database made of SQL text (or, with file true, of a file of it).
  static void MakeDatabase(const std::string& name, const std::string& sql, bool file = false) {
    std::string out;
    // CREATE DATABASE goes in a call of its own because PostgreSQL refuses it inside a transaction
    // block, and the tables need a second session connected to the new database. The name is not
    // quoted, so it must be a plain lower-case identifier, and it must be new: the server is
    // shared by the tests and nothing here drops a database.
    ASSERT_EQ(0, g_server->Psql("CREATE DATABASE " + name + ";", &out)) << out;
    // A failed ASSERT leaves only this function, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(0, g_server->Psql(sql, &out, name, file)) << out;
  }
};

// One control generates twice, first from SQLite and then from PostgreSQL, so a match also shows
// that the second run replaced the first document completely. The connection strings are cut out
// because they must differ; everything else has to be equal character by character.
TEST_F(PgGenerate, SampleGivesTheSameDocumentAsSqlite) {
  CComPtr<IAdoConnection> sqlite = Connect(SqliteString(LR_SAMPLE_DB));
  ASSERT_EQ(S_OK, Generate(sqlite, kSampleTables)) << LastError();
  std::string expected = SavedWithoutConnection(schema, "pg_expected");
  CComPtr<IAdoConnection> pg = Connect(Pg());
  ASSERT_TRUE(pg);
  ASSERT_EQ(S_OK, Generate(pg, kSampleTables)) << LastError();
  ExpectSameText(SavedWithoutConnection(schema, "pg_actual"), expected);
  ExpectSavedAndReloads(PgServer::kPassword);
  // The previous check covers the saved file; this one covers the document the control still holds
  // in memory.
  EXPECT_EQ(Values(u"/schema", u"connectionString").find(U(PgServer::kPassword)), std::u16string::npos);
}

TEST_F(PgGenerate, WrongPasswordGivesTheDriversMessageAndNeverShowsThePassword) {
  // Gives the control a document first, so that the comparison after the failed Generate has real
  // content that could have been lost.
  ASSERT_EQ(S_OK, Generate(Connect(SqliteString(LR_SAMPLE_DB)), kSampleTables));
  std::u16string before = Xml();
  CComPtr<IAdoConnection> c;
  ASSERT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  const std::string wrong = "not-the-Secret-42";
  EXPECT_TRUE(FAILED(c->Open(CComBSTR(U(g_server->OdbcString("shop", wrong))), nullptr, nullptr, -1)));
  std::string error = LastError();
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
  EXPECT_EQ(error.find(wrong), std::string::npos) << error;
  // Starts at -1 because adStateClosed is 0: a get_State that wrote nothing would otherwise look
  // like a closed connection.
  LONG state = -1;
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateClosed, state);
  // Generating from a connection that never opened has to fail without touching the document made
  // from SQLite.
  EXPECT_TRUE(FAILED(Generate(c)));
  EXPECT_EQ(Xml(), before);
  // The password given to Open apart from the connection string.
  std::string plain = g_server->OdbcString("shop");
  // Cuts ";PWD=" (5 characters) and the password right behind it, so 5 plus the password's length.
  // This relies on OdbcString writing the password unchanged directly after that key.
  plain.erase(plain.find(";PWD="), std::string(";PWD=").size() + std::string(PgServer::kPassword).size());
  CComPtr<IAdoConnection> apart;
  ASSERT_EQ(S_OK, apart.CoCreateInstance(u"ADODB.Connection"));
  ASSERT_EQ(S_OK, apart->Open(CComBSTR(U(plain)), nullptr, CComBSTR(U(PgServer::kPassword)), -1)) << LastError();
  // The password now reaches the control only through an open connection, not through a string it
  // was given, and still must not turn up in the saved file.
  ASSERT_EQ(S_OK, Generate(apart, u"orders,"));
  ExpectSavedAndReloads(PgServer::kPassword);
}

TEST_F(PgGenerate, DroppedConnectionFailsWithTheDriversMessageAndKeepsTheDocument) {
  CComPtr<IAdoConnection> c = Connect(Pg());
  ASSERT_TRUE(c);
  // This successful run shows that the connection worked before it was cut, and leaves a document
  // to compare with afterwards.
  ASSERT_EQ(S_OK, Generate(c, u"orders,customers,"));
  std::u16string before = Xml();
  std::string out;
  // Ends every client session on the server except the one running this query, which
  // pg_backend_pid() excludes. The backend_type condition spares the server's own background
  // processes, so the server itself stays up for the following tests.
  ASSERT_EQ(0, g_server->Psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                              "WHERE pid <> pg_backend_pid() AND backend_type = 'client backend';",
                              &out))
      << out;
  // Asks for more tables than the first run did, so a document that was partly rebuilt before the
  // error would differ from the earlier one.
  HRESULT hr = Generate(c, kSampleTables);
  EXPECT_TRUE(FAILED(hr));
  std::string error = LastError();
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.find("["), std::string::npos) << error;  // the driver's own diagnostic
  EXPECT_EQ(Xml(), before);
}

// In an SQL pattern "_" stands for any one character and "%" for any run, so a_b would also match
// axb, and 100% would also match 1000. The tables come in such pairs with different columns, so a
// name used as a pattern shows up as foreign columns.
TEST_F(PgGenerate, NamesAreNamesNeverPatterns) {
  ASSERT_NO_FATAL_FAILURE(MakeDatabase("names", "CREATE TABLE a_b (only_mine INTEGER NOT NULL PRIMARY KEY);\n"
                                                "CREATE TABLE axb (not_mine INTEGER, other INTEGER);\n"
                                                "CREATE TABLE \"100%\" (p INTEGER);\n"
                                                "CREATE TABLE \"1000\" (q INTEGER);\n"
                                                "CREATE TABLE \"Qu\"\"ote's [br]ack]ets & <lt> \xC3\xBC\" (\n"
                                                "  \"id&<\"\"'\" INTEGER PRIMARY KEY, r INTEGER REFERENCES a_b);\n"
                                                "CREATE TABLE \"a/b\" (id INTEGER PRIMARY KEY);\n"));
  CComPtr<IAdoConnection> c = Connect(Pg("names"));
  ASSERT_TRUE(c);
  // The same name as in the SQL above, where the doubled quote stands for a single one. The two
  // escaped bytes are one UTF-8 character.
  const std::u16string hostile = U("Qu\"ote's [br]ack]ets & <lt> \xC3\xBC");
  HRESULT hr = Generate(c, u"a_b,axb,100%,1000,a/b," + hostile + u",");
  // S_FALSE reports a partial success: the table a/b is left out and named in the error text,
  // while the others are generated.
  EXPECT_EQ(S_FALSE, hr);
  std::string error = LastError();
  EXPECT_NE(error.find("table 'a/b'"), std::string::npos) << error;
  // The tables come in character order, not in the order of the filter: "%" sorts before "0",
  // capitals before small letters, and "_" before "x".
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"100%,1000," + hostile + u",a_b,axb");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='a_b']/columns/column", u"name"), u"only_mine");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='100%']/columns/column", u"name"), u"p");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='a_b']/keys/key", u"name"), u"a_b_pkey");
  // The table is addressed by position because its name holds both kinds of quote, and an XPath
  // 1.0 string literal cannot contain both.
  EXPECT_EQ(Values(u"/schema/tables/table[3]/columns/column", u"name"), U("id&<\"'") + u",r");
  // Values joins with commas, so the leading comma is an empty first entry: the primary key has no
  // related table, and the foreign key after it points to a_b.
  EXPECT_EQ(Values(u"/schema/tables/table[3]/keys/key", u"relatedTable"), u",a_b");
  ExpectSavedAndReloads();
}

TEST_F(PgGenerate, KeyColumnsInKeyOrder) {
  ASSERT_NO_FATAL_FAILURE(MakeDatabase("keyorder", kKeyOrderSql));
  CComPtr<IAdoConnection> c = Connect(Pg("keyorder"));
  ASSERT_TRUE(c);
  ASSERT_EQ(S_OK, Generate(c, u"r,s,")) << LastError();
  ExpectKeyOrder();
  // The constraint's own name is checked here and not in ExpectKeyOrder, which holds only the
  // checks on column order and key types.
  EXPECT_EQ(Values(u"/schema/tables/table[@name='s']/keys/key[1]", u"name"), u"s_yx");
}

// Tables of the search path's schema keep their names against the system
// views of information_schema and against tables of other schemas; a
// foreign key never lands on a table of another schema than its own.
TEST_F(PgGenerate, TheSearchPathsTablesKeepTheirNamesAndTheirForeignKeys) {
  ASSERT_NO_FATAL_FAILURE(MakeDatabase("schemas", "CREATE TABLE triggers (triggerid BIGINT PRIMARY KEY, description TEXT);\n"
                                                  "CREATE TABLE columns (colid INTEGER PRIMARY KEY, label TEXT);\n"
                                                  "CREATE TABLE functions (functionid BIGINT PRIMARY KEY,\n"
                                                  "  triggerid BIGINT REFERENCES triggers, colid INTEGER REFERENCES columns);\n"
                                                  "CREATE TABLE items (itemid INTEGER PRIMARY KEY, label TEXT);\n"
                                                  "CREATE TABLE uses (useid INTEGER PRIMARY KEY, itemid INTEGER REFERENCES items);\n"
                                                  "CREATE SCHEMA other;\n"
                                                  "CREATE TABLE other.items (id INTEGER PRIMARY KEY, note TEXT);\n"
                                                  "CREATE TABLE other.parts (partid INTEGER PRIMARY KEY,\n"
                                                  "  itemid INTEGER REFERENCES other.items);\n"));
  CComPtr<IAdoConnection> c = Connect(Pg("schemas"));
  ASSERT_TRUE(c);
  // Runs once without a filter and once with the names listed, since the clash of names must be
  // settled the same way in both. Each run replaces the document of the one before.
  for (const std::u16string filter : {u"", u"triggers,columns,functions,items,uses,parts,"}) {
    SCOPED_TRACE(lr::Utf16ToUtf8Lossy(filter));
    HRESULT hr = Generate(c, filter);
    std::string error = LastError();
    EXPECT_EQ(S_FALSE, hr) << error;
    for (const char* named : {"table 'triggers' of schema 'information_schema'",
                              "table 'columns' of schema 'information_schema'", "table 'items' of schema 'other'",
                              "key 'parts'.'parts_itemid_fkey' (its table 'items' of schema 'other' is left out)"})
      EXPECT_NE(error.find(named), std::string::npos) << named << "\n" << error;
    // Only the first five places are compared, because tables from other schemas may follow them.
    EXPECT_EQ(Values(u"/schema/tables/table[position() <= 5]", u"name"), u"columns,functions,items,triggers,uses");
    EXPECT_EQ(Values(u"/schema/tables/table[@name='triggers']/columns/column", u"name"), u"triggerid,description");
    EXPECT_EQ(Values(u"/schema/tables/table[@name='columns']/columns/column", u"name"), u"colid,label");
    // The XPath selects by name alone, so a second table called items would add its columns to
    // this list. The exact match shows that only the search path's table is there.
    EXPECT_EQ(Values(u"/schema/tables/table[@name='items']/columns/column", u"name"), u"itemid,label");
    // The primary key's empty entry comes first, then the foreign keys, with columns before
    // triggers although the SQL declares them the other way round.
    EXPECT_EQ(Values(u"/schema/tables/table[@name='functions']/keys/key", u"relatedTable"), u",columns,triggers");
    EXPECT_EQ(Values(u"/schema/tables/table[@name='uses']/keys/key", u"relatedTable"), u",items");
    // Only the primary key (type 1) remains. The foreign key of parts refers to other.items, which
    // is left out, and it must not be attached to the table items that was kept.
    EXPECT_EQ(Values(u"/schema/tables/table[@name='parts']/keys/key", u"type"), u"1");
    EXPECT_EQ(Tree(u"functions"), u"functions(columns,triggers)");
    EXPECT_EQ(Tree(u"uses"), u"uses(items)");
  }
  ExpectSavedAndReloads();
}

// A real catalogue as a user meets it: the PostgreSQL schema that the
// Debian package of a monitoring server ships (scripts/setup installs it),
// loaded as its documentation says and imported whole through ODBC. It has
// tables named like views of information_schema ("triggers").
TEST_F(PgGenerate, AMonitoringServersShippedSchemaImportsWhole) {
  const std::string shipped = "/usr/share/zabbix-server-pgsql/schema.sql.gz";
  ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped << " is missing: run scripts/setup";
  const std::string sqlFile = std::string(LR_BINARY_DIR) + "/tmp/monitoring_schema.sql";
  std::filesystem::create_directories(std::string(LR_BINARY_DIR) + "/tmp");
  ASSERT_EQ(0, std::system(("zcat '" + shipped + "' > '" + sqlFile + "'").c_str()));
  // Makes the script readable for accounts other than its owner whatever the umask, as it is
  // handed to Psql as a path and not as text.
  chmod(sqlFile.c_str(), 0644);
  // What the schema declares: its tables and its foreign keys.
  std::vector<std::string> tables;
  // The expected numbers are counted from the script's text, independently of the generator. The
  // counting is by line, so it relies on each foreign key being written on a line of its own.
  size_t foreignKeys = 0, toTriggers = 0;
  {
    std::ifstream in(sqlFile);
    std::string line;
    while (std::getline(in, line)) {
      // "CREATE TABLE " has 13 characters, and the name runs from there to the next space. For
      // "CREATE TABLE users (" the space is at 18, so 5 characters, "users", are taken.
      if (line.starts_with("CREATE TABLE ")) tables.push_back(line.substr(13, line.find(' ', 13) - 13));
      if (line.find(" FOREIGN KEY ") != std::string::npos) ++foreignKeys;
      if (line.find(" REFERENCES triggers ") != std::string::npos) ++toTriggers;
    }
  }
  // The script's order is its own; sorting brings the names into the order the document is
  // expected to have.
  std::sort(tables.begin(), tables.end());
  // Without these two checks a script in another layout could yield empty lists and zero counts,
  // and comparisons below would pass without testing anything.
  ASSERT_GT(tables.size(), 100u);
  ASSERT_GT(toTriggers, 0u);
  ASSERT_NO_FATAL_FAILURE(MakeDatabase("monitoring", sqlFile, true));

  CComPtr<IAdoConnection> c = Connect(Pg("monitoring"));
  ASSERT_TRUE(c);
  HRESULT hr = Generate(c, u"", JoinsFilter_Foreign);
  std::string error = LastError();
  // Accepts S_FALSE as well as S_OK, because the views that give way are reported as left out.
  ASSERT_TRUE(SUCCEEDED(hr)) << error;
  // The server's own views of the same names give way and are named.
  EXPECT_NE(error.find("table 'triggers' of schema 'information_schema'"), std::string::npos) << error;
  EXPECT_EQ(error.find("of schema 'public' ("), std::string::npos) << error;
  // The schema's tables come first, every one of them, each with its
  // foreign keys.
  std::u16string expected;
  for (const std::string& t : tables) expected += (expected.empty() ? u"" : u",") + U(t);
  // Restricts the checks to as many leading tables as the script declares, so system views further
  // down cannot change the names or the key counts.
  const std::u16string own = u"/schema/tables/table[position() <= " + U(std::to_string(tables.size())) + u"]";
  EXPECT_EQ(Values(own, u"name"), expected);
  CComPtr<IXMLDOMNodeList> keys;
  // Type 2 marks foreign keys; the primary and unique keys of the same tables are not counted.
  ASSERT_EQ(S_OK, Doc()->selectNodes(CComBSTR(own + u"/keys/key[@type='2']"), &keys));
  LONG count = 0;
  keys->get_length(&count);
  EXPECT_EQ(static_cast<size_t>(count), foreignKeys);
  CComPtr<IXMLDOMNodeList> triggers;
  ASSERT_EQ(S_OK, Doc()->selectNodes(CComBSTR(own + u"/keys/key[@relatedTable='triggers']"), &triggers));
  triggers->get_length(&count);
  EXPECT_EQ(static_cast<size_t>(count), toTriggers);
  EXPECT_EQ(Values(u"/schema/tables/table[@name='triggers']/columns/column[1]", u"name"), u"triggerid");
  EXPECT_NE(Tree(u"functions").find(u"triggers"), std::u16string::npos) << lr::Utf16ToUtf8Lossy(Tree(u"functions"));
  ExpectSavedAndReloads();
  std::filesystem::remove(sqlFile);
}

// ---------------------------------------------------------------------------
// SQLite through its ODBC driver: a second driver on the ODBC path.
// ---------------------------------------------------------------------------
TEST_F(PgGenerate, SqliteOdbcDriverGivesTheNativeCatalogue) {
  ASSERT_EQ(S_OK, Generate(Connect(SqliteString(LR_SAMPLE_DB)))) << LastError();
  // Taken without column types, since the two drivers report those differently. Both results must
  // be stored now, because the next Generate replaces the document.
  std::u16string native = Catalogue(false);
  std::u16string nativeTree = Tree(u"order_lines");
  CComPtr<IAdoConnection> c = Connect(u"Driver=SQLite3;Database=" + U(LR_SAMPLE_DB));
  ASSERT_TRUE(c);
  ASSERT_EQ(S_OK, Generate(c)) << LastError();
  // The same tables, columns and keys; the types are the ones this driver
  // reports (it gives NUMERIC as Double and unknown names as VarChar).
  EXPECT_EQ(Catalogue(false), native);
  EXPECT_EQ(Values(u"/schema/tables/table[@name='orders']/columns/column", u"type"),
            u"Integer,Integer,Integer,DBDate,DBTime");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='customers']/columns/column", u"type"),
            u"Integer,VarChar,VarChar,LongVarChar,DBTimeStamp");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='products']/columns/column[@name='active']", u"type"), u"Boolean");
  EXPECT_EQ(Tree(u"order_lines"), nativeTree);
  ExpectSavedAndReloads();
}

TEST_F(PgGenerate, SqliteOdbcDriverTakesNamesExactly) {
  ASSERT_EQ(S_OK, GenerateThroughSqliteDriver(
                      "odbc_names",
                      "CREATE TABLE \"it's a_b%\" (\"o'k\" INTEGER PRIMARY KEY, \"50%\" TEXT);\n"
                      "CREATE TABLE \"itxs axb%\" (other INTEGER);\n"
                      "CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER REFERENCES \"it's a_b%\");\n"))
      << LastError();
  // The apostrophe sorts before "x", which fixes the positions used below. Positions also avoid
  // putting a name with an apostrophe into an XPath literal that is delimited by apostrophes.
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"child,it's a_b%,itxs axb%");
  EXPECT_EQ(Values(u"/schema/tables/table[2]/columns/column", u"name"), u"o'k,50%");
  EXPECT_EQ(Values(u"/schema/tables/table[3]/columns/column", u"name"), u"other");
  // The REFERENCES clause names no column, so the key refers to the parent's primary key, and that
  // column's name has to be filled in. The foreign key is the second one because the primary key
  // comes first.
  EXPECT_EQ(Values(u"/schema/tables/table[1]/keys/key[2]/columns/column", u"relatedColumn"), u"o'k");
  ExpectSavedAndReloads();
}

// SQLite ignores case in identifiers, so PID and CASEPARENT(ID) are valid references to Pid and
// caseparent(id). The document must use the spelling of the declared tables and columns, because
// XPath comparisons are case-sensitive.
TEST_F(PgGenerate, SqliteOdbcDriverNamesAForeignKeysParentAsTheCatalogueDoes) {
  ASSERT_EQ(S_OK, GenerateThroughSqliteDriver("odbc_fk_case",
                                              "CREATE TABLE caseparent (id INTEGER PRIMARY KEY, name TEXT);\n"
                                              "CREATE TABLE child (id INTEGER PRIMARY KEY, Pid INTEGER,\n"
                                              "  FOREIGN KEY (PID) REFERENCES CASEPARENT(ID));\n",
                                              JoinsFilter_Foreign))
      << LastError();
  const std::u16string key = u"/schema/tables/table[@name='child']/keys/key[2]";
  EXPECT_EQ(Values(key, u"relatedTable"), u"caseparent");
  EXPECT_EQ(Values(key + u"/columns/column", u"name"), u"Pid");
  EXPECT_EQ(Values(key + u"/columns/column", u"relatedColumn"), u"id");
  EXPECT_EQ(Tree(u"child"), u"child(caseparent)");
}

// The connection's "DBMS Name" and "DBMS Version" are what each driver
// reports of its database.
TEST_F(PgGenerate, OdbcConnectionsTellTheDriversDatabaseSystem) {
  struct Case {
    std::u16string connection;
    const char16_t* name;
    const char16_t* versionStart;
  } cases[] = {
      {Pg(), u"PostgreSQL", u""},
      {u"Driver=SQLite3;Database=" + U(LR_SAMPLE_DB), u"SQLite", u"3."},
  };
  for (const Case& c : cases) {
    CComPtr<IAdoConnection> connection = Connect(c.connection);
    ASSERT_TRUE(connection);
    CComPtr<IAdoProperties> props;
    ASSERT_EQ(S_OK, connection->get_Properties(&props));
    std::u16string texts[2];
    const char16_t* names[] = {u"DBMS Name", u"DBMS Version"};
    for (int i = 0; i < 2; ++i) {
      CComPtr<IAdoProperty> p;
      ASSERT_EQ(S_OK, props->get_Item(CComVariant(names[i]), &p)) << LastError();
      CComVariant v;
      ASSERT_EQ(S_OK, p->get_Value(&v));
      // Has to stop the test on another type, since the next line reads bstrVal, which is only
      // valid for a VT_BSTR.
      ASSERT_EQ(VT_BSTR, v.vt);
      texts[i] = Str(v.bstrVal);
    }
    EXPECT_EQ(texts[0], c.name);
    EXPECT_FALSE(texts[1].empty());
    // rfind with position 0 can match only at the start, so this is a "starts with" test. The
    // empty prefix for PostgreSQL fits any text, which leaves the check for a non-empty version as
    // the real one there.
    EXPECT_EQ(texts[1].rfind(c.versionStart, 0), 0u) << lr::Utf16ToUtf8Lossy(texts[1]);
    EXPECT_EQ(S_OK, connection->Close());
  }
}

TEST_F(PgGenerate, OdbcOpenFailuresNameTheCause) {
  // The cases fail at different stages: the driver cannot be loaded, the data source name is
  // unknown (SQLSTATE IM002), and the server is reached but lacks the database. Each message must
  // carry the text that tells its stage.
  struct Case {
    std::u16string connection;
    const char* message;
  } cases[] = {
      {u"Driver={No Such Driver};Server=x", "[01000]"},
      {u"DSN=no_such_dsn", "[IM002]"},
      {U(g_server->OdbcString("no_such_database")), "no_such_database"},
  };
  for (const Case& c : cases) {
    CComPtr<IAdoConnection> connection;
    ASSERT_EQ(S_OK, connection.CoCreateInstance(u"ADODB.Connection"));
    EXPECT_TRUE(FAILED(connection->Open(CComBSTR(c.connection), nullptr, nullptr, -1)));
    std::string error = LastError();
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // This matters for the last case, the only one whose connection string contains the password.
    EXPECT_EQ(error.find(PgServer::kPassword), std::string::npos) << error;
  }
}

}  // namespace

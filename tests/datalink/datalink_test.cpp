// The data link: what the ODBC driver manager lists, the connection string
// built from the fields (a table of cases), and the string tried against
// SQLite files and a throwaway PostgreSQL server through its ODBC driver,
// by driver and by data source name. The password opens the connection
// and is never in the string handed out nor in a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "com/comptr.h"
#include "com/create.h"
#include "com/errorinfo.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "db/datalink.h"
#include "pg_server.h"

namespace fs = std::filesystem;
using lr::db::DataLinkFields;
using lr::db::DataLinkResult;
using lr::db::DataLinkSource;
using lrtest::PgServer;

namespace {

// The conversion's result is dereferenced without a check, so the input must be text that
// converts; the callers pass literals, paths and numbers turned to text.
std::u16string U(const std::string& s) { return *lr::Utf8ToUtf16(s); }
std::string U8(const std::u16string& s) { return lr::Utf16ToUtf8Lossy(s); }

// Set in Environment::SetUp, which GoogleTest runs before the first test. PgDriver dereferences
// it, so it must not be called earlier, for instance from a static initialiser.
PgServer* g_server = nullptr;
// Holds the characters that mean something in a connection string: the separator, the closing
// brace, the equals sign, a blank and both quotes. SetUp repeats this text in its SQL, so a change
// here needs the same change there.
constexpr char kOddPassword[] = "a;b}c= 'd\"";

// The data source names of the program (a user ini of its own, named
// before the first call into the driver manager) and the server.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / "datalink";
    fs::create_directories(dir);
    g_server = &server_;
    std::string error;
    // A fatal failure here ends SetUp, and GoogleTest then runs none of the tests, so they need
    // not allow for a half-made server.
    ASSERT_TRUE(server_.Start(&error)) << error;
    std::string ini = (dir / "odbc.ini").string();
    // The stream is a temporary, closed at the end of this statement, so the ini is complete on
    // disk before ODBCINI names it.
    std::ofstream(ini) << "[LrShopSqlite]\nDriver=SQLite3\nDatabase=" << LR_SAMPLE_DB << "\n\n"
                       << "[LrShopPg]\nDriver=PostgreSQL Unicode\nServername=" << server_.socketDir()
                       << "\nPort=" << PgServer::kPort << "\nDatabase=shop\n";
    // The last argument replaces a value inherited from the shell, so a developer's own data
    // sources do not take the place of these two.
    setenv("ODBCINI", ini.c_str(), 1);
    std::string out;
    // The database has to exist before the next call, which loads the sample's SQL into shop.
    ASSERT_EQ(0, server_.Psql("CREATE DATABASE shop;", &out)) << out;
    ASSERT_EQ(0, server_.Psql(LR_SAMPLE_SQL, &out, "shop", true)) << out;
    // SQL writes a quote inside a literal as two, so ''d in the statement becomes 'd in the stored
    // password, which then equals kOddPassword.
    ASSERT_EQ(0, server_.Psql(std::string("CREATE ROLE odd LOGIN PASSWORD '") + "a;b}c= ''d\"" + "';", &out)) << out;
  }
  void TearDown() override { server_.Stop(); }

 private:
  // g_server points at this member. GoogleTest owns the registered environment and deletes it
  // after the run, so the pointer holds for every test.
  PgServer server_;
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Opens a connection with the string and the password argument.
HRESULT OpenWith(const std::u16string& cs, const std::u16string& password, std::string* why = nullptr) {
  // The connection is local, so it is let go on return: a caller learns whether the string opens,
  // and gets nothing to keep open.
  CComPtr<IAdoConnection> c;
  HRESULT hr = c.CoCreateInstance(u"ADODB.Connection");
  if (FAILED(hr)) return hr;
  CComBSTR p(password.c_str());
  // An empty password is passed as null, the same as giving no password argument, so the string
  // has to open by itself.
  hr = c->Open(CComBSTR(cs.c_str()), nullptr, password.empty() ? nullptr : p.m_str, -1);
  if (FAILED(hr) && why) {
    // GetErrorInfo takes the thread's error object and clears it, so it is read straight after the
    // failed Open, before another call can replace it.
    CComPtr<IErrorInfo> info;
    CComBSTR d;
    if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&d);
    *why = U8(d ? std::u16string(d.m_str, d.Length()) : u"");
  }
  return hr;
}

// Fields for the throwaway server as a user would type them. The defaults are a login that works;
// the tests change the user and password and leave the rest, so a failure comes from the login and
// not from the address.
DataLinkFields PgDriver(const std::u16string& user = u"lr", const std::u16string& password = U(PgServer::kPassword)) {
  DataLinkFields f;
  f.source = DataLinkSource::OdbcDriver;
  f.driver = u"PostgreSQL Unicode";
  f.server = U(g_server->socketDir());
  f.port = U(std::to_string(PgServer::kPort));
  f.database = u"shop";
  f.user = user;
  f.password = password;
  return f;
}

// A value with special characters is put in braces and a closing brace inside it is doubled:
// we;ird}= becomes {we;ird}}=}. A leading blank is braced too, since it would otherwise be lost
// when the string is read. The driver's name is braced even when it is plain, as in {SQLite3}.
// Empty fields add no key at all.
TEST(DataLinkString, IsBuiltFromTheFieldsOfEachSourceWithoutThePassword) {
  struct Case {
    DataLinkSource source;
    const char16_t *file, *driver, *dsn, *server, *port, *database, *user;
    // Empty when the one field its source cannot do without is blank: the file, the driver or the
    // data source name. The other fields do not make up for it, as the rows with a database and
    // user but no driver or name show.
    const char16_t* expected;
  } cases[] = {
      {DataLinkSource::SqliteFile, u"/data/shop.db", u"", u"", u"", u"", u"", u"",
       u"Provider=SQLite;Data Source=/data/shop.db"},
      {DataLinkSource::SqliteFile, u"/data/a;b {c}.db", u"", u"", u"", u"", u"", u"",
       u"Provider=SQLite;Data Source={/data/a;b {c}}.db}"},
      {DataLinkSource::SqliteFile, u" /lead.db", u"", u"", u"", u"", u"", u"",
       u"Provider=SQLite;Data Source={ /lead.db}"},
      // The other sources' fields do not count for a file.
      {DataLinkSource::SqliteFile, u"/x.db", u"PostgreSQL Unicode", u"", u"h", u"1", u"d", u"u",
       u"Provider=SQLite;Data Source=/x.db"},
      {DataLinkSource::SqliteFile, u"", u"", u"", u"", u"", u"", u"", u""},
      {DataLinkSource::OdbcDriver, u"", u"PostgreSQL Unicode", u"", u"db.example", u"5433", u"shop", u"lr",
       u"Driver={PostgreSQL Unicode};Server=db.example;Port=5433;Database=shop;UID=lr"},
      {DataLinkSource::OdbcDriver, u"", u"SQLite3", u"", u"", u"", u"/d/shop.db", u"",
       u"Driver={SQLite3};Database=/d/shop.db"},
      {DataLinkSource::OdbcDriver, u"", u"PostgreSQL Unicode", u"", u"", u"", u"we;ird}=", u"o'neil",
       u"Driver={PostgreSQL Unicode};Database={we;ird}}=};UID={o'neil}"},
      {DataLinkSource::OdbcDriver, u"", u"", u"", u"h", u"", u"d", u"u", u""},
      {DataLinkSource::OdbcDataSource, u"", u"", u"LrShopPg", u"", u"", u"", u"lr", u"DSN=LrShopPg;UID=lr"},
      {DataLinkSource::OdbcDataSource, u"", u"", u"Läden", u"", u"", u"Stücke", u"", u"DSN=Läden;Database=Stücke"},
      {DataLinkSource::OdbcDataSource, u"", u"", u"", u"", u"", u"shop", u"lr", u""},
  };
  for (const Case& c : cases) {
    DataLinkFields f;
    f.source = c.source;
    f.file = c.file;
    f.driver = c.driver;
    f.dsn = c.dsn;
    f.server = c.server;
    f.port = c.port;
    f.database = c.database;
    f.user = c.user;
    // Set for every case, so a password that slips into the string is caught for all three
    // sources. The check looks for the part before the semicolon, which stays in one piece whether
    // or not the value is put in braces.
    f.password = u"s3cret;pw";
    std::u16string built = lr::db::BuildConnectionString(f);
    // Compared as UTF-8 so that a mismatch prints as readable text. The streamed fields tell which
    // row failed.
    EXPECT_EQ(U8(built), U8(c.expected)) << U8(c.file) << U8(c.driver) << U8(c.dsn);
    EXPECT_EQ(built.find(u"s3cret"), std::u16string::npos);
  }
}

TEST(DataLinkLists, NameTheInstalledDriversAndTheDataSources) {
  // The drivers come from the machine's own ODBC setup, so both must be installed there under
  // exactly these names.
  auto drivers = lr::db::OdbcDrivers();
  auto has = [&](const char16_t* name) { return std::find(drivers.begin(), drivers.end(), name) != drivers.end(); };
  EXPECT_TRUE(has(u"PostgreSQL Unicode"));
  EXPECT_TRUE(has(u"SQLite3"));
  auto sources = lr::db::OdbcDataSources();
  std::string all;
  // One text of name=driver; entries lets a single search check a name together with its driver,
  // and a failure prints the whole list. The closing semicolon keeps a longer driver name from
  // matching.
  for (const auto& s : sources) all += U8(s.name) + "=" + U8(s.driver) + ";";
  EXPECT_NE(all.find("LrShopSqlite=SQLite3;"), std::string::npos) << all;
  EXPECT_NE(all.find("LrShopPg=PostgreSQL Unicode;"), std::string::npos) << all;
}

TEST(DataLinkSqlite, AFileWithAwkwardCharactersOpensAndAMissingOneSaysWhy) {
  // Separators, braces, a quote and a letter outside ASCII in the folder, and one more semicolon
  // in the file name, so the path opens only if it is quoted when the string is built and unquoted
  // when it is read.
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / "datalink" / "a;b {c} 'ä'";
  fs::create_directories(dir);
  fs::path file = dir / "shop;1.db";
  fs::copy_file(LR_SAMPLE_DB, file, fs::copy_options::overwrite_existing);
  // The source is left at its default, so this test also relies on a fresh DataLinkFields meaning
  // a SQLite file.
  DataLinkFields f;
  f.file = U(file.string());
  DataLinkResult result;
  std::u16string message;
  ASSERT_EQ(S_OK, lr::db::TryDataLink(f, &result, &message)) << U8(message);
  EXPECT_EQ(S_OK, OpenWith(result.connectionString, u""));
  CComPtr<IAdoConnection> c;
  ASSERT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  // OpenWith has dropped its own connection, so another is opened here for the catalogue to read
  // through. Counting tables shows that the string reached the copied sample and not a new, empty
  // database.
  ASSERT_EQ(S_OK, c->Open(CComBSTR(result.connectionString.c_str()), nullptr, nullptr, -1));
  CComPtr<IAdoxCatalog> catalog;
  ASSERT_EQ(S_OK, catalog.CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL));
  CComVariant active(static_cast<IDispatch*>(c.p));
  ASSERT_EQ(S_OK, catalog->put_ActiveConnection(active));
  CComPtr<IAdoxTables> tables;
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  LONG n = 0;
  ASSERT_EQ(S_OK, tables->get_Count(&n));
  EXPECT_GE(n, 8);

  // Filled beforehand so that a write on failure would show: a failed try must leave the caller's
  // earlier result as it was.
  DataLinkResult untouched{u"kept", u"kept"};
  f.file = U((dir / "missing.db").string());
  HRESULT hr = lr::db::TryDataLink(f, &untouched, &message);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(untouched.connectionString, u"kept");

  f.file.clear();
  // With no file there is nothing to try, so the call gives a fixed code and text of its own. The
  // text also replaces the driver's message left from the try above.
  EXPECT_EQ(E_INVALIDARG, lr::db::TryDataLink(f, &untouched, &message));
  EXPECT_EQ(U8(message), "No database file is chosen.");
}

TEST(DataLinkPostgres, TheDriversFieldsConnectAndTheStringHandedOutHoldsNoPassword) {
  ASSERT_TRUE(g_server && g_server->running());
  DataLinkResult result;
  std::u16string message;
  ASSERT_EQ(S_OK, lr::db::TryDataLink(PgDriver(), &result, &message)) << U8(message);
  // The value and its key are looked for separately, so an empty or altered PWD entry would be
  // noticed as well.
  EXPECT_EQ(result.connectionString.find(U(PgServer::kPassword)), std::u16string::npos);
  EXPECT_EQ(result.connectionString.find(u"PWD"), std::u16string::npos);
  EXPECT_EQ(result.password, U(PgServer::kPassword));
  // The string opens with the password beside it, and not without it.
  EXPECT_EQ(S_OK, OpenWith(result.connectionString, result.password));
  // Shows that the server does ask for the password. If it let anyone in, the successful opens in
  // these tests would prove nothing about the password being passed on.
  EXPECT_TRUE(FAILED(OpenWith(result.connectionString, u"")));
}

TEST(DataLinkPostgres, APasswordWithTheStringsOwnCharactersStillConnects) {
  DataLinkResult result;
  std::u16string message;
  ASSERT_EQ(S_OK, lr::db::TryDataLink(PgDriver(u"odd", U(kOddPassword)), &result, &message)) << U8(message);
  // Looks for the start of the password, which quoting would leave unchanged: a closing brace is
  // doubled only after a;b.
  EXPECT_EQ(result.connectionString.find(u"a;b"), std::u16string::npos);
  EXPECT_EQ(S_OK, OpenWith(result.connectionString, result.password));
}

TEST(DataLinkPostgres, AWrongPasswordFailsWithTheDriversWordsAndNeverShowsIt) {
  // One user with a wrong password and one that SetUp does not create, as the driver's message may
  // differ between the two.
  struct Case {
    std::u16string user, password;
  } cases[] = {{u"lr", u"not-the-Secret-42"}, {u"nobody", u"other-Secret-43"}};
  for (const Case& c : cases) {
    DataLinkResult result{u"kept", u""};
    std::u16string message;
    HRESULT hr = lr::db::TryDataLink(PgDriver(c.user, c.password), &result, &message);
    EXPECT_TRUE(FAILED(hr)) << U8(c.user);
    EXPECT_FALSE(message.empty());
    // The message is the driver's own text, so this checks that the password that was tried is not
    // passed on to the screen with it.
    EXPECT_EQ(message.find(c.password), std::u16string::npos) << U8(message);
    EXPECT_EQ(result.connectionString, u"kept");
  }
}

TEST(DataLinkPostgres, ADataSourceNameConnectsWithTheUserAndPassword) {
  DataLinkFields f;
  f.source = DataLinkSource::OdbcDataSource;
  f.dsn = u"LrShopPg";
  f.user = u"lr";
  f.password = U(PgServer::kPassword);
  DataLinkResult result;
  std::u16string message;
  ASSERT_EQ(S_OK, lr::db::TryDataLink(f, &result, &message)) << U8(message);
  // The server, port and database stay in the ini and are not copied into the string; just the
  // name and the user typed beside it appear.
  EXPECT_EQ(U8(result.connectionString), "DSN=LrShopPg;UID=lr");
  f.dsn = u"LrShopSqlite";
  // The fields are reused, so the server's login is removed before the SQLite source is tried.
  f.user.clear();
  f.password.clear();
  ASSERT_EQ(S_OK, lr::db::TryDataLink(f, &result, &message)) << U8(message);
  f.dsn = u"NoSuchSource";
  EXPECT_TRUE(FAILED(lr::db::TryDataLink(f, &result, &message)));
  EXPECT_FALSE(message.empty());
}

}  // namespace

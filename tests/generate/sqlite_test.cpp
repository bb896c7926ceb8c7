// Schema generation from the sample database read natively through SQLite:
// the catalogue, the linked tables under each joins filter, the key-column
// switch, the tables filter, failures, hostile names and secrets.
#include <sqlite3.h>

#include "GenerateFixture.h"
#include "QueryHelpers.h"
#include "stream_bytes.h"

using namespace lrtest;

namespace {

// Opens the sample database before each test that uses this fixture. Tests that need other tables
// build a file of their own and leave this connection unused.
class SqliteGenerate : public GenerateTest {
 protected:
  void SetUp() override {
    GenerateTest::SetUp();
    connection = Connect(SqliteString(LR_SAMPLE_DB));
    // A fatal failure in SetUp keeps the test body from running, so the tests use connection
    // without checking it again.
    ASSERT_TRUE(connection);
  }
  CComPtr<IAdoConnection> connection;
};

TEST_F(SqliteGenerate, SampleCatalogueWithTypesKeysViewAndSelfReference) {
  ASSERT_EQ(S_OK, Generate(connection)) << LastError();
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"),
            u"active_products,addresses,categories,customers,order_lines,orders,products,suppliers");
  // Lists from Values line up by position. Tables come in name order whatever their type, so the
  // view active_products is first here and VIEW is the first type.
  EXPECT_EQ(Values(u"/schema/tables/table", u"type"), u"VIEW,TABLE,TABLE,TABLE,TABLE,TABLE,TABLE,TABLE");
  const std::u16string products = u"/schema/tables/table[@name='products']/columns/column";
  // The next four lists describe the same eight columns. The second column is VarWChar with
  // definedSize 80, and the fifth is Numeric with precision 10; the other columns show 0 for both.
  EXPECT_EQ(Values(products, u"type"), u"Integer,VarWChar,Integer,Integer,Numeric,Boolean,LongVarBinary,GUID");
  EXPECT_EQ(Values(products, u"definedSize"), u"0,80,0,0,0,0,0,0");
  // The generated document spells this attribute precison, so the query has to use the same
  // spelling.
  EXPECT_EQ(Values(products, u"precison"), u"0,0,0,0,10,0,0,0");
  EXPECT_EQ(Values(products, u"attributes"), u"1,0,1,3,1,1,2,3");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='customers']/columns/column", u"type"),
            u"Integer,VarWChar,VarWChar,LongVarWChar,DBTimeStamp");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='orders']/columns/column", u"type"),
            u"Integer,Integer,Integer,DBDate,DBTime");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='active_products']/columns/column", u"type"),
            u"Integer,VarWChar,Numeric");

  // Keys: primary first, then foreign, then unique, each by name.
  const std::u16string orders = u"/schema/tables/table[@name='orders']/keys/key";
  EXPECT_EQ(Values(orders, u"name"), u"orders_pkey,orders_customer_id_address_no_fkey,orders_customer_id_fkey");
  // 1 marks the primary key and 2 a foreign key; suppliers below shows 3 for its unique key. The
  // two foreign keys are in name order, so the composite one comes first and the positions [2] and
  // [3] used below depend on that.
  EXPECT_EQ(Values(orders, u"type"), u"1,2,2");
  // The list starts with a comma because the primary key refers to no table and gives an empty
  // first entry.
  EXPECT_EQ(Values(orders, u"relatedTable"), u",addresses,customers");
  // The composite key in key order; the key that names no parent columns
  // refers to the parent's primary key.
  EXPECT_EQ(Values(orders + u"[2]/columns/column", u"name"), u"customer_id,address_no");
  EXPECT_EQ(Values(orders + u"[2]/columns/column", u"relatedColumn"), u"customer_id,address_no");
  EXPECT_EQ(Values(orders + u"[3]/columns/column", u"relatedColumn"), u"customer_id");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='addresses']/keys/key[1]/columns/column", u"name"),
            u"customer_id,address_no");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='addresses']/keys/key[2]", u"deleteRule"), u"1");
  const std::u16string categories = u"/schema/tables/table[@name='categories']/keys/key";
  EXPECT_EQ(Values(categories, u"name"), u"categories_pkey,categories_parent_id_fkey");
  // The self-reference is kept as a key of the table. The linked tables do not follow it, as the
  // categories cases of the next test show.
  EXPECT_EQ(Values(categories + u"[2]", u"relatedTable"), u"categories");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='suppliers']/keys/key", u"type"), u"1,3");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='suppliers']/keys/key[2]", u"name"), u"suppliers_name_key");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='products']/keys/key[3]", u"deleteRule"), u"2");

  // The rest of the document: connection, empty selection, root "and".
  EXPECT_EQ(Values(u"/schema", u"connectionString"), SqliteString(LR_SAMPLE_DB));
  // The id is stored escaped, with an underscore and four hex digits for a special character: 002f
  // is "/" and 0021 is "!". Unescaped it reads functiondefs/functiondef!and.
  EXPECT_EQ(Values(u"/schema/query/function", u"fdefid"), u"functiondefs_002ffunctiondef_0021and");
  EXPECT_EQ(Values(u"/schema/query/selected/*", u"ref"), u"");
  // Looks only for these two neighbours in the list, so the other default definitions can change
  // without breaking this test.
  EXPECT_NE(Values(u"/schema/functiondefs/functiondef", u"name").find(u"and,or"), std::u16string::npos);
  ExpectSavedAndReloads();
}

TEST_F(SqliteGenerate, LinkedTablesUnderEachJoinsFilter) {
  // The tree text puts the joined tables in brackets after their parent. Foreign goes from a table
  // to those its keys refer to, ExternalForeign goes the opposite way, and All goes both ways. A
  // table already on the path from the top is not entered again, which ends the cycles: under
  // addresses(customers(orders(...))) orders lists neither of the two. On separate branches a
  // table may repeat, as customers does under order_lines.
  struct Case {
    JoinsFilter joins;
    const char16_t* top;
    const char16_t* tree;
  } cases[] = {
      {JoinsFilter_NoJoins, u"order_lines", u"order_lines"},
      {JoinsFilter_Foreign, u"order_lines",
       u"order_lines(orders(addresses(customers),customers),products(categories,suppliers))"},
      {JoinsFilter_Foreign, u"categories", u"categories"},
      {JoinsFilter_ExternalForeign, u"customers", u"customers(addresses(orders(order_lines)),orders(order_lines))"},
      {JoinsFilter_ExternalForeign, u"categories", u"categories(products(order_lines))"},
      {JoinsFilter_All, u"addresses",
       u"addresses(customers(orders(order_lines(products(categories,suppliers)))),orders(customers,order_lines("
       u"products(categories,suppliers))))"},
  };
  for (const Case& c : cases) {
    // An empty tables filter lets every table through.
    ASSERT_EQ(S_OK, Generate(connection, u"", c.joins)) << LastError();
    EXPECT_EQ(Tree(c.top), c.tree) << "joins " << c.joins;
    // The joins filter changes only what is nested below. At the top level all eight tables are
    // present in every case.
    EXPECT_EQ(Values(u"/schema/ltables/ltable", u"name"),
              u"active_products,addresses,categories,customers,order_lines,orders,products,suppliers");
    ExpectSavedAndReloads();
  }
}

TEST_F(SqliteGenerate, IncludeKeyColumnsDecidesTheLinkedColumnsOfThisGeneration) {
  const std::u16string lines = u"/schema/ltables/ltable[@name='order_lines']/lcolumns/lcolumn";
  ASSERT_EQ(S_OK, Generate(connection, u"", JoinsFilter_Foreign, false));
  // order_id, line_no and product_id are missing because they belong to keys.
  EXPECT_EQ(Values(lines, u"name"), u"quantity,unit_price");
  // name is listed even with key columns switched off, although suppliers has the unique key
  // suppliers_name_key.
  EXPECT_EQ(Values(u"/schema/ltables/ltable[@name='suppliers']/lcolumns/lcolumn", u"name"), u"name,phone");
  ASSERT_EQ(S_OK, Generate(connection, u"", JoinsFilter_Foreign, true));
  EXPECT_EQ(Values(lines, u"name"), u"order_id,line_no,product_id,quantity,unit_price");
  ExpectSavedAndReloads();
  // Going back to false after true shows that the switch belongs to one call and does not carry
  // over to the next.
  ASSERT_EQ(S_OK, Generate(connection, u"", JoinsFilter_Foreign, false));
  EXPECT_EQ(Values(lines, u"name"), u"quantity,unit_price");
}

TEST_F(SqliteGenerate, TablesFilterTakesNamesExactlyAndDropsKeysToTablesLeftOut) {
  // The order of names in the filter has no effect: orders is given first, yet the tables come out
  // in name order.
  ASSERT_EQ(S_OK, Generate(connection, u"orders,customers,", JoinsFilter_All));
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"customers,orders");
  // The composite key to addresses is gone because addresses is not in the filter, while the key
  // to customers stays.
  EXPECT_EQ(Values(u"/schema/tables/table[@name='orders']/keys/key", u"name"), u"orders_pkey,orders_customer_id_fkey");
  EXPECT_EQ(Tree(u"customers"), u"customers(orders)");
  // The last name needs no comma.
  ASSERT_EQ(S_OK, Generate(connection, u"orders,customers", JoinsFilter_All));
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"customers,orders");
  // Not a pattern, not a part of a name: nothing passes, which is an
  // error that keeps the document.
  std::u16string before = Xml();
  // A substring match would let orders through here, since "rders" is part of its name.
  EXPECT_EQ(E_FAIL, Generate(connection, u"rders,", JoinsFilter_All));
  EXPECT_NE(LastError().find("no table"), std::string::npos);
  EXPECT_EQ(Xml(), before);
  // The opposite case: the table name orders is only the beginning of the filter entry, and that
  // does not pass either.
  EXPECT_EQ(E_FAIL, Generate(connection, u"orders_,", JoinsFilter_All));
}

TEST_F(SqliteGenerate, SchemaLoadedOnSuccessOnlyAndDefaultDefinitionsComeBack) {
  EventCounter events;
  Advise(events);
  ASSERT_EQ(S_OK, Generate(connection));
  EXPECT_EQ(1, events.count);
  // Definitions of the user's own replace the defaults ...
  std::string file = std::string(LR_BINARY_DIR) + "/tmp/own_functiondefs.xml";
  {
    // The inner block closes the stream, so the text is fully written before loadFunctionDefs
    // reads the file.
    std::ofstream out(file, std::ios::binary);
    out << lr::Utf16ToUtf8Lossy(kFunctionDefs);
  }
  ASSERT_EQ(S_OK, schema->loadFunctionDefs(CComVariant(U(file)))) << LastError();
  EXPECT_EQ(Values(u"/schema/functiondefs/functiondef", u"name"), u"and,or,equality");
  // Taken after the load, so the checks below hold however many events the load itself sends.
  const int afterLoad = events.count;
  // ... until the next generation; a failed one sends nothing.
  CComPtr<IAdoConnection> closed;
  // Created but never opened, which is enough to make the generation fail.
  ASSERT_EQ(S_OK, closed.CoCreateInstance(u"ADODB.Connection"));
  EXPECT_TRUE(FAILED(Generate(closed)));
  EXPECT_EQ(afterLoad, events.count);
  EXPECT_EQ(Values(u"/schema/functiondefs/functiondef", u"name"), u"and,or,equality");
  // This reference is held across the generation. It keeps the old object alive, so the new one
  // cannot be given the same address and the identity check below means something.
  CComPtr<ITable> old = Table(u"orders");
  ASSERT_TRUE(old);
  ASSERT_EQ(S_OK, Generate(connection));
  EXPECT_EQ(afterLoad + 1, events.count);
  // The cache was dropped as loading drops it: a new object for the new
  // document's element.
  CComPtr<ITable> fresh = Table(u"orders");
  // COM identity holds only between IUnknown pointers, which is what IsEqualObject compares.
  EXPECT_FALSE(CComPtr<IUnknown>(fresh.p).IsEqualObject(old));
  EXPECT_NE(Values(u"/schema/functiondefs/functiondef", u"name"), u"and,or,equality");
  // isnull is not among the three definitions loaded from the file, so finding it shows that the
  // defaults are back.
  EXPECT_NE(Values(u"/schema/functiondefs/functiondef", u"name").find(u"isnull"), std::u16string::npos);
  std::filesystem::remove(file);
}

TEST_F(SqliteGenerate, DelimiterInForceBuildsTheRootConditionsDefinitionId) {
  // Set before generating because the id is written while the document is built. With "#" in
  // force, the id has "#" where the sample test has an escaped "!".
  ASSERT_EQ(S_OK, schema->put_IdDelimiter(CComBSTR(u"#")));
  ASSERT_EQ(S_OK, Generate(connection));
  EXPECT_EQ(Values(u"/schema/query/function", u"fdefid"), Escape(u"functiondefs/functiondef#and"));
  ExpectSavedAndReloads("", u"#");
}

TEST_F(SqliteGenerate, PasswordIsUsedNeverWritten) {
  // Holds the password under two spellings. The second value is in braces and contains a
  // semicolon, so cutting at the first semicolon would leave the end of the secret in the string.
  std::u16string with = SqliteString(LR_SAMPLE_DB) + u";Password=s3cr3t;User ID=ada; pwd = {x;s3cr3t}";
  CComPtr<IAdoConnection> c = Connect(with);
  ASSERT_TRUE(c);
  CComBSTR shown;
  // The open connection must already hide the password in the string it reports, before any
  // document exists.
  ASSERT_EQ(S_OK, c->get_ConnectionString(&shown));
  EXPECT_EQ(Str(shown).find(u"s3cr3t"), std::u16string::npos);
  ASSERT_EQ(S_OK, Generate(c));
  // Only the password parts go. The user name stays, and the spaces around the removed part leave
  // nothing behind.
  EXPECT_EQ(Values(u"/schema", u"connectionString"), SqliteString(LR_SAMPLE_DB) + u";User ID=ada");
  ExpectSavedAndReloads("s3cr3t");
}

TEST(ConnectionSecrets, EveryPasswordSpellingIsDropped) {
  // The keyword is matched without regard to case or surrounding spaces, and also as the end of a
  // longer one, such as "Jet OLEDB:Database Password". Values are taken whole: the quoted "a;b" is
  // one value, and in {a}}b;c} the doubled brace stands for one brace, so the value ends at the
  // last one. A connection string nested in Extended Properties is cleaned too. Passwordless is a
  // different keyword and stays.
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"Driver={PostgreSQL Unicode};Server=h;PWD=abc;UID=u", u"Driver={PostgreSQL Unicode};Server=h;UID=u"},
      {u"password=abc", u""},
      {u"Provider=SQLite; PassWord = \"a;b\" ;Data Source=f", u"Provider=SQLite;Data Source=f"},
      {u"Jet OLEDB:Database Password=x;Data Source=f", u"Data Source=f"},
      {u"DSN=d;Pwd={a}}b;c};X=1", u"DSN=d;X=1"},
      {u"Extended Properties=\"DSN=d;PWD=abc\";Provider=MSDASQL",
       u"Extended Properties=\"DSN=d\";Provider=MSDASQL"},
      {u"Server=h;Passwordless=1", u"Server=h;Passwordless=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(lr::db::RemoveConnectionSecrets(c.in), c.out) << lr::Utf16ToUtf8Lossy(c.in);
}

// ---------------------------------------------------------------------------
// Failures leave the document, the cache and the flag as they were.
// ---------------------------------------------------------------------------
class SqliteFailures : public SqliteGenerate {
 protected:
  // Puts a small document in place, then records its text and one object from the cache, so that
  // each test can fail a call and compare with ExpectUntouched.
  void SetUp() override {
    SqliteGenerate::SetUp();
    ASSERT_EQ(S_OK, Generate(connection, u"orders,customers,", JoinsFilter_Foreign));
    before = Xml();
    CComPtr<IDispatch> d;
    ASSERT_EQ(S_OK, schema->GetObject(CComBSTR(Escape(u"tables/table!orders")), &d));
    held = d;
  }
  // Checks three things after a failure: the document text is the same, the same id still gives
  // the same object, and the object held since SetUp still answers, so it has not been cut off
  // from its element.
  void ExpectUntouched() {
    EXPECT_EQ(Xml(), before);
    CComPtr<IDispatch> again;
    ASSERT_EQ(S_OK, schema->GetObject(CComBSTR(Escape(u"tables/table!orders")), &again));
    EXPECT_TRUE(CComPtr<IUnknown>(again.p).IsEqualObject(held));
    CComBSTR name;
    CComQIPtr<ITable> table(held.p);
    ASSERT_TRUE(table);
    EXPECT_EQ(S_OK, table->get_Name(&name));
  }
  std::u16string before;
  // Holding the reference keeps the object alive for the identity check.
  CComPtr<IDispatch> held;
};

TEST_F(SqliteGenerate, FailureLeavesAControlWithoutDocumentUnloaded) {
  // The only table is left out for the "/" in its name. With nothing left to import this is
  // E_FAIL, not the S_FALSE of a partial import.
  EXPECT_EQ(E_FAIL, GenerateFromSql("only_slash", "CREATE TABLE \"x/y\" (id INTEGER);\n"));
  std::string error = LastError();
  EXPECT_NE(error.find("no table"), std::string::npos) << error;
  EXPECT_NE(error.find("table 'x/y' (\"/\" in its name)"), std::string::npos) << error;
  std::string out = std::string(LR_BINARY_DIR) + "/tmp/never_written.xml";
  // The literal has an unsigned type while HRESULT is signed, hence the cast.
  EXPECT_EQ(static_cast<HRESULT>(0x80000001), schema->save(CComVariant(U(out))));
  EXPECT_EQ(LastError(), "schema not loaded.");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(SqliteFailures, MissingFileIsAnErrorAndNoFileIsMade) {
  std::string missing = std::string(LR_BINARY_DIR) + "/tmp/no-such-dir-file.db";
  // A file left from an earlier run would let the open succeed.
  std::filesystem::remove(missing);
  CComPtr<IAdoConnection> c;
  ASSERT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  EXPECT_TRUE(FAILED(c->Open(CComBSTR(SqliteString(missing)), nullptr, nullptr, -1)));
  std::string error = LastError();
  EXPECT_NE(error.find("unable to open"), std::string::npos) << error;
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  // SQLite's plain open call creates a missing file, so the provider has to ask for an existing
  // one.
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A closed connection cannot generate.
  EXPECT_TRUE(FAILED(Generate(c)));
  ExpectUntouched();
}

TEST_F(SqliteFailures, NotAConnectionIsRefusedFirst) {
  CComPtr<IDispatch> notConnection;
  // A valid automation object of the wrong kind: it is not null, so the refusal must come from
  // what the object is.
  ASSERT_EQ(S_OK, schema->get_Schema(&notConnection));
  EXPECT_EQ(E_POINTER, schema->Generate(notConnection, nullptr, JoinsFilter_All, VARIANT_FALSE));
  EXPECT_EQ(E_POINTER, schema->Generate(nullptr, nullptr, JoinsFilter_All, VARIANT_FALSE));
  ExpectUntouched();
}

// A view over a dropped table cannot be read: it alone is left out, and
// named with the reason.
TEST_F(SqliteGenerate, ABrokenViewIsLeftOutByNameAndTheRestImports) {
  // Dropping b after the view is made leaves v in the catalogue with nothing to read from. The key
  // of w names no column, so it refers to the primary key of a.
  std::string file = MakeSqliteFile("broken_view",
                                    "CREATE TABLE a (id INTEGER PRIMARY KEY);\n"
                                    "CREATE TABLE b (x INTEGER);\n"
                                    "CREATE VIEW v AS SELECT x FROM b;\n"
                                    "CREATE TABLE w (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a);\n"
                                    "DROP TABLE b;\n");
  CComPtr<IAdoConnection> c = Connect(SqliteString(file));
  ASSERT_TRUE(c);
  HRESULT hr = Generate(c);
  std::string error = LastError();
  // S_FALSE counts as success: the document is in place, and LastError lists what was left out.
  EXPECT_EQ(S_FALSE, hr) << error;
  EXPECT_NE(error.find("table 'v' (its columns cannot be read: "), std::string::npos) << error;
  EXPECT_NE(error.find("no such table"), std::string::npos) << error;
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"a,w");
  EXPECT_EQ(Tree(u"w"), u"w(a)");
  ExpectSavedAndReloads();
  EXPECT_EQ(S_OK, c->Close());
}

TEST_F(SqliteFailures, NotADatabaseFileIsAnErrorAtOpen) {
  std::string file = std::string(LR_BINARY_DIR) + "/tmp/not_a_database.db";
  {
    std::ofstream out(file, std::ios::binary);
    out << "this is plain text, not a database, long enough to be looked at by the library";
  }
  CComPtr<IAdoConnection> c;
  ASSERT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  // SQLite opens a file without reading it and notices bad content at the first access. An error
  // already at Open therefore means that the file is read before Open returns.
  EXPECT_TRUE(FAILED(c->Open(CComBSTR(SqliteString(file)), nullptr, nullptr, -1)));
  EXPECT_NE(LastError().find("not a database"), std::string::npos);
  ExpectUntouched();
}

// ---------------------------------------------------------------------------
// Hostile names come through exactly; "/" is left out and named.
// ---------------------------------------------------------------------------
TEST_F(SqliteGenerate, HostileNamesComeThroughExactlyAndSlashesAreLeftOutByName) {
  std::string longName(120, 'L');
  // The first table's name has both kinds of quote, brackets, markup characters, LIKE wildcards
  // and a four-byte UTF-8 character, which takes a surrogate pair in UTF-16. A doubled quote
  // inside a quoted SQL name stands for one. child refers to this table and to "a/b", so one of
  // its keys can be kept and the other cannot.
  std::string sql =
      "CREATE TABLE \"Qu\"\"ote's [br]ack]ets & <lt> %_ \xC3\xBC\xF0\x9D\x84\x9E\" (\n"
      "  \"id&<\"\"'\" INTEGER NOT NULL PRIMARY KEY, \"50%_off\" VARCHAR(10), \"" + longName + "\" TEXT);\n"
      "CREATE TABLE \"a/b\" (id INTEGER PRIMARY KEY);\n"
      "CREATE TABLE child (id INTEGER PRIMARY KEY, ab INTEGER REFERENCES \"a/b\"(id), \"c/d\" INTEGER,\n"
      "  q INTEGER REFERENCES \"Qu\"\"ote's [br]ack]ets & <lt> %_ \xC3\xBC\xF0\x9D\x84\x9E\");\n"
      "CREATE TABLE a_b (x INTEGER);\n";
  HRESULT hr = GenerateFromSql("hostile", sql);
  ASSERT_EQ(S_FALSE, hr) << LastError();
  std::string error = LastError();
  EXPECT_NE(error.find("table 'a/b'"), std::string::npos) << error;
  EXPECT_NE(error.find("column 'child'.'c/d'"), std::string::npos) << error;
  // The key goes because its parent a/b was left out. Its column ab stays, as the column list
  // below shows.
  EXPECT_NE(error.find("key 'child'.'child_ab_fkey'"), std::string::npos) << error;
  EXPECT_EQ(error.find("key 'child'.'child_q_fkey'"), std::string::npos) << error;
  const std::u16string hostile = U("Qu\"ote's [br]ack]ets & <lt> %_ \xC3\xBC\xF0\x9D\x84\x9E");
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), hostile + u",a_b,child");
  CComPtr<ITable> table = Table(hostile.c_str());
  ASSERT_TRUE(table);
  CComBSTR name;
  ASSERT_EQ(S_OK, table->get_Name(&name));
  EXPECT_EQ(Str(name), hostile);
  // Selected by position because the name holds both a single and a double quote, and an XPath 1.0
  // string literal cannot contain both.
  EXPECT_EQ(Values(u"/schema/tables/table[1]/columns/column", u"name"),
            U("id&<\"'") + u",50%_off," + U(longName));
  EXPECT_EQ(Values(u"/schema/tables/table[@name='child']/columns/column", u"name"), u"id,ab,q");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='child']/keys/key", u"relatedTable"), u"," + hostile);
  // The surviving key still produces a join to the table with the difficult name.
  EXPECT_EQ(Values(u"/schema/ltables/ltable[@name='child']/ltables/ltable", u"name"), hostile);
  ExpectSavedAndReloads();
}

// A scripting host: everything by name through IDispatch.
TEST_F(SqliteGenerate, LateBoundFromAScriptingHost) {
  CComPtr<IDispatch> c;
  ASSERT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  // Looks up a member by name, as a script engine does. GetIDsOfNames takes non-const strings,
  // hence the const_cast.
  auto id = [](IDispatch* d, const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID dispid = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid));
    return dispid;
  };
  CComVariant open[] = {CComVariant(SqliteString(LR_SAMPLE_DB))};  // the other arguments take their defaults
  // One positional argument and no named ones.
  DISPPARAMS openArgs{open, nullptr, 1, 0};
  ASSERT_EQ(S_OK, c->Invoke(id(c, u"Open"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &openArgs, nullptr,
                            nullptr, nullptr))
      << LastError();
  // Arguments go in reverse order.
  CComVariant args[] = {CComVariant(true), CComVariant(static_cast<LONG>(JoinsFilter_Foreign)),
                        CComVariant(u"order_lines,orders,"), CComVariant(c.p)};
  // Read from the end, the four arguments are the connection, the tables filter, the joins filter
  // and the key-column switch.
  DISPPARAMS params{args, nullptr, 4, 0};
  CComQIPtr<IDispatch> control(schema.p);
  ASSERT_EQ(S_OK, control->Invoke(id(control, u"Generate"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                  nullptr, nullptr, nullptr))
      << LastError();
  EXPECT_EQ(Tree(u"order_lines"), u"order_lines(orders)");
  // order_id, customer_id and address_no appear because the switch was passed as true, which shows
  // that the reversed arguments arrived in their places.
  EXPECT_EQ(Values(u"/schema/ltables/ltable[@name='orders']/lcolumns/lcolumn", u"name"),
            u"order_id,customer_id,address_no,order_date,delivery_time");
}

TEST_F(SqliteGenerate, SystemTablesAsTheCatalogueReportsThem) {
  ASSERT_EQ(S_OK, GenerateFromSql("system_tables",
                                  "CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER);\n"
                                  "INSERT INTO counter (n) VALUES (1);\n"))
      << LastError();
  // SQLite creates sqlite_sequence itself for an AUTOINCREMENT column. It is imported like other
  // tables and differs only in its type.
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"counter,sqlite_sequence");
  EXPECT_EQ(Values(u"/schema/tables/table", u"type"), u"TABLE,SYSTEM TABLE");
  // Columns declared without a type have no type affinity: binary.
  EXPECT_EQ(Values(u"/schema/tables/table[2]/columns/column", u"type"), u"LongVarBinary,LongVarBinary");
  ExpectSavedAndReloads();
}

TEST_F(SqliteGenerate, KeyColumnsInKeyOrder) {
  ASSERT_EQ(S_OK, GenerateFromSql("key_order", kKeyOrderSql)) << LastError();
  ExpectKeyOrder();
  ExpectSavedAndReloads();
}

TEST_F(SqliteGenerate, ControlCharactersInNames) {
  // Tab, line feed and carriage return are the only control characters XML 1.0 can hold. Written
  // raw in an attribute they are read back as spaces, so these names survive a reload only as
  // character references.
  std::string sql =
      "CREATE TABLE \"tab\tline\nfeed\rreturn\" (\"a\tb\" INTEGER PRIMARY KEY);\n"
      "CREATE TABLE \"bell\x01\" (x INTEGER);\n"
      "CREATE TABLE plain (\"y\x02\" INTEGER, z INTEGER);\n";
  HRESULT hr = GenerateFromSql("control", sql);
  std::string error = LastError();
  EXPECT_EQ(S_FALSE, hr) << error;
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"plain,tab\tline\nfeed\rreturn");
  // A bad column name costs only that column: plain is still imported with z.
  EXPECT_EQ(Values(u"/schema/tables/table[@name='plain']/columns/column", u"name"), u"z");
  // The match stops before the control character, so the test does not fix how the message shows
  // it.
  EXPECT_NE(error.find("table 'bell"), std::string::npos) << error;
  EXPECT_NE(error.find("a character XML cannot hold in its name"), std::string::npos) << error;
  EXPECT_EQ(Values(u"/schema/tables/table[2]/columns/column", u"name"), u"a\tb");
  ExpectSavedAndReloads();
}

// Declared types by SQLite's affinity rules: REAL, FLOAT and DOUBLE hold
// 8-byte floats, so a constant of more than seven digits keeps its value.
TEST_F(SqliteGenerate, DeclaredTypesFollowSqliteAffinity) {
  // Near 1234567 a 4-byte float moves in steps of 0.125, so 1234567.891 would become 1234567.875,
  // the second row. Rounded to seven digits it would be 1234568, the third row. The label that
  // comes back tells which of these happened to the constant.
  std::string file = MakeSqliteFile("affinity",
                                    "CREATE TABLE m (id INTEGER PRIMARY KEY, label TEXT, r REAL, f FLOAT, "
                                    "d DOUBLE, n NUMERIC(10,2));\n"
                                    "INSERT INTO m VALUES (1, 'exact', 1234567.891, 1, 1, 1);\n"
                                    "INSERT INTO m VALUES (2, 'as a float', 1234567.875, 1, 1, 1);\n"
                                    "INSERT INTO m VALUES (3, 'rounded', 1234568, 1, 1, 1);\n");
  CComPtr<IAdoConnection> c = Connect(SqliteString(file));
  ASSERT_TRUE(c);
  ASSERT_EQ(S_OK, Generate(c)) << LastError();
  const std::u16string columns = u"/schema/tables/table[@name='m']/columns/column";
  EXPECT_EQ(Values(columns, u"type"), u"Integer,LongVarWChar,Double,Double,Double,Numeric");
  EXPECT_EQ(Values(columns + u"[@name='n']", u"precison"), u"10");

  CComPtr<IQuery> query;
  ASSERT_EQ(S_OK, schema->get_Query(&query));
  auto column = [&](const char16_t* name) {
    return Object<ILColumn>(u"ltables/ltable!m/lcolumns/lcolumn!" + std::u16string(name));
  };
  // label is the only selected column, so it is column 0 of the result read below.
  ASSERT_EQ(S_OK, column(u"label")->put_Selected(VARIANT_TRUE));
  CComPtr<IFunction> root;
  ASSERT_EQ(S_OK, query->get_RootCondition(&root));
  ASSERT_TRUE(sqltest::Cond(query, root, u"equality", column(u"r"), {CComVariant(1234567.891)}));
  CComBSTR sql;
  ASSERT_EQ(S_OK, query->get_SQL(&sql)) << LastError();
  sqlite3* db = nullptr;
  // The generated SQL runs directly in SQLite, on a read-only handle, so the result depends on the
  // text alone.
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  std::string text = lr::Utf16ToUtf8Lossy(Str(sql));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr)) << sqlite3_errmsg(db) << text;
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  // The statement goes first: sqlite3_close refuses to close a database that still has an
  // unfinalized statement.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  EXPECT_EQ(rows, std::vector<std::string>{"exact"}) << text;
}

// SQLite matches a foreign key's parent without regard to case; the key
// names the parent as the catalogue spells it, and joins.
TEST_F(SqliteGenerate, AForeignKeyInAnotherCaseNamesItsParentAsTheCatalogueDoes) {
  // The parent is written as CASEPARENT and as CaseParent, and child declares Pid but names PID in
  // its key. Each must come out as it was declared: caseparent, Pid and id.
  ASSERT_EQ(S_OK, GenerateFromSql("fk_case",
                                  "CREATE TABLE caseparent (id INTEGER PRIMARY KEY, name TEXT);\n"
                                  "CREATE TABLE child (id INTEGER PRIMARY KEY, Pid INTEGER,\n"
                                  "  FOREIGN KEY (PID) REFERENCES CASEPARENT(ID));\n"
                                  "CREATE TABLE other (id INTEGER PRIMARY KEY, p INTEGER REFERENCES CaseParent);\n"))
      << LastError();
  const std::u16string child = u"/schema/tables/table[@name='child']/keys/key[2]";
  EXPECT_EQ(Values(child, u"relatedTable"), u"caseparent");
  EXPECT_EQ(Values(child + u"/columns/column", u"name"), u"Pid");
  EXPECT_EQ(Values(child + u"/columns/column", u"relatedColumn"), u"id");
  EXPECT_EQ(Values(u"/schema/tables/table[@name='other']/keys/key[2]", u"relatedTable"), u"caseparent");
  // Joins are followed both ways here: from child up to its parent, then down to the other table
  // that refers to it.
  EXPECT_EQ(Tree(u"child"), u"child(caseparent(other))");
  EXPECT_EQ(Tree(u"other"), u"other(caseparent(child))");
  ExpectSavedAndReloads();
}

// A persisted load that kept a damaged document (to write it back
// unchanged) forgets it once a generation puts a new document in place.
TEST_F(SqliteGenerate, AGeneratedDocumentReplacesAKeptDamagedOneAtTheNextSave) {
  ASSERT_EQ(S_OK, Generate(connection, u"customers,")) << LastError();
  CComQIPtr<IPersistStreamInit> persist(schema.p);
  ASSERT_TRUE(persist);
  // Saves into a new memory stream, which frees its memory on release, and returns the bytes so
  // that states can be compared or altered.
  auto save = [](IPersistStreamInit* p) {
    CComPtr<IStream> s;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &s));
    EXPECT_EQ(S_OK, p->Save(s, TRUE));
    return StreamBytes(s);
  };
  Bytes good = save(persist);
  ASSERT_GE(good.size(), 4u);
  // The stream starts with a four-byte little-endian length, followed by that many bytes and then
  // the document. With a length of 16, the document part starts at offset 20. The top byte is
  // widened before the shift so that it cannot run into the sign bit of an int.
  const size_t props = 4 + (good[0] | (good[1] << 8) | (good[2] << 16) | (size_t(good[3]) << 24));
  // Keeps the leading block as it was saved, so only the document part is damaged.
  Bytes damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(props));
  const std::u16string broken = u"<schema><tables><table name=\"x\"></schema>";
  // The length is in bytes and includes the terminating null: 41 characters give (41 + 1) * 2 =
  // 84.
  const ULONG count = static_cast<ULONG>((broken.size() + 1) * 2);
  for (int i = 0; i < 4; ++i) damaged.push_back(BYTE(count >> (8 * i)));
  // Each UTF-16 unit is written low byte first, and the appended null matches the count above.
  for (char16_t ch : broken + u'\0') {
    damaged.push_back(BYTE(ch));
    damaged.push_back(BYTE(ch >> 8));
  }
  // Load reports success even though the text is not well formed, and the control then shows a
  // blank table in place of the document.
  ASSERT_EQ(S_OK, persist->Load(StreamOf(damaged)));
  EXPECT_EQ(Values(u"/schema/tables/table", u"name"), u"<blank>");

  ASSERT_EQ(S_OK, Generate(connection, u"orders,")) << LastError();
  Bytes saved = save(persist);
  // A second control reads the saved bytes. It can only find orders if the save wrote the
  // generated document and not the damaged text kept from the load.
  CComPtr<ISchema> fresh;
  ASSERT_EQ(S_OK, fresh.CoCreateInstance(u"Lr.Schema"));
  CComQIPtr<IPersistStreamInit> freshPersist(fresh.p);
  ASSERT_TRUE(freshPersist);
  ASSERT_EQ(S_OK, freshPersist->Load(StreamOf(saved)));
  CComPtr<ITables> tables;
  ASSERT_EQ(S_OK, fresh->get_Tables(&tables));
  LONG n = 0;
  ASSERT_EQ(S_OK, tables->get_Count(&n));
  // Fatal, because the item fetched below, at index 1 of a collection that counts from one, must
  // exist.
  ASSERT_EQ(n, 1);
  CComPtr<ITable> table;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(1), &table));
  CComBSTR name;
  ASSERT_EQ(S_OK, table->get_Name(&name));
  EXPECT_EQ(Str(name), u"orders");
  // And the generated document is what this control saves from now on.
  EXPECT_EQ(save(freshPersist), saved);
}

}  // namespace

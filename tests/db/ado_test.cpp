// The connection and catalogue classes: states and their errors, the
// provider, collections by position and by name, late-bound access by
// member name, and a catalogue whose connection was closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "com/comptr.h"
#include "com/create.h"
#include "com/errorinfo.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "db/ado.h"

namespace {

// A null BSTR counts as an empty string. The length comes from the BSTR itself, so text with a
// zero character inside is not cut short.
std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
std::u16string Sample() { return u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(LR_SAMPLE_DB); }

// Reading takes the error off the thread, so a second call gives an empty string. Streamed after
// an assertion it runs only when that assertion fails, and therefore reads the error of the call
// just checked.
std::string LastError() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "";
  CComBSTR d;
  info->GetDescription(&d);
  return lr::Utf16ToUtf8Lossy(Str(d));
}

// EXPECT is used because ASSERT returns without a value and so does not compile in a function that
// returns one. If creation fails the caller gets a null pointer.
CComPtr<IAdoConnection> NewConnection() {
  CComPtr<IAdoConnection> c;
  EXPECT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  return c;
}

// The variant may hold a connection string, from which the catalogue opens its own connection, or
// the IDispatch of a connection the test has opened. Both kinds are used below.
CComPtr<IAdoxCatalog> CatalogOver(const VARIANT& connection) {
  CComPtr<IAdoxCatalog> catalog;
  EXPECT_EQ(S_OK, catalog.CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL));
  EXPECT_EQ(S_OK, catalog->put_ActiveConnection(connection)) << LastError();
  return catalog;
}

// A catalogue over a SQLite file and one of its tables; the catalogue
// keeps its own connection open while it is held.
struct TableIn {
  // Each step runs only if the one before gave an object, so after a failure the later pointers
  // stay null. A test therefore checks columns alone: if it is set, so are the table and the list
  // it came from.
  TableIn(const std::string& file, const char16_t* name)
      : catalog(CatalogOver(CComVariant(u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(file)))) {
    EXPECT_EQ(S_OK, catalog->get_Tables(&tables));
    if (tables) {
      EXPECT_EQ(S_OK, tables->get_Item(CComVariant(name), &table));
    }
    if (table) {
      EXPECT_EQ(S_OK, table->get_Columns(&columns));
    }
  }
  // Declared first so that it is filled before the constructor's body uses it and released last,
  // after the columns, table and list taken from it.
  CComPtr<IAdoxCatalog> catalog;
  CComPtr<IAdoxTables> tables;
  CComPtr<IAdoxTable> table;
  CComPtr<IAdoxColumns> columns;
};

TEST(AdoConnection, StatesAndTheirErrors) {
  CComPtr<IAdoConnection> c = NewConnection();
  LONG state = -1;
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateClosed, state);
  // Closing what is not open is an error with its own code and not a silent success.
  EXPECT_EQ(adErrObjectClosed, c->Close());
  // Storing the string opens nothing, yet the provider can already be read from it.
  ASSERT_EQ(S_OK, c->put_ConnectionString(CComBSTR(Sample())));
  CComBSTR provider;
  ASSERT_EQ(S_OK, c->get_Provider(&provider));
  EXPECT_EQ(Str(provider), u"SQLite");
  // With a null string, Open uses the one stored above.
  ASSERT_EQ(S_OK, c->Open(nullptr, nullptr, nullptr, -1)) << LastError();
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateOpen, state);
  // While the connection is open, neither a second Open nor a new string is taken; the Close below
  // still succeeds, so the refusals did not disturb the open connection.
  EXPECT_EQ(adErrObjectOpen, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1));
  EXPECT_EQ(adErrObjectOpen, c->put_ConnectionString(CComBSTR(u"DSN=x")));
  EXPECT_EQ(S_OK, c->Close());
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateClosed, state);

  CComPtr<IAdoConnection> odbc = NewConnection();
  // A string that names no provider counts as ODBC, for which the provider's name is MSDASQL.
  ASSERT_EQ(S_OK, odbc->put_ConnectionString(CComBSTR(u"Driver=SQLite3;Database=x")));
  // A getter writes its out parameter without freeing what was there, so the earlier string is
  // emptied before the variable is used again.
  provider.Empty();
  ASSERT_EQ(S_OK, odbc->get_Provider(&provider));
  EXPECT_EQ(Str(provider), u"MSDASQL");
}

// What the open database reports of itself; nothing while closed, and a
// copy that outlives the connection.
TEST(AdoConnection, PropertiesTellTheDatabaseSystem) {
  CComPtr<IAdoConnection> c = NewConnection();
  CComPtr<IAdoProperties> closed;
  // A closed connection hands out an empty collection and not an error, so a caller can look for a
  // property without first asking for the state.
  ASSERT_EQ(S_OK, c->get_Properties(&closed));
  LONG count = -1;
  ASSERT_EQ(S_OK, closed->get_Count(&count));
  EXPECT_EQ(0, count);
  CComPtr<IAdoProperty> none;
  EXPECT_EQ(adErrItemNotFound, closed->get_Item(CComVariant(u"DBMS Name"), &none));
  EXPECT_EQ(none, nullptr);

  ASSERT_EQ(S_OK, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1)) << LastError();
  // Fetched anew after Open, because the collection taken above belongs to the closed state.
  CComPtr<IAdoProperties> props;
  ASSERT_EQ(S_OK, c->get_Properties(&props));
  ASSERT_EQ(S_OK, props->get_Count(&count));
  EXPECT_EQ(2, count);
  CComPtr<IAdoProperty> name, version, first;
  ASSERT_EQ(S_OK, props->get_Item(CComVariant(u"DBMS Name"), &name));
  ASSERT_EQ(S_OK, props->get_Item(CComVariant(u"DBMS Version"), &version));
  ASSERT_EQ(S_OK, props->get_Item(CComVariant(static_cast<LONG>(0)), &first));
  // Closed before any value is read, on purpose: the reads below succeed only if the properties
  // hold copies and do not ask the database again.
  ASSERT_EQ(S_OK, c->Close());
  CComVariant value;
  ASSERT_EQ(S_OK, name->get_Value(&value));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(Str(value.bstrVal), u"SQLite");
  value.Clear();
  ASSERT_EQ(S_OK, version->get_Value(&value));
  ASSERT_EQ(VT_BSTR, value.vt);
  // Compares just the major version, so an update of the SQLite library does not break the test.
  EXPECT_EQ(Str(value.bstrVal).substr(0, 2), u"3.");
  CComBSTR firstName;
  ASSERT_EQ(S_OK, first->get_Name(&firstName));
  EXPECT_EQ(Str(firstName), u"DBMS Name");
  // Names must match in case, and positions run from 0 to count minus 1, so with two properties
  // position 2 is one past the end. An empty name matches nothing.
  for (const CComVariant& bad : {CComVariant(u"dbms name"), CComVariant(static_cast<LONG>(2)), CComVariant(u"")}) {
    // Released before each round so that the null check after the call tells about this lookup and
    // not an earlier one.
    none.Release();
    EXPECT_EQ(adErrItemNotFound, props->get_Item(bad, &none));
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_EQ(E_POINTER, c->get_Properties(nullptr));
  EXPECT_EQ(E_POINTER, name->get_Value(nullptr));
}

TEST(AdoxCatalog, CollectionsByPositionAndExactName) {
  CComPtr<IAdoConnection> c = NewConnection();
  ASSERT_EQ(S_OK, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1)) << LastError();
  // Here the catalogue reads through the test's own connection, handed over as an IDispatch, and
  // not through one it opens from a string.
  CComPtr<IAdoxCatalog> catalog = CatalogOver(CComVariant(static_cast<IDispatch*>(c.p)));
  CComPtr<IAdoxTables> tables;
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  LONG count = 0;
  ASSERT_EQ(S_OK, tables->get_Count(&count));
  EXPECT_EQ(8, count);
  CComPtr<IAdoxTable> byName, byPosition, missing;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"orders"), &byName));
  // Positions count from zero, so with eight tables 0 to 7 are valid and orders is the sixth.
  // Lookup by name and by position must lead to the same table.
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(static_cast<LONG>(5)), &byPosition));
  CComBSTR a, b;
  byName->get_Name(&a);
  byPosition->get_Name(&b);
  EXPECT_EQ(Str(a), u"orders");
  EXPECT_EQ(Str(b), u"orders");
  // A name in another case, the position just past the end, a negative position and a name with a
  // trailing blank: none is rounded, trimmed or folded to a near match.
  for (const CComVariant& bad : {CComVariant(u"Orders"), CComVariant(static_cast<LONG>(8)),
                                 CComVariant(static_cast<LONG>(-1)), CComVariant(u"orders ")}) {
    missing.Release();
    EXPECT_EQ(adErrItemNotFound, tables->get_Item(bad, &missing));
    EXPECT_EQ(missing, nullptr);
  }
  CComPtr<IAdoxKeys> keys;
  ASSERT_EQ(S_OK, byName->get_Keys(&keys));
  CComPtr<IAdoxKey> key;
  // A foreign key over two columns, so that the order of its columns can be checked as well as
  // their names.
  ASSERT_EQ(S_OK, keys->get_Item(CComVariant(u"orders_customer_id_address_no_fkey"), &key));
  CComPtr<IAdoxColumns> keyColumns;
  ASSERT_EQ(S_OK, key->get_Columns(&keyColumns));
  CComPtr<IAdoxColumn> second;
  ASSERT_EQ(S_OK, keyColumns->get_Item(CComVariant(static_cast<LONG>(1)), &second));
  CComBSTR name, related;
  second->get_Name(&name);
  // The related column is the one that the key refers to in the other table. It has the same name
  // here, so both checks expect address_no.
  second->get_RelatedColumn(&related);
  EXPECT_EQ(Str(name), u"address_no");
  EXPECT_EQ(Str(related), u"address_no");
  LONG type = 0;
  ASSERT_EQ(S_OK, second->get_Type(&type));
  EXPECT_EQ(3, type);  // the table column's type
}

// The members a caller reads by name through IDispatch.
TEST(AdoxCatalog, LateBoundByMemberName) {
  TableIn products(LR_SAMPLE_DB, u"products");  // a connection string: the catalogue opens its own
  ASSERT_TRUE(products.columns);
  // A plain pointer borrowed from products, which keeps the reference and must stay in scope as
  // long as the table is used.
  IAdoxTable* table = products.table;
  CComPtr<IAdoxColumn> price;
  ASSERT_EQ(S_OK, products.columns->get_Item(CComVariant(u"price"), &price));
  // The members return different variant types, so the expected values are written as text and
  // each result is converted before it is compared: a precision of 10 is matched as "10". An empty
  // text stands for a member that has nothing to tell, such as the related column of a column
  // outside a key.
  struct Case {
    IDispatch* object;
    const char16_t* member;
    const char16_t* text;
  } cases[] = {
      {table, u"Name", u"products"},      {table, u"Type", u"TABLE"},      {price, u"Name", u"price"},
      {price, u"Type", u"131"},           {price, u"Precision", u"10"},    {price, u"NumericScale", u"2"},
      {price, u"DefinedSize", u"0"},      {price, u"Attributes", u"1"},    {price, u"RelatedColumn", u""},
  };
  for (const Case& c : cases) {
    // GetIDsOfNames wants non-const names but just reads them, hence the cast of a literal.
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.member)};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(S_OK, c.object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) << *lr::Utf16ToUtf8(c.member);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant value, text;
    // Goes from name to id to Invoke, the way a script does, so the test also covers the type
    // information and not just the C++ methods.
    ASSERT_EQ(S_OK, c.object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                                     nullptr));
    ASSERT_EQ(S_OK, VariantChangeType(&text, &value, 0, VT_BSTR));
    EXPECT_EQ(Str(text.bstrVal), c.text) << *lr::Utf16ToUtf8(c.member);
  }
  // Dates the catalogue does not know are null, so they convert to no text.
  LPOLESTR created[] = {const_cast<LPOLESTR>(u"DateCreated")};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(S_OK, table->GetIDsOfNames(IID_NULL, created, 1, LOCALE_USER_DEFAULT, &id));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CComVariant value;
  ASSERT_EQ(S_OK, table->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr));
  EXPECT_EQ(VT_NULL, value.vt);
}

TEST(AdoxCatalog, ClosedConnectionIsRefused) {
  CComPtr<IAdoConnection> c = NewConnection();
  CComPtr<IAdoxCatalog> catalog;
  ASSERT_EQ(S_OK, catalog.CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL));
  // The connection exists but was never opened, and on the next line a number stands where a
  // connection belongs. Both are refused with the same code, and the catalogue is left without a
  // connection, as get_Tables then shows.
  EXPECT_EQ(adErrInvalidConnection, catalog->put_ActiveConnection(CComVariant(static_cast<IDispatch*>(c.p))));
  EXPECT_EQ(adErrInvalidConnection, catalog->put_ActiveConnection(CComVariant(static_cast<LONG>(1))));
  CComPtr<IAdoxTables> tables;
  EXPECT_EQ(adErrInvalidConnection, catalog->get_Tables(&tables));

  // A table not read yet cannot be read once its connection is closed.
  ASSERT_EQ(S_OK, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1));
  // The same catalogue accepts the connection once it is open, so the earlier refusals leave no
  // lasting mark on it.
  ASSERT_EQ(S_OK, catalog->put_ActiveConnection(CComVariant(static_cast<IDispatch*>(c.p))));
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  CComPtr<IAdoxTable> table;
  // Fetching the table does not read its columns; they are read when first asked for, which is
  // after the Close below.
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"orders"), &table));
  ASSERT_EQ(S_OK, c->Close());
  CComPtr<IAdoxColumns> columns;
  // The table reports that its connection is closed, whereas the catalogue further down reports an
  // invalid connection. The two codes differ, and a caller that tells them apart relies on it.
  EXPECT_EQ(adErrObjectClosed, table->get_Columns(&columns));
  // Has to come before the next catalogue call, which would put its own error in place of this
  // one.
  EXPECT_NE(LastError().find("closed"), std::string::npos);
  CComPtr<IAdoxTables> again;
  EXPECT_EQ(adErrInvalidConnection, catalog->get_Tables(&again));
}

// Declared SQLite types and the ADO types, sizes, precisions and scales
// the catalogue gives for them.
TEST(AdoxCatalog, DeclaredSqliteTypes) {
  // The length in brackets goes to size for text and binary types and to precision and scale for
  // numbers: VARCHAR(40) gives size 40, NUMERIC(10, 2) gives 10 and 2. It can also change the
  // type, as VARCHAR without a length is 203 and not 202. Case and blanks do not matter. FLOATING
  // POINT gives the same type as INTEGER, in line with SQLite's rule that a declared type
  // containing INT is an integer.
  struct Case {
    const char* declared;
    // Numbers too large for a LONG are held at its maximum and do not wrap: 2147483648 and
    // 99999999999 both give 2147483647.
    LONG type, size, precision, scale;
  } cases[] = {
      {"INTEGER", 3, 0, 0, 0},          {"int", 3, 0, 0, 0},
      {"BIGINT", 20, 0, 0, 0},          {"SMALLINT", 2, 0, 0, 0},
      {"TINYINT", 16, 0, 0, 0},         {"MEDIUMINT", 3, 0, 0, 0},
      {"VARCHAR(40)", 202, 40, 0, 0},   {"nvarchar ( 12 )", 202, 12, 0, 0},
      {"CHARACTER VARYING(7)", 202, 7, 0, 0}, {"VARCHAR", 203, 0, 0, 0},
      {"CHAR(3)", 130, 3, 0, 0},        {"CHARACTER", 130, 1, 0, 0},
      {"TEXT", 203, 0, 0, 0},           {"CLOB", 203, 0, 0, 0},
      {"NUMERIC(10, 2)", 131, 0, 10, 2}, {"DECIMAL(5)", 14, 0, 5, 0},
      {"NUMERIC", 131, 0, 0, 0},        {"REAL", 5, 0, 0, 0},
      {"FLOAT4", 5, 0, 0, 0},           {"DOUBLE", 5, 0, 0, 0},
      {"FLOATING POINT", 3, 0, 0, 0},   {"real(7)", 5, 0, 0, 0},
      {"DOUBLE PRECISION", 5, 0, 0, 0}, {"FLOAT", 5, 0, 0, 0},
      {"DATE", 133, 0, 0, 0},           {"TIME", 134, 0, 0, 0},
      {"TIMESTAMP", 135, 0, 0, 0},      {"DATETIME", 135, 0, 0, 0},
      {"BOOLEAN", 11, 0, 0, 0},         {"BLOB", 205, 0, 0, 0},
      {"BINARY(16)", 128, 16, 0, 0},    {"VARBINARY(8)", 204, 8, 0, 0},
      {"BYTEA", 205, 0, 0, 0},          {"UUID", 72, 0, 0, 0},
      {"GUID", 72, 0, 0, 0},            {"MONEY", 6, 0, 0, 0},
      {"", 205, 0, 0, 0},               {"STRANGE", 131, 0, 0, 0},
      {"NUMERIC(99999999999, 1)", 131, 0, 2147483647, 1},
      {"VARCHAR(2147483648)", 202, 2147483647, 0, 0},
  };
  namespace fs = std::filesystem;
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp";
  fs::create_directories(dir);
  fs::path file = dir / "db_tests_types.db";
  // A file left by an aborted run would already hold table t, and CREATE TABLE would fail.
  fs::remove(file);
  std::string sql = "CREATE TABLE t (";
  // Names the columns c0, c1 and so on in the order of the cases, giving "c0 INTEGER, c1 int", so
  // the position of a case is also the position of its column in the catalogue.
  for (size_t i = 0; i < std::size(cases); ++i)
    sql += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].declared;
  sql += ");";
  // The SQL stands in single quotes for the shell, so a declared type added to the table must not
  // contain one. The test needs the sqlite3 program on the path.
  std::string command = "sqlite3 -bail '" + file.string() + "' '" + sql + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  TableIn t(file.string(), u"t");
  ASSERT_TRUE(t.columns);
  for (size_t i = 0; i < std::size(cases); ++i) {
    CComPtr<IAdoxColumn> column;
    ASSERT_EQ(S_OK, t.columns->get_Item(CComVariant(static_cast<LONG>(i)), &column));
    // Starts at -1, a value no case expects, so a getter that fails without writing shows up as a
    // mismatch and does not repeat the last column's value.
    LONG type = -1, size = -1, precision = -1, scale = -1;
    column->get_Type(&type);
    column->get_DefinedSize(&size);
    column->get_Precision(&precision);
    column->get_NumericScale(&scale);
    EXPECT_EQ(type, cases[i].type) << cases[i].declared;
    EXPECT_EQ(size, cases[i].size) << cases[i].declared;
    EXPECT_EQ(precision, cases[i].precision) << cases[i].declared;
    EXPECT_EQ(scale, cases[i].scale) << cases[i].declared;
  }
  fs::remove(file);
}

// Reading the catalogue holds no lock on the file between calls: another
// program can write while the catalogue is in use.
TEST(AdoxCatalog, HoldsNoLockBetweenCalls) {
  namespace fs = std::filesystem;
  fs::path copy = fs::path(LR_BINARY_DIR) / "tmp" / "db_tests_writable.db";
  fs::create_directories(copy.parent_path());
  // Works on a copy because the test adds a table, and the other tests count the tables of the
  // sample.
  fs::copy_file(LR_SAMPLE_DB, copy, fs::copy_options::overwrite_existing);
  // By now the tables and the columns of addresses have been read, so a lock kept after a read
  // would be in force when the other program writes.
  TableIn t(copy.string(), u"addresses");
  ASSERT_TRUE(t.columns);
  CComPtr<IAdoxTables>& tables = t.tables;
  // With a busy timeout of 0 the sqlite3 program fails at once on a lock where it might otherwise
  // wait, and -bail makes that failure its exit code.
  std::string command = "sqlite3 -bail '" + copy.string() + "' \"PRAGMA busy_timeout=0; CREATE TABLE late (x INTEGER);\"";
  EXPECT_EQ(0, std::system(command.c_str()));
  // The catalogue is a snapshot of the tables it listed; the new table is not in it.
  CComPtr<IAdoxTable> late;
  EXPECT_EQ(adErrItemNotFound, tables->get_Item(CComVariant(u"late"), &late));
  CComPtr<IAdoxTable> orders;
  // The keys of orders have not been read before, so this also shows that a table listed earlier
  // can still be read after another program has changed the file's schema.
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"orders"), &orders));
  CComPtr<IAdoxKeys> keys;
  EXPECT_EQ(S_OK, orders->get_Keys(&keys));
  fs::remove(copy);
}

}  // namespace

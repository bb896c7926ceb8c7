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

std::u16string Str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }
std::u16string Sample() { return u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(LR_SAMPLE_DB); }

std::string LastError() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "";
  CComBSTR d;
  info->GetDescription(&d);
  return lr::Utf16ToUtf8Lossy(Str(d));
}

CComPtr<IAdoConnection> NewConnection() {
  CComPtr<IAdoConnection> c;
  EXPECT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
  return c;
}

CComPtr<IAdoxCatalog> CatalogOver(const VARIANT& connection) {
  CComPtr<IAdoxCatalog> catalog;
  EXPECT_EQ(S_OK, catalog.CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL));
  EXPECT_EQ(S_OK, catalog->put_ActiveConnection(connection)) << LastError();
  return catalog;
}

TEST(AdoConnection, StatesAndTheirErrors) {
  CComPtr<IAdoConnection> c = NewConnection();
  LONG state = -1;
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateClosed, state);
  EXPECT_EQ(adErrObjectClosed, c->Close());
  ASSERT_EQ(S_OK, c->put_ConnectionString(CComBSTR(Sample())));
  CComBSTR provider;
  ASSERT_EQ(S_OK, c->get_Provider(&provider));
  EXPECT_EQ(Str(provider), u"SQLite");
  ASSERT_EQ(S_OK, c->Open(nullptr, nullptr, nullptr, -1)) << LastError();
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateOpen, state);
  EXPECT_EQ(adErrObjectOpen, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1));
  EXPECT_EQ(adErrObjectOpen, c->put_ConnectionString(CComBSTR(u"DSN=x")));
  EXPECT_EQ(S_OK, c->Close());
  ASSERT_EQ(S_OK, c->get_State(&state));
  EXPECT_EQ(adStateClosed, state);

  CComPtr<IAdoConnection> odbc = NewConnection();
  ASSERT_EQ(S_OK, odbc->put_ConnectionString(CComBSTR(u"Driver=SQLite3;Database=x")));
  provider.Empty();
  ASSERT_EQ(S_OK, odbc->get_Provider(&provider));
  EXPECT_EQ(Str(provider), u"MSDASQL");
}

TEST(AdoxCatalog, CollectionsByPositionAndExactName) {
  CComPtr<IAdoConnection> c = NewConnection();
  ASSERT_EQ(S_OK, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1)) << LastError();
  CComPtr<IAdoxCatalog> catalog = CatalogOver(CComVariant(static_cast<IDispatch*>(c.p)));
  CComPtr<IAdoxTables> tables;
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  LONG count = 0;
  ASSERT_EQ(S_OK, tables->get_Count(&count));
  EXPECT_EQ(8, count);
  CComPtr<IAdoxTable> byName, byPosition, missing;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"orders"), &byName));
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(static_cast<LONG>(5)), &byPosition));
  CComBSTR a, b;
  byName->get_Name(&a);
  byPosition->get_Name(&b);
  EXPECT_EQ(Str(a), u"orders");
  EXPECT_EQ(Str(b), u"orders");
  for (const CComVariant& bad : {CComVariant(u"Orders"), CComVariant(static_cast<LONG>(8)),
                                 CComVariant(static_cast<LONG>(-1)), CComVariant(u"orders ")}) {
    missing.Release();
    EXPECT_EQ(adErrItemNotFound, tables->get_Item(bad, &missing));
    EXPECT_EQ(missing, nullptr);
  }
  CComPtr<IAdoxKeys> keys;
  ASSERT_EQ(S_OK, byName->get_Keys(&keys));
  CComPtr<IAdoxKey> key;
  ASSERT_EQ(S_OK, keys->get_Item(CComVariant(u"orders_customer_id_address_no_fkey"), &key));
  CComPtr<IAdoxColumns> keyColumns;
  ASSERT_EQ(S_OK, key->get_Columns(&keyColumns));
  CComPtr<IAdoxColumn> second;
  ASSERT_EQ(S_OK, keyColumns->get_Item(CComVariant(static_cast<LONG>(1)), &second));
  CComBSTR name, related;
  second->get_Name(&name);
  second->get_RelatedColumn(&related);
  EXPECT_EQ(Str(name), u"address_no");
  EXPECT_EQ(Str(related), u"address_no");
  LONG type = 0;
  ASSERT_EQ(S_OK, second->get_Type(&type));
  EXPECT_EQ(3, type);  // the table column's type
}

// The members a caller reads by name through IDispatch.
TEST(AdoxCatalog, LateBoundByMemberName) {
  CComPtr<IAdoxCatalog> catalog = CatalogOver(CComVariant(Sample()));  // a connection string opens its own
  CComPtr<IAdoxTables> tables;
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  CComPtr<IAdoxTable> table;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"products"), &table));
  CComPtr<IAdoxColumns> columns;
  ASSERT_EQ(S_OK, table->get_Columns(&columns));
  CComPtr<IAdoxColumn> price;
  ASSERT_EQ(S_OK, columns->get_Item(CComVariant(u"price"), &price));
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
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.member)};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(S_OK, c.object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) << *lr::Utf16ToUtf8(c.member);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant value, text;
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
  EXPECT_EQ(adErrInvalidConnection, catalog->put_ActiveConnection(CComVariant(static_cast<IDispatch*>(c.p))));
  EXPECT_EQ(adErrInvalidConnection, catalog->put_ActiveConnection(CComVariant(static_cast<LONG>(1))));
  CComPtr<IAdoxTables> tables;
  EXPECT_EQ(adErrInvalidConnection, catalog->get_Tables(&tables));

  // A table not read yet cannot be read once its connection is closed.
  ASSERT_EQ(S_OK, c->Open(CComBSTR(Sample()), nullptr, nullptr, -1));
  ASSERT_EQ(S_OK, catalog->put_ActiveConnection(CComVariant(static_cast<IDispatch*>(c.p))));
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  CComPtr<IAdoxTable> table;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"orders"), &table));
  ASSERT_EQ(S_OK, c->Close());
  CComPtr<IAdoxColumns> columns;
  EXPECT_EQ(adErrObjectClosed, table->get_Columns(&columns));
  EXPECT_NE(LastError().find("closed"), std::string::npos);
  CComPtr<IAdoxTables> again;
  EXPECT_EQ(adErrInvalidConnection, catalog->get_Tables(&again));
}

// Reading the catalogue holds no lock on the file between calls: another
// program can write while the catalogue is in use.
TEST(AdoxCatalog, HoldsNoLockBetweenCalls) {
  namespace fs = std::filesystem;
  fs::path copy = fs::path(LR_BINARY_DIR) / "tmp" / "db_tests_writable.db";
  fs::create_directories(copy.parent_path());
  fs::copy_file(LR_SAMPLE_DB, copy, fs::copy_options::overwrite_existing);
  CComPtr<IAdoxCatalog> catalog =
      CatalogOver(CComVariant(u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(copy.string())));
  CComPtr<IAdoxTables> tables;
  ASSERT_EQ(S_OK, catalog->get_Tables(&tables));
  CComPtr<IAdoxTable> table;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"addresses"), &table));
  CComPtr<IAdoxColumns> columns;
  ASSERT_EQ(S_OK, table->get_Columns(&columns));
  std::string command = "sqlite3 -bail '" + copy.string() + "' \"PRAGMA busy_timeout=0; CREATE TABLE late (x INTEGER);\"";
  EXPECT_EQ(0, std::system(command.c_str()));
  // The catalogue is a snapshot of the tables it listed; the new table is not in it.
  CComPtr<IAdoxTable> late;
  EXPECT_EQ(adErrItemNotFound, tables->get_Item(CComVariant(u"late"), &late));
  CComPtr<IAdoxTable> orders;
  ASSERT_EQ(S_OK, tables->get_Item(CComVariant(u"orders"), &orders));
  CComPtr<IAdoxKeys> keys;
  EXPECT_EQ(S_OK, orders->get_Keys(&keys));
  fs::remove(copy);
}

}  // namespace

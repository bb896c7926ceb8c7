// A Schema control (SchemaFixture.h) with the connections and the readings
// of the generated document that the generation tests share.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "SchemaFixture.h"
#include "db/ado.h"
#include "reload_check.h"

namespace lrtest {

// A SQLite file made by the sqlite3 program from SQL text.
inline std::string MakeSqliteFile(const std::string& name, const std::string& sql) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp";
  fs::create_directories(dir);
  fs::path db = dir / (name + ".db");
  fs::path script = dir / (name + ".sql");
  fs::remove(db);
  {
    std::ofstream out(script, std::ios::binary);
    out << sql;
  }
  std::string command = "sqlite3 -bail '" + db.string() + "' < '" + script.string() + "'";
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  return db.string();
}

class GenerateTest : public SchemaTest {
 protected:
  // An open connection, or a failed test.
  CComPtr<IAdoConnection> Connect(const std::u16string& connectionString) {
    CComPtr<IAdoConnection> c;
    EXPECT_EQ(S_OK, c.CoCreateInstance(u"ADODB.Connection"));
    if (!c) return c;
    HRESULT hr = c->Open(CComBSTR(connectionString), nullptr, nullptr, -1);
    EXPECT_EQ(S_OK, hr) << LastError();
    return c;
  }
  static std::u16string SqliteString(const std::string& path) {
    return u"Provider=SQLite;Data Source=" + U(path);
  }
  // Generation from a new SQLite file made of the SQL text.
  HRESULT GenerateFromSql(const std::string& name, const std::string& sql, const std::u16string& filter = u"") {
    CComPtr<IAdoConnection> c = Connect(SqliteString(MakeSqliteFile(name, sql)));
    if (!c) return E_FAIL;
    return Generate(c, filter);
  }
  HRESULT Generate(IAdoConnection* c, const std::u16string& filter = u"", JoinsFilter joins = JoinsFilter_All,
                   bool includeKeys = false) {
    CComBSTR f;
    if (!filter.empty()) f = CComBSTR(filter);
    return schema->Generate(c, f, joins, includeKeys ? VARIANT_TRUE : VARIANT_FALSE);
  }
  // The control's document as text.
  std::u16string Xml() {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->get_Schema(&d));
    CComQIPtr<IXMLDOMDocument> doc(d.p);
    if (!doc) return u"";
    CComBSTR x;
    EXPECT_EQ(S_OK, doc->get_xml(&x));
    return Str(x);
  }
  CComPtr<IXMLDOMDocument2> Doc() {
    CComPtr<IDispatch> d;
    EXPECT_EQ(S_OK, schema->get_Schema(&d));
    CComQIPtr<IXMLDOMDocument2> doc(d.p);
    return doc;
  }
  // The values of one attribute over the nodes of an XPath, joined by ",".
  std::u16string Values(const std::u16string& xpath, const char16_t* attribute) {
    CComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(S_OK, Doc()->selectNodes(CComBSTR(xpath), &list)) << lr::Utf16ToUtf8Lossy(xpath);
    std::u16string out;
    if (!list) return out;
    LONG n = 0;
    list->get_length(&n);
    for (LONG i = 0; i < n; ++i) {
      CComPtr<IXMLDOMNode> node;
      list->get_item(i, &node);
      CComQIPtr<IXMLDOMElement> e(node.p);
      CComVariant v;
      if (e) e->getAttribute(CComBSTR(attribute), &v);
      if (i) out += u",";
      out += v.vt == VT_BSTR ? Str(v.bstrVal) : u"(none)";
    }
    return out;
  }
  // The linked tables below one top-level ltable, as "a(b(c),d)".
  std::u16string Tree(const std::u16string& top) {
    CComPtr<IXMLDOMNode> node;
    Doc()->selectSingleNode(CComBSTR(u"/schema/ltables/ltable[@name='" + top + u"']"), &node);
    if (!node) return u"(missing)";
    return TreeOf(node);
  }
  static std::u16string TreeOf(IXMLDOMNode* ltable) {
    CComQIPtr<IXMLDOMElement> e(ltable);
    CComVariant name;
    e->getAttribute(CComBSTR(u"name"), &name);
    std::u16string out = Str(name.bstrVal);
    CComPtr<IXMLDOMNodeList> children;
    ltable->selectNodes(CComBSTR(u"ltables/ltable"), &children);
    LONG n = 0;
    children->get_length(&n);
    if (n == 0) return out;
    out += u"(";
    for (LONG i = 0; i < n; ++i) {
      CComPtr<IXMLDOMNode> child;
      children->get_item(i, &child);
      if (i) out += u",";
      out += TreeOf(child);
    }
    return out + u")";
  }
  // A summary of the catalogue part that does not depend on the back end's
  // sizes: per table its type, columns with their types, and keys with
  // their columns and related table.
  std::u16string Catalogue(bool withTypes = true) {
    std::u16string out;
    std::u16string tables = Values(u"/schema/tables/table", u"name");
    size_t start = 0;
    while (start <= tables.size() && !tables.empty()) {
      size_t comma = tables.find(u',', start);
      std::u16string t = tables.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
      std::u16string base = u"/schema/tables/table[@name='" + t + u"']";
      out += t + u" " + Values(base, u"type") + u": " + Values(base + u"/columns/column", u"name") +
             (withTypes ? u" | " + Values(base + u"/columns/column", u"type") : u"") + u"\n";
      CComPtr<IXMLDOMNodeList> keys;
      Doc()->selectNodes(CComBSTR(base + u"/keys/key"), &keys);
      LONG n = 0;
      keys->get_length(&n);
      for (LONG k = 1; k <= n; ++k) {
        std::u16string kb = base + u"/keys/key[" + U(std::to_string(k)) + u"]";
        out += u"  " + Values(kb, u"name") + u" " + Values(kb, u"type") + u" " + Values(kb, u"relatedTable") + u" " +
               Values(kb + u"/columns/column", u"name") + u" -> " + Values(kb + u"/columns/column", u"relatedColumn") +
               u"\n";
      }
      if (comma == std::u16string::npos) break;
      start = comma + 1;
    }
    return out;
  }
  // The keys of the kKeyOrderSql tables, in key order.
  void ExpectKeyOrder() {
    EXPECT_EQ(Values(u"/schema/tables/table[@name='r']/keys/key[1]/columns/column", u"name"), u"b,a");
    const std::u16string s = u"/schema/tables/table[@name='s']/keys/key";
    EXPECT_EQ(Values(s, u"type"), u"2,3");
    EXPECT_EQ(Values(s + u"[1]/columns/column", u"name"), u"y,x");
    EXPECT_EQ(Values(s + u"[1]/columns/column", u"relatedColumn"), u"b,a");
    EXPECT_EQ(Values(s + u"[2]/columns/column", u"name"), u"z,y");
  }
  // Saves the document, expects no secret in it and a faithful reload.
  // A fresh control reads it with the same id delimiter.
  void ExpectSavedAndReloads(const std::string& secret = "", const char16_t* delimiter = nullptr) {
    namespace fs = std::filesystem;
    fs::path file = fs::path(LR_BINARY_DIR) / "tmp" /
                    (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".xml");
    ASSERT_EQ(S_OK, schema->save(CComVariant(U(file.string()))));
    if (!secret.empty()) {
      EXPECT_EQ(ReadWholeFile(file).find(secret), std::string::npos) << "secret saved";
    }
    CComPtr<ISchema> fresh;
    ASSERT_EQ(S_OK, fresh.CoCreateInstance(u"Lr.Schema"));
    if (delimiter) {
      ASSERT_EQ(S_OK, fresh->put_IdDelimiter(CComBSTR(delimiter)));
    }
    ExpectSchemaFileReloads(fresh, file);
    fs::remove(file);
  }
};

// Keys whose column order is not the tables' column order, for SQLite and
// PostgreSQL alike.
inline constexpr const char* kKeyOrderSql =
    "CREATE TABLE r (a INTEGER NOT NULL, b INTEGER NOT NULL, PRIMARY KEY (b, a));\n"
    "CREATE TABLE s (x INTEGER, y INTEGER, z INTEGER,\n"
    "  CONSTRAINT s_yx FOREIGN KEY (y, x) REFERENCES r (b, a), UNIQUE (z, y));\n";

}  // namespace lrtest

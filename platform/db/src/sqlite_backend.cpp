// The native back end: a SQLite file opened read-only, its catalogue read
// from sqlite_schema and the table-valued pragmas (names always bound as
// parameters).
#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

#include "catalog.h"
#include "com/strconv.h"

namespace lr::db {
namespace {

std::u16string FromUtf8(const unsigned char* s) {
  return s ? lr::Utf8ToUtf16Lossy(reinterpret_cast<const char*>(s)) : std::u16string();
}

LONG32 Rule(const std::u16string& action) {
  if (action == u"CASCADE") return kRICascade;
  if (action == u"SET NULL") return kRISetNull;
  if (action == u"SET DEFAULT") return kRISetDefault;
  return kRINone;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  void Bind(int i, const std::string& text) {
    if (ok()) rc_ = sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // True while there is a row; false at the end or on an error (see ok()).
  bool Step() {
    if (!ok()) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) rc_ = rc;
    return false;
  }
  std::u16string Text(int col) { return FromUtf8(sqlite3_column_text(stmt_, col)); }
  bool IsNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int Int(int col) { return sqlite3_column_int(stmt_, col); }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

class SqliteBackend final : public Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) {}
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

  bool ReadCatalog(CatalogData* catalog, DbFailure* failure) override {
    catalog->clear();
    Statement tables(db_, "SELECT name, type FROM sqlite_schema WHERE type IN ('table','view') ORDER BY name");
    while (tables.Step()) {
      TableData t;
      t.name = tables.Text(0);
      std::u16string type = tables.Text(1);
      if (type == u"view") t.type = u"VIEW";
      else if (t.name.starts_with(u"sqlite_")) t.type = u"SYSTEM TABLE";
      else t.type = u"TABLE";
      catalog->push_back(std::move(t));
    }
    if (!tables.ok()) return Fail(failure);

    Statement columns(db_, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid");
    Statement fkeys(db_,
                    "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete "
                    "FROM pragma_foreign_key_list(?1) ORDER BY id, seq");
    Statement indexes(db_, "SELECT name FROM pragma_index_list(?1) WHERE origin = 'u' AND \"unique\" ORDER BY name");
    Statement indexColumns(db_, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
    if (!columns.ok() || !fkeys.ok() || !indexes.ok() || !indexColumns.ok()) return Fail(failure);

    // The primary-key columns of each table, for foreign keys that leave
    // out the parent's columns.
    std::unordered_map<std::u16string, std::vector<std::u16string>> primary;
    for (TableData& t : *catalog) {
      std::string name = lr::Utf16ToUtf8Lossy(t.name);
      columns.Reset();
      columns.Bind(1, name);
      std::vector<std::pair<int, std::u16string>> pk;
      while (columns.Step()) {
        ColumnData c;
        c.name = columns.Text(0);
        DeclaredType d = MapDeclaredType(columns.Text(1));
        c.type = d.type;
        c.definedSize = d.definedSize;
        c.precision = d.precision;
        c.numericScale = d.numericScale;
        int order = columns.Int(3);
        bool notNull = columns.Int(2) != 0 || (order > 0 && c.type == 3);  // INTEGER PRIMARY KEY is the rowid
        c.attributes = (IsFixedLengthType(c.type) ? kColFixed : 0) | (notNull ? 0 : kColNullable);
        if (order > 0) pk.emplace_back(order, c.name);
        t.columns.push_back(std::move(c));
      }
      if (!columns.ok()) return Fail(failure);
      if (!pk.empty()) {
        std::sort(pk.begin(), pk.end());
        KeyData key;
        key.type = kKeyPrimary;
        for (auto& [order, col] : pk) {
          ColumnData kc;
          kc.name = col;
          key.columns.push_back(std::move(kc));
          primary[t.name].push_back(col);
        }
        t.keys.push_back(std::move(key));
      }
    }
    for (TableData& t : *catalog) {
      if (t.type == u"VIEW") continue;
      std::string name = lr::Utf16ToUtf8Lossy(t.name);
      fkeys.Reset();
      fkeys.Bind(1, name);
      int current = -1;
      while (fkeys.Step()) {
        int id = fkeys.Int(0);
        if (id != current) {
          KeyData key;
          key.type = kKeyForeign;
          key.relatedTable = fkeys.Text(2);
          key.updateRule = Rule(fkeys.Text(5));
          key.deleteRule = Rule(fkeys.Text(6));
          t.keys.push_back(std::move(key));
          current = id;
        }
        KeyData& key = t.keys.back();
        ColumnData kc;
        kc.name = fkeys.Text(3);
        if (!fkeys.IsNull(4)) {
          kc.relatedColumn = fkeys.Text(4);
        } else {
          // No parent columns named: the parent's primary key, by position.
          auto it = primary.find(key.relatedTable);
          size_t pos = key.columns.size();
          if (it != primary.end() && pos < it->second.size()) kc.relatedColumn = it->second[pos];
        }
        key.columns.push_back(std::move(kc));
      }
      if (!fkeys.ok()) return Fail(failure);
      indexes.Reset();
      indexes.Bind(1, name);
      std::vector<std::u16string> uniques;
      while (indexes.Step()) uniques.push_back(indexes.Text(0));
      if (!indexes.ok()) return Fail(failure);
      for (const std::u16string& index : uniques) {
        indexColumns.Reset();
        indexColumns.Bind(1, lr::Utf16ToUtf8Lossy(index));
        KeyData key;
        key.type = kKeyUnique;
        while (indexColumns.Step()) {
          ColumnData kc;
          kc.name = indexColumns.Text(0);
          key.columns.push_back(std::move(kc));
        }
        if (!indexColumns.ok()) return Fail(failure);
        // The index of the primary key is the primary key itself.
        std::vector<std::u16string> names;
        for (auto& c : key.columns) names.push_back(c.name);
        if (primary.count(t.name) && primary[t.name] == names) continue;
        t.keys.push_back(std::move(key));
      }
    }
    NormalizeCatalog(catalog);
    return true;
  }

 private:
  bool Fail(DbFailure* failure) {
    failure->hr = kProviderFailed;
    failure->message = lr::Utf8ToUtf16Lossy(sqlite3_errmsg(db_));
    return false;
  }

  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Backend> OpenSqlite(const std::u16string& path, DbFailure* failure) {
  if (path.empty()) {
    failure->hr = kProviderFailed;
    failure->message = u"no Data Source given for the SQLite provider";
    return nullptr;
  }
  sqlite3* db = nullptr;
  std::string file = lr::Utf16ToUtf8Lossy(path);
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    // A file that is not a database opens; its first read fails.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    failure->hr = kProviderFailed;
    failure->message = lr::Utf8ToUtf16Lossy(db ? sqlite3_errmsg(db) : "out of memory") + u": " + path;
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteBackend>(db);
}

}  // namespace lr::db

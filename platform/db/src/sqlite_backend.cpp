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

// Serves a SQLite file as a database back end. OpenSqlite opens the file, proves it readable and
// hands the connection to a SqliteBackend, which owns it and keeps its detail queries prepared.
// ReadTables has to run first: it fills the catalogue and the name index by which foreign keys
// spell their parent tables. ReadDetails then fills in columns and keys. A Statement remembers an
// error until the check after its stepping loop, and Fail turns it into a DbFailure.
std::u16string FromUtf8(const unsigned char* s) {
  return s ? lr::Utf8ToUtf16Lossy(reinterpret_cast<const char*>(s)) : std::u16string();
}

LONG32 Rule(const std::u16string& action) {
  if (action == u"CASCADE") return kRICascade;
  if (action == u"SET NULL") return kRISetNull;
  if (action == u"SET DEFAULT") return kRISetDefault;
  return kRINone;
}

// Owns one prepared statement and remembers its first error. From then on Bind and Step do
// nothing, so a caller can bind, step to the end and check ok() once.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { Finalize(); }
  // Clearing the pointer makes a second call harmless, as when the backend finalizes early and the
  // destructor runs later.
  void Finalize() {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK && stmt_; }
  bool prepared() const { return stmt_ != nullptr; }
  void Bind(int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, since callers also pass temporaries that are
    // gone before the first Step.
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
    // The result is dropped because sqlite3_reset repeats the error of the previous run, which
    // says nothing about the next one.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    // Only a compiled statement becomes usable again; a failed prepare keeps its error.
    if (stmt_) rc_ = SQLITE_OK;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

class SqliteBackend final : public Backend {
 public:
  // Reports nothing itself: a query that did not compile shows up as a failure in ReadTable.
  explicit SqliteBackend(sqlite3* db)
      : db_(db),
        columns_(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid"),
        primary_(db, "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk"),
        // The parent's column as the parent spells it (SQLite matches the
        // names of a key without regard to case).
        fkeys_(db,
               "SELECT f.id, f.seq, f.\"table\", f.\"from\", f.\"to\", f.on_update, f.on_delete, "
               "(SELECT p.name FROM pragma_table_info(f.\"table\") p WHERE p.name = f.\"to\" COLLATE NOCASE) "
               "FROM pragma_foreign_key_list(?1) f ORDER BY f.id, f.seq"),
        indexes_(db, "SELECT name FROM pragma_index_list(?1) WHERE origin = 'u' AND \"unique\" ORDER BY name"),
        indexColumns_(db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno") {}
  // Members are destroyed after this body, so the statements are finalized by hand first;
  // sqlite3_close_v2 would otherwise keep the connection alive until the last one went.
  ~SqliteBackend() override {
    columns_.Finalize();
    primary_.Finalize();
    fkeys_.Finalize();
    indexes_.Finalize();
    indexColumns_.Finalize();
    sqlite3_close_v2(db_);
  }

  bool ReadTables(CatalogData* catalog, DbFailure* failure) override {
    catalog->clear();
    Statement tables(db_, "SELECT name, type FROM sqlite_schema WHERE type IN ('table','view') ORDER BY name");
    while (tables.Step()) {
      TableData t;
      t.name = tables.Text(0);
      std::u16string type = tables.Text(1);
      // SQLite reserves the prefix sqlite_ for its own objects, so sqlite_sequence becomes a
      // SYSTEM TABLE.
      if (type == u"view") t.type = u"VIEW";
      else if (t.name.starts_with(u"sqlite_")) t.type = u"SYSTEM TABLE";
      else t.type = u"TABLE";
      catalog->push_back(std::move(t));
    }
    // After a failure the catalogue may hold the rows read so far, while names_ keeps its earlier
    // value.
    if (!tables.ok()) return Fail(failure);
    SortTables(catalog);
    names_ = CatalogNames(*catalog);
    return true;
  }

  std::u16string DbmsName() const override { return u"SQLite"; }
  // The version of the SQLite library in use, not of the file's format.
  std::u16string DbmsVersion() const override { return lr::Utf8ToUtf16Lossy(sqlite3_libversion()); }

  // The tables after the one asked for are read in the same read
  // transaction, a batch at a time: one lock of the file instead of three
  // for every table.
  static constexpr size_t kBatch = 64;

  // Only the table at index, which must lie inside the catalogue, decides the result. With index
  // 10 the loop goes on through 73 at most and skips tables already read.
  bool ReadDetails(CatalogData* catalog, size_t index, DbFailure* failure) override {
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = ReadTable(&(*catalog)[index], failure);
    for (size_t i = index + 1; ok && i < catalog->size() && i < index + kBatch; ++i) {
      TableData& next = (*catalog)[i];
      DbFailure ignored;  // a table that fails here fails again when it is asked for
      if (!next.detailsRead && !ReadTable(&next, &ignored)) {
        next.columns.clear();
        next.keys.clear();
      }
    }
    // Runs after a failure too, so the read transaction does not outlast the call.
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
  }

 private:
  // Columns are read before keys because ReadForeignKeys looks up its own columns in them.
  // detailsRead is set last, so a first read that fails partway does not count as done.
  bool ReadTable(TableData* table, DbFailure* failure) {
    TableData& t = *table;
    t.columns.clear();
    t.keys.clear();
    // Asks prepared() and not ok(), because an error left by an earlier run is cleared by Reset
    // while a failed prepare is permanent.
    if (!columns_.prepared() || !primary_.prepared() || !fkeys_.prepared() ||
        !indexes_.prepared() || !indexColumns_.prepared())
      return Fail(failure);
    const std::string name = lr::Utf16ToUtf8Lossy(t.name);
    columns_.Reset();
    columns_.Bind(1, name);
    std::vector<std::pair<int, std::u16string>> pk;
    while (columns_.Step()) {
      ColumnData c;
      c.name = columns_.Text(0);
      DeclaredType d = MapDeclaredType(columns_.Text(1));
      c.type = d.type;
      c.definedSize = d.definedSize;
      c.precision = d.precision;
      c.numericScale = d.numericScale;
      int order = columns_.Int(3);
      bool notNull = columns_.Int(2) != 0 || (order > 0 && c.type == 3);  // INTEGER PRIMARY KEY is the rowid
      c.attributes = (IsFixedLengthType(c.type) ? kColFixed : 0) | (notNull ? 0 : kColNullable);
      if (order > 0) pk.emplace_back(order, c.name);
      t.columns.push_back(std::move(c));
    }
    if (!columns_.ok()) return Fail(failure);
    std::vector<std::u16string> primary;
    if (!pk.empty()) {
      // Sorts by position in the key, not in the table: for columns a, b with PRIMARY KEY (b, a)
      // the pairs (2, a), (1, b) become b, a.
      std::sort(pk.begin(), pk.end());
      KeyData key;
      key.type = kKeyPrimary;
      for (auto& [order, col] : pk) {
        ColumnData kc;
        kc.name = col;
        key.columns.push_back(std::move(kc));
        primary.push_back(col);
      }
      t.keys.push_back(std::move(key));
    }
    // A view has neither foreign keys nor indexes.
    if (t.type != u"VIEW") {
      if (!ReadForeignKeys(&t, name, failure)) return false;
      if (!ReadUniqueKeys(&t, name, primary, failure)) return false;
    }
    NormalizeKeys(&t);
    t.detailsRead = true;
    return true;
  }

  // SQLite matches the names of a foreign key's parent without regard to
  // case; the key names them as the catalogue spells them.
  bool ReadForeignKeys(TableData* table, const std::string& name, DbFailure* failure) {
    TableData& t = *table;
    fkeys_.Reset();
    fkeys_.Bind(1, name);
    // Rows come ordered by id and then seq, so a new id starts a new key. Ids count from 0, so -1
    // matches none.
    int current = -1;
    struct Pending {
      size_t key, column;
    };
    // Holds indexes rather than pointers, because both vectors may still grow and move their
    // elements.
    std::vector<Pending> pending;  // columns that name no parent column
    while (fkeys_.Step()) {
      int id = fkeys_.Int(0);
      if (id != current) {
        KeyData key;
        key.type = kKeyForeign;
        key.relatedTable = names_.Spelling({}, fkeys_.Text(2));
        key.updateRule = Rule(fkeys_.Text(5));
        key.deleteRule = Rule(fkeys_.Text(6));
        t.keys.push_back(std::move(key));
        current = id;
      }
      KeyData& key = t.keys.back();
      ColumnData kc;
      kc.name = fkeys_.Text(3);
      for (const ColumnData& own : t.columns) {
        if (EqualNoCase(own.name, kc.name)) {
          kc.name = own.name;
          break;
        }
      }
      // REFERENCES p without a column list leaves "to" null. Otherwise column 7 has the parent's
      // own spelling; it is null when the parent or that column does not exist, and the declared
      // text is used.
      if (fkeys_.IsNull(4)) pending.push_back({t.keys.size() - 1, key.columns.size()});
      else kc.relatedColumn = fkeys_.IsNull(7) ? fkeys_.Text(4) : fkeys_.Text(7);
      key.columns.push_back(std::move(kc));
    }
    if (!fkeys_.ok()) return Fail(failure);
    // No parent columns named: the parent's primary key, by position.
    for (const Pending& p : pending) {
      KeyData& key = t.keys[p.key];
      primary_.Reset();
      primary_.Bind(1, lr::Utf16ToUtf8Lossy(key.relatedTable));
      std::vector<std::u16string> parentKey;
      while (primary_.Step()) parentKey.push_back(primary_.Text(0));
      if (!primary_.ok()) return Fail(failure);
      // FOREIGN KEY (a, b) REFERENCES p, where p has the key (x, y), pairs a with x and b with y.
      // A position beyond the parent's key leaves relatedColumn unset.
      if (p.column < parentKey.size()) key.columns[p.column].relatedColumn = parentKey[p.column];
    }
    return true;
  }

  // Turns each UNIQUE constraint into a key; the query's origin 'u' leaves out indexes made by
  // CREATE UNIQUE INDEX. The comparison with primary includes the order, so UNIQUE (b, a) beside
  // PRIMARY KEY (a, b) stays a key of its own.
  bool ReadUniqueKeys(TableData* table, const std::string& name, const std::vector<std::u16string>& primary,
                      DbFailure* failure) {
    indexes_.Reset();
    indexes_.Bind(1, name);
    std::vector<std::u16string> uniques;
    while (indexes_.Step()) uniques.push_back(indexes_.Text(0));
    if (!indexes_.ok()) return Fail(failure);
    for (const std::u16string& index : uniques) {
      indexColumns_.Reset();
      indexColumns_.Bind(1, lr::Utf16ToUtf8Lossy(index));
      KeyData key;
      key.type = kKeyUnique;
      std::vector<std::u16string> names;
      while (indexColumns_.Step()) {
        ColumnData kc;
        kc.name = indexColumns_.Text(0);
        names.push_back(kc.name);
        key.columns.push_back(std::move(kc));
      }
      if (!indexColumns_.ok()) return Fail(failure);
      // The index of the primary key is the primary key itself.
      if (names == primary) continue;
      table->keys.push_back(std::move(key));
    }
    return true;
  }

  // sqlite3_errmsg describes the connection's latest call, so this has to run before any other
  // SQLite call. It returns false so that callers can return its result directly.
  bool Fail(DbFailure* failure) {
    failure->hr = kProviderFailed;
    failure->message = lr::Utf8ToUtf16Lossy(sqlite3_errmsg(db_));
    return false;
  }

  sqlite3* db_;
  Statement columns_, primary_, fkeys_, indexes_, indexColumns_;
  CatalogNames names_;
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
  // Read-only without the create flag: a missing file is an error and is not created.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (rc == SQLITE_OK) {
    // A file that is not a database opens; its first read fails.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    failure->hr = kProviderFailed;
    // A failed open usually still yields a handle, null only when memory ran out. The message is
    // taken before the close because it belongs to that handle.
    failure->message = lr::Utf8ToUtf16Lossy(db ? sqlite3_errmsg(db) : "out of memory") + u": " + path;
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteBackend>(db);
}

}  // namespace lr::db

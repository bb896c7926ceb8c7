// The ODBC back end: every database that is not a SQLite file, through the
// unixODBC driver manager and the database's driver. Names reach the
// catalogue functions as names: where a function takes a search pattern,
// "_" and "%" are escaped and the rows are matched exactly again.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

#include "catalog.h"

namespace lr::db {
namespace {

// W() and the casts back to char16_t reinterpret string memory without converting it. With a
// four-byte SQLWCHAR the same bytes would be read as different text, so such a build stops here.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager speaks UTF-16");

// The pointer refers to the storage of s, so s must outlive the ODBC call and stay unchanged
// during it. The const is cast away because the ODBC signatures take non-const input strings.
SQLWCHAR* W(const std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str())); }
// Counts UTF-16 units, not bytes, which is what the W functions expect for the length of a name.
SQLSMALLINT Len(const std::u16string& s) { return static_cast<SQLSMALLINT>(s.size()); }

// The diagnostic records of a handle as one text.
std::u16string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::u16string text;
  // Records are numbered from 1, and the loop ends when the manager has no further record. Two
  // records come out as "[state] message; [state] message".
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message, 1024, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!text.empty()) text += u"; ";
    text += u"[";
    text += std::u16string(reinterpret_cast<char16_t*>(state));
    text += u"] ";
    text += std::u16string(reinterpret_cast<char16_t*>(message));
  }
  if (text.empty()) text = u"the ODBC call failed";
  return text;
}

// Maps an ODBC type code to the ADO type number kept in ColumnData::type. The date and time codes
// of both ODBC 2 and ODBC 3 are accepted, so SQL_DATE and SQL_TYPE_DATE both give 133.
LONG32 AdoTypeOfSql(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR: return 129;
    case SQL_VARCHAR: return 200;
    case SQL_LONGVARCHAR: return 201;
    case SQL_WCHAR: return 130;
    case SQL_WVARCHAR: return 202;
    case SQL_WLONGVARCHAR: return 203;
    case SQL_DECIMAL: return 14;
    case SQL_NUMERIC: return 131;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: return 3;
    case SQL_REAL: return 4;
    case SQL_FLOAT:
    case SQL_DOUBLE: return 5;
    case SQL_BIT: return 11;
    case SQL_TINYINT: return 16;
    case SQL_BIGINT: return 20;
    case SQL_BINARY: return 128;
    case SQL_VARBINARY: return 204;
    case SQL_LONGVARBINARY: return 205;
    case SQL_TYPE_DATE:
    case SQL_DATE: return 133;
    case SQL_TYPE_TIME:
    case SQL_TIME: return 134;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return 135;
    case SQL_GUID: return 72;
    default: return -1;  // no ADO name
  }
}

// NO ACTION and RESTRICT have no case of their own and both end up as kRINone.
LONG32 Rule(LONG32 odbcRule) {
  switch (odbcRule) {
    case SQL_CASCADE: return kRICascade;
    case SQL_SET_NULL: return kRISetNull;
    case SQL_SET_DEFAULT: return kRISetDefault;
    default: return kRINone;
  }
}

class OdbcBackend;

// One statement handle for one catalogue call.
class Stmt {
 public:
  // A failed allocation leaves no statement to ask, so the diagnostics come from the connection.
  // The handle is then null, which makes ok() false and the destructor do nothing; callers test
  // ok() before using h().
  Stmt(SQLHDBC dbc, DbFailure* failure) : failure_(failure) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) {
      failure_->hr = kProviderFailed;
      failure_->message = Diagnostics(SQL_HANDLE_DBC, dbc);
      h_ = SQL_NULL_HSTMT;
    }
  }
  ~Stmt() {
    if (h_) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  SQLHSTMT h() const { return h_; }
  bool ok() const { return h_ != SQL_NULL_HSTMT; }
  // SQL_NO_DATA passes as success here, so a caller that must tell the end of the data from a
  // value tests for it before calling Check. On failure the shared DbFailure is filled and the
  // caller just returns false.
  bool Check(SQLRETURN rc) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return true;
    failure_->hr = kProviderFailed;
    failure_->message = Diagnostics(SQL_HANDLE_STMT, h_);
    return false;
  }
  // The next row: 1, the end: 0, a failure: -1.
  int Fetch() {
    SQLRETURN rc = SQLFetch(h_);
    if (rc == SQL_NO_DATA) return 0;
    return Check(rc) ? 1 : -1;
  }
  // Reads a value of any length in pieces. NULL gives an empty string, and isNull, when passed,
  // tells it from a text that is really empty.
  bool Text(SQLUSMALLINT col, std::u16string* out, bool* isNull = nullptr) {
    out->clear();
    if (isNull) *isNull = false;
    for (;;) {
      char16_t buffer[256];
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(h_, col, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
      if (rc == SQL_NO_DATA) return true;
      if (!Check(rc)) return false;
      if (indicator == SQL_NULL_DATA) {
        if (isNull) *isNull = true;
        return true;
      }
      // The indicator gives the bytes still left before this call, or SQL_NO_TOTAL. When they do
      // not fit in the 512-byte buffer, 255 characters and a terminator were written. A value of
      // 600 characters reports 1200, 690 and 180 bytes, so 255, 255 and 90 characters are
      // appended; the last call returns SQL_SUCCESS and ends the loop.
      size_t chars = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                         ? (sizeof buffer / sizeof(char16_t)) - 1
                         : static_cast<size_t>(indicator) / sizeof(char16_t);
      out->append(buffer, chars);
      if (rc == SQL_SUCCESS) return true;
    }
  }
  // A NULL is stored as 0, so callers cannot tell the two apart.
  bool Long(SQLUSMALLINT col, LONG32* out) {
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    if (!Check(SQLGetData(h_, col, SQL_C_SLONG, &value, 0, &indicator))) return false;
    *out = indicator == SQL_NULL_DATA ? 0 : static_cast<LONG32>(value);
    return true;
  }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
  DbFailure* failure_;
};

// Owns the environment and the connected handle it is given. ReadTables has to run before
// ReadDetails, because it fills the names_ that foreign keys are resolved with.
class OdbcBackend final : public Backend {
 public:
  OdbcBackend(SQLHENV env, SQLHDBC dbc) : env_(env), dbc_(dbc) {
    // SQLGetInfoW takes its buffer size in bytes, hence sizeof rather than a count of characters.
    // If the driver reports no escape, escape_ stays empty and names are passed on as they are.
    SQLWCHAR escape[8] = {};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc_, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &length)))
      escape_ = std::u16string(reinterpret_cast<char16_t*>(escape));
    dbms_ = Info(SQL_DBMS_NAME);
    dbmsVersion_ = Info(SQL_DBMS_VER);
  }
  ~OdbcBackend() override {
    // The order matters: a connection must be disconnected before its handle can be freed, and the
    // environment can go only after its connections.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  std::u16string DbmsName() const override { return dbms_; }
  std::u16string DbmsVersion() const override { return dbmsVersion_; }

  bool ReadTables(CatalogData* catalog, DbFailure* failure) override {
    catalog->clear();
    Stmt st(dbc_, failure);
    if (!st.ok()) return false;
    // Tables of other types that a driver may report, such as synonyms or temporary tables, are
    // not asked for.
    std::u16string types = u"TABLE,VIEW,SYSTEM TABLE";
    if (!st.Check(SQLTablesW(st.h(), nullptr, 0, nullptr, 0, nullptr, 0, W(types), Len(types)))) return false;
    int row;
    // Fetch gives 1 for a row, so the loop also ends on a failure; the test for a negative value
    // after it keeps a broken read from passing as a complete list.
    while ((row = st.Fetch()) == 1) {
      TableData t;
      if (!st.Text(2, &t.schema) || !st.Text(3, &t.name) || !st.Text(4, &t.type)) return false;
      catalog->push_back(std::move(t));
    }
    if (row < 0) return false;
    // OwnSchema looks its answer up among the tables, so the list has to be complete by now.
    SortTables(catalog, OwnSchema(*catalog));
    names_ = CatalogNames(*catalog);
    return true;
  }

  // index must be below catalog->size(). Old columns and keys are dropped first, so a table can be
  // read again without duplicates. The order of the reads counts: foreign keys use the columns for
  // spelling, and unique keys are compared with the primary key. detailsRead is set after
  // everything has succeeded.
  bool ReadDetails(CatalogData* catalog, size_t index, DbFailure* failure) override {
    TableData* t = &(*catalog)[index];
    t->columns.clear();
    t->keys.clear();
    if (!ReadColumns(t, failure)) return false;
    if (t->type != u"VIEW" &&
        (!ReadPrimaryKey(t, failure) || !ReadForeignKeys(t, failure) || !ReadUniqueKeys(t, failure)))
      return false;
    NormalizeKeys(t);
    t->detailsRead = true;
    return true;
  }

 private:
  // With a backslash as the escape, order_items becomes order\_items, so it cannot also match
  // orderXitems. The escape character itself is escaped too.
  std::u16string Escape(const std::u16string& name) const {
    if (escape_.empty()) return name;
    std::u16string out;
    for (char16_t c : name) {
      if (c == u'_' || c == u'%' || escape_.find(c) != std::u16string::npos) out += escape_;
      out += c;
    }
    return out;
  }

  bool ReadColumns(TableData* t, DbFailure* failure) {
    // The escaped pattern first; a driver that does not honour the escape
    // gets the plain name, and only exact matches count either way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Stmt st(dbc_, failure);
      if (!st.ok()) return false;
      std::u16string schema = attempt == 0 ? Escape(t->schema) : t->schema;
      std::u16string table = attempt == 0 ? Escape(t->name) : t->name;
      // A null schema pointer means no restriction, so rows from other schemas may come back; the
      // comparison below drops them.
      if (!st.Check(SQLColumnsW(st.h(), nullptr, 0, t->schema.empty() ? nullptr : W(schema), Len(schema),
                                W(table), Len(table), nullptr, 0)))
        return false;
      int row;
      while ((row = st.Fetch()) == 1) {
        std::u16string schemaName, tableName, typeName;
        ColumnData c;
        LONG32 dataType = 0, size = 0, digits = 0, nullable = 0;
        // The columns are read in ascending order, since many drivers allow SQLGetData only from
        // left to right. Keep that order when adding a field.
        if (!st.Text(2, &schemaName) || !st.Text(3, &tableName) || !st.Text(4, &c.name) ||
            !st.Long(5, &dataType) || !st.Long(7, &size) || !st.Long(9, &digits) || !st.Long(11, &nullable))
          return false;
        // This exact comparison makes the unescaped second attempt usable: there a_b also brings
        // the columns of axb, and they are skipped.
        if (tableName != t->name || schemaName != t->schema) continue;
        c.type = AdoTypeOfSql(static_cast<SQLSMALLINT>(dataType));
        if (size < 0) size = 0;  // SQL_NO_TOTAL and the like: no size known
        if (digits < 0) digits = 0;
        // One ODBC size column serves two purposes: a length for character and binary types, the
        // number of digits for decimal and numeric. The long types 201, 203 and 205 and types
        // without an ADO number get neither.
        switch (c.type) {
          case 128: case 129: case 130: case 200: case 202: case 204:
            c.definedSize = size;
            break;
          case 14: case 131:
            c.precision = size;
            c.numericScale = digits;
            break;
          default:
            break;
        }
        // An answer of "unknown" counts as nullable, because just SQL_NO_NULLS clears the flag.
        c.attributes = (IsFixedLengthType(c.type) ? kColFixed : 0) | (nullable == SQL_NO_NULLS ? 0 : kColNullable);
        t->columns.push_back(std::move(c));
      }
      if (row < 0) return false;
      // A second attempt is worth making only when nothing matched and the first name was escaped;
      // without an escape both calls would be the same.
      if (!t->columns.empty() || escape_.empty()) break;
    }
    return true;
  }

  // The primary-key columns of a table in key order, and the key's name.
  bool PrimaryKeyOf(const std::u16string& schema, const std::u16string& table, std::vector<std::u16string>* columns,
                    std::u16string* name, DbFailure* failure) {
    columns->clear();
    Stmt st(dbc_, failure);
    if (!st.ok()) return false;
    if (!st.Check(SQLPrimaryKeysW(st.h(), nullptr, 0, schema.empty() ? nullptr : W(schema), Len(schema), W(table),
                                  Len(table))))
      return false;
    std::vector<std::pair<LONG32, std::u16string>> rows;
    int row;
    while ((row = st.Fetch()) == 1) {
      std::u16string column;
      LONG32 seq = 0;
      if (!st.Text(4, &column) || !st.Long(5, &seq) || !st.Text(6, name)) return false;
      rows.emplace_back(seq, column);
    }
    if (row < 0) return false;
    // The order is part of the result: ReadForeignKeys pairs these columns with foreign-key
    // columns by position.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [seq, column] : rows) columns->push_back(column);
    return true;
  }

  bool ReadPrimaryKey(TableData* t, DbFailure* failure) {
    std::vector<std::u16string> columns;
    std::u16string name;
    if (!PrimaryKeyOf(t->schema, t->name, &columns, &name, failure)) return false;
    if (columns.empty()) return true;
    KeyData key;
    key.type = kKeyPrimary;
    // SQLite makes up names with this prefix for indexes it creates itself, so the key is left
    // unnamed.
    if (!name.starts_with(u"sqlite_autoindex_")) key.name = name;
    for (const std::u16string& column : columns) {
      ColumnData kc;
      kc.name = column;
      key.columns.push_back(std::move(kc));
    }
    t->keys.push_back(std::move(key));
    return true;
  }

  bool ReadForeignKeys(TableData* t, DbFailure* failure) {
    Stmt st(dbc_, failure);
    if (!st.ok()) return false;
    // The first three names, for the referenced table, are null and the last three are filled:
    // this asks for the keys that t holds, not for those that point to it.
    if (!st.Check(SQLForeignKeysW(st.h(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                  t->schema.empty() ? nullptr : W(t->schema), Len(t->schema), W(t->name),
                                  Len(t->name))))
      return false;
    struct Row {
      std::u16string name, parentSchema, parent, parentColumn, column;
      LONG32 seq = 0, update = 0, del = 0;
      size_t order = 0;
    };
    std::vector<Row> rows;
    int fetched;
    while ((fetched = st.Fetch()) == 1) {
      Row r;
      bool nameNull = false;
      if (!st.Text(2, &r.parentSchema) || !st.Text(3, &r.parent) || !st.Text(4, &r.parentColumn) || !st.Text(8, &r.column) ||
          !st.Long(9, &r.seq) || !st.Long(10, &r.update) || !st.Long(11, &r.del) || !st.Text(12, &r.name, &nameNull))
        return false;
      r.order = rows.size();
      rows.push_back(std::move(r));
    }
    if (fetched < 0) return false;
    // Keys without a name are told apart by their sequence starting again.
    size_t group = 0;
    // Unnamed rows with sequences 1, 2, 1 get groups 1, 1, 2 and so form two keys. Named rows all
    // get group 0, since their name already separates them. This relies on the order the driver
    // returned, so it must be done before sorting.
    std::vector<size_t> groups(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].name.empty() && rows[i].seq <= 1) ++group;
      groups[i] = rows[i].name.empty() ? group : 0;
    }
    // Positions are sorted instead of the rows, so that rows[i] and groups[i] keep belonging
    // together.
    std::vector<size_t> index(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) index[i] = i;
    std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
      const Row& x = rows[a];
      const Row& y = rows[b];
      if (x.name != y.name) return x.name < y.name;
      if (groups[a] != groups[b]) return groups[a] < groups[b];
      if (x.parent != y.parent) return x.parent < y.parent;
      return x.seq < y.seq;
    });
    const size_t first = t->keys.size();
    for (size_t n = 0; n < index.size(); ++n) {
      size_t i = index[n];
      const Row& r = rows[i];
      // A key starts where name, group or parent differs from the row before. These are the fields
      // sorted on ahead of seq, so the rows of one key are adjacent and in key order. The first
      // row starts a key, so keys.back() below is the right one.
      bool start = n == 0;
      if (!start) {
        size_t p = index[n - 1];
        start = rows[p].name != r.name || groups[p] != groups[i] || rows[p].parent != r.parent;
      }
      if (start) {
        KeyData key;
        key.type = kKeyForeign;
        key.name = r.name;
        key.relatedTable = names_.Spelling(r.parentSchema, r.parent);
        key.relatedSchema = r.parentSchema;
        key.updateRule = Rule(r.update);
        key.deleteRule = Rule(r.del);
        t->keys.push_back(std::move(key));
      }
      ColumnData kc;
      kc.name = r.column;
      kc.relatedColumn = r.parentColumn;
      t->keys.back().columns.push_back(std::move(kc));
    }
    // SQLite matches the names in a foreign key without regard to case
    // (and its driver reports them as the key was written): they take the
    // catalogue's spelling.
    if (dbms_ == u"SQLite") {
      // Starting at first leaves keys read earlier, such as the primary key, alone. ReadColumns
      // compares names exactly, so it needs the table spelling that names_ supplied above. An
      // empty relatedColumn stays empty here and is filled in the next step.
      for (size_t k = first; k < t->keys.size(); ++k) {
        KeyData& key = t->keys[k];
        TableData parent;
        parent.schema = key.relatedSchema;
        parent.name = key.relatedTable;
        if (!ReadColumns(&parent, failure)) return false;
        for (ColumnData& kc : key.columns) {
          kc.name = ColumnSpelling(t->columns, kc.name);
          kc.relatedColumn = ColumnSpelling(parent.columns, kc.relatedColumn);
        }
      }
    }
    // A key that names no parent columns (SQLite allows it) refers to the
    // parent's primary key, by position.
    for (size_t k = first; k < t->keys.size(); ++k) {
      KeyData& key = t->keys[k];
      bool missing = false;
      for (const ColumnData& c : key.columns) missing = missing || c.relatedColumn.empty();
      if (!missing) continue;
      std::vector<std::u16string> parentKey;
      std::u16string name;
      if (!PrimaryKeyOf(key.relatedSchema, key.relatedTable, &parentKey, &name, failure)) return false;
      // The shorter list sets the limit; columns beyond the parent's key keep an empty
      // relatedColumn.
      for (size_t c = 0; c < key.columns.size() && c < parentKey.size(); ++c)
        if (key.columns[c].relatedColumn.empty()) key.columns[c].relatedColumn = parentKey[c];
    }
    return true;
  }

  bool ReadUniqueKeys(TableData* t, DbFailure* failure) {
    Stmt st(dbc_, failure);
    if (!st.ok()) return false;
    if (!st.Check(SQLStatisticsW(st.h(), nullptr, 0, t->schema.empty() ? nullptr : W(t->schema), Len(t->schema),
                                 W(t->name), Len(t->name), SQL_INDEX_UNIQUE, SQL_QUICK)))
      return false;
    std::vector<std::pair<std::u16string, std::pair<LONG32, std::u16string>>> rows;
    int row;
    while ((row = st.Fetch()) == 1) {
      LONG32 type = 0, position = 0, nonUnique = 0;
      std::u16string index, column;
      if (!st.Long(4, &nonUnique) || !st.Text(6, &index) || !st.Long(7, &type) || !st.Long(8, &position) ||
          !st.Text(9, &column))
        return false;
      // Table statistics rows belong to no index. Their non-unique column is NULL, which Long
      // reads as 0, so they would pass for unique without the test on type.
      if (type == SQL_TABLE_STAT || nonUnique) continue;
      rows.push_back({index, {position, column}});
    }
    if (row < 0) return false;
    // Pairs compare by index name, then position, then column, which puts the rows of one index
    // together in key order.
    std::stable_sort(rows.begin(), rows.end());
    std::vector<std::u16string> primary;
    std::u16string primaryName;
    for (const KeyData& k : t->keys) {
      if (k.type != kKeyPrimary) continue;
      primaryName = k.name;
      for (const ColumnData& c : k.columns) primary.push_back(c.name);
    }
    // The inner loop advances i past the whole index, so every pass takes at least one row. The
    // names are therefore not empty and cannot equal an empty primary list when the table has no
    // primary key. Column order counts: with a primary key (a, b), an index on (b, a) remains a
    // unique key unless it bears the primary key's name.
    for (size_t i = 0; i < rows.size();) {
      KeyData key;
      key.type = kKeyUnique;
      const std::u16string& index = rows[i].first;
      std::vector<std::u16string> names;
      for (; i < rows.size() && rows[i].first == index; ++i) {
        ColumnData kc;
        kc.name = rows[i].second.second;
        names.push_back(kc.name);
        key.columns.push_back(std::move(kc));
      }
      // The index of the primary key is the primary key itself.
      if (names == primary || (!primaryName.empty() && index == primaryName)) continue;
      if (!index.starts_with(u"sqlite_autoindex_")) key.name = index;
      t->keys.push_back(std::move(key));
    }
    return true;
  }

  // An exact match anywhere in the list wins over one that differs in case, hence two passes. A
  // name found in neither is returned unchanged.
  static std::u16string ColumnSpelling(const std::vector<ColumnData>& columns, const std::u16string& name) {
    for (const ColumnData& c : columns)
      if (c.name == name) return name;
    for (const ColumnData& c : columns)
      if (EqualNoCase(c.name, name)) return c.name;
    return name;
  }

  // A failure gives an empty string and no error, so a missing DBMS name just means that the
  // special cases for a database do not apply.
  std::u16string Info(SQLUSMALLINT what) {
    SQLWCHAR buffer[256] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc_, what, buffer, sizeof buffer, &length))) return {};
    return std::u16string(reinterpret_cast<char16_t*>(buffer));
  }

  // The first row's first column of a query as text; false when the
  // query fails or gives no row.
  bool QueryText(const std::u16string& sql, std::u16string* out) {
    // The error text is dropped on purpose: the caller carries on with an empty schema instead of
    // failing the whole catalogue.
    DbFailure ignored;
    Stmt st(dbc_, &ignored);
    if (!st.ok() || !st.Check(SQLExecDirectW(st.h(), W(sql), Len(sql)))) return false;
    bool isNull = false;
    // A NULL counts as no answer; PostgreSQL gives one when no schema of the search path exists.
    return st.Fetch() == 1 && st.Text(1, out, &isNull) && !isNull;
  }

  // The schema the connection works in: the first schema of the search
  // path on PostgreSQL, the default schema on SQL Server, elsewhere the
  // schema named like the user. Empty when there is none among the
  // catalogue's tables.
  std::u16string OwnSchema(const CatalogData& catalog) {
    std::u16string own;
    if (dbms_ == u"PostgreSQL") {
      if (!QueryText(u"SELECT current_schema()", &own)) own.clear();
    } else if (dbms_.starts_with(u"Microsoft SQL Server")) {
      if (!QueryText(u"SELECT SCHEMA_NAME()", &own)) own.clear();
    } else {
      // For user scott and tables in SCOTT, the loop below changes own to SCOTT, so that the exact
      // comparison at the end finds it.
      own = Info(SQL_USER_NAME);
      // Databases that fold unquoted names keep the user's schema in
      // their own case.
      for (const TableData& t : catalog) {
        if (t.schema == own) break;
        if (EqualNoCase(t.schema, own)) {
          own = t.schema;
          break;
        }
      }
    }
    for (const TableData& t : catalog)
      if (t.schema == own) return own;
    return {};
  }

  SQLHENV env_;
  SQLHDBC dbc_;
  std::u16string escape_;
  std::u16string dbms_;         // SQL_DBMS_NAME
  std::u16string dbmsVersion_;  // SQL_DBMS_VER
  // Filled by ReadTables; ReadForeignKeys uses it for the spelling of parent tables.
  CatalogNames names_;
};

}  // namespace

std::unique_ptr<Backend> OpenOdbc(const std::u16string& connectionString, DbFailure* failure) {
  // Failure is assumed from the start, so each early return has to supply just the message; hr is
  // set to 0 once the connection stands.
  failure->hr = kProviderFailed;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    failure->message = u"the ODBC driver manager cannot be used";
    return nullptr;
  }
  // The version has to be set before a connection handle can be allocated. The number itself
  // travels in the pointer argument.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    failure->message = Diagnostics(SQL_HANDLE_ENV, env);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return nullptr;
  }
  // The limit is 15 seconds, and it is set before connecting because it governs the login.
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(15)), 0);
  // No window is passed and prompting is off, so a connection string that lacks something fails
  // here instead of opening a dialog.
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, W(connectionString), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostics live in the handle, so they are read before it is freed. There is no
    // connection yet, so no disconnect is needed.
    failure->message = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return nullptr;
  }
  failure->hr = 0;
  // From here the back end owns both handles, and its destructor releases them.
  return std::make_unique<OdbcBackend>(env, dbc);
}

}  // namespace lr::db

// What the back ends read of a database catalogue, and the back ends
// themselves. The COM objects of objects.cpp sit over these plain values.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <cstdint>
#include <string_view>

// Plain types only: the ODBC back end includes this beside the driver
// manager's headers, which clash with the runtime's.
namespace lr::db {

using LONG32 = std::int32_t;

// The values of ado.h, for the back ends.
inline constexpr LONG32 kKeyPrimary = 1;
inline constexpr LONG32 kKeyForeign = 2;
inline constexpr LONG32 kKeyUnique = 3;
inline constexpr LONG32 kRINone = 0;
inline constexpr LONG32 kRICascade = 1;
inline constexpr LONG32 kRISetNull = 2;
inline constexpr LONG32 kRISetDefault = 3;
inline constexpr LONG32 kColFixed = 1;
inline constexpr LONG32 kColNullable = 2;
inline constexpr LONG32 kProviderFailed = static_cast<LONG32>(0x80004005u);

struct ColumnData {
  std::u16string name;
  LONG32 type = 0;  // ADO data type; -1 when it has no ADO name
  LONG32 attributes = 0;
  LONG32 definedSize = 0;
  LONG32 precision = 0;
  LONG32 numericScale = 0;
  std::u16string relatedColumn;  // key columns of a foreign key
};

struct KeyData {
  std::u16string name;
  LONG32 type = 0;  // adKeyPrimary, adKeyForeign, adKeyUnique
  std::u16string relatedTable;
  std::u16string relatedSchema;  // the schema of relatedTable (ODBC), else empty
  LONG32 updateRule = 0;
  LONG32 deleteRule = 0;
  std::vector<ColumnData> columns;  // in key order
};

struct TableData {
  std::u16string name;
  std::u16string type;    // "TABLE", "VIEW", "SYSTEM TABLE"
  std::u16string schema;  // the database schema it lives in (ODBC), else empty
  bool detailsRead = false;  // columns and keys are read when first asked for
  std::vector<ColumnData> columns;
  std::vector<KeyData> keys;
};

using CatalogData = std::vector<TableData>;

// A failure of a back end: the HRESULT and the text for the caller.
struct DbFailure {
  LONG32 hr = 0;
  std::u16string message;
};

// One open database.
class Backend {
 public:
  virtual ~Backend() = default;
  // The tables and views with their names and types, by name; false with
  // *failure filled when they cannot be read.
  virtual bool ReadTables(CatalogData* catalog, DbFailure* failure) = 0;
  // The columns and keys of the table at `index` of that list; a back end
  // may read those of the tables after it in the same go.
  virtual bool ReadDetails(CatalogData* catalog, size_t index, DbFailure* failure) = 0;
  // What the database reports of itself: the name and the version of the
  // database system ("SQLite", "PostgreSQL"); empty where it tells none.
  virtual std::u16string DbmsName() const = 0;
  virtual std::u16string DbmsVersion() const = 0;
};

// The entries of a connection string by lower-case key, values unquoted.
using ConnectionParts = std::map<std::u16string, std::u16string>;
ConnectionParts ParseConnectionString(std::u16string_view text);
std::u16string ToLower(std::u16string_view s);

// Opens a SQLite file read-only; null with *failure filled when the file is
// missing or not a database.
std::unique_ptr<Backend> OpenSqlite(const std::u16string& path, DbFailure* failure);
// Connects through the ODBC driver manager with the whole connection
// string (secrets included).
std::unique_ptr<Backend> OpenOdbc(const std::u16string& connectionString, DbFailure* failure);

// Shared by the back ends: the ADO type of a declared SQL type text
// ("VARCHAR(40)", "numeric(10, 2)"), with the length, precision and scale
// it declares, by SQLite's affinity rules (a name with INT is an integer,
// one with REAL, FLOA or DOUB an 8-byte float); and the ordering and
// naming every back end applies.
struct DeclaredType {
  LONG32 type = 0;
  LONG32 definedSize = 0;
  LONG32 precision = 0;
  LONG32 numericScale = 0;
};
DeclaredType MapDeclaredType(std::u16string_view declared);
// Whether values of the ADO type have a fixed length (adColFixed).
bool IsFixedLengthType(LONG32 adoType);
// Tables of the connection's own schema first, then the others; each part
// by name, tables of one name in the order they came.
void SortTables(CatalogData* catalog, const std::u16string& ownSchema = {});
// The table names of a catalogue by schema, for looking up a name as the
// catalogue spells it. Holds on to the names: the catalogue must not change
// while it is in use.
class CatalogNames {
 public:
  CatalogNames() = default;
  explicit CatalogNames(const CatalogData& catalog);
  // The catalogue's table `name` of `schema`: the exact name when there is
  // such a table, else the one table whose name differs from it only in
  // the case of ASCII letters; `name` itself when there is neither.
  std::u16string Spelling(const std::u16string& schema, const std::u16string& name) const;
  // That table; null when there is none.
  const TableData* Find(const std::u16string& schema, const std::u16string& name) const;

 private:
  // schema, a zero character and the name in lower case -> the tables
  std::unordered_map<std::u16string, std::vector<const TableData*>> byFolded_;
};
// Equal but for the case of ASCII letters (how SQLite compares names).
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// Keys primary first, then foreign, then unique, each by name; a key
// without a name gets one in the form PostgreSQL gives its constraints
// (table_pkey, table_col_fkey, table_col_key); key columns take the
// description of the table's column.
void NormalizeKeys(TableData* table);
std::u16string DefaultKeyName(const std::u16string& table, const KeyData& key);

}  // namespace lr::db

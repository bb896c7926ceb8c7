// A SQLite catalogue of 1,000 tables with 20 columns and two foreign keys
// each: the catalogue read through ADOX (names, types, sizes, keys and
// their columns) against the same read with the SQLite library directly,
// and ISchema::Generate as a whole over the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "com/comptr.h"
#include "com/create.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "lr_i.h"

namespace {

// Times three ways of reading one generated SQLite catalogue: statements on the SQLite library,
// ADOX collections walked item by item, and Generate of a Schema control. The paths meet in
// Database(), called directly or through ConnectionString(); its first call writes the file, so
// the benchmarks can run in any order or alone. Each benchmark makes that call before its timing
// loop, which keeps the writing out of the figures. The two plain reads open their own connection
// in each iteration, while the Generate runs keep one connection and one control for the whole
// loop.
constexpr int kTables = 1000;
constexpr int kColumns = 20;

// The database file, made once.
const std::string& Database() {
  // The initializer of a function-local static runs once per process, so later calls return the
  // same path without touching the file.
  static const std::string path = [] {
    std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "tmp";
    std::filesystem::create_directories(dir);
    std::string file = (dir / "bench_import.db").string();
    // Tables left by an earlier run would make the CREATE TABLE statements fail, so the old file
    // goes first.
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // One transaction around the whole script spares a commit to disk for each table.
    std::string sql = "BEGIN;";
    for (int i = 0; i < kTables; ++i) {
      // The modulo wraps the references round: T999 refers to T0 and, as (999 + 7) % 1000 is 6, to
      // T6. Many references point at tables created later, which SQLite accepts because it does
      // not look for the parent when it creates a table.
      sql += "CREATE TABLE T" + std::to_string(i) + " (id INTEGER NOT NULL PRIMARY KEY, a INTEGER REFERENCES T" +
             std::to_string((i + 1) % kTables) + " (id), b INTEGER REFERENCES T" + std::to_string((i + 7) % kTables) +
             " (id)";
      // Counting starts at 3 because id, a and b are the first three columns. The 17 others cycle
      // through the types: c3 is VARCHAR, c4 NUMERIC, c5 DATE, c6 VARCHAR again.
      for (int c = 3; c < kColumns; ++c)
        sql += ", c" + std::to_string(c) + (c % 3 == 0 ? " VARCHAR(40)" : c % 3 == 1 ? " NUMERIC(10,2)" : " DATE");
      sql += ");";
    }
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
  }();
  return path;
}

std::u16string ConnectionString() { return u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(Database()); }

// The same facts through the library: tables, then per table its columns
// (name, declared type, not null, key position), foreign keys and unique
// indexes.
void BM_CatalogueSqliteDirect(benchmark::State& state) {
  const std::string file = Database();
  long items = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Opening and preparing belong to the timed work, as opening the connection does in the ADOX
    // read, so neither profits from a schema cached by the previous iteration.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *tables, *columns, *fkeys, *indexes;
    sqlite3_prepare_v2(db, "SELECT name, type FROM sqlite_schema WHERE type IN ('table','view') ORDER BY name", -1,
                       &tables, nullptr);
    sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid", -1,
                       &columns, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete FROM "
                       "pragma_foreign_key_list(?1) ORDER BY id, seq",
                       -1, &fkeys, nullptr);
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_index_list(?1) WHERE origin = 'u' AND \"unique\"", -1, &indexes,
                       nullptr);
    // Restarted in each iteration, so the counter reports one pass and not the sum of them.
    items = 0;
    while (sqlite3_step(tables) == SQLITE_ROW) {
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
      for (sqlite3_stmt* s : {columns, fkeys, indexes}) {
        // SQLite refuses to bind to a statement that was stepped and not reset, so the reset must
        // come before the new name is bound.
        sqlite3_reset(s);
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) {
          benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
          ++items;
        }
      }
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so they
    // go first.
    for (sqlite3_stmt* s : {tables, columns, fkeys, indexes}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
  // Each table gives 20 column rows and 2 foreign key rows, and none declares a UNIQUE constraint,
  // so a full pass counts 22,000. The table rows themselves are not counted.
  state.counters["rows"] = static_cast<double>(items);
}
BENCHMARK(BM_CatalogueSqliteDirect)->Unit(benchmark::kMillisecond);

// Calls fn with each item of an ADOX collection, by position.
template <class Item, class Collection, class Fn>
void ForEachItem(Collection* collection, Fn fn) {
  // Starting from zero means that a failed get_Count leads to no calls of fn.
  LONG n = 0;
  collection->get_Count(&n);
  // ADOX positions start at 0, unlike the linked-table collections of the model, which start at 1.
  for (LONG i = 0; i < n; ++i) {
    CComPtr<Item> item;
    collection->get_Item(CComVariant(i), &item);
    // The pointer is only lent: item releases it at the end of the turn, so fn must take its own
    // reference to keep it.
    fn(item.p);
  }
}

// Every table, column and key through the ADOX objects, with the values
// the generation reads.
void BM_CatalogueThroughAdox(benchmark::State& state) {
  const std::u16string connect = ConnectionString();
  long items = 0;
  for (auto _ : state) {
    CComPtr<IAdoConnection> connection;
    connection.CoCreateInstance(u"ADODB.Connection");
    if (FAILED(connection->Open(CComBSTR(connect), nullptr, nullptr, -1))) {
      state.SkipWithError("open failed");
      break;
    }
    CComPtr<IAdoxCatalog> catalog;
    catalog.CoCreateInstance(CLSID_Catalog);
    catalog->put_ActiveConnection(CComVariant(static_cast<IDispatch*>(connection.p)));
    CComPtr<IAdoxTables> tables;
    if (FAILED(catalog->get_Tables(&tables))) {
      state.SkipWithError("no tables");
      break;
    }
    items = 0;
    ForEachItem<IAdoxTable>(tables.p, [&](IAdoxTable* table) {
      CComBSTR name;
      table->get_Name(&name);
      CComPtr<IAdoxColumns> columns;
      table->get_Columns(&columns);
      ForEachItem<IAdoxColumn>(columns.p, [&](IAdoxColumn* column) {
        CComBSTR columnName;
        LONG type = 0, size = 0;
        column->get_Name(&columnName);
        column->get_Type(&type);
        column->get_DefinedSize(&size);
        // Columns of tables and, below, keys are counted; the columns inside a key are read but
        // left out of the count.
        ++items;
      });
      CComPtr<IAdoxKeys> keys;
      table->get_Keys(&keys);
      ForEachItem<IAdoxKey>(keys.p, [&](IAdoxKey* key) {
        CComBSTR keyName, related;
        key->get_Name(&keyName);
        key->get_RelatedTable(&related);
        CComPtr<IAdoxColumns> keyColumns;
        key->get_Columns(&keyColumns);
        ForEachItem<IAdoxColumn>(keyColumns.p, [&](IAdoxColumn* column) {
          CComBSTR columnName;
          column->get_Name(&columnName);
        });
        ++items;
      });
    });
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_CatalogueThroughAdox)->Unit(benchmark::kMillisecond);

// A Schema control as a host makes it: liblr.so registered into a fresh
// registry store.
CComPtr<ISchema> MakeSchema() {
  // Static, so the library is loaded and registered once however many benchmarks ask for a
  // control. LR_REGISTRY has to be set before DllRegisterServer runs, or the entries would not go
  // to the fresh store.
  static HMODULE lib = [] {
    std::string store = std::string(LR_BINARY_DIR) + "/tmp/bench_import_registry";
    std::filesystem::remove(store);
    setenv("LR_REGISTRY", store.c_str(), 1);
    HMODULE l = LoadLibraryW(lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + "/liblr.so")->c_str());
    if (l) reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(l, "DllRegisterServer"))();
    return l;
  }();
  CComPtr<ISchema> schema;
  // The pointer stays null when the library did not load or the class could not be created, so
  // callers test it.
  if (lib) schema.CoCreateInstance(u"Lr.Schema");
  return schema;
}

void Generate(benchmark::State& state, JoinsFilter joins) {
  CComPtr<ISchema> schema = MakeSchema();
  if (!schema) {
    state.SkipWithError("no Schema control");
    return;
  }
  CComPtr<IAdoConnection> connection;
  connection.CoCreateInstance(u"ADODB.Connection");
  if (FAILED(connection->Open(CComBSTR(ConnectionString()), nullptr, nullptr, -1))) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    // The same control is generated again in each iteration. The test is for S_OK itself, so
    // another success code such as S_FALSE ends the run too.
    if (schema->Generate(connection, nullptr, joins, VARIANT_FALSE) != S_OK) {
      state.SkipWithError("Generate failed");
      break;
    }
  }
}
void BM_GenerateNoJoins(benchmark::State& state) { Generate(state, JoinsFilter_NoJoins); }
void BM_GenerateForeign(benchmark::State& state) { Generate(state, JoinsFilter_Foreign); }
BENCHMARK(BM_GenerateNoJoins)->Unit(benchmark::kMillisecond);
// Two fixed iterations replace the library's own choice of how many to run.
BENCHMARK(BM_GenerateForeign)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

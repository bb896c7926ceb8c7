// The schema-filter dialog's list over a SQLite catalogue of 5,000 tables
// and 500 views: the listing (connection, catalogue, names and types) as
// the dialog opens, the sort alone, and ticking a type.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "com/strconv.h"
#include "design/RetrieveSchema.h"
#include "model/CoreModule.h"

// Times the listing, sorting and ticking of rows against one SQLite file that Database() builds on
// its first call and the later benchmarks reuse. Each benchmark asks for the path before its timed
// loop, so creating the tables is never measured. The listing benchmark calls ListTables in every
// round; the other two call it once and then work on the rows it returned.
LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

constexpr int kTables = 5000;
constexpr int kViews = 500;

const std::string& Database() {
  static const std::string path = [] {
    std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "tmp";
    std::filesystem::create_directories(dir);
    std::string file = (dir / "bench_filter.db").string();
    // A file left by an earlier run would make the CREATE statements fail on existing names.
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // One transaction for all statements; otherwise SQLite would commit each one separately, which
    // is much slower.
    std::string sql = "BEGIN;";
    // 7919 shares no factor with 5000, so each number from 0 to 4999 comes up once, in scattered
    // order: i = 0, 1, 2 gives 0, 2919, 838. A kTables divisible by 7919 would repeat names.
    for (int i = 0; i < kTables; ++i)
      sql += "CREATE TABLE \"Table " + std::to_string((i * 7919) % kTables) + "\" (id INTEGER PRIMARY KEY, a TEXT);";
    for (int i = 0; i < kViews; ++i) sql += "CREATE VIEW v" + std::to_string(i) + " AS SELECT 1;";
    sql += "COMMIT;";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return file;
  }();
  return path;
}

void BM_FilterListing(benchmark::State& state) {
  const std::u16string cs = u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(Database());
  size_t rows = 0;
  for (auto _ : state) {
    SchemaFilterListing listing = ListTables(cs, u"");
    rows = listing.rows.size();
    benchmark::DoNotOptimize(listing.rows.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FilterListing)->Unit(benchmark::kMillisecond);

void BM_FilterSort(benchmark::State& state) {
  const std::u16string cs = u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(Database());
  std::vector<SchemaFilterRow> rows = ListTables(cs, u"").rows;
  // The fixed seed gives the same sequence of shuffles in every run.
  std::mt19937 random(7);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, every round after the first would sort rows already in order.
    std::shuffle(rows.begin(), rows.end(), random);
    state.ResumeTiming();
    SortRows(&rows);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_FilterSort)->Unit(benchmark::kMillisecond);

void BM_FilterTickType(benchmark::State& state) {
  const std::u16string cs = u"Provider=SQLite;Data Source=" + *lr::Utf8ToUtf16(Database());
  std::vector<SchemaFilterRow> rows = ListTables(cs, u"").rows;
  bool on = true;
  for (auto _ : state) {
    CheckRowsOfType(&rows, on, u"VIEW");
    // Alternates the flag so that successive rounds do not repeat the same request.
    on = !on;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_FilterTickType)->Unit(benchmark::kMicrosecond);

}  // namespace

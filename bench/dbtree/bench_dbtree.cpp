// DBTree bound to large schemas, through the registered libraries on a form
// with a window (Qt's offscreen platform):
// - Bind/N: SchemaControl put on a flat catalogue of N tables x 8 columns
//   (N top-level items), the tree cleared and filled again each time;
// - BindDense: the same on the JoinsFilter_All tree of 200 tables with two
//   foreign keys each (200 top-level items over tens of thousands of linked
//   tables);
// - Expand: the first expansion of a top-level item of the dense tree (its
//   linked tables and columns inserted).
// Counters: the linked tables of the document (ltables), the top-level
// items (top), the items in the tree after the bind (items), the time per top-level item (top_us, the whole bind divided by
// them), the heap held since the first bind (heap_kb); for Expand the
// items inserted (children) and the time per child (child_us). The target:
// a bind at most 2 ms plus 5 us per top-level item.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "com/com.h"
#include "com/comptr.h"
#include "com/create.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "lr_i.h"
#include "lruiw32_i.h"
#include "ole/form.h"
#include "ui/app.h"
#include "ui/controls.h"
#include "ui/input.h"
#include "ui/window.h"
#include "xml/dom.h"

namespace fs = std::filesystem;

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

fs::path Dir() {
  static fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / ("bench_dbtree_" + std::to_string(getpid()));
  return dir;
}

constexpr char kTail[] =
    "<query><selected/><function fdefid=\"functiondefs_002ffunctiondef_0021and\"><operands/></function></query>"
    "<functiondefs><functiondef name=\"and\" displayName=\"all\" kind=\"logoperator\" templateSQL=\"and\" "
    "templateDisplay=\"all\"/></functiondefs></schema>";

std::u16string FlatFile(int tables) {
  fs::path file = Dir() / ("flat" + std::to_string(tables) + ".xml");
  if (fs::exists(file)) return file.u16string();
  std::string t = "<tables>", l = "<ltables level=\"0\">";
  for (int i = 0; i < tables; ++i) {
    std::string name = "T" + std::to_string(i);
    t += "<table name=\"" + name + "\"><columns>";
    l += "<ltable name=\"" + name + "\" dispName=\"" + name + "\"><lcolumns>";
    for (int c = 0; c < 8; ++c) {
      std::string col = "C" + std::to_string(c);
      t += "<column name=\"" + col + "\" type=\"Integer\"/>";
      l += "<lcolumn name=\"" + col + "\" dispName=\"" + col + "\"/>";
    }
    t += "</columns><keys/></table>";
    l += "</lcolumns><ltables level=\"1\"/></ltable>";
  }
  std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><schema>" << t << "</tables>" << l
                      << "</ltables>" << kTail;
  return file.u16string();
}

// 200 tables whose columns A and B refer to the tables 1 and 7 places on,
// as a SQLite database, and the schema generated from it with all joins.
std::u16string DenseFile(int tables) {
  fs::path file = Dir() / "dense.xml";
  if (fs::exists(file)) return file.u16string();
  fs::path sql = Dir() / "dense.sql", db = Dir() / "dense.db";
  {
    std::ofstream out(sql);
    for (int i = 0; i < tables; ++i)
      out << "CREATE TABLE T" << i << " (ID INTEGER PRIMARY KEY, A INTEGER REFERENCES T" << (i + 1) % tables
          << " (ID), B INTEGER REFERENCES T" << (i + 7) % tables
          << " (ID), C3 INTEGER, C4 INTEGER, C5 INTEGER, C6 INTEGER, C7 INTEGER);\n";
  }
  fs::remove(db);
  std::string cmd = "sqlite3 -bail '" + db.string() + "' < '" + sql.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  CComPtr<ISchema> schema;
  schema.CoCreateInstance(u"Lr.Schema");
  CComPtr<IAdoConnection> c;
  c.CoCreateInstance(u"ADODB.Connection");
  if (!schema || !c) return {};
  if (FAILED(c->Open(CComBSTR(u"Provider=SQLite;Data Source=" + db.u16string()), nullptr, nullptr, -1))) return {};
  if (FAILED(schema->Generate(c, nullptr, JoinsFilter_All, VARIANT_FALSE))) return {};
  if (FAILED(schema->save(CComVariant(file.u16string().c_str())))) return {};
  return file.u16string();
}

// A form with a Schema control and an active DBTree.
struct Host {
  lr::ole::Form form;
  CComPtr<ISchema> schema;
  CComPtr<IDBTree> tree;
  HWND view = nullptr;
  bool Make(const std::u16string& file) {
    form.SetUserMode(true);
    CComPtr<IUnknown> s, t;
    if (FAILED(form.AddControl(u"Lr.Schema", u"Schema1", lr::ole::ControlPlace{0, 0, 20, 20}, &s))) return false;
    if (FAILED(form.AddControl(u"Lr.DBTree", u"Tree", lr::ole::ControlPlace{0, 0, 400, 600}, &t))) return false;
    schema = CComQIPtr<ISchema>(s);
    tree = CComQIPtr<IDBTree>(t);
    if (!form.CreateFormWindow(nullptr, RECT{0, 0, 420, 620})) return false;
    LONG h = 0;
    tree->get_Window(&h);
    view = GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD);
    return schema && tree && view && SUCCEEDED(schema->load(CComVariant(file.c_str())));
  }
  LONG TopLevel() {
    CComPtr<ILTables> t;
    schema->get_LTables(&t);
    LONG n = 0;
    if (t) t->get_Count(&n);
    return n;
  }
};

// The top-level items, the items in the tree and the heap held since the
// first bind.
void Report(benchmark::State& state, Host& host, size_t heapBefore) {
  state.counters["heap_kb"] = (static_cast<double>(HeapInUse()) - static_cast<double>(heapBefore)) / 1024.0;
  CComPtr<IDispatch> d;
  host.schema->get_Schema(&d);
  CComQIPtr<IXMLDOMDocument2> doc(d);
  CComPtr<IXMLDOMNodeList> all;
  LONG ltables = 0;
  if (doc && SUCCEEDED(doc->selectNodes(CComBSTR(u"//ltable"), &all)) && all) all->get_length(&ltables);
  state.counters["ltables"] = static_cast<double>(ltables);
  state.counters["top"] = static_cast<double>(host.TopLevel());
  state.counters["items"] = static_cast<double>(CTreeViewCtrl(host.view).GetCount());
}

void Bind(benchmark::State& state, const std::u16string& file) {
  Host host;
  if (file.empty() || !host.Make(file)) {
    state.SkipWithError("no host");
    return;
  }
  CComQIPtr<IDispatch> disp(host.schema);
  size_t heap = HeapInUse();
  for (auto _ : state) {
    if (FAILED(host.tree->put_SchemaControl(disp))) {
      state.SkipWithError("bind failed");
      break;
    }
  }
  Report(state, host, heap);
  state.counters["top_us"] = benchmark::Counter(static_cast<double>(host.TopLevel()) * state.iterations(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Bind(benchmark::State& state) { Bind(state, FlatFile(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_Bind)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_BindDense(benchmark::State& state) { Bind(state, DenseFile(200)); }
BENCHMARK(BM_BindDense)->Unit(benchmark::kMillisecond);

// The first expansion of a top-level item of the dense tree: each round
// binds anew (not timed) and expands the item.
void BM_ExpandDense(benchmark::State& state) {
  Host host;
  std::u16string file = DenseFile(200);
  if (file.empty() || !host.Make(file)) {
    state.SkipWithError("no host");
    return;
  }
  CComQIPtr<IDispatch> disp(host.schema);
  CTreeViewCtrl tree(host.view);
  size_t children = 0;
  for (auto _ : state) {
    state.PauseTiming();
    host.tree->put_SchemaControl(disp);
    HTREEITEM first = tree.GetRootItem();
    size_t before = tree.GetCount();
    state.ResumeTiming();
    tree.Expand(first);
    state.PauseTiming();
    children = tree.GetCount() - before;
    state.ResumeTiming();
  }
  state.counters["children"] = static_cast<double>(children);
  state.counters["child_us"] = benchmark::Counter(static_cast<double>(children) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpandDense)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fs::create_directories(Dir());
  setenv("LR_REGISTRY", (Dir() / "registry").c_str(), 1);
  lr::ui::Application app(argc, argv);
  HMODULE libs[2] = {LoadLibraryW(lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + "/liblr.so")->c_str()),
                     LoadLibraryW(lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + "/liblruiw32.so")->c_str())};
  for (HMODULE lib : libs) {
    auto reg = lib ? reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer")) : nullptr;
    if (!reg || reg() != S_OK) {
      std::fprintf(stderr, "cannot register the libraries\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Dir());
  return 0;
}

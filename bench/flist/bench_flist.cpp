// FList over a query of N selected columns (N = 200, 2,000, 20,000), on a
// form with a Schema control, through the libraries as a host uses them.
//   BM_Fill: the rows filled again from the query (Refresh); the counter
//     "per_row" is the time of one row and should stay about the same for
//     every N.
//   BM_Move: one row moved up, then down again (MoveUp, MoveDown) in the
//     middle of the list; a move does not fill the list again, so what it
//     costs beyond the model's own part (BM_ModelOrder: ILColumn::Order put
//     with no list bound) should not grow with N.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "com/com.h"
#include "com/comptr.h"
#include "com/create.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "lruiw32_i.h"
#include "ole/form.h"
#include "ui/app.h"
#include "ui/controls.h"
#include "ui/input.h"
#include "ui/window.h"
#include "xml/dom.h"

namespace {

std::u16string Num(int i) {
  std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

std::u16string Document(int n) {
  std::u16string t = u"<tables><table name=\"Wide\"><columns>";
  std::u16string l = u"<ltables level=\"0\"><ltable name=\"Wide\"><lcolumns>";
  std::u16string s = u"<selected>";
  for (int c = 0; c < n; ++c) {
    t += u"<column name=\"C" + Num(c) + u"\" type=\"Integer\"/>";
    l += u"<lcolumn name=\"C" + Num(c) + u"\"/>";
    s += u"<selcolumn ref=\"ltables_002fltable_0021Wide_002flcolumns_002flcolumn_0021C" + Num(c) + u"\"";
    if (c % 10 == 0) s += u" sortType=\"asc\" sortOrder=\"" + Num(c / 10 + 1) + u"\"";
    s += u"/>";
  }
  t += u"</columns><keys/></table></tables>";
  l += u"</lcolumns><ltables level=\"1\"/></ltable></ltables>";
  s += u"</selected>";
  return u"<schema>" + t + l + u"<query>" + s +
         u"<function fdefid=\"functiondefs_002ffunctiondef_0021and\"><operands/></function></query>"
         u"<functiondefs><functiondef name=\"and\" displayName=\"all\" kind=\"logoperator\" templateSQL=\"and\" "
         u"templateDisplay=\"all\"/></functiondefs></schema>";
}

// The libraries registered into a store of this run, and the application.
struct World {
  HMODULE core = nullptr, controls = nullptr;
  std::unique_ptr<lr::ui::Application> app;
  World() {
    static int argc = 1;
    static char name[] = "bench_flist";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = std::make_unique<lr::ui::Application>(argc, argv);
    std::filesystem::path store = std::filesystem::temp_directory_path() / "bench_flist_registry";
    std::filesystem::remove(store);
    setenv("LR_REGISTRY", store.c_str(), 1);
    for (const char* lib : {"/liblr.so", "/liblruiw32.so"}) {
      HMODULE h = LoadLibraryW(lr::Utf8ToUtf16(std::string(LR_LIB_DIR) + lib)->c_str());
      auto reg = h ? reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(h, "DllRegisterServer")) : nullptr;
      if (reg) reg();
      (core ? controls : core) = h;
    }
  }
};
World& TheWorld() {
  static World w;
  return w;
}

// A form with a Schema control over N selected columns and a bound FList.
struct Loaded {
  lr::ole::Form form;
  CComPtr<ISchema> schema;
  CComPtr<IFList> flist;
  bool ok = false;
  Loaded(int n, bool bind) {
    TheWorld();
    form.SetUserMode(true);
    if (!form.CreateFormWindow(nullptr, RECT{0, 0, 400, 400})) return;
    CComPtr<IUnknown> unk;
    if (FAILED(form.AddControl(u"Lr.Schema", u"Schema1", lr::ole::ControlPlace{0, 0, 32, 32}, &unk))) return;
    unk->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&schema));
    unk.Release();
    if (FAILED(form.AddControl(u"Lr.FList", u"FList1", lr::ole::ControlPlace{0, 40, 380, 340}, &unk))) return;
    unk->QueryInterface(IID_IFList, reinterpret_cast<void**>(&flist));
    CComPtr<IXMLDOMDocument> doc;
    if (FAILED(doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"))) return;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    doc->loadXML(CComBSTR(Document(n)), &parsed);
    if (!parsed || FAILED(schema->load(CComVariant(static_cast<IDispatch*>(doc.p))))) return;
    ok = schema && flist && (!bind || SUCCEEDED(flist->put_SchemaControl(schema)));
  }
  HWND List() {
    LONG h = 0;
    flist->get_Window(&h);
    return GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD);
  }
};

Loaded& For(int n, bool bind = true) {
  // The libraries first: the forms made here go at exit before the
  // libraries' own static objects (their module objects) do.
  TheWorld();
  static std::map<std::pair<int, bool>, std::unique_ptr<Loaded>> made;
  auto& slot = made[{n, bind}];
  if (!slot) slot = std::make_unique<Loaded>(n, bind);
  return *slot;
}

void BM_Fill(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  Loaded& l = For(n);
  if (!l.ok) {
    state.SkipWithError("the form could not be made");
    return;
  }
  for (auto _ : state) l.flist->Refresh();
  if (CListViewCtrl(l.List()).GetItemCount() != n) state.SkipWithError("rows missing");
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Fill)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_Move(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  Loaded& l = For(n);
  if (!l.ok) {
    state.SkipWithError("the form could not be made");
    return;
  }
  CListViewCtrl list(l.List());
  int row = n / 2;
  list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  for (auto _ : state) {
    l.flist->MoveUp();
    l.flist->MoveDown();
  }
  if (list.GetNextItem(-1, LVNI_SELECTED) != row) state.SkipWithError("the row did not come back");
  state.counters["per_move"] =
      benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Move)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The model's own part of a move: the same column's Order put up and down
// again, with no list bound to the Schema control.
void BM_ModelOrder(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  Loaded& l = For(n, false);
  if (!l.ok) {
    state.SkipWithError("the form could not be made");
    return;
  }
  CComPtr<IQuery> query;
  l.schema->get_Query(&query);
  CComPtr<ISelectedColumns> selected;
  query->get_Selected(&selected);
  CComPtr<ILColumn> column;
  selected->get_Item(CComVariant(n / 2 + 1), &column);
  LONG order = n / 2 + 1;
  for (auto _ : state) {
    column->put_Order(order - 1);
    column->put_Order(order);
  }
  state.counters["per_move"] =
      benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ModelOrder)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The condition tree over large queries: a query of 1,000 or 10,000
// comparisons (a column and a constant each), all in the root group
// ("flat") or spread over groups nested ten deep ("nested"); building every
// item with its row, the relayout of the horizontal extent, and the repaint
// of the page the tree shows (which should not depend on the size).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FTreeRows.h"
#include "RowDocs.h"
#include "RowHost.h"
#include "com/comptr.h"
#include "com/module.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "model/CoreModule.h"
#include "model/Schema.h"
#include "ui/app.h"
#include "ui/input.h"
#include "ui/window.h"

// Each benchmark builds a Fixture, which generates schema XML, loads it into a CSchema and opens a
// window with a tree that a CConditionTree fills from the query's root condition. Setup stays
// outside the timed loops. Build must come before Relayout or a repaint, because it creates the
// rows they work on. The last benchmark leaves the tree aside and times single model calls behind
// one row.
LR_DEFINE_MODULE(CCoreModule, _Module);

LR_DEFINE_MODULE_ANCHOR();

namespace {

constexpr int kTables = 10;
// Counts the root group as level 1, so a nested query has nine groups below the root.
constexpr int kDepth = 10;

// The index fixes everything about a comparison. For example, 7 gives column ID of T7, the
// definition "less" (7 % 3 = 1), inverted (7 % 7 = 0) and the constant 7.
std::string Comparison(int i) {
  static const char* kDefs[] = {"equality", "less", "greater"};
  std::string column = "ltables_002fltable_0021T" + std::to_string(i % kTables) + "_002flcolumns_002flcolumn_0021ID";
  return std::string("<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021") +
         kDefs[i % 3] + "' inverted='" + (i % 7 == 0 ? "1" : "0") + "'><operands><operand kind='field' empty='0'>" +
         column + "</operand><operand kind='const' empty='0'>" + std::to_string(i) +
         "</operand></operands></function></operand>";
}

// The operands of a group holding count comparisons from first on; nested,
// a tenth of them and then a group one level deeper with the rest.
std::string Members(int first, int count, int depth, bool nested) {
  std::string xml;
  // Dividing by the levels still to fill spreads the comparisons evenly. With 1,000, level 1 takes
  // 1000 / 10 = 100, level 2 takes 900 / 9 = 100, and level 10 takes the remaining 100. The last
  // level takes everything left, so no remainder is lost.
  int here = nested && depth < kDepth ? count / (kDepth - depth + 1) : count;
  for (int i = 0; i < here; ++i) xml += Comparison(first + i);
  if (nested && depth < kDepth) {
    // Levels alternate: the root is "and", the group inside it "or", the next "and" again.
    xml += "<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021" +
           std::string(depth % 2 ? "or" : "and") + "' inverted='0'><operands>" +
           Members(first + here, count - here, depth + 1, nested) + "</operands></function></operand>";
  }
  return xml;
}

std::u16string DocumentXml(int conditions, bool nested) {
  std::string xml = "<schema><tables>";
  for (int i = 0; i < kTables; ++i)
    xml += "<table name='T" + std::to_string(i) +
           "'><columns><column name='ID' type='Integer'/><column name='Name' type='VarWChar'/></columns><keys/></table>";
  xml += "</tables><ltables level='0'>";
  for (int i = 0; i < kTables; ++i)
    xml += "<ltable name='T" + std::to_string(i) +
           "'><lcolumns><lcolumn name='ID'/><lcolumn name='Name'/></lcolumns><ltables level='1'/></ltable>";
  xml += "</ltables><query><selected/><function fdefid='functiondefs_002ffunctiondef_0021and' inverted='0'><operands>" +
         Members(0, conditions, 1, nested) + "</operands></function></query>";
  // The closing functiondefs tag has no opening tag here, so the text from DefaultDefinitions has
  // to supply it.
  return *lr::Utf8ToUtf16(xml) + ftreedocs::DefaultDefinitions() + u"</functiondefs></schema>";
}

using Host = lrtest::RowHost;

struct Fixture {
  CComObject<CSchema>* schema = nullptr;
  CComPtr<IFunction> root;
  Host host;
  std::unique_ptr<CConditionTree> rows;

  Fixture(int conditions, bool nested) {
    CComObject<CSchema>::CreateInstance(&schema);
    // This is the fixture's own reference, given back by the Release at the end of the destructor.
    schema->AddRef();
    CComPtr<IXMLDOMDocument2> doc;
    CSchema::CreateDocument(&doc);
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(CComBSTR(DocumentXml(conditions, nested)), &ok);
    if (ok != VARIANT_TRUE || FAILED(schema->load(CComVariant(static_cast<IDispatch*>(doc.p))))) {
      std::fprintf(stderr, "the document does not load\n");
      // A constructor has no benchmark state to report through, so a document that fails to load
      // ends the whole program.
      std::exit(1);
    }
    CComPtr<IQuery> query;
    schema->get_Query(&query);
    query->get_RootCondition(&root);
    host.Create(nullptr, RECT{0, 0, 600, 400}, u"Rows", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    RECT client{};
    host.GetClientRect(&client);
    host.CreateTree(client, WS_CHILD | WS_VISIBLE);
    // A fixed row height keeps the number of visible rows equal for every query size, at most 20
    // full rows in a window 400 high.
    host.tree.SetItemHeight(20);
    rows = std::make_unique<CConditionTree>(&host);
  }
  ~Fixture() {
    // The order matters: rows was given a pointer to host, so it goes before the window is
    // destroyed. root is released by hand because members are destroyed only after this body,
    // which would be after the schema's Release.
    rows.reset();
    host.DestroyWindow();
    root.Release();
    schema->Release();
  }
};

void PerCondition(benchmark::State& state, int conditions) {
  // The inverted rate turns millions of conditions per second into microseconds per condition.
  // 1,000 conditions over 10 iterations in 0.02 s give 0.01 / 0.02 = 0.5, inverted to 2. Call it
  // after the timing loop, when the iteration count is final.
  state.counters["us_per_condition"] = benchmark::Counter(
      static_cast<double>(conditions) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Build(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  bool nested = state.range(1) != 0;
  Fixture f(n, nested);
  for (auto _ : state) {
    f.rows->Build(f.root);
    f.rows->Relayout();
  }
  // Expects a row per comparison, one for the root and one per nested group: 1,001 flat or 1,010
  // nested for 1,000 comparisons. As Build runs repeatedly on the same tree, rows left from an
  // earlier pass would also show up here.
  if (f.rows->Count() != static_cast<std::size_t>(n + 1 + (nested ? kDepth - 1 : 0)))
    state.SkipWithError("not every condition has its row");
  PerCondition(state, n);
}

void BM_Relayout(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  bool nested = state.range(1) != 0;
  Fixture f(n, nested);
  f.rows->Build(f.root);
  CTreeViewCtrl tree = f.host.tree;
  HTREEITEM first = tree.GetRootItem();
  for (auto _ : state) {
    // The extent is set again every time: the first item's text changes.
    tree.SetItemText(first, u"function");
    f.rows->Relayout();
  }
  PerCondition(state, n);
}

void BM_RepaintPage(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  Fixture f(n, state.range(1) != 0);
  f.rows->Build(f.root);
  f.rows->Relayout();
  // The predicate never holds, so events are processed until the limit of 50 runs out, which keeps
  // pending window work from the setup out of the first timed grab.
  lr::ui::input::ProcessEventsUntil([] { return false; }, 50);
  for (auto _ : state) {
    HBITMAP shot = lr::ui::input::GrabWindow(f.host.tree);
    // Each grab yields a new bitmap, so it is deleted within the iteration; otherwise bitmaps
    // would pile up over the run.
    DeleteObject(shot);
  }
}

// The product gives four runs, each size both flat (0) and nested (1), read back as range(0) and
// range(1).
BENCHMARK(BM_Build)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"conditions", "nested"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Relayout)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"conditions", "nested"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintPage)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"conditions", "nested"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment. This has to precede the
  // Application, since Qt picks its platform plugin at startup.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  lr::ui::Application app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

namespace {

// What one row asks of the model, call by call (for a row of the flat
// query: a column and a constant).
void BM_RowModelCall(benchmark::State& state) {
  Fixture f(100, false);
  CComPtr<IOperands> list;
  f.root->get_Operands(&list);
  CComPtr<IOperand> holder;
  // Items count from 1, so this is the first comparison; within it, operand 1 is the column and
  // operand 2 the constant, in the order Comparison writes them.
  list->get_Item(CComVariant(LONG{1}), &holder);
  CComVariant v;
  holder->get_Value(&v);
  CComQIPtr<IFunction> cond(v.pdispVal);
  CComPtr<IOperands> ops;
  cond->get_Operands(&ops);
  CComPtr<IOperand> field, constant;
  ops->get_Item(CComVariant(LONG{1}), &field);
  ops->get_Item(CComVariant(LONG{2}), &constant);
  int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    switch (which) {
      case 0: {
        // The results are declared inside each case, so releasing them is part of the measured
        // cost, as is the switch itself.
        CComPtr<IFunctionDef> d;
        cond->get_Definition(&d);
        CComBSTR t;
        d->get_TemplateDisplay(&t);
        break;
      }
      case 1: {
        CComVariant value;
        field->get_Value(&value);
        CComQIPtr<ILColumn> c(value.pdispVal);
        CComBSTR n;
        c->get_dispNameFull(&n);
        break;
      }
      case 2: {
        LONG t = 0;
        constant->get_ValueType(&t);
        break;
      }
      case 3: {
        CComBSTR s;
        constant->get_ValueStr(&s);
        break;
      }
      case 4: {
        CComPtr<IOperand> op;
        ops->get_Item(CComVariant(LONG{2}), &op);
        break;
      }
    }
  }
}
// The range includes both ends and must match the case labels: an argument without a case would
// time an empty loop.
BENCHMARK(BM_RowModelCall)->DenseRange(0, 4)->ArgName("call")->Unit(benchmark::kMicrosecond);

}  // namespace

// Selection and sorting over one linked table of 2,000 columns: selecting,
// sorting and deselecting N columns one by one (N = 200 and 2,000), and
// ILTable::Selected put over the whole table. The counter "per_column" is
// the time of one column's step; it should stay about the same for both N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "com/com.h"
#include "com/dl.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

// Measures selection and sorting of linked columns on one Schema control that all benchmarks here
// share. Fixture() loads it on first use and keeps each column's interface pointer, so the timed
// loops hold property puts and no lookups. Because the state carries over from one iteration and
// benchmark to the next, each iteration first blanks the query and rebuilds the starting state its
// step needs with the timer paused.
LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

constexpr int kColumns = 2000;

std::u16string Num(int i) {
  std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// The columns C0 to C1999 are written twice, once in the table and once, under the same names, in
// the linked table that refers to it.
std::u16string Document() {
  std::u16string t = u"<tables><table name=\"Wide\"><columns>";
  std::u16string l = u"<ltables level=\"0\"><ltable name=\"Wide\"><lcolumns>";
  for (int c = 0; c < kColumns; ++c) {
    t += u"<column name=\"C" + Num(c) + u"\" type=\"Integer\"/>";
    l += u"<lcolumn name=\"C" + Num(c) + u"\"/>";
  }
  t += u"</columns><keys/></table></tables>";
  l += u"</lcolumns><ltables level=\"1\"/></ltable></ltables>";
  return u"<schema>" + t + l +
         u"<query><selected/><function fdefid=\"functiondefs_002ffunctiondef_0021and\"><operands/></function></query>"
         u"<functiondefs><functiondef name=\"and\" displayName=\"all\" kind=\"logoperator\" templateSQL=\"and\" "
         u"templateDisplay=\"all\"/></functiondefs></schema>";
}

// A Schema control over the document, holding every linked column (as the
// field list and the tree hold theirs).
struct Loaded {
  CComObject<CSchema>* schema = nullptr;
  CComPtr<ILTable> table;
  std::vector<CComPtr<ILColumn>> columns;
  // Set only at the end of the constructor, so any early return leaves it false; the benchmarks
  // test it before they use table or columns.
  bool ok = false;

  Loaded() {
    CComObject<CSchema>::CreateInstance(&schema);
    // CreateInstance hands out the object with a reference count of zero; this reference is the
    // one the destructor releases.
    schema->AddRef();
    CComPtr<IXMLDOMDocument2> doc;
    CSchema::CreateDocument(&doc);
    VARIANT_BOOL parsed = VARIANT_FALSE;
    doc->loadXML(CComBSTR(Document()), &parsed);
    if (FAILED(schema->load(CComVariant(static_cast<IDispatch*>(doc.p))))) return;
    CComPtr<IDispatch> t;
    // The id is escaped with hex character codes: _002f is "/" and _0021 is "!", so this names
    // ltables/ltable!Wide.
    if (FAILED(schema->GetObject(CComBSTR(u"ltables_002fltable_0021Wide"), &t))) return;
    t->QueryInterface(IID_ILTable, reinterpret_cast<void**>(&table));
    CComPtr<ILColumns> list;
    if (!table || FAILED(table->get_LColumns(&list))) return;
    // Items count from 1 and the vector from 0, so item 1, column C0, lands in columns[0].
    for (int c = 1; c <= kColumns; ++c) {
      CComPtr<ILColumn> column;
      if (FAILED(list->get_Item(CComVariant(c), &column))) return;
      columns.push_back(column);
    }
    ok = true;
  }
  ~Loaded() {
    // Members are destroyed after the destructor's body, so without these two lines the columns
    // and the table would outlive the reference to the schema.
    columns.clear();
    table.Release();
    schema->Release();
  }
  void Reset() {
    CComPtr<IQuery> query;
    schema->get_Query(&query);
    query->Blank();
  }
};

Loaded& Fixture() {
  // Built on the first call and never deleted, so no COM object is released during static
  // destruction at exit.
  static Loaded* loaded = new Loaded;
  return *loaded;
}

void PerColumn(benchmark::State& state, int n) {
  // The counter multiplies n by the iterations, divides by the time and inverts the result. Ten
  // iterations of 200 columns in 2 ms are 2,000 steps, so it shows 1 microsecond.
  state.counters["per_column"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

enum class Step { Select, Sort, DeselectLastFirst, DeselectFirstFirst };

void Run(benchmark::State& state, Step step) {
  Loaded& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("the document did not load");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Without this, the second iteration would select or sort columns that already are.
    f.Reset();
    // The setup builds up: Sort starts from n selected columns, and both deselect steps from n
    // columns selected and then sorted. Sorting from 0 upward makes columns[n - 1] the last sorted
    // one, which the two deselect orders rely on.
    if (step != Step::Select)
      for (int i = 0; i < n; ++i) f.columns[i]->put_Selected(VARIANT_TRUE);
    if (step == Step::DeselectLastFirst || step == Step::DeselectFirstFirst)
      for (int i = 0; i < n; ++i) f.columns[i]->put_SortType(SortType_Asc);
    state.ResumeTiming();
    switch (step) {
      case Step::Select:
        for (int i = 0; i < n; ++i) f.columns[i]->put_Selected(VARIANT_TRUE);
        break;
      case Step::Sort:
        for (int i = 0; i < n; ++i) f.columns[i]->put_SortType(SortType_Asc);
        break;
      case Step::DeselectLastFirst:
        // The index is signed, so the loop can end by passing below 0.
        for (int i = n - 1; i >= 0; --i) f.columns[i]->put_Selected(VARIANT_FALSE);
        break;
      case Step::DeselectFirstFirst:
        for (int i = 0; i < n; ++i) f.columns[i]->put_Selected(VARIANT_FALSE);
        break;
    }
  }
  PerColumn(state, n);
}

void BM_Select(benchmark::State& state) { Run(state, Step::Select); }
void BM_Sort(benchmark::State& state) { Run(state, Step::Sort); }
// The last sorted column first: nothing to renumber.
void BM_DeselectLastFirst(benchmark::State& state) { Run(state, Step::DeselectLastFirst); }
// The first sorted column first: every later one is renumbered, with its
// event, each time.
void BM_DeselectFirstFirst(benchmark::State& state) { Run(state, Step::DeselectFirstFirst); }

void BM_LTableSelectedPut(benchmark::State& state) {
  Loaded& f = Fixture();
  if (!f.ok) {
    state.SkipWithError("the document did not load");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    f.Reset();
    state.ResumeTiming();
    f.table->put_Selected(VARIANT_TRUE);
  }
  // One put covers the whole table, so its time is divided by all 2,000 columns to compare with
  // the single steps.
  PerColumn(state, kColumns);
}

// The argument is used as an index bound into the held columns, so it must not exceed kColumns.
BENCHMARK(BM_Select)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeselectLastFirst)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeselectFirstFirst)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LTableSelectedPut)->Unit(benchmark::kMillisecond);

}  // namespace

// Building a condition tree through the interfaces, as the condition tree
// control does: a new condition from its definition (CreateFunction), added
// below a group (IOperands::Add), operand 1 set to a linked column and
// operand 2 to a constant (IOperand::Value put); then Valid of the whole
// tree; Clear of long lists and deletes from their front and their end.
// The catalogue has 2,000 tables, each a top-level linked table with
// five columns. Groups ("or" below the root "and", "and" below "or", ...)
// hold at most ten conditions each, as a user groups conditions.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/wrappers.h"
#include "model/CoreModule.h"
#include "model/Schema.h"
#include "query/FunctionDef.h"

LR_DEFINE_MODULE(CCoreModule, _Module);

LR_DEFINE_MODULE_ANCHOR();

namespace {

constexpr int kTables = 2000;
constexpr int kFanout = 10;  // members of a group, unless a benchmark says otherwise

std::u16string Text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

std::u16string DocumentXml() {
  std::string xml = "<schema><tables>";
  for (int i = 0; i < kTables; ++i) {
    xml += "<table name='T" + std::to_string(i) +
           "'><columns><column name='ID' type='Integer'/><column name='Name' type='VarWChar'/>"
           "<column name='Amount' type='Double'/><column name='Day' type='Date'/>"
           "<column name='Paid' type='Boolean'/></columns><keys/></table>";
  }
  xml += "</tables><ltables level='0'>";
  for (int i = 0; i < kTables; ++i) {
    xml += "<ltable name='T" + std::to_string(i) +
           "'><lcolumns><lcolumn name='ID'/><lcolumn name='Name'/><lcolumn name='Amount'/>"
           "<lcolumn name='Day'/><lcolumn name='Paid'/></lcolumns><ltables level='1'/></ltable>";
  }
  xml += "</ltables><query><selected/><function fdefid='functiondefs_002ffunctiondef_0021and' inverted='0'>"
         "<operands/></function></query>";
  std::string defs = ReadFile(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML");
  xml += defs.substr(defs.find("<functiondefs"));
  xml += "</schema>";
  return Text(xml);
}

struct Control {
  CComObject<CSchema>* schema = nullptr;
  Control() {
    CComObject<CSchema>::CreateInstance(&schema);
    schema->AddRef();
  }
  ~Control() { schema->Release(); }
  bool Load(const CComBSTR& xml) {
    CComPtr<IXMLDOMDocument2> doc;
    if (FAILED(CSchema::CreateDocument(&doc))) return false;
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(xml, &ok);
    return ok == VARIANT_TRUE && SUCCEEDED(schema->load(CComVariant(static_cast<IDispatch*>(doc.p))));
  }
  template <class T>
  CComPtr<T> Get(const std::u16string& id) {
    CComPtr<IDispatch> d;
    schema->Cache().GetObject(id, &d);
    CComQIPtr<T> t(d.p);
    return t;
  }
};

// A tree builder that keeps the path of open groups, one per level below
// the root; a group is full after fanout members (fanout 0: no groups, every
// condition right below the root).
class TreeBuilder {
 public:
  TreeBuilder(Control& c, int conditions, int fanout = kFanout) : c_(c), fanout_(fanout) {
    levels_ = 0;
    if (fanout > 1)
      for (long capacity = fanout; capacity < conditions; capacity *= fanout) ++levels_;
    // The definition objects are held, so that they stay the cache's.
    for (const char16_t* name : {u"equality", u"or", u"and"})
      defs_.push_back(c.Get<IFunctionDef>(u"functiondefs/functiondef!" + std::u16string(name)));
    equality_ = dynamic_cast<CFunctionDef*>(defs_[0].p);
    groupDefs_[0] = dynamic_cast<CFunctionDef*>(defs_[1].p);
    groupDefs_[1] = dynamic_cast<CFunctionDef*>(defs_[2].p);
    open_.push_back({c.Get<IFunction>(u"query/function"), 0});
  }


  // Adds node made by def below parent; the node as the tree hands it out.
  CComPtr<IFunction> Place(IFunction* parent, LONG* count, CFunctionDef* def) {
    CComPtr<IFunction> made;
    if (def == nullptr || FAILED(def->CreateFunction(&made))) return nullptr;
    CComPtr<IOperands> list;
    if (FAILED(parent->get_Operands(&list))) return nullptr;
    if (FAILED(list->Add(CComVariant(static_cast<IDispatch*>(made.p))))) return nullptr;
    ++*count;
    CComPtr<IOperand> holder;
    if (FAILED(list->get_Item(CComVariant(*count), &holder))) return nullptr;
    CComVariant value;
    if (FAILED(holder->get_Value(&value)) || value.vt != VT_DISPATCH) return nullptr;
    CComQIPtr<IFunction> placed(value.pdispVal);
    return CComPtr<IFunction>(placed.p);
  }

  bool AddCondition(int k) {
    // Open groups down to the leaf level, each when the one above it is
    // due a new member.
    while (static_cast<int>(open_.size()) <= levels_) {
      Group& top = open_.back();
      CComPtr<IFunction> group = Place(top.node, &top.count, groupDefs_[open_.size() % 2]);
      if (!group) return false;
      open_.push_back({group, 0});
    }
    Group& leafGroup = open_.back();
    CComPtr<IFunction> f = Place(leafGroup.node, &leafGroup.count, equality_);
    if (!f) return false;
    CComPtr<IOperands> ops;
    if (FAILED(f->get_Operands(&ops))) return false;
    CComPtr<IOperand> op1, op2;
    if (FAILED(ops->get_Item(CComVariant(1), &op1)) || FAILED(ops->get_Item(CComVariant(2), &op2))) return false;
    std::u16string column = u"ltables/ltable!T" + Text(std::to_string(k % kTables)) + u"/lcolumns/lcolumn!ID";
    CComPtr<ILColumn> col = c_.Get<ILColumn>(column);
    if (!col || FAILED(op1->put_Value(CComVariant(static_cast<IDispatch*>(col.p))))) return false;
    if (FAILED(op2->put_Value(CComVariant(k)))) return false;
    // Close the groups that are full.
    while (open_.size() > 1 && open_.back().count >= fanout_) open_.pop_back();
    return true;
  }

 private:
  struct Group {
    CComPtr<IFunction> node;
    LONG count;
  };
  Control& c_;
  int fanout_;
  int levels_;
  std::vector<CComPtr<IFunctionDef>> defs_;
  CFunctionDef* equality_ = nullptr;
  CFunctionDef* groupDefs_[2] = {nullptr, nullptr};
  std::vector<Group> open_;
};

// The time of one condition, as a counter.
void PerCondition(benchmark::State& state, int n) {
  state.counters["per_condition"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Loads the document into the control, or tells the state why not.
bool Prepare(benchmark::State& state, Control& c) {
  if (!c.Load(CComBSTR(DocumentXml()))) {
    state.SkipWithError("load failed");
    return false;
  }
  return true;
}

// Builds n conditions once per run (Iterations(1): the document is loaded
// before), in groups of fanout (0: all right below the root).
void Build(benchmark::State& state, int fanout) {
  const int n = static_cast<int>(state.range(0));
  Control c;
  if (!Prepare(state, c)) return;
  TreeBuilder builder(c, n, fanout);
  for (auto _ : state) {
    for (int k = 0; k < n; ++k) {
      if (!builder.AddCondition(k)) {
        state.SkipWithError("build failed");
        break;
      }
    }
  }
  PerCondition(state, n);
}

void BM_BuildConditions(benchmark::State& state) { Build(state, kFanout); }
BENCHMARK(BM_BuildConditions)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same conditions all right below the root: this grows faster than the
// grouped tree; it shows how far.
void BM_BuildFlat(benchmark::State& state) { Build(state, 0); }
BENCHMARK(BM_BuildFlat)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ValidOfTheTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Control c;
  if (!Prepare(state, c)) return;
  TreeBuilder builder(c, n);
  for (int k = 0; k < n; ++k) {
    if (!builder.AddCondition(k)) {
      state.SkipWithError("build failed");
      return;
    }
  }
  CComPtr<IFunction> root = c.Get<IFunction>(u"query/function");
  for (auto _ : state) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (FAILED(root->get_Valid(&valid)) || valid != VARIANT_TRUE) {
      state.SkipWithError("not valid");
      break;
    }
  }
  PerCondition(state, n);
}
BENCHMARK(BM_ValidOfTheTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A document whose root "and" holds n conditions ("equality" of a column
// and a constant), as a saved query holds them: loading it is much faster
// than building it through the interfaces.
std::u16string FlatDocumentXml(int n) {
  std::u16string xml = DocumentXml();
  std::u16string operands;
  for (int k = 0; k < n; ++k) {
    operands += u"<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021equality' "
                u"inverted='0'><operands><operand kind='field' empty='0'>ltables_002fltable_0021T" +
                Text(std::to_string(k % kTables)) +
                u"_002flcolumns_002flcolumn_0021ID</operand><operand kind='const' empty='0'>" +
                Text(std::to_string(k)) + u"</operand></operands></function></operand>";
  }
  const std::u16string empty = u"<operands/></function></query>";
  xml.replace(xml.find(empty), empty.size(), u"<operands>" + operands + u"</operands></function></query>");
  return xml;
}

// IFunction::Clear of the root holding n conditions.
void BM_ClearConditions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const CComBSTR xml(FlatDocumentXml(n));
  Control c;
  for (auto _ : state) {
    state.PauseTiming();
    if (!c.Load(xml)) {
      state.SkipWithError("load failed");
      break;
    }
    CComPtr<IFunction> root = c.Get<IFunction>(u"query/function");
    state.ResumeTiming();
    if (FAILED(root->Clear())) {
      state.SkipWithError("Clear failed");
      break;
    }
  }
  PerCondition(state, n);
}
BENCHMARK(BM_ClearConditions)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// IFunction::Delete of the first or the last of 10k conditions below the
// root (the condition taken from the tree before the clock runs). The list
// starts with kDeletes more, so that each delete finds 10k to 12k. With
// readIds, the document is handed to the client after each delete
// (IXMLBasedObj::node of the list): what a delete from the front leaves
// for later is paid there.
constexpr int kDeletes = 2000;

void DeleteOne(benchmark::State& state, bool first, bool readIds) {
  const int n = static_cast<int>(state.range(0));
  Control c;
  if (!c.Load(CComBSTR(FlatDocumentXml(n + kDeletes)))) {
    state.SkipWithError("load failed");
    return;
  }
  CComPtr<IFunction> root = c.Get<IFunction>(u"query/function");
  CComPtr<IOperands> list;
  if (!root || FAILED(root->get_Operands(&list))) {
    state.SkipWithError("no list");
    return;
  }
  LONG count = n + kDeletes;
  for (auto _ : state) {
    state.PauseTiming();
    CComPtr<IOperand> holder;
    CComVariant value;
    if (FAILED(list->get_Item(CComVariant(first ? 1 : count), &holder)) || FAILED(holder->get_Value(&value)) ||
        value.vt != VT_DISPATCH) {
      state.SkipWithError("no condition");
      break;
    }
    CComQIPtr<IFunction> victim(value.pdispVal);
    holder.Release();
    value.Clear();
    state.ResumeTiming();
    if (FAILED(victim->Delete())) {
      state.SkipWithError("Delete failed");
      break;
    }
    if (readIds) {
      CComPtr<IDispatch> node;
      CComQIPtr<IXMLBasedObj>(list)->get_node(&node);
    }
    state.PauseTiming();
    victim.Release();
    --count;
    state.ResumeTiming();
  }
}

void BM_DeleteFirst(benchmark::State& state) { DeleteOne(state, true, false); }
void BM_DeleteLast(benchmark::State& state) { DeleteOne(state, false, false); }
void BM_DeleteFirstThenReadIds(benchmark::State& state) { DeleteOne(state, true, true); }
BENCHMARK(BM_DeleteFirst)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(kDeletes);
BENCHMARK(BM_DeleteLast)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(kDeletes);
BENCHMARK(BM_DeleteFirstThenReadIds)->Arg(10000)->Unit(benchmark::kMicrosecond)->Iterations(kDeletes / 10);

}  // namespace

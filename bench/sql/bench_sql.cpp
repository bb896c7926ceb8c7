// IQuery::SQL of a query with many conditions: "equality" of a column and a
// constant, all under the root "and", ten selected columns over three
// joined tables (A, B below A, C below B). Reports the cost per condition,
// and that cost as a multiple of building the same text by plain appends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
#include <string>

#include "com/comptr.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/wrappers.h"
#include "model/CoreModule.h"
#include "model/Schema.h"
#include "query/Function.h"

LR_DEFINE_MODULE(CCoreModule, _Module);

LR_DEFINE_MODULE_ANCHOR();

namespace {

// A file that cannot be opened gives an empty string, the same result as an empty file.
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

// The escaped form of an id made of letters, digits, "/" and "!".
std::string Oid(const std::string& id) {
  std::string out;
  for (char c : id) {
    if (c == '/') out += "_002f";
    else if (c == '!') out += "_0021";
    else out += c;
  }
  return out;
}

// Each path extends the one before it by one nested level, matching the nesting of the ltables
// that Document writes. A change to either one must be made in both, or the references stop
// resolving.
const char* kTableIds[] = {"ltables/ltable!A", "ltables/ltable!A/ltables/ltable!B",
                           "ltables/ltable!A/ltables/ltable!B/ltables/ltable!C"};

// Tables and columns are picked by k % 3 and k % 4, so the pairs repeat only after 12 conditions.
// For k = 5 the field is column c1 of table C and the constant is 5.
std::string Document(int conditions) {
  std::string xml = "<schema><tables>";
  for (const char* t : {"A", "B", "C"}) {
    xml += std::string("<table name='") + t + "'><columns><column name='ID' type='Integer'/>";
    // A is the root of the join, so it alone has no parent column and no foreign key.
    if (t[0] != 'A') xml += "<column name='PID' type='Integer'/>";
    for (int c = 0; c < 4; ++c) xml += "<column name='c" + std::to_string(c) + "' type='Integer'/>";
    xml += "</columns><keys>";
    if (t[0] != 'A') {
      xml += std::string("<key name='FK' type='2' relatedTable='") + (t[0] == 'B' ? "A" : "B") +
             "'><columns><column name='PID' relatedColumn='ID'/></columns></key>";
    }
    xml += "</keys></table>";
  }
  xml += "</tables><ltables level='0'>";
  std::string lcols = "<lcolumns><lcolumn name='ID'/><lcolumn name='c0'/><lcolumn name='c1'/>"
                      "<lcolumn name='c2'/><lcolumn name='c3'/></lcolumns>";
  xml += "<ltable name='A'>" + lcols + "<ltables level='1'><ltable name='B'>" + lcols +
         "<ltables level='2'><ltable name='C'>" + lcols +
         "<ltables level='3'/></ltable></ltables></ltable></ltables></ltable></ltables>";
  xml += "<query><selected>";
  for (int i = 0; i < 10; ++i) {
    // The ten references are all different, since a table and column pair first repeats at i = 12.
    xml += "<selcolumn ref='" + Oid(std::string(kTableIds[i % 3]) + "/lcolumns/lcolumn!c" + std::to_string(i % 4)) +
           "' sortType='none'/>";
  }
  xml += "</selected><function fdefid='functiondefs_002ffunctiondef_0021and' inverted='0'><operands>";
  for (int k = 0; k < conditions; ++k) {
    std::string col = Oid(std::string(kTableIds[k % 3]) + "/lcolumns/lcolumn!c" + std::to_string(k % 4));
    xml += "<operand kind='function' empty='0'><function fdefid='functiondefs_002ffunctiondef_0021equality' "
           "inverted='0'><operands><operand kind='field' empty='0'>" +
           col + "</operand><operand kind='const' empty='0'>" + std::to_string(k) +
           "</operand></operands></function></operand>";
  }
  xml += "</operands></function></query>";
  std::string defs = ReadFile(std::string(LR_SOURCE_DIR) + "/resources/xml/FUNCS.XML");
  // Drops whatever precedes the function definitions in the resource, such as a prolog, which
  // could not stand in the middle of a document.
  xml += defs.substr(defs.find("<functiondefs"));
  xml += "</schema>";
  return xml;
}

// The floor: the same statement built by plain appends into one string
// from the pieces it is made of, taken from the statement beforehand (the
// text around the conditions, and of each condition its column, its
// operator and its constant), then handed out as a BSTR.
struct Floor {
  std::vector<std::u16string> pieces;
  size_t length = 0;
  CComBSTR Build() const {
    std::u16string text;
    text.reserve(length);
    for (const std::u16string& p : pieces) text += p;
    return CComBSTR(text);
  }
};

// Cuts the statement at each condition's text (as the condition itself
// writes it), and each condition at its operator " = ".
bool MakeFloor(const std::u16string& sql, IFunction* root, int conditions, Floor* floor) {
  CComPtr<IOperands> list;
  if (FAILED(root->get_Operands(&list))) return false;
  size_t at = 0;
  for (int k = 1; k <= conditions; ++k) {
    CComPtr<IOperand> operand;
    CComVariant value;
    if (FAILED(list->get_Item(CComVariant(k), &operand)) || FAILED(operand->get_Value(&value)) ||
        value.vt != VT_DISPATCH)
      return false;
    auto* node = dynamic_cast<CFunction*>(value.pdispVal);
    CComBSTR text;
    if (node == nullptr || FAILED(node->GetConditionSQL(&text))) return false;
    const std::u16string condition(text.m_str, text.Length());
    const size_t found = sql.find(condition, at);
    const size_t op = condition.find(u" = ");
    if (found == std::u16string::npos || op == std::u16string::npos) return false;
    floor->pieces.push_back(sql.substr(at, found - at));
    floor->pieces.push_back(condition.substr(0, op));
    floor->pieces.push_back(u" = ");
    floor->pieces.push_back(condition.substr(op + 3));
    at = found + condition.size();
  }
  floor->pieces.push_back(sql.substr(at));
  floor->length = sql.size();
  CComBSTR again = floor->Build();
  return std::u16string_view(again.m_str, again.Length()) == sql;
}

// Seconds per call of f, the best of a few rounds.
template <class F>
double SecondsPerCall(F f, int calls) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls);
  }
  return best;
}

// A sink of the Schema control's events that does nothing, as a bound
// control that does not answer Format: with it the SQL walk fires Format
// for every operand.
class Listener final : public IDispatchImpl<ISchemaEvents> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ISchemaEvents) {
      *ppv = static_cast<ISchemaEvents*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  STDMETHODIMP SchemaLoaded() override { return S_OK; }
  STDMETHODIMP QueryLoaded() override { return S_OK; }
  STDMETHODIMP ObjectChanging(BSTR, IDispatch*, BSTR, VARIANT*, VARIANT*) override { return S_OK; }
  STDMETHODIMP ObjectChanged(BSTR, IDispatch*, BSTR) override { return S_OK; }
  STDMETHODIMP ObjectRemoved(BSTR, IDispatch*, BSTR) override { return S_OK; }
  STDMETHODIMP Format(BSTR, IOperand*, VARIANT*) override { return S_OK; }

 private:
  ~Listener() = default;
  ULONG refs_ = 1;
};

void QuerySQL(benchmark::State& state, bool listened) {
  const int conditions = static_cast<int>(state.range(0));
  CComObject<CSchema>* schema = nullptr;
  CComObject<CSchema>::CreateInstance(&schema);
  schema->AddRef();
  std::string xml = Document(conditions);
  CComPtr<IXMLDOMDocument2> doc;
  CSchema::CreateDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(CComBSTR(std::u16string(xml.begin(), xml.end()).c_str()), &ok);
  CComPtr<IQuery> query;
  CComPtr<IFunction> root;
  if (ok != VARIANT_TRUE || FAILED(schema->load(CComVariant(static_cast<IDispatch*>(doc.p)))) ||
      FAILED(schema->get_Query(&query)) || FAILED(query->get_RootCondition(&root))) {
    state.SkipWithError("the document does not load");
    schema->Release();
    return;
  }
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  if (listened) {
    CComQIPtr<IConnectionPointContainer> points(schema->GetUnknown());
    auto* listener = new Listener;
    if (!points || FAILED(points->FindConnectionPoint(IID_ISchemaEvents, &point)) ||
        FAILED(point->Advise(listener, &cookie)))
      state.SkipWithError("no events");
    listener->Release();
  }
  CComBSTR first;
  Floor floor;
  if (FAILED(query->get_SQL(&first)) ||
      !MakeFloor(std::u16string(first.m_str, first.Length()), root, conditions, &floor)) {
    state.SkipWithError("the statement does not cut into its pieces");
    schema->Release();
    return;
  }
  size_t length = 0;
  for (auto _ : state) {
    CComBSTR sql;
    if (FAILED(query->get_SQL(&sql))) {
      state.SkipWithError("SQL failed");
      break;
    }
    length = sql.Length();
    benchmark::DoNotOptimize(sql.m_str);
  }
  // The time of one call divided by the conditions: seconds per condition;
  // and the cost of a call as a multiple of the plain appends.
  state.counters["per_condition"] = benchmark::Counter(
      static_cast<double>(conditions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["chars"] = static_cast<double>(length);
  const int calls = conditions >= 10000 ? 20 : 200;
  const double ours = SecondsPerCall([&] {
    CComBSTR sql;
    query->get_SQL(&sql);
    benchmark::DoNotOptimize(sql.m_str);
  }, calls);
  const double appends = SecondsPerCall([&] {
    CComBSTR sql = floor.Build();
    benchmark::DoNotOptimize(sql.m_str);
  }, calls);
  state.counters["floor_per_condition_ns"] = appends / conditions * 1e9;
  state.counters["multiple_of_floor"] = ours / appends;
  if (point) point->Unadvise(cookie);
  point.Release();
  root.Release();
  query.Release();
  schema->Release();
}

void BM_QuerySQL(benchmark::State& state) { QuerySQL(state, false); }
BENCHMARK(BM_QuerySQL)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// The same with a sink of the control's events listening (a bound control).
void BM_QuerySQLListened(benchmark::State& state) { QuerySQL(state, true); }
BENCHMARK(BM_QuerySQLListened)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

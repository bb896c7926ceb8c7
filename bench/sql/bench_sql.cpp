// IQuery::SQL of a query with many conditions: "equality" of a column and a
// constant, all under the root "and", ten selected columns over three
// joined tables (A, B below A, C below B). Reports the cost per condition.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "com/comptr.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/wrappers.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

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

void BM_QuerySQL(benchmark::State& state) {
  const int conditions = static_cast<int>(state.range(0));
  CComObject<CSchema>* schema = nullptr;
  CComObject<CSchema>::CreateInstance(&schema);
  // CreateInstance hands out the object with a reference count of zero. This takes the first
  // reference, and each way out of the function gives it back with Release.
  schema->AddRef();
  std::string xml = Document(conditions);
  CComPtr<IXMLDOMDocument2> doc;
  CSchema::CreateDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Widens byte by byte, which equals decoding UTF-8 only while the text is plain ASCII.
  doc->loadXML(CComBSTR(std::u16string(xml.begin(), xml.end()).c_str()), &ok);
  CComPtr<IQuery> query;
  if (ok != VARIANT_TRUE || FAILED(schema->load(CComVariant(static_cast<IDispatch*>(doc.p)))) ||
      FAILED(schema->get_Query(&query))) {
    state.SkipWithError("the document does not load");
    schema->Release();
    return;
  }
  size_t length = 0;
  for (auto _ : state) {
    // Declared inside the loop so that each pass starts with an empty string; freeing the previous
    // result is therefore part of the measured time.
    CComBSTR sql;
    if (FAILED(query->get_SQL(&sql))) {
      state.SkipWithError("SQL failed");
      break;
    }
    length = sql.Length();
    benchmark::DoNotOptimize(sql.m_str);
  }
  // The time of one call divided by the conditions: seconds per condition.
  state.counters["per_condition"] = benchmark::Counter(
      static_cast<double>(conditions), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["chars"] = static_cast<double>(length);
  // Released by hand so that the query goes before the schema; the smart pointer would otherwise
  // hold it until the function ends.
  query.Release();
  schema->Release();
}
// The two sizes are ten times apart, so per_condition stays about the same if the cost grows
// linearly and rises if it grows faster.
BENCHMARK(BM_QuerySQL)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

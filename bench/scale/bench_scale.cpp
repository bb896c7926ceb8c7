// Large schema documents through the Schema control, each phase timed once
// and reported per element (or per linked column for the walk):
// - bare: a plain DOM load of the file, without the XML schema;
// - load: ISchema::load of the same file (parse, validation, ids);
// - first: the first GetObject after the load (it builds the element index);
// - walk: every linked column through ILTables/ILTable/ILColumns::Item and
//   its Name, the tree walked recursively;
// - save: ISchema::save to a file.
// Counters: ns per element of each phase, walk_us per linked column,
// load_first_x_bare (load plus first lookup over the bare parse) and
// mem_x_dom (heap held by the loaded control, after the walk and after
// every object was released, over the heap of the bare DOM).
//
// Cases: flat catalogues of N tables x 8 columns with one linked table each,
// and the JoinsFilter_All tree of a densely linked catalogue of 200 tables
// (each with foreign keys to two others), built by the linked-tables builder.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "com/com.h"
#include "com/dl.h"
#include "com/strconv.h"
#include "model/CoreModule.h"
#include "model/LTablesBuilder.h"
#include "model/Schema.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

size_t HeapInUse() { return mallinfo2().uordblks; }

constexpr char kTail[] =
    "<query><selected/><function fdefid=\"functiondefs_002ffunctiondef_0021and\"><operands/></function></query>"
    "<functiondefs><functiondef name=\"and\" displayName=\"all\" kind=\"logoperator\" templateSQL=\"and\" "
    "templateDisplay=\"all\"/></functiondefs></schema>";

// Appends each piece to out (no temporaries made by operator+).
template <class... Pieces>
void Append(std::string& out, const Pieces&... pieces) {
  (out.append(pieces), ...);
}

std::string FlatDocument(int tables) {
  std::string t = "<tables>";
  std::string l = "<ltables level=\"0\">";
  for (int i = 0; i < tables; ++i) {
    std::string name = "T";
    name += std::to_string(i);
    Append(t, "<table name=\"", name, "\"><columns>");
    Append(l, "<ltable name=\"", name, "\" dispName=\"", name, "\"><lcolumns>");
    for (int c = 0; c < 8; ++c) {
      std::string col = "C";
      col += std::to_string(c);
      Append(t, "<column name=\"", col, "\" type=\"Integer\"/>");
      Append(l, "<lcolumn name=\"", col, "\" dispName=\"", col, "\"/>");
    }
    t += "</columns><keys/></table>";
    l += "</lcolumns><ltables level=\"1\"/></ltable>";
  }
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><schema>";
  Append(doc, t, "</tables>", l, "</ltables>", kTail);
  return doc;
}

// 200 tables of 8 columns: ID (primary key), A and B (foreign keys to the
// tables 1 and 7 places on) and five more; the builder's JoinsFilter_All
// tree over it.
std::string DenseDocument(int tables) {
  std::string t = "<tables>";
  for (int i = 0; i < tables; ++i) {
    const std::string a = std::to_string((i + 1) % tables), b = std::to_string((i + 7) % tables);
    Append(t, "<table name=\"T", std::to_string(i), "\"><columns>");
    for (const char* c : {"ID", "A", "B", "C3", "C4", "C5", "C6", "C7"})
      Append(t, "<column name=\"", c, "\" type=\"Integer\"/>");
    Append(t, "</columns><keys><key name=\"PrimaryKey\" type=\"1\"><columns><column name=\"ID\"/></columns></key>",
           "<key name=\"FK_A\" type=\"2\" relatedTable=\"T", a,
           "\"><columns><column name=\"A\" relatedColumn=\"ID\"/></columns></key>",
           "<key name=\"FK_B\" type=\"2\" relatedTable=\"T", b,
           "\"><columns><column name=\"B\" relatedColumn=\"ID\"/></columns></key></keys></table>");
  }
  std::string text = "<schema>";
  Append(text, t, "</tables><ltables level=\"0\"/>", kTail);
  CComPtr<IXMLDOMDocument2> doc;
  CSchema::CreateDocument(&doc);
  VARIANT_BOOL ok = VARIANT_FALSE;
  std::u16string u(text.begin(), text.end());
  doc->loadXML(CComBSTR(u), &ok);
  lr::ltables::LTablesBuilder builder(doc, false);
  if (!ok || FAILED(builder.BuildLTables(nullptr, JoinsFilter_All))) return std::string();
  CComPtr<IXMLDOMElement> root;
  doc->get_documentElement(&root);
  CComBSTR xml;
  root->get_xml(&xml);
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  Append(out, *lr::Utf16ToUtf8(std::u16string_view(xml, xml.Length())));
  return out;
}

long CountElements(const std::string& text) {
  long n = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '<' && text[i + 1] != '/' && text[i + 1] != '?') ++n;
  return n;
}

CComVariant PathVariant(const std::filesystem::path& p) {
  return CComVariant(lr::Utf8ToUtf16(p.string())->c_str());
}

// Every linked column below the collection, through the interfaces.
long WalkLTables(ILTables* ltables) {
  LONG count = 0;
  long seen = 0;
  if (FAILED(ltables->get_Count(&count))) return -1;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILTable> lt;
    if (FAILED(ltables->get_Item(CComVariant(i), &lt)) || !lt) return -1;
    CComPtr<ILColumns> lcolumns;
    if (FAILED(lt->get_LColumns(&lcolumns))) return -1;
    LONG nc = 0;
    lcolumns->get_Count(&nc);
    for (LONG c = 1; c <= nc; ++c) {
      CComPtr<ILColumn> lc;
      if (FAILED(lcolumns->get_Item(CComVariant(c), &lc)) || !lc) return -1;
      CComBSTR name;
      if (FAILED(lc->get_Name(&name))) return -1;
      ++seen;
    }
    CComPtr<ILTables> nested;
    if (FAILED(lt->get_LTables(&nested))) return -1;
    long below = WalkLTables(nested);
    if (below < 0) return -1;
    seen += below;
  }
  return seen;
}

void Measure(benchmark::State& state, const std::string& text, const std::u16string& firstId) {
  if (text.empty()) {
    state.SkipWithError("no document");
    return;
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  // Names of this process: runs side by side do not write each other's files.
  const std::string pid = std::to_string(getpid());
  const std::filesystem::path file = dir / ("lr_bench_scale_" + pid + ".xml");
  const std::filesystem::path saved = dir / ("lr_bench_scale_saved_" + pid + ".xml");
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  const double elements = static_cast<double>(CountElements(text));
  for (auto _ : state) {
    malloc_trim(0);
    size_t heap0 = HeapInUse();
    double bare = 0, domBytes = 0;
    {
      CComPtr<IXMLDOMDocument2> doc;
      CSchema::CreateDocument(&doc);
      VARIANT_BOOL ok = VARIANT_FALSE;
      auto t0 = Clock::now();
      doc->load(PathVariant(file), &ok);
      bare = Since(t0);
      domBytes = static_cast<double>(HeapInUse() - heap0);
      if (!ok) {
        state.SkipWithError("bare parse failed");
        return;
      }
    }
    CComObject<CSchema>* schema = nullptr;
    CComObject<CSchema>::CreateInstance(&schema);
    schema->AddRef();
    malloc_trim(0);
    size_t heap1 = HeapInUse();
    auto t0 = Clock::now();
    HRESULT hr = schema->load(PathVariant(file));
    double load = Since(t0);
    CComPtr<IDispatch> first;
    t0 = Clock::now();
    if (SUCCEEDED(hr)) hr = schema->GetObject(CComBSTR(firstId), &first);
    double lookup = Since(t0);
    long lcolumns = -1;
    double walk = 0;
    if (SUCCEEDED(hr)) {
      CComPtr<ILTables> top;
      t0 = Clock::now();
      hr = schema->get_LTables(&top);
      if (SUCCEEDED(hr)) lcolumns = WalkLTables(top);
      walk = Since(t0);
    }
    first.Release();
    double held = static_cast<double>(HeapInUse() - heap1);
    t0 = Clock::now();
    if (SUCCEEDED(hr) && lcolumns >= 0) hr = schema->save(PathVariant(saved));
    double save = Since(t0);
    schema->Release();
    if (FAILED(hr) || lcolumns < 0) {
      state.SkipWithError("load, lookup, walk or save failed");
      return;
    }
    state.counters["elements"] = elements;
    state.counters["lcolumns"] = static_cast<double>(lcolumns);
    state.counters["bare_ns"] = bare / elements;
    state.counters["load_ns"] = load / elements;
    state.counters["first_ns"] = lookup / elements;
    state.counters["save_ns"] = save / elements;
    state.counters["walk_us"] = lcolumns ? walk / 1000.0 / static_cast<double>(lcolumns) : 0;
    state.counters["load_first_x_bare"] = (load + lookup) / bare;
    state.counters["mem_x_dom"] = held / domBytes;
  }
  std::filesystem::remove(file);
  std::filesystem::remove(saved);
}

void BM_Flat(benchmark::State& state) {
  int tables = static_cast<int>(state.range(0));
  Measure(state, FlatDocument(tables),
          u"tables_002ftable_0021T" + lr::Utf8ToUtf16(std::to_string(tables / 2)).value() +
              u"_002fcolumns_002fcolumn_0021C3");
}

void BM_DenseAll(benchmark::State& state) {
  Measure(state, DenseDocument(static_cast<int>(state.range(0))),
          u"ltables_002fltable_0021T0_002flcolumns_002flcolumn_0021C3");
}

BENCHMARK(BM_Flat)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseAll)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

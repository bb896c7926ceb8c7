// The linked-tables builder over a catalogue of 1,000 tables with two
// foreign keys each, following the tables' own foreign keys.
#include <benchmark/benchmark.h>

#include <string>

#include "com/comptr.h"
#include "com/dl.h"
#include "com/wrappers.h"
#include "com/module.h"
#include "model/CoreModule.h"
#include "model/LTablesBuilder.h"

// The program links the core archive, so it carries the module object a
// library of the core would.
LR_DEFINE_MODULE(CCoreModule, _Module);

LR_DEFINE_MODULE_ANCHOR();

namespace {

std::u16string Text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string CatalogueXml(int tables) {
  std::string xml = "<schema><tables>";
  for (int i = 0; i < tables; ++i) {
    std::string a = std::to_string((i + 1) % tables), b = std::to_string((i + 7) % tables);
    xml += "<table name='T" + std::to_string(i) +
           "'><columns><column name='ID'/><column name='A'/><column name='B'/><column name='Name'/></columns>"
           "<keys><key name='PrimaryKey' type='1'><columns><column name='ID'/></columns></key>"
           "<key name='FK_A' type='2' relatedTable='T" + a +
           "'><columns><column name='A' relatedColumn='ID'/></columns></key>"
           "<key name='FK_B' type='2' relatedTable='T" + b +
           "'><columns><column name='B' relatedColumn='ID'/></columns></key></keys></table>";
  }
  xml += "</tables><ltables level='0'/><query/><functiondefs/></schema>";
  return Text(xml);
}

void BM_BuildForeign1000(benchmark::State& state) {
  CComBSTR xml(CatalogueXml(1000));
  long ltables = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CComPtr<IXMLDOMDocument> doc;
    if (FAILED(doc.CoCreateInstance(u"MSXML2.DOMDocument.3.0"))) {
      state.SkipWithError("no DOM");
      break;
    }
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(xml, &ok);
    state.ResumeTiming();

    lr::ltables::LTablesBuilder builder(doc, false);
    if (FAILED(builder.BuildLTables(nullptr, JoinsFilter_Foreign))) {
      state.SkipWithError("build failed");
      break;
    }

    state.PauseTiming();
    CComPtr<IXMLDOMNodeList> all;
    doc->selectNodes(CComBSTR(u"//ltable"), &all);
    LONG n = 0;
    if (all) all->get_length(&n);
    ltables = n;
    doc.Release();  // freeing the tree is not part of the build
    state.ResumeTiming();
  }
  state.counters["ltables"] = static_cast<double>(ltables);
}
BENCHMARK(BM_BuildForeign1000)->Unit(benchmark::kMillisecond);

}  // namespace

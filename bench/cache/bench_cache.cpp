// GetObject of the Schema control on a generated document of N tables with
// 20 columns each: a cached lookup (the object is held) against an uncached
// one (the object is released after each lookup, so each call makes it
// anew), for growing N.
#include <benchmark/benchmark.h>

#include <string>

#include "com/com.h"
#include "com/dl.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

std::u16string Num(int i) {
  std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

std::u16string Document(int tables) {
  std::u16string t = u"<tables>";
  std::u16string l = u"<ltables level=\"0\">";
  for (int i = 0; i < tables; ++i) {
    std::u16string name = u"T" + Num(i);
    t += u"<table name=\"" + name + u"\"><columns>";
    l += u"<ltable name=\"" + name + u"\"><lcolumns>";
    for (int c = 0; c < 20; ++c) {
      t += u"<column name=\"C" + Num(c) + u"\" type=\"Integer\"/>";
      l += u"<lcolumn name=\"C" + Num(c) + u"\"/>";
    }
    t += u"</columns><keys/></table>";
    l += u"</lcolumns><ltables level=\"1\"/></ltable>";
  }
  t += u"</tables>";
  l += u"</ltables>";
  return u"<schema>" + t + l +
         u"<query><selected/><function fdefid=\"functiondefs_002ffunctiondef_0021and\"><operands/></function></query>"
         u"<functiondefs><functiondef name=\"and\" displayName=\"all\" kind=\"logoperator\" templateSQL=\"and\" "
         u"templateDisplay=\"all\"/></functiondefs></schema>";
}

struct Loaded {
  CComObject<CSchema>* schema = nullptr;
  explicit Loaded(int tables) {
    CComObject<CSchema>::CreateInstance(&schema);
    schema->AddRef();
    CComPtr<IXMLDOMDocument2> doc;
    CSchema::CreateDocument(&doc);
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(CComBSTR(Document(tables)), &ok);
    schema->load(CComVariant(static_cast<IDispatch*>(doc.p)));
  }
  ~Loaded() { schema->Release(); }
};

// The escaped id of column C10 of the table in the middle.
CComBSTR MiddleColumn(int tables) {
  return CComBSTR(u"tables_002ftable_0021T" + Num(tables / 2) + u"_002fcolumns_002fcolumn_0021C10");
}

void BM_CachedGetObject(benchmark::State& state) {
  Loaded loaded(static_cast<int>(state.range(0)));
  CComBSTR id = MiddleColumn(static_cast<int>(state.range(0)));
  CComPtr<IDispatch> held;
  if (FAILED(loaded.schema->GetObject(id, &held))) {
    state.SkipWithError("GetObject failed");
    return;
  }
  for (auto _ : state) {
    IDispatch* obj = nullptr;
    loaded.schema->GetObject(id, &obj);
    obj->Release();
  }
}

void BM_UncachedGetObject(benchmark::State& state) {
  Loaded loaded(static_cast<int>(state.range(0)));
  CComBSTR id = MiddleColumn(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    IDispatch* obj = nullptr;
    if (FAILED(loaded.schema->GetObject(id, &obj))) {
      state.SkipWithError("GetObject failed");
      return;
    }
    obj->Release();  // the last reference: the entry goes
  }
}

BENCHMARK(BM_CachedGetObject)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_UncachedGetObject)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

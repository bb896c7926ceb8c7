// Fuzz target: ISchema::load of a schema document from raw bytes (XML
// parse, XDR validation, the validation routines, object ids), then save
// and a walk of the object model.
//
// Invariants:
// - a load that fails leaves the previously loaded document as it was, to
//   the byte (ISchema::Schema text compared), the control loaded and its
//   object cache as it was; a load that succeeds drops the cache;
// - a document that loads saves, loads again into a second control and saves
//   to the very same text;
// - the walk finds every object again by its id and leaves none alive.
#include "FuzzSupport.h"
#include "ModelWalk.h"
#include "SchemaHarness.h"
#include "com/dl.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {
lrfuzz::SchemaHarness* g_harness = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new lrfuzz::SchemaHarness(LR_FUZZ_REFERENCE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSchema* schema = g_harness->schema;
  const std::u16string before = lrfuzz::SchemaText(schema);
  // A host holds an object of the loaded document across the load.
  CComPtr<ITables> held;
  LR_FUZZ_CHECK(schema->get_Tables(&held) == S_OK && held, "the reference document has no Tables");

  HRESULT hr = lrfuzz::LoadBytes(schema, std::string_view(reinterpret_cast<const char*>(data), size));
  CComPtr<ITables> after;
  schema->get_Tables(&after);
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    LR_FUZZ_CHECK(lrfuzz::SchemaText(schema) == before, "a failed load (" + lrfuzz::Hex(hr) + ") changed the document");
    LR_FUZZ_CHECK(schema->IsLoaded(), "a failed load unloaded the control");
    LR_FUZZ_CHECK(after == held, "a failed load dropped the object cache");
    return 0;
  }
  LR_FUZZ_CHECK(hr == S_OK, "load succeeds with " + lrfuzz::Hex(hr));
  LR_FUZZ_CHECK(after != held, "a load hands out the objects of the previous document");
  after.Release();
  held.Release();

  lrfuzz::ModelWalk(schema).Run();
  g_harness->ExpectReloads("a saved document");
  g_harness->LoadReference();
  return 0;
}

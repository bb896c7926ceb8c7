// Fuzz target: ISchema::loadFunctionDefs of a definitions document (raw
// bytes parsed into a DOM document, as a host hands one over) into a
// Schema control that holds a schema document.
//
// Invariants:
// - a load that fails leaves the document as it was, to the byte;
// - definitions that load are walked, save with saveFunctionDefs, load back
//   and save to the same text;
// - the whole document with the new definitions saves, loads into a second
//   control and saves to the same text (what the system writes, it reads).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "ModelWalk.h"
#include "SchemaHarness.h"
#include "com/dl.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

lrfuzz::SchemaHarness* g_harness = nullptr;
std::u16string g_savedDefsPath;

std::string SavedDefs() {
  HRESULT hr = g_harness->schema->saveFunctionDefs(CComVariant(g_savedDefsPath));
  LR_FUZZ_CHECK(hr == S_OK, "saveFunctionDefs fails: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError());
  std::string text = lrfuzz::ReadWholeFile(lrfuzz::Utf8(g_savedDefsPath).c_str());
  LR_FUZZ_CHECK(!text.empty(), "saveFunctionDefs wrote nothing");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new lrfuzz::SchemaHarness(LR_FUZZ_REFERENCE);
  const std::filesystem::path saved =
      std::filesystem::temp_directory_path() / ("lr_fuzz_defs_" + std::to_string(getpid()) + ".xml");
  g_savedDefsPath = lr::Utf8ToUtf16Lossy(saved.string());
  std::atexit([] { std::filesystem::remove(lrfuzz::Utf8(g_savedDefsPath)); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSchema* schema = g_harness->schema;
  CComPtr<IXMLDOMDocument2> defs;
  LR_FUZZ_CHECK(CSchema::CreateDocument(&defs) == S_OK, "no DOM document");
  VARIANT_BOOL parsed = VARIANT_FALSE;
  CComPtr<IStream> in = lrfuzz::StreamOf(std::string_view(reinterpret_cast<const char*>(data), size));
  defs->load(lrfuzz::StreamVariant(in), &parsed);
  if (parsed != VARIANT_TRUE) return 0;

  const std::u16string before = lrfuzz::SchemaText(schema);
  HRESULT hr = schema->loadFunctionDefs(CComVariant(static_cast<IDispatch*>(defs.p)));
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    LR_FUZZ_CHECK(lrfuzz::SchemaText(schema) == before,
                  "a failed loadFunctionDefs (" + lrfuzz::Hex(hr) + ") changed the document");
    return 0;
  }
  LR_FUZZ_CHECK(hr == S_OK, "loadFunctionDefs succeeds with " + lrfuzz::Hex(hr));

  lrfuzz::ModelWalk(schema).Run();

  const std::string savedDefs = SavedDefs();
  hr = schema->loadFunctionDefs(CComVariant(g_savedDefsPath));
  LR_FUZZ_CHECK(hr == S_OK, "saved definitions do not load back: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError() +
                                "\n" + savedDefs);
  LR_FUZZ_CHECK(SavedDefs() == savedDefs, "saved definitions reload to another text");

  g_harness->ExpectReloads("the document with the new definitions");
  g_harness->LoadReference();
  return 0;
}

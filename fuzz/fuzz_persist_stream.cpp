// Fuzz target: IPersistStreamInit::Load of the Schema control from raw
// bytes, as a host loads a form.
//
// Invariants:
// - the load never crashes, whatever it answers;
// - a control that loaded saves, and what it saved loads into a new control
//   that saves the very same bytes again.
#include <string>

#include "FuzzSupport.h"
#include "com/dl.h"
#include "model/AdoTypes.h"
#include "model/CoreModule.h"
#include "model/Schema.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace {

std::string Saved(IPersistStreamInit* control) {
  CComPtr<IStream> out;
  LR_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &out) == S_OK, "no stream");
  HRESULT hr = control->Save(out, TRUE);
  LR_FUZZ_CHECK(hr == S_OK, "a loaded control does not save: " + lrfuzz::Hex(hr) + " " + lrfuzz::LastError());
  return lrfuzz::StreamBytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildTypeNameMap();
  _Module.LoadResourceLibrary();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CComPtr<IPersistStreamInit> control;
  HRESULT hr = CSchema::LoadPersisted(data, size, &control);
  SetErrorInfo(0, nullptr);
  if (FAILED(hr) || !control) return 0;
  const std::string saved = Saved(control);
  CComPtr<IPersistStreamInit> again;
  hr = CSchema::LoadPersisted(reinterpret_cast<const BYTE*>(saved.data()), saved.size(), &again);
  LR_FUZZ_CHECK(hr == S_OK && again, "what a control saved does not load back: " + lrfuzz::Hex(hr) + " " +
                                         lrfuzz::LastError());
  LR_FUZZ_CHECK(Saved(again) == saved, "what a control saved loads to other bytes");
  return 0;
}

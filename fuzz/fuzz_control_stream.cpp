// Fuzz target: IPersistStreamInit::Load of DBTree and of FList from raw bytes, as a host
// loads a form: the controls library as a host meets it (registered into a
// registry store of the run's own, the control created by CLSID).
//
// Invariants:
// - the load never crashes, whatever it answers;
// - a control that loaded saves, and what it saved loads into a new control
//   that saves the very same bytes again.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "com/create.h"
#include "com/dl.h"
#include "lruiw32_i.h"

namespace {

std::filesystem::path& Store() {
  static std::filesystem::path store;
  return store;
}

std::string Saved(IPersistStreamInit* control) {
  CComPtr<IStream> out;
  LR_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &out) == S_OK, "no stream");
  HRESULT hr = control->Save(out, TRUE);
  LR_FUZZ_CHECK(hr == S_OK, "a control does not save: " + lrfuzz::Hex(hr));
  return lrfuzz::StreamBytes(out);
}

CComPtr<IPersistStreamInit> NewControl(REFCLSID clsid) {
  CComPtr<IPersistStreamInit> control;
  LR_FUZZ_CHECK(control.CoCreateInstance(clsid) == S_OK && control, "no control");
  control->InitNew();
  return control;
}

HRESULT Load(IPersistStreamInit* control, const void* data, size_t size) {
  CComPtr<IStream> in;
  LR_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &in) == S_OK, "no stream");
  ULONG written = 0;
  if (size) in->Write(data, static_cast<ULONG>(size), &written);
  LARGE_INTEGER zero{};
  in->Seek(zero, STREAM_SEEK_SET, nullptr);
  return control->Load(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  namespace fs = std::filesystem;
  fs::path self = fs::absolute(fs::path((*argv)[0])).parent_path();
  Store() = fs::temp_directory_path() / ("lr_fuzz_control_stream_" + std::to_string(getpid()));
  setenv("LR_REGISTRY", Store().c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove(Store(), ec);
    std::filesystem::remove(Store().string() + ".lock", ec);
  });
  HMODULE lib = LoadLibraryW(lr::Utf8ToUtf16((self / "liblruiw32.so").string())->c_str());
  auto reg = lib ? reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, "DllRegisterServer")) : nullptr;
  LR_FUZZ_CHECK(reg && reg() == S_OK, "cannot register liblruiw32.so");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const CLSID* clsid : {&CLSID_DBTree, &CLSID_FList}) {
    CComPtr<IPersistStreamInit> control = NewControl(*clsid);
    HRESULT hr = Load(control, data, size);
    SetErrorInfo(0, nullptr);
    if (FAILED(hr)) continue;
    const std::string saved = Saved(control);
    CComPtr<IPersistStreamInit> again = NewControl(*clsid);
    hr = Load(again, saved.data(), saved.size());
    LR_FUZZ_CHECK(hr == S_OK, "what a control saved does not load back: " + lrfuzz::Hex(hr));
    LR_FUZZ_CHECK(Saved(again) == saved, "what a control saved loads to other bytes");
  }
  return 0;
}

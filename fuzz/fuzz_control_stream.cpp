// Fuzz target: IPersistStreamInit::Load of DBTree, FTree, FList and the
// composite control (each input goes to each) from raw bytes, as a host
// loads a form: the controls library as a host meets it (registered into a
// registry store of the run's own, the control created by CLSID).
//
// Invariants:
// - the load never crashes, whatever it answers;
// - a control that loaded saves, and what it saved loads into a new control
//   that saves the very same bytes again (but for a font that could not be
//   loaded: the control holds none and saves an empty element, which a new
//   control loads keeping its own font).
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "com/create.h"
#include "com/dl.h"
#include "lruicmb_i.h"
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
  LR_FUZZ_CHECK(control.CoCreateInstance(clsid) == S_OK && control, "no control of the library");
  control->InitNew();
  return control;
}

// The XML text of saved bytes, for the message of a broken invariant.
std::string Text(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 4; i + 3 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return lrfuzz::Utf8(text);
}

// The text without its Font element (empty, or with its hexadecimal text).
std::string WithoutFont(const std::string& text) {
  size_t at = text.find("<Font/>");
  if (at != std::string::npos) return text.substr(0, at) + text.substr(at + 7);
  at = text.find("<Font ");
  size_t end = at == std::string::npos ? at : text.find("</Font>", at);
  if (end == std::string::npos) return text;
  return text.substr(0, at) + text.substr(end + 7);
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
  HMODULE combo = LoadLibraryW(lr::Utf8ToUtf16((self / "liblruicmb.so").string())->c_str());
  auto regCombo = combo ? reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(combo, "DllRegisterServer")) : nullptr;
  LR_FUZZ_CHECK(regCombo && regCombo() == S_OK, "cannot register liblruicmb.so");
  return 0;
}

namespace {

void LoadSaveLoad(REFCLSID clsid, const uint8_t* data, size_t size) {
  CComPtr<IPersistStreamInit> control = NewControl(clsid);
  HRESULT hr = Load(control, data, size);
  SetErrorInfo(0, nullptr);
  if (FAILED(hr)) return;
  const std::string saved = Saved(control);
  CComPtr<IPersistStreamInit> again = NewControl(clsid);
  hr = Load(again, saved.data(), saved.size());
  LR_FUZZ_CHECK(hr == S_OK, "what a control saved does not load back: " + lrfuzz::Hex(hr));
  const std::string resaved = Saved(again);
  if (resaved == saved) return;
  // The one difference allowed: a font that could not be loaded left the
  // control without one, saved as an empty element, which loads as the
  // font the new control has.
  const std::string first = Text(saved), second = Text(resaved);
  LR_FUZZ_CHECK(first.find("<Font/>") != std::string::npos && WithoutFont(first) == WithoutFont(second),
                "what a control saved loads to other bytes: " + first + " / " + second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadSaveLoad(CLSID_DBTree, data, size);
  LoadSaveLoad(CLSID_FTree, data, size);
  LoadSaveLoad(CLSID_FList, data, size);
  LoadSaveLoad(CLSID_LrUICombo, data, size);
  return 0;
}

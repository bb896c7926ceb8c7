// The module object of the controls library: the ATL-style module with the
// resource library and the nine UI words the controls show.
#pragma once

#include "com/com.h"
#include "com/module.h"
#include "com/wrappers.h"

class CUiModule : public CComModule {
 public:
  // The UI words by string number.
  static constexpr UINT kFirstText = 101;  // "True"
  static constexpr UINT kLastText = 109;   // "not"

  CUiModule() = default;
  // Frees the texts and the resource library.
  ~CUiModule() override;

  // Loads lrres beside the library; it becomes the resource instance, or the
  // library itself when lrres is missing. Then reads the strings 101 to 109
  // from the resource instance (as UTF-16, whole); a number that cannot be
  // read gives the empty text.
  void LoadResourceLibrary();

  // The UI word of a string number 101 to 109 (not owned by the caller);
  // null for any other number.
  BSTR Text(UINT id) const {
    return id >= kFirstText && id <= kLastText ? static_cast<BSTR>(m_texts[id - kFirstText]) : nullptr;
  }
  HMODULE ResourceLibrary() const { return m_hResLib; }

 private:
  HMODULE m_hResLib = nullptr;
  CComBSTR m_texts[kLastText - kFirstText + 1];
};

// The library's module object (LR_DEFINE_MODULE(CUiModule, _Module) in
// lib/lruiw32.cpp).
LR_DECLARE_MODULE(CUiModule, _Module);

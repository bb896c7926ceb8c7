// The module object of the composite control library: the ATL-style module
// with the resource library and the one text the control shows, the
// message of the Run check.
#pragma once

#include "com/com.h"
#include "com/module.h"
#include "com/wrappers.h"

class CComboModule : public CComModule {
 public:
  CComboModule() = default;
  // Frees the text and the resource library.
  ~CComboModule() override;

  // Loads lrres beside the library and makes it the resource instance
  // (the library itself stays the resource instance when lrres is
  // missing), then reads string 32823 from the resource instance.
  void LoadResourceLibrary();

  HMODULE ResourceLibrary() const { return m_hResLib; }
  // "No fields selected or not all conditions are set." (empty when it
  // could not be read).
  BSTR RunCheckMessage() const { return m_strRunCheck; }

 private:
  HMODULE m_hResLib = nullptr;
  CComBSTR m_strRunCheck;
};

LR_DECLARE_MODULE(CComboModule, _Module);

// String number of the Run check's message.
constexpr UINT IDS_RUNCHECK = 32823;

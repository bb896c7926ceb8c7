// The module object of the core library: the ATL-style module with the
// resource library and the three UI words the core shows.
#pragma once

#include "com/com.h"
#include "com/module.h"
#include "com/wrappers.h"

class CCoreModule : public CComModule {
 public:
  CCoreModule() = default;
  // Frees the texts and the resource library.
  ~CCoreModule() override;

  // Initialises the module with the object map, the instance and the type
  // library, and traces the start.
  HRESULT Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance, const lr::TypeLibData* typeLib);
  // Traces the end and terminates the module.
  void Term();

  // Loads lrres beside the library and reads the strings 101, 102 and 109
  // from it, or from the library itself when lrres is missing.
  void LoadResourceLibrary();

  // "True", "False" and "not" (empty when a string cannot be read).
  BSTR TrueText() const { return m_strTrue; }
  BSTR FalseText() const { return m_strFalse; }
  BSTR NotText() const { return m_strNot; }
  HMODULE ResourceLibrary() const { return m_hResLib; }

 private:
  HMODULE m_hResLib = nullptr;
  CComBSTR m_strTrue;
  CComBSTR m_strFalse;
  CComBSTR m_strNot;
};

// The library's module object (defined once per library or test program
// with LR_DEFINE_MODULE(CCoreModule, _Module)).
LR_DECLARE_MODULE(CCoreModule, _Module);

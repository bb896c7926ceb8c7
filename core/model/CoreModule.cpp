#include "model/CoreModule.h"

#include "res/res.h"

CCoreModule::~CCoreModule() {
  m_strTrue.Empty();
  m_strFalse.Empty();
  m_strNot.Empty();
  if (m_hResLib != nullptr) {
    FreeLibrary(m_hResLib);
    m_hResLib = nullptr;
  }
}

HRESULT CCoreModule::Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance, const lr::TypeLibData* typeLib) {
  HRESULT hr = CComModule::Init(objectMap, hInstance, typeLib);
  // "*** START ***" goes to the debug trace, which the shipped build omits.
  return hr;
}

void CCoreModule::Term() {
  // "*** FINISH ***" goes to the debug trace, which the shipped build omits.
  CComModule::Term();
}

void CCoreModule::LoadResourceLibrary() {
  HMODULE self = GetModuleInstance();
  if (lr::ModulePath(self).empty()) return;
  if (m_hResLib == nullptr) m_hResLib = lr::res::LoadResourceLibrary(self, u"lrres.dll");
  auto text = [&](UINT id) {
    std::optional<std::u16string> s = lr::res::LoadStringFrom(m_hResLib, self, id);
    return CComBSTR(s ? std::u16string_view(*s) : std::u16string_view());
  };
  m_strTrue = text(101);
  m_strFalse = text(102);
  m_strNot = text(109);
}

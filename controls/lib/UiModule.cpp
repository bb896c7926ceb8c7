/*
 * Caches the UI words from the resource instance and releases them with the library handle.
 */
#include "lib/UiModule.h"

#include "res/res.h"

CUiModule::~CUiModule() {
  for (CComBSTR& t : m_texts) t.Empty();
  if (m_hResLib != nullptr) {
    FreeLibrary(m_hResLib);
    m_hResLib = nullptr;
  }
}

void CUiModule::LoadResourceLibrary() {
  m_hInstResource = nullptr;
  HMODULE self = GetModuleInstance();
  // Returning here leaves the resource instance null and the texts unchanged.
  if (lr::ModulePath(self).empty()) return;
  // A repeated call reuses the handle, so the destructor's one FreeLibrary balances the load.
  if (m_hResLib == nullptr) m_hResLib = lr::res::LoadResourceLibrary(self, u"\\lrres.dll");
  m_hInstResource = lr::res::ResourceInstance(m_hResLib, self);
  for (UINT id = kFirstText; id <= kLastText; ++id) {
    std::optional<std::u16string> s = lr::res::LoadString(m_hInstResource, id);
    m_texts[id - kFirstText] = CComBSTR(s ? std::u16string_view(*s) : std::u16string_view());
  }
}

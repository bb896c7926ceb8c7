/*
 * Loads and frees the separate resource library, with the control's own module as the fallback
 * source of resources.
 */
#include "ctl/ComboModule.h"

#include "res/res.h"

CComboModule::~CComboModule() {
  m_strRunCheck.Empty();
  if (m_hResLib != nullptr) {
    // Cleared before the library is freed, so that it does not name an unloaded module.
    m_hInstResource = nullptr;
    FreeLibrary(m_hResLib);
    m_hResLib = nullptr;
  }
}

void CComboModule::LoadResourceLibrary() {
  HMODULE self = GetModuleInstance();
  if (lr::ModulePath(self).empty()) return;
  if (m_hResLib == nullptr) m_hResLib = lr::res::LoadResourceLibrary(self, u"\\lrres.dll");
  if (m_hResLib != nullptr) m_hInstResource = m_hResLib;
  std::optional<std::u16string> s = lr::res::LoadString(GetResourceInstance(), IDS_RUNCHECK);
  m_strRunCheck = CComBSTR(s ? std::u16string_view(*s) : std::u16string_view());
}

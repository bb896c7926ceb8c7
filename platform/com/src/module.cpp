// The module object: object map, class factories, lock count and
// self-registration.
#include "com/module.h"

#include <cstdio>

#include "com/dispatch.h"

// Serves class factories from an object map that ends at an entry with a null pclsid, and writes
// or removes the module's registry entries. GetClassObject makes a factory on first request and
// caches it in the map entry; Term releases the cached ones. Registration runs each entry's own
// update function, then handles the type library through a script built in TypeLibScript. Init has
// to come first, and the map must outlive the module object because the destructor still walks it.
const IID IID_IClassFactory = MakeGuid(0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x46);

// lrcom's own module object, for the objects that the runtime itself makes
// from the templates.
LR_DEFINE_MODULE(CComModule, lrcomModule);

namespace {

// Lower-case hex without leading zeros, as in 1033 giving "409".
std::u16string Hex(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", value);
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

}  // namespace

CComModule::~CComModule() { Term(); }

HRESULT CComModule::Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance, const GUID* plibid) {
  m_pObjMap = objectMap;
  m_hInst = hInstance;
  m_plibid = plibid;
  m_typeLib = nullptr;
  return S_OK;
}

HRESULT CComModule::Init(lr::ObjectMapEntry* objectMap, HINSTANCE hInstance,
                         const lr::TypeLibData* typeLib) {
  // The first overload clears m_typeLib, so the pointer has to be set after this call.
  Init(objectMap, hInstance, typeLib ? typeLib->libid : nullptr);
  m_typeLib = typeLib;
  return S_OK;
}

void CComModule::Term() {
  if (m_pObjMap == nullptr) return;
  for (lr::ObjectMapEntry* e = m_pObjMap; e->pclsid != nullptr; ++e) {
    IUnknown* cf = nullptr;
    {
      // The pointer is detached under the lock and released outside it, so the factory's cleanup
      // does not run with the lock held. Cleared entries make a second Term harmless.
      std::lock_guard lock(m_csObjMap);
      cf = e->pCF;
      e->pCF = nullptr;
    }
    if (cf != nullptr) cf->Release();
  }
}

HINSTANCE CComModule::GetModuleInstance() const {
  return m_hInst ? m_hInst : lr::ModuleFromAddress(this);
}

std::u16string CComModule::GetModulePath() const { return lr::ModulePath(GetModuleInstance()); }

HRESULT CComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (m_pObjMap == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  for (lr::ObjectMapEntry* e = m_pObjMap; e->pclsid != nullptr; ++e) {
    if (*e->pclsid != rclsid) continue;
    IUnknown* cf = nullptr;
    {
      // The lock covers both the creation and the AddRef: two threads cannot make two factories
      // for one entry, and Term cannot release the cached one before this call holds its own
      // reference.
      std::lock_guard lock(m_csObjMap);
      if (e->pCF == nullptr) {
        if (e->pfnGetClassObject == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
        lr::ClassFactoryInit init{e->pfnCreateInstance, this};
        HRESULT hr = e->pfnGetClassObject(&init, IID_IUnknown, reinterpret_cast<void**>(&e->pCF));
        if (FAILED(hr)) return hr;
      }
      cf = e->pCF;
      cf->AddRef();
    }
    // If riid is not supported, the factory stays cached and only this request fails.
    HRESULT hr = cf->QueryInterface(riid, ppv);
    cf->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::RegisterServer(BOOL bRegTypeLib) {
  if (m_pObjMap != nullptr) {
    for (lr::ObjectMapEntry* e = m_pObjMap; e->pclsid != nullptr; ++e) {
      if (e->pfnUpdateRegistry == nullptr) continue;
      HRESULT hr = e->pfnUpdateRegistry(TRUE);
      // Stops at the first failure; entries registered before it are not rolled back here.
      if (FAILED(hr)) return hr;
    }
  }
  if (bRegTypeLib && m_plibid != nullptr) return RegisterTypeLib();
  return S_OK;
}

HRESULT CComModule::UnregisterServer(BOOL bUnRegTypeLib) {
  HRESULT result = S_OK;
  if (m_pObjMap != nullptr) {
    for (lr::ObjectMapEntry* e = m_pObjMap; e->pclsid != nullptr; ++e) {
      if (e->pfnUpdateRegistry == nullptr) continue;
      HRESULT hr = e->pfnUpdateRegistry(FALSE);
      // Removal goes on after a failure so that as much as possible is cleaned up; the first error
      // is the one reported.
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  if (bUnRegTypeLib && m_plibid != nullptr) {
    HRESULT hr = UnRegisterTypeLib();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

// Builds TypeLib\{libid}\major.minor with its subkeys, numbers in hex, so version 1.10 becomes
// "1.a". Callers must have checked m_plibid, which is dereferenced here. Without type library data
// the version is 1.0 and the locale 0.
lr::RegScript CComModule::TypeLibScript() const {
  WORD major = 1, minor = 0;
  LCID lcid = 0;
  std::u16string help;
  if (m_typeLib != nullptr) {
    major = m_typeLib->majorVersion;
    minor = m_typeLib->minorVersion;
    lcid = m_typeLib->lcid;
    if (m_typeLib->helpString != nullptr) {
      help = m_typeLib->helpString;
    } else if (m_typeLib->name != nullptr) {
      help = m_typeLib->name;
    }
  }
  std::u16string path = GetModulePath();
  const size_t slash = path.find_last_of(u'/');
  std::u16string dir = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
  using lr::RegFlag;
  // ForceRemove makes registration replace this version's whole subtree and removal drop it. The
  // libid key goes only once no version is left under it, and NoRemove keeps the shared TypeLib
  // key.
  lr::RegScriptKey version{RegFlag::ForceRemove, Hex(major) + u"." + Hex(minor), help, {}, {}};
  version.subkeys.push_back(
      {RegFlag::None, Hex(lcid), std::nullopt, {}, {{RegFlag::None, u"win32", path, {}, {}}}});
  version.subkeys.push_back({RegFlag::None, u"FLAGS", u"0", {}, {}});
  version.subkeys.push_back({RegFlag::None, u"HELPDIR", dir, {}, {}});
  lr::RegScriptKey lib{RegFlag::None, GuidToString(*m_plibid), std::nullopt, {}, {std::move(version)}};
  return {{RegFlag::NoRemove, u"TypeLib", std::nullopt, {}, {std::move(lib)}}};
}

HRESULT CComModule::RegisterTypeLib() {
  if (m_plibid == nullptr) return E_UNEXPECTED;
  if (GetModulePath().empty()) return SELFREG_E_TYPELIB;
  HRESULT hr = lr::registry::ApplyScript(TypeLibScript());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CComModule::UnRegisterTypeLib() {
  if (m_plibid == nullptr) return E_UNEXPECTED;
  return lr::registry::RemoveScript(TypeLibScript());
}

HRESULT CComModule::UpdateRegistryFromScript(const lr::RegScript& script, BOOL bRegister,
                                             const lr::RegReplacements& extra) {
  std::u16string path = GetModulePath();
  if (path.empty()) return E_FAIL;
  lr::RegReplacements replacements;
  replacements.reserve(extra.size() + 1);
  replacements.emplace_back(u"MODULE", path);
  // The caller's pairs come after MODULE, and Expand uses the last match, so extra can override
  // MODULE.
  replacements.insert(replacements.end(), extra.begin(), extra.end());
  return bRegister ? lr::registry::ApplyScript(script, replacements)
                   : lr::registry::RemoveScript(script, replacements);
}

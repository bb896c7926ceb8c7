#include "common/ContainerControls.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/wrappers.h"
#include "lr_i.h"

namespace {

// A property of an automation object read by its name.
HRESULT PropertyByName(IDispatch* disp, const char16_t* name, VARIANT* value) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

// The extender "Name" of each control of the container that answers iid,
// in the container's order; fn returns false to stop the walk.
HRESULT WalkControls(IOleClientSite* site, REFIID iid,
                     const std::function<bool(IDispatch* extender, BSTR name)>& fn) {
  if (site == nullptr) return E_FAIL;
  CComPtr<IOleContainer> container;
  if (FAILED(site->GetContainer(&container)) || !container) return E_FAIL;
  CComPtr<IEnumUnknown> objects;
  HRESULT hr = container->EnumObjects(OLECONTF_EMBEDDINGS, &objects);
  if (FAILED(hr) || !objects) return FAILED(hr) ? hr : E_FAIL;
  for (;;) {
    CComPtr<IUnknown> unk;
    ULONG fetched = 0;
    if (objects->Next(1, &unk, &fetched) != S_OK || fetched != 1) break;
    CComQIPtr<IOleObject> object(unk);
    if (!object) continue;
    CComPtr<IOleClientSite> itsSite;
    if (FAILED(object->GetClientSite(&itsSite)) || !itsSite) continue;
    CComQIPtr<IOleControlSite> controlSite(itsSite);
    if (!controlSite) continue;
    CComPtr<IDispatch> extender;
    if (FAILED(controlSite->GetExtendedControl(&extender)) || !extender) continue;
    CComPtr<IUnknown> wanted;
    if (FAILED(extender->QueryInterface(iid, reinterpret_cast<void**>(&wanted))) || !wanted) continue;
    CComVariant name;
    if (FAILED(PropertyByName(extender, u"Name", &name)) || name.vt != VT_BSTR) continue;
    if (!fn(extender, name.bstrVal)) return S_OK;
  }
  return S_FALSE;
}

bool SameName(BSTR a, BSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  UINT n = SysStringLen(a);
  return n == SysStringLen(b) && std::memcmp(a, b, n * sizeof(OLECHAR)) == 0;
}

}  // namespace

HRESULT FindContainerControlByName(IOleClientSite* site, BSTR name, REFIID iid, IDispatch** ppDisp) {
  if (ppDisp == nullptr) return E_POINTER;
  *ppDisp = nullptr;
  HRESULT hr = WalkControls(site, iid, [&](IDispatch* extender, BSTR found) {
    if (!SameName(found, name)) return true;
    extender->AddRef();
    *ppDisp = extender;
    return false;
  });
  if (FAILED(hr)) return hr;
  return *ppDisp ? S_OK : E_FAIL;
}

HRESULT GetSchemaControlNames(IOleClientSite* site, DISPID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) {
  if (pCaStringsOut == nullptr || pCaCookiesOut == nullptr) return E_POINTER;
  pCaStringsOut->cElems = 0;
  pCaStringsOut->pElems = nullptr;
  pCaCookiesOut->cElems = 0;
  pCaCookiesOut->pElems = nullptr;
  std::vector<std::u16string> names;
  WalkControls(site, IID_ISchema, [&](IDispatch*, BSTR found) {
    names.emplace_back(found ? found : u"", SysStringLen(found));
    return true;
  });
  if (names.empty()) return S_OK;
  auto* strings = static_cast<LPOLESTR*>(CoTaskMemAlloc(sizeof(LPOLESTR) * names.size()));
  auto* cookies = static_cast<DWORD*>(CoTaskMemAlloc(sizeof(DWORD) * names.size()));
  if (strings == nullptr || cookies == nullptr) {
    CoTaskMemFree(strings);
    CoTaskMemFree(cookies);
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t bytes = (names[i].size() + 1) * sizeof(OLECHAR);
    strings[i] = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (strings[i] != nullptr) std::memcpy(strings[i], names[i].c_str(), bytes);
    cookies[i] = static_cast<DWORD>(i);
  }
  pCaStringsOut->cElems = static_cast<ULONG>(names.size());
  pCaStringsOut->pElems = strings;
  pCaCookiesOut->cElems = static_cast<ULONG>(names.size());
  pCaCookiesOut->pElems = cookies;
  return S_OK;
}

HRESULT GetSchemaControlNameValue(IOleClientSite* site, DISPID dispid, DWORD cookie, VARIANT* pVarOut) {
  if (dispid != 100) return E_NOTIMPL;
  if (pVarOut == nullptr) return E_POINTER;
  DWORD count = 0;
  bool found = false;
  WalkControls(site, IID_ISchema, [&](IDispatch*, BSTR name) {
    if (count++ != cookie) return true;
    VariantInit(pVarOut);
    pVarOut->vt = VT_BSTR;
    pVarOut->bstrVal = SysAllocStringLen(name, SysStringLen(name));
    found = true;
    return false;
  });
  return found ? S_OK : E_UNEXPECTED;
}

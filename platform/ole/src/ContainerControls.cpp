/*
 * Finds controls in the container behind a client site by the names their extender objects report,
 * and offers those names as a list of choices. The public functions share one walk, WalkControls,
 * and differ only in the callback, which stops at a match or gathers names. A choice's cookie is
 * its position in that walk, so it holds only for the same interface and while the container lists
 * the same controls. Nothing is kept between calls.
 */
#include "ole/ContainerControls.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/comptr.h"

namespace {

// Calls fn(extender, name) for every control of the site's container that
// answers iid and whose name is text, until fn returns false. E_FAIL
// without a container.
HRESULT WalkControls(IOleClientSite* site, REFIID iid, const std::function<bool(IDispatch*, BSTR)>& fn) {
  if (site == nullptr) return E_FAIL;
  CComPtr<IOleContainer> container;
  if (FAILED(site->GetContainer(&container)) || !container) return E_FAIL;
  CComPtr<IEnumUnknown> items;
  HRESULT hr = container->EnumObjects(OLECONTF_EMBEDDINGS, &items);
  if (FAILED(hr)) return hr;
  if (!items) return E_FAIL;
  for (;;) {
    CComPtr<IUnknown> item;
    ULONG fetched = 0;
    if (items->Next(1, &item, &fetched) != S_OK || fetched == 0) break;
    // An object that fails any step from here on is passed over, so one without a site, an
    // extender or a name does not end the walk.
    CComQIPtr<IOleObject> object(item);
    if (!object) continue;
    CComPtr<IOleClientSite> itemSite;
    if (FAILED(object->GetClientSite(&itemSite)) || !itemSite) continue;
    CComQIPtr<IOleControlSite> controlSite(itemSite);
    if (!controlSite) continue;
    CComPtr<IDispatch> extender;
    if (FAILED(controlSite->GetExtendedControl(&extender)) || !extender) continue;
    CComVariant name;
    DISPID dispid = 0;
    LPOLESTR member = const_cast<LPOLESTR>(u"Name");
    if (FAILED(extender->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &dispid))) continue;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (FAILED(extender->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &name, nullptr,
                                nullptr)))
      continue;
    CComPtr<IUnknown> test;
    // The interface is asked of the extender, not of the contained object directly; the pointer
    // only proves the answer and is released with this round.
    if (FAILED(extender->QueryInterface(iid, reinterpret_cast<void**>(&test))) || !test) continue;
    if (name.vt != VT_BSTR) continue;
    // Both arguments are lent: extender and name are released when this round ends, so fn must
    // take its own reference or copy.
    if (!fn(extender, name.bstrVal)) break;
  }
  return S_OK;
}

// Whole, exact and case-sensitive; two null names are equal.
bool SameName(BSTR a, BSTR b) {
  // Null matches only null; an empty but non-null name is different from it.
  if (a == nullptr || b == nullptr) return a == b;
  UINT n = SysStringLen(a);
  return n == SysStringLen(b) && std::memcmp(a, b, n * sizeof(OLECHAR)) == 0;
}

}  // namespace

HRESULT FindContainerControlByName(IOleClientSite* site, BSTR name, REFIID iid, IDispatch** ppDisp) {
  if (ppDisp == nullptr) return E_POINTER;
  *ppDisp = nullptr;
  HRESULT hr = WalkControls(site, iid, [&](IDispatch* extender, BSTR n) {
    if (!SameName(n, name)) return true;
    // The caller gets its own reference, since the walk gives up its one right after this
    // callback.
    extender->AddRef();
    *ppDisp = extender;
    return false;
  });
  if (FAILED(hr)) return hr;
  return *ppDisp ? S_OK : E_FAIL;
}

HRESULT GetContainerControlNames(IOleClientSite* site, REFIID iid, CALPOLESTR* pCaStringsOut,
                                 CADWORD* pCaCookiesOut) {
  if (pCaStringsOut == nullptr || pCaCookiesOut == nullptr) return E_POINTER;
  pCaStringsOut->cElems = 0;
  pCaStringsOut->pElems = nullptr;
  pCaCookiesOut->cElems = 0;
  pCaCookiesOut->pElems = nullptr;
  std::vector<std::u16string> names;
  // The walk's result is not looked at: without a container the caller gets S_OK and two empty
  // lists.
  WalkControls(site, iid, [&](IDispatch*, BSTR n) {
    names.emplace_back(n ? n : u"", n ? SysStringLen(n) : 0);
    return true;
  });
  if (names.empty()) return S_OK;
  auto* strings = static_cast<LPOLESTR*>(CoTaskMemAlloc(sizeof(LPOLESTR) * names.size()));
  auto* cookies = static_cast<DWORD*>(CoTaskMemAlloc(sizeof(DWORD) * names.size()));
  if (!strings || !cookies) {
    CoTaskMemFree(strings);
    CoTaskMemFree(cookies);
    return E_OUTOFMEMORY;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::size_t bytes = (names[i].size() + 1) * sizeof(OLECHAR);
    strings[i] = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (strings[i]) std::memcpy(strings[i], names[i].c_str(), bytes);
    // The cookie is the walk position that GetContainerControlNameValue counts to: for names A, B,
    // C, cookie 1 stands for B.
    cookies[i] = static_cast<DWORD>(i);
  }
  pCaStringsOut->cElems = static_cast<ULONG>(names.size());
  pCaStringsOut->pElems = strings;
  pCaCookiesOut->cElems = static_cast<ULONG>(names.size());
  pCaCookiesOut->pElems = cookies;
  return S_OK;
}

HRESULT GetContainerControlNameValue(IOleClientSite* site, REFIID iid, DWORD cookie, VARIANT* pVarOut) {
  if (pVarOut == nullptr) return E_POINTER;
  DWORD count = 0;
  bool found = false;
  WalkControls(site, iid, [&](IDispatch*, BSTR n) {
    if (count++ != cookie) return true;
    // Initialised, not cleared: whatever the variant held is overwritten without being freed, so
    // the caller passes one that owns nothing. Without a match it stays untouched.
    VariantInit(pVarOut);
    pVarOut->vt = VT_BSTR;
    pVarOut->bstrVal = SysAllocStringLen(n, n ? SysStringLen(n) : 0);
    found = true;
    return false;
  });
  return found ? S_OK : E_UNEXPECTED;
}

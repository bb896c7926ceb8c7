// The non-template parts of the object templates: the interface map query
// and the standard class factory.
#include "com/object.h"

// Answers interface queries from a table and creates objects through a stored function pointer.
// The table ends at a null piid, and its first entry must have a cast, since that entry supplies
// the one IUnknown that identifies the object. An entry with a cast gives a referenced pointer
// directly; one with only a func delegates, and if that yields nothing the search goes on. The
// class factory gets its creator and module through SetVoid, before CreateInstance or LockServer
// can work.
HRESULT CComObjectRootBase::InternalQueryInterface(void* pThis, const lr::InterfaceEntry* entries,
                                                   REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pThis == nullptr || entries == nullptr || entries[0].cast == nullptr) return E_NOINTERFACE;
  if (iid == IID_IUnknown) {
    auto* unk = static_cast<IUnknown*>(entries[0].cast(pThis));
    unk->AddRef();
    *ppv = unk;
    return S_OK;
  }
  for (const lr::InterfaceEntry* e = entries; e->piid != nullptr; ++e) {
    if (*e->piid != iid) continue;
    if (e->cast != nullptr) {
      auto* itf = static_cast<IUnknown*>(e->cast(pThis));
      itf->AddRef();
      *ppv = itf;
      return S_OK;
    }
    if (e->func != nullptr) {
      HRESULT hr = e->func(pThis, iid, ppv);
      if (SUCCEEDED(hr) && *ppv != nullptr) return hr;
      *ppv = nullptr;
    }
  }
  return E_NOINTERFACE;
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) {
  if (ppvObj == nullptr) return E_POINTER;
  *ppvObj = nullptr;
  if (m_pfnCreateInstance == nullptr) return E_UNEXPECTED;
  // An aggregate's inner object can only hand out its own IUnknown.
  if (pUnkOuter != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return m_pfnCreateInstance(pUnkOuter, riid, ppvObj);
}

STDMETHODIMP CComClassFactory::LockServer(BOOL fLock) {
  if (m_pModule == nullptr) return E_UNEXPECTED;
  if (fLock) {
    m_pModule->Lock();
  } else {
    m_pModule->Unlock();
  }
  return S_OK;
}

void CComClassFactory::SetVoid(void* pv) {
  if (pv == nullptr) return;
  auto* init = static_cast<lr::ClassFactoryInit*>(pv);
  // The fields are copied because CComModule::GetClassObject keeps its ClassFactoryInit on the
  // stack, where it is gone once that call returns.
  m_pfnCreateInstance = init->create;
  m_pModule = init->module;
}

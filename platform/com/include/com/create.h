// Class factories and object creation: CoCreateInstance over the registry
// store (dlopen of the registered library, DllGetClassObject), ProgID
// lookup, and classes built into the platform libraries themselves.
#pragma once

#include "com/types.h"

struct IClassFactory : public IUnknown {
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  STDMETHOD(LockServer)(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
extern const IID IID_IClassFactory;
LR_DECLARE_IID(IClassFactory, IID_IClassFactory);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = 0x17;

// The exports every component library provides.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid,
                         void** ppv);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
// "{...}" text or a ProgID.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);  // CoTaskMemFree the result
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);       // CoTaskMemFree the result
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Calls DllCanUnloadNow of every library the runtime opened and closes
// those that answer S_OK.
void CoFreeUnusedLibraries();

namespace lr {
// A class that lives in a platform library (the DOM document, the schema
// collection ...): found by CLSID and ProgID before the registry store is
// asked. The runtime keeps a reference on the factory.
HRESULT RegisterBuiltinClass(REFCLSID clsid, LPCOLESTR progId, IClassFactory* factory);
HRESULT RevokeBuiltinClass(REFCLSID clsid);

// The factory of such a class: an object that lives as long as its library
// (its references are not counted) and makes instances with `create`, which
// hands out the requested interface of a new object. No aggregation.
class BuiltinClassFactory final : public IClassFactory {
 public:
  using CreateFn = HRESULT (*)(REFIID, void**);
  constexpr explicit BuiltinClassFactory(CreateFn create) : create_(create) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  CreateFn create_;
};
}  // namespace lr

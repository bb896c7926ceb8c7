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
}  // namespace lr

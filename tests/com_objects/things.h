// Small classes of the test program itself, built on the object templates.
#pragma once

#include "com/object.h"

// Provides a COM object whose lifetime and interface lookup tests can observe. CThing reaches
// IBase along two paths, and its map settles which one a caller gets. Its hooks and destructor
// count into the shared g_things, which also holds the switches that FinalConstruct reads, so a
// test sets those before it creates an object.
LR_DECLARE_MODULE(CComModule, _Module);

namespace comtest {

struct IBase : public IUnknown {
  STDMETHOD(Which)(int* which) = 0;

 protected:
  ~IBase() = default;
};
// Inheritance from IBase is not virtual, so a class deriving from both IAlpha and IBeta holds two
// IBase subobjects, and a direct cast to IBase is ambiguous.
struct IAlpha : public IBase {
 protected:
  ~IAlpha() = default;
};
struct IBeta : public IBase {
 protected:
  ~IBeta() = default;
};
// CThing's map has no entry for this interface.
struct IGamma : public IUnknown {
 protected:
  ~IGamma() = default;
};

inline const IID IID_IBase = MakeGuid(0x3C8E5D10, 0x7A21, 0x4F6B, 0x8D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01);
inline const IID IID_IAlpha = MakeGuid(0x3C8E5D10, 0x7A21, 0x4F6B, 0x8D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02);
inline const IID IID_IBeta = MakeGuid(0x3C8E5D10, 0x7A21, 0x4F6B, 0x8D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03);
inline const IID IID_IGamma = MakeGuid(0x3C8E5D10, 0x7A21, 0x4F6B, 0x8D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x04);
// No interface type carries this IID; CThing answers it with its IAlpha pointer.
inline const IID IID_IAlphaAlias =
    MakeGuid(0x3C8E5D10, 0x7A21, 0x4F6B, 0x8D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x05);
inline const CLSID CLSID_Thing = MakeGuid(0x3C8E5D10, 0x7A21, 0x4F6B, 0x8D, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x10);

}  // namespace comtest

LR_DECLARE_IID(comtest::IBase, comtest::IID_IBase);
LR_DECLARE_IID(comtest::IAlpha, comtest::IID_IAlpha);
LR_DECLARE_IID(comtest::IBeta, comtest::IID_IBeta);
LR_DECLARE_IID(comtest::IGamma, comtest::IID_IGamma);

namespace comtest {

// What happened to the CThing objects.
struct ThingLog {
  int finalConstructs = 0;
  int finalReleases = 0;
  int destroyed = 0;
  HRESULT failFinalConstruct = S_OK;  // FinalConstruct's answer
  bool selfReference = false;         // FinalConstruct takes and gives back a reference
};
// Nothing here resets the counts, so they add up across objects until a test clears them.
inline ThingLog g_things;

// IAlpha and IBeta both reach IBase; the map answers IBase through IBeta.
class CThing : public CComObjectRootEx<CComSingleThreadModel>,
               public CComCoClass<CThing, &CLSID_Thing>,
               public IAlpha,
               public IBeta {
 public:
  DECLARE_NOT_AGGREGATABLE(CThing)
  DECLARE_NO_REGISTRY()

  BEGIN_COM_MAP(CThing)
    COM_INTERFACE_ENTRY(IAlpha)
    COM_INTERFACE_ENTRY(IBeta)
    COM_INTERFACE_ENTRY2(IBase, IBeta)
    COM_INTERFACE_ENTRY_IID(IID_IAlphaAlias, IAlpha)
  END_COM_MAP()

  ~CThing() { ++g_things.destroyed; }

  HRESULT FinalConstruct() {
    ++g_things.finalConstructs;
    if (g_things.selfReference) {
      // The pair leaves the count unchanged, but if it started at zero, Release would destroy the
      // object during its own construction.
      GetUnknown()->AddRef();
      GetUnknown()->Release();
    }
    return g_things.failFinalConstruct;
  }
  void FinalRelease() { ++g_things.finalReleases; }

  // This one override fills the slot in both IBase copies.
  STDMETHOD(Which)(int* which) override {
    *which = 0;
    return S_OK;
  }
};

}  // namespace comtest

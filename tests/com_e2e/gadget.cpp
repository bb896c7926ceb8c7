// The end-to-end test component: one creatable class with a dual
// interface and two event sources, registered by its own exports.
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/module.h"
#include "com/object.h"
#include "e2e_i.h"

// Builds a small loadable component whose effects a host can watch from outside. DllMain ties the
// object map and type library to the module at load, and class objects come from that map. Calls
// arrive at IGadget directly or through IDispatch, and Raise passes its arguments on to the sinks
// of two connection points. The registry script and the ProgID strings in it must agree with what
// hosts look up.
LR_DEFINE_MODULE_ANCHOR();

namespace {

lr::RegScriptKey Key(const char16_t* name, std::optional<std::u16string> value,
                     std::vector<lr::RegScriptKey> subkeys = {},
                     lr::RegFlag flag = lr::RegFlag::None,
                     std::vector<lr::RegScriptValue> values = {}) {
  return lr::RegScriptKey{flag, name, std::move(value), std::move(values), std::move(subkeys)};
}

class CGadget : public CComObjectRootEx<CComSingleThreadModel>,
                public CComCoClass<CGadget, &CLSID_Gadget>,
                public IDispatchImpl<IGadget, &IID_IGadget, &LIBID_E2ETestLib>,
                public IProvideClassInfo2Impl<&TypeInfo_Gadget>,
                public IConnectionPointContainerImpl<CGadget>,
                public CProxyDGadgetEvents<CGadget>,
                public CProxyIGadgetEvents<CGadget> {
 public:
  DECLARE_NOT_AGGREGATABLE(CGadget)
  // The class's keys; the identifiers come from the type library.
  static HRESULT UpdateRegistry(BOOL bRegister) {
    using lr::RegFlag;
    // One script serves both directions. On removal, ForceRemove takes the class key with its
    // whole subtree, while NoRemove keeps the CLSID parent that other classes share.
    static const lr::RegScript script = {
        Key(u"Lr.E2EGadget.1", u"Gadget Class", {Key(u"CLSID", u"%CLSID%")}),
        Key(u"Lr.E2EGadget", u"Gadget Class",
            {Key(u"CLSID", u"%CLSID%"), Key(u"CurVer", u"Lr.E2EGadget.1")}),
        Key(u"CLSID", std::nullopt,
            {Key(u"%CLSID%", u"Gadget Class",
                 {Key(u"ProgID", u"Lr.E2EGadget.1"),
                  Key(u"VersionIndependentProgID", u"Lr.E2EGadget"),
                  Key(u"InprocServer32", u"%MODULE%", {}, RegFlag::None,
                      {{u"ThreadingModel", u"Apartment"}}),
                  Key(u"TypeLib", u"%LIBID%")},
                 RegFlag::ForceRemove)},
            RegFlag::NoRemove),
    };
    // CLSID and LIBID are filled in here; %MODULE% is not in this list, so the module code must
    // supply it.
    return _pAtlModule->UpdateRegistryFromScript(
        script, bRegister,
        {{u"CLSID", GuidToString(CLSID_Gadget)}, {u"LIBID", GuidToString(LIBID_E2ETestLib)}});
  }

  BEGIN_COM_MAP(CGadget)
    COM_INTERFACE_ENTRY(IGadget)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IProvideClassInfo)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CGadget)
    CONNECTION_POINT_ENTRY(DIID_DGadgetEvents)
    CONNECTION_POINT_ENTRY(IID_IGadgetEvents)
  END_CONNECTION_POINT_MAP()

  STDMETHODIMP get_Caption(BSTR* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = SysAllocStringLen(caption_.data(), static_cast<UINT>(caption_.size()));
    // An empty caption still yields a non-null BSTR, so null here means the allocation failed.
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP put_Caption(BSTR newVal) override {
    // A null BSTR counts as an empty string: SysStringLen gives 0 for it, and the literal keeps a
    // null pointer out of assign. Taking the length explicitly preserves embedded nulls.
    caption_.assign(newVal ? newVal : u"", SysStringLen(newVal));
    return S_OK;
  }
  STDMETHODIMP Scale(LONG value, LONG factor, LONG* result) override {
    if (!result) return E_POINTER;
    *result = value * factor;
    return S_OK;
  }
  STDMETHODIMP Break(BSTR why) override {
    return lr::ReportError(u"Lr.E2EGadget", why, IID_IGadget, E_INVALIDARG);
  }
  // Every event goes to the dispinterface sinks first, then to the vtable
  // sinks, all with the caller's VARIANT.
  STDMETHODIMP Raise(BSTR Id, VARIANT* Value) override {
    // Both proxy bases declare Fire_Changed, so the calls must be qualified. What a first sink
    // writes into Value is seen by the later ones.
    CProxyDGadgetEvents<CGadget>::Fire_Changed(Id, Value);
    CProxyIGadgetEvents<CGadget>::Fire_Changed(Id, Value);
    return S_OK;
  }

 private:
  std::u16string caption_;
};

class CGadgetModule : public CComModule {};

}  // namespace

LR_DEFINE_MODULE(CGadgetModule, _Module);

BEGIN_OBJECT_MAP(ObjectMap)
  OBJECT_ENTRY(CLSID_Gadget, CGadget)
END_OBJECT_MAP()

BOOL DllMain(HINSTANCE hInstance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Has to run before a class object is requested, since the lookup goes through ObjectMap.
    _Module.Init(ObjectMap, hInstance, &TypeLib_E2ETestLib);
  } else if (reason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  return TRUE;
}

LR_DLL_ENTRY_POINT(DllMain);
LR_DEFINE_DLL_EXPORTS();

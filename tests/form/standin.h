// Stand-in UI controls for the form tests: embedded controls that answer
// one of the four interfaces of the query-building controls by IID and
// have the two binding properties, SchemaControlName and SchemaControl.
// They persist through the same property routines as the real controls.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/ole.h"
#include "ole/PropsXml.h"
#include "ole/control.h"

namespace formtest {

// The interfaces the Schema control looks for.
inline const IID kIidDBTree = MakeGuid(0x1A551138, 0x432E, 0x4A12, 0xB4, 0xAB, 0x71, 0x8D, 0x81, 0x88, 0x2B, 0x66);
inline const IID kIidFList = MakeGuid(0x11698E1E, 0x8F44, 0x44E1, 0x91, 0xA1, 0x25, 0x85, 0x88, 0x73, 0x60, 0x94);
inline const IID kIidFTree = MakeGuid(0x3479243D, 0x3079, 0x4A03, 0xBB, 0x23, 0x09, 0x85, 0x8E, 0x6E, 0x49, 0xE0);
inline const IID kIidCombo = MakeGuid(0x79B78346, 0x471A, 0x488B, 0xA1, 0x4C, 0x6F, 0xEB, 0xE4, 0x73, 0xAF, 0x24);
// A control of none of the four kinds.
inline const IID kIidOther = MakeGuid(0x0D0D0D0D, 0x1111, 0x2222, 0x33, 0x33, 0, 0, 0, 0, 0, 1);

// These numbers are shared by GetIDsOfNames, Invoke and the property map, so a change here reaches
// all three.
constexpr DISPID kDispSchemaControlName = 1;
constexpr DISPID kDispSchemaControl = 2;

// The class identifiers the stand-ins are registered under, one per kind.
inline CLSID StandInClsid(int kind) {
  // The kind goes into the first field and the rest is fixed: kind 2 gives 0x5EED0002, so
  // identifiers differ only there.
  return MakeGuid(0x5EED0000u + static_cast<std::uint32_t>(kind), 0x7E57, 0x4F0F, 0x80, 0, 0, 0, 0, 0, 0, 0x42);
}
// The table order defines what a kind number means: 0 is kIidDBTree, 3 is kIidCombo and 4 is
// kIidOther. The index is used as it comes, so kind must be 0 to 4.
inline const IID& KindIid(int kind) {
  static const IID* iids[] = {&kIidDBTree, &kIidFList, &kIidFTree, &kIidCombo, &kIidOther};
  return *iids[kind];
}

// Lives on the heap under its own reference count, and its public counters and lists let a test
// see what a container did to it.
class StandIn final : public IDispatch,
                      public lr::ole::CControlState,
                      public IOleObjectImpl<StandIn>,
                      public IOleControlImpl<StandIn>,
                      public IPersistStreamInitImpl<StandIn>,
                      public IQuickActivateImpl<StandIn> {
 public:
  // With quick, the stand-in also answers IQuickActivate.
  explicit StandIn(int kind, bool quick = false) : m_kind(kind), m_quick(quick) {}

  // The form knows each stand-in's class from its creation.
  static const CLSID& GetObjectCLSID() { return GUID_NULL; }

  // Only the size and the control's name are persisted. The bound object itself is not in the map,
  // so after a load the binding has to be made again from the name.
  BEGIN_PROP_MAP(StandIn)
    PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", m_sizeExtent.cy, VT_UI4)
    PROP_ENTRY("SchemaControlName", kDispSchemaControlName, CLSID_NULL)
  END_PROP_MAP()

  IUnknown* GetUnknown() { return static_cast<IDispatch*>(this); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // The kind's own IID is answered with the plain IDispatch pointer. A caller can recognise the
    // kind by it but may call nothing beyond IDispatch through it.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == KindIid(m_kind))
      *ppv = static_cast<IDispatch*>(this);
    else if (riid == IID_IOleObject)
      *ppv = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleControl)
      *ppv = static_cast<IOleControl*>(this);
    else if (riid == IID_IPersistStreamInit || riid == IID_IPersist)
      *ppv = static_cast<IPersistStreamInit*>(this);
    else if (riid == IID_IQuickActivate && m_quick)
      *ppv = static_cast<IQuickActivate*>(this);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because m_refs is gone once the object has deleted itself.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
    *p = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // Names are looked up one at a time, and the comparison is case-sensitive.
    if (count != 1) return DISP_E_UNKNOWNNAME;
    std::u16string_view n(names[0]);
    if (n == u"SchemaControlName") {
      ids[0] = kDispSchemaControlName;
    } else if (n == u"SchemaControl") {
      ids[0] = kDispSchemaControl;
    } else {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (flags & DISPATCH_PROPERTYGET) {
      if (result == nullptr) return E_POINTER;
      CComVariant v;
      if (id == kDispSchemaControlName) {
        v = schemaControlName.c_str();
      } else if (id == kDispSchemaControl) {
        // With nothing bound yet this yields a VT_DISPATCH variant holding null, not an error.
        v = static_cast<IDispatch*>(schemaControl.p);
      } else {
        return DISP_E_MEMBERNOTFOUND;
      }
      return v.Detach(result);
    }
    if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) || params == nullptr || params->cArgs != 1)
      return DISP_E_MEMBERNOTFOUND;
    // Working on a copy follows by-reference arguments to their value and leaves the caller's
    // variant untouched by the type change below.
    CComVariant arg;
    HRESULT hr = VariantCopyInd(&arg, &params->rgvarg[0]);
    if (FAILED(hr)) return hr;
    if (id == kDispSchemaControlName) {
      hr = arg.ChangeType(VT_BSTR);
      if (FAILED(hr)) return hr;
      // A null BSTR counts as the empty string, since SysStringLen gives 0 for it.
      schemaControlName.assign(arg.bstrVal ? arg.bstrVal : u"", SysStringLen(arg.bstrVal));
      return S_OK;
    }
    if (id == kDispSchemaControl) {
      if (arg.vt != VT_DISPATCH && arg.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      // Both accepted types keep their pointer in the same place of the union, so punkVal serves
      // for either. Refusing null before the release below leaves the earlier binding and the
      // counter as they were.
      if (arg.punkVal == nullptr) return E_POINTER;
      // The old reference must go first, because the query writes straight into the pointer and
      // would otherwise leak it.
      schemaControl.Release();
      arg.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&schemaControl));
      // Counts puts, not distinct objects: binding the same object twice gives 2.
      ++bindings;
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

  // Persistence through the controls' property routines.
  bool GetDirty() const { return m_dirty; }
  void SetDirty(bool d) { m_dirty = d; }
  HRESULT IPersistStreamInit_Load(IStream* s) {
    HRESULT hr = LoadPropsFromXml(s, GetPropertyMap(), this, GetUnknown());
    // A failed load leaves the dirty flag as it was.
    if (SUCCEEDED(hr)) m_dirty = false;
    return hr;
  }
  HRESULT IPersistStreamInit_Save(IStream* s, BOOL clearDirty) {
    HRESULT hr = SavePropsToXml(s, clearDirty, GetPropertyMap(), this, GetUnknown());
    // Saving a copy, with clearDirty false, keeps the control dirty.
    if (SUCCEEDED(hr) && clearDirty) m_dirty = false;
    return hr;
  }
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    // Counted before delegating and whatever the site is, so setting a site and later clearing it
    // with null gives 2.
    ++siteCalls;
    return IOleObjectImpl<StandIn>::SetClientSite(site);
  }
  STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override {
    ++quickActivations;
    return IQuickActivateImpl<StandIn>::QuickActivate(container, control);
  }
  HRESULT OnAmbientChanged(DISPID id) {
    // Kept in order of arrival, repeats included.
    ambientChanges.push_back(id);
    return S_OK;
  }

  std::u16string schemaControlName;
  CComPtr<IDispatch> schemaControl;
  int bindings = 0;
  std::vector<DISPID> ambientChanges;
  int siteCalls = 0;
  int quickActivations = 0;

 private:
  ~StandIn() = default;
  int m_kind;
  bool m_quick;
  bool m_dirty = false;
  // Starts at 1: the creator already owns a reference and must release it or hand it on.
  std::atomic<ULONG> m_refs{1};
};

}  // namespace formtest

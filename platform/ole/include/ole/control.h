// The control side of embedding: implementation templates of the interfaces
// a control answers to its container, over the state one control keeps
// (client site, extent, user mode, frozen events).
//
//   class CWidget : public CComObjectRootEx<CComSingleThreadModel>,
//                   public CComCoClass<CWidget, &CLSID_Widget>,
//                   public lr::ole::CControlState,
//                   public IOleObjectImpl<CWidget>,
//                   public IOleControlImpl<CWidget>,
//                   public IPersistStreamInitImpl<CWidget>,
//                   public IPersistStorageImpl<CWidget>,
//                   public ISpecifyPropertyPagesImpl<CWidget>, ... {
//     // IPersistStreamInitImpl calls these:
//     HRESULT IPersistStreamInit_Load(IStream*);
//     HRESULT IPersistStreamInit_Save(IStream*, BOOL clearDirty);
//     bool IsDirty() const;  void SetDirty(bool);
//   };
//
// A class may hide OnSetExtent, OnAmbientChanged, OnClientSiteChanged
// and IPersistStreamInit_InitNew with its own. In-place activation and the
// view interfaces come with the user-interface layer on top of these.
#pragma once

#include <cstring>
#include <vector>

#include "com/comptr.h"
#include "com/ole.h"
#include "com/persist.h"
#include "ole/propmap.h"

namespace lr::ole {

// What one embedded control keeps about its container.
class CControlState {
 public:
  CComPtr<IOleClientSite> m_spClientSite;
  // HIMETRIC; persisted by the controls as `_cx` and `_cy`.
  SIZEL m_sizeExtent{1000, 1000};
  // The container's UserMode ambient (true outside a designer).
  bool m_bUserMode = true;
  int m_nFreezeEvents = 0;

  // An ambient property of the site (its IDispatch); E_FAIL without a site.
  HRESULT GetAmbientProperty(DISPID dispid, VARIANT* value) const;
  // Reads the UserMode ambient; keeps the current value when the site does
  // not give one.
  void RefreshUserMode();
};

inline HRESULT CControlState::GetAmbientProperty(DISPID dispid, VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  VariantInit(value);
  if (!m_spClientSite) return E_FAIL;
  CComPtr<IDispatch> ambient;
  HRESULT hr = m_spClientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient));
  if (FAILED(hr) || !ambient) return E_FAIL;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return ambient->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr,
                         nullptr);
}

inline void CControlState::RefreshUserMode() {
  CComVariant v;
  if (FAILED(GetAmbientProperty(DISPID_AMBIENT_USERMODE, &v))) return;
  if (SUCCEEDED(v.ChangeType(VT_BOOL))) m_bUserMode = v.boolVal != VARIANT_FALSE;
}

}  // namespace lr::ole

// IOleObject of a control without a window of its own yet: client site,
// extent, class identifier; verbs wait for in-place activation.
template <class T>
class IOleObjectImpl : public IOleObject {
 public:
  STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) override {
    T* pT = static_cast<T*>(this);
    pT->m_spClientSite = pClientSite;
    pT->RefreshUserMode();
    return pT->OnClientSiteChanged();
  }
  STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) override {
    if (ppClientSite == nullptr) return E_POINTER;
    *ppClientSite = static_cast<T*>(this)->m_spClientSite;
    if (*ppClientSite) (*ppClientSite)->AddRef();
    return S_OK;
  }
  STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHOD(Close)(DWORD) override { return S_OK; }
  STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** ppmk) override {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(InitFromData)(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetClipboardData)(DWORD, IDataObject** ppDataObject) override {
    if (ppDataObject) *ppDataObject = nullptr;
    return E_NOTIMPL;
  }
  // Activation needs a window: the user-interface layer adds it.
  STDMETHOD(DoVerb)(LONG, MSG*, IOleClientSite*, LONG, HWND, const RECT*) override { return E_NOTIMPL; }
  STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) override {
    if (ppEnumOleVerb) *ppEnumOleVerb = nullptr;
    return OLE_S_USEREG;
  }
  STDMETHOD(Update)() override { return S_OK; }
  STDMETHOD(IsUpToDate)() override { return S_OK; }
  STDMETHOD(GetUserClassID)(CLSID* pClsid) override {
    if (pClsid == nullptr) return E_POINTER;
    *pClsid = T::GetObjectCLSID();
    return S_OK;
  }
  STDMETHOD(GetUserType)(DWORD, LPOLESTR* pszUserType) override {
    if (pszUserType) *pszUserType = nullptr;
    return OLE_S_USEREG;
  }
  STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) override {
    if (psizel == nullptr) return E_POINTER;
    return static_cast<T*>(this)->OnSetExtent(dwDrawAspect, *psizel);
  }
  STDMETHOD(GetExtent)(DWORD, SIZEL* psizel) override {
    if (psizel == nullptr) return E_POINTER;
    *psizel = static_cast<T*>(this)->m_sizeExtent;
    return S_OK;
  }
  STDMETHOD(Advise)(IAdviseSink*, DWORD* pdwConnection) override {
    if (pdwConnection) *pdwConnection = 0;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHOD(Unadvise)(DWORD) override { return OLE_E_NOCONNECTION; }
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) override {
    if (ppenumAdvise) *ppenumAdvise = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHOD(GetMiscStatus)(DWORD, DWORD* pdwStatus) override {
    if (pdwStatus) *pdwStatus = 0;
    return OLE_S_USEREG;
  }
  STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }

  // Defaults a class may hide.
  HRESULT OnClientSiteChanged() { return S_OK; }
  HRESULT OnSetExtent(DWORD, const SIZEL& size) {
    static_cast<T*>(this)->m_sizeExtent = size;
    return S_OK;
  }

 protected:
  ~IOleObjectImpl() = default;
};

template <class T>
class IOleControlImpl : public IOleControl {
 public:
  STDMETHOD(GetControlInfo)(CONTROLINFO*) override { return E_NOTIMPL; }
  STDMETHOD(OnMnemonic)(MSG*) override { return E_NOTIMPL; }
  // UserMode is read again when it (or every ambient, DISPID_UNKNOWN)
  // changed, then the class hears of the change.
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) override {
    T* pT = static_cast<T*>(this);
    if (dispID == DISPID_AMBIENT_USERMODE || dispID == DISPID_UNKNOWN) pT->RefreshUserMode();
    return pT->OnAmbientChanged(dispID);
  }
  STDMETHOD(FreezeEvents)(BOOL bFreeze) override {
    T* pT = static_cast<T*>(this);
    if (bFreeze)
      ++pT->m_nFreezeEvents;
    else if (pT->m_nFreezeEvents > 0)
      --pT->m_nFreezeEvents;
    return S_OK;
  }

  HRESULT OnAmbientChanged(DISPID) { return S_OK; }

 protected:
  ~IOleControlImpl() = default;
};

template <class T>
class IPersistStreamInitImpl : public IPersistStreamInit {
 public:
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = T::GetObjectCLSID();
    return S_OK;
  }
  STDMETHOD(IsDirty)() override { return static_cast<T*>(this)->IsDirty() ? S_OK : S_FALSE; }
  STDMETHOD(Load)(IStream* pStm) override {
    if (pStm == nullptr) return E_POINTER;
    return static_cast<T*>(this)->IPersistStreamInit_Load(pStm);
  }
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) override {
    if (pStm == nullptr) return E_POINTER;
    return static_cast<T*>(this)->IPersistStreamInit_Save(pStm, fClearDirty);
  }
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) override {
    if (pcbSize) pcbSize->QuadPart = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(InitNew)() override { return static_cast<T*>(this)->IPersistStreamInit_InitNew(); }

  HRESULT IPersistStreamInit_InitNew() { return S_OK; }

 protected:
  ~IPersistStreamInitImpl() = default;
};

// Storage persistence over the control's IPersistStreamInit: the same bytes
// in the storage's stream "Contents".
template <class T>
class IPersistStorageImpl : public IPersistStorage {
 public:
  STDMETHOD(GetClassID)(CLSID* pClassID) override {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = T::GetObjectCLSID();
    return S_OK;
  }
  STDMETHOD(IsDirty)() override {
    CComPtr<IPersistStreamInit> p;
    HRESULT hr = StreamInit(&p);
    return FAILED(hr) ? hr : p->IsDirty();
  }
  STDMETHOD(InitNew)(IStorage* pStg) override {
    if (pStg == nullptr) return E_POINTER;
    CComPtr<IPersistStreamInit> p;
    HRESULT hr = StreamInit(&p);
    return FAILED(hr) ? hr : p->InitNew();
  }
  STDMETHOD(Load)(IStorage* pStg) override {
    if (pStg == nullptr) return E_POINTER;
    CComPtr<IStream> stream;
    HRESULT hr = pStg->OpenStream(kContents, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(hr)) return hr;
    CComPtr<IPersistStreamInit> p;
    hr = StreamInit(&p);
    return FAILED(hr) ? hr : p->Load(stream);
  }
  STDMETHOD(Save)(IStorage* pStgSave, BOOL fSameAsLoad) override {
    if (pStgSave == nullptr) return E_POINTER;
    CComPtr<IStream> stream;
    HRESULT hr = pStgSave->CreateStream(kContents, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0,
                                        &stream);
    if (FAILED(hr)) return hr;
    CComPtr<IPersistStreamInit> p;
    hr = StreamInit(&p);
    return FAILED(hr) ? hr : p->Save(stream, fSameAsLoad);
  }
  STDMETHOD(SaveCompleted)(IStorage*) override { return S_OK; }
  STDMETHOD(HandsOffStorage)() override { return S_OK; }

  static constexpr OLECHAR kContents[] = u"Contents";

 protected:
  ~IPersistStorageImpl() = default;

 private:
  HRESULT StreamInit(IPersistStreamInit** pp) {
    return static_cast<T*>(this)->GetUnknown()->QueryInterface(IID_IPersistStreamInit,
                                                              reinterpret_cast<void**>(pp));
  }
};

// The property pages of the control's property map, each once, in map order.
template <class T>
class ISpecifyPropertyPagesImpl : public ISpecifyPropertyPages {
 public:
  STDMETHOD(GetPages)(CAUUID* pPages) override {
    if (pPages == nullptr) return E_POINTER;
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    std::vector<CLSID> pages;
    for (const ATL_PROPMAP_ENTRY* e = T::GetPropertyMap(); e->pclsidPropPage != nullptr; ++e) {
      const CLSID& c = *e->pclsidPropPage;
      if (c == CLSID_NULL) continue;
      bool seen = false;
      for (const CLSID& p : pages) seen = seen || p == c;
      if (!seen) pages.push_back(c);
    }
    if (pages.empty()) return S_OK;
    auto* out = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pages.size()));
    if (out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(static_cast<void*>(out), pages.data(), sizeof(GUID) * pages.size());
    pPages->cElems = static_cast<ULONG>(pages.size());
    pPages->pElems = out;
    return S_OK;
  }

 protected:
  ~ISpecifyPropertyPagesImpl() = default;
};

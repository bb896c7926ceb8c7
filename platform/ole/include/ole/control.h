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
//     bool GetDirty() const;  void SetDirty(bool);
//   };
//
// A class may hide OnSetExtent, OnAmbientChanged, OnClientSiteChanged
// and IPersistStreamInit_InitNew with its own.
//
// A control with a view adds IOleInPlaceObjectImpl<T> (in-place activation
// in a child window of its container: IOleInPlaceObject,
// IOleInPlaceActiveObject, IOleWindow; IOleInPlaceObjectWindowlessImpl<T>
// adds IOleInPlaceObjectWindowless to them) and IViewObjectImpl<T>
// (IViewObjectEx, IViewObject2: drawing into the container's device
// context, its extent, view status and hit tests), and draws in
//     HRESULT OnDraw(lr::ole::DrawInfo& di);
// which both the container's Draw and the control's own window call. A
// class may hide CreateControlWindow (a window of its own making, such as
// a dialog), ProcessControlMessage (its window's messages before the
// standard handling), OnInPlaceActivated (after each activation) and
// PreTranslateAccelerator (the keys it keeps from its site).
//
// IDataObjectImpl<T> gives IDataObject with a data-advise holder: a
// container's sinks hear OnDataChange when the control calls
// SendOnDataChange (the last step of its property puts); the control
// offers no data formats. IQuickActivateImpl<T> gives IQuickActivate: the
// client site, the ambients and the sinks in one call, leaving the control
// as SetClientSite, the ambient reads and the connection-point advises do.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "com/comptr.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/ole.h"
#include "com/persist.h"
#include "ole/dataadvise.h"
#include "ole/propmap.h"
#include "ui/drawing.h"
#include "ui/gdi.h"
#include "ui/olefont.h"
#include "ui/window.h"

// The COM map entries of a control active in place in a window (with
// IOleInPlaceObjectImpl, IViewObjectImpl, IOleControlImpl and
// IOleObjectImpl), inside BEGIN_COM_MAP ... END_COM_MAP.
#define COM_INTERFACE_ENTRIES_INPLACE_CONTROL()         \
  COM_INTERFACE_ENTRY(IViewObjectEx)                    \
  COM_INTERFACE_ENTRY(IViewObject2)                     \
  COM_INTERFACE_ENTRY2(IViewObject, IViewObject2)       \
  COM_INTERFACE_ENTRY(IOleInPlaceObject)                \
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObject)   \
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)          \
  COM_INTERFACE_ENTRY(IOleControl)                      \
  COM_INTERFACE_ENTRY(IOleObject)

namespace lr::ole {

// What one embedded control keeps about its container.
class CControlState {
 public:
  CComPtr<IOleClientSite> m_spClientSite;
  // HIMETRIC; persisted by the controls as `_cx` and `_cy`.
  SIZEL m_sizeExtent{1000, 1000};
  // The container's ambients as the control last heard them: UserMode
  // (true outside a designer), the colours and the font (null while the
  // container gives none).
  bool m_bUserMode = true;
  OLE_COLOR m_clrAmbientBack = 0x80000005;
  OLE_COLOR m_clrAmbientFore = 0x80000008;
  CComPtr<IFontDisp> m_spAmbientFont;
  int m_nFreezeEvents = 0;

  // In-place activation: the site, the state, the control's window (null
  // while not active) and its place in the container's window.
  CComPtr<IOleInPlaceSite> m_spInPlaceSite;
  CComPtr<IOleInPlaceFrame> m_spInPlaceFrame;
  bool m_bInPlaceActive = false;
  bool m_bUIActive = false;
  HWND m_hWndCD = nullptr;
  RECT m_rcPos{};

  // The view changed: the control's window paints again (an inactive
  // control is drawn by its container, which asks when it paints).
  void FireViewChange() const {
    if (m_hWndCD) ::InvalidateRect(m_hWndCD, nullptr, TRUE);
  }

  // An ambient property of the site (its IDispatch); E_FAIL without a site.
  HRESULT GetAmbientProperty(DISPID dispid, VARIANT* value) const;
  // Reads the UserMode ambient; keeps the current value when the site does
  // not give one.
  void RefreshUserMode();
  // Reads the ambient (DISPID_UNKNOWN: every one the control keeps) from
  // the site; the user mode or a colour the site does not give stays as it
  // was, a font it does not give is none.
  void RefreshAmbients(DISPID dispid = DISPID_UNKNOWN);
  // The ambients a container hands over in QuickActivate.
  void TakeAmbients(const QACONTAINER& container);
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

inline void CControlState::RefreshAmbients(DISPID dispid) {
  auto wanted = [dispid](DISPID id) { return dispid == DISPID_UNKNOWN || dispid == id; };
  if (wanted(DISPID_AMBIENT_USERMODE)) RefreshUserMode();
  const struct {
    DISPID id;
    OLE_COLOR* slot;
  } colours[] = {{DISPID_AMBIENT_BACKCOLOR, &m_clrAmbientBack}, {DISPID_AMBIENT_FORECOLOR, &m_clrAmbientFore}};
  for (const auto& c : colours) {
    CComVariant v;
    if (wanted(c.id) && SUCCEEDED(GetAmbientProperty(c.id, &v)) && SUCCEEDED(v.ChangeType(VT_I4)))
      *c.slot = static_cast<OLE_COLOR>(v.lVal);
  }
  // A container without a font gives none.
  if (wanted(DISPID_AMBIENT_FONT)) {
    CComVariant font;
    CComPtr<IFontDisp> f;
    if (SUCCEEDED(GetAmbientProperty(DISPID_AMBIENT_FONT, &font)) &&
        (font.vt == VT_DISPATCH || font.vt == VT_UNKNOWN) && font.punkVal)
      font.punkVal->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&f));
    m_spAmbientFont = f;
  }
}

inline void CControlState::TakeAmbients(const QACONTAINER& container) {
  m_bUserMode = (container.dwAmbientFlags & QACONTAINER_USERMODE) != 0;
  m_clrAmbientBack = container.colorBack;
  m_clrAmbientFore = container.colorFore;
  CComPtr<IFontDisp> f;
  if (container.pFont) container.pFont->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&f));
  m_spAmbientFont = f;
}

// A key-down of an arrow key (left, up, right, down): what a control that
// moves through its view keeps from its container's accelerators.
inline bool IsArrowKeyDown(const MSG& msg) {
  return msg.message == WM_KEYDOWN &&
         (msg.wParam == VK_LEFT || msg.wParam == VK_UP || msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN);
}

// What a control's OnDraw is given: the aspect, the device context and the
// bounds in its device units, and the container's user mode (false in a
// designer).
struct DrawInfo {
  DWORD aspect = DVASPECT_CONTENT;
  HDC hdcDraw = nullptr;
  RECTL bounds{0, 0, 0, 0};
  bool userMode = true;
};

// The window of an in-place active control; paints with the control's
// OnDraw over its client area.
template <class T>
class CControlWindow final : public CWindowImpl<CControlWindow<T>> {
 public:
  explicit CControlWindow(T* owner) : m_owner(owner) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    if (m_owner->ProcessControlMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
    if (uMsg != WM_PAINT) return FALSE;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    DrawInfo di;
    di.hdcDraw = dc;
    di.bounds = RECTL{rc.left, rc.top, rc.right, rc.bottom};
    di.userMode = m_owner->m_bUserMode;
    m_owner->OnDraw(di);
    EndPaint(hWnd, &ps);
    lResult = 0;
    return TRUE;
  }

 private:
  T* m_owner;
};

}  // namespace lr::ole

// IOleObject of a control without a window of its own yet: client site,
// extent, class identifier; verbs wait for in-place activation.
template <class T>
class IOleObjectImpl : public IOleObject {
 public:
  STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) override {
    T* pT = static_cast<T*>(this);
    if constexpr (requires { pT->InPlaceDeactivate(); }) {
      if (pClientSite == nullptr) pT->InPlaceDeactivate();
    }
    pT->m_spClientSite = pClientSite;
    pT->RefreshAmbients();
    return pT->OnClientSiteChanged();
  }
  STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) override {
    if (ppClientSite == nullptr) return E_POINTER;
    *ppClientSite = static_cast<T*>(this)->m_spClientSite;
    if (*ppClientSite) (*ppClientSite)->AddRef();
    return S_OK;
  }
  STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  // An active control leaves its window first.
  STDMETHOD(Close)(DWORD) override {
    T* pT = static_cast<T*>(this);
    if constexpr (requires { pT->InPlaceDeactivate(); }) pT->InPlaceDeactivate();
    return S_OK;
  }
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
  // The standard verbs: the primary verb shows the property pages in a
  // designer and activates in place otherwise; show, in-place activate
  // and UI activate activate the control in a child window of the site's;
  // hide hides that window; properties asks the site for the property
  // frame. A control without in-place activation answers E_NOTIMPL for
  // the activating verbs.
  STDMETHOD(DoVerb)(LONG iVerb, MSG*, IOleClientSite*, LONG, HWND, const RECT* lprcPosRect) override {
    return static_cast<T*>(this)->OnDoVerb(iVerb, lprcPosRect);
  }
  HRESULT OnDoVerb(LONG verb, const RECT* pos) {
    T* pT = static_cast<T*>(this);
    switch (verb) {
      case OLEIVERB_PRIMARY:
        pT->RefreshUserMode();
        if (!pT->m_bUserMode) return DoVerbProperties();
        return Activate(OLEIVERB_INPLACEACTIVATE, pos);
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
      case OLEIVERB_UIACTIVATE:
        return Activate(verb, pos);
      case OLEIVERB_HIDE:
        if constexpr (requires { pT->UIDeactivate(); }) pT->UIDeactivate();
        if (pT->m_hWndCD) ::ShowWindow(pT->m_hWndCD, SW_HIDE);
        return S_OK;
      case OLEIVERB_PROPERTIES:
        return DoVerbProperties();
      case OLEIVERB_DISCARDUNDOSTATE:
        return S_OK;
      default:
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
  }
  HRESULT DoVerbProperties() {
    T* pT = static_cast<T*>(this);
    CComQIPtr<IOleControlSite> site(pT->m_spClientSite);
    if (!site) return E_UNEXPECTED;
    return site->ShowPropertyFrame();
  }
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
  // The class's registration tells (OLE_S_USEREG) unless the class gives
  // its status itself (a static kMiscStatus).
  STDMETHOD(GetMiscStatus)(DWORD, DWORD* pdwStatus) override {
    if (pdwStatus == nullptr) return E_POINTER;
    if constexpr (requires { T::kMiscStatus; }) {
      *pdwStatus = T::kMiscStatus;
      return S_OK;
    }
    *pdwStatus = 0;
    return OLE_S_USEREG;
  }
  STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return E_NOTIMPL; }

  // Defaults a class may hide.
  HRESULT OnClientSiteChanged() { return S_OK; }

 private:
  HRESULT Activate(LONG verb, const RECT* pos) {
    T* pT = static_cast<T*>(this);
    if constexpr (requires { pT->InPlaceActivate(verb, pos); })
      return pT->InPlaceActivate(verb, pos);
    else
      return E_NOTIMPL;
  }

 public:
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
  // The ambient that changed (every one, DISPID_UNKNOWN) is read again,
  // then the class hears of the change.
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) override {
    T* pT = static_cast<T*>(this);
    pT->RefreshAmbients(dispID);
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
  STDMETHOD(IsDirty)() override { return static_cast<T*>(this)->GetDirty() ? S_OK : S_FALSE; }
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

// In-place activation of a control in a child window of its site's window,
// with the interfaces the container talks to while it is active. InPlace is
// the in-place object interface the control answers (IOleInPlaceObject or
// one derived from it).
template <class T, class InPlace = IOleInPlaceObject>
class IOleInPlaceObjectImpl : public InPlace, public IOleInPlaceActiveObject {
 public:
  // IOleWindow (of both interfaces)
  STDMETHOD(GetWindow)(HWND* phwnd) override {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = static_cast<T*>(this)->m_hWndCD;
    return *phwnd ? S_OK : E_FAIL;
  }
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceObject
  STDMETHOD(InPlaceDeactivate)() override {
    T* pT = static_cast<T*>(this);
    if (!pT->m_bInPlaceActive) return S_OK;
    UIDeactivate();
    pT->m_bInPlaceActive = false;
    HWND h = pT->m_hWndCD;
    pT->m_hWndCD = nullptr;
    if (m_window)
      m_window.reset();  // destroys the window
    else if (h)
      ::DestroyWindow(h);  // a window of the class's own making
    CComPtr<IOleInPlaceSite> site;
    site.Attach(pT->m_spInPlaceSite.Detach());
    pT->m_spInPlaceFrame.Release();
    if (site) site->OnInPlaceDeactivate();
    return S_OK;
  }
  STDMETHOD(UIDeactivate)() override {
    T* pT = static_cast<T*>(this);
    if (!pT->m_bUIActive) return S_OK;
    pT->m_bUIActive = false;
    if (pT->m_spInPlaceFrame) pT->m_spInPlaceFrame->SetActiveObject(nullptr, nullptr);
    if (pT->m_spInPlaceSite) pT->m_spInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
  }
  STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT) override {
    if (lprcPosRect == nullptr) return E_POINTER;
    T* pT = static_cast<T*>(this);
    pT->m_rcPos = *lprcPosRect;
    if (pT->m_hWndCD)
      ::SetWindowPos(pT->m_hWndCD, nullptr, lprcPosRect->left, lprcPosRect->top, RectWidth(*lprcPosRect),
                     RectHeight(*lprcPosRect), SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
  }
  STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject
  // A key message of a window inside the control, offered by the
  // container's loop before it is dispatched: the class's
  // PreTranslateAccelerator first (a key it keeps is answered there and
  // never reaches the site), then the standard way, the site's
  // IOleControlSite::TranslateAccelerator with the modifier keys held.
  // S_OK: the key was used and is not dispatched; S_FALSE: it goes on to
  // the window it was meant for.
  STDMETHOD(TranslateAccelerator)(MSG* pMsg) override {
    if (pMsg == nullptr) return E_POINTER;
    T* pT = static_cast<T*>(this);
    HRESULT hr = S_FALSE;
    if (pT->PreTranslateAccelerator(pMsg, hr)) return hr;
    CComQIPtr<IOleControlSite> site(pT->m_spClientSite);
    if (!site) return S_FALSE;
    DWORD modifiers = 0;
    if (::GetKeyState(VK_SHIFT) < 0) modifiers |= KEYMOD_SHIFT;
    if (::GetKeyState(VK_CONTROL) < 0) modifiers |= KEYMOD_CONTROL;
    if (::GetKeyState(VK_MENU) < 0) modifiers |= KEYMOD_ALT;
    return site->TranslateAccelerator(pMsg, modifiers) == S_OK ? S_OK : S_FALSE;
  }
  STDMETHOD(OnFrameWindowActivate)(BOOL) override { return S_OK; }
  STDMETHOD(OnDocWindowActivate)(BOOL) override { return S_OK; }
  STDMETHOD(ResizeBorder)(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }

  // Activates the control in place (and, for OLEIVERB_UIACTIVATE, UI
  // activates it); pos, when given, is its place in the site's window.
  HRESULT InPlaceActivate(LONG verb, const RECT* pos = nullptr) {
    T* pT = static_cast<T*>(this);
    if (!pT->m_spClientSite) return E_UNEXPECTED;
    if (!pT->m_bInPlaceActive) {
      CComPtr<IOleInPlaceSite> site;
      if (FAILED(pT->m_spClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site))) ||
          !site)
        return E_FAIL;
      if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
      pT->RefreshUserMode();
      HRESULT hr = site->OnInPlaceActivate();
      if (FAILED(hr)) return hr;
      HWND parent = nullptr;
      CComPtr<IOleInPlaceFrame> frame;
      CComPtr<IOleInPlaceUIWindow> doc;
      RECT rcPos{}, rcClip{};
      OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
      if (FAILED(site->GetWindow(&parent)) || parent == nullptr ||
          FAILED(site->GetWindowContext(&frame, &doc, &rcPos, &rcClip, &info))) {
        site->OnInPlaceDeactivate();
        return E_FAIL;
      }
      pT->m_rcPos = pos ? *pos : rcPos;
      HWND h = pT->CreateControlWindow(parent, pT->m_rcPos);
      if (h == nullptr) {
        site->OnInPlaceDeactivate();
        return E_FAIL;
      }
      pT->m_hWndCD = h;
      pT->m_spInPlaceSite = site;
      pT->m_spInPlaceFrame = frame;
      pT->m_bInPlaceActive = true;
    }
    if (verb != OLEIVERB_HIDE) ::ShowWindow(pT->m_hWndCD, SW_SHOWNA);
    if (verb == OLEIVERB_UIACTIVATE && !pT->m_bUIActive) {
      pT->m_bUIActive = true;
      if (pT->m_spInPlaceSite) pT->m_spInPlaceSite->OnUIActivate();
      if (pT->m_spInPlaceFrame)
        pT->m_spInPlaceFrame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), nullptr);
      ::SetFocus(pT->m_hWndCD);
    }
    pT->OnInPlaceActivated();
    return S_OK;
  }

  // Defaults a class may hide. PreTranslateAccelerator: TRUE with hr set
  // for a key the class answers itself.
  BOOL PreTranslateAccelerator(MSG*, HRESULT&) { return FALSE; }
  HWND CreateControlWindow(HWND parent, const RECT& pos) {
    auto window = std::make_unique<lr::ole::CControlWindow<T>>(static_cast<T*>(this));
    HWND h = window->Create(parent, pos, nullptr, WS_CHILD | WS_CLIPSIBLINGS, 0, 0);
    if (h) m_window = std::move(window);
    return h;
  }
  BOOL ProcessControlMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
  void OnInPlaceActivated() {}

 protected:
  ~IOleInPlaceObjectImpl() = default;

 private:
  std::unique_ptr<lr::ole::CControlWindow<T>> m_window;
};

// IOleInPlaceObjectWindowless of a control that always has a window of its
// own: a message the container passes on goes to the control's own
// handling of its window's messages (ProcessControlMessage); S_FALSE when
// that leaves it. No drop target.
template <class T>
class IOleInPlaceObjectWindowlessImpl : public IOleInPlaceObjectImpl<T, IOleInPlaceObjectWindowless> {
 public:
  STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) override {
    if (plResult == nullptr) return E_POINTER;
    *plResult = 0;
    T* pT = static_cast<T*>(this);
    LRESULT result = 0;
    if (!pT->ProcessControlMessage(pT->m_hWndCD, msg, wParam, lParam, result)) return S_FALSE;
    *plResult = result;
    return S_OK;
  }
  STDMETHOD(GetDropTarget)(IDropTarget** ppDropTarget) override {
    if (ppDropTarget == nullptr) return E_POINTER;
    *ppDropTarget = nullptr;
    return E_NOTIMPL;
  }

 protected:
  ~IOleInPlaceObjectWindowlessImpl() = default;
};

// The view a container draws through while the control is not active in
// place (and for pictures of it): the content aspect into a device
// context of the user-interface layer, with the control's OnDraw; its
// extent, and what a windowed control answers of its view: opaque over a
// solid background (unless the class gives a static kViewStatus), hit
// over its whole rectangle, any size a container proposes.
template <class T>
class IViewObjectImpl : public IViewObjectEx {
 public:
  STDMETHOD(Draw)(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw, LPCRECTL lprcBounds,
                  LPCRECTL, BOOL (*)(ULONG_PTR), ULONG_PTR) override {
    T* pT = static_cast<T*>(this);
    if (dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (hdcDraw == nullptr) return E_INVALIDARG;
    lr::ole::DrawInfo di;
    di.aspect = dwDrawAspect;
    di.hdcDraw = hdcDraw;
    if (lprcBounds) {
      di.bounds = *lprcBounds;
    } else if (pT->m_bInPlaceActive) {
      di.bounds = RECTL{pT->m_rcPos.left, pT->m_rcPos.top, pT->m_rcPos.right, pT->m_rcPos.bottom};
    } else {
      return E_INVALIDARG;
    }
    pT->RefreshUserMode();
    di.userMode = pT->m_bUserMode;
    return pT->OnDraw(di);
  }
  STDMETHOD(GetColorSet)(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** ppColorSet) override {
    if (ppColorSet) *ppColorSet = nullptr;
    return S_FALSE;
  }
  STDMETHOD(Freeze)(DWORD, LONG, void*, DWORD* pdwFreeze) override {
    if (pdwFreeze) *pdwFreeze = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(Unfreeze)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetAdvise)(DWORD, DWORD, IAdviseSink*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHOD(GetAdvise)(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override {
    if (pAspects) *pAspects = 0;
    if (pAdvf) *pAdvf = 0;
    if (ppAdvSink) *ppAdvSink = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*, SIZEL* lpsizel) override {
    if (lpsizel == nullptr) return E_POINTER;
    if (dwDrawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *lpsizel = static_cast<T*>(this)->m_sizeExtent;
    return S_OK;
  }

  // IViewObjectEx
  // The content extent, at (0, 0), in HIMETRIC.
  STDMETHOD(GetRect)(DWORD dwAspect, RECTL* pRect) override {
    if (pRect == nullptr) return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    const SIZEL& size = static_cast<T*>(this)->m_sizeExtent;
    *pRect = RECTL{0, 0, size.cx, size.cy};
    return S_OK;
  }
  STDMETHOD(GetViewStatus)(DWORD* pdwStatus) override {
    if (pdwStatus == nullptr) return E_POINTER;
    if constexpr (requires { T::kViewStatus; })
      *pdwStatus = T::kViewStatus;
    else
      *pdwStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
    return S_OK;
  }
  // The rectangle is the control's as the container draws it (null: its
  // place while it is active in place).
  STDMETHOD(QueryHitPoint)(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG, DWORD* pHitResult) override {
    if (pHitResult == nullptr) return E_POINTER;
    *pHitResult = HITRESULT_OUTSIDE;
    RECT bounds{};
    HRESULT hr = HitBounds(dwAspect, pRectBounds, &bounds);
    if (FAILED(hr)) return hr;
    if (PtInRect(bounds, ptlLoc)) *pHitResult = HITRESULT_HIT;
    return S_OK;
  }
  STDMETHOD(QueryHitRect)(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG, DWORD* pHitResult) override {
    if (pHitResult == nullptr) return E_POINTER;
    *pHitResult = HITRESULT_OUTSIDE;
    if (pRectLoc == nullptr) return E_POINTER;
    RECT bounds{};
    HRESULT hr = HitBounds(dwAspect, pRectBounds, &bounds);
    if (FAILED(hr)) return hr;
    if (std::max(bounds.left, pRectLoc->left) < std::min(bounds.right, pRectLoc->right) &&
        std::max(bounds.top, pRectLoc->top) < std::min(bounds.bottom, pRectLoc->bottom))
      *pHitResult = HITRESULT_HIT;
    return S_OK;
  }
  // The content's natural extent is the control's extent; asked for a
  // whole number of its units, a window of any size is one.
  STDMETHOD(GetNaturalExtent)(DWORD dwAspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* pExtentInfo,
                              SIZEL* pSizel) override {
    if (pExtentInfo == nullptr || pSizel == nullptr) return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    switch (pExtentInfo->dwExtentMode) {
      case DVEXTENT_CONTENT:
        *pSizel = static_cast<T*>(this)->m_sizeExtent;
        return S_OK;
      case DVEXTENT_INTEGRAL:
        *pSizel = pExtentInfo->sizelProposed;
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }

 protected:
  ~IViewObjectImpl() = default;

 private:
  HRESULT HitBounds(DWORD aspect, LPCRECT given, RECT* out) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    T* pT = static_cast<T*>(this);
    if (given)
      *out = *given;
    else if (pT->m_bInPlaceActive)
      *out = pT->m_rcPos;
    else
      return E_INVALIDARG;
    return S_OK;
  }
};

// IDataObject of a control with no data formats: the data members answer
// that no format is there; a container's sinks advise for data-change
// notification, which the control sends with SendOnDataChange.
template <class T>
class IDataObjectImpl : public IDataObject {
 public:
  STDMETHOD(GetData)(FORMATETC*, STGMEDIUM* pmedium) override {
    if (pmedium) *pmedium = STGMEDIUM{};
    return DV_E_FORMATETC;
  }
  STDMETHOD(GetDataHere)(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  STDMETHOD(QueryGetData)(FORMATETC*) override { return DV_E_FORMATETC; }
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC*, FORMATETC* pformatetcOut) override {
    if (pformatetcOut) pformatetcOut->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(SetData)(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHOD(EnumFormatEtc)(DWORD, IEnumFORMATETC** ppenumFormatEtc) override {
    if (ppenumFormatEtc) *ppenumFormatEtc = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override {
    return m_dataAdvise.Advise(pformatetc, advf, pAdvSink, pdwConnection);
  }
  STDMETHOD(DUnadvise)(DWORD dwConnection) override { return m_dataAdvise.Unadvise(dwConnection); }
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) override { return m_dataAdvise.EnumAdvise(ppenumAdvise); }

  // Tells the advised sinks that the control's data changed.
  void SendOnDataChange() { m_dataAdvise.SendOnDataChange(); }

 protected:
  ~IDataObjectImpl() = default;

 private:
  lr::ole::DataAdviseHolder m_dataAdvise;
};

// IQuickActivate: what a container would do in several calls, in one. The
// control takes the client site and the ambients from the container's
// structure (and hears OnClientSiteChanged, as after SetClientSite),
// advises the view's sink, the property-notify sink on its
// IPropertyNotifySink point and the event sink on the point of its default
// source interface (each only when given and when the control has that
// point), and answers its misc and view status and the two cookies.
template <class T>
class IQuickActivateImpl : public IQuickActivate {
 public:
  STDMETHOD(QuickActivate)(QACONTAINER* pQaContainer, QACONTROL* pQaControl) override {
    if (pQaContainer == nullptr || pQaControl == nullptr) return E_POINTER;
    if (pQaContainer->cbSize < sizeof(QACONTAINER) || pQaControl->cbSize < sizeof(QACONTROL) ||
        pQaContainer->pClientSite == nullptr)
      return E_INVALIDARG;
    T* pT = static_cast<T*>(this);
    *pQaControl = QACONTROL{pQaControl->cbSize, 0, 0, 0, 0, 0};
    pT->m_spClientSite = pQaContainer->pClientSite;
    pT->TakeAmbients(*pQaContainer);
    HRESULT hr = pT->OnClientSiteChanged();
    if (FAILED(hr)) return hr;
    if constexpr (requires { pT->GetViewStatus(&pQaControl->dwViewStatus); }) {
      if (pQaContainer->pAdviseSink) pT->SetAdvise(DVASPECT_CONTENT, 0, pQaContainer->pAdviseSink);
      pT->GetViewStatus(&pQaControl->dwViewStatus);
    }
    if (pQaContainer->pPropertyNotifySink)
      AdviseOn(IID_IPropertyNotifySink, pQaContainer->pPropertyNotifySink, &pQaControl->dwPropNotifyCookie);
    if (pQaContainer->pUnkEventSink) {
      CComQIPtr<IProvideClassInfo2> info(pT->GetUnknown());
      GUID source = GUID_NULL;
      if (info && SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source)))
        AdviseOn(source, pQaContainer->pUnkEventSink, &pQaControl->dwEventCookie);
    }
    pT->GetMiscStatus(DVASPECT_CONTENT, &pQaControl->dwMiscStatus);
    return S_OK;
  }
  // The extent as IOleObject::SetExtent and GetExtent have it.
  STDMETHOD(SetContentExtent)(SIZEL* pSizel) override {
    if (pSizel == nullptr) return E_POINTER;
    return static_cast<T*>(this)->OnSetExtent(DVASPECT_CONTENT, *pSizel);
  }
  STDMETHOD(GetContentExtent)(SIZEL* pSizel) override {
    if (pSizel == nullptr) return E_POINTER;
    *pSizel = static_cast<T*>(this)->m_sizeExtent;
    return S_OK;
  }

 protected:
  ~IQuickActivateImpl() = default;

 private:
  // Advises sink on the control's point for iid; the cookie stays 0 when
  // there is no such point or it refuses.
  void AdviseOn(REFIID iid, IUnknown* sink, DWORD* cookie) {
    CComQIPtr<IConnectionPointContainer> points(static_cast<T*>(this)->GetUnknown());
    CComPtr<IConnectionPoint> point;
    if (!points || FAILED(points->FindConnectionPoint(iid, &point)) || !point) return;
    if (FAILED(point->Advise(sink, cookie))) *cookie = 0;
  }
};

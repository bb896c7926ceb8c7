// A window of the caller's as the container of one control object.
#include "ole/axhost.h"

#include <map>
#include <memory>

#include "com/comptr.h"
#include "form_objects.h"

namespace {

using lr::ole::RefCountedObject;

// The creator's reference covers AtlAxAttachControl, and a second one, taken in Attach for the
// window, keeps the site alive until Leave gives it back. The control may hold references of its
// own beyond these.
class HostSite;
// Holds one entry for each window that hosts a control. The pointers are plain because the
// window's reference keeps the site alive: Attach adds the entry, and Leave erases it before that
// reference goes.
std::map<HWND, HostSite*>& Hosts() {
  static std::map<HWND, HostSite*> hosts;
  return hosts;
}

// The site of the hosted control and the subclass of the host window.
class HostSite final : public RefCountedObject<HostSite>,
                       public IOleClientSite,
                       public IOleInPlaceSite,
                       public IDispatch,
                       public CWindowImpl<HostSite> {
 public:
  LR_OLE_IUNKNOWN

  HRESULT Attach(IUnknown* control, HWND hWnd) {
    // Both tests come before any member is set, so these early returns leave nothing for Leave to
    // undo.
    CComQIPtr<IOleObject> object(control);
    if (!object) return E_NOINTERFACE;
    if (!SubclassWindow(hWnd)) return E_INVALIDARG;
    m_window = hWnd;
    m_control = control;
    m_object = object;
    Hosts()[hWnd] = this;
    DoAddRef();  // the window's reference, given back at its last message
    // Members and map entry are in place by now, because the control may call back into the site
    // from here on.
    HRESULT hr = m_object->SetClientSite(this);
    if (SUCCEEDED(hr)) {
      RECT rc{};
      ::GetClientRect(hWnd, &rc);
      // In-place activation makes the control ask for GetWindowContext, which needs m_window and
      // sets m_pendingWindow.
      hr = m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, hWnd, &rc);
    }
    // Leave undoes the subclassing, the map entry and the window's reference. The creator's
    // reference still holds the site until the caller drops it.
    if (FAILED(hr)) {
      Leave();
      return hr;
    }
    return S_OK;
  }

  IUnknown* Control() const { return m_control; }

  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT& result) override {
    switch (msg) {
      case WM_SIZE:
        // The low word of lParam is the client width and the high word the height: 0x00C80140
        // gives a rectangle of 320 by 200 at the origin. The control fills the host, so position
        // and clip are the same.
        if (CComQIPtr<IOleInPlaceObject> inPlace{m_object}) {
          RECT rc{0, 0, LOWORD(lParam), HIWORD(lParam)};
          inPlace->SetObjectRects(&rc, &rc);
        }
        // FALSE lets the window's former procedure see the message too.
        return FALSE;
      case WM_SETFOCUS:
        // The host passes the focus on to its control. The handle is tested first because the
        // control may have destroyed its window without a deactivation call.
        if (m_controlWindow && ::IsWindow(m_controlWindow)) ::SetFocus(m_controlWindow);
        result = 0;
        return TRUE;
      case WM_DESTROY:
        Leave();
        return FALSE;
      default:
        return FALSE;
    }
  }

  // IOleClientSite
  STDMETHOD(SaveObject)() override { return S_OK; }
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** ppmk) override {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) override {
    if (ppContainer) *ppContainer = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHOD(GetWindow)(HWND* phwnd) override {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = m_window;
    return m_window ? S_OK : E_FAIL;
  }
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
  // Once Leave has cleared m_window, a control that asks again is refused activation.
  STDMETHOD(CanInPlaceActivate)() override { return m_window ? S_OK : S_FALSE; }
  STDMETHOD(OnInPlaceActivate)() override { return S_OK; }
  STDMETHOD(OnUIActivate)() override { return S_OK; }
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                              RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) override {
    if (ppFrame == nullptr || ppDoc == nullptr || lprcPosRect == nullptr || lprcClipRect == nullptr)
      return E_POINTER;
    *ppFrame = nullptr;
    *ppDoc = nullptr;
    if (!m_window) return E_FAIL;
    ::GetClientRect(m_window, lprcPosRect);
    *lprcClipRect = *lprcPosRect;
    // The host window stands in as the frame, with no accelerator table of its own.
    if (lpFrameInfo) {
      lpFrameInfo->fMDIApp = FALSE;
      lpFrameInfo->hwndFrame = m_window;
      lpFrameInfo->haccel = nullptr;
      lpFrameInfo->cAccelEntries = 0;
    }
    // The control's window is known once it is made.
    m_pendingWindow = true;
    return S_OK;
  }
  STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
  STDMETHOD(OnUIDeactivate)(BOOL) override { return S_OK; }
  STDMETHOD(OnInPlaceDeactivate)() override {
    // The handle is forgotten here, so a later WM_SETFOCUS does not send the focus to a window
    // that is going away.
    m_controlWindow = nullptr;
    return S_OK;
  }
  STDMETHOD(DiscardUndoState)() override { return S_OK; }
  STDMETHOD(DeactivateAndUndo)() override { return S_OK; }
  STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }

  // IDispatch: the ambient properties of a host in user mode.
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                    UINT*) override {
    // Only reading the user mode property is answered, and with true. For any other ambient
    // property the control gets an error and has to use its own default.
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (id != DISPID_AMBIENT_USERMODE) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantInit(result);
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    }
    return S_OK;
  }

  // The control's window, once activation has made it.
  void LearnControlWindow() {
    // Runs after Attach has returned, when DoVerb is over. The flag shows that the control asked
    // for a window context; without it there is no window to ask for. It is cleared at once, so
    // one activation is looked up once.
    if (!m_pendingWindow || !m_object) return;
    m_pendingWindow = false;
    if (CComQIPtr<IOleInPlaceObject> inPlace{m_object}) {
      HWND h = nullptr;
      if (SUCCEEDED(inPlace->GetWindow(&h))) m_controlWindow = h;
    }
  }

  void OnFinalMessage(HWND) override {}

 private:
  friend class RefCountedObject<HostSite>;
  ~HostSite() = default;

  void* Query(REFIID riid) {
    // IOleInPlaceSite derives from IOleWindow, so one pointer serves both. IUnknown must give the
    // same pointer at every call, since COM compares objects by it; here that is the
    // IOleClientSite base.
    if (riid == IID_IUnknown || riid == IID_IOleClientSite) return static_cast<IOleClientSite*>(this);
    if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow) return static_cast<IOleInPlaceSite*>(this);
    if (riid == IID_IDispatch) return static_cast<IDispatch*>(this);
    return nullptr;
  }

  // The control leaves the window; the window's reference goes.
  void Leave() {
    // Clearing m_window first makes a second call return here. That matters because closing the
    // control can call back into the site, and because both a failed Attach and WM_DESTROY come
    // this way.
    if (!m_window) return;
    HWND h = m_window;
    m_window = nullptr;
    Hosts().erase(h);
    // The members are emptied into locals, so calls that come back during the close find no
    // control here, while the locals keep it alive to the end.
    CComPtr<IOleObject> object;
    object.Attach(m_object.Detach());
    CComPtr<IUnknown> control;
    control.Attach(m_control.Detach());
    if (object) {
      // The order is deactivate, close, then take the site away: the control may still need its
      // site during the first two.
      if (CComQIPtr<IOleInPlaceObject> inPlace{object}) inPlace->InPlaceDeactivate();
      object->Close(OLECLOSE_NOSAVE);
      object->SetClientSite(nullptr);
    }
    UnsubclassWindow();
    object.Release();
    control.Release();
    // This may be the last reference, so no member can be touched after it.
    DoRelease();
  }

  HWND m_window = nullptr;
  HWND m_controlWindow = nullptr;
  bool m_pendingWindow = false;
  CComPtr<IUnknown> m_control;
  CComPtr<IOleObject> m_object;
};

}  // namespace

HRESULT AtlAxAttachControl(IUnknown* control, HWND hWnd, IUnknown** container) {
  if (container) *container = nullptr;
  if (control == nullptr) return E_INVALIDARG;
  // A window can host one control at a time; a second attach to it is refused.
  if (!::IsWindow(hWnd) || Hosts().count(hWnd)) return E_INVALIDARG;
  HostSite* site = new (std::nothrow) HostSite;
  if (site == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = site->Attach(control, hWnd);
  if (SUCCEEDED(hr)) {
    site->LearnControlWindow();
    if (container) {
      *container = static_cast<IOleClientSite*>(site);
      (*container)->AddRef();
    }
  }
  // After a failed Attach no window reference is left, so this drops the creator's, normally the
  // last one.
  site->DoRelease();  // the window holds the site while it hosts
  return hr;
}

HRESULT AtlAxGetControl(HWND hWnd, IUnknown** control) {
  if (control == nullptr) return E_POINTER;
  *control = nullptr;
  auto it = Hosts().find(hWnd);
  // A window that never hosted, or whose control has left, gives E_FAIL. On success the caller
  // gets a reference of its own to release.
  if (it == Hosts().end() || !it->second->Control()) return E_FAIL;
  *control = it->second->Control();
  (*control)->AddRef();
  return S_OK;
}

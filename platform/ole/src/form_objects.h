// The COM objects behind a form: the container, the sites and the extender
// objects, over the state the form shares with them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ole/form.h"
#include "ui/window.h"

namespace lr::ole {

// Reference counting for the form's objects; the class answers its own
// interfaces in Query.
template <class Self>
class RefCountedObject {
 public:
  ULONG DoAddRef() { return ++m_refs; }
  ULONG DoRelease() {
    ULONG n = --m_refs;
    if (n == 0) delete static_cast<Self*>(this);
    return n;
  }

 protected:
  RefCountedObject() = default;
  ~RefCountedObject() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

#define LR_OLE_IUNKNOWN                                                       \
  STDMETHOD_(ULONG, AddRef)() override { return DoAddRef(); }                 \
  STDMETHOD_(ULONG, Release)() override { return DoRelease(); }               \
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {               \
    if (ppv == nullptr) return E_POINTER;                                     \
    *ppv = Query(riid);                                                       \
    if (*ppv == nullptr) return E_NOINTERFACE;                                \
    static_cast<IUnknown*>(*ppv)->AddRef();                                   \
    return S_OK;                                                              \
  }

class FormState;

// What a site and the extender know of one control.
struct SiteData {
  std::u16string name;
  ControlPlace place;
  bool visible = true;
  std::u16string tag;
  CLSID clsid = GUID_NULL;
  CComPtr<IUnknown> control;
  std::weak_ptr<FormState> form;
  // In-place activation, as the control told its site.
  bool inPlaceActive = false;
  bool uiActive = false;
  // OLEMISC_ flags of the control, read once.
  bool miscKnown = false;
  DWORD misc = 0;

  RECT Rect() const { return RECT{place.left, place.top, place.left + place.width, place.top + place.height}; }
};

class Extender;

class Site final : public RefCountedObject<Site>,
                   public IOleClientSite,
                   public IOleControlSite,
                   public IOleInPlaceSite,
                   public IDispatch {
 public:
  explicit Site(std::shared_ptr<SiteData> data) : m_data(std::move(data)) {}
  LR_OLE_IUNKNOWN

  // IOleClientSite
  STDMETHOD(SaveObject)() override { return S_OK; }
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** ppmk) override;
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) override;
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
  // IOleControlSite
  STDMETHOD(OnControlInfoChanged)() override { return S_OK; }
  STDMETHOD(LockInPlaceActive)(BOOL) override { return S_OK; }
  STDMETHOD(GetExtendedControl)(IDispatch** ppDisp) override;
  STDMETHOD(TransformCoords)(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  // Tab and Shift+Tab move the focus to the next or the previous control
  // of the form (unless the window wants Tab itself, WantsDialogKey);
  // every other key goes on to the control's window.
  STDMETHOD(TranslateAccelerator)(MSG* pMsg, DWORD grfModifiers) override;
  STDMETHOD(OnFocus)(BOOL) override { return S_OK; }
  STDMETHOD(ShowPropertyFrame)() override;
  // IOleWindow, IOleInPlaceSite: the control is active in a child window
  // of the form's window.
  STDMETHOD(GetWindow)(HWND* phwnd) override;
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
  STDMETHOD(CanInPlaceActivate)() override;
  STDMETHOD(OnInPlaceActivate)() override;
  STDMETHOD(OnUIActivate)() override;
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                              RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) override;
  STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
  STDMETHOD(OnUIDeactivate)(BOOL) override;
  STDMETHOD(OnInPlaceDeactivate)() override;
  STDMETHOD(DiscardUndoState)() override { return S_OK; }
  STDMETHOD(DeactivateAndUndo)() override;
  STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) override;
  // IDispatch: the ambient properties
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                    UINT*) override;

  const std::shared_ptr<SiteData>& Data() const { return m_data; }
  // Drops the extender and the control (the form closes).
  void Detach();

 private:
  friend class RefCountedObject<Site>;
  ~Site() = default;
  void* Query(REFIID riid);

  std::shared_ptr<SiteData> m_data;
  CComPtr<IDispatch> m_extender;
};

class Extender final : public RefCountedObject<Extender>, public IDispatch {
 public:
  explicit Extender(std::shared_ptr<SiteData> data) : m_data(std::move(data)) {}
  LR_OLE_IUNKNOWN

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) override;

 private:
  friend class RefCountedObject<Extender>;
  ~Extender() = default;
  // IUnknown and IDispatch are the extender's; every other interface is the
  // control's, as the extender stands for the control on the form.
  void* Query(REFIID riid);
  CComPtr<IDispatch> ControlDispatch() const;
  HRESULT PutOwn(DISPID id, const CComVariant& value);

  std::shared_ptr<SiteData> m_data;
};

class Container final : public RefCountedObject<Container>, public IOleContainer {
 public:
  explicit Container(std::weak_ptr<FormState> form) : m_form(std::move(form)) {}
  LR_OLE_IUNKNOWN

  STDMETHOD(ParseDisplayName)(IBindCtx*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) override;
  STDMETHOD(EnumObjects)(DWORD grfFlags, IEnumUnknown** ppenum) override;
  STDMETHOD(LockContainer)(BOOL) override { return S_OK; }

 private:
  friend class RefCountedObject<Container>;
  ~Container() = default;
  void* Query(REFIID riid);

  std::weak_ptr<FormState> m_form;
};

// The in-place frame of the form's window: it keeps the active object and
// counts the modeless switches of the active object's modal dialogs.
class Frame final : public RefCountedObject<Frame>, public IOleInPlaceFrame {
 public:
  explicit Frame(std::weak_ptr<FormState> form) : m_form(std::move(form)) {}
  LR_OLE_IUNKNOWN

  STDMETHOD(GetWindow)(HWND* phwnd) override;
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
  STDMETHOD(GetBorder)(RECT*) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS) override { return OLE_E_INVALIDRECT; }
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) override;
  STDMETHOD(InsertMenus)(HMENU, void*) override { return E_NOTIMPL; }
  STDMETHOD(SetMenu)(HMENU, void*, HWND) override { return S_OK; }
  STDMETHOD(RemoveMenus)(HMENU) override { return E_NOTIMPL; }
  STDMETHOD(SetStatusText)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(EnableModeless)(BOOL fEnable) override;
  STDMETHOD(TranslateAccelerator)(MSG*, WORD) override { return S_FALSE; }

 private:
  friend class RefCountedObject<Frame>;
  ~Frame() = default;
  void* Query(REFIID riid);

  std::weak_ptr<FormState> m_form;
};

class FormState : public std::enable_shared_from_this<FormState> {
 public:
  // The form's window (null until the form has one) and its frame object.
  HWND window = nullptr;
  CComPtr<Frame> frame;
  CComPtr<IOleInPlaceActiveObject> activeObject;
  int modelessOff = 0;
  // A host window: its controls cover its client area.
  bool fillWindow = false;

  std::vector<CComPtr<Site>> sites;
  CComPtr<Container> container;
  bool userMode = true;
  CComPtr<IDispatch> font;
  OLE_COLOR backColor = 0x8000000F;  // the system's button face colour
  OLE_COLOR foreColor = 0x80000012;  // the system's button text colour

  Site* Find(std::u16string_view name) const;
  void NotifyAmbient(DISPID dispid) const;
  // Whether the form shows the control now: visible, and in user mode not
  // invisible at run time.
  bool Shows(SiteData& d) const;
  // Activates in place every control the form shows that asks to be active
  // when visible, and deactivates every active one it no longer shows.
  void RefreshActivation();
  // The place of the control changed: an active control is moved.
  void PlaceChanged(SiteData& d) const;
  void Redraw() const;
  // The window of the control while it is active in place (else null).
  static HWND ControlWindow(const SiteData& d);
  // The focus to the control after from in the form's order (previous:
  // before it; from null: the first or the last). At either end the order
  // comes round on a form whose window stands alone (top-level); a form
  // inside another window answers false there, so that the window around
  // it moves the focus on. Controls take the focus while they are active
  // in place with a visible, enabled window.
  bool MoveFocus(const SiteData* from, bool previous);
  // UI-activates the control and gives its window the focus.
  static void Focus(Site* site);
};

}  // namespace lr::ole

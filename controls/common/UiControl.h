// The common control pattern of DBTree, FList and FTree: a windowed control
// around one contained common-control window (the view), with the colour,
// font and appearance properties, binding to one Schema control through an
// embedded event sink, persistence of the property map as XML, property
// browsing, activation and focus.
//
// How a control derives from it:
//
//   class CFList : public CUiControl<CFList, IFList, &CLSID_FList, &TypeInfo_FList> {
//    public:
//     using ViewCtrl = CListViewCtrl;      // the contained window's wrapper
//     static constexpr char kClassName[] = "CFList";  // names it in traces
//     static HRESULT UpdateRegistry(BOOL b) { return UpdateControlRegistry(kFListRegistration, b); }
//     BEGIN_PROP_MAP(CFList) ... END_PROP_MAP()   // its own order (persisted)
//     // Makes the view over the control's client area (rc at 0, 0) with
//     // exStyle (WS_EX_CLIENTEDGE when Appearance is 1); the base then
//     // subclasses it, applies font, enabled state and colours and calls
//     // OnViewCreated.
//     HWND CreateView(HWND parent, const RECT& rc, DWORD exStyle);
//     // IFList's own members ...
//   };
//
// and joins the object map by existing: lib/lruiw32.cpp includes
// "flist/FList.h" and "ftree/FTree.h" when they are there.
//
// Hooks a control may hide (the base calls them through T):
//   Schema events (through CSchemaSink; errors inside are swallowed):
//     void OnSchemaLoaded();  void OnQueryLoaded();
//     void OnObjectChanging(BSTR id, IDispatch* obj, BSTR elementName, VARIANT* value, VARIANT* cancel);
//     void OnObjectChanged(BSTR id, IDispatch* obj, BSTR elementName);
//     void OnObjectRemoved(BSTR id, IDispatch* obj, BSTR elementName);
//     void OnFormat(BSTR id, IOperand* operand, VARIANT* value);
//   Binding: HRESULT OnBinding() after the new ISchema is kept and before
//     the sink is advised (FList caches the query's Selected there);
//     HRESULT OnBound() after the sink's SchemaLoaded (DBTree selects its
//     root, FList calls OnPropertyChanged(101)); void DisconnectSchema()
//     (FTree's disconnect routine; call the base's).
//   View: void OnViewCreated(); void OnControlFocus() when the control
//     window gets the focus (before it goes on to the view);
//     BOOL OnControlMessage(...) for the control
//     window's messages (the view's notifications arrive here as WM_NOTIFY
//     and WM_COMMAND); BOOL OnViewMessage(...) for the view's own messages
//     (WM_CHAR, WM_DESTROY, WM_KEYDOWN...; the base has marked the control
//     no longer UI-active on WM_KILLFOCUS before).
//   Properties: void ApplyFont() (FTree also sets item height and indent;
//     call the base's), void ApplyColors() (FList's variant), and
//     static constexpr bool kRecolourOnEnable (false in FList: Enabled does
//     not recolour); void OnPropertyChanged(DISPID) for more DISPIDs
//     (call the base's, which ends with the change notification).
//   FinalConstruct / FinalRelease: call the base's.
//
// Every setter of the common colour, font, appearance and enabled
// properties runs: request-edit (a refusal returns S_FALSE and changes
// nothing), store, dirty, OnPropertyChanged, redraw, and OnDataChange to
// the sinks advised on the control's IDataObject.
#pragma once

#include <cstring>

#include "com/com.h"
#include "com/comptr.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/ole.h"
#include "com/trace.h"
#include "com/wrappers.h"
#include "common/AdoTypeClasses.h"
#include "common/ContainerControls.h"
#include "common/SchemaSink.h"
#include "lib/UiModule.h"
#include "lruiw32_i.h"
#include "ole/PropsXml.h"
#include "ole/control.h"
#include "ole/propmap.h"
#include "ui/gdi.h"
#include "ui/olefont.h"
#include "ui/window.h"

// The stock property pages the property maps name.
extern const CLSID CLSID_StockFontPage;
extern const CLSID CLSID_StockColorPage;

// The property browsing table of the three controls: Appearance (-520)
// with 0 "Flat" and 1 "3D".
extern const PerPropertyTable kControlPerPropertyTable[];

// The ISchema interface the controls bind to, by name.
inline constexpr DISPID kDispSchemaControlName = 100;
inline constexpr DISPID kDispSchemaControl = 101;
inline constexpr DISPID kDispBackSelColor = 300;
inline constexpr DISPID kDispTextSelColor = 301;
inline constexpr DISPID kDispActiveColor = 302;
inline constexpr DISPID kDispBackInactiveColor = 303;
inline constexpr DISPID kDispFontUseDefault = 310;
inline constexpr DISPID kDispBackColor = -501;
inline constexpr DISPID kDispFont = -512;
inline constexpr DISPID kDispTextColor = -513;
inline constexpr DISPID kDispEnabled = -514;
inline constexpr DISPID kDispAppearance = -520;

// RGB of an OLE colour (0 for one that does not translate).
inline COLORREF TranslateColor(OLE_COLOR c) {
  COLORREF rgb = 0;
  OleTranslateColor(c, nullptr, &rgb);
  return rgb;
}

template <class T, class Itf, const CLSID* pclsid, const lr::TypeInfoData* coclass>
class CUiControl : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<T, pclsid>,
                   public IDispatchImpl<Itf>,
                   public IProvideClassInfo2Impl<coclass>,
                   public lr::ole::CControlState,
                   public IOleObjectImpl<T>,
                   public IOleControlImpl<T>,
                   public IOleInPlaceObjectImpl<T>,
                   public IViewObjectImpl<T>,
                   public IPersistStreamInitImpl<T>,
                   public IPersistStorageImpl<T>,
                   public ISpecifyPropertyPagesImpl<T>,
                   public IQuickActivateImpl<T>,
                   public IDataObjectImpl<T>,
                   public IPerPropertyBrowsing,
                   public IConnectionPointContainerImpl<T>,
                   public CProxyIPropertyNotifySink<T> {
 public:
  using Base = CUiControl;
  static constexpr DWORD kMiscStatus = 131473;
  static constexpr bool kRecolourOnEnable = true;

  CUiControl() : m_sink(this), m_viewHook(this) {}

  BEGIN_COM_MAP(CUiControl)
    COM_INTERFACE_ENTRY(Itf)
    COM_INTERFACE_ENTRY2(IDispatch, Itf)
    COM_INTERFACE_ENTRIES_INPLACE_CONTROL()
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
    COM_INTERFACE_ENTRY(IQuickActivate)
    COM_INTERFACE_ENTRY(IPersistStorage)
    COM_INTERFACE_ENTRY(IDataObject)
    COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IProvideClassInfo2)
    COM_INTERFACE_ENTRY(IPerPropertyBrowsing)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // The property-change sinks; a control with events of its own (FTree)
  // gives its own map with this entry first.
  static const lr::ConnectionPointEntry* GetConnMap() {
    static const lr::ConnectionPointEntry entries[] = {
        {&IID_IPropertyNotifySink,
         [](void* self) -> IConnectionPoint* {
           return static_cast<IConnectionPointImpl<T, &IID_IPropertyNotifySink>*>(static_cast<T*>(self))
               ->GetConnectionPoint();
         }},
        {nullptr, nullptr}};
    return entries;
  }

  // The default font: "MS Sans Serif", 10 pt, weight 400, character set 0.
  HRESULT FinalConstruct() {
    lr::Trace("%s::FinalConstruct\n", T::kClassName);
    FONTDESC fd;
    fd.lpstrName = const_cast<LPOLESTR>(u"MS Sans Serif");
    fd.cySize.int64 = 100000;
    return OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&m_pFont));
  }
  // Traced, then the standard verb handling.
  HRESULT OnDoVerb(LONG verb, const RECT* pos) {
    lr::Trace("%s::DoVerb(%d)\n", T::kClassName, static_cast<int>(verb));
    return IOleObjectImpl<T>::OnDoVerb(verb, pos);
  }
  // An active control leaves its window first, while it is still whole.
  void FinalRelease() {
    this->InPlaceDeactivate();
    static_cast<T*>(this)->DisconnectSchema();
    m_spSchema.Release();
    m_pFont.Release();
  }

  // ---- common properties --------------------------------------------------------
  STDMETHOD(put_BackColor)(OLE_COLOR c) override { return PutStock(kDispBackColor, m_clrBackColor, c); }
  STDMETHOD(get_BackColor)(OLE_COLOR* p) override { return Get(p, m_clrBackColor); }
  STDMETHOD(put_TextColor)(OLE_COLOR c) override { return PutStock(kDispTextColor, m_clrTextColor, c); }
  STDMETHOD(get_TextColor)(OLE_COLOR* p) override { return Get(p, m_clrTextColor); }
  STDMETHOD(put_Appearance)(SHORT a) override { return PutStock(kDispAppearance, m_nAppearance, a); }
  STDMETHOD(get_Appearance)(SHORT* p) override { return Get(p, m_nAppearance); }
  STDMETHOD(get_Window)(LONG* p) override {
    if (p == nullptr) return E_POINTER;
    *p = static_cast<LONG>(reinterpret_cast<std::intptr_t>(m_hWndCD));
    return S_OK;
  }
  // A copy of the font; by reference the font itself.
  STDMETHOD(put_Font)(IFontDisp* font) override {
    CComPtr<IFontDisp> copy;
    if (font != nullptr) {
      CComQIPtr<IFont> f(font);
      CComPtr<IFont> clone;
      if (!f || FAILED(f->Clone(&clone)) || !clone) return E_FAIL;
      clone->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&copy));
    }
    return PutStock(kDispFont, m_pFont, copy);
  }
  STDMETHOD(putref_Font)(IFontDisp* font) override { return PutStock(kDispFont, m_pFont, CComPtr<IFontDisp>(font)); }
  STDMETHOD(get_Font)(IFontDisp** p) override {
    if (p == nullptr) return E_POINTER;
    *p = m_pFont;
    if (*p) (*p)->AddRef();
    return S_OK;
  }
  STDMETHOD(put_Enabled)(VARIANT_BOOL v) override { return PutStock(kDispEnabled, m_bEnabled, BOOL{v != VARIANT_FALSE}); }
  STDMETHOD(get_Enabled)(VARIANT_BOOL* p) override { return Get(p, m_bEnabled ? VARIANT_TRUE : VARIANT_FALSE); }
  STDMETHOD(put_BackSelColor)(OLE_COLOR c) override { return PutStock(kDispBackSelColor, m_clrBackSelColor, c); }
  STDMETHOD(get_BackSelColor)(OLE_COLOR* p) override { return Get(p, m_clrBackSelColor); }
  STDMETHOD(put_TextSelColor)(OLE_COLOR c) override { return PutStock(kDispTextSelColor, m_clrTextSelColor, c); }
  STDMETHOD(get_TextSelColor)(OLE_COLOR* p) override { return Get(p, m_clrTextSelColor); }
  STDMETHOD(put_BackInactiveColor)(OLE_COLOR c) override {
    return PutStock(kDispBackInactiveColor, m_clrBackInactiveColor, c);
  }
  STDMETHOD(get_BackInactiveColor)(OLE_COLOR* p) override { return Get(p, m_clrBackInactiveColor); }
  STDMETHOD(put_FontUseDefault)(VARIANT_BOOL v) override { return PutStock(kDispFontUseDefault, m_bFontUseDefault, v); }
  STDMETHOD(get_FontUseDefault)(VARIANT_BOOL* p) override { return Get(p, m_bFontUseDefault); }
  // FTree's ActiveColor, for its own interface.
  HRESULT PutActiveColor(OLE_COLOR c) { return PutStock(kDispActiveColor, m_clrActiveColor, c); }
  HRESULT GetActiveColor(OLE_COLOR* p) { return Get(p, m_clrActiveColor); }

  // No edit request, no binding now.
  STDMETHOD(put_SchemaControlName)(BSTR name) override {
    LR_TRY
    m_bsSchemaCtrl = CComBSTR(std::u16string_view(name ? name : u"", SysStringLen(name)));
    if (name == nullptr) m_bsSchemaCtrl.Empty();
    static_cast<T*>(this)->OnPropertyChanged(kDispSchemaControlName);
    SetDirty(true);
    return S_OK;
    LR_CATCH_RETURN
  }
  STDMETHOD(get_SchemaControlName)(BSTR* p) override {
    if (p == nullptr) return E_POINTER;
    *p = m_bsSchemaCtrl.Copy();
    return S_OK;
  }
  STDMETHOD(get_SchemaControl)(IDispatch** p) override {
    if (p == nullptr) return E_POINTER;
    *p = nullptr;
    if (m_spSchema) return m_spSchema->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(p));
    return S_OK;
  }
  // Binds the control: the old sink is unadvised, the new one advised, and
  // the view filled from the new Schema control.
  STDMETHOD(put_SchemaControl)(IDispatch* value) override {
    if (value == nullptr) return E_POINTER;
    LR_TRY
    CComQIPtr<ISchema> schema(value);
    T* pT = static_cast<T*>(this);
    pT->DisconnectSchema();
    m_spSchema.Release();
    if (!schema) {
      m_sink.SchemaLoaded();  // an empty view
      return S_OK;
    }
    m_spSchema = schema;
    LR_CHECK(pT->OnBinding());
    CComQIPtr<IConnectionPointContainer> points(m_spSchema);
    if (!points) lr::IssueError(E_NOINTERFACE);
    CComPtr<IConnectionPoint> point;
    LR_CHECK(points->FindConnectionPoint(IID_ISchemaEvents, &point));
    DWORD cookie = 0;
    LR_CHECK(point->Advise(static_cast<ISchemaEvents*>(&m_sink), &cookie));
    m_dwCookie = cookie;
    m_sink.SchemaLoaded();
    return pT->OnBound();
    LR_CATCH_RETURN
  }

  // ---- hooks (defaults) ----------------------------------------------------------
  void OnSchemaLoaded() {}
  void OnQueryLoaded() {}
  void OnObjectChanging(BSTR, IDispatch*, BSTR, VARIANT*, VARIANT*) {}
  void OnObjectChanged(BSTR, IDispatch*, BSTR) {}
  void OnObjectRemoved(BSTR, IDispatch*, BSTR) {}
  void OnFormat(BSTR, IOperand*, VARIANT*) {}
  HRESULT OnBinding() { return S_OK; }
  HRESULT OnBound() { return S_OK; }
  void OnViewCreated() {}
  void OnControlFocus() {}
  BOOL OnControlMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
  BOOL OnViewMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

  // Unadvises the sink from the bound Schema control (which stays bound).
  void DisconnectSchema() {
    if (m_dwCookie == 0) return;
    DWORD cookie = m_dwCookie;
    m_dwCookie = 0;
    if (!m_spSchema) return;
    CComQIPtr<IConnectionPointContainer> points(m_spSchema);
    CComPtr<IConnectionPoint> point;
    if (points && SUCCEEDED(points->FindConnectionPoint(IID_ISchemaEvents, &point)) && point)
      point->Unadvise(cookie);
  }

  // Binds by SchemaControlName in user mode while no Schema control is
  // bound; errors are ignored.
  void ConnectSchemaByName() {
    RefreshUserMode();
    if (!m_bUserMode || m_spSchema) return;
    CComPtr<IDispatch> extender;
    if (FindContainerControlByName(m_spClientSite, m_bsSchemaCtrl, IID_ISchema, &extender) != S_OK) return;
    CComVariant arg(static_cast<IDispatch*>(extender));
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    static_cast<IDispatch*>(static_cast<IDispatchImpl<Itf>*>(this))
        ->Invoke(kDispSchemaControl, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                 nullptr);
  }

  // ---- property changes ----------------------------------------------------------
  void OnPropertyChanged(DISPID dispid) {
    T* pT = static_cast<T*>(this);
    switch (dispid) {
      case kDispFontUseDefault:
      case kDispFont:
        pT->ApplyFont();
        break;
      case kDispAppearance:
        m_nAppearance = static_cast<SHORT>(m_nAppearance & 1);
        if (::IsWindow(m_hWndView)) {
          RECT r{};
          ::GetWindowRect(m_hWndView, &r);
          POINT tl{r.left, r.top};
          ::ScreenToClient(::GetParent(m_hWndView), &tl);
          if (m_nAppearance)
            ::ModifyStyleEx(m_hWndView, 0, WS_EX_CLIENTEDGE);
          else
            ::ModifyStyleEx(m_hWndView, WS_EX_CLIENTEDGE, 0);
          ::SetWindowPos(m_hWndView, nullptr, tl.x, tl.y, RectWidth(r), RectHeight(r),
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
        break;
      case kDispEnabled:
        if (::IsWindow(m_hWndView)) {
          ::EnableWindow(m_hWndView, m_bEnabled);
          if constexpr (T::kRecolourOnEnable) pT->ApplyColors();
        }
        break;
      case kDispBackSelColor:
      case kDispTextSelColor:
      case kDispActiveColor:
      case kDispBackInactiveColor:
      case kDispTextColor:
      case kDispBackColor:
        pT->ApplyColors();
        break;
      default:
        break;
    }
    this->FireOnChanged(dispid);
  }

  // The font on the view: the default GUI font with FontUseDefault, else
  // Font's (nothing without one); redrawn at once.
  void ApplyFont() {
    if (!::IsWindow(m_hWndView)) return;
    HFONT font = nullptr;
    if (m_bFontUseDefault == VARIANT_TRUE) {
      font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    } else if (m_pFont) {
      CComQIPtr<IFont> f(m_pFont);
      if (f) f->get_hFont(&font);
    }
    if (font) ::SendMessage(m_hWndView, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    ::RedrawWindow(m_hWndView, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }

  // The tree views' colours: BackColor and TextColor, or inactive border and
  // grey text while disabled; the selection colours translated; redrawn.
  void ApplyColors() {
    m_rgbBackSel = TranslateColor(m_clrBackSelColor);
    m_rgbTextSel = TranslateColor(m_clrTextSelColor);
    m_rgbActive = TranslateColor(m_clrActiveColor);
    m_rgbBackInactive = TranslateColor(m_clrBackInactiveColor);
    if (!::IsWindow(m_hWndView)) return;
    typename T::ViewCtrl view(m_hWndView);
    if (m_bEnabled) {
      view.SetBkColor(TranslateColor(m_clrBackColor));
      view.SetTextColor(TranslateColor(m_clrTextColor));
    } else {
      view.SetBkColor(GetSysColor(COLOR_INACTIVEBORDER));
      view.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    }
    ::RedrawWindow(m_hWndView, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }

  // ---- persistence ------------------------------------------------------------------
  HRESULT IPersistStreamInit_Load(IStream* stream) {
    HRESULT hr = LoadPropsFromXml(stream, T::GetPropertyMap(), static_cast<T*>(this), GetUnknown());
    if (SUCCEEDED(hr)) SetDirty(false);
    return hr;
  }
  // The dirty flag is cleared only by a save that succeeded.
  HRESULT IPersistStreamInit_Save(IStream* stream, BOOL clearDirty) {
    HRESULT hr = SavePropsToXml(stream, clearDirty, T::GetPropertyMap(), static_cast<T*>(this), GetUnknown());
    if (SUCCEEDED(hr) && clearDirty) SetDirty(false);
    return hr;
  }
  bool GetDirty() const { return m_bRequiresSave; }
  void SetDirty(bool dirty) { m_bRequiresSave = dirty; }

  // ---- IPerPropertyBrowsing ---------------------------------------------------------
  STDMETHOD(GetDisplayString)(DISPID dispid, BSTR* pBstr) override {
    return GetPerPropertyDisplayString(kControlPerPropertyTable, static_cast<IDispatchImpl<Itf>*>(this), dispid,
                                       pBstr, false);
  }
  STDMETHOD(MapPropertyToPage)(DISPID, CLSID* pClsid) override {
    if (pClsid) *pClsid = CLSID_NULL;
    return E_NOTIMPL;
  }
  STDMETHOD(GetPredefinedStrings)(DISPID dispid, CALPOLESTR* strings, CADWORD* cookies) override {
    if (dispid == kDispSchemaControlName) return GetSchemaControlNames(m_spClientSite, dispid, strings, cookies);
    return GetPerPropertyStrings(kControlPerPropertyTable, dispid, strings, cookies, true);
  }
  STDMETHOD(GetPredefinedValue)(DISPID dispid, DWORD cookie, VARIANT* out) override {
    if (dispid == kDispSchemaControlName) return GetSchemaControlNameValue(m_spClientSite, dispid, cookie, out);
    return GetPerPropertyValue(kControlPerPropertyTable, dispid, cookie, out, true);
  }

  // ---- embedding ------------------------------------------------------------------------
  // The sink leaves the Schema control first.
  STDMETHOD(Close)(DWORD saveOption) override {
    static_cast<T*>(this)->DisconnectSchema();
    return IOleObjectImpl<T>::Close(saveOption);
  }
  // The view follows the control's size, at (0, 0).
  STDMETHOD(SetObjectRects)(LPCRECT pos, LPCRECT clip) override {
    HRESULT hr = IOleInPlaceObjectImpl<T>::SetObjectRects(pos, clip);
    if (SUCCEEDED(hr) && ::IsWindow(m_hWndView))
      ::SetWindowPos(m_hWndView, nullptr, 0, 0, RectWidth(*pos), RectHeight(*pos), SWP_NOZORDER | SWP_NOACTIVATE);
    return hr;
  }
  // Arrow keys are never offered to the container: they reach the view.
  // Every other key goes the standard way (IOleInPlaceObjectImpl).
  BOOL PreTranslateAccelerator(MSG* msg, HRESULT& hr) {
    hr = S_FALSE;
    return lr::ole::IsArrowKeyDown(*msg);
  }
  // After each in-place activation.
  void OnInPlaceActivated() { ConnectSchemaByName(); }

  // The picture a container draws while the control is not active: its
  // background with the sunken edge of Appearance 1.
  HRESULT OnDraw(lr::ole::DrawInfo& di) {
    RECT r{di.bounds.left, di.bounds.top, di.bounds.right, di.bounds.bottom};
    HBRUSH back = CreateSolidBrush(TranslateColor(m_clrBackColor));
    FillRect(di.hdcDraw, &r, back);
    DeleteObject(back);
    if (m_nAppearance & 1) FrameRect(di.hdcDraw, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    return S_OK;
  }

  // The control window's messages: the view is made at WM_CREATE and
  // follows WM_SIZE; the focus goes on to the view.
  BOOL ProcessControlMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    T* pT = static_cast<T*>(this);
    switch (msg) {
      case WM_CREATE: {
        RECT rc{};
        ::GetClientRect(hWnd, &rc);
        RECT at{0, 0, RectWidth(rc), RectHeight(rc)};
        m_hWndView = pT->CreateView(hWnd, at, (m_nAppearance & 1) ? DWORD{WS_EX_CLIENTEDGE} : 0u);
        if (m_hWndView == nullptr) {
          result = -1;
          return TRUE;
        }
        m_viewHook.SubclassWindow(m_hWndView);
        pT->ApplyFont();
        if (!m_bEnabled) ::EnableWindow(m_hWndView, FALSE);
        pT->ApplyColors();
        pT->OnViewCreated();
        result = 0;
        return TRUE;
      }
      case WM_SIZE:
        if (::IsWindow(m_hWndView))
          ::SetWindowPos(m_hWndView, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
        break;
      case WM_SETFOCUS:
        pT->OnControlFocus();
        if (m_bInPlaceActive) {
          if (!m_bUIActive) this->InPlaceActivate(OLEIVERB_UIACTIVATE);
          HWND focus = ::GetFocus();
          if (::IsWindow(m_hWndView) && focus != m_hWndView && !::IsChild(hWnd, focus)) ::SetFocus(m_hWndView);
        }
        result = 0;
        return TRUE;
      default:
        break;
    }
    return pT->OnControlMessage(hWnd, msg, wParam, lParam, result);
  }

  // The view's own messages.
  BOOL ProcessViewMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_KILLFOCUS) m_bUIActive = false;  // the next focus UI-activates again
    BOOL handled = static_cast<T*>(this)->OnViewMessage(hWnd, msg, wParam, lParam, result);
    if (msg == WM_NCDESTROY) m_hWndView = nullptr;
    return handled;
  }

  // The bound Schema control (null when unbound) and the view.
  ISchema* Schema() const { return m_spSchema; }
  HWND ViewWindow() const { return m_hWndView; }
  // The UI words of the library by string number (101 "True" ... 109 "not").
  static BSTR Text(UINT id) { return _Module.Text(id); }

 protected:
  ~CUiControl() = default;

  template <class V>
  HRESULT PutStock(DISPID dispid, V& slot, const V& value) {
    if (this->FireOnRequestEdit(dispid) == S_FALSE) return S_FALSE;
    slot = value;
    SetDirty(true);
    static_cast<T*>(this)->OnPropertyChanged(dispid);
    FireViewChange();
    if (::IsWindow(m_hWndView)) ::InvalidateRect(m_hWndView, nullptr, TRUE);
    this->SendOnDataChange();
    return S_OK;
  }
  template <class V, class W>
  static HRESULT Get(V* out, const W& value) {
    if (out == nullptr) return E_POINTER;
    *out = value;
    return S_OK;
  }

  // The view's subclass: its messages go to the control first.
  class ViewHook final : public CWindowImpl<ViewHook> {
   public:
    explicit ViewHook(CUiControl* owner) : m_owner(owner) {}
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
      return m_owner->ProcessViewMessage(hWnd, msg, wParam, lParam, result);
    }

   private:
    CUiControl* m_owner;
  };

 public:
  // Property values (defaults of the common pattern).
  OLE_COLOR m_clrBackColor = 0x80000005;
  OLE_COLOR m_clrTextColor = 0x80000008;
  SHORT m_nAppearance = 1;
  BOOL m_bEnabled = TRUE;
  CComPtr<IFontDisp> m_pFont;
  OLE_COLOR m_clrBackSelColor = 0x8000000D;
  OLE_COLOR m_clrTextSelColor = 0x8000000E;
  OLE_COLOR m_clrActiveColor = 0x80000002;
  OLE_COLOR m_clrBackInactiveColor = 0x8000000B;
  VARIANT_BOOL m_bFontUseDefault = VARIANT_TRUE;
  CComBSTR m_bsSchemaCtrl;
  // Translated copies of the selection colours (ApplyColors).
  COLORREF m_rgbBackSel = 0;
  COLORREF m_rgbTextSel = 0;
  COLORREF m_rgbActive = 0;
  COLORREF m_rgbBackInactive = 0;

 protected:
  CComPtr<ISchema> m_spSchema;
  DWORD m_dwCookie = 0;
  CSchemaSink<T, CUiControl> m_sink;
  HWND m_hWndView = nullptr;
  ViewHook m_viewHook;
  bool m_bRequiresSave = false;
};

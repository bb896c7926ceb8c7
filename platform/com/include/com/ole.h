// The interfaces between an embedded control and its container: the control
// as an embedded object (IOleObject, IOleControl), its site in the container
// (IOleClientSite, IOleControlSite), the container and the enumeration of its
// objects (IOleContainer, IEnumUnknown), property pages (ISpecifyPropertyPages)
// and property browsing (IPerPropertyBrowsing), with the counted arrays they
// pass; in-place activation (IOleWindow, IOleInPlaceSite, IOleInPlaceObject,
// IOleInPlaceActiveObject, the container's frame and document windows), the
// view interfaces a container draws through (IViewObject, IViewObject2) and
// property pages (IPropertyPage, IPropertyPageSite); data-change
// notification (IDataObject, IAdviseSink, IEnumSTATDATA), the extended view
// (IViewObjectEx), the windowless in-place object
// (IOleInPlaceObjectWindowless) and activation in one call (IQuickActivate).
// The window and drawing types appear here only by name; the user-interface
// layer defines them.
#pragma once

#include <cstdint>

#include "com/types.h"

struct IMoniker;
struct IBindCtx;
struct IDataObject;
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IEnumFORMATETC;
struct IDropTarget;
struct IFont;
struct IPropertyNotifySink;
struct IStream;
struct LOGPALETTE;
struct MSG;
struct POINT;
struct RECT;
struct SIZE;
struct HWND__;
using HWND = HWND__*;
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HDC__;
using HDC = HDC__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HGLOBAL__;
// A window message's parameters and result, as the user-interface layer
// has them.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A size in HIMETRIC (0.01 mm) units.
struct SIZEL {
  // One inch is 2540 units, so 96 pixels at 96 dpi make 2540. PROPPAGEINFO reuses this struct with
  // pixels: the unit comes from the member or parameter, not from the type.
  LONG cx;
  LONG cy;
};
struct POINTL {
  LONG x;
  LONG y;
};
// Floating point, because a container's own unit can be finer than whole numbers: one pixel at 96
// dpi is 0.75 point.
struct POINTF {
  float x;
  float y;
};

// Counted arrays allocated with CoTaskMemAlloc; the caller frees the array
// (and, for CALPOLESTR, each string).
struct CAUUID {
  // Counts elements, not bytes: three GUIDs give cElems 3 and a block of 3 * 16 = 48 bytes.
  ULONG cElems;
  GUID* pElems;
};
// Free the strings before the array, since the array holds the only pointers to them.
struct CALPOLESTR {
  ULONG cElems;
  LPOLESTR* pElems;
};
// GetPredefinedStrings returns this beside a CALPOLESTR: the cookie at index i belongs to the
// string at index i, so both arrays need the same length. The elements are plain numbers, so only
// the array itself is freed.
struct CADWORD {
  ULONG cElems;
  DWORD* pElems;
};

// cAccel is the number of entries in hAccel. The container matches keys against that table and
// reports a hit through IOleControl::OnMnemonic, so a control that changes its table must call
// IOleControlSite::OnControlInfoChanged to have it read again.
struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};

// Aspects, verbs, close options, user types.
constexpr DWORD DVASPECT_CONTENT = 1;
// The aspects are single bits, so IViewObject::SetAdvise can take several at once (content and
// icon: 1 | 4 = 5), while Draw and GetExtent work on one aspect per call.
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

// Verb numbers are signed: the negative ones are predefined for all objects, and positive ones are
// left to the object's own verbs. Keep them in a LONG and compare them as signed.
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;

// Zero means save, so a caller that passes 0 to Close as a neutral default saves a changed object.
// Dropping the changes takes an explicit OLECLOSE_NOSAVE.
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// What IOleContainer::EnumObjects lists.
constexpr DWORD OLECONTF_EMBEDDINGS = 1;
// These are flags to be combined: embeddings and links together are 1 | 2 = 3. The last two only
// narrow the kinds chosen by the others.
constexpr DWORD OLECONTF_LINKS = 2;
constexpr DWORD OLECONTF_OTHERS = 4;
constexpr DWORD OLECONTF_ONLYUSER = 8;
constexpr DWORD OLECONTF_ONLYIFRUNNING = 16;

// Ambient properties: members of the site's IDispatch.
constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
constexpr DISPID DISPID_AMBIENT_FONT = -703;
constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
constexpr DISPID DISPID_AMBIENT_SCALEUNITS = -707;
constexpr DISPID DISPID_AMBIENT_TEXTALIGN = -708;
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
constexpr DISPID DISPID_AMBIENT_DISPLAYASDEFAULT = -713;
constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;
constexpr DISPID DISPID_AMBIENT_APPEARANCE = -716;

constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = LR_HR(0x80040003);
// A success code despite its name: it differs from OLEOBJ_E_NOVERBS only in the top bit
// (0x00040180 against 0x80040180). SUCCEEDED is true for it, so a caller that must know whether
// the verb was recognised has to compare the value itself.
constexpr HRESULT OLEOBJ_S_INVALIDVERB = LR_HR(0x00040180);
constexpr HRESULT OLEOBJ_E_NOVERBS = LR_HR(0x80040180);

// Method order in this and the following interfaces is the binary contract, because callers reach
// a method by its position in the virtual table. Inserting or reordering methods breaks components
// that were built separately.
struct IEnumUnknown : public IUnknown {
  // The pointers returned carry references that the caller releases. With three objects left, a
  // request for ten stores 3 in pceltFetched and returns S_FALSE, which still passes SUCCEEDED. A
  // null pceltFetched is allowed only when celt is 1.
  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumUnknown** ppenum) = 0;

 protected:
  // Protected and not virtual, so that delete on an interface pointer does not compile: a holder
  // gives an object up with Release, and the implementing class destroys itself. The other
  // interfaces here follow the same pattern.
  ~IEnumUnknown() = default;
};
extern const IID IID_IEnumUnknown;
LR_DECLARE_IID(IEnumUnknown, IID_IEnumUnknown);

struct IParseDisplayName : public IUnknown {
  STDMETHOD(ParseDisplayName)(IBindCtx* pbc, LPOLESTR pszDisplayName, ULONG* pchEaten,
                              IMoniker** ppmkOut) = 0;

 protected:
  ~IParseDisplayName() = default;
};
extern const IID IID_IParseDisplayName;
LR_DECLARE_IID(IParseDisplayName, IID_IParseDisplayName);

struct IOleContainer : public IParseDisplayName {
  STDMETHOD(EnumObjects)(DWORD grfFlags, IEnumUnknown** ppenum) = 0;
  STDMETHOD(LockContainer)(BOOL fLock) = 0;

 protected:
  ~IOleContainer() = default;
};
extern const IID IID_IOleContainer;
LR_DECLARE_IID(IOleContainer, IID_IOleContainer);

struct IOleClientSite : public IUnknown {
  STDMETHOD(SaveObject)() = 0;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  STDMETHOD(GetContainer)(IOleContainer** ppContainer) = 0;
  STDMETHOD(ShowObject)() = 0;
  STDMETHOD(OnShowWindow)(BOOL fShow) = 0;
  STDMETHOD(RequestNewObjectLayout)() = 0;

 protected:
  ~IOleClientSite() = default;
};
extern const IID IID_IOleClientSite;
LR_DECLARE_IID(IOleClientSite, IID_IOleClientSite);

struct IOleObject : public IUnknown {
  // Object and site usually hold references to each other, so the container must pass null here
  // when it lets the object go, or the cycle keeps both alive.
  STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) = 0;
  STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) = 0;
  STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  STDMETHOD(Close)(DWORD dwSaveOption) = 0;
  STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
  STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  STDMETHOD(InitFromData)(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
  STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject** ppDataObject) = 0;
  STDMETHOD(DoVerb)(LONG iVerb, MSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex,
                    HWND hwndParent, const RECT* lprcPosRect) = 0;
  STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) = 0;
  STDMETHOD(Update)() = 0;
  STDMETHOD(IsUpToDate)() = 0;
  STDMETHOD(GetUserClassID)(CLSID* pClsid) = 0;
  // The string is allocated with CoTaskMemAlloc and the caller frees it.
  STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  // The value stored in pdwConnection is the only key Unadvise accepts for this sink, so the
  // caller must keep it until then.
  STDMETHOD(Advise)(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  STDMETHOD(Unadvise)(DWORD dwConnection) = 0;
  STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
  STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) = 0;
  STDMETHOD(SetColorScheme)(LOGPALETTE* pLogpal) = 0;

 protected:
  ~IOleObject() = default;
};
extern const IID IID_IOleObject;
LR_DECLARE_IID(IOleObject, IID_IOleObject);

struct IOleControl : public IUnknown {
  STDMETHOD(GetControlInfo)(CONTROLINFO* pCI) = 0;
  STDMETHOD(OnMnemonic)(MSG* pMsg) = 0;
  // DISPID_UNKNOWN (-1) can arrive instead of one of the ambient identifiers above; it says that
  // several properties may have changed, so the control must read again all those it uses.
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) = 0;
  // Calls nest: after two calls with TRUE, events stay frozen until the second call with FALSE. A
  // control therefore needs a counter, not a flag.
  STDMETHOD(FreezeEvents)(BOOL bFreeze) = 0;

 protected:
  ~IOleControl() = default;
};
extern const IID IID_IOleControl;
LR_DECLARE_IID(IOleControl, IID_IOleControl);

// The modifier keys held with a key a control offers its site
// (IOleControlSite::TranslateAccelerator).
enum : DWORD { KEYMOD_SHIFT = 1, KEYMOD_CONTROL = 2, KEYMOD_ALT = 4 };

struct IOleControlSite : public IUnknown {
  STDMETHOD(OnControlInfoChanged)() = 0;
  STDMETHOD(LockInPlaceActive)(BOOL fLock) = 0;
  // The container's extender object of the control (its IDispatch).
  STDMETHOD(GetExtendedControl)(IDispatch** ppDisp) = 0;
  // dwFlags chooses the direction, so either point can be the input and the other the output.
  STDMETHOD(TransformCoords)(POINTL* pPtlHimetric, POINTF* pPtfContainer, DWORD dwFlags) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* pMsg, DWORD grfModifiers) = 0;
  STDMETHOD(OnFocus)(BOOL fGotFocus) = 0;
  STDMETHOD(ShowPropertyFrame)() = 0;

 protected:
  ~IOleControlSite() = default;
};
extern const IID IID_IOleControlSite;
LR_DECLARE_IID(IOleControlSite, IID_IOleControlSite);

struct ISpecifyPropertyPages : public IUnknown {
  STDMETHOD(GetPages)(CAUUID* pPages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};
extern const IID IID_ISpecifyPropertyPages;
LR_DECLARE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages);

struct IPerPropertyBrowsing : public IUnknown {
  STDMETHOD(GetDisplayString)(DISPID dispID, BSTR* pBstr) = 0;
  STDMETHOD(MapPropertyToPage)(DISPID dispID, CLSID* pClsid) = 0;
  STDMETHOD(GetPredefinedStrings)(DISPID dispID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) = 0;
  // dwCookie is one of the values that GetPredefinedStrings returned for the same dispID, not an
  // index into the strings.
  STDMETHOD(GetPredefinedValue)(DISPID dispID, DWORD dwCookie, VARIANT* pVarOut) = 0;

 protected:
  ~IPerPropertyBrowsing() = default;
};
extern const IID IID_IPerPropertyBrowsing;
LR_DECLARE_IID(IPerPropertyBrowsing, IID_IPerPropertyBrowsing);

// The null class identifier (a property map entry without a page).
extern const CLSID CLSID_NULL;

// ---- in-place activation ----------------------------------------------------

// What an object asks of its container (IOleObject::GetMiscStatus).
constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
// The OLEMISC values are bits: an object that is both inside-out and activated when visible
// reports 0x80 | 0x100 = 0x180. OLEMISC_SETCLIENTSITEFIRST asks for SetClientSite before the
// object's state is loaded, so that ambient properties can be read during the load.
constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
constexpr DWORD OLEMISC_INVISIBLEATRUNTIME = 0x400;
constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = LR_HR(0x80040010);
constexpr HRESULT OLE_E_INVALIDRECT = LR_HR(0x8004000D);
constexpr HRESULT DV_E_DVASPECT = LR_HR(0x8004006B);
constexpr HRESULT VIEW_E_DRAW = LR_HR(0x80040140);
constexpr HRESULT INPLACE_E_NOTOOLSPACE = LR_HR(0x800401A1);

// A rectangle in HIMETRIC or device units as the view interfaces pass it.
struct RECTL {
  // Edges, not sizes: left 10 and right 110 make a width of 100.
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPCRECTL = const RECTL*;
using LPCRECT = const RECT*;
struct DVTARGETDEVICE;

struct OLEINPLACEFRAMEINFO {
  // The object sets this to the size of the structure before it calls
  // IOleInPlaceSite::GetWindowContext, which fills the rest.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};
// Border space a frame gives its active object (a rectangle's insets).
using BORDERWIDTHS = RECT;
using LPCBORDERWIDTHS = const RECT*;

struct IOleWindow : public IUnknown {
  STDMETHOD(GetWindow)(HWND* phwnd) = 0;
  STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) = 0;

 protected:
  ~IOleWindow() = default;
};
extern const IID IID_IOleWindow;
LR_DECLARE_IID(IOleWindow, IID_IOleWindow);

struct IOleInPlaceActiveObject;

struct IOleInPlaceUIWindow : public IOleWindow {
  STDMETHOD(GetBorder)(RECT* lprectBorder) = 0;
  // Only asks whether the space can be had; SetBorderSpace then claims it. Passing null to
  // SetBorderSpace says the object brings no tools and the container may keep its own, while
  // all-zero widths ask for no space at all.
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS pborderwidths) = 0;
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS pborderwidths) = 0;
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) = 0;

 protected:
  ~IOleInPlaceUIWindow() = default;
};
extern const IID IID_IOleInPlaceUIWindow;
LR_DECLARE_IID(IOleInPlaceUIWindow, IID_IOleInPlaceUIWindow);

struct IOleInPlaceFrame : public IOleInPlaceUIWindow {
  // The shared menu is built in order: InsertMenus lets the container add its groups, the object
  // adds its own, SetMenu installs the result. On deactivation the object takes its groups out and
  // RemoveMenus takes out the container's.
  STDMETHOD(InsertMenus)(HMENU hmenuShared, void* lpMenuWidths) = 0;
  STDMETHOD(SetMenu)(HMENU hmenuShared, void* holemenu, HWND hwndActiveObject) = 0;
  STDMETHOD(RemoveMenus)(HMENU hmenuShared) = 0;
  STDMETHOD(SetStatusText)(LPCOLESTR pszStatusText) = 0;
  // Modal dialogs of the active object switch the frame's own off around them.
  STDMETHOD(EnableModeless)(BOOL fEnable) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* lpmsg, WORD wID) = 0;

 protected:
  ~IOleInPlaceFrame() = default;
};
extern const IID IID_IOleInPlaceFrame;
LR_DECLARE_IID(IOleInPlaceFrame, IID_IOleInPlaceFrame);

struct IOleInPlaceObject : public IOleWindow {
  // Covers the user interface too: an object that is still UI active must go through UIDeactivate
  // first.
  STDMETHOD(InPlaceDeactivate)() = 0;
  STDMETHOD(UIDeactivate)() = 0;
  // The object's place (lprcPosRect) and the visible part (lprcClipRect),
  // in the client coordinates of the container's window.
  STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
  STDMETHOD(ReactivateAndUndo)() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};
extern const IID IID_IOleInPlaceObject;
LR_DECLARE_IID(IOleInPlaceObject, IID_IOleInPlaceObject);

// A class that also implements IOleInPlaceObject has two IOleWindow bases. A plain
// COM_INTERFACE_ENTRY(IOleWindow) is then an ambiguous cast and does not compile;
// COM_INTERFACE_ENTRY2 names the base to go through.
struct IOleInPlaceActiveObject : public IOleWindow {
  // S_OK: the object used the key; S_FALSE: the container may.
  STDMETHOD(TranslateAccelerator)(MSG* lpmsg) = 0;
  STDMETHOD(OnFrameWindowActivate)(BOOL fActivate) = 0;
  STDMETHOD(OnDocWindowActivate)(BOOL fActivate) = 0;
  STDMETHOD(ResizeBorder)(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) = 0;
  STDMETHOD(EnableModeless)(BOOL fEnable) = 0;

 protected:
  ~IOleInPlaceActiveObject() = default;
};
extern const IID IID_IOleInPlaceActiveObject;
LR_DECLARE_IID(IOleInPlaceActiveObject, IID_IOleInPlaceActiveObject);

struct IOleInPlaceSite : public IOleWindow {
  // An object activates in the order CanInPlaceActivate, OnInPlaceActivate, OnUIActivate, and goes
  // back through OnUIDeactivate and OnInPlaceDeactivate. S_FALSE here is a refusal that SUCCEEDED
  // does not show.
  STDMETHOD(CanInPlaceActivate)() = 0;
  STDMETHOD(OnInPlaceActivate)() = 0;
  STDMETHOD(OnUIActivate)() = 0;
  // The frame and document windows, the object's place and clip rectangle
  // (client coordinates of the site's window) and the frame's information.
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                              RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
  STDMETHOD(Scroll)(SIZE scrollExtant) = 0;
  STDMETHOD(OnUIDeactivate)(BOOL fUndoable) = 0;
  STDMETHOD(OnInPlaceDeactivate)() = 0;
  STDMETHOD(DiscardUndoState)() = 0;
  STDMETHOD(DeactivateAndUndo)() = 0;
  // A request, not a notice of a finished move: the container decides and answers with
  // IOleInPlaceObject::SetObjectRects, which may come before this call returns.
  STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) = 0;

 protected:
  ~IOleInPlaceSite() = default;
};
extern const IID IID_IOleInPlaceSite;
LR_DECLARE_IID(IOleInPlaceSite, IID_IOleInPlaceSite);

// ---- views --------------------------------------------------------------------

struct IViewObject : public IUnknown {
  // Draws the aspect into hdcDraw within lprcBounds (device units of that
  // context); lprcWBounds is for metafiles only.
  STDMETHOD(Draw)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                  HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds, BOOL (*pfnContinue)(ULONG_PTR),
                  ULONG_PTR dwContinue) = 0;
  STDMETHOD(GetColorSet)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd,
                         HDC hicTargetDev, LOGPALETTE** ppColorSet) = 0;
  // Hands out in pdwFreeze the key that the matching Unfreeze needs.
  STDMETHOD(Freeze)(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
  STDMETHOD(Unfreeze)(DWORD dwFreeze) = 0;
  // Holds one sink at a time: a second call replaces the first, and a null sink ends the
  // connection.
  STDMETHOD(SetAdvise)(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
  STDMETHOD(GetAdvise)(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;

 protected:
  ~IViewObject() = default;
};
extern const IID IID_IViewObject;
LR_DECLARE_IID(IViewObject, IID_IViewObject);

struct IViewObject2 : public IViewObject {
  // The size of the aspect in HIMETRIC.
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, SIZEL* lpsizel) = 0;

 protected:
  ~IViewObject2() = default;
};
extern const IID IID_IViewObject2;
LR_DECLARE_IID(IViewObject2, IID_IViewObject2);

// ---- property pages ---------------------------------------------------------------

struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // CoTaskMemFree
  SIZEL size;  // pixels
  // Allocated and freed in the same way as pszTitle, as is pszHelpFile.
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

// What a page tells its site through OnStatusChange.
enum : DWORD { PROPPAGESTATUS_DIRTY = 0x1, PROPPAGESTATUS_VALIDATE = 0x2, PROPPAGESTATUS_CLEAN = 0x4 };
struct IPropertyPageSite : public IUnknown {
  STDMETHOD(OnStatusChange)(DWORD dwFlags) = 0;
  STDMETHOD(GetLocaleID)(LCID* pLocaleID) = 0;
  STDMETHOD(GetPageContainer)(IUnknown** ppUnk) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* pMsg) = 0;

 protected:
  ~IPropertyPageSite() = default;
};
extern const IID IID_IPropertyPageSite;
LR_DECLARE_IID(IPropertyPageSite, IID_IPropertyPageSite);

struct IPropertyPage : public IUnknown {
  // Comes before Activate, as does SetObjects. At the end the frame passes null here, and a count
  // of 0 to SetObjects, so that the page releases what it holds.
  STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) = 0;
  STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) = 0;
  STDMETHOD(Deactivate)() = 0;
  STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) = 0;
  STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) = 0;
  STDMETHOD(Show)(UINT nCmdShow) = 0;
  STDMETHOD(Move)(LPCRECT pRect) = 0;
  // S_OK means changed and S_FALSE unchanged. Both pass SUCCEEDED, so compare with S_OK.
  STDMETHOD(IsPageDirty)() = 0;
  STDMETHOD(Apply)() = 0;
  STDMETHOD(Help)(LPCOLESTR pszHelpDir) = 0;
  STDMETHOD(TranslateAccelerator)(MSG* pMsg) = 0;

 protected:
  ~IPropertyPage() = default;
};
extern const IID IID_IPropertyPage;
LR_DECLARE_IID(IPropertyPage, IID_IPropertyPage);


// ---- data transfer and data-change notification ------------------------------------

using CLIPFORMAT = WORD;

// How data travels (the medium's kind).
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_ISTREAM = 4;

// Data-advise flags: no data with the notification, one notification and
// then the connection ends, a first notification at once.
constexpr DWORD ADVF_NODATA = 1;
constexpr DWORD ADVF_PRIMEFIRST = 2;
constexpr DWORD ADVF_ONLYONCE = 4;

constexpr HRESULT DATA_S_SAMEFORMATETC = LR_HR(0x00040130);

// A format of data: clipboard format, target device, aspect, item, medium.
struct FORMATETC {
  CLIPFORMAT cfFormat;
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

// A medium holding data (TYMED_NULL: none).
struct STGMEDIUM {
  DWORD tymed;
  union {
    HGLOBAL__* hGlobal;
    IStream* pstm;
  };
  IUnknown* pUnkForRelease;
};

// One data-advise connection: the format asked for, the flags, the sink
// (with a reference the receiver releases) and the connection's cookie.
struct STATDATA {
  FORMATETC formatetc;
  DWORD advf;
  IAdviseSink* pAdvSink;
  DWORD dwConnection;
};

// What a container hears of an object's data and view.
struct IAdviseSink : public IUnknown {
  STDMETHOD_(void, OnDataChange)(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) = 0;
  STDMETHOD_(void, OnViewChange)(DWORD dwAspect, LONG lindex) = 0;
  STDMETHOD_(void, OnRename)(IMoniker* pmk) = 0;
  STDMETHOD_(void, OnSave)() = 0;
  STDMETHOD_(void, OnClose)() = 0;

 protected:
  ~IAdviseSink() = default;
};
extern const IID IID_IAdviseSink;
LR_DECLARE_IID(IAdviseSink, IID_IAdviseSink);

struct IEnumSTATDATA : public IUnknown {
  STDMETHOD(Next)(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumSTATDATA** ppenum) = 0;

 protected:
  ~IEnumSTATDATA() = default;
};
extern const IID IID_IEnumSTATDATA;
LR_DECLARE_IID(IEnumSTATDATA, IID_IEnumSTATDATA);

namespace lr {
// An enumerator over a copy of the items; each item keeps a reference to
// its sink while the enumerator lives, and every item Next hands out
// carries one for the caller.
HRESULT CreateStatDataEnum(const STATDATA* items, ULONG count, IEnumSTATDATA** ppEnum);
}  // namespace lr

struct IEnumFORMATETC : public IUnknown {
  STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumFORMATETC** ppenum) = 0;

 protected:
  ~IEnumFORMATETC() = default;
};
extern const IID IID_IEnumFORMATETC;
LR_DECLARE_IID(IEnumFORMATETC, IID_IEnumFORMATETC);

struct IDataObject : public IUnknown {
  STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
  STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
  STDMETHOD(QueryGetData)(FORMATETC* pformatetc) = 0;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
  STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
  STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
  // Data-change notification: the sink hears OnDataChange whenever the
  // object's data changed.
  STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
  STDMETHOD(DUnadvise)(DWORD dwConnection) = 0;
  STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;

 protected:
  ~IDataObject() = default;
};
extern const IID IID_IDataObject;
LR_DECLARE_IID(IDataObject, IID_IDataObject);

// ---- the extended view ---------------------------------------------------------------

// What the object's view covers (GetViewStatus).
constexpr DWORD VIEWSTATUS_OPAQUE = 1;
constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
constexpr DWORD VIEWSTATUS_DVASPECTOPAQUE = 4;
constexpr DWORD VIEWSTATUS_DVASPECTTRANSPARENT = 8;

// Where a point or rectangle meets the object (QueryHitPoint, QueryHitRect).
constexpr DWORD HITRESULT_OUTSIDE = 0;
constexpr DWORD HITRESULT_TRANSPARENT = 1;
constexpr DWORD HITRESULT_CLOSE = 2;
constexpr DWORD HITRESULT_HIT = 3;

// How GetNaturalExtent sizes: to the content, or to a whole number of
// the object's own units near the proposed size.
constexpr DWORD DVEXTENT_CONTENT = 0;
constexpr DWORD DVEXTENT_INTEGRAL = 1;

struct DVEXTENTINFO {
  ULONG cb;
  DWORD dwExtentMode;
  SIZEL sizelProposed;  // HIMETRIC
};

struct IViewObjectEx : public IViewObject2 {
  // The rectangle of the aspect in HIMETRIC.
  STDMETHOD(GetRect)(DWORD dwAspect, RECTL* pRect) = 0;
  STDMETHOD(GetViewStatus)(DWORD* pdwStatus) = 0;
  // Whether the point (or the rectangle) lies on the object drawn at
  // pRectBounds; the hints are in the same units.
  STDMETHOD(QueryHitPoint)(DWORD dwAspect, LPCRECT pRectBounds, POINT ptlLoc, LONG lCloseHint,
                           DWORD* pHitResult) = 0;
  STDMETHOD(QueryHitRect)(DWORD dwAspect, LPCRECT pRectBounds, LPCRECT pRectLoc, LONG lCloseHint,
                          DWORD* pHitResult) = 0;
  STDMETHOD(GetNaturalExtent)(DWORD dwAspect, LONG lindex, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                              DVEXTENTINFO* pExtentInfo, SIZEL* pSizel) = 0;

 protected:
  ~IViewObjectEx() = default;
};
extern const IID IID_IViewObjectEx;
LR_DECLARE_IID(IViewObjectEx, IID_IViewObjectEx);

// ---- windowless in-place objects ---------------------------------------------------

struct IOleInPlaceObjectWindowless : public IOleInPlaceObject {
  // A message of the container's window for the object: S_OK when the
  // object handled it (with its result), S_FALSE otherwise.
  STDMETHOD(OnWindowMessage)(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) = 0;
  STDMETHOD(GetDropTarget)(IDropTarget** ppDropTarget) = 0;

 protected:
  ~IOleInPlaceObjectWindowless() = default;
};
extern const IID IID_IOleInPlaceObjectWindowless;
LR_DECLARE_IID(IOleInPlaceObjectWindowless, IID_IOleInPlaceObjectWindowless);

// ---- activation in one call ------------------------------------------------------------

// The container's ambient switches in QACONTAINER::dwAmbientFlags.
constexpr DWORD QACONTAINER_SHOWHATCHING = 0x1;
constexpr DWORD QACONTAINER_SHOWGRABHANDLES = 0x2;
constexpr DWORD QACONTAINER_USERMODE = 0x4;
constexpr DWORD QACONTAINER_DISPLAYASDEFAULT = 0x8;
constexpr DWORD QACONTAINER_UIDEAD = 0x10;
constexpr DWORD QACONTAINER_AUTOCLIP = 0x20;
constexpr DWORD QACONTAINER_MESSAGEREFLECT = 0x40;
constexpr DWORD QACONTAINER_SUPPORTSMNEMONICS = 0x80;

// What the container gives: its site for the control, the sinks it wants
// advised (each may be null) and its ambient properties.
struct QACONTAINER {
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSink* pAdviseSink;  // the view's advise sink
  IPropertyNotifySink* pPropertyNotifySink;
  IUnknown* pUnkEventSink;  // for the control's default source interface
  DWORD dwAmbientFlags;
  OLE_COLOR colorFore;
  OLE_COLOR colorBack;
  IFont* pFont;
  IUnknown* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  void* hpal;
  IUnknown* pBindHost;
  IOleControlSite* pOleControlSite;
  IUnknown* pServiceProvider;
};

// What the control answers: its status bits and the cookies of the sinks
// it advised (0 for none).
struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};

struct IQuickActivate : public IUnknown {
  STDMETHOD(QuickActivate)(QACONTAINER* pQaContainer, QACONTROL* pQaControl) = 0;
  // The control's extent in HIMETRIC.
  STDMETHOD(SetContentExtent)(SIZEL* pSizel) = 0;
  STDMETHOD(GetContentExtent)(SIZEL* pSizel) = 0;

 protected:
  ~IQuickActivate() = default;
};
extern const IID IID_IQuickActivate;
LR_DECLARE_IID(IQuickActivate, IID_IQuickActivate);

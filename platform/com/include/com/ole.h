// The interfaces between an embedded control and its container: the control
// as an embedded object (IOleObject, IOleControl), its site in the container
// (IOleClientSite, IOleControlSite), the container and the enumeration of its
// objects (IOleContainer, IEnumUnknown), property pages (ISpecifyPropertyPages)
// and property browsing (IPerPropertyBrowsing), with the counted arrays they
// pass. In-place activation and the view interfaces come with the
// user-interface layer; the types they use appear here only by name.
#pragma once

#include "com/types.h"

struct IMoniker;
struct IBindCtx;
struct IDataObject;
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct LOGPALETTE;
struct MSG;
struct RECT;
struct HWND__;
using HWND = HWND__*;
struct HACCEL__;
using HACCEL = HACCEL__*;

// A size in HIMETRIC (0.01 mm) units.
struct SIZEL {
  LONG cx;
  LONG cy;
};
struct POINTL {
  LONG x;
  LONG y;
};
struct POINTF {
  float x;
  float y;
};

// Counted arrays allocated with CoTaskMemAlloc; the caller frees the array
// (and, for CALPOLESTR, each string).
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};
struct CALPOLESTR {
  ULONG cElems;
  LPOLESTR* pElems;
};
struct CADWORD {
  ULONG cElems;
  DWORD* pElems;
};

struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};

// Aspects, verbs, close options, user types.
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
constexpr LONG OLEIVERB_PROPERTIES = -7;

constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;
constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

constexpr DWORD USERCLASSTYPE_FULL = 1;
constexpr DWORD USERCLASSTYPE_SHORT = 2;
constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// What IOleContainer::EnumObjects lists.
constexpr DWORD OLECONTF_EMBEDDINGS = 1;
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
constexpr HRESULT OLEOBJ_S_INVALIDVERB = LR_HR(0x00040180);
constexpr HRESULT OLEOBJ_E_NOVERBS = LR_HR(0x80040180);

struct IEnumUnknown : public IUnknown {
  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) = 0;
  STDMETHOD(Skip)(ULONG celt) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumUnknown** ppenum) = 0;

 protected:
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
  STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
  STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
  STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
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
  STDMETHOD(OnAmbientPropertyChange)(DISPID dispID) = 0;
  STDMETHOD(FreezeEvents)(BOOL bFreeze) = 0;

 protected:
  ~IOleControl() = default;
};
extern const IID IID_IOleControl;
LR_DECLARE_IID(IOleControl, IID_IOleControl);

struct IOleControlSite : public IUnknown {
  STDMETHOD(OnControlInfoChanged)() = 0;
  STDMETHOD(LockInPlaceActive)(BOOL fLock) = 0;
  // The container's extender object of the control (its IDispatch).
  STDMETHOD(GetExtendedControl)(IDispatch** ppDisp) = 0;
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
  STDMETHOD(GetPredefinedValue)(DISPID dispID, DWORD dwCookie, VARIANT* pVarOut) = 0;

 protected:
  ~IPerPropertyBrowsing() = default;
};
extern const IID IID_IPerPropertyBrowsing;
LR_DECLARE_IID(IPerPropertyBrowsing, IID_IPerPropertyBrowsing);

// The null class identifier (a property map entry without a page).
extern const CLSID CLSID_NULL;

// Sites, extender objects and the container of a form.
#include "form_objects.h"

#include <algorithm>
#include <cctype>

#include "com/registry.h"
#include "ole/propframe.h"
#include "ui/gdi.h"
#include "ui/placement.h"
#include "ui/olefont.h"

namespace lr::ole {

namespace {

// Folds only ASCII letters, so the result doesn't depend on the locale for other characters:
// "LEFT" matches "Left", but two non-ASCII letters that differ in case don't match. The x < 128
// test also keeps tolower within the range it is defined for.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x < 128) x = static_cast<char16_t>(std::tolower(x));
    if (y < 128) y = static_cast<char16_t>(std::tolower(y));
    if (x != y) return false;
  }
  return true;
}

// One row of a name table; both GetIDsOfNames methods search such tables in order, through
// SameName.
struct NamedId {
  const char16_t* name;
  DISPID id;
};
// These names belong to the extender and hide members of the same name on the control.
// Extender::Invoke walks this table too, so a new property needs a row here, a case in the get
// switch and one in PutOwn.
constexpr NamedId kExtenderNames[] = {
    {u"Name", DISPID_EXTENDER_NAME},   {u"Left", DISPID_EXTENDER_LEFT},
    {u"Top", DISPID_EXTENDER_TOP},     {u"Width", DISPID_EXTENDER_WIDTH},
    {u"Height", DISPID_EXTENDER_HEIGHT}, {u"Visible", DISPID_EXTENDER_VISIBLE},
    {u"Tag", DISPID_EXTENDER_TAG},
};

// A null result means the caller doesn't want the value, which counts as success. vt is set only
// after the allocation succeeded, so on E_OUTOFMEMORY the caller holds VT_EMPTY and can clear it
// without harm. The caller owns the string.
HRESULT SetBstr(VARIANT* result, std::u16string_view s) {
  if (result == nullptr) return S_OK;
  VariantInit(result);
  result->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  if (result->bstrVal == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  return S_OK;
}

void SetLong(VARIANT* result, LONG v) {
  if (result == nullptr) return;
  VariantInit(result);
  result->vt = VT_I4;
  result->lVal = v;
}

void SetBool(VARIANT* result, bool v) {
  if (result == nullptr) return;
  VariantInit(result);
  result->vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool can't be assigned to boolVal directly.
  result->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}

// The site's ambients and the extender describe themselves by name only.
HRESULT NoTypeInfoCount(UINT* pctinfo) {
  // A count of zero tells callers to go through GetIDsOfNames and Invoke instead of asking for
  // type information.
  if (pctinfo == nullptr) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
HRESULT NoTypeInfo(ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}

// The value of a property put, converted to vt.
HRESULT PutValue(DISPPARAMS* params, VARTYPE vt, CComVariant* out) {
  // A put carries exactly one argument, the new value, in rgvarg[0].
  if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr) return DISP_E_BADPARAMCOUNT;
  // The conversion accepts what Automation can coerce: the string "12" put to Left arrives as the
  // VT_I4 value 12. Text that isn't a number fails here, before any state of the control has
  // changed.
  return VariantChangeType(out, &params->rgvarg[0], 0, vt);
}

// Enumerates a fixed snapshot. It holds its own reference on each item, so controls added to or
// removed from the form later don't disturb a running enumeration.
class EnumUnknown final : public RefCountedObject<EnumUnknown>, public IEnumUnknown {
 public:
  // The start position exists for Clone, which must continue where the original stands.
  explicit EnumUnknown(std::vector<CComPtr<IUnknown>> items, size_t pos = 0)
      : m_items(std::move(items)), m_pos(pos) {}
  LR_OLE_IUNKNOWN

  STDMETHOD(Next)(ULONG celt, IUnknown** rgelt, ULONG* pceltFetched) override {
    // pceltFetched may be null only when at most one item is asked for; with more, the caller
    // couldn't tell how many slots were filled.
    if (rgelt == nullptr || (celt > 1 && pceltFetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && m_pos < m_items.size()) {
      rgelt[n] = m_items[m_pos++];
      // The array receives raw pointers, so each needs a reference of its own, which the caller
      // releases.
      rgelt[n]->AddRef();
      ++n;
    }
    if (pceltFetched) *pceltFetched = n;
    // With 3 items left and celt 5, three slots are filled and S_FALSE is returned. S_FALSE still
    // hands out references.
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHOD(Skip)(ULONG celt) override {
    // m_pos never passes the end, so this subtraction can't wrap. Skipping 5 with 2 left stops at
    // the end and returns S_FALSE.
    size_t left = m_items.size() - m_pos;
    m_pos += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHOD(Reset)() override {
    m_pos = 0;
    return S_OK;
  }
  STDMETHOD(Clone)(IEnumUnknown** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    *ppenum = new (std::nothrow) EnumUnknown(m_items, m_pos);
    return *ppenum ? S_OK : E_OUTOFMEMORY;
  }

 private:
  friend class RefCountedObject<EnumUnknown>;
  ~EnumUnknown() = default;
  void* Query(REFIID riid) {
    if (riid == IID_IUnknown || riid == IID_IEnumUnknown) return static_cast<IEnumUnknown*>(this);
    return nullptr;
  }

  std::vector<CComPtr<IUnknown>> m_items;
  size_t m_pos;
};

// The OLEMISC_ flags of a control: its own answer, or its class's
// registration (MiscStatus of the content aspect, else the default value).
DWORD MiscStatusOf(SiteData& d) {
  // The answer is kept in the site's data, since the lookup may reach the registry and callers ask
  // repeatedly, from Shows and RefreshActivation. The flag is set before the lookup, so a failed
  // one is also remembered, as 0.
  if (d.miscKnown) return d.misc;
  d.miscKnown = true;
  d.misc = 0;
  CComQIPtr<IOleObject> ole(d.control);
  if (!ole) return 0;
  DWORD status = 0;
  HRESULT hr = ole->GetMiscStatus(DVASPECT_CONTENT, &status);
  // OLE_S_USEREG is itself a success code, so it has to be singled out before SUCCEEDED is looked
  // at; otherwise status would be taken as the control's own answer.
  if (hr != OLE_S_USEREG) {
    d.misc = SUCCEEDED(hr) ? status : 0;
    return d.misc;
  }
  CLSID clsid = d.clsid;
  // The class id stored with the site wins; the control is asked only when none is stored.
  if (clsid == GUID_NULL) ole->GetUserClassID(&clsid);
  // The braced text of a GUID takes 38 characters plus the terminator, so 40 is enough.
  OLECHAR text[40] = {};
  if (StringFromGUID2(clsid, text, 40) == 0) return 0;
  std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\MiscStatus";
  std::u16string value;
  // The subkey "1" is the content aspect, DVASPECT_CONTENT. The default value of MiscStatus is
  // read only if that one is absent.
  if (FAILED(lr::registry::GetValue(key + u"\\1", u"", &value)) && FAILED(lr::registry::GetValue(key, u"", &value)))
    return 0;
  DWORD v = 0;
  // The value is decimal text. Reading stops at the first character that isn't a digit, so "12 x"
  // gives 12 and an empty value gives 0.
  for (char16_t c : value) {
    if (c < u'0' || c > u'9') break;
    v = v * 10 + static_cast<DWORD>(c - u'0');
  }
  d.misc = v;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Site
// ---------------------------------------------------------------------------
void* Site::Query(REFIID riid) {
  // IUnknown must come from one fixed base: COM compares IUnknown pointers to decide whether two
  // interfaces belong to the same object, and each base of Site has its own address.
  if (riid == IID_IUnknown || riid == IID_IOleClientSite) return static_cast<IOleClientSite*>(this);
  if (riid == IID_IOleControlSite) return static_cast<IOleControlSite*>(this);
  if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow) return static_cast<IOleInPlaceSite*>(this);
  if (riid == IID_IDispatch) return static_cast<IDispatch*>(this);
  return nullptr;
}

// Drops the references to the control and its extender but keeps the shared data. A caller may
// still hold the extender, which from then on finds no control and fails its forwarded calls; this
// is why the methods here test m_data->control before use.
void Site::Detach() {
  m_extender.Release();
  m_data->control.Release();
}

STDMETHODIMP Site::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
  if (ppmk) *ppmk = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP Site::GetContainer(IOleContainer** ppContainer) {
  if (ppContainer == nullptr) return E_POINTER;
  *ppContainer = nullptr;
  // The site refers to its form weakly, so a control that outlives the form gets an error here and
  // not a dangling pointer. The methods below lock the form in the same way.
  auto form = m_data->form.lock();
  if (!form || !form->container) return E_NOINTERFACE;
  *ppContainer = form->container;
  (*ppContainer)->AddRef();
  return S_OK;
}

STDMETHODIMP Site::GetExtendedControl(IDispatch** ppDisp) {
  if (ppDisp == nullptr) return E_POINTER;
  *ppDisp = nullptr;
  // Without a control there is nothing to extend, and creating an extender after Detach would
  // bring back what Detach released.
  if (!m_data->control) return E_UNEXPECTED;
  // The extender is made on first request and kept, so each caller gets the same object. It shares
  // m_data with the site, so both see the same name, place and visibility.
  if (!m_extender) {
    IDispatch* e = new (std::nothrow) Extender(m_data);
    if (e == nullptr) return E_OUTOFMEMORY;
    // Attach takes over the reference the new object starts with; a plain assignment would add a
    // second one and leak the extender.
    m_extender.Attach(e);
  }
  *ppDisp = m_extender;
  (*ppDisp)->AddRef();
  return S_OK;
}

STDMETHODIMP Site::TranslateAccelerator(MSG* pMsg, DWORD grfModifiers) {
  if (pMsg == nullptr) return E_POINTER;
  // Only Tab and Shift+Tab move the focus. With Ctrl or Alt down, or when WantsDialogKey claims
  // the key, S_FALSE leaves the message to the control.
  if (pMsg->message != WM_KEYDOWN || pMsg->wParam != VK_TAB || (grfModifiers & (KEYMOD_CONTROL | KEYMOD_ALT)) ||
      WantsDialogKey(pMsg))
    return S_FALSE;
  auto form = m_data->form.lock();
  if (!form) return S_FALSE;
  // Moving the focus runs code of controls, which may remove this site from the form; the extra
  // reference keeps it alive until the call returns.
  CComPtr<Site> keep(this);
  return form->MoveFocus(m_data.get(), (grfModifiers & KEYMOD_SHIFT) != 0) ? S_OK : S_FALSE;
}

STDMETHODIMP Site::ShowPropertyFrame() {
  if (!m_data->control) return E_UNEXPECTED;
  auto form = m_data->form.lock();
  // If the form is gone the property frame is still shown, only without an owner window.
  return ShowPropertyFrameFor(form ? form->window : nullptr, m_data->name.c_str(), m_data->control);
}

STDMETHODIMP Site::GetWindow(HWND* phwnd) {
  if (phwnd == nullptr) return E_POINTER;
  auto form = m_data->form.lock();
  *phwnd = form ? form->window : nullptr;
  return *phwnd ? S_OK : E_FAIL;
}

STDMETHODIMP Site::CanInPlaceActivate() {
  auto form = m_data->form.lock();
  if (!form || !form->window) return S_FALSE;
  // A control that Shows rejects, because it is hidden or invisible at run time, is refused
  // activation even if it asks for it itself.
  return form->Shows(*m_data) ? S_OK : S_FALSE;
}

STDMETHODIMP Site::OnInPlaceActivate() {
  // This flag, set by the control's callback and not by the code that sends the verb, is what
  // RefreshActivation, PlaceChanged and ControlWindow rely on. A control that declines to activate
  // therefore stays marked inactive.
  m_data->inPlaceActive = true;
  return S_OK;
}

STDMETHODIMP Site::OnUIActivate() {
  m_data->uiActive = true;
  return S_OK;
}

STDMETHODIMP Site::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                                    RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) {
  if (ppFrame == nullptr || ppDoc == nullptr || lprcPosRect == nullptr || lprcClipRect == nullptr)
    return E_POINTER;
  *ppFrame = nullptr;
  *ppDoc = nullptr;
  auto form = m_data->form.lock();
  if (!form || !form->window) return E_FAIL;
  // One frame serves all sites of the form. It is created when the first control activates, and it
  // holds the form weakly, so form and frame don't keep each other alive.
  if (!form->frame) {
    Frame* f = new (std::nothrow) Frame(form);
    if (f == nullptr) return E_OUTOFMEMORY;
    form->frame.Attach(f);
  }
  *ppFrame = form->frame;
  (*ppFrame)->AddRef();
  *lprcPosRect = m_data->Rect();
  ::GetClientRect(form->window, lprcClipRect);
  // The form has no accelerator table to share and is its own frame window, not an MDI
  // application.
  if (lpFrameInfo) {
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = form->window;
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
  }
  return S_OK;
}

STDMETHODIMP Site::OnUIDeactivate(BOOL) {
  m_data->uiActive = false;
  return S_OK;
}

STDMETHODIMP Site::OnInPlaceDeactivate() {
  m_data->inPlaceActive = false;
  // A control can't stay UI active without being in-place active, so both flags fall together,
  // even if OnUIDeactivate was not called before.
  m_data->uiActive = false;
  // The form draws the control from now on.
  if (auto form = m_data->form.lock()) form->Redraw();
  return S_OK;
}

STDMETHODIMP Site::DeactivateAndUndo() {
  CComQIPtr<IOleInPlaceObject> object(m_data->control);
  // Only the UI activation is ended; no undo state is kept. A missing control, or one without
  // IOleInPlaceObject, gives E_UNEXPECTED.
  return object ? object->UIDeactivate() : E_UNEXPECTED;
}

STDMETHODIMP Site::OnPosRectChange(LPCRECT lprcPosRect) {
  if (lprcPosRect == nullptr) return E_POINTER;
  // The control reports edges, while the place is kept as position and size: a rectangle from (10,
  // 20) to (110, 50) is stored as left 10, top 20, width 100, height 30. PlaceChanged then sends
  // the new rectangle back through SetObjectRects, which the control waits for before it moves.
  m_data->place = ControlPlace{lprcPosRect->left, lprcPosRect->top, RectWidth(*lprcPosRect),
                               RectHeight(*lprcPosRect)};
  if (auto form = m_data->form.lock()) form->PlaceChanged(*m_data);
  return S_OK;
}

STDMETHODIMP Site::GetTypeInfoCount(UINT* pctinfo) { return NoTypeInfoCount(pctinfo); }
STDMETHODIMP Site::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) { return NoTypeInfo(ppTInfo); }

STDMETHODIMP Site::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Only these ambients can be found by name. The others that Invoke answers, such as the grab
  // handles, are reached by their fixed DISPID.
  static constexpr NamedId kAmbient[] = {
      {u"BackColor", DISPID_AMBIENT_BACKCOLOR}, {u"DisplayName", DISPID_AMBIENT_DISPLAYNAME},
      {u"Font", DISPID_AMBIENT_FONT},           {u"ForeColor", DISPID_AMBIENT_FORECOLOR},
      {u"LocaleID", DISPID_AMBIENT_LOCALEID},   {u"UserMode", DISPID_AMBIENT_USERMODE},
  };
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  // Only names[0] can be a property; further names would be argument names, and ambients take
  // none. For {"Font", "x"} ids[0] is filled, ids[1] is DISPID_UNKNOWN and the call returns
  // DISP_E_UNKNOWNNAME.
  for (UINT i = 0; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (const auto& n : kAmbient)
      if (i == 0 && names[0] && SameName(names[0], n.name)) ids[0] = n.id;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

STDMETHODIMP Site::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                          UINT*) {
  // Ambients are read-only to the control: puts and plain method calls end here.
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  auto form = m_data->form.lock();
  if (!form) return DISP_E_MEMBERNOTFOUND;
  switch (id) {
    case DISPID_AMBIENT_USERMODE:
      SetBool(result, form->userMode);
      return S_OK;
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
      // Grab handles and hatching belong to design mode, hence the opposite of UserMode.
      SetBool(result, !form->userMode);
      return S_OK;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_MESSAGEREFLECT:
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
      SetBool(result, false);
      return S_OK;
    case DISPID_AMBIENT_BACKCOLOR:
      SetLong(result, static_cast<LONG>(form->backColor));
      return S_OK;
    case DISPID_AMBIENT_FORECOLOR:
      SetLong(result, static_cast<LONG>(form->foreColor));
      return S_OK;
    case DISPID_AMBIENT_LOCALEID:
      SetLong(result, static_cast<LONG>(LOCALE_USER_DEFAULT));
      return S_OK;
    case DISPID_AMBIENT_DISPLAYNAME:
      return SetBstr(result, m_data->name);
    case DISPID_AMBIENT_FONT:
      if (!form->font) return DISP_E_MEMBERNOTFOUND;
      if (result) {
        VariantInit(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = form->font;
        // The caller clears the VARIANT and so releases the font; without this reference it would
        // release the form's own.
        result->pdispVal->AddRef();
      }
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---------------------------------------------------------------------------
// Extender
// ---------------------------------------------------------------------------
void* Extender::Query(REFIID riid) {
  // Only these two interfaces are the extender's own. Others come straight from the control, so
  // calls through them don't pass the extender. After Detach nothing else can be obtained.
  if (riid == IID_IUnknown || riid == IID_IDispatch) return static_cast<IDispatch*>(this);
  if (!m_data->control) return nullptr;
  void* p = nullptr;
  if (FAILED(m_data->control->QueryInterface(riid, &p)) || p == nullptr) return nullptr;
  // Query takes its own reference; give back the one the control gave.
  static_cast<IUnknown*>(p)->Release();
  return p;
}

CComPtr<IDispatch> Extender::ControlDispatch() const {
  CComPtr<IDispatch> disp;
  // The result is empty when the control is detached or has no IDispatch; callers must test it.
  if (m_data->control) m_data->control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  return disp;
}

STDMETHODIMP Extender::GetTypeInfoCount(UINT* pctinfo) { return NoTypeInfoCount(pctinfo); }
STDMETHODIMP Extender::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) { return NoTypeInfo(ppTInfo); }

STDMETHODIMP Extender::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_POINTER;
  if (names[0] != nullptr) {
    for (const auto& n : kExtenderNames) {
      if (SameName(names[0], n.name)) {
        ids[0] = n.id;
        // The extender's properties take no named arguments, so extra names make the call fail
        // although ids[0] is already valid.
        for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    }
  }
  CComPtr<IDispatch> disp = ControlDispatch();
  if (!disp) {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // A name that isn't the extender's own is resolved by the control, and the id it returns comes
  // back to Invoke, which passes it on to the control.
  return disp->GetIDsOfNames(riid, names, count, lcid, ids);
}

STDMETHODIMP Extender::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  bool own = false;
  // The extender's ids take precedence: a control member with the same DISPID can't be reached
  // through the extender.
  for (const auto& n : kExtenderNames) own = own || n.id == id;
  if (!own) {
    CComPtr<IDispatch> disp = ControlDispatch();
    if (!disp) return DISP_E_MEMBERNOTFOUND;
    return disp->Invoke(id, riid, lcid, flags, params, result, excep, argErr);
  }
  SiteData& d = *m_data;
  // The get is tested first because callers may combine it with DISPATCH_METHOD when the syntax
  // doesn't tell a read from a call.
  if (flags & DISPATCH_PROPERTYGET) {
    switch (id) {
      case DISPID_EXTENDER_NAME:
        return SetBstr(result, d.name);
      case DISPID_EXTENDER_LEFT:
        SetLong(result, d.place.left);
        return S_OK;
      case DISPID_EXTENDER_TOP:
        SetLong(result, d.place.top);
        return S_OK;
      case DISPID_EXTENDER_WIDTH:
        SetLong(result, d.place.width);
        return S_OK;
      case DISPID_EXTENDER_HEIGHT:
        SetLong(result, d.place.height);
        return S_OK;
      case DISPID_EXTENDER_VISIBLE:
        SetBool(result, d.visible);
        return S_OK;
      case DISPID_EXTENDER_TAG:
        return SetBstr(result, d.tag);
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
  if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
  CComVariant v;
  // The type wanted follows from the property: text for Name and Tag, a Boolean for Visible, and a
  // LONG for the four that describe the place. PutOwn reads the matching union member without
  // checking vt, so it depends on this conversion.
  HRESULT hr = PutValue(params, id == DISPID_EXTENDER_NAME || id == DISPID_EXTENDER_TAG ? VT_BSTR
                                : id == DISPID_EXTENDER_VISIBLE                       ? VT_BOOL
                                                                                      : VT_I4,
                        &v);
  if (FAILED(hr)) return hr;
  hr = PutOwn(id, v);
  auto form = d.form.lock();
  // With the form gone the value is still stored and reported as success; there is just no window
  // to update.
  if (FAILED(hr) || !form) return hr;
  // A control hidden or shown again leaves or takes its window; one moved
  // takes its window along.
  if (id == DISPID_EXTENDER_VISIBLE)
    form->RefreshActivation();
  else if (id != DISPID_EXTENDER_NAME && id != DISPID_EXTENDER_TAG)
    form->PlaceChanged(d);
  return hr;
}

// Changes only the shared data. Invoke updates the window afterwards, so another caller has to do
// that itself.
HRESULT Extender::PutOwn(DISPID id, const CComVariant& v) {
  SiteData& d = *m_data;
  switch (id) {
    case DISPID_EXTENDER_NAME: {
      // A null BSTR is a valid empty string, and SysStringLen gives 0 for it. Taking the length
      // from the BSTR also keeps embedded null characters.
      std::u16string name(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      auto form = d.form.lock();
      if (name.empty()) return LR_E_FORM_NAME;
      if (form) {
        Site* other = form->Find(name);
        // Names are unique within a form, but giving a control the name it already has must
        // succeed, so a match on this same data is let through.
        if (other && other->Data().get() != &d) return LR_E_FORM_NAME;
      }
      d.name = name;
      return S_OK;
    }
    case DISPID_EXTENDER_LEFT:
      d.place.left = v.lVal;
      return S_OK;
    case DISPID_EXTENDER_TOP:
      d.place.top = v.lVal;
      return S_OK;
    case DISPID_EXTENDER_WIDTH:
      d.place.width = v.lVal;
      return S_OK;
    case DISPID_EXTENDER_HEIGHT:
      d.place.height = v.lVal;
      return S_OK;
    case DISPID_EXTENDER_VISIBLE:
      // Any value but VARIANT_FALSE counts as true.
      d.visible = v.boolVal != VARIANT_FALSE;
      return S_OK;
    case DISPID_EXTENDER_TAG:
      d.tag.assign(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

// ---------------------------------------------------------------------------
// Container
// ---------------------------------------------------------------------------
void* Container::Query(REFIID riid) {
  // IOleContainer derives from IParseDisplayName, so one pointer serves all three.
  if (riid == IID_IUnknown || riid == IID_IOleContainer || riid == IID_IParseDisplayName)
    return static_cast<IOleContainer*>(this);
  return nullptr;
}

STDMETHODIMP Container::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) {
  if (pchEaten) *pchEaten = 0;
  if (ppmkOut) *ppmkOut = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP Container::EnumObjects(DWORD grfFlags, IEnumUnknown** ppenum) {
  if (ppenum == nullptr) return E_POINTER;
  *ppenum = nullptr;
  std::vector<CComPtr<IUnknown>> items;
  try {
    auto form = m_form.lock();
    // Without OLECONTF_EMBEDDINGS, or with the form gone, the caller gets an empty enumerator and
    // S_OK, not an error.
    if (form && (grfFlags & OLECONTF_EMBEDDINGS)) {
      for (const auto& site : form->sites)
        if (site->Data()->control) items.emplace_back(site->Data()->control.p);
    }
    *ppenum = new EnumUnknown(std::move(items));
  } catch (const std::bad_alloc&) {
    // Exceptions must not cross a COM boundary. Both growing the vector and creating the
    // enumerator can throw, and *ppenum is still null in either case.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------
void* Frame::Query(REFIID riid) {
  // These interfaces form a single inheritance chain, so the most derived pointer is valid for
  // each of them.
  if (riid == IID_IUnknown || riid == IID_IOleWindow || riid == IID_IOleInPlaceUIWindow ||
      riid == IID_IOleInPlaceFrame)
    return static_cast<IOleInPlaceFrame*>(this);
  return nullptr;
}

STDMETHODIMP Frame::GetWindow(HWND* phwnd) {
  if (phwnd == nullptr) return E_POINTER;
  auto form = m_form.lock();
  *phwnd = form ? form->window : nullptr;
  return *phwnd ? S_OK : E_FAIL;
}

STDMETHODIMP Frame::SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR) {
  // A null pointer is how a control withdraws as the active object, so it is stored like any
  // other.
  if (auto form = m_form.lock()) form->activeObject = pActiveObject;
  return S_OK;
}

STDMETHODIMP Frame::EnableModeless(BOOL fEnable) {
  auto form = m_form.lock();
  if (!form) return S_OK;
  // The calls nest, so they are counted: after FALSE, FALSE, TRUE the count is 1 and the form is
  // still disabled for modeless use. A surplus TRUE leaves it at 0.
  if (fEnable)
    form->modelessOff = form->modelessOff > 0 ? form->modelessOff - 1 : 0;
  else
    ++form->modelessOff;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Form state
// ---------------------------------------------------------------------------
bool FormState::Shows(SiteData& d) const {
  if (!d.visible || !d.control) return false;
  // A control marked invisible at run time is still shown in design mode, where it has to be
  // selected and edited.
  return !userMode || !(MiscStatusOf(d) & OLEMISC_INVISIBLEATRUNTIME);
}

void FormState::RefreshActivation() {
  // Activation needs a parent window, so before the window exists this does nothing and has to be
  // called again once it does.
  if (!window) return;
  // A copy: a control may change the form while it activates.
  std::vector<CComPtr<Site>> all = sites;
  for (const auto& site : all) {
    SiteData& d = *site->Data();
    if (!d.control) continue;
    bool shown = Shows(d);
    // Compares what is with what should be, so repeated calls are harmless: an active control that
    // is shown is left alone. Controls without OLEMISC_ACTIVATEWHENVISIBLE are not activated here;
    // the form draws them. The site's callbacks update inPlaceActive during these calls.
    if (d.inPlaceActive && !shown) {
      CComQIPtr<IOleInPlaceObject> object(d.control);
      if (object) object->InPlaceDeactivate();
    } else if (!d.inPlaceActive && shown && (MiscStatusOf(d) & OLEMISC_ACTIVATEWHENVISIBLE)) {
      CComQIPtr<IOleObject> object(d.control);
      RECT rc = d.Rect();
      if (object) object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, window, &rc);
    }
  }
  Redraw();
}

void FormState::PlaceChanged(SiteData& d) const {
  // An inactive control has no window to move; the stored place is used when it is next drawn or
  // activated.
  if (d.inPlaceActive) {
    CComQIPtr<IOleInPlaceObject> object(d.control);
    RECT rc = d.Rect();
    RECT clip{};
    if (window) ::GetClientRect(window, &clip);
    if (object) object->SetObjectRects(&rc, &clip);
  }
  Redraw();
}

HWND FormState::ControlWindow(const SiteData& d) {
  // The window is asked for anew each time, since a control may recreate it. Null covers an
  // inactive control, a failed call and a handle that is no longer a window.
  if (!d.inPlaceActive || !d.control) return nullptr;
  CComQIPtr<IOleInPlaceObject> object(d.control);
  HWND h = nullptr;
  if (!object || FAILED(object->GetWindow(&h))) return nullptr;
  return ::IsWindow(h) ? h : nullptr;
}

// Walks the sites in the order of the form's list, starting next to from. Returns false if the
// focus found no target here, in which case Site::TranslateAccelerator reports the key as not
// handled.
bool FormState::MoveFocus(const SiteData* from, bool previous) {
  std::vector<CComPtr<Site>> stops;
  for (const auto& site : sites) {
    const SiteData& d = *site->Data();
    HWND h = ControlWindow(d);
    // The starting control is listed even if its window is missing, hidden or disabled, because
    // its position decides which stop comes next.
    if (site->Data().get() == from || (h && ::IsWindowVisible(h) && ::IsWindowEnabled(h))) stops.push_back(site);
  }
  auto at = std::find_if(stops.begin(), stops.end(), [&](const CComPtr<Site>& s) { return s->Data().get() == from; });
  // A top-level form wraps around at its ends. One inside another window gives up there, so that
  // the focus can leave it.
  const bool alone = window == nullptr || ::GetParent(window) == nullptr;
  std::ptrdiff_t n = static_cast<std::ptrdiff_t>(stops.size());
  // If from isn't on the form, the index lies just outside the list: forward starts at -1 and
  // tries 0 first, backward starts at n and tries n - 1 first.
  std::ptrdiff_t i = at == stops.end() ? (previous ? n : -1) : at - stops.begin();
  // k runs up to n, so the last stop tried is the starting one itself; a lone control gets the
  // focus again.
  for (std::ptrdiff_t k = 1; k <= n; ++k) {
    std::ptrdiff_t j = previous ? i - k : i + k;
    if (j < 0 || j >= n) {
      if (!alone) return false;
      // Adding n before the second % is needed since C++ keeps the sign of the dividend: with n =
      // 3, going back from 0 gives j = -1, -1 % 3 = -1, and (-1 + 3) % 3 = 2. Forward from 2, j =
      // 3 becomes 0.
      j = (j % n + n) % n;
    }
    // A starting control listed only for its position can't take the focus and is passed over.
    if (stops[static_cast<std::size_t>(j)]->Data().get() == from && !ControlWindow(*from)) continue;
    Focus(stops[static_cast<std::size_t>(j)]);
    return true;
  }
  return false;
}

void FormState::Focus(Site* site) {
  // Activation may make the control change the form; this reference keeps the site, and with it
  // the data behind d, alive to the end. The locked form below does the same for the form.
  CComPtr<Site> keep(site);
  SiteData& d = *site->Data();
  CComQIPtr<IOleObject> object(d.control);
  auto form = d.form.lock();
  if (object && form) {
    RECT rc = d.Rect();
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site, 0, form->window, &rc);
  }
  // The control's window takes the focus even when it holds it already
  // (Tab came round to the same control): the control chooses the part
  // that gets it.
  if (HWND h = ControlWindow(d)) ::SetFocus(h);
}

void FormState::Redraw() const {
  // Only marks the whole client area for painting, so several calls in a row lead to one repaint
  // later.
  if (window) ::InvalidateRect(window, nullptr, TRUE);
}

Site* FormState::Find(std::u16string_view name) const {
  // Compares exactly, case included, unlike SameName. The pointer returned carries no reference of
  // its own, so a caller that runs control code must take one.
  for (const auto& site : sites)
    if (site->Data()->name == name) return site;
  return nullptr;
}

void FormState::NotifyAmbient(DISPID dispid) const {
  // Works on a copy because a control may change the form while it handles the notice. It
  // typically reads the ambient back through Site::Invoke during the call, so the new value must
  // be stored in the form before this runs.
  std::vector<CComPtr<IUnknown>> controls;
  for (const auto& site : sites)
    if (site->Data()->control) controls.emplace_back(site->Data()->control.p);
  for (const auto& c : controls) {
    CComQIPtr<IOleControl> control(c);
    if (control) control->OnAmbientPropertyChange(dispid);
  }
}

}  // namespace lr::ole

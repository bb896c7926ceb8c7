/*
 * Runs a composite ActiveX control that hosts three child controls, a database tree, a field list
 * and a condition tree, with a toolbar for each and a Run button. CUICmb stores the property
 * values itself; ChangeHook and ApplyProperty hand them to the children by name. The children live
 * only as long as the dialog window: OnInitDialog makes them and replays the stored values,
 * OnDestroyWindow drops them. Window messages come from CComboWindow to OnWindowMessage, and
 * clicks go on to OnCommand, which calls the children or the query behind them.
 */
#include "ctl/UICmb.h"

#include <cstring>

#include "com/strconv.h"
#include "ctl/ComboModule.h"
#include "lr_i.h"
#include "ole/ContainerControls.h"
#include "ole/PropsXml.h"
#include "res/res.h"
#include "ui/dialogs.h"
#include "ui/drawing.h"
#include "ui/gdi.h"
#include "ui/placement.h"

const CLSID CLSID_StockFontPage = MakeGuid(0x7EBDAAE0, 0x8120, 0x11CF, 0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10);
const CLSID CLSID_StockColorPage = MakeGuid(0x7EBDAAE1, 0x8120, 0x11CF, 0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10);

namespace {

// The three children are known by index throughout: 0 is DBTree, 1 is FList, 2 is FTree. These
// tables and m_hosts, m_toolbars, m_images and m_masks all follow that order, so a change of order
// has to be made in all of them at once.
constexpr LPCOLESTR kChildClsids[3] = {u"{83130964-10C0-4BD5-854D-82F50AEB04AA}",
                                       u"{87C7F57D-3539-42A4-9E3D-C8AAAE7D0FBE}",
                                       u"{65CA85DB-6591-4119-A1FD-6D258915F43A}"};
constexpr LPCOLESTR kChildNames[3] = {u"DBTree", u"FList", u"FTree"};
constexpr int kHostIds[3] = {IDC_HOST_DBTREE, IDC_HOST_FLIST, IDC_HOST_FTREE};
constexpr int kToolbarIds[3] = {IDC_TOOLBAR_DBT, IDC_TOOLBAR_FL, IDC_TOOLBAR_FT};
constexpr const char16_t* kToolbarBitmaps[3] = {u"TBDBTREE", u"TBFIELDLIST", u"TBFILTERTREE"};
// Each row ends with 0, which stops the loop in CreateToolbar; the longest row has seven commands,
// so eight columns just hold its end mark. A command's position is also its image number in the
// bitmap strip and its bit in the button mask: ID_FL_DESELECT at position 2 is shown by bit value
// 4.
constexpr int kToolbarCommands[3][8] = {
    {ID_DBT_COLLAPSEALL, ID_DBT_SHOWTABLE, ID_DBT_BLANKQUERY, 0},
    {ID_FL_MOVEUP, ID_FL_MOVEDOWN, ID_FL_DESELECT, ID_FL_CLEARSORT, ID_FL_ADDCONDITION, ID_FL_CLEARSELECTION, 0},
    {ID_FT_MOVEUP, ID_FT_MOVEDOWN, ID_FT_ADDSIMPLE, ID_FT_ADDCOMPLEX, ID_FT_DELETE, ID_FT_CHANGETYPE,
     ID_FT_CLEARCONDITIONS, 0},
};
// Snippet copy of each toolbar's row: DBTree, FList, FTree; then the Run row.
constexpr int kSnippetOfToolbar[3] = {2, 0, 1};

VARIANT_BOOL Bool(LONG flag) { return flag == 1 ? VARIANT_TRUE : VARIANT_FALSE; }
// Any non-zero value is true.
VARIANT_BOOL Truth(VARIANT_BOOL v) { return v != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE; }

HRESULT GetByName(IDispatch* d, LPCOLESTR name, VARIANT* out) {
  DISPID id = 0;
  auto* n = const_cast<LPOLESTR>(name);
  HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
}

HRESULT PutByName(IDispatch* d, LPCOLESTR name, const VARIANT& value) {
  DISPID id = 0;
  auto* n = const_cast<LPOLESTR>(name);
  HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // A bitwise copy is enough, because Invoke only borrows its arguments: nothing here clears arg,
  // and the caller still owns the string or object inside value.
  VARIANT arg = value;
  // A property put has to pass its value as a named argument with this DISPID; IDispatch
  // implementations commonly refuse a put without it.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

CComVariant I4(LONG v) {
  CComVariant r;
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}
CComVariant VBool(VARIANT_BOOL v) {
  CComVariant r;
  r.vt = VT_BOOL;
  r.boolVal = v;
  return r;
}

// A copy of a snippet on the heap, up to and including its end entry.
LayoutEntry* CopySnippet(const LayoutEntry* snippet) {
  // Counts entries with the end entry included: with the end mark at index 3 the loop stops at n =
  // 4. A snippet without a LAYOUT_TABLEEND entry would be read past its end.
  std::size_t n = 1;
  while (snippet[n - 1].flags != LAYOUT_TABLEEND) ++n;
  auto* copy = new LayoutEntry[n];
  std::copy(snippet, snippet + n, copy);
  return copy;
}

}  // namespace

BOOL CComboWindow::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  return m_owner->OnWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

CUICmb::CUICmb() {
  // The extent is the size of template 103 in its font's dialog units.
  if (auto t = lr::res::LoadDialogTemplate(_Module.GetResourceInstance(), CComboWindow::IDD)) {
    // DialogSize works in pixels while an OLE extent is in HIMETRIC units of 0.01 mm, hence the
    // conversion; at 96 dots per inch 96 pixels are 2540 units. Without the template the extent
    // keeps its initial value.
    SIZE px = lr::ui::DialogSize(*t);
    m_sizeExtent = SIZEL{lr::ui::PixelsToHimetric(px.cx), lr::ui::PixelsToHimetric(px.cy)};
  }
}

CUICmb::~CUICmb() = default;

HRESULT CUICmb::FinalConstruct() {
  FONTDESC fd;
  fd.lpstrName = const_cast<LPOLESTR>(u"MS Sans Serif");
  // A CY value counts ten-thousandths, so this is 8 points.
  fd.cySize.int64 = 8 * 10000;
  fd.sWeight = 400;
  fd.sCharset = 0;
  OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&m_pFont));
  return S_OK;
}

void CUICmb::FinalRelease() {
  // The window goes first, since its WM_DESTROY handling still works on the hosts, the layout and
  // the snippets. OnDestroyWindow has then already freed and nulled the snippets, so the loop
  // below finds something only if no such message came.
  InPlaceDeactivate();
  for (LayoutEntry*& s : m_snippets) {
    delete[] s;
    s = nullptr;
  }
  m_pFont.Release();
}

// ---- stock puts and forwarding -------------------------------------------------

template <class F>
HRESULT CUICmb::StockPut(DISPID dispid, F store) {
  // The container may veto the change: S_FALSE from a request-edit sink leaves the old value, with
  // no dirty mark and no notification.
  if (FireOnRequestEdit(dispid) == S_FALSE) return S_FALSE;
  store();
  SetDirty(true);
  // Runs after store(), because ApplyProperty reads the members and not the value put. Its result
  // is dropped on the way, so a put succeeds even with no window; OnInitDialog hands the stored
  // value over later.
  ChangeHook(dispid);
  FireViewChange();
  SendOnDataChange();
  return S_OK;
}

// Only the listed properties have a counterpart in the children; the others just notify. The list
// has to match the ids that ApplyProperty tests: an id missing here would be stored and announced
// but would not reach the children until the window is made again.
void CUICmb::ChangeHook(DISPID dispid) {
  switch (dispid) {
    case 100: case 300: case 301: case 302: case 303: case 304:
    case 313: case 314: case 315: case 316: case 317:
    case kDispAppearance: case kDispEnabled: case kDispTextColor: case kDispFont: case kDispBackColor:
      ApplyProperty(dispid);
      break;
    default:
      break;
  }
  FireOnChanged(dispid);
}

HRESULT CUICmb::GetChildControls(IDispatch** dbtree, IDispatch** flist, IDispatch** ftree) {
  // Each child that exists; E_FAIL when there is none at all.
  CComPtr<IDBTree> d;
  CComPtr<IFList> f;
  CComPtr<IFTree> t;
  get_DBTree(&d);
  get_FieldsList(&f);
  get_FilterTree(&t);
  // A getter that fails leaves its pointer null, so an absent child shows up as null in the output
  // and callers have to test each one. The outputs are written only on success, each with a
  // reference for the caller.
  if (!d && !f && !t) return E_FAIL;
  *dbtree = d.Detach();
  *flist = f.Detach();
  *ftree = t.Detach();
  return S_OK;
}

// Puts one named property on the chosen children in index order and stops at the first error, so
// children before the failing one keep the new value. With no child at all the result is E_FAIL,
// as it is while there is no window.
HRESULT CUICmb::PutOnChildren(LPCOLESTR name, const VARIANT& value, bool dbtree, bool flist, bool ftree) {
  CComPtr<IDispatch> c[3];
  HRESULT hr = GetChildControls(&c[0], &c[1], &c[2]);
  if (FAILED(hr)) return hr;
  bool targets[3] = {dbtree, flist, ftree};
  for (int i = 0; i < 3; ++i) {
    // A child that could not be made is left out.
    if (!targets[i] || !c[i]) continue;
    hr = PutByName(c[i], name, value);
    if (FAILED(hr)) return hr;
  }
  if (std::u16string_view(name) == u"Font")
    UpdateRunButtonFont();
  else
    SetDirty(true);
  return S_OK;
}

// Hands stored values to the children: -1 means all of them, any other number just the one
// property. It returns at the first failure, so with -1 a refused value also keeps the later ones
// from being sent. For example, 302 fails every other test and puts ActiveColor on the condition
// tree alone.
HRESULT CUICmb::ApplyProperty(DISPID dispid) {
  auto want = [&](DISPID d) { return dispid == -1 || dispid == d; };
  HRESULT hr = S_OK;
  if (want(100)) {
    CComVariant v(m_schemaName ? static_cast<BSTR>(m_schemaName) : nullptr);
    if (v.vt != VT_BSTR) {
      v.Clear();
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(u"");
    }
    if (FAILED(hr = PutOnChildren(u"SchemaControlName", v, true, true, true))) return hr;
  }
  if (want(kDispEnabled)) {
    if (FAILED(hr = PutOnChildren(u"Enabled", I4(m_bEnabled), true, true, true))) return hr;
    EnableOwnControls();
  }
  if (want(kDispAppearance) && FAILED(hr = PutOnChildren(u"Appearance", I4(m_nAppearance), true, true, true)))
    return hr;
  if (want(kDispFont)) {
    CComVariant v(static_cast<IDispatch*>(m_pFont));
    if (FAILED(hr = PutOnChildren(u"Font", v, true, true, true))) return hr;
  }
  // The colours travel as VT_I4 with their bits unchanged: the system colour 0x8000000F becomes a
  // negative LONG. The three flags name the targets in the order database tree, field list,
  // condition tree.
  struct Colour {
    DISPID id;
    LPCOLESTR name;
    OLE_COLOR* value;
    bool d, f, t;
  } colours[] = {
      {kDispBackColor, u"BackColor", &m_clrBackColor, true, true, true},
      {kDispTextColor, u"TextColor", &m_clrTextColor, true, true, true},
      {300, u"BackSelColor", &m_clrBackSelColor, true, true, true},
      {301, u"TextSelColor", &m_clrTextSelColor, true, true, true},
      {302, u"ActiveColor", &m_clrActiveColor, false, false, true},
      {303, u"BackInactiveColor", &m_clrBackInactiveColor, true, true, true},
  };
  for (const Colour& c : colours)
    if (want(c.id) && FAILED(hr = PutOnChildren(c.name, I4(static_cast<LONG>(*c.value)), c.d, c.f, c.t)))
      return hr;
  if (want(304)) {
    if (FAILED(hr = PutOnChildren(u"FontUseDefault", VBool(m_fontUseDefault), true, true, true))) return hr;
    UpdateRunButtonFont();
  }
  struct Switch {
    DISPID id;
    LPCOLESTR name;
    VARIANT_BOOL value;
    bool d, f, t;
  } switches[] = {
      {313, u"AllowSelectTable", m_allowSelectTable, true, false, false},
      {314, u"ShowHeader", m_showHeader, false, true, false},
      {315, u"ShowSortColumn", m_showSortColumn, false, true, false},
      {316, u"ShowSortOrderColumn", m_showSortOrderColumn, false, true, false},
      {317, u"ShowFullNames", m_showFullNames, false, true, true},
  };
  for (const Switch& s : switches)
    if (want(s.id) && FAILED(hr = PutOnChildren(s.name, VBool(s.value), s.d, s.f, s.t))) return hr;
  return S_OK;
}

void CUICmb::EnableOwnControls() {
  CComPtr<IDBTree> tree;
  if (FAILED(get_DBTree(&tree)) || !tree) return;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (FAILED(tree->get_Enabled(&enabled))) return;
  // Any non-zero value counts as enabled.
  BOOL on = enabled != VARIANT_FALSE;
  for (HWND h = ::GetWindow(m_hWndCD, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(h);
    // The hosts are left out because their children got Enabled through PutOnChildren; disabling a
    // host window would also cut off input to the child in it.
    if (id == IDC_HOST_DBTREE || id == IDC_HOST_FLIST || id == IDC_HOST_FTREE) continue;
    EnableWindow(h, on);
  }
}

void CUICmb::UpdateRunButtonFont() {
  if (!m_hWndCD || !m_run.IsWindow()) return;
  HFONT font = nullptr;
  if (m_fontUseDefault == VARIANT_TRUE) {
    font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  } else {
    CComQIPtr<IFont> f(m_pFont);
    if (!f || FAILED(f->get_hFont(&font))) return;
  }
  if (font) m_run.SetFont(font, TRUE);
}

// ---- properties -------------------------------------------------------------------

#define LR_GET(member, type)            \
  if (pVal == nullptr) return E_POINTER; \
  *pVal = static_cast<type>(member);     \
  return S_OK

// A stock property: the getter gives the stored value, the put asks,
// stores, marks dirty, passes it on and notifies (StockPut).
#define LR_STOCK_PROPERTY(name, type, member, dispid)                                  \
  STDMETHODIMP CUICmb::get_##name(type* pVal) { LR_GET(member, type); }               \
  STDMETHODIMP CUICmb::put_##name(type v) {                                           \
    return StockPut(dispid, [&] { member = v; });                                       \
  }

// A boolean stock property: any non-zero value put counts as true and is
// kept as VARIANT_TRUE.
#define LR_BOOL_PROPERTY(name, member, dispid)                                         \
  STDMETHODIMP CUICmb::get_##name(VARIANT_BOOL* pVal) { LR_GET(member, VARIANT_BOOL); } \
  STDMETHODIMP CUICmb::put_##name(VARIANT_BOOL v) {                                     \
    return StockPut(dispid, [&] { member = Truth(v); });                                \
  }

// Unlike StockPut, this does not ask the container first. The Run button is set here as well as in
// PutOnChildren, because that call ends early when there are no children.
STDMETHODIMP CUICmb::putref_Font(IFontDisp* pFont) {
  m_pFont = pFont;
  UpdateRunButtonFont();
  SetDirty(true);
  ChangeHook(kDispFont);
  FireViewChange();
  SendOnDataChange();
  return S_OK;
}
STDMETHODIMP CUICmb::put_Font(IFontDisp* pFont) { return putref_Font(pFont); }
STDMETHODIMP CUICmb::get_Font(IFontDisp** ppFont) {
  if (ppFont == nullptr) return E_POINTER;
  *ppFont = m_pFont;
  if (*ppFont) (*ppFont)->AddRef();
  return S_OK;
}
LR_BOOL_PROPERTY(Enabled, m_bEnabled, kDispEnabled)
LR_STOCK_PROPERTY(Appearance, short, m_nAppearance, kDispAppearance)
LR_STOCK_PROPERTY(BackColor, OLE_COLOR, m_clrBackColor, kDispBackColor)
LR_STOCK_PROPERTY(TextColor, OLE_COLOR, m_clrTextColor, kDispTextColor)
LR_STOCK_PROPERTY(BackSelColor, OLE_COLOR, m_clrBackSelColor, 300)
LR_STOCK_PROPERTY(TextSelColor, OLE_COLOR, m_clrTextSelColor, 301)
LR_STOCK_PROPERTY(ActiveColor, OLE_COLOR, m_clrActiveColor, 302)
LR_STOCK_PROPERTY(BackInactiveColor, OLE_COLOR, m_clrBackInactiveColor, 303)
LR_BOOL_PROPERTY(FontUseDefault, m_fontUseDefault, 304)
LR_BOOL_PROPERTY(AllowSelectTable, m_allowSelectTable, 313)
LR_BOOL_PROPERTY(ShowHeader, m_showHeader, 314)
LR_BOOL_PROPERTY(ShowSortColumn, m_showSortColumn, 315)
LR_BOOL_PROPERTY(ShowSortOrderColumn, m_showSortOrderColumn, 316)
LR_BOOL_PROPERTY(ShowFullNames, m_showFullNames, 317)

HRESULT CUICmb::VisibilityPut(DISPID dispid, LONG& flag, VARIANT_BOOL value) {
  // Only VARIANT_TRUE counts as true here, unlike in Truth, which takes any non-zero value. A put
  // of the state already held returns with no new layout, dirty mark or notification.
  LONG v = value == VARIANT_TRUE ? 1 : 0;
  if (v == flag) return S_OK;
  flag = v;
  RebuildLayout();
  // A host saves what changed: the control is dirty and says so.
  SetDirty(true);
  FireOnChanged(dispid);
  return S_OK;
}
STDMETHODIMP CUICmb::get_ToolbarDBTVisible(VARIANT_BOOL* pVal) { LR_GET(Bool(m_tbDBTVisible), VARIANT_BOOL); }
STDMETHODIMP CUICmb::put_ToolbarDBTVisible(VARIANT_BOOL v) { return VisibilityPut(305, m_tbDBTVisible, v); }
STDMETHODIMP CUICmb::get_ToolbarFLVisible(VARIANT_BOOL* pVal) { LR_GET(Bool(m_tbFLVisible), VARIANT_BOOL); }
STDMETHODIMP CUICmb::put_ToolbarFLVisible(VARIANT_BOOL v) { return VisibilityPut(306, m_tbFLVisible, v); }
STDMETHODIMP CUICmb::get_ToolbarFTVisible(VARIANT_BOOL* pVal) { LR_GET(Bool(m_tbFTVisible), VARIANT_BOOL); }
STDMETHODIMP CUICmb::put_ToolbarFTVisible(VARIANT_BOOL v) { return VisibilityPut(307, m_tbFTVisible, v); }
STDMETHODIMP CUICmb::get_RunButtonVisible(VARIANT_BOOL* pVal) { LR_GET(Bool(m_runVisible), VARIANT_BOOL); }
STDMETHODIMP CUICmb::put_RunButtonVisible(VARIANT_BOOL v) { return VisibilityPut(308, m_runVisible, v); }

HRESULT CUICmb::MaskPut(DISPID dispid, unsigned short& mask, short value, unsigned short all) {
  // Bits without a button are dropped: 7, 63 and 127 cover the three, six and seven buttons of the
  // toolbars. A put of -1 on the field list is 0xFFFF & 63 = 63, which shows all six and reads
  // back as 63.
  auto v = static_cast<unsigned short>(static_cast<unsigned short>(value) & all);
  bool changed = v != mask;
  mask = v;
  ApplyButtonMasks();
  if (changed) {
    SetDirty(true);
    FireOnChanged(dispid);
  }
  return S_OK;
}
STDMETHODIMP CUICmb::get_TButtonsVisibleDBT(short* pVal) { LR_GET(m_masks[0], short); }
STDMETHODIMP CUICmb::put_TButtonsVisibleDBT(short v) { return MaskPut(309, m_masks[0], v, 7); }
STDMETHODIMP CUICmb::get_TButtonsVisibleFL(short* pVal) { LR_GET(m_masks[1], short); }
STDMETHODIMP CUICmb::put_TButtonsVisibleFL(short v) { return MaskPut(310, m_masks[1], v, 63); }
STDMETHODIMP CUICmb::get_TButtonsVisibleFT(short* pVal) { LR_GET(m_masks[2], short); }
STDMETHODIMP CUICmb::put_TButtonsVisibleFT(short v) { return MaskPut(311, m_masks[2], v, 127); }

STDMETHODIMP CUICmb::get_CheckQuery(VARIANT_BOOL* pVal) { LR_GET(Bool(m_checkQuery), VARIANT_BOOL); }
STDMETHODIMP CUICmb::put_CheckQuery(VARIANT_BOOL v) {
  LONG flag = v == VARIANT_TRUE ? 1 : 0;
  if (flag == m_checkQuery) return S_OK;
  m_checkQuery = flag;
  SetDirty(true);
  FireOnChanged(312);
  return S_OK;
}

STDMETHODIMP CUICmb::get_SchemaControlName(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = m_schemaName.Copy();
  if (*pVal == nullptr) *pVal = SysAllocString(u"");
  return S_OK;
}
STDMETHODIMP CUICmb::put_SchemaControlName(BSTR v) {
  m_schemaName = v;
  SetDirty(true);
  ChangeHook(100);
  return S_OK;
}

STDMETHODIMP CUICmb::get_SchemaControl(IDispatch** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CComPtr<IDBTree> tree;
  HRESULT hr = get_DBTree(&tree);
  if (FAILED(hr)) return hr;
  return tree->get_SchemaControl(pVal);
}
STDMETHODIMP CUICmb::put_SchemaControl(IDispatch* v) {
  if (v == nullptr) return E_POINTER;
  CComPtr<IDBTree> d;
  CComPtr<IFList> f;
  CComPtr<IFTree> t;
  get_DBTree(&d);
  get_FieldsList(&f);
  get_FilterTree(&t);
  if (!d && !f && !t) return E_FAIL;
  HRESULT hr;
  // The object goes to each child that exists and is not stored here. A failure stops the
  // sequence, with earlier children already connected to the new schema.
  if (d && FAILED(hr = d->put_SchemaControl(v))) return hr;
  if (f && FAILED(hr = f->put_SchemaControl(v))) return hr;
  if (t && FAILED(hr = t->put_SchemaControl(v))) return hr;
  return S_OK;
}

// The three typed getters end here. The result is E_FAIL with a null pointer when there is no
// window, no host, no control under that name or no such interface; on success QueryInterface has
// given the caller a reference to release.
HRESULT CUICmb::ChildGetter(int index, REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!m_hWndCD) return E_FAIL;
  auto& host = m_hosts[static_cast<std::size_t>(index)];
  if (!host) return E_FAIL;
  CComPtr<IUnknown> control;
  if (FAILED(host->GetControl(kChildNames[index], &control)) || !control) return E_FAIL;
  if (FAILED(control->QueryInterface(iid, ppv)) || *ppv == nullptr) return E_FAIL;
  return S_OK;
}
STDMETHODIMP CUICmb::get_DBTree(IDBTree** pVal) {
  return ChildGetter(0, IID_IDBTree, reinterpret_cast<void**>(pVal));
}
STDMETHODIMP CUICmb::get_FieldsList(IFList** pVal) {
  return ChildGetter(1, IID_IFList, reinterpret_cast<void**>(pVal));
}
STDMETHODIMP CUICmb::get_FilterTree(IFTree** pVal) {
  return ChildGetter(2, IID_IFTree, reinterpret_cast<void**>(pVal));
}

// ---- property browsing --------------------------------------------------------------

namespace {
const PerPropertyItem kAppearanceItems[] = {{0, u"Flat"}, {1, u"3D"}, {0, nullptr}};
const PerPropertyTable kPerPropertyTable[] = {{kDispAppearance, kAppearanceItems}, {0, nullptr}};
}  // namespace

STDMETHODIMP CUICmb::GetDisplayString(DISPID dispID, BSTR* pBstr) {
  return GetPerPropertyDisplayString(kPerPropertyTable, static_cast<ILrUICombo*>(this), dispID, pBstr, false);
}
STDMETHODIMP CUICmb::MapPropertyToPage(DISPID, CLSID*) { return E_NOTIMPL; }
STDMETHODIMP CUICmb::GetPredefinedStrings(DISPID dispID, CALPOLESTR* pCaStringsOut, CADWORD* pCaCookiesOut) {
  // SchemaControlName has no fixed list: its choices are the names of the container's controls
  // that support ISchema. The cookies given out here come back in GetPredefinedValue, so both
  // methods have to pick the same source for a dispid.
  if (dispID == 100) return GetContainerControlNames(m_spClientSite, IID_ISchema, pCaStringsOut, pCaCookiesOut);
  return GetPerPropertyStrings(kPerPropertyTable, dispID, pCaStringsOut, pCaCookiesOut, true);
}
STDMETHODIMP CUICmb::GetPredefinedValue(DISPID dispID, DWORD dwCookie, VARIANT* pVarOut) {
  if (dispID == 100) return GetContainerControlNameValue(m_spClientSite, IID_ISchema, dwCookie, pVarOut);
  return GetPerPropertyValue(kPerPropertyTable, dispID, dwCookie, pVarOut, true);
}

// ---- persistence ------------------------------------------------------------------

HRESULT CUICmb::IPersistStreamInit_Load(IStream* stream) {
  HRESULT hr = LoadPropsFromXml(stream, GetPropertyMap(), this, GetUnknown());
  if (SUCCEEDED(hr)) SetDirty(false);
  return hr;
}

HRESULT CUICmb::IPersistStreamInit_Save(IStream* stream, BOOL clearDirty) {
  HRESULT hr = SavePropsToXml(stream, clearDirty, GetPropertyMap(), this, GetUnknown());
  if (clearDirty) SetDirty(false);
  return hr;
}

// ---- drawing and activation ---------------------------------------------------------

HRESULT CUICmb::OnDraw(lr::ole::DrawInfo& di) {
  if (m_bInPlaceActive && m_hWndCD) return S_OK;
  RECT rc{di.bounds.left, di.bounds.top, di.bounds.right, di.bounds.bottom};
  HGDIOBJ oldPen = SelectObject(di.hdcDraw, GetStockObject(BLACK_PEN));
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  HGDIOBJ oldBrush = SelectObject(di.hdcDraw, grey);
  Rectangle(di.hdcDraw, rc.left, rc.top, rc.right, rc.bottom);
  SetTextColor(di.hdcDraw, GetSysColor(COLOR_BTNFACE));
  SetBkMode(di.hdcDraw, TRANSPARENT);
  DrawText(di.hdcDraw, u"Lorimer combo control", &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  // The old brush has to be back in the DC before DeleteObject, since GDI does not delete a brush
  // that is still selected.
  SelectObject(di.hdcDraw, oldPen);
  SelectObject(di.hdcDraw, oldBrush);
  DeleteObject(grey);
  return S_OK;
}

HWND CUICmb::CreateControlWindow(HWND parent, const RECT& pos) {
  auto window = std::make_unique<CComboWindow>(this);
  window->SetResourceModule(_Module.GetResourceInstance());
  CComVariant back;
  COLORREF bk = GetSysColor(COLOR_BTNFACE);
  if (SUCCEEDED(GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, &back)) && SUCCEEDED(back.ChangeType(VT_I4)))
    OleTranslateColor(static_cast<OLE_COLOR>(back.lVal), nullptr, &bk);
  m_background = bk;
  m_window = std::move(window);
  // WM_INITDIALOG makes the children (OnInitDialog).
  HWND h = m_window->Create(parent);
  if (!h) {
    m_window.reset();
    m_hWndCD = nullptr;
    return nullptr;
  }
  ::SetWindowPos(h, nullptr, pos.left, pos.top, RectWidth(pos), RectHeight(pos), SWP_NOZORDER | SWP_NOACTIVATE);
  return h;
}

STDMETHODIMP CUICmb::InPlaceDeactivate() {
  // The base class goes first; a window object still left after it is destroyed here, which leads
  // through WM_DESTROY to OnDestroyWindow. A second call finds m_window null and only runs the
  // base.
  HRESULT hr = IOleInPlaceObjectImpl<CUICmb>::InPlaceDeactivate();
  if (m_window) {
    m_window->DestroyWindow();
    m_window.reset();
  }
  return hr;
}

HRESULT CUICmb::OnDoVerb(LONG verb, const RECT* pos) {
  RefreshUserMode();
  // The schema is connected on in-place activation and, in user mode, on the primary verb. It has
  // to wait until the base call has activated the control, because the children do not exist
  // before the window does.
  bool bind = verb == OLEIVERB_INPLACEACTIVATE || (verb == OLEIVERB_PRIMARY && m_bUserMode);
  HRESULT hr = IOleObjectImpl<CUICmb>::OnDoVerb(verb, pos);
  if (SUCCEEDED(hr) && bind && m_bInPlaceActive) {
    ConnectSchemaByName();
    FireViewChange();
  }
  return hr;
}

HRESULT CUICmb::OnAmbientChanged(DISPID dispid) {
  // DISPID_UNKNOWN says that several ambient properties may have changed, so the colour is read
  // again then too. If it cannot be read, m_background keeps its value.
  if (dispid == DISPID_AMBIENT_BACKCOLOR || dispid == DISPID_UNKNOWN) {
    CComVariant back;
    if (SUCCEEDED(GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, &back)) && SUCCEEDED(back.ChangeType(VT_I4)))
      OleTranslateColor(static_cast<OLE_COLOR>(back.lVal), nullptr, &m_background);
    FireViewChange();
  }
  return S_OK;
}

// Finds the container's control that bears the schema name and gives it to the children that
// exist. It does nothing in design mode, and any failure ends it quietly, so a name that matches
// no control just leaves the children as they were.
void CUICmb::ConnectSchemaByName() {
  RefreshUserMode();
  if (!m_bUserMode) return;
  CComPtr<IDispatch> c[3];
  if (FAILED(GetChildControls(&c[0], &c[1], &c[2]))) return;
  // The name as the first child that exists holds it (the database tree).
  IDispatch* first = c[0] ? c[0].p : c[1] ? c[1].p : c[2].p;
  CComVariant name;
  if (FAILED(GetByName(first, u"SchemaControlName", &name)) || FAILED(name.ChangeType(VT_BSTR))) return;
  CComPtr<IDispatch> schema;
  if (FAILED(FindContainerControlByName(m_spClientSite, name.bstrVal, IID_ISchema, &schema)) || !schema) return;
  CComVariant v(static_cast<IDispatch*>(schema));
  for (auto& child : c)
    if (child && FAILED(PutByName(child, u"SchemaControl", v))) return;
}

// ---- the window -------------------------------------------------------------------

void CUICmb::OnInitDialog() {
  HWND dlg = m_hWndCD;
  // The template's Run button.
  m_run = CButton(GetDlgItem(dlg, IDC_RUN));
  m_layout.SetTable(LayoutTable);
  for (int i = 0; i < 3; ++i) {
    auto& host = m_hosts[static_cast<std::size_t>(i)];
    host = std::make_unique<lr::ole::Form>();
    host->SetUserMode(m_bUserMode);
    CComPtr<IUnknown> control;
    HWND h = host->CreateHostWindow(dlg, RECT{}, kChildClsids[i], kChildNames[i], &control);
    m_childResult[static_cast<std::size_t>(i)] = h ? S_OK : REGDB_E_CLASSNOTREG;
    // A child that cannot be made leaves its host window empty; the others
    // are made and work all the same.
    if (!h) h = host->CreateFormWindow(dlg, RECT{});
    if (h) {
      SetDlgCtrlID(h, kHostIds[i]);
      ModifyStyle(h, 0, WS_TABSTOP);
    }
  }
  HWND dbt = GetDlgItem(dlg, IDC_HOST_DBTREE), fl = GetDlgItem(dlg, IDC_HOST_FLIST),
       ft = GetDlgItem(dlg, IDC_HOST_FTREE);
  // The tab order: field list, condition tree, database tree, Run.
  UINT z = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  // SetWindowPos puts a window right behind the one named second, so the field list stays put and
  // the chain becomes list, condition tree, database tree, Run. FirstTabStop depends on Run being
  // the last tab stop.
  SetWindowPos(ft, fl, 0, 0, 0, 0, z);
  SetWindowPos(dbt, ft, 0, 0, 0, 0, z);
  SetWindowPos(m_run, dbt, 0, 0, 0, 0, z);
  ApplyProperty(-1);
  UpdateRunButtonFont();
  m_splitV.Create(dlg, RECT{}, &m_layout, IDC_SPLIT_V);
  m_splitH.Create(dlg, RECT{}, &m_layout, IDC_SPLIT_H);
  // The copies are needed because CreateToolbar writes the button height into them. They have to
  // exist before the toolbars are made, and the heights have to be in place before RebuildLayout
  // patches them into the table.
  const LayoutEntry* snippets[4] = {SnippetFLToolbar, SnippetFTToolbar, SnippetDBTToolbar, SnippetRunRow};
  for (std::size_t i = 0; i < 4; ++i) {
    delete[] m_snippets[i];
    m_snippets[i] = CopySnippet(snippets[i]);
  }
  for (int i = 0; i < 3; ++i)
    if (!CreateToolbar(i)) break;
  RebuildLayout();
  ApplyButtonMasks();
  // Repeated because ApplyProperty ran before the toolbars and splitters existed, so these have
  // not had their enabled state yet.
  EnableOwnControls();
  m_layout.OnSize(dlg);
}

// Makes one toolbar from its bitmap strip. OnInitDialog stops at the first false, so one missing
// bitmap also leaves out the toolbars after it; ApplyButtonMasks passes over those.
bool CUICmb::CreateToolbar(int index) {
  auto i = static_cast<std::size_t>(index);
  HMODULE res = _Module.GetResourceInstance();
  HRSRC r = FindResourceW(res, kToolbarBitmaps[i], RT_BITMAP);
  if (!r) return false;
  HBITMAP strip = LoadBitmapFromBytes(LockResource(LoadResource(res, r)), SizeofResource(res, r));
  if (!strip) return false;
  SIZE size{};
  GetBitmapSize(strip, &size);
  // The strip's top-left pixel gives the transparent colour.
  bool ok = m_images[i].CreateFromBitmap(strip, size.cy, GetBitmapPixel(strip, 0, 0));
  DeleteObject(strip);
  if (!ok) return false;
  HWND tb = m_toolbars[i].Create(m_hWndCD, RECT{}, WS_CHILD | WS_VISIBLE, 0, static_cast<UINT>(kToolbarIds[i]));
  if (!tb) return false;
  m_toolbars[i].SetImageList(m_images[i]);
  for (int b = 0; kToolbarCommands[i][b] != 0; ++b) {
    TBBUTTON button;
    button.iBitmap = b;
    button.idCommand = kToolbarCommands[i][b];
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = BTNS_BUTTON;
    m_toolbars[i].AddButtons(1, &button);
  }
  // A visible toolbar row is exactly one button high.
  DWORD buttonSize = m_toolbars[i].GetButtonSize();
  // The snippets are in another order than the toolbars: toolbar 0, DBTree, writes its height to
  // m_snippets[2]. With a button size of 24 by 22 the high word, 22, is stored.
  m_snippets[static_cast<std::size_t>(kSnippetOfToolbar[i])][0].param = HIWORD(buttonSize);
  return true;
}

void CUICmb::RebuildLayout() {
  if (!m_layout.Table()) return;
  // Every rebuild starts again from LayoutTable and patches all four places, so the outcome
  // depends on the current flags and not on which rows were shown before.
  m_layout.SetTable(LayoutTable);
  LayoutEntry* t = m_layout.Table();
  PatchLayoutTable(t, kLayoutRowFLToolbar, 1, m_snippets[0], m_tbFLVisible == 1);
  PatchLayoutTable(t, kLayoutRowFTToolbar, 1, m_snippets[1], m_tbFTVisible == 1);
  PatchLayoutTable(t, kLayoutRowDBTToolbar, 1, m_snippets[2], m_tbDBTVisible == 1);
  PatchLayoutTable(t, kLayoutRowRun, kLayoutRunRowCount, m_snippets[3], m_runVisible == 1);
  m_layout.Relink();
  if (m_hWndCD) m_layout.OnSize(m_hWndCD);
}

// Bit b of a mask belongs to button b. With mask 5 on the DBTree toolbar, bits 0 and 2 are set, so
// ID_DBT_SHOWTABLE alone is hidden. All buttons are shown first and the unset ones hidden after,
// so the earlier mask leaves no trace.
void CUICmb::ApplyButtonMasks() {
  if (!m_hWndCD) return;
  for (std::size_t i = 0; i < 3; ++i) {
    CToolBarCtrl& tb = m_toolbars[i];
    if (!tb.IsWindow()) continue;
    int n = tb.GetButtonCount();
    for (int b = 0; b < n; ++b) tb.HideButton(tb.GetButtonId(b), FALSE);
    for (int b = 0; b < n; ++b)
      if (!(m_masks[i] & (1u << b))) tb.HideButton(tb.GetButtonId(b), TRUE);
  }
}

// Runs on WM_DESTROY, while the child windows still exist. Nothing may be left pointing at them,
// because the same CUICmb can be activated again and OnInitDialog then fills the same members.
void CUICmb::OnDestroyWindow() {
  if (m_splitV.IsWindow()) m_splitV.DestroyWindow();
  if (m_splitH.IsWindow()) m_splitH.DestroyWindow();
  // What the window made goes with it, so that the next activation makes
  // a fresh set.
  for (auto& host : m_hosts) {
    if (!host) continue;
    host->Clear();
    host->DestroyFormWindow();
    host.reset();
  }
  for (CImageList& il : m_images)
    if (il.m_hImageList) il.Destroy();
  // The toolbars and the Run button are children of the dialog and are destroyed with it, so only
  // the handles are dropped.
  for (CToolBarCtrl& tb : m_toolbars) tb.m_hWnd = nullptr;
  for (LayoutEntry*& s : m_snippets) {
    delete[] s;
    s = nullptr;
  }
  m_layout.SetTable(nullptr);
  m_run.m_hWnd = nullptr;
}

// The order comes round after the Run button, the last in the z-order
// (hidden or not): the first tab stop is the one after it.
HWND CUICmb::FirstTabStop() const {
  return m_hWndCD && m_run.m_hWnd ? GetNextDlgTabItem(m_hWndCD, m_run, FALSE) : nullptr;
}

// A key for a window inside a child goes to that child first (its own
// keys and its site's); arrow keys stay with the child's view. Tab and
// Shift+Tab then move through the dialog's tab stops, field list,
// condition tree, database tree, Run; at either end of that order they
// go the standard way, so that the form moves on to its next control.
BOOL CUICmb::PreTranslateAccelerator(MSG* msg, HRESULT& hr) {
  // The return value says whether hr is the final answer. TRUE with S_FALSE ends the search here
  // and reports the key as not taken, so that it can still be dispatched to the focused window;
  // FALSE lets the standard handling go on.
  hr = S_FALSE;
  HWND dlg = m_hWndCD;
  if (!dlg || (msg->hwnd != dlg && !::IsChild(dlg, msg->hwnd))) return FALSE;
  for (auto& host : m_hosts) {
    HWND h = host ? host->Window() : nullptr;
    if (!h || (h != msg->hwnd && !::IsChild(h, msg->hwnd))) continue;
    if (host->TranslateAccelerator(msg) == S_OK) {
      hr = S_OK;
      return TRUE;
    }
    break;
  }
  if (lr::ole::IsArrowKeyDown(*msg)) return TRUE;
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
    return FALSE;
  // A window that wants Tab itself (an open drop-down list) keeps it.
  if (WantsDialogKey(msg)) return TRUE;
  HWND child = nullptr;
  // Climbs from the focused window to the direct child of the dialog that holds it, as tab stops
  // are compared at that level: a window deep in the condition tree gives that tree's host window.
  for (HWND h = msg->hwnd; h && h != dlg; h = ::GetParent(h)) child = h;
  HWND first = FirstTabStop();
  // Going backwards from the first stop wraps round to the last one, which is Run, or the stop
  // before it when Run is hidden or disabled.
  HWND last = first ? GetNextDlgTabItem(dlg, first, TRUE) : nullptr;
  // Tab on the last stop or Shift+Tab on the first would wrap round inside the dialog, so the key
  // is left to the container.
  if (!first || child == (GetKeyState(VK_SHIFT) < 0 ? first : last)) return FALSE;
  if (!IsDialogMessage(dlg, msg)) return FALSE;
  hr = S_OK;
  return TRUE;
}

BOOL CUICmb::OnWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  if (uMsg == WM_INITDIALOG) {
    // Create has not returned yet at this point, and OnInitDialog needs the handle for the getters
    // and for every child it makes.
    m_hWndCD = hWnd;
    OnInitDialog();
    return TRUE;
  }
  if (uMsg == WinMgrMessage()) {
    lResult = m_layout.OnWinMgr(hWnd, wParam, lParam);
    return TRUE;
  }
  switch (uMsg) {
    case WM_SIZE:
      if (m_layout.Table()) m_layout.OnSize(hWnd);
      return TRUE;
    case WM_SETFOCUS: {
      // The focus goes on to the first part, or the last when Shift+Tab
      // brought it here.
      HWND stop = FirstTabStop();
      if (stop && GetKeyState(VK_SHIFT) < 0) stop = GetNextDlgTabItem(hWnd, stop, TRUE);
      if (stop) ::SetFocus(stop);
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hWnd, &ps);
      RECT rc{};
      ::GetClientRect(hWnd, &rc);
      HBRUSH b = CreateSolidBrush(m_background);
      FillRect(dc, &rc, b);
      DeleteObject(b);
      EndPaint(hWnd, &ps);
      return TRUE;
    }
    case WM_COMMAND:
      // A high word of 0 is a button click or a menu command; other notification codes and
      // accelerators go on to the default handling.
      if (HIWORD(wParam) != 0) return FALSE;
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && hdr->code == TTN_NEEDTEXTW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // With an instance set and a number in place of a text pointer, the tooltip loads that
        // string resource itself. The number is the command id, so each toolbar command needs a
        // string of the same number.
        info->hinst = _Module.GetResourceInstance();
        info->lpszText = reinterpret_cast<char16_t*>(static_cast<std::uintptr_t>(hdr->idFrom & 0xffff));
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      OnDestroyWindow();
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- commands and Run -------------------------------------------------------------

HRESULT CUICmb::QueryOfChild(int index, IQuery** query) {
  *query = nullptr;
  // Goes from child to schema control to query, so a child without a schema yields an error and
  // the command that asked does nothing. On success the caller owns the reference; on any failure
  // the output stays null.
  CComPtr<IDispatch> schemaDisp;
  HRESULT hr;
  if (index == 0) {
    CComPtr<IDBTree> c;
    if (FAILED(hr = get_DBTree(&c))) return hr;
    if (FAILED(hr = c->get_SchemaControl(&schemaDisp))) return hr;
  } else if (index == 1) {
    CComPtr<IFList> c;
    if (FAILED(hr = get_FieldsList(&c))) return hr;
    if (FAILED(hr = c->get_SchemaControl(&schemaDisp))) return hr;
  } else {
    CComPtr<IFTree> c;
    if (FAILED(hr = get_FilterTree(&c))) return hr;
    if (FAILED(hr = c->get_SchemaControl(&schemaDisp))) return hr;
  }
  CComQIPtr<ISchema> schema(schemaDisp);
  if (!schema) return E_FAIL;
  CComPtr<IQuery> q;
  if (FAILED(hr = schema->get_Query(&q)) || !q) return FAILED(hr) ? hr : E_FAIL;
  *query = q.Detach();
  return S_OK;
}

namespace {

// The commands that call one method of one child.
template <class I>
struct ChildCommand {
  int id;
  HRESULT (STDMETHODCALLTYPE I::*method)();
};
const ChildCommand<IDBTree> kTreeCommands[] = {{ID_DBT_COLLAPSEALL, &IDBTree::CollapseAll},
                                               {ID_DBT_SHOWTABLE, &IDBTree::SelectRoot}};
const ChildCommand<IFList> kListCommands[] = {{ID_FL_MOVEUP, &IFList::MoveUp},
                                              {ID_FL_MOVEDOWN, &IFList::MoveDown},
                                              {ID_FL_DESELECT, &IFList::Deselect},
                                              {ID_FL_CLEARSORT, &IFList::ClearSort}};
const ChildCommand<IFTree> kConditionCommands[] = {{ID_FT_MOVEUP, &IFTree::MoveUp},
                                                   {ID_FT_MOVEDOWN, &IFTree::MoveDown},
                                                   {ID_FT_ADDSIMPLE, &IFTree::AddCondition},
                                                   {ID_FT_ADDCOMPLEX, &IFTree::AddComplexCondition},
                                                   {ID_FT_DELETE, &IFTree::DeleteCondition}};

// Calls the command's method on the child when the table has the command;
// false when it has not. Errors are swallowed.
template <class I, std::size_t N, class Getter>
bool RunChildCommand(const ChildCommand<I> (&table)[N], int id, Getter get) {
  for (const ChildCommand<I>& c : table) {
    if (c.id != id) continue;
    CComPtr<I> child;
    if (SUCCEEDED(get(&child)) && child) (child.p->*c.method)();
    // True even if the child is absent or its method failed: the command was recognised, and
    // OnCommand must not look for it elsewhere.
    return true;
  }
  return false;
}

}  // namespace

void CUICmb::OnCommand(int id) {
  if (RunChildCommand(kTreeCommands, id, [&](IDBTree** p) { return get_DBTree(p); }) ||
      RunChildCommand(kListCommands, id, [&](IFList** p) { return get_FieldsList(p); }) ||
      RunChildCommand(kConditionCommands, id, [&](IFTree** p) { return get_FilterTree(p); }))
    return;
  CComPtr<IFList> fl;
  CComPtr<IFTree> ft;
  switch (id) {
    case IDC_RUN:
      RunQuery();
      return;
    case ID_DBT_BLANKQUERY: {
      CComPtr<IQuery> q;
      if (SUCCEEDED(QueryOfChild(0, &q))) q->Blank();
      return;
    }
    // Adds a condition on the column picked in the field list. A column and a parent function are
    // needed first, and each is chosen here if none is selected; then the column becomes the value
    // of the new condition's first operand. A step that fails ends the command, and selections
    // made so far stay.
    case ID_FL_ADDCONDITION: {
      if (FAILED(get_FieldsList(&fl))) return;
      CComPtr<IQuery> query;
      if (FAILED(QueryOfChild(1, &query))) return;
      CComPtr<ISelectedColumns> selected;
      if (FAILED(query->get_Selected(&selected)) || !selected) return;
      CComPtr<ILColumn> col;
      fl->get_SelectedLColumn(&col);
      if (!col) {
        LONG count = 0;
        if (FAILED(selected->get_Count(&count)) || count == 0) return;
        CComPtr<ILColumn> first;
        if (FAILED(selected->get_Item(I4(1), &first)) || !first) return;
        fl->put_SelectedLColumn(first);
        fl->get_SelectedLColumn(&col);
        if (!col) return;
      }
      if (FAILED(get_FilterTree(&ft))) return;
      CComPtr<IFunction> parent;
      ft->get_SelectedFunction(&parent);
      if (!parent) {
        CComPtr<IFunction> root;
        if (FAILED(query->get_RootCondition(&root)) || !root) return;
        ft->put_SelectedFunction(root);
        ft->get_SelectedFunction(&parent);
        if (!parent) return;
      }
      if (FAILED(ft->AddCondition())) return;
      // AddCondition returns no object; the new condition is found as the one the tree has
      // selected afterwards.
      CComPtr<IFunction> added;
      ft->get_SelectedFunction(&added);
      if (!added) return;
      // COM promises equal pointers for one object only on IUnknown, so both are compared through
      // it. If the selection is still the parent, no new condition can be found and the parent's
      // operands are left alone.
      CComPtr<IUnknown> a, p;
      added->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
      parent->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&p));
      if (a == p) return;
      CComPtr<IOperands> ops;
      LONG n = 0;
      if (FAILED(added->get_Operands(&ops)) || !ops || FAILED(ops->get_Count(&n)) || n == 0) return;
      CComPtr<IOperand> op;
      if (FAILED(ops->get_Item(I4(1), &op)) || !op) return;
      CComVariant v(static_cast<IDispatch*>(col.p));
      op->put_Value(v);
      return;
    }
    case ID_FL_CLEARSELECTION: {
      CComPtr<IQuery> q;
      CComPtr<ISelectedColumns> selected;
      if (SUCCEEDED(QueryOfChild(0, &q)) && SUCCEEDED(q->get_Selected(&selected)) && selected)
        selected->Clear();
      return;
    }
    case ID_FT_CHANGETYPE: {
      if (FAILED(get_FilterTree(&ft))) return;
      CComPtr<IOperand> op;
      if (FAILED(ft->get_SelectedOperand(&op)) || !op) return;
      CComBSTR kind;
      if (FAILED(op->get_Kind(&kind))) return;
      std::u16string_view k(kind ? static_cast<const char16_t*>(kind) : u"", kind.Length());
      if (k == u"field")
        op->put_Kind(CComBSTR(u"const"));
      else if (k == u"const")
        op->put_Kind(CComBSTR(u"field"));
      return;
    }
    case ID_FT_CLEARCONDITIONS: {
      CComPtr<IQuery> q;
      CComPtr<IFunction> root;
      if (SUCCEEDED(QueryOfChild(2, &q)) && SUCCEEDED(q->get_RootCondition(&root)) && root)
        root->Clear();
      return;
    }
    default:
      return;
  }
}

// S_FALSE can mean that the check stopped the run: the query could not be reached, its validity
// could not be read, or it is not valid, and only the last case shows the message. Without the
// check the event is fired straight away, whatever the state of the query.
HRESULT CUICmb::RunQuery() {
  if (m_checkQuery == 1) {
    CComPtr<IQuery> q;
    if (FAILED(QueryOfChild(2, &q))) return S_FALSE;
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (FAILED(q->get_Valid(&valid))) return S_FALSE;
    if (valid == VARIANT_FALSE) {
      BSTR text = _Module.RunCheckMessage();
      MessageBox(m_hWndCD, text ? text : u"", u"", MB_OK | MB_ICONINFORMATION);
      return S_FALSE;
    }
  }
  // The sinks are taken before the first call and the control is held
  // until the last has returned.
  return Fire_RunQuery();
}

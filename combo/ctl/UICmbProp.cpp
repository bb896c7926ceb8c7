// The composite control's property page.
#include "ctl/UICmbProp.h"

#include <algorithm>

#include "com/comptr.h"
#include "com/dispname.h"
#include "com/dl.h"
#include "com/module.h"
#include "com/registry.h"
#include "com/varconv.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "ole/ContainerControls.h"
#include "res/res.h"
#include "ui/dialogs.h"

namespace {

// Moves the composite control's schema name, Run button flag, toolbar flags and button masks
// between the control's properties and the dialog. ReadUICmbProps and WriteUICmbProps walk this
// name table, so its order must match their own arrays. When the dialog opens, the values go
// through ShowValues into the controls; Apply collects them again with ReadControls and writes
// them back. While m_initialising is set, the change handlers ignore the notifications that
// filling the controls causes. A button's row in its list is also its bit in the mask, which ties
// ListIds, ShowValues and ReadControls together.
constexpr const char16_t* kNames[] = {u"SchemaControlName", u"RunButtonVisible",   u"ToolbarDBTVisible",
                                      u"ToolbarFLVisible",  u"ToolbarFTVisible",   u"TButtonsVisibleDBT",
                                      u"TButtonsVisibleFL", u"TButtonsVisibleFT"};

// The string ids of each button list, in the order of the bits.
const std::vector<UINT>& ListIds(int list) {
  // Position decides the bit: 32784 is bit 0 and 32786 is bit 2. Reordering a list would change
  // the meaning of masks already stored in a control.
  static const std::vector<UINT> dbt = {32784, 32785, 32786};
  static const std::vector<UINT> fl = {32800, 32801, 32802, 32803, 32804, 32805};
  static const std::vector<UINT> ft = {32816, 32817, 32818, 32819, 32820, 32821, 32822};
  return list == IDC_CMB_LIST_DBT ? dbt : list == IDC_CMB_LIST_FL ? fl : ft;
}

// The query for ILrUICombo only tests that the object is the right kind, since access goes by name
// through IDispatch. If either query fails the result is null, which both callers turn into
// E_FAIL.
CComPtr<IDispatch> ComboDispatch(IUnknown* object) {
  if (object == nullptr) return nullptr;
  CComPtr<ILrUICombo> combo;
  if (FAILED(object->QueryInterface(IID_ILrUICombo, reinterpret_cast<void**>(&combo))) || !combo) return nullptr;
  CComPtr<IDispatch> disp;
  object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  return disp;
}

// The conversion happens in place, so the caller can read the union member that belongs to vt
// without checking the type the property returned.
HRESULT Get(IDispatch* disp, const char16_t* name, VARTYPE vt, CComVariant* out) {
  HRESULT hr = lr::GetPropertyByName(disp, name, out);
  if (FAILED(hr)) return hr;
  return VariantChangeType(out, out, 0, vt);
}

HRESULT Put(IDispatch* disp, const char16_t* name, VARIANT value) { return lr::PutPropertyByName(disp, name, value); }

CComVariant Bool(bool b) {
  CComVariant v;
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

}  // namespace

HRESULT ReadUICmbProps(IUnknown* object, UICmbPropValues* values) {
  CComPtr<IDispatch> disp = ComboDispatch(object);
  if (!disp || values == nullptr) return E_FAIL;
  bool* flags[] = {&values->runButton, &values->toolbarDBT, &values->toolbarFL, &values->toolbarFT};
  LONG* masks[] = {&values->buttonsDBT, &values->buttonsFL, &values->buttonsFT};
  // Index 0 is the string, 1 to 4 are flags and 5 to 7 are masks. For example, i = 6 reads
  // TButtonsVisibleFL as VT_I4 and stores it through masks[1] in buttonsFL.
  for (int i = 0; i < 8; ++i) {
    CComVariant v;
    HRESULT hr = Get(disp, kNames[i], i == 0 ? VT_BSTR : i < 5 ? VT_BOOL : VT_I4, &v);
    if (FAILED(hr)) return hr;
    if (i == 0) {
      // The length comes from the BSTR itself, and a null BSTR counts as an empty name.
      values->schemaControlName = v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"";
    } else if (i < 5) {
      *flags[i - 1] = v.boolVal != VARIANT_FALSE;
    } else {
      *masks[i - 5] = v.lVal;
    }
  }
  return S_OK;
}

HRESULT WriteUICmbProps(IUnknown* object, const UICmbPropValues& values) {
  CComPtr<IDispatch> disp = ComboDispatch(object);
  if (!disp) return E_FAIL;
  const CComVariant v[] = {CComVariant(values.schemaControlName.c_str()), Bool(values.runButton),
                           Bool(values.toolbarDBT),  Bool(values.toolbarFL), Bool(values.toolbarFT),
                           CComVariant(values.buttonsDBT), CComVariant(values.buttonsFL),
                           CComVariant(values.buttonsFT)};
  // There is no rollback: if the write at index 2 fails, the schema name and the Run button flag
  // have already been set.
  for (int i = 0; i < 8; ++i) {
    HRESULT hr = Put(disp, kNames[i], v[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

std::vector<std::u16string> SchemaControlNames(IUnknown* object) {
  std::vector<std::u16string> names;
  CComPtr<IOleObject> ole;
  if (!object || FAILED(object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole))) || !ole) return names;
  CComPtr<IOleClientSite> site;
  if (FAILED(ole->GetClientSite(&site)) || !site) return names;
  CALPOLESTR strings{0, nullptr};
  CADWORD cookies{0, nullptr};
  // Each name is copied before its string is freed, and then the two arrays are freed as well. The
  // cookies aren't used here. Both array pointers start as null, which CoTaskMemFree accepts.
  if (SUCCEEDED(GetContainerControlNames(site, IID_ISchema, &strings, &cookies))) {
    for (ULONG i = 0; i < strings.cElems; ++i) {
      names.emplace_back(strings.pElems[i]);
      CoTaskMemFree(strings.pElems[i]);
    }
  }
  CoTaskMemFree(strings.pElems);
  CoTaskMemFree(cookies.pElems);
  return names;
}

// ---------------------------------------------------------------------------
// The page
// ---------------------------------------------------------------------------
LRESULT CUICmbProp::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Inserting rows and setting check marks sends notifications to this page; without the flag they
  // would mark it dirty before the user touched anything. Each return path below has to clear it
  // again.
  m_initialising = true;
  CComPtr<ILrUICombo> combo;
  if (!FirstObject() ||
      FAILED(FirstObject()->QueryInterface(IID_ILrUICombo, reinterpret_cast<void**>(&combo))) || !combo) {
    // With no suitable object there is nothing to edit, so every child window is disabled and the
    // lists stay empty.
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ::EnableWindow(c, FALSE);
    m_initialising = false;
    return TRUE;
  }
  HMODULE own = LR_THIS_MODULE();
  for (int list : {IDC_CMB_LIST_DBT, IDC_CMB_LIST_FL, IDC_CMB_LIST_FT}) {
    CListViewCtrl view(GetDlgItem(list));
    RECT rc{};
    ::GetClientRect(view, &rc);
    // Leaves room for a scroll bar plus 5 pixels. With a metric of 17, a client width of 150 gives
    // a column of 128, while a width of 10 gives -12 and so falls back to 100.
    int width = RectWidth(rc) - ::GetSystemMetrics(SM_CXHSCROLL) - 5;
    view.InsertColumn(0, u"", LVCFMT_LEFT, width < 0 ? 100 : width);
    const std::vector<UINT>& ids = ListIds(list);
    for (size_t i = 0; i < ids.size(); ++i) {
      // A string that can't be loaded still gets a row with empty text, so the rows after it keep
      // their bit positions.
      int item = view.InsertItem(static_cast<int>(i), lr::res::LoadString(own, ids[i]).value_or(u""));
      view.SetCheckState(item, FALSE);
    }
  }
  // The container's Schema controls first: the list's own sorting then
  // leaves the control's name in the edit field alone.
  CComboBox names(GetDlgItem(IDC_CMB_SCHEMA));
  for (const std::u16string& name : SchemaControlNames(FirstObject())) names.AddString(name);
  UICmbPropValues values;
  ReadUICmbProps(FirstObject(), &values);
  ShowValues(values);
  // Setting a check mark from code sends no BN_CLICKED, so OnToolbarBox doesn't run and the lists
  // must be enabled or disabled here. Each list's id is its box's id plus 3, as in 209 and 212.
  for (int box : {IDC_CMB_TB_DBT, IDC_CMB_TB_FL, IDC_CMB_TB_FT})
    ::EnableWindow(GetDlgItem(box + 3), IsDlgButtonChecked(box) == BST_CHECKED);
  m_initialising = false;
  return TRUE;
}

void CUICmbProp::ShowValues(const UICmbPropValues& v) {
  SetDlgItemText(IDC_CMB_SCHEMA, v.schemaControlName.c_str());
  CheckDlgButton(IDC_CMB_RUN, v.runButton ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_CMB_TB_DBT, v.toolbarDBT ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_CMB_TB_FL, v.toolbarFL ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_CMB_TB_FT, v.toolbarFT ? BST_CHECKED : BST_UNCHECKED);
  const std::pair<int, LONG> masks[] = {
      {IDC_CMB_LIST_DBT, v.buttonsDBT}, {IDC_CMB_LIST_FL, v.buttonsFL}, {IDC_CMB_LIST_FT, v.buttonsFT}};
  for (const auto& [list, mask] : masks) {
    CListViewCtrl view(GetDlgItem(list));
    // A mask of 5 (binary 101) checks rows 0 and 2. Bits beyond the last row aren't shown, and
    // ReadControls returns them as 0.
    for (int i = 0; i < view.GetItemCount(); ++i) view.SetCheckState(i, (mask >> i) & 1);
  }
}

UICmbPropValues CUICmbProp::ReadControls() const {
  UICmbPropValues v;
  v.schemaControlName = GetDlgItemText(IDC_CMB_SCHEMA);
  v.runButton = IsDlgButtonChecked(IDC_CMB_RUN) != BST_UNCHECKED;
  v.toolbarDBT = IsDlgButtonChecked(IDC_CMB_TB_DBT) != BST_UNCHECKED;
  v.toolbarFL = IsDlgButtonChecked(IDC_CMB_TB_FL) != BST_UNCHECKED;
  v.toolbarFT = IsDlgButtonChecked(IDC_CMB_TB_FT) != BST_UNCHECKED;
  LONG* masks[] = {&v.buttonsDBT, &v.buttonsFL, &v.buttonsFT};
  int n = 0;
  // The lists must come in the same order as the pointers in masks, because n advances with each
  // list.
  for (int list : {IDC_CMB_LIST_DBT, IDC_CMB_LIST_FL, IDC_CMB_LIST_FT}) {
    CListViewCtrl view(GetDlgItem(list));
    LONG mask = 0;
    for (int i = 0; i < view.GetItemCount(); ++i)
      if (view.GetCheckState(i)) mask |= LONG{1} << i;
    *masks[n++] = mask;
  }
  return v;
}

LRESULT CUICmbProp::OnChanged(WORD, WORD, HWND, BOOL&) {
  // The flag is already true when the page is constructed, so notifications that arrive before
  // WM_INITDIALOG are ignored too.
  if (!m_initialising) SetDirty(TRUE);
  return 0;
}

LRESULT CUICmbProp::OnToolbarBox(WORD, WORD id, HWND, BOOL&) {
  if (m_initialising) return 0;
  ::EnableWindow(GetDlgItem(id + 3), IsDlgButtonChecked(id) == BST_CHECKED);
  SetDirty(TRUE);
  return 0;
}

LRESULT CUICmbProp::OnListNotify(int, NMHDR* hdr, BOOL& handled) {
  // Custom draw arrives with ordinary repainting and is no edit, so it must not mark the page
  // dirty. Clearing handled passes it on to default processing.
  if (hdr->code == NM_CUSTOMDRAW) {
    handled = FALSE;
    return 0;
  }
  if (!m_initialising) SetDirty(TRUE);
  return 0;
}

STDMETHODIMP CUICmbProp::Apply() {
  // ReadControls needs the dialog's controls, hence the test for a window.
  if (m_hWnd && FirstObject()) WriteUICmbProps(FirstObject(), ReadControls());
  SetDirty(FALSE);
  return S_OK;
}

// Its two ProgIDs and its class key (replaced on registration) with the
// description, the empty Programmable key and the in-process server.
HRESULT CUICmbProp::UpdateRegistry(BOOL bRegister) {
  using lr::RegFlag;
  using lr::RegScriptKey;
  // Both ProgID keys and the key under CLSID use this one string, so either ProgID leads to the
  // class entry that names the server.
  constexpr char16_t kClsid[] = u"{4C22CCE8-20ED-4667-BF47-188B2A00FAB4}";
  constexpr char16_t kDescription[] = u"Corvane SQL Lorimer LrUICmbProp Class";
  // NoRemove protects the CLSID key, which all registered classes share, when this class is
  // unregistered. The Apartment model fits the class's CComSingleThreadModel, whose reference
  // count isn't interlocked.
  static const lr::RegScript script = {
      RegScriptKey(RegFlag::None, u"Lruicmb.UICmbProp.1", std::u16string(kDescription), {},
                   {RegScriptKey(RegFlag::None, u"CLSID", std::u16string(kClsid))}),
      RegScriptKey(RegFlag::None, u"Lruicmb.UICmbProp", std::u16string(kDescription), {},
                   {RegScriptKey(RegFlag::None, u"CLSID", std::u16string(kClsid)),
                    RegScriptKey(RegFlag::None, u"CurVer", std::u16string(u"Lruicmb.UICmbProp.1"))}),
      RegScriptKey(RegFlag::NoRemove, u"CLSID", std::nullopt, {},
                   {RegScriptKey(RegFlag::ForceRemove, kClsid, std::u16string(kDescription), {},
                                 {RegScriptKey(RegFlag::None, u"Programmable"),
                                  RegScriptKey(RegFlag::None, u"InprocServer32", std::u16string(u"%MODULE%"),
                                               {{u"ThreadingModel", u"Apartment"}})})}),
  };
  return _pAtlModule->UpdateRegistryFromScript(script, bRegister);
}

/*
 * Shows a modal popup list of function definitions and hands back the one the user picks, with a
 * flag for its negated form. Popup checks its arguments and calls RunPopup, which creates frame
 * and list, fills the list, preselects the condition's present function, sizes the frame and runs
 * its message loop. The list's mouse and key handlers end that loop by posting WM_POPUP_ACCEPT to
 * the thread, and the selection is then read back. Item data ties an entry to the definitions
 * array: the sign marks negation, the magnitude is the index.
 */
#include "design/FuncSelector.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "model/AdoTypes.h"
#include "model/CoreModule.h"
#include "ui/gdi.h"
#include "ui/olefont.h"
#include "xml/dom.h"

namespace {

// A null BSTR counts as empty, since SysStringLen gives 0 for it. The view does not own the text,
// so the BSTR must outlive it.
std::u16string_view View(BSTR b) { return std::u16string_view(b ? b : u"", SysStringLen(b)); }

// COM guarantees a stable pointer only for IUnknown, so both objects are asked for it before
// comparing. Null equals nothing, not even another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}

// The ADO type of the column held by operand 1 of the condition; false
// when there is none (no operand, a nested condition, an empty operand, any
// failure).
bool PivotType(IFunction* function, LONG* type) {
  CComPtr<IOperands> operands;
  if (FAILED(function->get_Operands(&operands)) || !operands) return false;
  CComPtr<IOperand> first;
  if (FAILED(operands->get_Item(CComVariant(LONG{1}), &first)) || !first) return false;
  CComVariant value;
  if (FAILED(first->get_Value(&value)) || value.vt != VT_DISPATCH || !value.pdispVal) return false;
  CComQIPtr<ILColumn> lcolumn(value.pdispVal);
  if (!lcolumn) return false;
  CComPtr<IColumn> column;
  if (FAILED(lcolumn->get_Column(&column)) || !column) return false;
  return SUCCEEDED(column->get_ADOType(type));
}

CComPtr<IXMLDOMNode> DefinitionNode(IFunctionDef* def) {
  CComPtr<IDispatch> disp;
  CComPtr<IXMLDOMNode> node;
  if (SUCCEEDED(def->get_node(&disp)) && disp)
    disp->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&node));
  return node;
}

CComPtr<IXMLDOMNode> Select(IXMLDOMNode* node, const char16_t* xpath) {
  CComPtr<IXMLDOMNode> found;
  if (node) node->selectSingleNode(CComBSTR(xpath), &found);
  return found;
}

// True only for a hideInverted attribute that converts to a true boolean, such as "1". A missing
// node, a missing attribute or text that does not convert gives false, and the negated entry is
// then offered.
bool HideInverted(IXMLDOMNode* node) {
  CComQIPtr<IXMLDOMElement> element(node);
  if (!element) return false;
  CComVariant value;
  if (FAILED(element->getAttribute(CComBSTR(u"hideInverted"), &value)) || value.vt == VT_NULL ||
      value.vt == VT_EMPTY)
    return false;
  if (FAILED(value.ChangeType(VT_BOOL))) return false;
  return value.boolVal != VARIANT_FALSE;
}

}  // namespace

// ---- SelectorListWindow -----------------------------------------------------------
SelectorListWindow::~SelectorListWindow() {
  if (m_brush) DeleteObject(m_brush);
}

HWND SelectorListWindow::CreateList(HWND parent) {
  // Item data are indices into this array, so it must start empty with each new list window. The
  // window is created without a size; the frame's OnSize gives it one.
  m_defs.clear();
  return Create(parent, RECT{}, nullptr, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0);
}

// RunPopup calls this for each new list, which picks up colours set while no popup was open. The
// old brush is deleted first because the window owns it.
void SelectorListWindow::ApplyColors() {
  if (m_brush) DeleteObject(m_brush);
  m_brush = CreateSolidBrush(m_owner->m_clrBack);
  if (IsWindow()) Invalidate();
}

LRESULT SelectorListWindow::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = SelectObject(dc, GetFont());
  RECT r{0, 0, 0, 0};
  DrawText(dc, u"A", &r, DT_CALCRECT);
  SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  mis->itemHeight = static_cast<UINT>(RectHeight(r));
  mis->itemWidth = 10;
  return TRUE;
}

LRESULT SelectorListWindow::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  bool selected = (dis->itemState & ODS_SELECTED) != 0;
  COLORREF text = selected ? m_owner->m_clrTextHi : m_owner->m_clrText;
  COLORREF back = selected ? m_owner->m_clrBackHi : m_owner->m_clrBack;
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dis->hDC, &dis->rcItem, brush);
  DeleteObject(brush);
  std::u16string label;
  GetText(static_cast<int>(dis->itemID), label);
  HGDIOBJ old = SelectObject(dis->hDC, GetFont());
  SetTextColor(dis->hDC, text);
  SetBkColor(dis->hDC, back);
  RECT r = dis->rcItem;
  r.left += 2;
  DrawText(dis->hDC, label, &r, DT_VCENTER);
  SelectObject(dis->hDC, old);
  return TRUE;
}

LRESULT SelectorListWindow::OnCtlColor(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!m_brush) return 0;
  auto dc = reinterpret_cast<HDC>(wParam);
  SetBkColor(dc, m_owner->m_clrBack);
  SetTextColor(dc, m_owner->m_clrText);
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(m_brush);
}

LRESULT SelectorListWindow::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  BOOL outside = TRUE;
  UINT index = ItemFromPoint(pt, outside);
  if (!outside) SetCurSel(static_cast<int>(index));
  return 0;
}

LRESULT SelectorListWindow::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  BOOL outside = TRUE;
  ItemFromPoint(pt, outside);
  // The null window makes this a thread message, the form in which RunModalLoop recognises it. The
  // release accepts the selection made by the press and does not move it.
  if (!outside) ::PostMessage(nullptr, WM_POPUP_ACCEPT);
  return 0;
}

LRESULT SelectorListWindow::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  if ((wParam == VK_RETURN || wParam == VK_SPACE) && GetCurSel() != LB_ERR) {
    ::PostMessage(nullptr, WM_POPUP_ACCEPT);
    return 0;
  }
  bHandled = FALSE;
  return 0;
}

// ---- CFuncSelector -------------------------------------------------------------------
CFuncSelector::CFuncSelector()
    : m_clrText(GetSysColor(COLOR_WINDOWTEXT)),
      m_clrBack(GetSysColor(COLOR_WINDOW)),
      m_clrTextHi(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_clrBackHi(GetSysColor(COLOR_HIGHLIGHT)),
      m_list(this) {
  m_maximum = m_frame.MaxTrackSize();
}

CFuncSelector::~CFuncSelector() = default;

// OLE colours may name system colours; they become plain COLORREF values here, so a later change
// of the system colours does not reach them. An open list is repainted at once.
STDMETHODIMP CFuncSelector::SetColors(OLE_COLOR Text, OLE_COLOR Back, OLE_COLOR TextHi, OLE_COLOR BackHi) {
  OleTranslateColor(Text, nullptr, &m_clrText);
  OleTranslateColor(Back, nullptr, &m_clrBack);
  OleTranslateColor(TextHi, nullptr, &m_clrTextHi);
  OleTranslateColor(BackHi, nullptr, &m_clrBackHi);
  if (m_list.IsWindow()) m_list.ApplyColors();
  return S_OK;
}

STDMETHODIMP CFuncSelector::get_Font(IFontDisp** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_font;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

STDMETHODIMP CFuncSelector::putref_Font(IFontDisp* newVal) {
  m_font = newVal;
  ApplyFont();
  return S_OK;
}

// The HFONT belongs to the IFont object, which m_font keeps alive, so it is not deleted here. With
// no font set, or one that gives no handle, the stock GUI font is used.
void CFuncSelector::ApplyFont() {
  if (!m_list.IsWindow()) return;
  HFONT font = nullptr;
  if (CComQIPtr<IFont> f(m_font.p); f) f->get_hFont(&font);
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  m_list.SetFont(font, TRUE);
}

HRESULT CFuncSelector::FillFunctionList(IFunction* function) {
  CComBSTR kind;
  HRESULT hr = function->get_Kind(&kind);
  if (FAILED(hr)) return hr;
  LONG pivot = 0;
  bool hasPivot = PivotType(function, &pivot);
  CComPtr<IFunctionDefs> defs;
  hr = m_schema->get_FunctionDefs(&defs);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = defs->get_Count(&count);
  if (FAILED(hr)) return hr;
  auto& array = m_list.Definitions();
  int plain = 0;
  std::u16string notWord(View(_Module.NotText()));
  // The collection counts from 1. A definition that cannot be read is skipped and does not end the
  // fill.
  for (LONG k = 1; k <= count; ++k) {
    CComPtr<IFunctionDef> def;
    CComBSTR defKind;
    if (FAILED(defs->get_Item(CComVariant(k), &def)) || !def || FAILED(def->get_Kind(&defKind))) continue;
    if (View(defKind) != View(kind)) continue;
    CComPtr<IXMLDOMNode> node = DefinitionNode(def);
    // With a pivot type, a definition drops out only if it has an allowedTypes that rejects that
    // type. Without one, a definition that declares operands is skipped, leaving those that take
    // none.
    if (hasPivot) {
      CComPtr<IXMLDOMNode> types = Select(node, u"operanddefs/operanddef[1]/@allowedTypes");
      if (types) {
        CComBSTR text;
        types->get_text(&text);
        if (!TypeMatchesFilter(pivot, text.m_str ? text.m_str : u"")) continue;
      }
    } else if (Select(node, u"operanddefs/operanddef")) {
      continue;
    }
    CComBSTR name;
    def->get_DisplayName(&name);
    // Plain entries are inserted ahead of the negated ones, which are appended. With definitions A
    // and B the list reads A, B, not A, not B, with data 0, 2, -1, -3. The plain push comes first,
    // so index 0, which cannot carry a sign, never belongs to a negated entry.
    int at = m_list.InsertString(plain++, View(name));
    array.push_back(def);
    m_list.SetItemData(at, array.size() - 1);
    if (!HideInverted(node)) {
      std::u16string negated = notWord + u" " + std::u16string(View(name));
      int n = m_list.AddString(negated);
      array.push_back(def);
      m_list.SetItemData(n, static_cast<std::uintptr_t>(-static_cast<std::intptr_t>(array.size() - 1)));
    }
  }
  // Fewer than two entries leave nothing to choose between; RunPopup then ends without showing the
  // popup and returns S_OK with no function, as for a cancel.
  return m_list.GetCount() < 2 ? E_FAIL : S_OK;
}

void CFuncSelector::SelectCurrentFunction(IFunction* function) {
  VARIANT_BOOL inverted = VARIANT_FALSE;
  function->get_Inverted(&inverted);
  bool negated = inverted == VARIANT_TRUE;
  CComPtr<IFunctionDef> current;
  function->get_Definition(&current);
  auto& array = m_list.Definitions();
  for (int i = 0; i < m_list.GetCount(); ++i) {
    auto data = static_cast<std::intptr_t>(m_list.GetItemData(i));
    std::size_t index = static_cast<std::size_t>(data < 0 ? -data : data);
    // The array can hold the same definition twice, so the sign must match as well as the object.
    // If nothing matches, no entry is selected.
    if (index < array.size() && (data < 0) == negated && SameObject(array[index], current)) {
      m_list.SetCurSel(i);
      return;
    }
  }
}

STDMETHODIMP CFuncSelector::Popup(LONG funcLeft, LONG funcTop, LONG funcRight, LONG funcBottom, LONG Width,
                                  LONG Height, IFunction* FuncSelected, VARIANT* Inverted, IFunctionDef** Func) {
  if (!FuncSelected || !Inverted) return E_INVALIDARG;
  if (!Func) return E_POINTER;
  *Func = nullptr;
  if (!lr::ui::HasWindowSystem() || !m_schema) return E_UNEXPECTED;
  if (m_frame.IsWindow()) return E_FAIL;  // this object's own popup is open
  m_anchor = RECT{funcLeft, funcTop, funcRight, funcBottom};
  m_requested = SIZE{Width, Height};
  // The message loop can run code that releases the caller's reference; this one keeps the object
  // alive until the frame is gone.
  CComPtr<IFuncSelector> keep(this);
  HRESULT hr = RunPopup(FuncSelected, Inverted, Func);
  if (m_frame.IsWindow()) m_frame.DestroyWindow();
  return hr;
}

HRESULT CFuncSelector::RunPopup(IFunction* function, VARIANT* inverted, IFunctionDef** func) {
  if (!m_frame.CreateFrame()) return E_FAIL;
  if (!m_list.CreateList(m_frame)) return E_FAIL;
  m_list.SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  m_frame.SetChild(m_list);
  m_frame.SendMessage(WM_SIZE);
  ApplyFont();
  m_list.ApplyColors();

  if (FAILED(FillFunctionList(function))) return S_OK;
  SelectCurrentFunction(function);

  PopupSizing s;
  s.requestedWidth = m_requested.cx;
  s.requestedHeight = m_requested.cy;
  HDC dc = ::GetDC(m_list);
  SelectObject(dc, m_list.GetFont());
  for (int i = 0; i < m_list.GetCount(); ++i) {
    std::u16string text;
    m_list.GetText(i, text);
    RECT r{0, 0, 0, 0};
    DrawText(dc, text, &r, DT_CALCRECT | DT_SINGLELINE);
    s.measuredWidth = std::max(s.measuredWidth, RectWidth(r));
  }
  ::ReleaseDC(m_list, dc);
  s.entryCount = m_list.GetCount();
  s.entryHeight = m_list.GetItemHeight(0);
  s.scrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
  s.minimum = m_minimum;
  s.maximum = m_maximum;
  s.clampAfterFrame = false;
  m_popupRect = m_frame.Place(m_anchor, s);
  // The frame is first shown here. It must have its final size before RunModalLoop, which takes
  // that size as the smallest the user can drag to.
  m_frame.SetWindowPos(HWND_TOPMOST, &m_popupRect, SWP_SHOWWINDOW | SWP_FRAMECHANGED);

  // A cancelled popup leaves *func null and the caller's inverted value untouched.
  if (m_frame.RunModalLoop() != 1) return S_OK;
  if (!m_list.IsWindow()) return S_OK;
  int sel = m_list.GetCurSel();
  if (sel == LB_ERR) return E_FAIL;
  auto data = static_cast<std::intptr_t>(m_list.GetItemData(sel));
  auto& array = m_list.Definitions();
  // Data -3 means the negated form of the definition at index 3, data 2 the plain form of the one
  // at index 2.
  std::size_t index = static_cast<std::size_t>(data < 0 ? -data : data);
  if (index >= array.size()) return E_FAIL;
  *func = array[index];
  (*func)->AddRef();
  VariantClear(inverted);
  inverted->vt = VT_BOOL;
  inverted->boolVal = data < 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

/*
 * Shows a modal popup tree of linked tables and of the columns whose type passes a filter, and
 * returns the column the user picks. Popup claims the process-wide slot and the hooks, then
 * RunPopup creates the windows, fills the tree, sizes the frame and runs the modal loop. The
 * tree's handlers do not pass on a choice themselves: they post WM_POPUP_ACCEPT, and once the loop
 * has ended RunPopup reads the tree's selection. The windows must therefore outlive the loop, and
 * Popup destroys them only after RunPopup has returned.
 */
#include "design/ColumnSelector.h"

#include <algorithm>
#include <string_view>

#include "model/AdoTypes.h"
#include "ui/gdi.h"
#include "ui/olefont.h"

namespace {

// The selector whose popup is open, and its two thread hooks.
CColumnSelector* g_openSelector = nullptr;
HHOOK g_callWndHook = nullptr;
HHOOK g_getMessageHook = nullptr;

// Both hook procedures only hand the call on to the next hook and return its result.
LRESULT CALLBACK_CallWnd(int code, WPARAM w, LPARAM l) { return CallNextHookEx(g_callWndHook, code, w, l); }
LRESULT CALLBACK_GetMessage(int code, WPARAM w, LPARAM l) { return CallNextHookEx(g_getMessageHook, code, w, l); }

// A null BSTR gives an empty view. The view borrows the string's memory, so it must not outlive
// the BSTR.
std::u16string_view View(BSTR b) { return std::u16string_view(b ? b : u"", SysStringLen(b)); }

// One COM object may have different pointers for different interfaces; only its IUnknown pointer
// identifies it. Null matches nothing, not even another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}

// Searches depth first and returns the first match in tree order. Table items yield a null column,
// which SameObject never matches, so they are only descended into.
HTREEITEM FindColumnItem(SelectorTreeWindow& tree, HTREEITEM item, ILColumn* column) {
  for (; item; item = tree.GetNextSiblingItem(item)) {
    if (SameObject(tree.ColumnOf(item), column)) return item;
    if (HTREEITEM found = FindColumnItem(tree, tree.GetChildItem(item), column)) return found;
  }
  return nullptr;
}

// The visible items (at the top level or below expanded items).
void VisibleItems(SelectorTreeWindow& tree, HTREEITEM item, std::vector<HTREEITEM>& out) {
  for (; item; item = tree.GetNextSiblingItem(item)) {
    out.push_back(item);
    if (tree.IsExpanded(item)) VisibleItems(tree, tree.GetChildItem(item), out);
  }
}

}  // namespace

// ---- SelectorTreeWindow -----------------------------------------------------------
HWND SelectorTreeWindow::CreateTree(HWND parent) {
  return Create(parent, RECT{}, nullptr,
                WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0);
}

ILColumn* SelectorTreeWindow::ColumnOf(HTREEITEM item) const {
  if (!item) return nullptr;
  LPARAM data = GetItemData(item);
  // Table items carry -1 and fail the first test, which also has to come before the cast, as a
  // negative value would turn into a huge index.
  if (data < 0 || static_cast<std::size_t>(data) >= m_columns.size()) return nullptr;
  return m_columns[static_cast<std::size_t>(data)];
}

LRESULT SelectorTreeWindow::OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr->code == TVN_SELCHANGED) {
    auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
    LPARAM data = nm->itemNew.lParam;
    // Only a mouse click on a column accepts at once. Moving with the arrow keys, or the
    // SelectItem call in RunPopup, also changes the selection but has another action code, so the
    // popup stays open. With a null window the message goes to the thread's queue.
    if (nm->action == TVC_BYMOUSE && nm->itemNew.hItem && data != -1 && data >= 0 &&
        static_cast<std::size_t>(data) < m_columns.size())
      ::PostMessage(nullptr, WM_POPUP_ACCEPT);
    return 0;
  }
  if (hdr->code == NM_CUSTOMDRAW) {
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(lParam);
    // Asks for a notification per item; without this answer the item stage below would not arrive.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      if (cd->nmcd.uItemState & CDIS_SELECTED) {
        cd->clrText = m_owner->m_clrTextHi;
        cd->clrTextBk = m_owner->m_clrBackHi;
      } else {
        cd->clrText = m_owner->m_clrText;
        cd->clrTextBk = m_owner->m_clrBack;
      }
      return CDRF_DODEFAULT;
    }
    return CDRF_DODEFAULT;
  }
  bHandled = FALSE;
  return 0;
}

LRESULT SelectorTreeWindow::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
  // Other keys go on to the tree's default handling, which moves the selection.
  if (wParam != VK_RETURN && wParam != VK_SPACE) {
    bHandled = FALSE;
    return 0;
  }
  // On a table item Enter and Space are swallowed without closing the popup, since there is no
  // column to return.
  if (ColumnOf(GetSelectedItem())) ::PostMessage(nullptr, WM_POPUP_ACCEPT);
  return 0;
}

LRESULT SelectorTreeWindow::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Releases the columns together with the items that index them, so the next popup numbers its
  // columns from 0 again. The message stays unhandled so that the default processing still runs.
  m_columns.clear();
  bHandled = FALSE;
  return 0;
}

// ---- CColumnSelector ----------------------------------------------------------------
CColumnSelector::CColumnSelector() : m_tree(this), m_allowedType(u"NSDB") {
  m_maximum = m_frame.MaxTrackSize();
}

CColumnSelector::~CColumnSelector() = default;

HRESULT CColumnSelector::FinalConstruct() {
  // System colors serve as defaults until SetColors replaces them.
  m_clrText = GetSysColor(COLOR_WINDOWTEXT);
  m_clrBack = GetSysColor(COLOR_WINDOW);
  m_clrTextHi = GetSysColor(COLOR_HIGHLIGHTTEXT);
  m_clrBackHi = GetSysColor(COLOR_HIGHLIGHT);
  return S_OK;
}

bool CColumnSelector::PopupOpen() { return g_openSelector != nullptr; }

STDMETHODIMP CColumnSelector::get_RootLTable(ILTable** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_rootLTable;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

STDMETHODIMP CColumnSelector::put_RootLTable(ILTable* newVal) {
  // Null is allowed and makes RunPopup fall back to the schema's first linked table.
  m_rootLTable = newVal;
  return S_OK;
}

STDMETHODIMP CColumnSelector::get_AllowedType(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  return m_allowedType.CopyTo(pVal);
}

STDMETHODIMP CColumnSelector::put_AllowedType(BSTR newVal) {
  m_allowedType = View(newVal);
  return S_OK;
}

STDMETHODIMP CColumnSelector::SetColors(OLE_COLOR Text, OLE_COLOR Back, OLE_COLOR TextHi, OLE_COLOR BackHi) {
  // An OLE_COLOR may name a system color, so it is resolved to a plain RGB value that the tree and
  // the custom drawing can use.
  OleTranslateColor(Text, nullptr, &m_clrText);
  OleTranslateColor(Back, nullptr, &m_clrBack);
  OleTranslateColor(TextHi, nullptr, &m_clrTextHi);
  OleTranslateColor(BackHi, nullptr, &m_clrBackHi);
  ApplyColors();
  return S_OK;
}

void CColumnSelector::ApplyColors() {
  // Without a window there is nothing to update; the colors stay in the members, and RunPopup
  // applies them once the tree exists.
  if (!m_tree.IsWindow()) return;
  m_tree.SetTextColor(m_clrText);
  m_tree.SetBkColor(m_clrBack);
}

STDMETHODIMP CColumnSelector::get_Font(IFontDisp** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_font;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

STDMETHODIMP CColumnSelector::putref_Font(IFontDisp* newVal) {
  m_font = newVal;
  ApplyFont();
  return S_OK;
}

void CColumnSelector::ApplyFont() {
  if (!m_tree.IsWindow()) return;
  HFONT font = nullptr;
  // The font object keeps ownership of the handle, and m_font keeps the object alive. With no font
  // set, or none obtainable from it, the stock GUI font is used.
  if (CComQIPtr<IFont> f(m_font.p); f) f->get_hFont(&font);
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  m_tree.SetFont(font, TRUE);
  m_tree.Invalidate();
}

// A type passes if the filter contains its category letter or its whole type name. With the
// default NSDB, a type of category D passes on the letter alone; a zero letter leaves only the
// name test.
bool CColumnSelector::Offered(LONG adoType) const {
  std::u16string_view filter = View(m_allowedType);
  OLECHAR letter = AdoTypeCategory(adoType);
  if (letter && filter.find(letter) != std::u16string_view::npos) return true;
  CComBSTR name;
  name.Attach(AdoTypeName(adoType));
  return filter.find(View(name)) != std::u16string_view::npos;
}

// Adds the child tables with their contents first, then the table's own columns. The table passed
// in gets no item itself, so the root's children and columns appear at the top level. An error
// ends the filling and leaves the items added so far.
HRESULT CColumnSelector::FillTree(HTREEITEM parent, ILTable* table) {
  CComPtr<ILTables> tables;
  HRESULT hr = table->get_LTables(&tables);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (tables) {
    hr = tables->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  // The collections are indexed from 1.
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILTable> child;
    hr = tables->get_Item(CComVariant(i), &child);
    if (FAILED(hr)) return hr;
    CComBSTR name;
    hr = child->get_dispName(&name);
    if (FAILED(hr)) return hr;
    std::u16string text = u"[" + std::u16string(View(name)) + u"]";
    HTREEITEM item = m_tree.InsertItem(text, parent, TVI_LAST);
    m_tree.SetItemData(item, -1);
    hr = FillTree(item, child);
    if (FAILED(hr)) return hr;
  }
  CComPtr<ILColumns> columns;
  hr = table->get_LColumns(&columns);
  if (FAILED(hr)) return hr;
  count = 0;
  if (columns) {
    hr = columns->get_Count(&count);
    if (FAILED(hr)) return hr;
  }
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILColumn> lcolumn;
    hr = columns->get_Item(CComVariant(i), &lcolumn);
    if (FAILED(hr)) return hr;
    CComPtr<IColumn> column;
    // A linked column whose underlying column or type cannot be obtained is left out, while a
    // failing display name below ends the whole fill.
    if (FAILED(lcolumn->get_Column(&column)) || !column) continue;
    LONG type = 0;
    if (FAILED(column->get_ADOType(&type))) continue;
    if (!Offered(type)) continue;
    CComBSTR name;
    hr = lcolumn->get_dispName(&name);
    if (FAILED(hr)) return hr;
    HTREEITEM item = m_tree.InsertItem(View(name), parent, TVI_LAST);
    // The size before push_back is the position the column is about to take: the first one gets 0,
    // the next 1. The two lines must stay in this order.
    m_tree.SetItemData(item, static_cast<LPARAM>(m_tree.Columns().size()));
    m_tree.Columns().push_back(lcolumn);
  }
  return S_OK;
}

STDMETHODIMP CColumnSelector::Popup(LONG colLeft, LONG colTop, LONG colRight, LONG colBottom, LONG Width,
                                    LONG Height, ILColumn* ColumnSelected, ILColumn** Column) {
  if (!Column) return E_INVALIDARG;
  *Column = nullptr;
  // The slot and the hook handles are globals, so a second popup, even one requested from within
  // the modal loop, is refused.
  if (g_openSelector) return E_FAIL;
  if (!lr::ui::HasWindowSystem()) return E_UNEXPECTED;
  if (!m_schema && !m_rootLTable) return E_UNEXPECTED;
  m_anchor = RECT{colLeft, colTop, colRight, colBottom};
  m_requested = SIZE{Width, Height};

  // The selector stays alive until its popup has closed, whatever the
  // caller's own loop does with its references meanwhile.
  CComPtr<IColumnSelector> keep(this);
  g_openSelector = this;
  g_callWndHook = SetWindowsHookEx(WH_CALLWNDPROC, CALLBACK_CallWnd, nullptr, GetCurrentThreadId());
  g_getMessageHook = SetWindowsHookEx(WH_GETMESSAGE, CALLBACK_GetMessage, nullptr, GetCurrentThreadId());
  HRESULT hr = RunPopup(ColumnSelected, Column);
  // The cleanup runs for every result of RunPopup, including its early failures, which is why the
  // windows are tested before they are destroyed. The returned column has its own reference and
  // survives the release of the tree's list.
  UnhookWindowsHookEx(g_callWndHook);
  UnhookWindowsHookEx(g_getMessageHook);
  g_callWndHook = g_getMessageHook = nullptr;
  g_openSelector = nullptr;
  if (m_tree.IsWindow()) m_tree.DestroyWindow();
  if (m_frame.IsWindow()) m_frame.DestroyWindow();
  return hr;
}

HRESULT CColumnSelector::RunPopup(ILColumn* selected, ILColumn** column) {
  if (!m_frame.CreateFrame()) return E_FAIL;
  if (!m_tree.CreateTree(m_frame)) return E_FAIL;
  m_frame.SetChild(m_tree);
  m_frame.SendMessage(WM_SIZE);
  ApplyFont();
  ApplyColors();

  CComPtr<ILTable> root = m_rootLTable;
  if (!root) {
    CComPtr<ILTables> tables;
    HRESULT hr = m_schema->get_LTables(&tables);
    if (FAILED(hr)) return hr;
    hr = tables->get_Item(CComVariant(LONG{1}), &root);
    if (FAILED(hr)) return hr;
    if (!root) return E_FAIL;
  }
  HRESULT hr = FillTree(TVI_ROOT, root);
  if (FAILED(hr)) return hr;

  HTREEITEM sel = nullptr;
  if (selected) {
    // If the column was filtered out or is not below this root, nothing is preselected and the
    // popup opens anyway.
    sel = FindColumnItem(m_tree, m_tree.GetRootItem(), selected);
    if (sel) m_tree.SelectItem(sel);
  }

  std::vector<HTREEITEM> visible;
  VisibleItems(m_tree, m_tree.GetRootItem(), visible);
  PopupSizing s;
  s.requestedWidth = m_requested.cx;
  s.requestedHeight = m_requested.cy;
  for (HTREEITEM item : visible) {
    // TRUE limits the rectangle to the item's text. Its right edge still includes the indentation,
    // so the largest one is the width needed: edges at 90 and 140 give 140.
    RECT r{};
    if (!m_tree.GetItemRect(item, &r, TRUE)) continue;
    s.measuredWidth = std::max(s.measuredWidth, r.right);
    s.entryHeight = RectHeight(r);
  }
  s.entryCount = static_cast<LONG>(visible.size());
  s.scrollBarWidth = 2 * GetSystemMetrics(SM_CXVSCROLL);
  s.minimum = m_minimum;
  s.maximum = m_maximum;
  s.clampAfterFrame = true;
  m_popupRect = m_frame.Place(m_anchor, s);

  if (sel) m_tree.EnsureVisible(sel);
  m_frame.SetWindowPos(HWND_TOPMOST, &m_popupRect, SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  // Repeated because the new window size can change which rows fit into the view.
  if (sel) m_tree.EnsureVisible(sel);
  m_tree.RedrawWindow(RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);

  // Closing without a choice is not an error: the caller gets S_OK and the null that Popup stored
  // in *Column, so it has to test the pointer.
  if (m_frame.RunModalLoop() != 1) return S_OK;
  // The tree may have been destroyed while the loop ran; its columns are gone then, and the result
  // counts as no choice.
  if (!m_tree.IsWindow()) return S_OK;
  HTREEITEM chosen = m_tree.GetSelectedItem();
  ILColumn* c = m_tree.ColumnOf(chosen);
  if (!c) return E_FAIL;
  *column = c;
  // Gives the caller its own reference before Popup destroys the tree and the tree drops its one.
  c->AddRef();
  return S_OK;
}

/*
 * Shows the bound query's selected columns as rows of a report list, draws the cells itself and
 * lets the user change sort direction and sort place in a combo laid over the current cell. A
 * row's item data holds a counted ILColumn pointer: FillRows hands it over, DeleteRows gives it
 * back, and drawing and editing read it through ColumnOfRow. Mouse, keyboard and selection changes
 * lead to OnSelectCell, which closes the open editor before EditCell opens the next, and
 * CommitCellEdit writes the choice to the column. Changes of the model come back through
 * OnObjectChanged and OnQueryLoaded, which stand aside while m_bOwnChange is set. Code that moves
 * or removes cells has to call EndEditCell first, because the editor stands at a fixed place in
 * the list.
 */
#include "flist/FList.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "com/wrappers.h"
#include "common/ImageStrip.h"
#include "xml/dom.h"
#include "ui/gdi.h"
#include "ui/olefont.h"

namespace {

// The lists whose cell editor is open now, watched by the one hook; each
// list joins and leaves on its own.
SharedMessageHook<CFList>& EditingLists() {
  // Built on the first call and shared by the lists of the process, since it is a function's
  // static.
  static SharedMessageHook<CFList> hook(&CFList::CellEditHookProc);
  return hook;
}

// An OLE_COLOR may name a system colour by index instead of holding RGB, so it is translated
// before GDI gets it. If the translation fails, the result stays 0, which is black.
COLORREF Rgb(OLE_COLOR color) {
  COLORREF rgb = 0;
  OleTranslateColor(color, nullptr, &rgb);
  return rgb;
}

// A null BSTR compares as empty text. The length comes from the BSTR itself, and the comparison
// minds case.
bool Is(BSTR text, std::u16string_view name) {
  return std::u16string_view(text ? text : u"", text ? SysStringLen(text) : 0) == name;
}

std::u16string Decimal(LONG n) {
  // The longest LONG, -2147483648, takes 11 characters and the terminator, so 16 are enough.
  // Digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(n));
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

constexpr DWORD kListStyle = 0x5600000D;  // child, visible, clip siblings and children, report, single selection, show selection always

}  // namespace

CFList::CFList() = default;

void CFList::FinalRelease() {
  // The editor goes first, while the list it gives the focus back to still exists.
  EndEditCell();
  EditingLists().Leave(this);
  if (::IsWindow(m_list)) m_list.DestroyWindow();
  DeleteRows();
  if (m_sortImages) ImageList_Destroy(m_sortImages);
  m_sortImages = nullptr;
  m_spSelected.Release();
  Base::FinalRelease();
}

std::u16string CFList::LibraryText(UINT id) {
  BSTR text = Text(id);
  // A missing text becomes an empty string, so callers can append to it or measure it without a
  // check.
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

HFONT CFList::ListFont() const {
  // A window that was given no font answers null; the stock font then stands in. The handle is
  // borrowed either way, so callers must not delete it.
  HFONT font = ::IsWindow(m_list) ? m_list.GetFont() : nullptr;
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// ---- the list window -------------------------------------------------------------------
HWND CFList::CreateView(HWND parent, const RECT& rc, DWORD exStyle) {
  // LVS_NOCOLUMNHEADER works in reverse: it is added when the switch is off. put_ShowHeader
  // changes the same style on a list that already exists.
  DWORD style = kListStyle | (m_bShowHeader == 1 ? 0u : DWORD{LVS_NOCOLUMNHEADER});
  return m_list.Create(parent, rc, style, exStyle);
}

void CFList::OnViewCreated() {
  m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  // The columns must be there before FillRows inserts rows into them.
  SetupColumns();
  BuildSortImages();
  // A list made again while bound (a new activation) shows the selection.
  if (m_spSelected) FillRows();
}

void CFList::BuildSortImages() {
  // Loaded once and kept when the list window is made again; FinalRelease destroys it. The list
  // control is not given this image list, so it does not own it.
  if (!m_sortImages) m_sortImages = LoadImageStrip(u"SORTCOLUMNS");
}

void CFList::ApplyColors() {
  if (!::IsWindow(m_list)) return;
  // DrawSubItem reads both colours back from the list control, so setting them here is what
  // colours the cells.
  m_list.SetBkColor(Rgb(m_clrBackColor));
  m_list.SetTextColor(Rgb(m_clrTextColor));
  ::RedrawWindow(m_list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CFList::SetupColumns() {
  if (!::IsWindow(m_list)) return;
  // The cells move: an open editor would stand over the wrong place.
  EndEditCell();
  ::ModifyStyle(m_list.GetHeader(), HDS_BUTTONS, 0);
  // Deleting from the last column down keeps the remaining indices valid.
  for (int c = m_list.GetColumnCount() - 1; c >= 0; --c) m_list.DeleteColumn(c);
  m_list.InsertColumn(0, LibraryText(IDS_FLIST_FIELDS), LVCFMT_LEFT, 100);
  // A switch is on when it holds 1, as its getter says (a loaded file may
  // hold any number).
  if (m_bShowSortColumn == 1) {
    m_list.InsertColumn(1, LibraryText(IDS_FLIST_SORT), LVCFMT_LEFT, 50);
    // The order column exists only beside the sort column, so index 1 means sort direction and
    // index 2 sort place throughout. With the sort switch off and the order switch on, the list
    // has just column 0.
    if (m_bShowSortOrderColumn == 1) m_list.InsertColumn(2, LibraryText(IDS_FLIST_ORDER), LVCFMT_LEFT, 50);
  }
  // The current cell stays among the columns shown.
  m_nCellColumn = std::clamp(m_nCellColumn, 0, m_list.GetColumnCount() - 1);
  // A new set of columns is fitted again, whatever the width.
  m_lastFitWidth.reset();
  ListResizeHeader();
}

// Gives columns 1 and 2 the width their captions need and column 0 what is left. For a client
// width of 300, a thumb of 17 and short captions, columns 1 and 2 get 47 each and column 0 gets
// 300 - 17 - 47 - 47 = 189.
void CFList::ListResizeHeader() {
  if (!::IsWindow(m_list)) return;
  lr::Trace("CFList::listResizeHeader\r\n");
  RECT rc;
  m_list.GetClientRect(&rc);
  LONG width = RectWidth(rc);
  // The same width needs no new fit, so widths the user dragged survive a WM_SIZE that changes
  // only the height. SetupColumns resets the stored width to force a fit.
  if (m_lastFitWidth && *m_lastFitWidth == width) return;
  m_lastFitWidth = width;
  // Setting column widths can show or hide a scroll bar and so send WM_SIZE back here;
  // OnViewMessage skips the fit while this flag is set.
  ScopedFlag fitting(m_fitting);
  int thumb = GetSystemMetrics(SM_CXHTHUMB);
  LONG space = width - thumb;
  HDC dc = ::GetDC(m_list);
  // The captions are measured in the list's own font; a fresh DC would measure them in the system
  // font.
  HGDIOBJ old = SelectObject(dc, ListFont());
  auto measure = [&](UINT id, const char16_t* pad) {
    SIZE s{};
    GetTextExtentPoint32(dc, LibraryText(id) + pad, &s);
    return static_cast<LONG>(s.cx);
  };
  LONG caption0 = measure(IDS_FLIST_FIELDS, u"  ");
  LONG caption1 = measure(IDS_FLIST_SORT, u"     ");
  LONG caption2 = measure(IDS_FLIST_ORDER, u"     ");
  // The old font goes back before the DC is released, as GDI expects.
  SelectObject(dc, old);
  ::ReleaseDC(m_list, dc);
  int columns = m_list.GetColumnCount();
  if (columns >= 2) {
    LONG w = std::max<LONG>(caption1, thumb + 30);
    m_list.SetColumnWidth(1, w);
    space -= w;
  }
  if (columns >= 3) {
    LONG w = std::max<LONG>(caption2, thumb + 30);
    m_list.SetColumnWidth(2, w);
    space -= w;
  }
  // The remaining space can be small or negative in a narrow list; column 0 then keeps 50 pixels
  // or its caption's width, whichever is larger.
  m_list.SetColumnWidth(0, std::max<LONG>({space, 50, caption0}));
  m_list.Invalidate();
}

std::u16string CFList::RowText(ILColumn* column) const {
  CComBSTR name;
  // A name that can't be read gives an empty text, and the row is still shown.
  if (m_bShowFullNames == 1 ? FAILED(column->get_dispNameFull(&name)) : FAILED(column->get_dispName(&name))) return {};
  return name.m_str ? std::u16string(name.m_str, name.Length()) : std::u16string();
}

// Empties the list and gives back the reference held by its rows. It needs a live window, because
// the pointers are stored nowhere but in the items.
void CFList::DeleteRows() {
  if (!::IsWindow(m_list)) return;
  int n = m_list.GetItemCount();
  std::vector<ILColumn*> held;
  held.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) held.push_back(reinterpret_cast<ILColumn*>(m_list.GetItemData(i)));
  // The rows go before the references do, so no row points at a released column if a Release leads
  // to other code.
  m_list.DeleteAllItems();
  for (ILColumn* c : held)
    if (c) c->Release();
}

void CFList::FillRows() {
  // Closed before the rows change, since m_editRow is an index into the old rows.
  EndEditCell();
  DeleteRows();
  if (!::IsWindow(m_list) || !m_spSelected) return;
  std::vector<CComPtr<ILColumn>> columns;
  // The old rows are already gone here, so a failed read leaves an empty list rather than a stale
  // one.
  if (FAILED(SelectedColumns(columns))) return;
  for (CComPtr<ILColumn>& column : columns) {
    if (!column) continue;
    int row = m_list.InsertItem(m_list.GetItemCount(), RowText(column));
    // Detach passes the reference to the row without counting it again; DeleteRows releases it.
    // The row's text was read above, while the smart pointer still held the column.
    m_list.SetItemData(row, reinterpret_cast<LPARAM>(column.Detach()));
  }
}

void CFList::UpdateRow(ILColumn* column) {
  if (!::IsWindow(m_list) || !column) return;
  LVFINDINFO find;
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(column);
  // The search compares the pointer value itself, so the column must be given as the same ILColumn
  // pointer the row holds. Without a match nothing changes.
  int row = m_list.FindItem(&find, -1);
  if (row < 0) return;
  m_list.SetItemText(row, 0, RowText(column));
  m_list.RedrawItems(row, row);
}

int CFList::SelectedRow() const { return ::IsWindow(m_list) ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1; }

void CFList::SelectRow(int row) {
  // Selecting a row that was not selected makes the list send LVN_ITEMCHANGED, which
  // OnControlMessage answers with OnSelectCell. A call here can therefore close the cell editor
  // and open it on the new row.
  m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.EnsureVisible(row);
}

CComPtr<ILColumn> CFList::ColumnOfRow(int row) const {
  // The rows follow the collection one to one (every change of it comes
  // back as an event, and a move swaps the rows with the model): the row's
  // own column is the collection's item at its place, without a walk to
  // that place.
  CComPtr<ILColumn> column;
  // A row outside the list gives a null column, so callers can pass -1 for no selection and test
  // the result.
  if (row < 0 || !::IsWindow(m_list) || row >= m_list.GetItemCount()) return column;
  column = reinterpret_cast<ILColumn*>(m_list.GetItemData(row));
  // The collection counts from 1: row 0 is item 1.
  if (!column && m_spSelected) m_spSelected->get_Item(CComVariant(static_cast<LONG>(row + 1)), &column);
  return column;
}

// The collection's columns in its order, as its items 1 to Count are: read
// in one walk over the selection's elements where the collection shows
// them, else item by item.
HRESULT CFList::SelectedColumns(std::vector<CComPtr<ILColumn>>& out) const {
  out.clear();
  // Without a selection or schema the answer is success with no columns, not an error.
  if (!m_spSelected || !m_spSchema) return S_OK;
  LONG count = 0;
  HRESULT hr = m_spSelected->get_Count(&count);
  if (FAILED(hr)) return hr;
  out.reserve(static_cast<std::size_t>(count));
  CComPtr<IDispatch> nodeDisp;
  CComQIPtr<IXMLDOMNode> node;
  if (SUCCEEDED(m_spSelected->get_node(&nodeDisp)) && nodeDisp) node = nodeDisp;
  if (node) {
    CComPtr<IXMLDOMNode> child;
    node->get_firstChild(&child);
    while (child) {
      CComQIPtr<IXMLDOMElement> element(child);
      CComBSTR name;
      if (element && SUCCEEDED(element->get_nodeName(&name)) && Is(name, u"selcolumn")) {
        CComVariant ref;
        CComPtr<IDispatch> obj;
        CComPtr<ILColumn> column;
        if (SUCCEEDED(element->getAttribute(CComBSTR(u"ref"), &ref)) && ref.vt == VT_BSTR &&
            SUCCEEDED(m_spSchema->GetObject(ref.bstrVal, &obj)) && obj)
          obj->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(&column));
        // A reference that can't be resolved still takes a place as a null entry, so the size can
        // be compared with the collection's count.
        out.push_back(column);
      }
      CComPtr<IXMLDOMNode> next;
      child->get_nextSibling(&next);
      child = next;
    }
    // The walk is trusted only when it found exactly as many elements as Count tells. With 4 found
    // and a Count of 5, the result is dropped and the items are read one by one.
    if (static_cast<LONG>(out.size()) == count) return S_OK;
    out.clear();
  }
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILColumn> column;
    // An item that fails leaves a null entry, and the later ones keep their places.
    m_spSelected->get_Item(CComVariant(i), &column);
    out.push_back(column);
  }
  return S_OK;
}

RECT CFList::CellRect(int row, int column) const {
  RECT rc{};
  if (column > 0) {
    m_list.GetSubItemRect(row, column, LVIR_BOUNDS, &rc);
  } else {
    // The bounds of an item cover the whole row, so column 0 is cut off where column 1 begins.
    // With a single column the row's rectangle is already the cell's.
    m_list.GetItemRect(row, &rc, LVIR_BOUNDS);
    RECT next;
    if (m_list.GetColumnCount() > 1 && m_list.GetSubItemRect(row, 1, LVIR_BOUNDS, &next)) rc.right = next.left;
  }
  // Leaves the grid line at the bottom of the row uncovered by the fill and the editor.
  rc.bottom -= 1;
  return rc;
}

// ---- drawing -----------------------------------------------------------------------------
LRESULT CFList::OnCustomDraw(NMLVCUSTOMDRAW& cd) {
  switch (cd.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
    case CDDS_ITEMPREPAINT:
      // CDRF_NOTIFYSUBITEMDRAW has the same value as CDRF_NOTIFYITEMDRAW, so one answer serves
      // both stages: the list asks for items first and then for their cells.
      return LRESULT{CDRF_NOTIFYSUBITEMDRAW} | LRESULT{CDRF_NOTIFYPOSTPAINT};
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      DrawSubItem(cd);
      // DrawSubItem has painted the whole cell; default drawing would paint over it.
      return CDRF_SKIPDEFAULT;
    case CDDS_ITEMPOSTPAINT:
    case CDDS_POSTPAINT:
      return CDRF_SKIPDEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

void CFList::DrawSubItem(NMLVCUSTOMDRAW& cd) {
  HDC dc = cd.nmcd.hdc;
  int row = static_cast<int>(cd.nmcd.dwItemSpec);
  int column = cd.iSubItem;
  // A selected row gets the same fill and text colour as the others. It shows through the blended
  // sort image and the focus frame instead.
  COLORREF back = m_list.GetBkColor();
  COLORREF text = m_list.GetTextColor();
  if (!m_bEnabled) {
    back = GetSysColor(COLOR_INACTIVEBORDER);
    text = GetSysColor(COLOR_GRAYTEXT);
  }
  RECT rc = CellRect(row, column);
  RECT fill = rc;
  // Keeps the vertical grid line at the cell's left edge.
  fill.left += 1;
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dc, &fill, brush);
  DeleteObject(brush);
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text);
  HGDIOBJ oldFont = SelectObject(dc, ListFont());
  if (column == 0) {
    std::u16string s = m_list.GetItemText(row, 0);
    // The text is capped at 255 characters before drawing; what doesn't fit the cell ends in an
    // ellipsis.
    if (s.size() > 255) s.resize(255);
    RECT t = rc;
    t.left += 2;
    DrawText(dc, s, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  } else if (CComPtr<ILColumn> lcolumn = ColumnOfRow(row)) {
    SortType type = SortType_None;
    if (SUCCEEDED(lcolumn->get_SortType(&type))) {
      if (column == 1 && m_sortImages) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(m_sortImages, &cx, &cy);
        bool selected = (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        // The sort type's value is the index of its image. A value outside the known types falls
        // back to image 0, so no index beyond them reaches the strip.
        int image = type >= SortType_None && type <= SortType_Desc ? static_cast<int>(type) : 0;
        // Centres the image: in a cell 50 wide, an image 16 wide starts (50 - 16) / 2 = 17 pixels
        // from the left.
        ImageList_Draw(m_sortImages, image, dc, rc.left + (RectWidth(rc) - cx) / 2, rc.top + (RectHeight(rc) - cy) / 2,
                       ILD_TRANSPARENT | (selected ? UINT{ILD_BLEND50} : 0u));
      } else if (column == 2 && type != SortType_None) {
        LONG order = -1;
        if (SUCCEEDED(lcolumn->get_SortOrder(&order))) {
          RECT t = rc;
          DrawText(dc, Decimal(order), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
      }
    }
  }
  SelectObject(dc, oldFont);
  // The frame marks the current cell and needs three things: the focused row, the current column
  // and the keyboard focus in the list. While the cell editor has the focus, no frame is drawn.
  if ((m_list.GetItemState(row, LVIS_FOCUSED) & LVIS_FOCUSED) && column == m_nCellColumn && ::GetFocus() == m_list.m_hWnd) {
    RECT focus = rc;
    focus.left += 1;
    DrawFocusRect(dc, &focus);
  }
}

// ---- messages ------------------------------------------------------------------------------
BOOL CFList::OnControlMessage(HWND, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_NOTIFY) return FALSE;
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Notifications from other windows are left for the other handlers.
  if (!hdr || !::IsWindow(m_list) || hdr->hwndFrom != m_list.m_hWnd) return FALSE;
  lResult = 0;
  if (hdr->code == NM_CUSTOMDRAW) {
    lResult = OnCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    return TRUE;
  }
  if (hdr->code == LVN_ITEMCHANGED) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
    // Reacts to the step from not selected to selected. The message also comes for the row losing
    // the selection and for focus changes, which must not open an editor.
    if ((nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED)) {
      m_list.EnsureVisible(nm->iItem);
      OnSelectCell(nm->iItem, m_nCellColumn);
    }
    return TRUE;
  }
  if (hdr->code == HDN_ITEMCHANGED) {
    EndEditCell();
    return TRUE;
  }
  return FALSE;
}

// TRUE ends the message here with result 0, while FALSE lets the list's own handling follow.
// Several keys do their work here and still return FALSE.
BOOL CFList::OnViewMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_DESTROY:
      EndEditCell();
      // The rows' references are given back while the items can still be read; after the window is
      // gone DeleteRows finds nothing.
      DeleteRows();
      return FALSE;
    case WM_SIZE:
      if (!m_fitting) ListResizeHeader();
      return FALSE;
    case WM_KILLFOCUS:
      lr::Trace("CFList::OnKillFocus\n");
      return FALSE;
    case WM_SETFOCUS:
      lr::Trace("CFList::OnSetFocusList\n");
      return FALSE;
    case WM_LBUTTONDOWN: {
      LVHITTESTINFO hit;
      hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_list.SubItemHitTest(&hit);
      // A press beside the rows is swallowed, so the current selection stays.
      if (hit.iItem < 0) return TRUE;
      // The list's own handling of the press does not run: the focus
      // comes to the list here.
      if (::GetFocus() != m_list.m_hWnd) ::SetFocus(m_list);
      SelectRow(hit.iItem);
      if (hit.iSubItem >= 0 && hit.iSubItem < m_list.GetColumnCount()) {
        // SelectRow may just have opened the editor in the previous current column. OnSelectCell
        // closes that one and opens it in the column that was hit.
        m_nCellColumn = hit.iSubItem;
        m_list.RedrawItems(hit.iItem, hit.iItem);
        OnSelectCell(SelectedRow(), m_nCellColumn);
      }
      return TRUE;
    }
    case WM_LBUTTONDBLCLK:
      if (m_nCellColumn == 1 || m_nCellColumn == 2) EditCell(SelectedRow(), m_nCellColumn);
      return TRUE;
    case WM_KEYDOWN: {
      int row = SelectedRow();
      switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT: {
          int next = m_nCellColumn + (wParam == VK_LEFT ? -1 : 1);
          // The current cell stops at the first and last column and does not wrap round. With
          // three columns, Right in column 2 would give 3 and is dropped.
          if (next < 0 || next >= m_list.GetColumnCount()) return TRUE;
          m_nCellColumn = next;
          OnSelectCell(row, next);
          if (row >= 0) m_list.RedrawItems(row, row);
          return FALSE;
        }
        case VK_UP:
        case VK_DOWN: {
          // Up and Down alone move the selection by the list's own handling; with Ctrl they move
          // the row itself.
          if (!(GetKeyState(VK_CONTROL) & 0x8000)) return FALSE;
          bool up = wParam == VK_UP;
          // The first row can't go up nor the last one down, and without a selection nothing
          // moves.
          if (row >= 0 && (up ? row > 0 : row < m_list.GetItemCount() - 1)) InvokeMove(up);
          return TRUE;
        }
        case VK_SPACE:
          if (m_nCellColumn == 1 || m_nCellColumn == 2) EditCell(row, m_nCellColumn);
          return FALSE;
        case VK_DELETE:
          DeselectCurrent();
          return FALSE;
        default:
          return FALSE;
      }
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      // The editor does not follow the rows as they scroll, so it is closed.
      EndEditCell();
      return FALSE;
    case WM_COMMAND:
      EndEditCell();
      return TRUE;
    case WM_COMBO2_SELECT:
      CommitCellEdit(static_cast<int>(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- cell editing --------------------------------------------------------------------------
void CFList::OnSelectCell(int row, int column) {
  lr::Trace("CFList::OnSelectCell[%d][%d]\n", row, column);
  // EditCell refuses to work while an editor is open, so the old one has to go first. For a cell
  // that can't be edited, EditCell's failure is ignored and the cell is just the current one.
  EndEditCell();
  EditCell(row, column);
}

// Opens the combo over a cell of column 1 or 2. It fails when an editor is already open or the
// cell doesn't exist, and returns S_OK without an editor for the sort place of an unsorted column.
HRESULT CFList::EditCell(int row, int column) {
  if (m_combo.m_hWnd && ::IsWindow(m_combo.m_hWnd)) return E_FAIL;
  if (!::IsWindow(m_list)) return E_FAIL;
  int count = m_list.GetItemCount();
  if (count == 0 || row < 0 || row >= count || (column != 1 && column != 2) || column >= m_list.GetColumnCount())
    return E_FAIL;
  CComPtr<ILColumn> lcolumn = ColumnOfRow(row);
  if (!lcolumn) return E_FAIL;
  SortType type = SortType_None;
  HRESULT hr = lcolumn->get_SortType(&type);
  if (FAILED(hr)) return hr;
  if (column == 2 && type == SortType_None) return S_OK;
  LONG sortCount = 0, sortOrder = -1;
  if (column == 2) {
    if (FAILED(hr = m_spSelected->get_SortCount(&sortCount))) return hr;
    if (FAILED(hr = lcolumn->get_SortOrder(&sortOrder))) return hr;
  }
  // The edited cell is kept apart from the selection, so that the choice is written to this row
  // even if the selection moves.
  m_editRow = row;
  m_editColumn = column;
  RECT rc = CellRect(row, column);
  rc.left += 1;
  lr::Trace("edit cell: %d,%d,%d,%d \n", static_cast<int>(rc.left), static_cast<int>(rc.top),
            static_cast<int>(rc.right), static_cast<int>(rc.bottom));
  m_combo.SetTextColor(m_clrTextColor);
  m_combo.SetSelTextColor(m_clrTextSelColor);
  m_combo.SetBkColor(m_clrBackColor);
  m_combo.SetSelBkColor(m_clrBackSelColor);
  m_combo.SetComboFont(m_list.GetFont());
  m_combo.SetImageList(column == 1 ? m_sortImages : nullptr);
  m_combo.SetTextFormat(column == 2 ? UINT{DT_CENTER} : 0u);
  if (!m_combo.Create(m_list, rc, WS_CHILD | WS_VISIBLE)) {
    m_editRow = -1;
    return E_FAIL;
  }
  // The face forgets its images and format when it goes: set them again.
  m_combo.SetImageList(column == 1 ? m_sortImages : nullptr);
  m_combo.SetTextFormat(column == 2 ? UINT{DT_CENTER} : 0u);
  if (column == 1) {
    // The order of these items is a contract with CommitCellEdit, whose table turns index 0, 1 and
    // 2 into ascending, descending and none. Change both together.
    m_combo.AddItem(LibraryText(IDS_FLIST_ASCENDING), 1);
    m_combo.AddItem(LibraryText(IDS_FLIST_DESCENDING), 2);
    m_combo.AddItem(LibraryText(IDS_FLIST_NONE), 0);
    m_combo.SetCurSel(type == SortType_Asc ? 0 : type == SortType_Desc ? 1 : 2);
  } else {
    for (LONG i = 1; i <= sortCount; ++i) m_combo.AddItem(Decimal(i));
    // Places count from 1 and combo items from 0: place 3 selects item 2.
    m_combo.SetCurSel(static_cast<int>(sortOrder - 1));
  }
  ::SetFocus(m_combo);
  // Joined once the combo window exists, because the hook finds its list by that window's handle.
  EditingLists().Join(this);
  return S_OK;
}

// Can be called at any time, also with no editor open, and may be entered again while it runs:
// moving the focus sends messages that lead back here.
void CFList::EndEditCell() {
  EditingLists().Leave(this);
  if (!m_combo.m_hWnd || !::IsWindow(m_combo.m_hWnd)) return;
  // The row is copied and the members cleared before any window call, so a nested call finds no
  // edited cell while this one can still redraw it.
  int row = m_editRow;
  m_editRow = m_editColumn = -1;
  // The focus goes back to the list when the editor had it, before the
  // face goes (its losing the focus comes back here and finds it closed).
  HWND focus = ::GetFocus();
  bool hadFocus = focus == m_combo.m_hWnd;
  HWND face = m_combo.m_hWnd;
  if (hadFocus && ::IsWindow(m_list)) ::SetFocus(m_list);
  // The handle was copied before SetFocus, and is tested again because the focus change may
  // already have destroyed the window.
  if (::IsWindow(face)) ::DestroyWindow(face);
  if (row >= 0 && ::IsWindow(m_list)) m_list.RedrawItems(row, row);
}

void CFList::CommitCellEdit(int index) {
  // The row written is the row being edited.
  CComPtr<ILColumn> column = ColumnOfRow(m_editRow);
  if (!column) return;
  if (m_editColumn == 1) {
    if (index < 0 || index > 2) return;
    // Follows the order in which EditCell adds the items.
    const SortType types[3] = {SortType_Asc, SortType_Desc, SortType_None};
    column->put_SortType(types[index]);
  } else if (m_editColumn == 2) {
    LONG sortCount = 0;
    // The count is read again, since the sorting may have changed after the editor was filled.
    if (FAILED(m_spSelected->get_SortCount(&sortCount))) return;
    // Places are 1 to SortCount: an index at or beyond the count has none.
    if (index < 0 || index >= sortCount) return;
    // Item 0 is place 1.
    column->put_SortOrder(index + 1);
  }
}

LRESULT CFList::CellEditHookProc(int code, WPARAM wParam, LPARAM lParam) {
  auto& hook = EditingLists();
  if (code >= 0 && lParam) {
    MSG& msg = *reinterpret_cast<MSG*>(lParam);
    if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
      for (CFList* list : hook.Clients()) {
        // Membership is asked again inside the loop, since a list may have left in the meantime; a
        // list whose editor is not the key's target is passed over.
        if (!hook.Has(list) || !list->m_combo.m_hWnd || msg.hwnd != list->m_combo.m_hWnd) continue;
        if (msg.wParam == VK_LEFT || msg.wParam == VK_RIGHT) {
          // Changing the message's window sends the key to the list, where WM_KEYDOWN moves the
          // current cell and the editor with it.
          msg.hwnd = list->m_list.m_hWnd;
          break;
        }
        if (msg.wParam == VK_UP || msg.wParam == VK_DOWN) {
          // An open drop-down keeps Up and Down to move through its items. When it is closed they
          // go to the list and change the row, or move it with Ctrl.
          if (list->m_combo.IsDroppedDown()) {
            lr::Trace(">>> combo state == dropped\n");
          } else {
            lr::Trace(">>> combo state == normal\n");
            msg.hwnd = list->m_list.m_hWnd;
          }
          return 0;
        }
      }
    }
  }
  return CallNextHookEx(hook.Handle(), code, wParam, lParam);
}

// ---- methods ------------------------------------------------------------------------------
STDMETHODIMP CFList::get_SelectedLColumn(ILColumn** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // No selected row is not an error: the caller gets S_OK and a null column. Otherwise the caller
  // receives a reference of its own to release.
  int row = SelectedRow();
  if (row < 0) return S_OK;
  *pVal = ColumnOfRow(row).Detach();
  return S_OK;
}

STDMETHODIMP CFList::put_SelectedLColumn(ILColumn* newVal) {
  CComPtr<ILColumn> column;
  // Asks for ILColumn again so that the pointer compared with the rows' data is of the same
  // interface.
  if (!newVal || FAILED(newVal->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(&column))) || !column)
    return E_INVALIDARG;
  if (!::IsWindow(m_list)) return S_OK;
  LVFINDINFO find;
  find.flags = LVFI_PARAM;
  find.lParam = reinterpret_cast<LPARAM>(column.p);
  int row = m_list.FindItem(&find, -1);
  // A column that isn't in the list leaves the selection as it was, and the call still succeeds.
  if (row >= 0) SelectRow(row);
  return S_OK;
}

STDMETHODIMP CFList::ClearSort() {
  EndEditCell();
  if (!m_spSelected) return S_OK;
  LONG count = 0;
  HRESULT hr = m_spSelected->get_Count(&count);
  if (FAILED(hr)) return hr;
  HRESULT first = S_OK;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILColumn> column;
    hr = m_spSelected->get_Item(CComVariant(i), &column);
    if (SUCCEEDED(hr) && column) hr = column->put_SortType(SortType_None);
    // A failure doesn't stop the loop. If the second of three columns fails, the third is still
    // cleared and the second's error is returned.
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  }
  return first;
}

HRESULT CFList::Move(bool up) {
  // The model's events of the move are this list's own: the rows are
  // brought into the new order below, without a refill. The guard clears
  // the flag however the move ends.
  ScopedFlag own(m_bOwnChange);
  int row = SelectedRow();
  // A move beyond either end is a quiet success.
  if (row < 0 || (up ? row == 0 : row == m_list.GetItemCount() - 1)) return S_OK;
  CComPtr<ILColumn> column = ColumnOfRow(row);
  if (!column) return E_FAIL;
  // The row's place is its column's Order (row + 1).
  LONG order = row + 1;
  // Row 2 has Order 3: moving up writes 2, moving down writes 4.
  HRESULT hr = column->put_Order(up ? order - 1 : order + 1);
  // A move the model refused leaves the rows as they are.
  if (FAILED(hr)) return hr;
  int other = up ? row - 1 : row + 1;
  // Text and item data are swapped together, so each row keeps showing the column it holds. The
  // references change rows with the pointers and need no counting.
  std::u16string text = m_list.GetItemText(row, 0);
  LPARAM data = m_list.GetItemData(row);
  m_list.SetItemText(row, 0, m_list.GetItemText(other, 0));
  m_list.SetItemData(row, m_list.GetItemData(other));
  m_list.SetItemText(other, 0, text);
  m_list.SetItemData(other, data);
  // The selection follows the moved column, and the cell editor with it.
  SelectRow(other);
  m_list.RedrawItems(std::min(row, other), std::max(row, other));
  return hr;
}

STDMETHODIMP CFList::MoveUp() { return Move(true); }
STDMETHODIMP CFList::MoveDown() { return Move(false); }

HRESULT CFList::InvokeMove(bool up) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The casts pick the IDispatch that belongs to IFList, and the move is called by its DISPID. No
  // arguments are passed, and result and error details are not asked for.
  return static_cast<IDispatch*>(static_cast<IDispatchImpl<IFList>*>(this))
      ->Invoke(up ? kDispMoveUp : kDispMoveDown, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
               nullptr, nullptr);
}

HRESULT CFList::DeselectCurrent() {
  CComPtr<ILColumn> column;
  get_SelectedLColumn(&column);
  if (!column) return S_OK;
  // Read before the column is deselected, because that change can come back as an event that
  // refills the rows. With rows A, B, C and B removed, row 1 is then C and gets selected; after
  // removing the last row the old index has no row and nothing is selected.
  int row = SelectedRow();
  column->put_Selected(VARIANT_FALSE);
  if (row >= 0 && row < m_list.GetItemCount()) SelectRow(row);
  return S_OK;
}

STDMETHODIMP CFList::Deselect() {
  DeselectCurrent();
  return S_OK;
}

STDMETHODIMP CFList::Refresh() {
  OnQueryLoaded();
  return S_OK;
}

STDMETHODIMP CFList::put_ShowFullNames(VARIANT_BOOL newVal) {
  m_bShowFullNames = newVal == VARIANT_TRUE ? 1 : 0;
  FireViewChange();
  if (::IsWindow(m_list)) m_list.Invalidate();
  OnPropertyChanged(kDispShowFullNames);
  SetDirty(true);
  return S_OK;
}

STDMETHODIMP CFList::put_ShowHeader(VARIANT_BOOL newVal) {
  m_bShowHeader = newVal == VARIANT_TRUE ? 1 : 0;
  if (::IsWindow(m_list))
    ::ModifyStyle(m_list, m_bShowHeader ? DWORD{LVS_NOCOLUMNHEADER} : 0u, m_bShowHeader ? 0u : DWORD{LVS_NOCOLUMNHEADER});
  OnPropertyChanged(kDispShowHeader);
  SetDirty(true);
  return S_OK;
}

// A column switch: nothing when the value stays, else the columns anew.
HRESULT CFList::PutColumnSwitch(DWORD& slot, DISPID dispid, VARIANT_BOOL newVal) {
  // VARIANT_TRUE is -1, and just that value switches on; the slot holds 1 or 0.
  DWORD value = newVal == VARIANT_TRUE ? 1 : 0;
  if (value == slot) return S_OK;
  // Stored before SetupColumns runs, since that reads the switches to decide which columns to
  // insert.
  slot = value;
  SetupColumns();
  OnPropertyChanged(dispid);
  SetDirty(true);
  return S_OK;
}

STDMETHODIMP CFList::put_ShowSortColumn(VARIANT_BOOL newVal) {
  return PutColumnSwitch(m_bShowSortColumn, kDispShowSortColumn, newVal);
}

STDMETHODIMP CFList::put_ShowSortOrderColumn(VARIANT_BOOL newVal) {
  return PutColumnSwitch(m_bShowSortOrderColumn, kDispShowSortOrderColumn, newVal);
}

// ---- the Schema control's events --------------------------------------------------------
HRESULT CFList::OnBinding() {
  // A Schema control without a document yet has no query: the list binds
  // all the same and takes the selection when the document comes
  // (SchemaLoaded).
  m_spSelected.Release();
  CComPtr<IQuery> query;
  if (SUCCEEDED(m_spSchema->get_Query(&query)) && query) query->get_Selected(&m_spSelected);
  // Clears the error object a failed get_Query may have left on the thread, so a later caller
  // doesn't take it for its own.
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT CFList::OnBound() {
  OnPropertyChanged(kDispSchemaControl);
  return S_OK;
}

void CFList::OnSchemaLoaded() { OnQueryLoaded(); }

void CFList::OnQueryLoaded() {
  // During Move the rows are swapped by hand; a refill here would release them and lose the row
  // numbers Move still works with.
  if (m_bOwnChange) return;
  // The editor stands over a row of the old query: it goes before the rows.
  EndEditCell();
  m_spSelected.Release();
  if (m_spSchema) {
    CComPtr<IQuery> query;
    // When the query or its selection can't be had, m_spSelected stays null and FillRows leaves
    // the list empty.
    if (SUCCEEDED(m_spSchema->get_Query(&query)) && query) query->get_Selected(&m_spSelected);
  }
  FillRows();
  // Filling drops the old selection, so the first row is taken, which also makes its cell the
  // current one.
  if (::IsWindow(m_list) && m_list.GetItemCount() > 0 && SelectedRow() < 0) SelectRow(0);
}

void CFList::OnObjectChanged(BSTR, IDispatch* obj, BSTR elementName) {
  if (m_bOwnChange) return;
  if (Is(elementName, u"lcolumn")) {
    CComPtr<ILColumn> column;
    if (!obj || FAILED(obj->QueryInterface(IID_ILColumn, reinterpret_cast<void**>(&column))) || !column) return;
    VARIANT_BOOL selected = VARIANT_FALSE;
    // A column no longer selected is left alone here; its row goes with the refill on the
    // "selected" element. The redraw also renews the sort image and place, which DrawSubItem reads
    // from the column while painting.
    if (SUCCEEDED(column->get_Selected(&selected)) && selected == VARIANT_TRUE) UpdateRow(column);
  } else if (Is(elementName, u"selected")) {
    EndEditCell();
    FillRows();
  }
}

// The standard controls, as wrappers over a window handle with the
// familiar member functions. A control tells its parent what happens to it
// with WM_NOTIFY and WM_COMMAND; owner-drawn and custom-drawn controls ask
// their parent to draw.
#pragma once

#include <string>
#include <string_view>

#include "locale/nls.h"
#include "ui/window.h"

// The wrapper of a standard control of kind K over its window handle.
template <lr::ui::WindowKind K>
class CControl : public CWindow {
 public:
  static constexpr lr::ui::WindowKind kKind = K;
  CControl(HWND hWnd = nullptr) : CWindow(hWnd) {}
  HWND Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle = 0, UINT id = 0) {
    return m_hWnd = lr::ui::CreateWindowFor(nullptr, kKind, parent, rect, nullptr, style, exStyle, id);
  }
};

// Tree view. A click tells the parent NM_CLICK (after the tree's own
// handling), a key TVN_KEYDOWN (before it). Custom drawing: NM_CUSTOMDRAW
// with NMTVCUSTOMDRAW, stages CDDS_PREPAINT (rc the client area) and, when
// its answer asks, CDDS_ITEMPREPAINT per item (rc the item's whole row,
// uItemState CDIS_SELECTED for the selected item and CDIS_FOCUS while the
// tree has the focus; colours clrText and clrTextBk may be changed;
// CDRF_SKIPDEFAULT leaves the item to the parent, which drew it through
// hdc; CDRF_NOTIFYPOSTPAINT asks for CDDS_ITEMPOSTPAINT after the item),
// and CDDS_POSTPAINT after all items when the CDDS_PREPAINT answer holds
// CDRF_NOTIFYPOSTPAINT. Selection changes: TVN_SELCHANGED with NMTREEVIEW,
// action TVC_BYMOUSE, TVC_BYKEYBOARD or TVC_UNKNOWN. Before an item shows
// its children (expanded by the user, by Expand or by selecting a
// descendant) the parent hears TVN_ITEMEXPANDING, so that it can insert
// them then, and TVN_ITEMEXPANDED after.
//
// Item handles are counted: every item gets a new one, and the handle of a
// deleted item never becomes valid again (calls with it fail).
class CTreeViewCtrl : public CControl<lr::ui::WindowKind::TreeView> {
 public:
  using CControl::CControl;

  HTREEITEM InsertItem(std::u16string_view text, HTREEITEM parent, HTREEITEM after);
  // LPSTR_TEXTCALLBACK: the parent gives the text whenever it is needed.
  HTREEITEM InsertItem(const char16_t* text, HTREEITEM parent, HTREEITEM after);
  BOOL DeleteAllItems();
  BOOL SetItemData(HTREEITEM item, LPARAM data);
  LPARAM GetItemData(HTREEITEM item) const;
  std::u16string GetItemText(HTREEITEM item) const;
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
  // TVGN_CARET: selects the item (null: none) and expands its ancestors.
  BOOL SelectItem(HTREEITEM item);
  BOOL Expand(HTREEITEM item, UINT code = TVE_EXPAND);
  BOOL IsExpanded(HTREEITEM item) const;
  BOOL EnsureVisible(HTREEITEM item);
  // The item's rectangle in client coordinates: its label only with
  // textOnly, else the whole row; FALSE when the item is not shown.
  BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const;
  HTREEITEM HitTest(POINT pt) const { return HitTest(pt, nullptr); }
  // The item at the client point and where on it (TVHT_ flags).
  HTREEITEM HitTest(POINT pt, UINT* flags) const;
  // TVSIL_STATE: the state images, drawn left of the labels; an item shows
  // state image n (1-based) when its state holds INDEXTOSTATEIMAGEMASK(n).
  HIMAGELIST SetImageList(HIMAGELIST list, int type);
  BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  UINT GetCount() const;
  UINT GetVisibleCount() const;
  HTREEITEM GetFirstVisibleItem() const;
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetTextColor() const;
  COLORREF GetBkColor() const;

  // Deletes the item with all its descendants (TVI_ROOT: every item).
  BOOL DeleteItem(HTREEITEM item);
  // Gives the item a text of its own (it stops asking its parent).
  BOOL SetItemText(HTREEITEM item, std::u16string_view text);
  // Whether the item shows an expand button before it has children (a
  // parent that inserts children on TVN_ITEMEXPANDING sets it).
  BOOL SetItemHasChildren(HTREEITEM item, BOOL hasChildren);
  // The height of every row in pixels (-1 or less: the font's again); the
  // height before.
  int SetItemHeight(int height);
  int GetItemHeight() const;
  // The indent of each level in pixels; the indent before.
  int SetIndent(int indent);
  int GetIndent() const;
};

// List box. An LBS_OWNERDRAWFIXED list asks its parent for the item height
// (WM_MEASUREITEM) when it is created and again whenever its font changes,
// and for every item's drawing (WM_DRAWITEM); it asks for its background
// brush with WM_CTLCOLORLISTBOX. An LBS_OWNERDRAWVARIABLE list asks for
// each item's height (WM_MEASUREITEM with the item's index) when the item
// is added. A list box sees the pointer move over it with no button held
// (WM_MOUSEMOVE), so that its owner can track the item under it. It shows
// a vertical scroll bar only when made with WS_VSCROLL; without one it
// scrolls by the keys and the wheel and its items have its whole width.
class CListBox : public CControl<lr::ui::WindowKind::ListBox> {
 public:
  using CControl::CControl;

  int AddString(std::u16string_view text);
  int InsertString(int index, std::u16string_view text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetText(int index, std::u16string& text) const;
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetItemHeight(int index) const;
  int SetItemHeight(int index, int height);
  int GetItemRect(int index, RECT* rect) const;
  int GetTopIndex() const;
  // The index of the item at the client point; outside is TRUE when the
  // point lies on no item (the index is then the nearest item).
  UINT ItemFromPoint(POINT pt, BOOL& outside) const;
};

// Edit field: one line, or several with ES_MULTILINE (SetSel, GetSel,
// ReplaceSel and LimitText act on one-line fields only). Text changes by
// the user or by SetWindowText tell the parent EN_CHANGE in WM_COMMAND
// (control id, EN_CHANGE; the handle).
class CEdit : public CControl<lr::ui::WindowKind::Edit> {
 public:
  using CControl::CControl;
  BOOL SetWindowText(const char16_t* text) { return ::SetWindowText(m_hWnd, text); }
  std::u16string GetWindowText() const { return ::GetWindowText(m_hWnd); }
  // Selects characters start to end (end -1: to the end); start -1 only
  // takes the selection away.
  void SetSel(int start, int end);
  void GetSel(int& start, int& end) const;
  void ReplaceSel(std::u16string_view text);
  void LimitText(int chars);
};

// Combo box: CBS_DROPDOWNLIST picks from the list only, CBS_DROPDOWN has an
// edit field of its own (a window of the edit kind, child of the combo).
// A selection made by the user tells the parent CBN_SELCHANGE.
class CComboBox : public CControl<lr::ui::WindowKind::ComboBox> {
 public:
  using CControl::CControl;
  int AddString(std::u16string_view text);
  int GetCount() const;
  int GetLBText(int index, std::u16string& text) const;
  int SetItemData(int index, std::uintptr_t data);
  std::uintptr_t GetItemData(int index) const;
  int GetCurSel() const;
  int SetCurSel(int index);
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const;
  // The width the list drops with: at least the given width, never less
  // than the box's own. SetDroppedWidth answers the width set, or CB_ERR.
  int SetDroppedWidth(int width);
  int GetDroppedWidth() const;
  // The screen rectangle of the dropped list; FALSE while it is closed.
  BOOL GetDroppedControlRect(RECT* rect) const;
  // The edit field of a CBS_DROPDOWN combo box, else null.
  HWND GetEditHandle() const;
};

// List view in report view: rows of cells under columns with a header
// (hidden with LVS_NOCOLUMNHEADER). It tells its parent LVN_ITEMCHANGED when
// a row's selection or focus changes, HDN_ITEMCHANGED when a column's width
// changes, and NM_CUSTOMDRAW with NMLVCUSTOMDRAW: CDDS_PREPAINT, then per
// row CDDS_ITEMPREPAINT and, when asked, per cell CDDS_ITEMPREPAINT |
// CDDS_SUBITEM (an answer with CDRF_SKIPDEFAULT leaves the cell to the
// parent, which drew it through the context). Every row has the one height
// the list's font gives (with room for a check box), also where an empty
// list's grid lines show the rows to come; a row shows a check box once
// SetCheckState gave it one.
class CListViewCtrl : public CControl<lr::ui::WindowKind::ListView> {
 public:
  using CControl::CControl;
  // Check boxes: a row given a check state shows a check box before its
  // text, which the user ticks and clears with a click on it or the space
  // bar; the parent then hears LVN_ITEMCHANGED whose new state holds the
  // state image (INDEXTOSTATEIMAGEMASK 1 clear, 2 ticked). SetCheckState
  // tells nothing. GetCheckState: TRUE when ticked.
  BOOL SetCheckState(int item, BOOL check);
  BOOL GetCheckState(int item) const;
  int InsertColumn(int column, std::u16string_view text, int format = LVCFMT_LEFT, int width = 100);
  BOOL DeleteColumn(int column);
  int GetColumnCount() const;
  BOOL SetColumnWidth(int column, int width);
  int GetColumnWidth(int column) const;
  int InsertItem(int item, std::u16string_view text);
  BOOL SetItemText(int item, int subItem, std::u16string_view text);
  std::u16string GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, LPARAM data);
  LPARAM GetItemData(int item) const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const;
  // The next row after start (-1: from the first) with the flags' state.
  int GetNextItem(int start, UINT flags) const;
  BOOL EnsureVisible(int item);
  BOOL GetItemRect(int item, RECT* rect, int code) const;
  BOOL GetSubItemRect(int item, int subItem, int code, RECT* rect) const;
  int SubItemHitTest(LVHITTESTINFO* info) const;
  COLORREF SetBkColor(COLORREF color);
  COLORREF SetTextColor(COLORREF color);
  COLORREF GetBkColor() const;
  COLORREF GetTextColor() const;
  // LVS_EX_GRIDLINES draws lines between the cells; LVS_EX_FULLROWSELECT
  // lets a click anywhere in a row select it and shows the selection over
  // the whole row (without it only the first cell takes the click and
  // shows the selection). Only the bits in mask (0: all) change; the
  // styles before.
  DWORD SetExtendedListViewStyle(DWORD exStyle, DWORD mask = 0);
  DWORD GetExtendedListViewStyle() const;
  // The header window over the columns (a window of its own, child of the
  // list view), also while LVS_NOCOLUMNHEADER hides it.
  HWND GetHeader() const;
  // The first row after start (-1: from the first) that matches: with
  // LVFI_PARAM the row whose item data is find->lParam, with LVFI_STRING
  // the row whose text is find->psz (whole and exact); -1 when none.
  int FindItem(const LVFINDINFO* find, int start) const;
  // Repaints the rows first to last.
  BOOL RedrawItems(int first, int last);
  int GetTopIndex() const;
};

// The header of a list view, by the handle GetHeader gives. Its style bit
// HDS_BUTTONS (on at first) makes the column heads clickable.
class CHeaderCtrl : public CControl<lr::ui::WindowKind::Header> {
 public:
  using CControl::CControl;
  int GetItemCount() const;
  // A column head's rectangle in the header's client coordinates.
  BOOL GetItemRect(int index, RECT* rect) const;
  // A column head's caption.
  std::u16string GetItemText(int index) const;
};

// Button, by the style's type: push button (BS_PUSHBUTTON, BS_DEFPUSHBUTTON,
// the one push button of the layer, a QPushButton), check box
// (BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE, BS_AUTO3STATE), radio button
// (BS_RADIOBUTTON, BS_AUTORADIOBUTTON; in a dialog the radio buttons of one
// WS_GROUP group exclude each other) or group box (BS_GROUPBOX). A click
// tells the parent BN_CLICKED in WM_COMMAND; the automatic kinds change
// their own state first. SetCheck (BM_SETCHECK) tells nothing.
class CButton : public CWindow {
 public:
  static constexpr lr::ui::WindowKind kKind = lr::ui::WindowKind::Button;
  CButton(HWND hWnd = nullptr) : CWindow(hWnd) {}
  HWND Create(HWND parent, const RECT& rect, const char16_t* text, DWORD style, DWORD exStyle = 0, UINT id = 0) {
    return m_hWnd = lr::ui::CreateWindowFor(nullptr, kKind, parent, rect, text, style, exStyle, id);
  }
  // BST_CHECKED, BST_UNCHECKED or BST_INDETERMINATE.
  int GetCheck() const;
  void SetCheck(int check);
};

// Static text: SS_LEFT, SS_CENTER or SS_RIGHT, wrapped at words; "&" marks
// a mnemonic unless SS_NOPREFIX.
class CStatic : public CControl<lr::ui::WindowKind::Static> {
 public:
  using CControl::CControl;
  HWND Create(HWND parent, const RECT& rect, const char16_t* text, DWORD style, DWORD exStyle = 0, UINT id = 0) {
    return m_hWnd = lr::ui::CreateWindowFor(nullptr, kKind, parent, rect, text, style, exStyle, id);
  }
};

// A button without a text of its own asks the toolbar's parent for its
// tooltip when the tip is about to show: WM_NOTIFY with TTN_NEEDTEXTW and
// NMTTDISPINFOW (hdr.idFrom the button's command id). The parent answers
// with lpszText, with szText, or with hinst and lpszText a string
// resource number (MAKEINTRESOURCE) of that module.
enum : UINT { TTN_NEEDTEXTW = static_cast<UINT>(-530) };
struct NMTTDISPINFOW {
  NMHDR hdr;
  char16_t* lpszText = nullptr;
  char16_t szText[80] = {};
  HINSTANCE hinst = nullptr;
  UINT uFlags = 0;
  LPARAM lParam = 0;
};

// Toolbar of buttons with images from an image list; a click on an
// enabled button tells the parent WM_COMMAND with the button's command id
// (a check button changes its checked state first).
class CToolBarCtrl : public CControl<lr::ui::WindowKind::ToolBar> {
 public:
  using CControl::CControl;
  // A hidden button takes no room in the toolbar.
  BOOL HideButton(int id, BOOL hide = TRUE);
  BOOL IsButtonHidden(int id) const;
  // The size of one button: width in the low word, height in the high word.
  DWORD GetButtonSize() const;
  // The command id of the button at index, or 0.
  int GetButtonId(int index) const;
  HIMAGELIST SetImageList(HIMAGELIST list);
  HIMAGELIST GetImageList() const;
  BOOL AddButtons(int count, const TBBUTTON* buttons);
  int GetButtonCount() const;
  BOOL EnableButton(int id, BOOL enable = TRUE);
  BOOL CheckButton(int id, BOOL check = TRUE);
  BOOL IsButtonEnabled(int id) const;
  BOOL IsButtonChecked(int id) const;
  // The rectangle of the button at index in the toolbar's client area.
  BOOL GetItemRect(int index, RECT* rect) const;
  // The button's tooltip as it would show now (asked from the parent when
  // the button has no text of its own).
  std::u16string GetButtonTip(int id) const;
};

// Date and time picker: shows a date or time in a picture of the platform's
// own format (as the locale's date pictures are written: "dd.MM.yyyy",
// "h:mm tt", text between apostrophes). Without a picture of its own it
// takes the user locale's short or long date or its time format by its
// DTS_ style. It starts at the current date and time until one is set.
// A change by the user tells the parent DTN_DATETIMECHANGE, the
// closing of its calendar DTN_CLOSEUP.
struct NMDATETIMECHANGE {
  NMHDR hdr;
  DWORD dwFlags = 0;
  SYSTEMTIME st{};
};
class CDateTimePickerCtrl : public CControl<lr::ui::WindowKind::DateTimePicker> {
 public:
  using CControl::CControl;
  BOOL SetSystemTime(const SYSTEMTIME* time);
  BOOL GetSystemTime(SYSTEMTIME* time) const;
  // A picture of its own; null goes back to the style's format.
  BOOL SetFormat(const char16_t* picture);
  // The text the picker shows.
  std::u16string GetText() const;
};

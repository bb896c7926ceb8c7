// The standard controls, as wrappers over a window handle with the
// familiar member functions. A control tells its parent what happens to it
// with WM_NOTIFY and WM_COMMAND; owner-drawn and custom-drawn controls ask
// their parent to draw.
#pragma once

#include <string>
#include <string_view>

#include "ui/window.h"

// Tree view. Custom drawing: NM_CUSTOMDRAW with NMTVCUSTOMDRAW, stages
// CDDS_PREPAINT and, when asked, CDDS_ITEMPREPAINT per item (colours
// clrText and clrTextBk may be changed). Selection changes: TVN_SELCHANGED
// with NMTREEVIEW, action TVC_BYMOUSE, TVC_BYKEYBOARD or TVC_UNKNOWN.
class CTreeViewCtrl : public CWindow {
 public:
  static constexpr lr::ui::WindowKind kKind = lr::ui::WindowKind::TreeView;
  CTreeViewCtrl(HWND hWnd = nullptr) : CWindow(hWnd) {}
  HWND Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle = 0, UINT id = 0) {
    return m_hWnd = lr::ui::CreateWindowFor(nullptr, kKind, parent, rect, nullptr, style, exStyle, id);
  }

  HTREEITEM InsertItem(std::u16string_view text, HTREEITEM parent, HTREEITEM after);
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
  HTREEITEM HitTest(POINT pt) const;
  UINT GetCount() const;
  UINT GetVisibleCount() const;
  HTREEITEM GetFirstVisibleItem() const;
  COLORREF SetTextColor(COLORREF color);
  COLORREF SetBkColor(COLORREF color);
  COLORREF GetTextColor() const;
  COLORREF GetBkColor() const;
};

// List box. An LBS_OWNERDRAWFIXED list asks its parent for the item height
// (WM_MEASUREITEM) when it is created and again whenever its font changes,
// and for every item's drawing (WM_DRAWITEM); it asks for its background
// brush with WM_CTLCOLORLISTBOX.
class CListBox : public CWindow {
 public:
  static constexpr lr::ui::WindowKind kKind = lr::ui::WindowKind::ListBox;
  CListBox(HWND hWnd = nullptr) : CWindow(hWnd) {}
  HWND Create(HWND parent, const RECT& rect, DWORD style, DWORD exStyle = 0, UINT id = 0) {
    return m_hWnd = lr::ui::CreateWindowFor(nullptr, kKind, parent, rect, nullptr, style, exStyle, id);
  }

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

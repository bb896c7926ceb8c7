// FList: the selected columns of the bound query as rows of a report list,
// with each column's sort direction (an image) and its place in the sort
// order (a number). The user reorders the rows, removes a column, clears
// the sorting and picks a row's sort direction and place in its cells with
// the drop-down combo.
//
// This part holds the view: the list window, its rows and columns, the
// current cell and its editor, and what the control does on the Schema
// control's events. The control around it gives the window the list lives
// in, the colours, the font and the bound Schema control.
#pragma once

#include <optional>
#include <string>

#include "Combo2.h"
#include "SharedHook.h"
#include "com/comptr.h"
#include "lr_i.h"
#include "ui/controls.h"
#include "ui/imagelist.h"

class CFList;

// The contained list window: its messages go to the control's list map.
class CFListWindow : public CWindowImpl<CFListWindow, CListViewCtrl> {
 public:
  explicit CFListWindow(CFList& owner) : m_owner(owner) {}
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

 private:
  CFList& m_owner;
};

// The texts of the list: the column captions and the sort directions.
enum : UINT {
  IDS_FLIST_FIELDS = 103,
  IDS_FLIST_SORT = 104,
  IDS_FLIST_ORDER = 105,
  IDS_FLIST_ASCENDING = 106,
  IDS_FLIST_DESCENDING = 107,
  IDS_FLIST_NONE = 108,
};

class CFList {
 public:
  CFList();
  virtual ~CFList();
  CFList(const CFList&) = delete;
  CFList& operator=(const CFList&) = delete;

  // ---- what the control around the view gives -----------------------------
  // A text of the library by its number (captions, sort directions).
  virtual std::u16string LibraryText(UINT id) const;
  // The bitmap strip of the sort images (null: none).
  virtual HBITMAP LoadSortBitmap() const { return nullptr; }
  // The font the list shows its rows in.
  virtual HFONT ViewFont() const;
  // Runs MoveUp or MoveDown as a caller of the control would (through its
  // dispatch interface).
  virtual HRESULT InvokeMove(bool up) { return up ? MoveUp() : MoveDown(); }
  // The contained list lost the keyboard focus.
  virtual void OnListKillFocus() {}

  // The colours and switches of the control.
  OLE_COLOR m_clrBackColor = 0x80000005;
  OLE_COLOR m_clrTextColor = 0x80000008;
  OLE_COLOR m_clrBackSelColor = 0x8000000D;
  OLE_COLOR m_clrTextSelColor = 0x8000000E;
  OLE_COLOR m_clrBackInactiveColor = 0x8000000B;
  BOOL m_bEnabled = TRUE;
  short m_nAppearance = 1;
  // The four display switches (1 or 0).
  DWORD m_bShowFullNames = 1;
  DWORD m_bShowHeader = 1;
  DWORD m_bShowSortColumn = 1;
  DWORD m_bShowSortOrderColumn = 1;

  // ---- the view ------------------------------------------------------------------
  // Creates the list over the control window's client area (WM_CREATE of
  // the control window); false when it cannot.
  bool CreateList(HWND controlWindow);
  // The control window's messages the view handles (WM_CREATE excluded).
  BOOL ProcessViewMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  // The contained list's messages.
  BOOL ProcessListMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  void SetupColumns();
  void ListResizeHeader();
  void FillRows();
  void UpdateRow(ILColumn* column);
  void ApplyColors();
  void ApplyFont();
  HRESULT DeselectCurrent();

  // Cell editing.
  void OnSelectCell(int row, int column);
  HRESULT EditCell(int row, int column);
  void EndEditCell();
  void CommitCellEdit(int index);
  static LRESULT CellEditHookProc(int code, WPARAM wParam, LPARAM lParam);

  // ---- the members of IFList the view carries out --------------------------------
  HRESULT get_SelectedLColumn(ILColumn** pVal);
  HRESULT put_SelectedLColumn(IDispatch* newVal);
  HRESULT ClearSort();
  HRESULT MoveUp();
  HRESULT MoveDown();
  HRESULT Deselect();
  HRESULT Refresh();
  // Switch setters: true when the value changed what the view shows.
  void SetShowFullNames(DWORD value);
  void SetShowHeader(DWORD value);
  void SetShowSortColumn(DWORD value);
  void SetShowSortOrderColumn(DWORD value);

  // ---- the Schema control's events --------------------------------------------
  // Binding: the query's selection becomes the cached collection.
  HRESULT BindSchema(ISchema* schema);
  void OnSchemaLoaded();
  void OnQueryLoaded();
  void OnObjectChanged(BSTR id, IDispatch* obj, BSTR elementName);

  // ---- state, for the control and for tests ---------------------------------------
  CFListWindow m_list;
  CComPtr<ISchema> m_spSchema;
  CComPtr<ISelectedColumns> m_spSelected;
  int m_nCellColumn = 0;
  bool m_bOwnChange = false;
  std::optional<LONG> m_lastFitWidth;
  HIMAGELIST m_sortImages = nullptr;
  CCombo2 m_combo;
  int m_editRow = -1;
  HWND m_hWndControl = nullptr;
  // The row texts the list shows for a column.
  std::u16string RowText(ILColumn* column) const;
  // Whether this list's cell-edit hook is in now.
  bool CellEditHooked() const;
  // The rectangle of a cell (client coordinates of the list).
  RECT CellRect(int row, int column) const;

 private:
  void BuildSortImages();
  void DeleteRows();
  void DrawSubItem(NMLVCUSTOMDRAW& cd);
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW& cd);
  HRESULT Move(bool up);
  int SelectedRow() const;
  void SelectRow(int row);
  CComPtr<ILColumn> ColumnOfRow(int row) const;
  bool m_fitting = false;
};

// Sets a flag for a scope: cleared again however the scope ends.
class ScopedFlag {
 public:
  explicit ScopedFlag(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
  ~ScopedFlag() { m_flag = m_was; }
  ScopedFlag(const ScopedFlag&) = delete;
  ScopedFlag& operator=(const ScopedFlag&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};

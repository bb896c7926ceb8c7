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
#include <vector>

#include "common/UiControl.h"
#include "flist/Combo2.h"
#include "flist/SharedHook.h"
#include "lib/Registration.h"
#include "ui/controls.h"
#include "ui/imagelist.h"

// The texts of the list: the column captions and the sort directions.
enum : UINT {
  IDS_FLIST_FIELDS = 103,
  IDS_FLIST_SORT = 104,
  IDS_FLIST_ORDER = 105,
  IDS_FLIST_ASCENDING = 106,
  IDS_FLIST_DESCENDING = 107,
  IDS_FLIST_NONE = 108,
};

// DISPIDs of FList's own members.
inline constexpr DISPID kDispShowFullNames = 2;
inline constexpr DISPID kDispShowHeader = 3;
inline constexpr DISPID kDispShowSortColumn = 4;
inline constexpr DISPID kDispShowSortOrderColumn = 5;
inline constexpr DISPID kDispSelectedLColumn = 304;
inline constexpr DISPID kDispMoveUp = 312;
inline constexpr DISPID kDispMoveDown = 313;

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

class CFList : public CUiControl<CFList, IFList, &CLSID_FList, &TypeInfo_FList> {
 public:
  using ViewCtrl = CListViewCtrl;
  static constexpr char kClassName[] = "CFList";
  // Enabled does not recolour the list.
  static constexpr bool kRecolourOnEnable = false;

  CFList();
  DECLARE_NOT_AGGREGATABLE(CFList)
  static HRESULT UpdateRegistry(BOOL bRegister) { return UpdateControlRegistry(kFListRegistration, bRegister); }

  BEGIN_PROP_MAP(CFList)
    PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", m_sizeExtent.cy, VT_UI4)
    PROP_ENTRY("Appearance", kDispAppearance, CLSID_NULL)
    PROP_ENTRY("Enabled", kDispEnabled, CLSID_NULL)
    PROP_DATA_ENTRY("ShowSortColumn", m_bShowSortColumn, VT_UI4)
    PROP_DATA_ENTRY("ShowSortOrderColumn", m_bShowSortOrderColumn, VT_UI4)
    PROP_DATA_ENTRY("ShowHeader", m_bShowHeader, VT_UI4)
    PROP_DATA_ENTRY("ShowFullNames", m_bShowFullNames, VT_UI4)
    PROP_ENTRY("m_bsSchemaCtrl", kDispSchemaControlName, CLSID_NULL)
    PROP_ENTRY("BackColor", kDispBackColor, CLSID_StockColorPage)
    PROP_ENTRY("TextColor", kDispTextColor, CLSID_StockColorPage)
    PROP_ENTRY("BackSelColor", kDispBackSelColor, CLSID_StockColorPage)
    PROP_ENTRY("TextSelColor", kDispTextSelColor, CLSID_StockColorPage)
    PROP_ENTRY("BackInactiveColor", kDispBackInactiveColor, CLSID_StockColorPage)
    PROP_ENTRY("FontUseDefault", kDispFontUseDefault, CLSID_NULL)
    PROP_ENTRY("Font", kDispFont, CLSID_StockFontPage)
  END_PROP_MAP()

  void FinalRelease();

  // ---- IFList's own members -------------------------------------------------------
  STDMETHOD(get_SelectedLColumn)(ILColumn** pVal) override;
  STDMETHOD(put_SelectedLColumn)(ILColumn* newVal) override;
  STDMETHOD(get_ShowFullNames)(VARIANT_BOOL* pVal) override { return GetSwitch(pVal, m_bShowFullNames); }
  STDMETHOD(put_ShowFullNames)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowHeader)(VARIANT_BOOL* pVal) override { return GetSwitch(pVal, m_bShowHeader); }
  STDMETHOD(put_ShowHeader)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowSortColumn)(VARIANT_BOOL* pVal) override { return GetSwitch(pVal, m_bShowSortColumn); }
  STDMETHOD(put_ShowSortColumn)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_ShowSortOrderColumn)(VARIANT_BOOL* pVal) override { return GetSwitch(pVal, m_bShowSortOrderColumn); }
  STDMETHOD(put_ShowSortOrderColumn)(VARIANT_BOOL newVal) override;
  STDMETHOD(ClearSort)() override;
  STDMETHOD(MoveUp)() override;
  STDMETHOD(MoveDown)() override;
  STDMETHOD(Deselect)() override;
  STDMETHOD(Refresh)() override;

  // ---- hooks of the common pattern ---------------------------------------------------
  HWND CreateView(HWND parent, const RECT& rc, DWORD exStyle);
  void OnViewCreated();
  void OnControlFocus() { lr::Trace("CFList::OnSetFocus\n"); }
  BOOL OnControlMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  BOOL OnViewMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  HRESULT OnBinding();
  HRESULT OnBound();
  void OnSchemaLoaded();
  void OnQueryLoaded();
  void OnObjectChanged(BSTR id, IDispatch* obj, BSTR elementName);
  // The list's colours: BackColor and TextColor (the selection colours
  // only colour the cell editor).
  void ApplyColors();

  // ---- the list ------------------------------------------------------------------------
  void SetupColumns();
  void ListResizeHeader();
  void FillRows();
  void UpdateRow(ILColumn* column);
  HRESULT DeselectCurrent();

  // ---- cell editing --------------------------------------------------------------------
  void OnSelectCell(int row, int column);
  HRESULT EditCell(int row, int column);
  void EndEditCell();
  void CommitCellEdit(int index);
  // Reroutes the arrow keys of an open cell editor's face.
  static LRESULT CellEditHookProc(int code, WPARAM wParam, LPARAM lParam);

  // A text of the library by its number (captions, sort directions).
  static std::u16string LibraryText(UINT id);
  // The text a row shows for a column.
  std::u16string RowText(ILColumn* column) const;
  // The rectangle of a cell in the list's client coordinates.
  RECT CellRect(int row, int column) const;

 private:
  static HRESULT GetSwitch(VARIANT_BOOL* pVal, DWORD value) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = value == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  void BuildSortImages();
  HRESULT PutColumnSwitch(DWORD& slot, DISPID dispid, VARIANT_BOOL newVal);
  void DeleteRows();
  void DrawSubItem(NMLVCUSTOMDRAW& cd);
  LRESULT OnCustomDraw(NMLVCUSTOMDRAW& cd);
  HRESULT Move(bool up);
  HRESULT InvokeMove(bool up);
  int SelectedRow() const;
  void SelectRow(int row);
  CComPtr<ILColumn> ColumnOfRow(int row) const;
  HRESULT SelectedColumns(std::vector<CComPtr<ILColumn>>& out) const;
  HFONT ListFont() const;

  CListViewCtrl m_list;
  CComPtr<ISelectedColumns> m_spSelected;
  // The four display switches (1 or 0).
  DWORD m_bShowFullNames = 1;
  DWORD m_bShowHeader = 1;
  DWORD m_bShowSortColumn = 1;
  DWORD m_bShowSortOrderColumn = 1;
  int m_nCellColumn = 0;
  bool m_bOwnChange = false;
  bool m_fitting = false;
  std::optional<LONG> m_lastFitWidth;
  HIMAGELIST m_sortImages = nullptr;
  CCombo2 m_combo;
  int m_editRow = -1;
  int m_editColumn = -1;
};

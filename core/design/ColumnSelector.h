// The column selector: a popup tree of linked tables and their columns from
// which the user picks the column of a field operand.
#pragma once

#include <vector>

#include "com/com.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "design/PopupFrameWindow.h"
#include "lr_i.h"
#include "ui/controls.h"

class CColumnSelector;

// The selector's tree: it owns the columns it offers; each item's data is
// the column's index in that list, -1 for a linked-table item.
class SelectorTreeWindow : public CWindowImpl<SelectorTreeWindow, CTreeViewCtrl> {
 public:
  explicit SelectorTreeWindow(CColumnSelector* owner) : m_owner(owner) {}

  HWND CreateTree(HWND parent);
  std::vector<CComPtr<ILColumn>>& Columns() { return m_columns; }
  // The column of an item, or null for a table item.
  ILColumn* ColumnOf(HTREEITEM item) const;

  BEGIN_MSG_MAP(SelectorTreeWindow)
    MESSAGE_HANDLER(OCM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& bHandled);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);

  CColumnSelector* m_owner;
  std::vector<CComPtr<ILColumn>> m_columns;
};

class CColumnSelector : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<IColumnSelector> {
 public:
  CColumnSelector();
  ~CColumnSelector();

  DECLARE_NOT_AGGREGATABLE(CColumnSelector)
  BEGIN_COM_MAP(CColumnSelector)
    COM_INTERFACE_ENTRY(IColumnSelector)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT FinalConstruct();
  // The Schema control that made the selector; the selector holds it.
  void SetSchema(ISchema* schema) { m_schema = schema; }

  STDMETHOD(Popup)(LONG colLeft, LONG colTop, LONG colRight, LONG colBottom, LONG Width, LONG Height,
                   ILColumn* ColumnSelected, ILColumn** Column) override;
  STDMETHOD(get_RootLTable)(ILTable** pVal) override;
  STDMETHOD(put_RootLTable)(ILTable* newVal) override;
  STDMETHOD(get_AllowedType)(BSTR* pVal) override;
  STDMETHOD(put_AllowedType)(BSTR newVal) override;
  STDMETHOD(SetColors)(OLE_COLOR Text, OLE_COLOR Back, OLE_COLOR TextHi, OLE_COLOR BackHi) override;
  STDMETHOD(get_Font)(IFontDisp** pVal) override;
  STDMETHOD(putref_Font)(IFontDisp* newVal) override;

  COLORREF m_clrText = 0, m_clrBack = 0, m_clrTextHi = 0, m_clrBackHi = 0;

  // Whether a column selector's popup is open in the process.
  static bool PopupOpen();

 private:
  HRESULT FillTree(HTREEITEM parent, ILTable* table);
  bool Offered(LONG adoType) const;
  void ApplyFont();
  void ApplyColors();
  HRESULT RunPopup(ILColumn* selected, ILColumn** column);

  SelectorTreeWindow m_tree;
  PopupFrameWindow m_frame;
  CComBSTR m_allowedType;
  CComPtr<IFontDisp> m_font;
  RECT m_popupRect{};
  RECT m_anchor{};
  SIZE m_requested{};
  SIZE m_maximum{};
  SIZE m_minimum{50, 150};
  CComPtr<ILTable> m_rootLTable;
  CComPtr<ISchema> m_schema;
};

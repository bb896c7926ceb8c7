// The function selector: a popup list of the function definitions that fit
// a condition, each also in its negated form, from which the user picks
// the condition's function.
#pragma once

#include <vector>

#include "com/com.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "design/PopupFrameWindow.h"
#include "lr_i.h"
#include "ui/controls.h"

class CFuncSelector;

// The selector's owner-drawn list: it owns the definitions it offers. An
// entry's data is its definition's index in that list, or minus the index
// for a negated entry (a negated entry never has index 0).
class SelectorListWindow : public CWindowImpl<SelectorListWindow, CListBox> {
 public:
  explicit SelectorListWindow(CFuncSelector* owner) : m_owner(owner) {}
  ~SelectorListWindow();

  HWND CreateList(HWND parent);
  std::vector<CComPtr<IFunctionDef>>& Definitions() { return m_defs; }
  // Recreates the background brush in the owner's back colour.
  void ApplyColors();

  BEGIN_MSG_MAP(SelectorListWindow)
    MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
    MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
    MESSAGE_HANDLER(OCM_CTLCOLORLISTBOX, OnCtlColor)
    MESSAGE_HANDLER(OCM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  END_MSG_MAP()

 private:
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCtlColor(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);

  CFuncSelector* m_owner;
  std::vector<CComPtr<IFunctionDef>> m_defs;
  HBRUSH m_brush = nullptr;
};

class CFuncSelector : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<IFuncSelector> {
 public:
  CFuncSelector();
  ~CFuncSelector();

  DECLARE_NOT_AGGREGATABLE(CFuncSelector)
  BEGIN_COM_MAP(CFuncSelector)
    COM_INTERFACE_ENTRY(IFuncSelector)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The Schema control that made the selector; the selector holds it.
  void SetSchema(ISchema* schema) { m_schema = schema; }

  STDMETHOD(Popup)(LONG funcLeft, LONG funcTop, LONG funcRight, LONG funcBottom, LONG Width, LONG Height,
                   IFunction* FuncSelected, VARIANT* Inverted, IFunctionDef** Func) override;
  STDMETHOD(SetColors)(OLE_COLOR Text, OLE_COLOR Back, OLE_COLOR TextHi, OLE_COLOR BackHi) override;
  STDMETHOD(get_Font)(IFontDisp** pVal) override;
  STDMETHOD(putref_Font)(IFontDisp* newVal) override;

  COLORREF m_clrText, m_clrBack, m_clrTextHi, m_clrBackHi;

 private:
  HRESULT FillFunctionList(IFunction* function);
  void SelectCurrentFunction(IFunction* function);
  void ApplyFont();
  HRESULT RunPopup(IFunction* function, VARIANT* inverted, IFunctionDef** func);

  SelectorListWindow m_list;
  PopupFrameWindow m_frame;
  CComPtr<ISchema> m_schema;
  CComPtr<IFontDisp> m_font;
  RECT m_anchor{};
  SIZE m_requested{};
  SIZE m_maximum{};
  SIZE m_minimum{40, 40};
  RECT m_popupRect{};
};

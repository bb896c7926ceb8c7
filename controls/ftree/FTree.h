// FTree: the query's condition tree, in which the user builds the WHERE
// conditions. One tree item per condition, drawn by its row (the parts of
// the definition's display template); the tree follows the Schema
// control's events, and the commands add, delete and move conditions and
// clear operands through the model only. A row's parts are edited in place
// (FTreeEdit.cpp): the popup selectors for a column or the function, a
// constant editor inside the row under a loop of its own, each after the
// host has heard of it through DIFTreeEvents and not cancelled.
#pragma once

#include "common/UiControl.h"
#include "ftree/ConditionNode.h"
#include "ftree/FTreeRows.h"
#include "lib/Registration.h"
#include "ui/controls.h"

// Ends a running edit (posted to the control's window).
inline constexpr UINT WM_ENDEDIT = WM_USER + 273;

class CFTree : public CUiControl<CFTree, IFTree, &CLSID_FTree, &TypeInfo_FTree>,
               public IConnectionPointImpl<CFTree, &DIID_DIFTreeEvents>,
               public CConditionNodeOwner {
 public:
  using ViewCtrl = CTreeViewCtrl;
  static constexpr char kClassName[] = "CFTree";

  CFTree() = default;
  DECLARE_NOT_AGGREGATABLE(CFTree)
  static HRESULT UpdateRegistry(BOOL bRegister) { return UpdateControlRegistry(kFTreeRegistration, bRegister); }

  BEGIN_PROP_MAP(CFTree)
    PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", m_sizeExtent.cy, VT_UI4)
    PROP_ENTRY("Appearance", kDispAppearance, CLSID_NULL)
    PROP_ENTRY("Enabled", kDispEnabled, CLSID_NULL)
    PROP_ENTRY("BackColor", kDispBackColor, CLSID_StockColorPage)
    PROP_ENTRY("TextColor", kDispTextColor, CLSID_StockColorPage)
    PROP_ENTRY("BackSelColor", kDispBackSelColor, CLSID_StockColorPage)
    PROP_ENTRY("TextSelColor", kDispTextSelColor, CLSID_StockColorPage)
    PROP_ENTRY("ActiveColor", kDispActiveColor, CLSID_StockColorPage)
    PROP_ENTRY("BackInactiveColor", kDispBackInactiveColor, CLSID_StockColorPage)
    PROP_ENTRY("FontUseDefault", kDispFontUseDefault, CLSID_NULL)
    PROP_ENTRY("Font", kDispFont, CLSID_StockFontPage)
    PROP_ENTRY("SchemaCtrlName", kDispSchemaControlName, CLSID_NULL)
    PROP_ENTRY("ShowFullNames", kDispShowFullNames, CLSID_NULL)
  END_PROP_MAP()

  // The property-change sinks first, then the control's own events.
  static const lr::ConnectionPointEntry* GetConnMap();

  static constexpr DISPID kDispShowFullNames = 316;

  void FinalRelease();

  // ---- IFTree's own members ------------------------------------------------------------
  STDMETHOD(put_ActiveColor)(OLE_COLOR c) override { return PutActiveColor(c); }
  STDMETHOD(get_ActiveColor)(OLE_COLOR* p) override { return GetActiveColor(p); }
  STDMETHOD(get_SelectedFunction)(IFunction** pVal) override;
  STDMETHOD(put_SelectedFunction)(IFunction* newVal) override;
  STDMETHOD(get_SelectedOperand)(IOperand** pVal) override;
  STDMETHOD(CancelEdit)() override;
  STDMETHOD(AddCondition)() override;
  STDMETHOD(AddComplexCondition)() override;
  STDMETHOD(DeleteCondition)() override;
  STDMETHOD(MoveUp)() override;
  STDMETHOD(MoveDown)() override;
  STDMETHOD(get_ShowFullNames)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_ShowFullNames)(VARIANT_BOOL newVal) override;
  STDMETHOD(Refresh)() override;

  // ---- what the rows read -----------------------------------------------------------------
  HWND GetTreeWindow() const override { return m_tree.m_hWnd; }
  bool IsControlEnabled() const override { return m_bEnabled != FALSE; }
  VARIANT_BOOL GetShowFullNames() const override { return m_bShowFullNames; }
  COLORREF GetBackSelRGB() const override { return m_rgbBackSel; }
  COLORREF GetTextSelRGB() const override { return m_rgbTextSel; }
  COLORREF GetActiveRGB() const override { return m_rgbActive; }
  COLORREF GetBackInactiveRGB() const override { return m_rgbBackInactive; }
  std::u16string_view GetNotText() const override;

  // ---- hooks of the common pattern -----------------------------------------------------
  HWND CreateView(HWND parent, const RECT& rc, DWORD exStyle);
  void OnViewCreated();
  BOOL OnControlMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  BOOL OnViewMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnSchemaLoaded();
  void OnQueryLoaded();
  void OnObjectChanged(BSTR id, IDispatch* obj, BSTR elementName);
  void OnObjectRemoved(BSTR id, IDispatch* obj, BSTR elementName);
  void ApplyFont();

  // ---- commands -------------------------------------------------------------------------------
  // A new condition of the first operator definition in the selected
  // group, or in the group of the selected operator (the root condition
  // when nothing is selected); the new condition is selected.
  HRESULT AddNewCondition(bool complex);
  HRESULT DeleteSelected();
  HRESULT Move(int by);
  // Empties the selected operand; the first operand of a condition empties
  // the others too.
  HRESULT ClearOperand();
  // Edits the part: the selector or editor that belongs to it.
  void EditPart(CTemplatePart* part);
  // The window that hosts the constant editor while one is open.
  HWND EditHost() const { return m_hWndEditHost; }
  bool Editing() const { return m_bEditing; }

  // The rows (for tests and benchmarks inside the library).
  const CConditionTree& Rows() const { return m_rows; }

 private:
  void RebuildTree();
  void OnObjectChangedRows(BSTR id, IDispatch* obj, BSTR elementName);
  LRESULT OnCustomDraw(NMTVCUSTOMDRAW* cd);
  BOOL OnKeyDown(UINT vk, LRESULT& result);
  void OnLButtonDown(POINT pt);
  CComPtr<IQuery> Query() const;

  // Editing (FTreeEdit.cpp): the column, the function and a constant.
  void EditColumn(IOperand* operand, IQuery* query, RECT rc);
  void EditFunction(IFunction* condition, RECT rc);
  void EditConstant(IOperand* operand, RECT rc);
  void RunConstantEdit(IOperand* operand, RECT rc, LONG type, bool stringEditor, lr::ui::HeldInput& held);
  // The constant editing loop; a button press outside the editor that
  // ends it is kept in held for after the loop.
  void RunEditLoop(HWND editor, lr::ui::HeldInput& held);
  bool IsInsideEditor(const MSG& msg, HWND editor) const;
  // The host's answer to an event before an edit: true to cancel.
  bool FireBeforeEdit(DISPID id, IDispatch* object, const RECT& rc);
  void FireBeforeEditBoxShow(IOperand* operand, IDispatch* editBox);
  // The font the popups and editors get: none with FontUseDefault set.
  IFontDisp* EditFont() const { return m_bFontUseDefault != VARIANT_FALSE ? nullptr : m_pFont.p; }
  RECT ToScreen(RECT rc) const;

  CTreeViewCtrl m_tree;
  CConditionTree m_rows{this};
  VARIANT_BOOL m_bShowFullNames = VARIANT_TRUE;
  bool m_bEditing = false;
  HWND m_hWndEditHost = nullptr;
  // The condition whose constant is being edited: when its row goes, the
  // edit ends.
  CComPtr<IFunction> m_editCondition;
  lr::ui::MessageLoop* m_editLoop = nullptr;
  void EndEditOfRemovedRow() {
    if (m_editCondition && !m_rows.Find(m_editCondition)) CancelEdit();
  }
};

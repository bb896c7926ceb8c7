// DBTree: the linked tables of the bound Schema control as a tree, with
// their linked columns as leaves that carry a check box. Ticking a column
// selects it for the query (ILColumn::Selected); the check marks follow
// the query whenever the model reports a change.
//
// Within a table its linked (child) tables come first and its columns
// after them. A table's children are inserted when its item first expands
// or when an operation needs them (SelectedObject put, a column's state,
// the query's selection): binding costs the top-level items only, and what
// the interfaces and the user see is the same as with the whole tree.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "common/UiControl.h"
#include "lib/Registration.h"
#include "ui/controls.h"
#include "ui/imagelist.h"

class CDBTree : public CUiControl<CDBTree, IDBTree, &CLSID_DBTree, &TypeInfo_DBTree> {
 public:
  using ViewCtrl = CTreeViewCtrl;
  static constexpr char kClassName[] = "CDBTree";

  CDBTree() = default;
  DECLARE_NOT_AGGREGATABLE(CDBTree)
  static HRESULT UpdateRegistry(BOOL bRegister) { return UpdateControlRegistry(kDBTreeRegistration, bRegister); }

  BEGIN_PROP_MAP(CDBTree)
    PROP_DATA_ENTRY("_cx", m_sizeExtent.cx, VT_UI4)
    PROP_DATA_ENTRY("_cy", m_sizeExtent.cy, VT_UI4)
    PROP_ENTRY("Appearance", kDispAppearance, CLSID_NULL)
    PROP_ENTRY("Enabled", kDispEnabled, CLSID_NULL)
    PROP_ENTRY("FontUseDefault", kDispFontUseDefault, CLSID_NULL)
    PROP_ENTRY("Font", kDispFont, CLSID_StockFontPage)
    PROP_ENTRY("BackColor", kDispBackColor, CLSID_StockColorPage)
    PROP_ENTRY("TextColor", kDispTextColor, CLSID_StockColorPage)
    PROP_ENTRY("BackSelColor", kDispBackSelColor, CLSID_StockColorPage)
    PROP_ENTRY("TextSelColor", kDispTextSelColor, CLSID_StockColorPage)
    PROP_ENTRY("BackInactiveColor", kDispBackInactiveColor, CLSID_StockColorPage)
    PROP_ENTRY("m_bsSchemaCtrl", kDispSchemaControlName, CLSID_NULL)
  END_PROP_MAP()

  void FinalRelease();

  // ---- IDBTree's own members ---------------------------------------------------------
  STDMETHOD(get_AllowSelectTable)(VARIANT_BOOL* pVal) override;
  STDMETHOD(put_AllowSelectTable)(VARIANT_BOOL newVal) override;
  STDMETHOD(get_SelectedObject)(IDispatch** pVal) override;
  STDMETHOD(put_SelectedObject)(IDispatch* newVal) override;
  STDMETHOD(CollapseAll)() override;
  STDMETHOD(SelectRoot)() override;
  STDMETHOD(Refresh)() override;

  // ---- hooks of the common pattern -----------------------------------------------------
  HWND CreateView(HWND parent, const RECT& rc, DWORD exStyle);
  void OnViewCreated();
  BOOL OnControlMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  BOOL OnViewMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // The root is selected when there is one: a Schema control without a
  // document is bound all the same, and the binding succeeds.
  HRESULT OnBound() {
    SelectRootNode();
    return S_OK;
  }
  void OnSchemaLoaded();
  void OnQueryLoaded();
  void OnObjectChanged(BSTR id, IDispatch* obj, BSTR elementName);

  // ---- the tree ---------------------------------------------------------------------------
  // The state images from the bitmap "COLUMNSTATE" of the resource instance.
  void LoadStateImages();
  // An item for the table under parent (TVI_ROOT at the top), its children
  // to come when it expands.
  HRESULT InsertLTable(HTREEITEM parent, ILTable* table);
  // The column's check mark from ILColumn::Selected, and its place in the
  // map of checked columns. A selected column whose item is not there yet
  // gets it (the path to it is inserted).
  HRESULT UpdateNodeState(ILColumn* column);
  // Check marks exactly on the query's selected columns.
  HRESULT SyncSelection();
  // Releases every item's object and deletes every item.
  void ClearTree();
  // Collapses the tree, expands the query's root table and selects it.
  HRESULT SelectRootNode();

  // How many items the tree holds now (for tests and benchmarks).
  size_t ItemCount() const { return m_nodes.size(); }

 private:
  struct Node {
    CComPtr<ILTable> table;    // a table item, or
    CComPtr<ILColumn> column;  // a column item
    HTREEITEM item = nullptr;
    bool filled = false;  // a table's children are in the tree
  };

  // The canonical identity of a model object.
  static CComPtr<IUnknown> Identity(IUnknown* obj);
  Node* Find(IUnknown* obj) const;
  Node* NodeOf(HTREEITEM item) const;
  Node* Add(HTREEITEM parent, ILTable* table, ILColumn* column);
  // Inserts the children of a table item once.
  HRESULT Fill(Node* node);
  // The item of a table or a column, its path inserted as needed; null when
  // the object is not in the bound schema's tree.
  Node* Reach(IDispatch* obj);
  Node* ReachTable(ILTable* table);
  void SetCheck(Node* node, bool checked);
  void ToggleSelected(Node* node, bool fromKeyboard);
  LRESULT OnCustomDraw(NMTVCUSTOMDRAW* cd);
  void OnGetDispInfo(NMTVDISPINFO* di);

  CTreeViewCtrl m_tree;
  HIMAGELIST m_stateImages = nullptr;
  // The map of all items (object identity to node), and of checked columns
  // (each holding one further reference on its column).
  std::unordered_map<IUnknown*, std::unique_ptr<Node>> m_nodes;
  std::unordered_map<IUnknown*, CComPtr<ILColumn>> m_checked;
  BOOL m_allowSelectTable = TRUE;
};

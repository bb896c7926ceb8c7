/*
 * Shows the tables of a bound schema in a tree view, with columns as leaves whose check boxes
 * mirror the query's selected columns. m_nodes owns one Node per item and finds it by COM
 * identity, while the item's data points back to the same Node, so the two must be created and
 * dropped together. A click or the Space key changes the model through ToggleSelected, and the box
 * follows when OnObjectChanged reports the change. A reload clears the tree and inserts the top
 * level first; ticking columns and selecting the root both need those items.
 */
#include "dbtree/DBTree.h"

#include "common/ImageStrip.h"

#include <algorithm>
#include <cstring>

#include "res/res.h"

namespace {

constexpr DWORD kTreeStyle = 0x56000027;  // child, visible, clip siblings and children, buttons, lines, lines at root, show selection always

// Compares the BSTR's stored length first and then the raw units, so the match is exact and
// case-sensitive. A null name matches nothing.
bool IsElement(BSTR name, const char16_t* wanted) {
  if (name == nullptr) return false;
  size_t n = std::char_traits<char16_t>::length(wanted);
  return SysStringLen(name) == n && std::memcmp(name, wanted, n * sizeof(OLECHAR)) == 0;
}

}  // namespace

void CDBTree::FinalRelease() {
  Base::FinalRelease();
  // The window may be gone by now; ClearTree checks for that and still releases the model objects.
  ClearTree();
  if (m_stateImages) {
    // A tree view does not destroy the state image list it was given, so the control frees it
    // here.
    ImageList_Destroy(m_stateImages);
    m_stateImages = nullptr;
  }
}

// A new window of a bound control (after a deactivation) shows the tree
// again.
void CDBTree::OnViewCreated() {
  LoadStateImages();
  if (!m_spSchema) return;
  try {
    // The order matters: SelectRootNode looks up the root table's item, which OnSchemaLoaded has
    // to insert first. An error ends the sequence and is swallowed, so the window stays, with what
    // was inserted until then.
    OnSchemaLoaded();
    SyncSelection();
    SelectRootNode();
  } catch (...) {
  }
}

// ---- window ---------------------------------------------------------------------------
HWND CDBTree::CreateView(HWND parent, const RECT& rc, DWORD exStyle) {
  return m_tree.Create(parent, rc, kTreeStyle, exStyle);
}

void CDBTree::LoadStateImages() {
  if (m_stateImages) {
    // The tree lets go of the old list before it is destroyed, so it cannot draw with a dead
    // handle.
    m_tree.SetImageList(nullptr, TVSIL_STATE);
    ImageList_Destroy(m_stateImages);
    m_stateImages = nullptr;
  }
  m_stateImages = LoadImageStrip(u"COLUMNSTATE");
  if (m_stateImages) m_tree.SetImageList(m_stateImages, TVSIL_STATE);
}

BOOL CDBTree::OnControlMessage(HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
  if (msg != WM_NOTIFY) return FALSE;
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr == nullptr || hdr->hwndFrom != m_tree.m_hWnd) return FALSE;
  result = 0;
  try {
    switch (hdr->code) {
      case NM_CUSTOMDRAW:
        result = OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
        return TRUE;
      case TVN_GETDISPINFO:
        OnGetDispInfo(reinterpret_cast<NMTVDISPINFO*>(lParam));
        return TRUE;
      case TVN_ITEMEXPANDING: {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
        // The children are inserted before the tree opens the item. The result stays 0, which lets
        // the expansion go on; a collapse needs no work.
        if (nm->action == TVE_EXPAND)
          if (Node* node = NodeOf(nm->itemNew.hItem)) Fill(node);
        return TRUE;
      }
      case NM_CLICK: {
        // NM_CLICK carries no position, so the cursor's screen position is converted to the tree's
        // client area for the hit test.
        POINT pt{};
        GetCursorPos(&pt);
        m_tree.ScreenToClient(&pt);
        UINT flags = 0;
        HTREEITEM item = m_tree.HitTest(pt, &flags);
        Node* node = item ? NodeOf(item) : nullptr;
        // A click counts only on the check box of a column; one on its text or on a table changes
        // nothing in the model.
        if (node && node->column && (flags & TVHT_ONITEMSTATEICON)) ToggleSelected(node, false);
        return TRUE;
      }
      case TVN_KEYDOWN: {
        auto* kd = reinterpret_cast<NMTVKEYDOWN*>(lParam);
        if (kd->wVKey == VK_SPACE)
          if (Node* node = NodeOf(m_tree.GetSelectedItem())) ToggleSelected(node, true);
        return TRUE;
      }
      default:
        return FALSE;
    }
  } catch (...) {
    return TRUE;  // a model error ends the handling quietly
  }
}

BOOL CDBTree::OnViewMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
  switch (msg) {
    case WM_CHAR:
      // Enter, Space, "+" and "-" neither beep nor expand or collapse.
      if (wParam == VK_RETURN || wParam == u' ' || wParam == u'+' || wParam == u'-') {
        lr::Trace("CDBTree::OnChar(%d)\n", static_cast<int>(wParam));
        result = 0;
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // The window still exists here, so items and nodes go together. FALSE lets the normal
      // destruction continue, and OnViewCreated fills a later window again.
      ClearTree();
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- drawing and texts ------------------------------------------------------------------
LRESULT CDBTree::OnCustomDraw(NMTVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREERASE:
    case CDDS_POSTPAINT:
    case CDDS_ITEMPOSTPAINT:
      return CDRF_SKIPDEFAULT;
    case CDDS_PREPAINT:
      // Without the item-draw flag the tree would not send CDDS_ITEMPREPAINT, and the colours
      // below would not be applied.
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT: {
      auto item = reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec);
      // The disabled colours win over the selection. A selected item then has two looks, depending
      // on whether the tree has the focus.
      if (!m_bEnabled) {
        cd->clrText = GetSysColor(COLOR_GRAYTEXT);
        cd->clrTextBk = GetSysColor(COLOR_INACTIVEBORDER);
      } else if (item != nullptr && item == m_tree.GetSelectedItem()) {
        if (GetFocus() == m_tree.m_hWnd) {
          cd->clrText = m_rgbTextSel;
          cd->clrTextBk = m_rgbBackSel;
        } else {
          cd->clrText = m_tree.GetTextColor();
          cd->clrTextBk = m_rgbBackInactive;
        }
      } else {
        cd->clrText = m_tree.GetTextColor();
        cd->clrTextBk = m_tree.GetBkColor();
      }
      return CDRF_DODEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

// The display name, in full: texts stay UTF-16 from the model to the tree.
void CDBTree::OnGetDispInfo(NMTVDISPINFO* di) {
  if (!(di->item.mask & TVIF_TEXT) || di->item.pszText == nullptr || di->item.cchTextMax <= 0) return;
  // The buffer starts as an empty string, so an item without a node or a failed name call shows no
  // text.
  di->item.pszText[0] = 0;
  Node* node = reinterpret_cast<Node*>(di->item.lParam);
  if (node == nullptr) return;
  CComBSTR text;
  HRESULT hr = node->table ? node->table->get_dispName(&text) : node->column->get_dispName(&text);
  if (FAILED(hr)) return;
  // One place is kept for the terminator: with cchTextMax 260, a name of 300 units is cut to 259.
  size_t n = std::min<size_t>(text.Length(), static_cast<size_t>(di->item.cchTextMax - 1));
  if (n) std::memcpy(di->item.pszText, text.m_str, n * sizeof(char16_t));
  di->item.pszText[n] = 0;
}

// ---- the maps ------------------------------------------------------------------------------
CComPtr<IUnknown> CDBTree::Identity(IUnknown* obj) {
  // COM requires the same IUnknown pointer each time an object is asked for it. A table reached as
  // ILTable and as IDispatch therefore gives one key.
  CComPtr<IUnknown> unk;
  if (obj) obj->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
  return unk;
}

CDBTree::Node* CDBTree::Find(IUnknown* obj) const {
  CComPtr<IUnknown> id = Identity(obj);
  auto it = id ? m_nodes.find(id.p) : m_nodes.end();
  return it == m_nodes.end() ? nullptr : it->second.get();
}

CDBTree::Node* CDBTree::NodeOf(HTREEITEM item) const {
  return item ? reinterpret_cast<Node*>(m_tree.GetItemData(item)) : nullptr;
}

// Takes either a table or a column, with the other null; code that reads a Node treats it as a
// column when table is null. The object must not have an item yet, since a second insertion would
// replace the Node that the first item's data points to.
CDBTree::Node* CDBTree::Add(HTREEITEM parent, ILTable* table, ILColumn* column) {
  CComPtr<IUnknown> id = Identity(table ? static_cast<IUnknown*>(table) : column);
  if (!id) lr::IssueError(E_NOINTERFACE);
  // The tree stores no text for the item and asks for it through TVN_GETDISPINFO when it draws.
  HTREEITEM item = m_tree.InsertItem(LPSTR_TEXTCALLBACK, parent, TVI_LAST);
  if (!item) lr::IssueError(E_FAIL);
  auto node = std::make_unique<Node>();
  node->table = table;
  node->column = column;
  node->item = item;
  Node* raw = node.get();
  // The key is a raw pointer without a reference; the reference held in the Node keeps the object
  // alive as long as the entry.
  m_nodes[id.p] = std::move(node);
  m_tree.SetItemData(item, reinterpret_cast<LPARAM>(raw));
  return raw;
}

HRESULT CDBTree::InsertLTable(HTREEITEM parent, ILTable* table) {
  if (table == nullptr) return E_POINTER;
  Node* node = Add(parent, table, nullptr);
  // Gives the item its expand button although no child exists yet. Fill takes it away if the table
  // turns out to be empty.
  m_tree.SetItemHasChildren(node->item, TRUE);
  return S_OK;
}

HRESULT CDBTree::Fill(Node* node) {
  if (!node->table || node->filled) return S_OK;
  // Set before the children are inserted, so a nested or later call does not insert them twice,
  // even when a model call fails part-way.
  node->filled = true;
  CComPtr<ILTables> tables;
  LR_CHECK(node->table->get_LTables(&tables));
  LONG count = 0;
  if (tables) LR_CHECK(tables->get_Count(&count));
  // The model's collections count from 1, here and in the other loops over them.
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILTable> child;
    LR_CHECK(tables->get_Item(CComVariant(i), &child));
    InsertLTable(node->item, child);
  }
  CComPtr<ILColumns> columns;
  LR_CHECK(node->table->get_LColumns(&columns));
  LONG columnCount = 0;
  if (columns) LR_CHECK(columns->get_Count(&columnCount));
  for (LONG i = 1; i <= columnCount; ++i) {
    CComPtr<ILColumn> column;
    LR_CHECK(columns->get_Item(CComVariant(i), &column));
    Add(node->item, nullptr, column);
    // The column's item must exist by now: UpdateNodeState then finds it directly. Otherwise a
    // selected column would go to Reach, which gets nothing from a table already marked as filled.
    UpdateNodeState(column);
  }
  if (count + columnCount == 0) m_tree.SetItemHasChildren(node->item, FALSE);
  return S_OK;
}

// Climbs through the parents until one has an item, then fills on the way back down. With A > B >
// C and only A shown, the call for C asks for B, which finds A; filling A yields B, and filling B
// yields C.
CDBTree::Node* CDBTree::ReachTable(ILTable* table) {
  if (Node* node = Find(table)) return node;
  CComPtr<ILTable> parent;
  if (FAILED(table->get_ParentLTable(&parent)) || !parent) return nullptr;  // a top-level table not shown
  Node* above = ReachTable(parent);
  if (!above) return nullptr;
  Fill(above);
  return Find(table);
}

CDBTree::Node* CDBTree::Reach(IDispatch* obj) {
  if (Node* node = Find(obj)) return node;
  CComQIPtr<ILColumn> column(obj);
  if (column) {
    CComPtr<ILTable> table;
    if (FAILED(column->get_LTable(&table)) || !table) return nullptr;
    Node* above = ReachTable(table);
    if (!above) return nullptr;
    Fill(above);
    // Still null if the table does not list this column among its children.
    return Find(obj);
  }
  CComQIPtr<ILTable> table(obj);
  return table ? ReachTable(table) : nullptr;
}

void CDBTree::SetCheck(Node* node, bool checked) {
  // State image 1 is the empty box and 2 the ticked one; the macro shifts them to 0x1000 and
  // 0x2000. Index 0 would mean no box at all.
  m_tree.SetItemState(node->item, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), TVIS_STATEIMAGEMASK);
  CComPtr<IUnknown> id = Identity(node->column);
  auto it = m_checked.find(id.p);
  // The map changes only when the state does, so repeated calls for a ticked column hold one
  // reference.
  if (checked && it == m_checked.end()) m_checked.emplace(id.p, node->column);
  if (!checked && it != m_checked.end()) m_checked.erase(it);
}

HRESULT CDBTree::UpdateNodeState(ILColumn* column) {
  if (column == nullptr) return E_POINTER;
  VARIANT_BOOL selected = VARIANT_FALSE;
  LR_CHECK(column->get_Selected(&selected));
  Node* node = Find(column);
  // A column that is not shown yet: one that is not selected shows its
  // empty box when its table is filled; a selected one is reached now.
  if (node == nullptr && selected == VARIANT_TRUE) node = Reach(column);
  // Without an item, an unselected column is fine and gives S_OK, but a selected one means its
  // path could not be inserted, hence E_FAIL.
  if (node == nullptr) return selected == VARIANT_TRUE ? E_FAIL : S_OK;
  SetCheck(node, selected == VARIANT_TRUE);
  return S_OK;
}

HRESULT CDBTree::SyncSelection() {
  // The boxes are cleared directly and not through SetCheck, which would erase entries from
  // m_checked while this loop walks it.
  for (auto& [id, column] : m_checked)
    if (Node* node = Find(column)) m_tree.SetItemState(node->item, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
  m_checked.clear();
  if (!m_spSchema) return S_OK;
  CComPtr<IQuery> query;
  LR_CHECK(m_spSchema->get_Query(&query));
  if (!query) return S_OK;
  CComPtr<ISelectedColumns> selected;
  LR_CHECK(query->get_Selected(&selected));
  LONG count = 0;
  if (selected) LR_CHECK(selected->get_Count(&count));
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILColumn> column;
    LR_CHECK(selected->get_Item(CComVariant(i), &column));
    // The result is ignored, so a selected column outside this tree does not keep the later ones
    // from being ticked.
    UpdateNodeState(column);
  }
  return S_OK;
}

void CDBTree::ClearTree() {
  m_checked.clear();
  // Items go before nodes: their data points into m_nodes, and the tree may still send
  // notifications while it deletes them.
  if (::IsWindow(m_tree.m_hWnd)) m_tree.DeleteAllItems();
  m_nodes.clear();
}

HRESULT CDBTree::SelectRootNode() {
  LR_TRY
  if (!m_spSchema) return S_OK;
  CComPtr<IQuery> query;
  LR_CHECK(m_spSchema->get_Query(&query));
  if (!query) return S_OK;
  CComPtr<ILTable> root;
  LR_CHECK(query->get_RootLTable(&root));
  if (!root) return S_OK;
  CollapseAll();
  // Find is used here and not Reach, so a root table without an item is not inserted for this.
  Node* node = Find(root);
  if (!node) return S_OK;
  m_tree.Expand(node->item, TVE_EXPAND);
  CComQIPtr<IDispatch> disp(root);
  return put_SelectedObject(disp);
  LR_CATCH_RETURN
}

// Flips the selection in the model and leaves the check box alone; that is set when the change
// comes back through OnObjectChanged. Tables react to the keyboard only, and only while
// m_allowSelectTable is set.
void CDBTree::ToggleSelected(Node* node, bool fromKeyboard) {
  if (node->column) {
    VARIANT_BOOL selected = VARIANT_FALSE;
    LR_CHECK(node->column->get_Selected(&selected));
    LR_CHECK(node->column->put_Selected(selected == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE));
    return;
  }
  if (!fromKeyboard || !m_allowSelectTable || !node->table) return;
  VARIANT_BOOL selected = VARIANT_FALSE;
  LR_CHECK(node->table->get_Selected(&selected));
  // Copied before the model call, so that nothing after it has to read node.
  HTREEITEM item = node->item;
  LR_CHECK(node->table->put_Selected(selected == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE));
  // Only a table that has just become selected is expanded; deselecting leaves it as it is.
  if (selected != VARIANT_TRUE) m_tree.Expand(item, TVE_EXPAND);
}

// ---- schema events ----------------------------------------------------------------------
void CDBTree::OnSchemaLoaded() {
  ClearTree();
  if (!m_spSchema || !::IsWindow(m_tree.m_hWnd)) return;
  CComPtr<ILTables> tables;
  LR_CHECK(m_spSchema->get_LTables(&tables));
  LONG count = 0;
  if (tables) LR_CHECK(tables->get_Count(&count));
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<ILTable> table;
    LR_CHECK(tables->get_Item(CComVariant(i), &table));
    InsertLTable(TVI_ROOT, table);
  }
}

void CDBTree::OnQueryLoaded() {
  SyncSelection();
  SelectRootNode();
}

void CDBTree::OnObjectChanged(BSTR, IDispatch* obj, BSTR elementName) {
  // A change of one column updates one box, whereas a change of the query's selection list reads
  // the whole list again.
  if (IsElement(elementName, u"lcolumn")) {
    CComQIPtr<ILColumn> column(obj);
    if (column) UpdateNodeState(column);
  } else if (IsElement(elementName, u"selected")) {
    SyncSelection();
  }
}

// ---- IDBTree -------------------------------------------------------------------------------
STDMETHODIMP CDBTree::get_AllowSelectTable(VARIANT_BOOL* pVal) {
  return Get(pVal, m_allowSelectTable == 1 ? VARIANT_TRUE : VARIANT_FALSE);
}

STDMETHODIMP CDBTree::put_AllowSelectTable(VARIANT_BOOL newVal) {
  // VARIANT_TRUE is -1; any other value, 1 included, turns the option off.
  m_allowSelectTable = newVal == VARIANT_TRUE ? 1 : 0;
  OnPropertyChanged(304);
  SetDirty(true);
  return S_OK;
}

STDMETHODIMP CDBTree::get_SelectedObject(IDispatch** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // No window or no selected item is a success with a null object, so callers must test the
  // pointer too.
  if (!::IsWindow(m_tree.m_hWnd)) return S_OK;
  Node* node = NodeOf(m_tree.GetSelectedItem());
  if (!node) return S_OK;
  // QueryInterface adds a reference, which the caller has to release.
  if (node->table) return node->table->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pVal));
  return node->column->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pVal));
}

STDMETHODIMP CDBTree::put_SelectedObject(IDispatch* newVal) {
  LR_TRY
  Node* node = (newVal && ::IsWindow(m_tree.m_hWnd)) ? Reach(newVal) : nullptr;
  // A null object, a missing window and an object outside the tree all end here. Otherwise Reach
  // has inserted the path to the item if it was not there.
  if (!node) return E_FAIL;
  m_tree.SelectItem(node->item);
  return S_OK;
  LR_CATCH_RETURN
}

// Every expanded item collapses (an item that never showed its children
// has nothing to collapse).
STDMETHODIMP CDBTree::CollapseAll() {
  // Collected first and collapsed afterwards, so m_nodes is not being walked while the tree sends
  // its notifications to this class.
  std::vector<HTREEITEM> expanded;
  for (auto& [id, node] : m_nodes)
    if (node->filled && m_tree.IsExpanded(node->item)) expanded.push_back(node->item);
  for (HTREEITEM item : expanded) m_tree.Expand(item, TVE_COLLAPSE);
  return S_OK;
}

STDMETHODIMP CDBTree::SelectRoot() { return SelectRootNode(); }

STDMETHODIMP CDBTree::Refresh() {
  // Reads the check marks and the root again but does not reload the tables. S_OK is returned even
  // if this fails.
  try {
    OnQueryLoaded();
  } catch (...) {
  }
  return S_OK;
}

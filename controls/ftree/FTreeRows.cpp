/*
 * Keeps a tree view in step with a nested condition: one tree item and one row object per
 * condition, with children only under conditions whose kind is "logoperator". The row map owns the
 * rows and is keyed by COM identity; the item data holds a plain pointer to the same row. Building
 * goes down recursively, inserting the item, rendering and measuring the row, then registering it
 * before its operands are visited. Removal clears the item data before the item goes and frees the
 * row last, so the pointer never outlives its row.
 */
#include "FTreeRows.h"

#include <algorithm>
#include <string>

#include "com/comerror.h"

namespace {

bool IsGroup(IFunction* condition) {
  CComBSTR kind;
  LR_CHECK(condition->get_Kind(&kind));
  return kind.m_str && std::u16string_view(kind.m_str, kind.Length()) == u"logoperator";
}

// The condition an operand holds, or null.
CComPtr<IFunction> HeldCondition(IOperands* operands, LONG index) {
  CComPtr<IOperand> operand;
  LR_CHECK(operands->get_Item(CComVariant(index), &operand));
  if (!operand) lr::IssueError(E_POINTER);
  CComVariant value;
  LR_CHECK(operand->get_Value(&value));
  CComPtr<IFunction> held;
  // A constant, a column or an empty value leaves the result null, which is how BuildChildren
  // tells operands without a row of their own.
  if (value.vt == VT_DISPATCH && value.pdispVal)
    value.pdispVal->QueryInterface(IID_IFunction, reinterpret_cast<void**>(&held));
  return held;
}

}  // namespace

// COM gives one IUnknown pointer per object, so different interface pointers to the same condition
// find the same row.
IUnknown* CConditionTree::Key(IUnknown* object) {
  if (!object) return nullptr;
  CComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // The row holds the condition, so the identity stays valid while it is a key.
  return identity.p;
}

void CConditionTree::Clear() {
  // Texts of rows long gone are not kept for ever.
  if (m_widths.size() > 4 * m_nodes.size() + 1000) m_widths.clear();
  // The map is emptied by the swap before the items go, so a lookup made while the tree deletes
  // them finds no row; the row objects themselves live until the items are gone.
  m_clearing = true;
  std::unordered_map<IUnknown*, std::unique_ptr<CConditionNode>> nodes;
  nodes.swap(m_nodes);
  CTreeViewCtrl tree = Tree();
  if (tree.IsWindow()) tree.DeleteAllItems();
  nodes.clear();
  m_clearing = false;
}

HRESULT CConditionTree::Build(IFunction* root) {
  Clear();
  if (!root) return S_OK;
  return BuildNode(TVI_ROOT, root);
}

namespace {

// Holds the rows' columns while a batch of rows is built.
struct Batch {
  CRowKeepAlive& keep;
  int& depth;
  Batch(CRowKeepAlive& k, int& d) : keep(k), depth(d) { ++depth; }
  ~Batch() {
    // Only the outermost batch lets the kept columns go; one opened while another runs just raises
    // and lowers the depth.
    if (--depth == 0) keep.Clear();
  }
};

}  // namespace

HRESULT CConditionTree::BuildNode(HTREEITEM parent, IFunction* condition) {
  Batch batch(m_keep, m_building);
  CTreeViewCtrl tree = Tree();
  HDC dc = ::GetDC(tree);
  HRESULT hr = BuildNode(parent, condition, dc);
  ::ReleaseDC(tree, dc);
  return hr;
}

HRESULT CConditionTree::BuildNode(HTREEITEM parent, IFunction* condition, HDC dc) {
  try {
    if (!condition) lr::IssueError(E_POINTER);
    CTreeViewCtrl tree = Tree();
    // The item's own text is never drawn; the tree measures its extent by it.
    HTREEITEM item = tree.InsertItem(u"function", parent, TVI_LAST);
    if (!item) lr::IssueError(E_FAIL);
    auto owned = std::make_unique<CConditionNode>(m_owner, item);
    CConditionNode* node = owned.get();
    node->SetCondition(condition);
    node->m_keeper = m_building ? &m_keep : nullptr;
    // A row that cannot be rendered shows what was rendered before the failure.
    node->RenderTemplate();
    node->m_keeper = nullptr;
    node->Measure(dc, &m_widths);
    // A condition shown twice keeps only its newer item.
    if (CConditionNode* shown = Find(condition)) DeleteItem(shown->m_item);
    // The older row must be gone by now: DeleteItem erases the map entry by key and would
    // otherwise take out the new row.
    m_nodes[Key(condition)] = std::move(owned);
    tree.SetItemData(item, reinterpret_cast<LPARAM>(node));
    HRESULT hr = IsGroup(condition) ? BuildChildren(node, dc) : S_OK;
    // Expanding comes after the children, since an item without children cannot expand. It also
    // happens when a child failed: this row stays and the error is returned.
    tree.Expand(item, TVE_EXPAND);
    return hr;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  }
}

HRESULT CConditionTree::BuildChildren(CConditionNode* node, HDC dc) {
  try {
    CComPtr<IOperands> operands;
    LR_CHECK(node->m_condition->get_Operands(&operands));
    if (!operands) lr::IssueError(E_POINTER);
    LONG count = 0;
    LR_CHECK(operands->get_Count(&count));
    // Operands count from 1. The first child that fails ends the loop, and later operands get no
    // rows.
    for (LONG i = 1; i <= count; ++i)
      if (CComPtr<IFunction> held = HeldCondition(operands, i)) LR_CHECK(BuildNode(node->m_item, held, dc));
    return S_OK;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  }
}

// Existing child rows are not cleared first. A condition still held replaces its old row, but a
// row whose condition has left the group stays unless DeleteChildItems ran before.
HRESULT CConditionTree::BuildChildItems(HTREEITEM item) {
  CConditionNode* node = NodeOf(item);
  if (!node) return E_UNEXPECTED;
  Batch batch(m_keep, m_building);
  CTreeViewCtrl tree = Tree();
  HDC dc = ::GetDC(tree);
  HRESULT hr = BuildChildren(node, dc);
  ::ReleaseDC(tree, dc);
  tree.Expand(item, TVE_EXPAND);
  return hr;
}

// Only the ancestors count: a collapsed row is itself shown, and a row scrolled out of view is
// too.
bool CConditionTree::Shown(const CConditionNode* node) const {
  CTreeViewCtrl tree = Tree();
  for (HTREEITEM p = tree.GetParentItem(node->m_item); p; p = tree.GetParentItem(p))
    if (!tree.IsExpanded(p)) return false;
  return true;
}

bool CConditionTree::Below(const CConditionNode* node, HTREEITEM item) const {
  CTreeViewCtrl tree = Tree();
  for (HTREEITEM p = tree.GetParentItem(node->m_item); p; p = tree.GetParentItem(p))
    if (p == item) return true;
  return false;
}

void CConditionTree::DeleteChildItems(HTREEITEM item) {
  CTreeViewCtrl tree = Tree();
  // The rows below the item, the deepest first (the rows know their depth,
  // so a long list of siblings is not walked item by item).
  std::vector<CConditionNode*> below;
  for (auto& [key, node] : m_nodes)
    if (Below(node.get(), item)) below.push_back(node.get());
  // Deleting a tree item takes its descendants along, so a parent removed first would leave the
  // rows below it with dead item handles.
  std::stable_sort(below.begin(), below.end(),
                   [](const CConditionNode* a, const CConditionNode* b) { return a->m_depth > b->m_depth; });
  for (CConditionNode* node : below) {
    HTREEITEM gone = node->m_item;
    auto found = m_nodes.find(Key(node->m_condition));
    std::unique_ptr<CConditionNode> owned;
    if (found != m_nodes.end() && found->second.get() == node) {
      owned = std::move(found->second);
      m_nodes.erase(found);
    }
    tree.SetItemData(gone, 0);
    tree.DeleteItem(gone);
  }
}

void CConditionTree::DeleteItem(HTREEITEM item) {
  DeleteChildItems(item);
  CTreeViewCtrl tree = Tree();
  // Declared outside the block so that the row is destroyed only on return, after its item.
  std::unique_ptr<CConditionNode> gone;
  if (CConditionNode* node = NodeOf(item)) {
    auto found = m_nodes.find(Key(node->m_condition));
    if (found != m_nodes.end()) {
      gone = std::move(found->second);
      m_nodes.erase(found);
    }
  }
  tree.SetItemData(item, 0);
  tree.DeleteItem(item);
}

void CConditionTree::Rerender(CConditionNode* node, bool invalidate) {
  CTreeViewCtrl tree = Tree();
  node->RenderTemplate();
  if (invalidate) node->Invalidate();
  HDC dc = ::GetDC(tree);
  node->Measure(dc, &m_widths);
  ::ReleaseDC(tree, dc);
  tree.RedrawWindow(RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CConditionTree::MeasureAll() {
  CTreeViewCtrl tree = Tree();
  if (!tree.IsWindow()) return;
  // Widths measured earlier, for instance with another font, must not be reused.
  m_widths.clear();
  HDC dc = ::GetDC(tree);
  for (auto& [key, node] : m_nodes) node->Measure(dc, &m_widths);
  ::ReleaseDC(tree, dc);
}

void CConditionTree::Relayout() {
  CTreeViewCtrl tree = Tree();
  if (!tree.IsWindow()) return;
  LONG widest = 0;
  for (auto& [key, node] : m_nodes)
    if (node->m_width > widest && Shown(node.get())) widest = node->m_width;
  m_widest = widest;
  RECT client{};
  tree.GetClientRect(&client);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  GetScrollInfo(tree, SB_HORZ, &si);
  // The scroll range already matches the widest shown row and the page matches the client width,
  // so nothing needs to change.
  if (si.nMax == widest && static_cast<LONG>(si.nPage) == RectWidth(client)) return;
  HTREEITEM first = tree.GetRootItem();
  if (!first) return;
  // The tree takes its extent from the first item's text, which is never drawn.
  HDC dc = ::GetDC(tree);
  HGDIOBJ old = nullptr;
  if (HFONT font = tree.GetFont()) old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawText(dc, u"~", &r, DT_CALCRECT | DT_SINGLELINE);
  if (old) SelectObject(dc, old);
  ::ReleaseDC(tree, dc);
  LONG f = std::max<LONG>(RectWidth(r), 1);
  // With a widest row of 300 pixels and a tilde of 7, this gives 300 / 7 + 2 = 44 tildes, 308
  // pixels; the extra two make up for the rounding down.
  std::u16string run(static_cast<std::size_t>(widest / f + 2), u'~');
  if (tree.GetItemText(first) != run) tree.SetItemText(first, run);
}

CConditionNode* CConditionTree::Find(IUnknown* condition) const {
  auto found = m_nodes.find(Key(condition));
  return found == m_nodes.end() ? nullptr : found->second.get();
}

// Null for no item and for an item whose data was cleared, so SelectedNode is null when nothing is
// selected.
CConditionNode* CConditionTree::NodeOf(HTREEITEM item) const {
  if (!item) return nullptr;
  return reinterpret_cast<CConditionNode*>(Tree().GetItemData(item));
}

CConditionNode* CConditionTree::SelectedNode() const { return NodeOf(Tree().GetSelectedItem()); }

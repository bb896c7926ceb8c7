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
  if (value.vt == VT_DISPATCH && value.pdispVal)
    value.pdispVal->QueryInterface(IID_IFunction, reinterpret_cast<void**>(&held));
  return held;
}

}  // namespace

IUnknown* CConditionTree::Key(IUnknown* object) {
  if (!object) return nullptr;
  CComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  // The row holds the condition, so the identity stays valid while it is a key.
  return identity.p;
}

void CConditionTree::Clear() {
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

HRESULT CConditionTree::BuildNode(HTREEITEM parent, IFunction* condition) {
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
    // A row that cannot be rendered shows what was rendered before the failure.
    node->RenderTemplate();
    node->Measure(dc);
    // A condition shown twice keeps only its newer item.
    if (CConditionNode* shown = Find(condition)) DeleteItem(shown->m_item);
    m_nodes[Key(condition)] = std::move(owned);
    tree.SetItemData(item, reinterpret_cast<LPARAM>(node));
    HRESULT hr = IsGroup(condition) ? BuildChildren(node, dc) : S_OK;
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
    for (LONG i = 1; i <= count; ++i)
      if (CComPtr<IFunction> held = HeldCondition(operands, i)) LR_CHECK(BuildNode(node->m_item, held, dc));
    return S_OK;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  }
}

HRESULT CConditionTree::BuildChildItems(HTREEITEM item) {
  CConditionNode* node = NodeOf(item);
  if (!node) return E_UNEXPECTED;
  CTreeViewCtrl tree = Tree();
  HDC dc = ::GetDC(tree);
  HRESULT hr = BuildChildren(node, dc);
  ::ReleaseDC(tree, dc);
  tree.Expand(item, TVE_EXPAND);
  return hr;
}

void CConditionTree::Collect(HTREEITEM first, std::vector<HTREEITEM>& out, bool expandedOnly) const {
  CTreeViewCtrl tree = Tree();
  for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
    out.push_back(item);
    if (!expandedOnly || tree.IsExpanded(item)) Collect(tree.GetChildItem(item), out, expandedOnly);
  }
}

void CConditionTree::DeleteChildItems(HTREEITEM item) {
  CTreeViewCtrl tree = Tree();
  std::vector<HTREEITEM> items;
  Collect(tree.GetChildItem(item), items, false);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    std::unique_ptr<CConditionNode> gone;
    if (CConditionNode* node = NodeOf(*it)) {
      auto found = m_nodes.find(Key(node->m_condition));
      if (found != m_nodes.end()) {
        gone = std::move(found->second);
        m_nodes.erase(found);
      }
    }
    tree.SetItemData(*it, 0);
    tree.DeleteItem(*it);
  }
}

void CConditionTree::DeleteItem(HTREEITEM item) {
  DeleteChildItems(item);
  CTreeViewCtrl tree = Tree();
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
  node->Measure(dc);
  ::ReleaseDC(tree, dc);
  tree.RedrawWindow(RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CConditionTree::MeasureAll() {
  CTreeViewCtrl tree = Tree();
  if (!tree.IsWindow()) return;
  HDC dc = ::GetDC(tree);
  for (auto& [key, node] : m_nodes) node->Measure(dc);
  ::ReleaseDC(tree, dc);
}

void CConditionTree::Relayout() {
  CTreeViewCtrl tree = Tree();
  if (!tree.IsWindow()) return;
  std::vector<HTREEITEM> shown;
  Collect(tree.GetRootItem(), shown, true);
  LONG widest = 0;
  for (HTREEITEM item : shown)
    if (CConditionNode* node = NodeOf(item)) widest = std::max(widest, node->m_width);
  m_widest = widest;
  RECT client{};
  tree.GetClientRect(&client);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  GetScrollInfo(tree, SB_HORZ, &si);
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
  std::u16string run(static_cast<std::size_t>(widest / f + 2), u'~');
  if (tree.GetItemText(first) != run) tree.SetItemText(first, run);
}

CConditionNode* CConditionTree::Find(IUnknown* condition) const {
  auto found = m_nodes.find(Key(condition));
  return found == m_nodes.end() ? nullptr : found->second.get();
}

CConditionNode* CConditionTree::NodeOf(HTREEITEM item) const {
  if (!item) return nullptr;
  return reinterpret_cast<CConditionNode*>(Tree().GetItemData(item));
}

CConditionNode* CConditionTree::SelectedNode() const { return NodeOf(Tree().GetSelectedItem()); }

/*
 * Shows a query's conditions as rows of a tree view and lets keys, mouse and interface calls edit
 * them. The commands change the model and not the rows; the model's change events then reach
 * OnObjectChanged and OnObjectRemoved, which render, rebuild or delete the rows concerned and lay
 * them out again. That is why a command looks a condition up anew before it selects it. The tree
 * itself only keeps items and selection: custom drawing hands each row to its node, and many keys
 * and clicks are taken before the tree sees them.
 */
#include "ftree/FTree.h"

#include "OffscreenDC.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// child, visible, clip siblings and children, no tooltips: no lines, no
// buttons, no label editing.
constexpr DWORD kTreeStyle = 0x56000080;

bool IsElement(BSTR name, const char16_t* wanted) {
  if (name == nullptr) return false;
  size_t n = std::char_traits<char16_t>::length(wanted);
  // The lengths are compared first, which keeps memcmp within both strings. The match is exact,
  // including upper and lower case.
  return SysStringLen(name) == n && std::memcmp(name, wanted, n * sizeof(OLECHAR)) == 0;
}

// A failed call leaves through LR_CHECK, so this is to be used where such an error is caught.
bool KindIs(IFunction* f, const char16_t* kind) {
  CComBSTR k;
  LR_CHECK(f->get_Kind(&k));
  return IsElement(k, kind);
}

// Two interface pointers of one object may differ, so the IUnknown pointers are compared. Null
// equals nothing, not even null.
bool Same(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua.p == ub.p;
}

// The condition a value holds, or null.
CComPtr<IFunction> ConditionOf(const VARIANT& value) {
  CComPtr<IFunction> f;
  if (value.vt == VT_DISPATCH && value.pdispVal)
    value.pdispVal->QueryInterface(IID_IFunction, reinterpret_cast<void**>(&f));
  return f;
}

// The index counts from 1. The result is null when the operand is missing or holds something other
// than a condition.
CComPtr<IFunction> ConditionAt(IOperands* operands, LONG index) {
  CComPtr<IOperand> operand;
  LR_CHECK(operands->get_Item(CComVariant(index), &operand));
  if (!operand) return nullptr;
  CComVariant value;
  LR_CHECK(operand->get_Value(&value));
  return ConditionOf(value);
}

// GetKeyState sets the high bit of its result while the key is down, which makes the value
// negative.
bool ControlDown() { return GetKeyState(VK_CONTROL) < 0; }

// The operand list that holds the operand.
CComPtr<IOperands> ListOf(IOperand* operand) {
  CComPtr<IDispatch> parent;
  LR_CHECK(operand->get_parent(&parent));
  CComQIPtr<IOperands> list(parent);
  if (!list) lr::IssueError(E_FAIL);
  return CComPtr<IOperands>(list.p);
}

}  // namespace

const lr::ConnectionPointEntry* CFTree::GetConnMap() {
  static const lr::ConnectionPointEntry entries[] = {
      {&IID_IPropertyNotifySink,
       [](void* self) -> IConnectionPoint* {
         // The void pointer first has to become a CFTree again; only from there can the compiler
         // adjust it to the right base class.
         return static_cast<IConnectionPointImpl<CFTree, &IID_IPropertyNotifySink>*>(static_cast<CFTree*>(self))
             ->GetConnectionPoint();
       }},
      {&DIID_DIFTreeEvents,
       [](void* self) -> IConnectionPoint* {
         return static_cast<IConnectionPointImpl<CFTree, &DIID_DIFTreeEvents>*>(static_cast<CFTree*>(self))
             ->GetConnectionPoint();
       }},
      {nullptr, nullptr}};
  return entries;
}

// The control leaves its window first (which clears the tree).
void CFTree::FinalRelease() {
  Base::FinalRelease();
  m_rows.Clear();
}

std::u16string_view CFTree::GetNotText() const {
  BSTR text = Text(109);
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view(u"not");
}

CComPtr<IQuery> CFTree::Query() const {
  CComPtr<IQuery> query;
  // The result code is not looked at: without a schema, or when the call fails, the query stays
  // null, and callers test for that.
  if (m_spSchema) m_spSchema->get_Query(&query);
  return query;
}

// ---- window -----------------------------------------------------------------------------

HWND CFTree::CreateView(HWND parent, const RECT& rc, DWORD exStyle) {
  return m_tree.Create(parent, rc, kTreeStyle, exStyle);
}

void CFTree::OnViewCreated() {
  // Until the next change of the font the rows are 20 pixels high.
  m_tree.SetItemHeight(20);
  // A new window of a bound control (after a deactivation) shows the tree again.
  if (!m_spSchema) return;
  try {
    // An error of the model must not stop the window from being created, so it ends here.
    RebuildTree();
  } catch (...) {
  }
}

void CFTree::ApplyFont() {
  Base::ApplyFont();
  if (!::IsWindow(m_tree.m_hWnd)) return;
  HDC dc = ::GetDC(m_hWndCD ? m_hWndCD : m_tree.m_hWnd);
  HGDIOBJ old = nullptr;
  // A device context starts with a default font, so the tree's font is selected before measuring
  // and the old one put back before the release.
  if (HFONT font = m_tree.GetFont()) old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawText(dc, u"dummy", &r, DT_CALCRECT | DT_SINGLELINE);
  if (old) SelectObject(dc, old);
  ::ReleaseDC(m_hWndCD ? m_hWndCD : m_tree.m_hWnd, dc);
  int h = RectHeight(r);
  m_tree.SetItemHeight(h + 6);
  // A text height of 13 gives rows and an indent of 19 pixels. The indent must be set before the
  // rows are measured, because it goes into each node's width.
  m_tree.SetIndent(h + 6);
  // The rows were measured in the font before.
  m_rows.MeasureAll();
  m_rows.Relayout();
  m_tree.RedrawWindow(RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

BOOL CFTree::OnControlMessage(HWND, UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_ERASEBKGND:
      // A nonzero result tells Windows that the background is done, so it does not erase it and
      // cause flicker.
      result = 1;
      return TRUE;
    case WM_ENDEDIT:
      result = 0;
      return TRUE;
    case WM_NOTIFY:
      break;
    default:
      return FALSE;
  }
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr == nullptr || hdr->hwndFrom != m_tree.m_hWnd) return FALSE;
  result = 0;
  try {
    switch (hdr->code) {
      case NM_CUSTOMDRAW:
        result = OnCustomDraw(reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
        return TRUE;
      case TVN_GETDISPINFO:
        return TRUE;  // the items' texts are never shown
      case TVN_SELCHANGED: {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
        // Runs while SelectItem is still at work, so a caller that wants another part to be
        // current has to set it after that call.
        if (CConditionNode* node = m_rows.NodeOf(nm->itemNew.hItem)) node->SetCurrentPart(nullptr);
        return TRUE;
      }
      case TVN_KEYDOWN: {
        auto* kd = reinterpret_cast<NMTVKEYDOWN*>(lParam);
        if (kd->wVKey == VK_UP || kd->wVKey == VK_DOWN)
          if (CConditionNode* node = m_rows.SelectedNode()) node->EnsureCurrentVisible();
        return TRUE;
      }
      default:
        return FALSE;
    }
  } catch (...) {
    return TRUE;  // a model error ends the handling quietly
  }
}

LRESULT CFTree::OnCustomDraw(NMTVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // The parts fill only their own rectangles, so the area around them gets the disabled colour
      // here.
      if (!m_bEnabled) {
        RECT client{};
        m_tree.GetClientRect(&client);
        FillRect(cd->nmcd.hdc, &client, GetSysColorBrush(COLOR_INACTIVEBORDER));
      }
      // Without the request for item notifications the stage below would never arrive, and no row
      // would be drawn.
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
      // The item's parameter is the node's address, so it is left alone while the rows, and the
      // nodes with them, are being cleared.
      if (!m_rows.Clearing())
        if (auto* node = reinterpret_cast<CConditionNode*>(cd->nmcd.lItemlParam)) node->Draw(cd);
      // The tree draws nothing of an item itself: neither text nor selection.
      return CDRF_SKIPDEFAULT;
    case CDDS_ITEMPOSTPAINT:
    case CDDS_POSTPAINT:
    case CDDS_PREERASE:
      return CDRF_SKIPDEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

// TRUE means that the message is used up, FALSE that it goes on to the tree.
BOOL CFTree::OnViewMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  try {
    switch (msg) {
      case WM_KEYDOWN:
        return OnKeyDown(static_cast<UINT>(wParam), result);
      case WM_CHAR:
        // These characters follow key presses that OnKeyDown deals with. Passed on, they would
        // reach the tree as typed search text.
        if (wParam == VK_RETURN || wParam == u' ' || wParam == u'+' || wParam == u'-') {
          lr::Trace("CFTree::OnChar(%d)\n", static_cast<int>(wParam));
          result = 0;
          return TRUE;
        }
        return FALSE;
      case WM_LBUTTONDOWN:
        OnLButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        result = 0;
        return TRUE;
      case WM_LBUTTONDBLCLK:  // items are never expanded or collapsed by the user
      case WM_RBUTTONDOWN:
        result = 0;
        return TRUE;
      case WM_PAINT:  // without flicker, through a buffer
        COffscreenDC::PaintWindow(m_tree);
        result = 0;
        return TRUE;
      case WM_DESTROY:
        // The rows are dropped while the tree still has its items; the message then goes on to the
        // tree.
        m_rows.Clear();
        return FALSE;
      default:
        return FALSE;
    }
  } catch (...) {
    result = 0;
    return TRUE;
  }
}

BOOL CFTree::OnKeyDown(UINT vk, LRESULT& result) {
  result = 0;
  CConditionNode* node = m_rows.SelectedNode();
  switch (vk) {
    case VK_RETURN:
    case VK_SPACE:
      // While an edit is running these keys are swallowed, so that a second one cannot start on
      // top of it.
      if (m_bEditing) return TRUE;
      if (CTemplatePart* part = node ? node->GetCurrentPart() : nullptr) {
        EditPart(part);
        return TRUE;
      }
      return FALSE;
    case VK_LEFT:
    case VK_RIGHT:
      // Without Ctrl the keys walk along the row's placeholders and are used up even when no row
      // is selected, since the tree would collapse or expand items with them.
      if (ControlDown()) return FALSE;
      if (node) node->MoveCurrentPart(vk);
      return TRUE;
    case VK_UP:
    case VK_DOWN:
      // Plain up and down stay with the tree, which changes the selection; with Ctrl they move the
      // condition among its siblings.
      if (!ControlDown()) return FALSE;
      Move(vk == VK_UP ? -1 : 1);
      return TRUE;
    case VK_DELETE:
      ClearOperand();
      return TRUE;
    case VK_ADD:
      // With Ctrl held the new condition is a complex one, as in AddComplexCondition.
      AddNewCondition(ControlDown());
      return TRUE;
    case VK_SUBTRACT:
      DeleteSelected();
      return TRUE;
    default:
      return FALSE;
  }
}

void CFTree::OnLButtonDown(POINT pt) {
  // The click is not passed to the tree, which would take the focus with it.
  if (::GetFocus() != m_tree.m_hWnd) ::SetFocus(m_tree.m_hWnd);
  HTREEITEM item = m_tree.HitTest(pt);
  CConditionNode* node = m_rows.NodeOf(item);
  if (!node) return;
  CTemplatePart* part = node->HitTestPart(pt);
  if (!part) return;
  // Read before SelectItem changes it. The first click on a row only selects; a click on the part
  // that is already current in the selected row starts the edit.
  bool wasSelected = m_tree.GetSelectedItem() == item;
  if (!wasSelected) m_tree.SelectItem(item);  // the first placeholder becomes current
  if (!wasSelected || part != node->GetCurrentPart()) {
    // A click on literal text leaves the current placeholder as it is; in a row just selected that
    // is the first one.
    if (part->IsPlaceholder()) node->SetCurrentPart(part);
    node->Invalidate();
    return;
  }
  EditPart(part);
}

// ---- schema events ------------------------------------------------------------------------

void CFTree::RebuildTree() {
  // Comes before the window test, so that nodes of an earlier tree go even when there is no window
  // to fill.
  m_rows.Clear();
  if (!::IsWindow(m_tree.m_hWnd)) return;
  CComPtr<IQuery> query = Query();
  CComPtr<IFunction> root;
  if (query) query->get_RootCondition(&root);
  if (root) m_rows.Build(root);
  // Needed without a root condition too, because the layout has to follow the tree that is now
  // empty.
  m_rows.Relayout();
}

void CFTree::OnSchemaLoaded() {
  CancelEdit();
  RebuildTree();
}

// A running edit ends first, without a commit: its operand belongs to the
// query that is gone.
void CFTree::OnQueryLoaded() {
  CancelEdit();
  RebuildTree();
}

void CFTree::OnObjectChanged(BSTR id, IDispatch* obj, BSTR elementName) {
  // The rows are handled in a method of their own, so that its early returns still lead to the
  // step below.
  OnObjectChangedRows(id, obj, elementName);
  EndEditOfRemovedRow();
}

void CFTree::OnObjectChangedRows(BSTR id, IDispatch* obj, BSTR elementName) {
  if (!obj || !::IsWindow(m_tree.m_hWnd)) return;
  if (IsElement(elementName, u"function")) {
    CComQIPtr<IFunction> condition(obj);
    if (!condition) return;
    if (CConditionNode* node = m_rows.Find(condition)) {
      m_rows.Rerender(node, true);
      m_rows.Relayout();
    }
  } else if (IsElement(elementName, u"operands")) {
    // Only the items below the owner are replaced. Its own item stays, so the handle is good for
    // both calls.
    CComQIPtr<IOperands> operands(obj);
    if (!operands) return;
    CComPtr<IFunction> owner;
    LR_CHECK(operands->get_Function(&owner));
    if (CConditionNode* node = m_rows.Find(owner)) {
      HTREEITEM item = node->m_item;
      m_rows.DeleteChildItems(item);
      m_rows.BuildChildItems(item);
      m_rows.Relayout();
    }
  } else if (IsElement(elementName, u"operand")) {
    CComQIPtr<IOperand> operand(obj);
    if (!operand) return;
    CComPtr<IFunction> owner;
    LR_CHECK(operand->get_Function(&owner));
    // An operand has no row of its own: it is a part in the row of the function it belongs to.
    if (CConditionNode* node = m_rows.Find(owner)) {
      m_rows.Rerender(node, false);
      m_rows.Relayout();
    } else if (lr::TraceOn()) {
      lr::Trace("object not cached: 0x%08x, %s\n", lr::TraceAddress(owner.p), lr::TraceText(id).c_str());
    }
  }
}

void CFTree::OnObjectRemoved(BSTR, IDispatch* obj, BSTR elementName) {
  if (!obj || !IsElement(elementName, u"function")) return;
  if (CConditionNode* node = m_rows.Find(obj)) {
    m_rows.DeleteItem(node->m_item);
    m_rows.Relayout();
  }
  EndEditOfRemovedRow();
}

// ---- commands -------------------------------------------------------------------------------

HRESULT CFTree::AddNewCondition(bool complex) {
  LR_TRY
  CComPtr<IQuery> query = Query();
  if (!query) return E_FAIL;
  CComPtr<IFunction> target;
  LR_CHECK(get_SelectedFunction(&target));
  // With nothing selected a simple condition goes under the root, while a complex one is refused.
  if (!target && !complex) LR_CHECK(query->get_RootCondition(&target));
  if (!target) return E_FAIL;
  // Only a logical operator takes new conditions. For a selected comparison the new one goes to
  // its parent, next to it; a comparison without a parent has no such place, and the command
  // fails.
  if (!KindIs(target, u"logoperator")) {
    if (!KindIs(target, u"operator")) return E_FAIL;
    CComPtr<IFunction> parent;
    LR_CHECK(target->get_ParentFunction(&parent));
    if (!parent) return E_FAIL;
    target = parent;
  }
  CComPtr<IFunction> added;
  LR_CHECK(query->CreateFunction(CComBSTR(complex ? u"and" : u""), &added));
  if (!added) return E_FAIL;
  CComPtr<IOperands> operands;
  LR_CHECK(target->get_Operands(&operands));
  if (!operands) return E_FAIL;
  LR_CHECK(operands->Add(CComVariant(static_cast<IDispatch*>(added.p))));
  LONG count = 0;
  // The new condition is looked for at the last position, which is the count itself because
  // operands are numbered from 1.
  LR_CHECK(operands->get_Count(&count));
  // The list's event has rebuilt the target's items by now.
  CComPtr<IFunction> shown = ConditionAt(operands, count);
  if (!shown) return E_FAIL;
  return put_SelectedFunction(shown);
  LR_CATCH_RETURN
}

HRESULT CFTree::DeleteSelected() {
  LR_TRY
  CComPtr<IFunction> selected;
  LR_CHECK(get_SelectedFunction(&selected));
  if (!selected) return E_FAIL;
  // The row is not touched here; OnObjectRemoved deletes it when the model reports the removal.
  return selected->Delete();
  LR_CATCH_RETURN
}

HRESULT CFTree::Move(int by) {
  LR_TRY
  CComPtr<IFunction> selected;
  LR_CHECK(get_SelectedFunction(&selected));
  if (!selected) return S_OK;
  CComPtr<IQuery> query = Query();
  CComPtr<IFunction> root;
  if (query) LR_CHECK(query->get_RootCondition(&root));
  // The root has no siblings to move among, so this is a quiet success and not an error.
  if (Same(selected, root)) return S_OK;
  CComQIPtr<IXMLBasedObj> node(selected);
  if (!node) return E_FAIL;
  CComPtr<IDispatch> parent;
  // A condition's parent is the operand that holds it, and that operand's index is the condition's
  // place among its siblings.
  LR_CHECK(node->get_parent(&parent));
  CComQIPtr<IOperand> operand(parent);
  if (!operand) return E_FAIL;
  CComPtr<IOperands> list = ListOf(operand);
  LONG index = 0, count = 0;
  LR_CHECK(operand->get_Index(&index));
  LR_CHECK(list->get_Count(&count));
  LONG to = index + by;
  // At either end nothing happens: index 1 moved by -1 gives 0, index 3 of 3 moved by 1 gives 4,
  // and both return S_OK.
  if (to < 1 || to > count) return S_OK;
  LR_CHECK(operand->put_Index(to));
  // Read back from the list at the new index, so that the selection follows the condition as the
  // model now holds it.
  CComPtr<IFunction> moved = ConditionAt(list, to);
  if (moved) LR_CHECK(put_SelectedFunction(moved));
  return S_OK;
  LR_CATCH_RETURN
}

HRESULT CFTree::ClearOperand() {
  LR_TRY
  CComPtr<IOperand> operand;
  LR_CHECK(get_SelectedOperand(&operand));
  if (!operand) return E_FAIL;
  LONG index = 0;
  LR_CHECK(operand->get_Index(&index));
  // The operands after the first take their type from its column, so clearing the first clears
  // them too, from the last down to the second and the first at the end.
  if (index == 1) {
    CComPtr<IOperands> list = ListOf(operand);
    LONG count = 0;
    LR_CHECK(list->get_Count(&count));
    for (LONG i = count; i >= 2; --i) {
      CComPtr<IOperand> other;
      LR_CHECK(list->get_Item(CComVariant(i), &other));
      if (other) LR_CHECK(other->Clear());
    }
  }
  return operand->Clear();
  LR_CATCH_RETURN
}

// ---- IFTree ------------------------------------------------------------------------------------

STDMETHODIMP CFTree::get_SelectedFunction(IFunction** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // No window, no selection and a row without a condition all give S_OK with null, so callers must
  // test the pointer as well as the result.
  if (!::IsWindow(m_tree.m_hWnd)) return S_OK;
  CConditionNode* node = m_rows.SelectedNode();
  if (!node || !node->m_condition) return S_OK;
  *pVal = node->m_condition;
  (*pVal)->AddRef();
  return S_OK;
}

STDMETHODIMP CFTree::put_SelectedFunction(IFunction* newVal) {
  CComQIPtr<IFunction> condition(newVal);
  if (!condition) return E_INVALIDARG;
  // A condition can be selected only if it has a row; otherwise the call fails and the selection
  // stays.
  CConditionNode* node = ::IsWindow(m_tree.m_hWnd) ? m_rows.Find(condition) : nullptr;
  if (!node) return E_FAIL;
  // The selection change that follows makes the row's first placeholder current.
  m_tree.SelectItem(node->m_item);
  return S_OK;
}

STDMETHODIMP CFTree::get_SelectedOperand(IOperand** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (!::IsWindow(m_tree.m_hWnd)) return S_OK;
  CConditionNode* node = m_rows.SelectedNode();
  CTemplatePart* part = node ? node->GetCurrentPart() : nullptr;
  // Literals, the function's name and error texts have no operand, so they give null with S_OK.
  if (!part || !part->m_operand) return S_OK;
  *pVal = part->m_operand;
  (*pVal)->AddRef();
  return S_OK;
}

STDMETHODIMP CFTree::CancelEdit() {
  // Posted and not sent, so this returns before the message is handled.
  if (m_hWndCD) ::PostMessage(m_hWndCD, WM_ENDEDIT);
  return S_OK;
}

// Unlike the commands of the keys, the interface tells a failure.
STDMETHODIMP CFTree::AddCondition() { return AddNewCondition(false); }
STDMETHODIMP CFTree::AddComplexCondition() { return AddNewCondition(true); }
STDMETHODIMP CFTree::DeleteCondition() { return DeleteSelected(); }
STDMETHODIMP CFTree::MoveUp() { return Move(-1); }
STDMETHODIMP CFTree::MoveDown() { return Move(1); }

STDMETHODIMP CFTree::get_ShowFullNames(VARIANT_BOOL* pVal) { return Get(pVal, m_bShowFullNames); }

STDMETHODIMP CFTree::put_ShowFullNames(VARIANT_BOOL newVal) {
  m_bShowFullNames = newVal;
  OnPropertyChanged(kDispShowFullNames);
  SetDirty(true);
  return S_OK;
}

STDMETHODIMP CFTree::Refresh() {
  try {
    // A failure while rebuilding is kept from the caller, who gets S_OK either way.
    RebuildTree();
  } catch (...) {
  }
  return S_OK;
}

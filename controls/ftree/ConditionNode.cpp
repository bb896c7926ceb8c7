/*
 * Turns one condition into a row of text pieces, then measures, draws and hit-tests them on a tree
 * item. RenderTemplate cuts the definition's template into parts and lets UpdateText fill in
 * placeholders; Measure then gives the parts offsets and widths, which UpdateRect turns into
 * window coordinates when a part is drawn or scrolled to. So rendering comes before measuring, and
 * a hit test sees the rectangles of the last placement. The current part is kept as an index,
 * which outlives a new rendering and which GetCurrentPart checks against the parts there are.
 */
#include "ConditionNode.h"

#include <string>

#include "DisplayTemplate.h"
#include "com/comerror.h"
#include "common/AdoTypeClasses.h"

namespace {

// A null BSTR reads as empty text. The view borrows the string, so it must not outlive the BSTR or
// a new assignment to it.
std::u16string_view View(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

CComBSTR Text(std::u16string_view s) { return CComBSTR(s); }

// A linked column's name as the row shows it.
HRESULT ColumnName(ILColumn* column, VARIANT_BOOL fullNames, CComBSTR& name) {
  name.Empty();
  return fullNames == VARIANT_TRUE ? column->get_dispNameFull(&name) : column->get_dispName(&name);
}

}  // namespace

// ---- CTemplatePart ------------------------------------------------------------------

void CTemplatePart::UpdateText() {
  CConditionNodeOwner* owner = m_owner->Owner();
  try {
    if (m_operand) {
      CComBSTR kind;
      LR_CHECK(m_operand->get_Kind(&kind));
      std::u16string_view k = View(kind);
      if (k == u"field") {
        CComVariant value;
        LR_CHECK(m_operand->get_Value(&value));
        // A field operand without an object keeps the text it had, which during a rendering is the
        // placeholder itself, such as "{1}".
        if (value.vt != VT_DISPATCH) return;
        // An object value that is null is a column not chosen yet; the dots give the part some
        // width, so that it can still be seen and clicked.
        if (!value.pdispVal) {
          m_text = u" ... ";
          return;
        }
        CComQIPtr<ILColumn> column(value.pdispVal);
        if (!column) return;
        CComBSTR name;
        LR_CHECK(ColumnName(column, owner->GetShowFullNames(), name));
        m_text = Text(u" " + std::u16string(View(name)) + u" ");
        m_owner->KeepWhileRendering(column);
      } else if (k == u"const") {
        LONG type = 0;
        LR_CHECK(m_operand->get_ValueType(&type));
        CComBSTR shown;
        LR_CHECK(m_operand->get_ValueStr(&shown));
        // Constants of string types are quoted: the value abc is shown as 'abc', a number without
        // quotes, both with a space on either side.
        std::u16string q = IsStringAdoType(type) ? u"'" : u"";
        m_text = Text(u" " + q + std::u16string(View(shown)) + q + u" ");
      } else {
        m_text = Text(u"kind:" + std::u16string(k));
      }
      return;
    }
    // Without an operand the part stands for the function itself, and only here is the negation
    // shown. RenderTemplate calls this on a part just appended, so the text still carries the
    // template's braces.
    VARIANT_BOOL inverted = VARIANT_FALSE;
    LR_CHECK(m_owner->m_condition->get_Inverted(&inverted));
    std::u16string prefix = u" ";
    if (inverted == VARIANT_TRUE) prefix += std::u16string(owner->GetNotText()) + u" ";
    std::u16string_view current = View(m_text);
    if (current == u"{func}") {
      // The definition the rendering read, or the condition's.
      CComPtr<IFunctionDef> def = m_owner->m_renderedDef;
      if (!def) LR_CHECK(m_owner->m_condition->get_Definition(&def));
      if (!def) return;
      CComBSTR name;
      LR_CHECK(def->get_DisplayName(&name));
      m_text = Text(prefix + std::u16string(View(name)) + u" ");
    } else {
      // Strips the braces: "{like}" becomes " like ", or " not like " when the condition is
      // inverted and the owner's word is "not". The view points into m_text, so the new string is
      // built in full before it replaces the old one.
      std::u16string_view inner = current.size() <= 2 ? current : current.substr(1, current.size() - 2);
      m_text = Text(prefix + std::u16string(inner) + u" ");
    }
  } catch (const lr::com_error&) {
    // The text stays as it was.
  }
}

void CTemplatePart::UpdateRect() {
  CTreeViewCtrl tree = m_owner->Tree();
  RECT item{};
  // The tree gives no rectangle for an item hidden under a collapsed parent; the part then keeps
  // its last place.
  if (!tree.GetItemRect(m_owner->m_item, &item, TRUE)) return;
  // The width has to be read before left changes, because it is computed from m_rect. With an
  // offset of 40, a width of 60 and a text area that starts at 20, the part runs from 60 to 120.
  LONG width = Width();
  m_rect.top = item.top;
  m_rect.bottom = item.bottom;
  m_rect.left = item.left + m_xOffset;
  m_rect.right = m_rect.left + width;
}

void CTemplatePart::Draw(NMTVCUSTOMDRAW* cd) {
  CConditionNodeOwner* owner = m_owner->Owner();
  CTreeViewCtrl tree = m_owner->Tree();
  HDC dc = cd->nmcd.hdc;
  COLORREF back = tree.GetBkColor();
  COLORREF text = tree.GetTextColor();
  // Only the current part of the selected row is marked; the other parts of that row keep their
  // normal colours.
  bool marked = tree.GetSelectedItem() == m_owner->m_item && m_owner->GetCurrentPart() == this;
  bool focused = ::GetFocus() == tree.m_hWnd;
  if (marked) {
    back = focused ? owner->GetBackSelRGB() : owner->GetBackInactiveRGB();
    if (focused) text = owner->GetTextSelRGB();
  } else if (m_kind == kPlaceholder) {
    text = owner->GetActiveRGB();
  }
  // Tested last, so that a disabled control overrides the colours of the marked part and of
  // placeholders.
  if (!owner->IsControlEnabled()) {
    back = GetSysColor(COLOR_INACTIVEBORDER);
    text = GetSysColor(COLOR_GRAYTEXT);
  }
  // Scrolling moves the item without telling the parts, so the place is taken anew for each
  // drawing. HitTestPart later relies on the same rectangle.
  UpdateRect();
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dc, &m_rect, brush);
  DeleteObject(brush);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  if (marked && focused) DrawFocusRect(dc, &m_rect);
  SetBkMode(dc, TRANSPARENT);
  RECT r = m_rect;
  DrawText(dc, View(m_text), &r, DT_SINGLELINE | DT_VCENTER);
}

void CTemplatePart::EnsureVisible() {
  CTreeViewCtrl tree = m_owner->Tree();
  // The vertical scroll may move the row, so it comes before the rectangle is read.
  tree.EnsureVisible(m_owner->m_item);
  UpdateRect();
  SCROLLINFO si{};
  si.fMask = SIF_POS | SIF_RANGE;
  GetScrollInfo(tree, SB_HORZ, &si);
  RECT client{};
  tree.GetClientRect(&client);
  LONG d = 0;
  if (m_rect.left < client.left)
    d = m_rect.left - client.left;
  else if (m_rect.right > client.right)
    d = m_rect.right - client.right;
  // The tree hears WM_HSCROLL with the new position, as from its bar.
  if (d != 0) SetScrollPos(tree, SB_HORZ, si.nPos + static_cast<int>(d));
}

// ---- CConditionNode -----------------------------------------------------------------

CConditionNode::CConditionNode(CConditionNodeOwner* owner, HTREEITEM item) : m_item(item), m_owner(owner) {
  CTreeViewCtrl tree = Tree();
  // An item at the top level has depth 0, its children 1, and so on; Measure turns the depth into
  // indentation.
  for (HTREEITEM p = tree.GetParentItem(item); p; p = tree.GetParentItem(p)) ++m_depth;
}

CConditionNode::~CConditionNode() = default;

// The vector owns the parts through pointers, so the returned address stays valid while more parts
// are appended, until ClearParts.
CTemplatePart* CConditionNode::Append(UINT kind, std::u16string_view text) {
  auto part = std::make_unique<CTemplatePart>(this);
  part->m_kind = kind;
  part->m_text = Text(text);
  m_parts.push_back(std::move(part));
  return m_parts.back().get();
}

// Objects are told apart by their IUnknown, the one interface pointer that COM guarantees to be
// the same for an object on every query. The raw pointer in m_seen stays meaningful because Hold
// keeps a reference, so the address cannot pass to another object before Clear.
void CRowKeepAlive::Column(ILColumn* column) {
  CComPtr<IUnknown> identity;
  if (!column || FAILED(column->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return;
  if (!m_seen.emplace(identity.p, true).second) return;
  Hold(identity);
  CComPtr<ILTable> ltable;
  // Each link is optional: a call that fails ends that chain, and whatever was reached is still
  // held.
  if (SUCCEEDED(column->get_LTable(&ltable))) Hold(ltable);
  CComPtr<ITable> table;
  if (ltable && SUCCEEDED(ltable->get_Table(&table))) Hold(table);
  CComPtr<IColumns> columns;
  if (table && SUCCEEDED(table->get_Columns(&columns))) Hold(columns);
  CComPtr<IColumn> physical;
  if (SUCCEEDED(column->get_Column(&physical))) Hold(physical);
}

void CRowKeepAlive::Definition(IFunctionDef* def) {
  CComPtr<IUnknown> identity;
  if (!def || FAILED(def->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return;
  if (m_seen.emplace(identity.p, true).second) Hold(identity);
}

// A keeper set from outside wins, so that objects last for a whole batch; otherwise they last for
// this rendering, and outside a rendering nothing is held.
void CConditionNode::KeepWhileRendering(ILColumn* column) {
  if (m_keeper)
    m_keeper->Column(column);
  else if (m_rendering)
    m_keep.Column(column);
}

HRESULT CConditionNode::RenderTemplate() {
  ClearParts();
  // The operands that follow the first read its column again: while the row
  // is rendered, the column's objects stay.
  struct Rendering {
    // The destructor lets go of the objects on every way out, including the early return and a
    // failed model call.
    CConditionNode* node;
    explicit Rendering(CConditionNode* n) : node(n) { node->m_rendering = true; }
    ~Rendering() {
      node->m_rendering = false;
      node->m_keep.Clear();
      node->m_renderedDef.Release();
    }
  } rendering(this);
  try {
    if (!m_condition) lr::IssueError(E_POINTER);
    CComPtr<IFunctionDef> def;
    LR_CHECK(m_condition->get_Definition(&def));
    if (!def) lr::IssueError(E_POINTER);
    // Must be set before the parts are filled, since UpdateText takes the name for "{func}" from
    // it.
    m_renderedDef = def;
    // The next rows of the batch read the same few definitions.
    if (m_keeper) m_keeper->Definition(def);
    CComBSTR tmpl;
    LR_CHECK(def->get_TemplateDisplay(&tmpl));
    std::u16string_view t = View(tmpl);
    std::vector<TemplatePiece> pieces = SplitDisplayTemplate(t);
    bool any = false;
    for (const TemplatePiece& p : pieces) any = any || p.placeholder;
    // A template without placeholders still yields one selectable part, the error text, and counts
    // as a success.
    if (!any) {
      Append(CTemplatePart::kPlaceholder, u"wrong template string");
      return S_OK;
    }
    CComPtr<IOperands> operands;
    LR_CHECK(m_condition->get_Operands(&operands));
    if (!operands) lr::IssueError(E_POINTER);
    LONG count = 0;
    LR_CHECK(operands->get_Count(&count));
    for (const TemplatePiece& p : pieces) {
      std::u16string_view v = t.substr(p.pos, p.length);
      if (!p.placeholder) {
        Append(CTemplatePart::kLiteral, v);
        continue;
      }
      CTemplatePart* part = Append(CTemplatePart::kPlaceholder, v);
      // Only three characters, as in "{1}", can name an operand. Longer ones such as "{func}" get
      // their text without an operand.
      if (v.size() != 3) {
        part->UpdateText();
        continue;
      }
      char16_t c = v[1];
      if (c < u'0' || c > u'9') {
        part->m_text = u"param error";
        continue;
      }
      // Operands are numbered from 1 and a single digit is read, so 1 to 9 can be reached. With
      // two operands "{2}" is valid, "{0}" and "{3}" give the index error, and "{x}" has failed
      // the digit test above.
      LONG k = c - u'0';
      if (k == 0 || k > count) {
        part->m_text = u"param index error";
        continue;
      }
      CComPtr<IOperand> operand;
      LR_CHECK(operands->get_Item(CComVariant(k), &operand));
      if (!operand) lr::IssueError(E_POINTER);
      // The operand has to be in place first, because UpdateText chooses its branch by it.
      part->m_operand = operand;
      part->UpdateText();
    }
    return S_OK;
  } catch (const lr::com_error& e) {
    return lr::ErrorToHresult(e);
  }
}

// The widths passed in hold for one font only; whoever keeps them must drop them when the font
// changes.
HRESULT CConditionNode::Measure(HDC dc, TextWidths* widths) {
  CTreeViewCtrl tree = Tree();
  HGDIOBJ old = nullptr;
  if (HFONT font = tree.GetFont()) old = SelectObject(dc, font);
  int indent = tree.GetIndent();
  LONG x = 0;
  for (auto& part : m_parts) {
    std::u16string_view text = View(part->m_text);
    LONG w = 0;
    auto known = widths ? widths->find(std::u16string(text)) : TextWidths::iterator();
    if (widths && known != widths->end()) {
      w = known->second;
    } else {
      RECT r{0, 0, 0, 0};
      DrawText(dc, text, &r, DT_CALCRECT | DT_SINGLELINE);
      w = r.right - r.left;
      if (widths) widths->emplace(text, w);
    }
    // Parts are laid end to end: widths 30 and 50 give offsets 0 and 30. At depth 2 with an indent
    // of 20 the node's width is then 80 + 40 = 120.
    part->m_xOffset = x;
    part->m_rect.left = x;
    part->m_rect.right = x + w;
    x += w;
  }
  m_width = x + indent * m_depth;
  if (old) SelectObject(dc, old);
  return S_OK;
}

void CConditionNode::Draw(NMTVCUSTOMDRAW* cd) {
  for (auto& part : m_parts) part->Draw(cd);
}

CTemplatePart* CConditionNode::HitTestPart(POINT pt) const {
  CTemplatePart* hit = nullptr;
  for (const auto& part : m_parts)
    if (part->m_rect.left <= pt.x && pt.x <= part->m_rect.right) hit = part.get();
  return hit;
}

int CConditionNode::IndexOf(const CTemplatePart* part) const {
  for (std::size_t i = 0; i < m_parts.size(); ++i)
    if (m_parts[i].get() == part) return static_cast<int>(i);
  return -1;
}

CTemplatePart* CConditionNode::GetCurrentPart() const {
  return m_current >= 0 && m_current < PartCount() ? Part(m_current) : nullptr;
}

// A part of another row is ignored. With null the index can become -1, which GetCurrentPart
// reports as no part and Invalidate repairs.
void CConditionNode::SetCurrentPart(CTemplatePart* part) {
  if (!part) {
    m_current = FindPlaceholder(0, true, false);
    return;
  }
  int index = IndexOf(part);
  if (index >= 0) m_current = index;
}

int CConditionNode::FindPlaceholder(int start, bool forward, bool exclusive) const {
  int count = PartCount();
  int limit = forward ? count - 1 : 0;
  // The limit is returned without a look at its kind, so a caller may get the index of a literal
  // here, or -1 when forward in an empty row.
  if (start == limit || (forward ? start > limit : start < limit)) return limit;
  int step = forward ? 1 : -1;
  int i = exclusive ? start + step : start;
  // A start before the first part (forward) or after the last (backward)
  // steps from the end it lies beyond.
  if (forward && i < 0) i = 0;
  if (!forward && i > count - 1) i = count - 1;
  // With placeholders at 1 and 3 of five parts, a step right from 1 finds 3; from 3 it finds
  // nothing and gives -1, so MoveCurrentPart stays at 3.
  for (; forward ? i <= limit : i >= limit; i += step)
    if (Part(i)->IsPlaceholder()) return i;
  return -1;
}

void CConditionNode::MoveCurrentPart(UINT vk) {
  int found = -1;
  if (vk == VK_LEFT)
    found = FindPlaceholder(m_current, false, true);
  else if (vk == VK_RIGHT)
    found = FindPlaceholder(m_current, true, true);
  else
    return;
  if (found == -1) return;
  m_current = found;
  Invalidate();
}

void CConditionNode::Invalidate() {
  if (m_current == -1) {
    int first = FindPlaceholder(0, true, false);
    m_current = first == -1 ? 0 : first;
  }
  // A new rendering may leave fewer parts than before: index 5 of 3 parts becomes 2.
  if (m_current >= PartCount()) m_current = PartCount() > 0 ? PartCount() - 1 : 0;
  // Scrolling comes before the row's rectangle is read, so that the area repainted is where the
  // row now stands.
  EnsureCurrentVisible();
  CTreeViewCtrl tree = Tree();
  RECT row{};
  if (tree.GetItemRect(m_item, &row, FALSE)) ::InvalidateRect(tree, &row, FALSE);
}

void CConditionNode::EnsureCurrentVisible() {
  if (CTemplatePart* part = GetCurrentPart()) part->EnsureVisible();
}

// Destroys the parts, so pointers from Part, HitTestPart or GetCurrentPart must not be used
// afterwards.
HRESULT CConditionNode::ClearParts() {
  m_parts.clear();
  return S_OK;
}

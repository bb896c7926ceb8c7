/*
 * Turns a flat table of entries into rectangles and child window positions, and lets the user drag
 * the boundary between two entries. SetTable copies and links the table; CalcLayout sets the root
 * rectangle and CalcGroup works downwards, handing out minimum sizes, then the space left, then
 * positions. SetWindowPositions applies the stored rectangles, so it follows the calculation. A
 * split bar takes its limits from the same entries and sends its move to its parent, where
 * OnWinMgr shifts the entries and moves the windows.
 */
#include "layout/LayoutManager.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "ui/drawing.h"
#include "ui/gdi.h"

namespace {

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }
short MarginX(LONG param) { return static_cast<short>(param & 0xffff); }
short MarginY(LONG param) { return static_cast<short>((static_cast<DWORD>(param) >> 16) & 0xffff); }

LONG Along(const RECT& r, bool vertical) { return vertical ? Height(r) : Width(r); }
void SetAlong(RECT& r, bool vertical, LONG extent) {
  if (vertical)
    r.bottom = r.top + extent;
  else
    r.right = r.left + extent;
}

// The window an entry names: only ids above 0 name windows.
HWND EntryWindow(HWND owner, LONG id) {
  if (owner == nullptr || id <= 0) return nullptr;
  return GetDlgItem(owner, static_cast<int>(id));
}

HCURSOR g_cursorNS = nullptr;
HCURSOR g_cursorWE = nullptr;

}  // namespace

UINT WinMgrMessage() {
  static const UINT message = RegisterWindowMessage(u"WM_WINMGR");
  return message;
}

LayoutManager::~LayoutManager() { delete[] m_table; }

bool LayoutManager::SetTable(const LayoutEntry* table) {
  // The old copy goes first, so entry pointers taken from it die here, and a null table or a
  // failed allocation leaves an empty layout.
  delete[] m_table;
  m_table = nullptr;
  m_count = 0;
  if (table == nullptr) return false;
  std::size_t n = 1;
  while (table[n - 1].flags != LAYOUT_TABLEEND) ++n;
  m_table = new (std::nothrow) LayoutEntry[n];
  if (m_table == nullptr) return false;
  std::copy(table, table + n, m_table);
  m_count = n;
  Relink();
  return true;
}

void LayoutManager::Relink() {
  if (m_table) LinkEntries(m_table, nullptr);
}

// Walks one run of siblings and recurses into groups, as nesting shows only in the order of the
// entries. In LayoutTable the group at position 5 links 6, 7 and 8, the recursion returns the end
// entry at 9, and the walk goes on at 10.
LayoutEntry* LayoutManager::LinkEntries(LayoutEntry* first, LayoutEntry* parent) {
  LayoutEntry* before = nullptr;
  LayoutEntry* e = first;
  while (!e->IsEnd()) {
    e->prev = before;
    e->next = nullptr;
    if (before) before->next = e;
    before = e;
    if (e->IsGroup()) {
      LayoutEntry* end = LinkEntries(e + 1, e);
      // A table that ends inside the group: stop at its end.
      if (end->flags == LAYOUT_TABLEEND) return parent ? end : nullptr;
      e = end + 1;
    } else {
      ++e;
    }
  }
  return parent ? e : nullptr;
}

LayoutEntry* LayoutManager::FindEntry(LONG id) const {
  if (!m_table) return nullptr;
  for (LayoutEntry* e = m_table; e->flags != LAYOUT_TABLEEND; ++e)
    if (e->id == id) return e;
  return nullptr;
}

LayoutEntry* LayoutManager::ParentOf(const LayoutEntry* entry) const {
  if (!m_table || entry == nullptr || entry < m_table || entry >= m_table + m_count) return nullptr;
  // A group's first child follows the group entry directly in the array, so walking back along
  // prev and one step further finds the parent: IDC_SPLIT_H at position 7 leads to 6, then to the
  // group at 5. Stale links would give a wrong parent.
  const LayoutEntry* first = entry;
  while (first->prev) first = first->prev;
  if (first == m_table) return nullptr;
  LayoutEntry* parent = m_table + (first - m_table) - 1;
  return parent->IsGroup() ? parent : nullptr;
}

void LayoutManager::CalcLayout(int cx, int cy, HWND owner) {
  if (!m_table) return;
  m_table->rect = RECT{0, 0, cx, cy};
  CalcGroup(m_table, owner);
}

void LayoutManager::GetSizeInfo(SizeInfo& info, LayoutEntry* entry, HWND owner) {
  info.minimum = SIZE{0, 0};
  info.maximum = SIZE{kLayoutMaxSize, kLayoutMaxSize};
  // The present rectangle is the starting wish, so a size can outlast a new calculation: after a
  // drag the right column still asks for the width its children hold, unless a window answers
  // otherwise.
  info.desired = SIZE{Width(entry->rect), Height(entry->rect)};
  // A group is measured by its children whatever its size type; only the rest type matters for it,
  // later in CalcGroup.
  if (entry->IsGroup()) {
    bool column = entry->IsColumn();
    info.desired = SIZE{0, 0};
    for (LayoutEntry* c = entry->IsEnd() ? nullptr : entry + 1; c && !c->IsEnd(); c = c->next) {
      SizeInfo ci;
      GetSizeInfo(ci, c, owner);
      // Across the stacking direction the largest counts, along it they add up.
      LONG& minAcross = column ? info.minimum.cx : info.minimum.cy;
      LONG& minAlong = column ? info.minimum.cy : info.minimum.cx;
      LONG& maxAcross = column ? info.maximum.cx : info.maximum.cy;
      LONG& maxAlong = column ? info.maximum.cy : info.maximum.cx;
      LONG& desAcross = column ? info.desired.cx : info.desired.cy;
      LONG& desAlong = column ? info.desired.cy : info.desired.cx;
      minAcross = std::max(minAcross, column ? ci.minimum.cx : ci.minimum.cy);
      minAlong += column ? ci.minimum.cy : ci.minimum.cx;
      maxAcross = std::min(maxAcross, column ? ci.maximum.cx : ci.maximum.cy);
      maxAlong = std::min<LONG>(maxAlong + (column ? ci.maximum.cy : ci.maximum.cx), kLayoutMaxSize);
      desAcross = std::max(desAcross, column ? ci.desired.cx : ci.desired.cy);
      desAlong += column ? ci.desired.cy : ci.desired.cx;
    }
    // Positive margins raise the minimum, negative ones only the desired size. The Run row's
    // holder of 26 with margins of 2 gives a minimum height of 26 + 4 = 30, unless the button asks
    // for more.
    LONG mx = 2 * MarginX(entry->param);
    LONG my = 2 * MarginY(entry->param);
    if (mx > 0) info.minimum.cx += mx;
    if (my > 0) info.minimum.cy += my;
    info.desired.cx += std::abs(mx);
    info.desired.cy += std::abs(my);
    return;
  }
  LayoutEntry* parent = ParentOf(entry);
  bool vertical = parent && parent->IsColumn();
  switch (entry->SizeType()) {
    case LAYOUT_FIXED: {
      LONG v = entry->param;
      LONG minimum = v;
      // A negative fixed size may shrink: 30 gives minimum, desired and maximum 30, while -30
      // gives desired and maximum 30 but minimum 0.
      if (v < 0) {
        v = -v;
        minimum = 0;
      }
      if (vertical) {
        info.desired.cy = info.maximum.cy = v;
        info.minimum.cy = minimum;
      } else {
        info.desired.cx = info.maximum.cx = v;
        info.minimum.cx = minimum;
      }
      break;
    }
    case LAYOUT_PERCENT: {
      RECT pr = parent ? parent->rect : RECT{};
      // The percentage is of the whole group, margins and fixed siblings included, and is rounded
      // down.
      LONG v = (vertical ? Height(pr) : Width(pr)) * entry->param / 100;
      info.desired = vertical ? SIZE{Width(pr), v} : SIZE{v, Height(pr)};
      break;
    }
    case LAYOUT_TOFIT:
      if (entry->param != 0) {
        auto p = static_cast<DWORD>(entry->param);
        info.desired = SIZE{static_cast<LONG>(p & 0xffff), static_cast<LONG>(p >> 16)};
      }
      break;
    default:
      break;
  }
  if (HWND child = EntryWindow(owner, entry->id)) {
    // IsWindowVisible also fails for children of a hidden owner, so a child counts as hidden only
    // while the owner shows. The minimum still holds below: a hidden toolbar with a fixed 30 keeps
    // its 30 until PatchLayoutTable sets its param to 0.
    if (!IsWindowVisible(child) && IsWindowVisible(owner)) {
      info.desired = SIZE{0, 0};
    } else {
      RECT pr = parent ? parent->rect : RECT{};
      info.available = SIZE{Width(pr), Height(pr)};
      SendGetSizeInfo(info, owner, entry->id);
    }
  }
  // Signed: a negative size is never taken for a huge one.
  info.desired.cx = std::max(info.minimum.cx, std::min(info.desired.cx, info.maximum.cx));
  info.desired.cy = std::max(info.minimum.cy, std::min(info.desired.cy, info.maximum.cy));
}

void LayoutManager::CalcGroup(LayoutEntry* group, HWND owner) {
  RECT content = group->rect;
  LONG mx = std::abs(static_cast<LONG>(MarginX(group->param)));
  LONG my = std::abs(static_cast<LONG>(MarginY(group->param)));
  // Capping each margin at half the extent keeps the content from turning negative: a width of 3
  // with margins of 2 leaves margins of 1 and a content of 1.
  if (mx >= Width(content) / 2) mx = Width(content) / 2;
  if (my >= Height(content) / 2) my = Height(content) / 2;
  content.left += mx;
  content.right -= mx;
  content.top += my;
  content.bottom -= my;
  bool vertical = group->IsColumn();
  LONG remaining = Along(content, vertical);
  LayoutEntry* first = group + 1;
  // The loops below stop at a null next and do not test for end entries, so an empty group has to
  // leave here.
  if (first->IsEnd()) return;
  for (LayoutEntry* c = first; c; c = c->next) {
    SizeInfo ci;
    GetSizeInfo(ci, c, owner);
    // Minimums are served in table order: with 40 to share, two entries of minimum 30 get 30 and
    // 10.
    LONG size = std::min(vertical ? ci.minimum.cy : ci.minimum.cx, remaining);
    SetAlong(c->rect, vertical, size);
    remaining -= size;
  }
  LayoutEntry* lastRest = nullptr;
  for (LayoutEntry* c = first; c; c = c->next) {
    // Rest entries wait until the others have grown, and just the last of them takes what is left;
    // earlier ones stay at their minimum.
    if (c->SizeType() == LAYOUT_REST)
      lastRest = c;
    else
      AdjustSize(c, vertical, remaining, owner);
  }
  if (lastRest) AdjustSize(lastRest, vertical, remaining, owner);
  PositionRects(group, content, vertical);
  // Only now are the children's rectangles complete, and the next level takes its content and
  // percentages from them.
  for (LayoutEntry* c = first; c; c = c->next)
    if (c->IsGroup()) CalcGroup(c, owner);
}

void LayoutManager::AdjustSize(LayoutEntry* entry, bool vertical, LONG& remaining, HWND owner) {
  LONG current = Along(entry->rect, vertical);
  LONG desired;
  if (entry->SizeType() == LAYOUT_REST) {
    desired = remaining + current;
  } else {
    SizeInfo info;
    GetSizeInfo(info, entry, owner);
    desired = vertical ? info.desired.cy : info.desired.cx;
  }
  LONG grow = desired - current;
  if (grow < 1) grow = 0;
  // Two 50 percent entries around a bar of 5 in a height of 305 each want 152. After the bar 300
  // is left, so the first gets 152 and the second 148, if neither has a minimum.
  if (grow > remaining) grow = remaining;
  SetAlong(entry->rect, vertical, current + grow);
  remaining -= grow;
}

void LayoutManager::PositionRects(LayoutEntry* group, const RECT& content, bool vertical) {
  LONG pos = vertical ? content.top : content.left;
  for (LayoutEntry* c = group->IsEnd() || (group + 1)->IsEnd() ? nullptr : group + 1; c; c = c->next) {
    LONG extent = Along(c->rect, vertical);
    if (vertical)
      c->rect = RECT{content.left, pos, content.right, pos + extent};
    else
      c->rect = RECT{pos, content.top, pos + extent, content.bottom};
    pos += extent;
  }
}

void LayoutManager::SetWindowPositions(HWND owner) {
  if (!m_table || owner == nullptr) return;
  int count = 0;
  for (LayoutEntry* e = m_table; e->flags != LAYOUT_TABLEEND; ++e)
    if (e->id > 0) ++count;
  if (count == 0) return;
  HDWP batch = BeginDeferWindowPos(count);
  for (LayoutEntry* e = m_table; e->flags != LAYOUT_TABLEEND; ++e) {
    if (e->id > 0) {
      HWND child = EntryWindow(owner, e->id);
      if (child == nullptr) continue;
      // Each call may return a different handle, and null means the batch is lost: later windows
      // are then not moved and the batch is not ended.
      if (batch)
        batch = DeferWindowPos(batch, child, nullptr, e->rect.left, e->rect.top, Width(e->rect), Height(e->rect),
                               SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(child, nullptr, TRUE);
    } else if (e->id == 0) {
      InvalidateRect(owner, &e->rect, TRUE);
    }
  }
  if (batch) EndDeferWindowPos(batch);
}

// The neighbours' facing edges and the bar move by the same amount, so the group keeps its extent.
// The amount is taken as given; SplitBar limits it beforehand.
bool LayoutManager::MoveSplitBar(LONG id, LONG dx, LONG dy, HWND owner) {
  LayoutEntry* bar = FindEntry(id);
  if (bar == nullptr) return false;
  LayoutEntry* prev = bar->prev;
  LayoutEntry* next = bar->next;
  LayoutEntry* parent = ParentOf(bar);
  if (prev == nullptr || next == nullptr || parent == nullptr) return false;
  if (parent->IsColumn()) {
    prev->rect.bottom += dy;
    next->rect.top += dy;
    dx = 0;
  } else {
    prev->rect.right += dx;
    next->rect.left += dx;
    dy = 0;
  }
  OffsetRect(bar->rect, dx, dy);
  if (prev->IsGroup()) CalcGroup(prev, owner);
  if (next->IsGroup()) CalcGroup(next, owner);
  return true;
}

bool LayoutManager::SendGetSizeInfo(SizeInfo& info, HWND owner, LONG id) {
  WinMgrNotify n;
  n.idFrom = static_cast<UINT>(id);
  n.code = WINMGR_GETSIZEINFO;
  n.SetSizeInfo(info);
  auto lp = reinterpret_cast<LPARAM>(&n);
  // The child is asked only when the owner returns 0. SendMessage waits for the answer, so the
  // notify can live on the stack and bring the reply back in its payload.
  LRESULT r = SendMessage(owner, WinMgrMessage(), static_cast<WPARAM>(id), lp);
  if (r == 0)
    if (HWND child = EntryWindow(owner, id)) r = SendMessage(child, WinMgrMessage(), static_cast<WPARAM>(id), lp);
  if (r == 0) return false;
  info = n.GetSizeInfo();
  return true;
}

LRESULT LayoutManager::OnWinMgr(HWND owner, WPARAM wParam, LPARAM lParam) {
  auto* n = reinterpret_cast<WinMgrNotify*>(lParam);
  if (n == nullptr || !m_table) return 0;
  if (n->code == WINMGR_GETSIZEINFO) {
    // An owner answers only for its own id. Asked about a child it returns 0, and SendGetSizeInfo
    // turns to the child, which may run a layout of its own.
    if (wParam != static_cast<WPARAM>(GetDlgCtrlID(owner) & 0xffff)) return 0;
    SizeInfo info = n->GetSizeInfo();
    GetSizeInfo(info, m_table, owner);
    if (IsWindow(owner) && IsWindowVisible(owner)) {
      DWORD style = GetWindowStyle(owner);
      // WS_CAPTION consists of two style bits, one of them WS_BORDER, so both must be set.
      if (!(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION) info.minimum.cy += GetSystemMetrics(SM_CYCAPTION);
      if (style & WS_THICKFRAME) {
        info.minimum.cx += 2 * GetSystemMetrics(SM_CXFRAME);
        info.minimum.cy += 2 * GetSystemMetrics(SM_CYFRAME);
      } else if (style & WS_BORDER) {
        info.minimum.cx += 2 * GetSystemMetrics(SM_CXBORDER);
        info.minimum.cy += 2 * GetSystemMetrics(SM_CXBORDER);
      }
      if (GetWindowExStyle(owner) & WS_EX_CLIENTEDGE) {
        info.minimum.cx += 2 * GetSystemMetrics(SM_CXEDGE);
        info.minimum.cy += 2 * GetSystemMetrics(SM_CYEDGE);
      }
    }
    n->SetSizeInfo(info);
    return 1;
  }
  if (n->code == WINMGR_BARMOVED) {
    POINT d = n->GetMove();
    if (MoveSplitBar(static_cast<LONG>(wParam), d.x, d.y, owner)) SetWindowPositions(owner);
    return 1;
  }
  return 0;
}

void LayoutManager::OnSize(HWND owner) {
  RECT rc{};
  GetClientRect(owner, &rc);
  CalcLayout(rc.right, rc.bottom, owner);
  SetWindowPositions(owner);
}

void PatchLayoutTable(LayoutEntry* table, int index, int count, const LayoutEntry* snippet, bool visible) {
  if (table == nullptr || snippet == nullptr || index < 1) return;
  for (int i = 0; i < count; ++i) {
    LayoutEntry& e = table[index - 1 + i];
    bool sized = e.flags >= LAYOUT_FIXED && e.flags <= LAYOUT_TOFIT;
    if (!sized && !e.IsGroup()) continue;
    if (visible) {
      // The snippet must hold at least count entries. Copying a whole entry also replaces its
      // links with the snippet's nulls and empties its rectangle.
      e = snippet[i];
    } else {
      // For the Run row, 6 entries from position 16, this clears the margins and the 26 of the
      // spacer. A rest entry would still take free space with param 0, so it turns into a fixed
      // one.
      e.param = 0;
      if (e.flags == LAYOUT_REST) e.flags = LAYOUT_FIXED;
    }
  }
}

// ---- split bars -------------------------------------------------------------------

void SplitBar::InitStatics() {
  WinMgrMessage();
  if (!g_cursorNS) g_cursorNS = LoadCursor(nullptr, IDC_SIZENS);
  if (!g_cursorWE) g_cursorWE = LoadCursor(nullptr, IDC_SIZEWE);
}

SplitBar::~SplitBar() {
  if (m_tracking) EndTracking();
}

HWND SplitBar::Create(HWND parent, const RECT& rect, LayoutManager* layout, UINT id) {
  InitStatics();
  // The bar keeps the pointer without owning it, so the layout must outlive the bar's use of it.
  // The id has to be that of the bar's table entry, which is looked up by it.
  m_layout = layout;
  return CWindowImpl<SplitBar>::Create(parent, rect, nullptr, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, id);
}

// Decided on first need and then kept, so a later change of the table does not turn the bar.
bool SplitBar::IsHorizontal() {
  if (m_orientation == 0) {
    // The kind of the group the bar stands in decides; the shape only
    // when the layout does not know the bar.
    LayoutEntry* e = m_layout ? m_layout->FindEntry(::GetDlgCtrlID(m_hWnd)) : nullptr;
    LayoutEntry* parent = e ? m_layout->ParentOf(e) : nullptr;
    if (parent) {
      m_orientation = parent->IsColumn() ? 1 : 2;
    } else {
      RECT r{};
      ::GetWindowRect(m_hWnd, &r);
      m_orientation = Width(r) > Height(r) ? 1 : 2;
    }
  }
  return m_orientation == 1;
}

POINT SplitBar::Reduce(POINT p) {
  if (IsHorizontal())
    p.x = 0;
  else
    p.y = 0;
  return p;
}

POINT SplitBar::Clamp(POINT p) const {
  p.x = std::min(m_limits.right, std::max(m_limits.left, p.x));
  p.y = std::min(m_limits.bottom, std::max(m_limits.top, p.y));
  return p;
}

void SplitBar::ComputeLimits(POINT p) {
  // Without the entry and both neighbours the bar does not move.
  m_limits = RECT{p.x, p.y, p.x, p.y};
  LayoutEntry* e = m_layout ? m_layout->FindEntry(::GetDlgCtrlID(m_hWnd)) : nullptr;
  if (!e || !e->prev || !e->next) return;
  HWND parent = ::GetParent(m_hWnd);
  SizeInfo pi, ni;
  m_layout->GetSizeInfo(pi, e->prev, parent);
  m_layout->GetSizeInfo(ni, e->next, parent);
  const RECT& pr = e->prev->rect;
  const RECT& nr = e->next->rect;
  RECT lim;
  lim.left = std::max(pr.left + pi.minimum.cx, nr.right - ni.maximum.cx);
  lim.right = std::min(pr.left + pi.maximum.cx, nr.right - ni.minimum.cx);
  lim.top = std::max(pr.top + pi.minimum.cy, nr.bottom - ni.maximum.cy);
  lim.bottom = std::min(pr.top + pi.maximum.cy, nr.bottom - ni.minimum.cy);
  // Into the bar's client coordinates, then into a range for the point.
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  POINT origin{wr.left, wr.top};
  ::ScreenToClient(parent, &origin);
  OffsetRect(lim, -origin.x, -origin.y);
  LONG w = Width(wr), h = Height(wr);
  // The range is for the mouse, so the grab point is added. Take a bar 5 wide at 400, grabbed at
  // 2, the previous entry starting at 0 with minimum 100 and the next ending at 800 with minimum
  // 200: the bar may span 100 to 600, which is -300 to 200 from its corner and -298 to 197 for the
  // mouse.
  m_limits.left = lim.left + p.x;
  m_limits.top = lim.top + p.y;
  m_limits.right = lim.right - (w - p.x);
  m_limits.bottom = lim.bottom - (h - p.y);
}

void SplitBar::DrawFeedback() {
  HWND parent = ::GetParent(m_hWnd);
  RECT pw{};
  if (!::GetWindowRect(parent, &pw)) return;
  RECT r = m_track;
  OffsetRect(r, -pw.left, -pw.top);
  HDC dc = GetWindowDC(parent);
  if (!dc) return;
  HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  HGDIOBJ old = SelectObject(dc, brush);
  // Inverting twice restores the pixels, so each drawing must be paired with a second one at the
  // same place.
  PatBlt(dc, r.left, r.top, Width(r), Height(r), PATINVERT);
  SelectObject(dc, old);
  DeleteObject(brush);
  ReleaseDC(parent, dc);
}

void SplitBar::EndTracking() {
  if (!m_tracking) return;
  // Cleared first: ReleaseCapture sends WM_CAPTURECHANGED at once, and a second pass would invert
  // the bar back onto the screen.
  m_tracking = false;
  DrawFeedback();
  if (GetCapture() == m_hWnd) ReleaseCapture();
  if (m_focusBefore && ::IsWindow(m_focusBefore)) ::SetFocus(m_focusBefore);
  m_focusBefore = nullptr;
}

BOOL SplitBar::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_SETCURSOR:
      SetCursor(IsHorizontal() ? g_cursorNS : g_cursorWE);
      lResult = TRUE;
      return TRUE;
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      m_tracking = true;
      m_start = m_last = Reduce(p);
      ::GetWindowRect(hWnd, &m_track);
      DrawFeedback();
      SetCapture(hWnd);
      // With the focus here, Esc reaches the bar as WM_CHAR.
      m_focusBefore = ::SetFocus(hWnd);
      ComputeLimits(p);
      return TRUE;
    }
    case WM_MOUSEMOVE: {
      if (!m_tracking) return FALSE;
      DrawFeedback();
      // The bar window itself stays put during the drag, so its client coordinates are a fixed
      // frame; under capture they can be negative.
      POINT p = Reduce(Clamp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
      OffsetRect(m_track, p.x - m_last.x, p.y - m_last.y);
      DrawFeedback();
      m_last = p;
      return TRUE;
    }
    case WM_LBUTTONUP: {
      if (!m_tracking) return FALSE;
      POINT p = Reduce(Clamp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
      LONG dx = p.x - m_start.x, dy = p.y - m_start.y;
      // The feedback has to be erased before the parent moves its windows, or the second inversion
      // would hit changed pixels.
      EndTracking();
      WinMgrNotify n;
      n.idFrom = static_cast<UINT>(::GetDlgCtrlID(hWnd));
      n.code = WINMGR_BARMOVED;
      n.SetMove(dx, dy);
      ::SendMessage(::GetParent(hWnd), WinMgrMessage(), n.idFrom, reinterpret_cast<LPARAM>(&n));
      return TRUE;
    }
    case WM_CHAR:
      if (m_tracking && wParam == VK_ESCAPE) {
        // No message is sent, so the layout stays as it was.
        EndTracking();
        return TRUE;
      }
      return FALSE;
    case WM_CANCELMODE:
      if (m_tracking) EndTracking();
      return TRUE;
    case WM_CAPTURECHANGED:
      // Another window took the capture: the drag is over.
      if (m_tracking && reinterpret_cast<HWND>(lParam) != hWnd) EndTracking();
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hWnd, &ps);
      RECT rc{};
      ::GetClientRect(hWnd, &rc);
      DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_FLAT);
      EndPaint(hWnd, &ps);
      return TRUE;
    }
    case WM_ENABLE:
      ::RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      return TRUE;
    case WM_DESTROY:
      // The feedback is drawn on the parent and would remain there after the bar is gone.
      if (m_tracking) EndTracking();
      return FALSE;
    default:
      return FALSE;
  }
}

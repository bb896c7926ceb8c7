/*
 * Provides a resizable popup frame that sits beside an anchor rectangle and runs its own message
 * loop around one child window. Place works out the rectangle and notes in m_below which side of
 * the anchor it took; the caller shows the window there and then calls RunModalLoop. The loop
 * steers keys to the child, ends on Escape or a click elsewhere, and returns 1 only when
 * WM_POPUP_ACCEPT arrives before a cancel.
 */
#include "design/PopupFrameWindow.h"

#include <algorithm>

namespace {

constexpr DWORD kFrameStyle = WS_CHILD | WS_CLIPCHILDREN | WS_THICKFRAME;
constexpr DWORD kFrameExStyle = WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;

RECT WorkArea() {
  RECT r{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

bool IsRoutedKey(WPARAM vk) {
  switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_SPACE:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_BACK:
    case VK_RETURN:
      return true;
    default:
      return false;
  }
}

}  // namespace

PopupFrameWindow::PopupFrameWindow() {
  RECT wa = WorkArea();
  m_maxTrack = SIZE{RectWidth(wa) / 2, RectHeight(wa) / 2};
  m_minTrack = SIZE{0, 0};
}

HWND PopupFrameWindow::CreateFrame() {
  return Create(GetDesktopWindow(), RECT{}, nullptr, kFrameStyle, kFrameExStyle);
}

RECT PopupFrameWindow::Place(const RECT& anchor, const PopupSizing& s) {
  // A negative request is a limit, a positive one a size still held to s.maximum, and zero means
  // the measured size. A width of -300 with 350 measured and a 17 pixel scroll bar gives min(367,
  // 300) = 300; a request of 200 gives 217 if the maximum allows. The minimum is applied last and
  // wins over the limit.
  LONG maxW = s.requestedWidth < 0 ? -s.requestedWidth : s.maximum.cx;
  LONG maxH = s.requestedHeight < 0 ? -s.requestedHeight : s.maximum.cy;
  LONG w = s.requestedWidth > 0 ? s.requestedWidth : s.measuredWidth;
  LONG h = s.requestedHeight > 0 ? s.requestedHeight : s.entryCount * s.entryHeight;
  w += s.scrollBarWidth;
  w = std::max(std::min(w, maxW), s.minimum.cx);
  h = std::max(std::min(h, maxH), s.minimum.cy);
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, kFrameStyle, FALSE, kFrameExStyle);
  OffsetRect(r, -r.left, -r.top);
  if (s.clampAfterFrame) {
    r.right = std::min(r.right, maxW);
    r.bottom = std::min(r.bottom, maxH);
  }
  LONG height = RectHeight(r);
  RECT wa = WorkArea();
  LONG below = std::max<LONG>(wa.bottom - anchor.bottom, 0);
  LONG above = std::max<LONG>(anchor.top - wa.top, 0);
  // Below is preferred. With 200 pixels below and 500 above, a height of 300 goes above; a height
  // of 600 fits neither side and goes below all the same.
  if (height < below) {
    OffsetRect(r, anchor.left, anchor.bottom);
    m_below = 1;
  } else if (height < above) {
    OffsetRect(r, anchor.left, anchor.top - height);
    m_below = 0;
  } else {
    OffsetRect(r, anchor.left, anchor.bottom);
    m_below = 1;
  }
  return r;
}

int PopupFrameWindow::RunModalLoop() {
  RECT wr{};
  GetWindowRect(&wr);
  // The size at opening becomes the smallest tracking size, so dragging can only enlarge the
  // popup.
  m_minTrack = SIZE{RectWidth(wr), RectHeight(wr)};

  bool end = false;
  // The handler is built before the loop it must end, so it reaches the loop through this pointer,
  // set just before Run.
  lr::ui::MessageLoop* self = nullptr;
  auto endNow = [&] {
    end = true;
    self->End(0);
  };
  lr::ui::MessageLoop loop([&](MSG& msg) {
    switch (msg.message) {
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
      case WM_NCMBUTTONDOWN:
        if (!IsFrameOrChild(msg.hwnd) && IsWindow()) {
          endNow();
          DestroyWindow();
          return false;
        }
        break;
      case WM_SYSKEYDOWN:
      case WM_SYSCHAR:
        endNow();
        if (IsWindow()) DestroyWindow();
        return false;
      case WM_KEYDOWN:
      case WM_KEYUP:
        if (msg.wParam == VK_ESCAPE) {
          endNow();
          return false;
        }
        // Navigation keys go to the child whichever window they were meant for; other keys keep
        // their target.
        if (IsRoutedKey(msg.wParam) && ::IsWindow(m_child)) msg.hwnd = m_child;
        break;
      case WM_CHAR:
      case WM_MOUSEWHEEL:
        if (IsWindow() && ::IsWindow(m_child)) msg.hwnd = m_child;
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
        if (IsWindow()) {
          POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
          ::ClientToScreen(msg.hwnd, &pt);
          RECT frame{};
          GetWindowRect(&frame);
          if (!PtInRect(frame, pt)) {
            endNow();
            DestroyWindow();
          }
        }
        break;
      case WM_POPUP_CANCEL:
        if (msg.hwnd == nullptr) {
          self->End(0);
          return false;
        }
        break;
      case WM_POPUP_ACCEPT:
        if (msg.hwnd == nullptr) {
          // An accept still queued when the popup has been dismissed must not count, hence 0 once
          // end is set.
          self->End(end ? 0 : 1);
          return false;
        }
        break;
      default:
        break;
    }
    return true;
  });
  self = &loop;
  return loop.Run() == 1 ? 1 : 0;
}

LRESULT PopupFrameWindow::OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!wParam) ::PostMessage(nullptr, WM_POPUP_CANCEL);
  return 0;
}

LRESULT PopupFrameWindow::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  if (::IsWindow(m_child)) {
    RECT rc{};
    GetClientRect(&rc);
    ::SetWindowPos(m_child, nullptr, 0, 0, rc.right, rc.bottom, SWP_SHOWWINDOW | SWP_NOZORDER);
  }
  return 0;
}

LRESULT PopupFrameWindow::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
  mmi->ptMaxTrackSize = POINT{m_maxTrack.cx, m_maxTrack.cy};
  mmi->ptMinTrackSize = POINT{m_minTrack.cx, m_minTrack.cy};
  return 0;
}

LRESULT PopupFrameWindow::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT client{};
  GetClientRect(&client);
  ClientToScreen(&client);
  int band = GetSystemMetrics(SM_CYHSCROLL);
  // The left edge and the edge next to the anchor report client area, so they cannot be dragged
  // and the popup stays attached. With m_below set that is the top edge, otherwise the bottom.
  if (pt.x < client.left + band) return HTCLIENT;
  if (m_below && pt.y < client.top + band) return HTCLIENT;
  if (!m_below && pt.y > client.bottom - band) return HTCLIENT;
  return ::DefWindowProc(m_hWnd, WM_NCHITTEST, 0, lParam);
}

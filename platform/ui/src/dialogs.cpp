// Push buttons, the modal frame and the message box, over the layer's own
// windows and loops.
#include "ui/dialogs.h"

#include <algorithm>
#include <vector>

#include "ui/drawing.h"
#include "ui/gdi.h"

namespace lr::ui {
namespace {

// MessageBox works out its size from the same 75, 23 and 8, so these values must change together.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMargin = 8;

// Paints the window's client area with fn(dc, client rectangle).
template <class F>
void PaintClient(HWND hWnd, F fn) {
  // EndPaint frees the dc, so fn must not keep it for later.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hWnd, &ps);
  RECT rc;
  ::GetClientRect(hWnd, &rc);
  fn(dc, rc);
  EndPaint(hWnd, &ps);
}

// The frames now inside Run, the innermost last.
std::vector<ModalFrame*>& Running() {
  static std::vector<ModalFrame*> frames;
  return frames;
}

}  // namespace

// TRUE marks a message as dealt with; FALSE leaves it to the default handling.
BOOL PushButton::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  lResult = 0;
  // SendMessage returns only after the parent has handled the command, so the parent's code runs
  // inside this call.
  auto click = [&] {
    ::SendMessage(::GetParent(hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hWnd), BN_CLICKED),
                  reinterpret_cast<LPARAM>(hWnd));
  };
  switch (uMsg) {
    case WM_PAINT:
      PaintClient(hWnd, [&](HDC dc, RECT rc) {
        DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | (m_pressed ? UINT{DFCS_PUSHED} : 0u));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawText(dc, ::GetWindowText(hWnd), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // Drawn last and inset by 3, so that the dotted line lies inside the button's edges.
        if (::GetFocus() == hWnd) {
          InflateRect(rc, -3, -3);
          DrawFocusRect(dc, &rc);
        }
      });
      return TRUE;
    case WM_LBUTTONDOWN:
      m_pressed = true;
      ::SetFocus(hWnd);
      ::InvalidateRect(hWnd, nullptr, TRUE);
      return TRUE;
    case WM_LBUTTONUP: {
      // The flag is cleared before click(), since the parent's handler runs within it. A release
      // without an earlier press here does nothing.
      bool was = m_pressed;
      m_pressed = false;
      ::InvalidateRect(hWnd, nullptr, TRUE);
      if (was) click();
      return TRUE;
    }
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_SPACE) {
        click();
        return TRUE;
      }
      // Escape sends IDCANCEL whatever this button's own id is, with no button handle in the
      // message.
      if (wParam == VK_ESCAPE) {
        ::SendMessage(::GetParent(hWnd), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
      }
      return FALSE;
    // The focus rectangle depends on the focus, so a change either way needs a repaint.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      ::InvalidateRect(hWnd, nullptr, TRUE);
      return FALSE;
    default:
      return FALSE;
  }
}

// The button objects go while their parent window still exists.
ModalFrame::~ModalFrame() {
  m_buttons.clear();
  if (m_hWnd) DestroyWindow();
}

// width and height are those of the client area; the caption and border are added to them. The box
// is centred on the owner, or on the work area without a valid one. Over an owner from 100 to 500,
// a box 200 wide starts at 100 + (400 - 200) / 2 = 200.
HWND ModalFrame::Create(HWND owner, const char16_t* caption, int width, int height) {
  m_owner = owner;
  RECT rc{0, 0, width, height};
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  AdjustWindowRectEx(&rc, style, FALSE, 0);
  RECT area{};
  if (owner && ::IsWindow(owner))
    ::GetWindowRect(owner, &area);
  else
    SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  int w = RectWidth(rc), h = RectHeight(rc);
  int x = area.left + (RectWidth(area) - w) / 2, y = area.top + (RectHeight(area) - h) / 2;
  RECT place{x, y, x + w, y + h};
  return CWindowImpl<ModalFrame>::Create(nullptr, place, caption, style, WS_EX_TOPMOST, 0);
}

// Buttons fill the bottom row from right to left. In a client area 300 wide the first spans 217 to
// 292, the second 134 to 209. A button that can't be created is dropped and its place goes to the
// next.
HWND ModalFrame::AddButton(const char16_t* text, UINT id) {
  RECT client;
  GetClientRect(&client);
  int n = static_cast<int>(m_buttons.size());
  int right = client.right - kMargin - n * (kButtonWidth + kMargin);
  RECT r{right - kButtonWidth, client.bottom - kMargin - kButtonHeight, right, client.bottom - kMargin};
  auto button = std::make_unique<PushButton>();
  HWND h = button->Create(m_hWnd, r, text, id);
  if (h) m_buttons.push_back(std::move(button));
  return h;
}

// With buttons present, the row and its two margins, 39 pixels, come off the bottom. The limit
// keeps a very low window from giving an inverted rectangle.
RECT ModalFrame::ContentRect() const {
  RECT client;
  GetClientRect(&client);
  if (!m_buttons.empty()) client.bottom = std::max<LONG>(client.top, client.bottom - 2 * kMargin - kButtonHeight);
  return client;
}

// Shows the frame and blocks until End stops the loop, then returns the code End stored. Without a
// window it returns 0 at once.
int ModalFrame::Run() {
  if (!m_hWnd) return 0;
  ShowWindow(SW_SHOW);
  // The focus starts on OK, else on the first button.
  if (HWND ok = ::GetDlgItem(m_hWnd, IDOK))
    ::SetFocus(ok);
  else if (!m_buttons.empty())
    ::SetFocus(*m_buttons.front());
  m_loop = std::make_unique<MessageLoop>(nullptr);
  Running().push_back(this);
  m_loop->Run();
  // Removes this frame by value, wherever it stands in the list.
  Running().erase(std::remove(Running().begin(), Running().end(), this), Running().end());
  m_loop.reset();
  // The window may have gone during the loop. Otherwise it is only hidden, and the destructor
  // destroys it.
  if (m_hWnd) ShowWindow(SW_HIDE);
  return m_result;
}

// The loop exists only during Run; at other times the code is merely stored.
void ModalFrame::End(int code) {
  m_result = code;
  if (m_loop) m_loop->End(code);
}

BOOL ModalFrame::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      PaintClient(hWnd, [&](HDC dc, RECT rc) {
        FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
        if (onPaint) onPaint(dc, ContentRect());
      });
      return TRUE;
    case WM_COMMAND: {
      UINT id = LOWORD(wParam);
      // An onCommand handler replaces the closing, so it must call End itself. Without one, the
      // button's id becomes the result.
      if (onCommand)
        onCommand(id);
      else
        End(static_cast<int>(id));
      return TRUE;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        End(IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // Closing a box is its Cancel; the window stays until its object goes.
      End(IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// Searches from the innermost frame outwards, so of two with the same caption the later one is
// found. Frames outside Run are not seen.
HWND FindModalWindow(std::u16string_view caption) {
  auto& frames = Running();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if ((*it)->m_hWnd && ::GetWindowText((*it)->m_hWnd) == caption) return (*it)->m_hWnd;
  return nullptr;
}

}  // namespace lr::ui

int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
  if (!lr::ui::HasWindowSystem()) return 0;
  std::u16string body = text ? text : u"";
  // The text's size with the dialog font decides the box's.
  HDC measure = GetDC(nullptr);
  // Text wraps at 360 pixels; the measuring call replaces the right and bottom edges.
  RECT tr{0, 0, 360, 0};
  DrawText(measure, body, &tr, DT_CALCRECT | DT_WORDBREAK);
  ReleaseDC(nullptr, measure);
  // The text gets 16 pixels on each side, and the width has room for two buttons with three
  // margins. A text of 100 by 13 gives 174 by 84; less the 39 of the button row and 32 of padding,
  // 13 are left for it.
  int width = std::max<int>(RectWidth(tr) + 2 * 16, 2 * 75 + 3 * 8);
  int height = RectHeight(tr) + 2 * 16 + 23 + 2 * 8;
  lr::ui::ModalFrame frame;
  if (!frame.Create(owner, caption ? caption : u"", width, height)) return 0;
  // Cancel is added first and so stands at the right edge, OK to its left.
  if ((type & 0xF) == MB_OKCANCEL) {
    frame.AddButton(u"Cancel", IDCANCEL);
    frame.AddButton(u"OK", IDOK);
  } else {
    frame.AddButton(u"OK", IDOK);
  }
  // body is captured by reference and must outlive the frame, as it does by being declared before
  // it.
  frame.onPaint = [&body](HDC dc, const RECT& content) {
    RECT r = content;
    InflateRect(r, -16, -16);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, body, &r, DT_WORDBREAK);
  };
  int result = frame.Run();
  // Escape and closing count as Cancel, even in a box with only an OK button.
  return result == IDOK ? IDOK : IDCANCEL;
}

// Windows, messages, message loops, hooks and the system's metrics: the
// functions the component code calls, spelled as it spells them, and the
// window classes it derives from (a message map per class).
#pragma once

#include <functional>
#include <string>

#include "ui/types.h"

namespace lr::ui {

// What kind of standard window backs a window: the component code picks it
// by the control wrapper it derives from.
enum class WindowKind {
  Generic, TreeView, ListBox, Edit, ComboBox, ListView, Button, ToolBar, DateTimePicker,
  // A dialog (ui/dialogs.h): a top-level one has the window system's frame
  // and caption; a WS_CHILD one sits inside its parent without a frame.
  Dialog,
  // Static text (SS_LEFT, SS_CENTER, SS_RIGHT).
  Static,
  // The header of a list view, as a window of its own.
  Header,
};

// The procedure of a window: the message map of its C++ object.
class MessageTarget {
 public:
  // The message map: TRUE with lResult when the message was handled.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT& lResult) = 0;
  // The window's handle, given before the first message (WM_CREATE) and
  // taken back (null) after the last one (WM_NCDESTROY).
  virtual void AttachHandle(HWND hWnd) = 0;
  // After the last message of the window.
  virtual void OnFinalMessage(HWND) {}

 protected:
  ~MessageTarget() = default;
};

// Whether a window system is there: an application object exists on this
// thread. Windows cannot be created without one.
bool HasWindowSystem();

// Creates a window of the kind, owned by target (which may be null for a
// standard control that needs no message map of its own). parent null or
// GetDesktopWindow() makes a top-level window. Null on failure.
//
// A top-level window is a window of the window system, with its frame and
// caption when the style has WS_CAPTION (none for a bare WS_POPUP); rect is
// its client area's place. The one exception is a WS_CHILD window of the
// desktop (a popup frame that drops down next to its caller): it takes no
// activation and the layer draws its WS_THICKFRAME border itself, so that
// it can be sized by its own edges. A top-level window whose rect has
// left CW_USEDEFAULT is placed by the window system (its window manager
// puts the whole frame where it sees fit); rect gives its client size
// only: {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + width, CW_USEDEFAULT + height}.
HWND CreateWindowFor(MessageTarget* target, WindowKind kind, HWND parent, const RECT& rect,
                     const char16_t* text, DWORD style, DWORD exStyle, UINT id);

// The window's object is going away: its messages get the standard
// handling from now on (the object's destructor then destroys the window).
void DetachTarget(HWND hWnd);

// Puts target's message map in front of the window's own: it sees every
// message first, and what it does not handle goes on to the maps behind it
// and then to the standard handling. Unsubclass takes it out again.
BOOL SubclassWindow(HWND hWnd, MessageTarget* target);
BOOL UnsubclassWindow(HWND hWnd, MessageTarget* target);

// A nested message loop: every message that reaches this loop (the
// innermost one running) passes its filter before it is dispatched.
class MessageLoop {
 public:
  // The filter may change msg.hwnd to send the message to another window
  // instead (an input message then reaches that window as if it had been
  // meant for it); it returns false to drop the message.
  using Filter = std::function<bool(MSG& msg)>;
  explicit MessageLoop(Filter filter);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Runs until End or a quit request. Thread messages (no window) that the
  // filter lets through are kept and posted again when the loop ends, so
  // that they reach the loop outside; a quit request ends the loop with 0
  // and is posted again after it, so that the outer loops end too.
  int Run();
  // Ends the loop with code once the current message has been dispatched.
  void End(int code);
  bool Running() const { return running_; }
  bool QuitReceived() const { return quit_; }

  // Internal: called by the layer for each message of this loop.
  bool Filter_(MSG& msg);
  bool IsApplicationLoop_() const;

 private:
  struct Impl;
  friend int RunMessageLoop(std::function<void(const MSG&)>);
  Filter filter_;
  Impl* impl_;
  bool running_ = false;
  bool quit_ = false;
  int code_ = 0;
  int quitCode_ = -1;
};

// What a host's own loop does with a key message before it dispatches it
// (the step of its accelerators, of TranslateAccelerator and of
// IsDialogMessage): while no nested loop runs (a modal dialog's, a popup's,
// an editing loop's), every key press and release (WM_KEYDOWN, WM_KEYUP,
// WM_SYSKEYDOWN, WM_SYSKEYUP), once the hooks have seen it, is offered to
// the translators that exist, the one made last first. A translator that
// returns true has used the message: no other translator and no window
// procedure sees it. Nested loops dispatch their messages untranslated.
class ScopedMessageTranslator {
 public:
  using Translate = std::function<bool(MSG& msg)>;
  explicit ScopedMessageTranslator(Translate translate);
  ~ScopedMessageTranslator();
  ScopedMessageTranslator(const ScopedMessageTranslator&) = delete;
  ScopedMessageTranslator& operator=(const ScopedMessageTranslator&) = delete;
  // Internal: called by the layer.
  bool Translate_(MSG& msg);

 private:
  Translate translate_;
};

// The application's own loop: dispatches until WM_QUIT and returns its
// code; onThreadMessage sees the thread messages (no window) first.
int RunMessageLoop(std::function<void(const MSG&)> onThreadMessage = {});

// An input message that a loop's filter drops now and delivers later: a
// button press that ends a modal loop reaches the window it was meant for
// once the loop and its windows are gone. Hold keeps the input message the
// filter is looking at (false for any other message, or when no input is
// being filtered); Dispatch then gives it to its window through the hooks,
// the filter of the loop running at that time and the window's procedure,
// with the standard handling of the input, as if the user gave it now.
// False when nothing is held or its window is gone. One message per
// object; what is still held goes with the object.
class HeldInput {
 public:
  HeldInput();
  ~HeldInput();
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;
  bool Hold(const MSG& msg);
  bool Held() const;
  const MSG& Message() const { return msg_; }
  bool Dispatch();

 private:
  struct Impl;
  Impl* impl_;
  MSG msg_{};
};

}  // namespace lr::ui

// ---- the platform's window functions -------------------------------------------
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
DWORD GetCurrentThreadId();
// The default handling of a message: for a message the layer made from
// user input, what the standard window does with that input.
LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsChild(HWND parent, HWND hWnd);
HWND GetParent(HWND hWnd);
HWND GetDesktopWindow();
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND hWnd);
DWORD GetWindowStyle(HWND hWnd);
DWORD GetWindowExStyle(HWND hWnd);
// Extended styles; WS_EX_CLIENTEDGE and WS_EX_STATICEDGE give any window
// a sunken edge.
BOOL ModifyStyleEx(HWND hWnd, DWORD remove, DWORD add);
// A disabled window and its children take no input; every window kind.
// Disabling also ends the mouse capture inside it (WM_CANCELMODE) and
// tells the window WM_ENABLE (ui/placement.h).
BOOL EnableWindow(HWND hWnd, BOOL enable);
BOOL IsWindowEnabled(HWND hWnd);
// Takes the remove bits out of the style and puts the add bits in; a
// control applies what it shows differently (a list view's header).
BOOL ModifyStyle(HWND hWnd, DWORD remove, DWORD add);
BOOL GetWindowRect(HWND hWnd, RECT* rect);
BOOL GetClientRect(HWND hWnd, RECT* rect);
BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hWnd, int x, int y, int cx, int cy, BOOL repaint = TRUE);
BOOL ShowWindow(HWND hWnd, int cmd);
BOOL ClientToScreen(HWND hWnd, POINT* pt);
BOOL ScreenToClient(HWND hWnd, POINT* pt);
BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hWnd);
BOOL RedrawWindow(HWND hWnd, const RECT* rect, void* region, UINT flags);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND WindowFromPoint(POINT pt);
// Mouse capture: while a window holds it, every mouse message of the
// application goes to that window (in its client coordinates), wherever
// the pointer is. The window losing it gets WM_CAPTURECHANGED.
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* pt);
BOOL SetWindowText(HWND hWnd, const char16_t* text);
std::u16string GetWindowText(HWND hWnd);
// The top-level windows of the application, topmost first.
void EnumThreadWindows(const std::function<bool(HWND)>& fn);
HWND GetWindow(HWND hWnd, UINT cmd);
enum : UINT { GW_HWNDNEXT = 2, GW_CHILD = 5 };

// The state of a key while the input being handled now was made: the high
// bit set when it is down (VK_SHIFT, VK_CONTROL, VK_MENU and the mouse
// buttons VK_LBUTTON, VK_RBUTTON, VK_MBUTTON).
SHORT GetKeyState(int vk);

// The scroll bars of a window that scrolls (a tree view): SIF_RANGE,
// SIF_PAGE and SIF_POS of bar SB_HORZ or SB_VERT; FALSE for a window
// without scroll bars. SetScrollPos moves the position (kept in the
// range) and returns the position before; the window then hears
// WM_HSCROLL or WM_VSCROLL as when the user moves it.
BOOL GetScrollInfo(HWND hWnd, int bar, SCROLLINFO* info);
int GetScrollPos(HWND hWnd, int bar);
int SetScrollPos(HWND hWnd, int bar, int pos, BOOL redraw = TRUE);

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL SystemParametersInfo(UINT action, UINT param, void* pv, UINT winIni);
int GetSystemMetrics(int index);
COLORREF GetSysColor(int index);

// Thread hooks: WH_GETMESSAGE sees every message a loop takes (lParam a
// MSG*), WH_CALLWNDPROC every message before a window procedure runs
// (lParam a CWPSTRUCT*).
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE hmod, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Timers run in every loop, modal ones included, and call their procedure
// (or send WM_TIMER to the window) directly.
std::uintptr_t SetTimer(HWND hWnd, std::uintptr_t id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hWnd, std::uintptr_t id);

namespace lr::ui {

// A thread hook installed for the lifetime of the object, removed with it.
class ScopedHook {
 public:
  ScopedHook(int idHook, HOOKPROC proc) : hook_(SetWindowsHookEx(idHook, proc, nullptr, GetCurrentThreadId())) {}
  ~ScopedHook() {
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
  HHOOK get() const { return hook_; }

 private:
  HHOOK hook_;
};

}  // namespace lr::ui

// ---- window classes -----------------------------------------------------------

// A window handle with the familiar member functions.
class CWindow {
 public:
  static constexpr lr::ui::WindowKind kKind = lr::ui::WindowKind::Generic;
  CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
  operator HWND() const { return m_hWnd; }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, msg, w, l); }
  BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessage(m_hWnd, msg, w, l); }
  BOOL GetWindowRect(RECT* r) const { return ::GetWindowRect(m_hWnd, r); }
  BOOL GetClientRect(RECT* r) const { return ::GetClientRect(m_hWnd, r); }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL SetWindowPos(HWND after, const RECT* r, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, r->left, r->top, RectWidth(*r), RectHeight(*r), flags);
  }
  BOOL ClientToScreen(POINT* p) const { return ::ClientToScreen(m_hWnd, p); }
  BOOL ClientToScreen(RECT* r) const;
  BOOL ScreenToClient(POINT* p) const { return ::ScreenToClient(m_hWnd, p); }
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL RedrawWindow(UINT flags) { return ::RedrawWindow(m_hWnd, nullptr, nullptr, flags); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  void SetFont(HFONT font, BOOL redraw = TRUE) {
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT)); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL ModifyStyle(DWORD remove, DWORD add) { return ::ModifyStyle(m_hWnd, remove, add); }
  BOOL ModifyStyleEx(DWORD remove, DWORD add) { return ::ModifyStyleEx(m_hWnd, remove, add); }
  DWORD GetStyle() const { return ::GetWindowStyle(m_hWnd); }
  DWORD GetExStyle() const { return ::GetWindowExStyle(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  BOOL SetWindowText(const char16_t* text) { return ::SetWindowText(m_hWnd, text); }
  std::u16string GetWindowText() const { return ::GetWindowText(m_hWnd); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) { return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }

  HWND m_hWnd;
};

// Reflects the notifications a child sent to this window back to that
// child as OCM_ messages (what REFLECT_NOTIFICATIONS() expands to).
LRESULT ReflectNotifications(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

// A window of class T over the standard window TBase (CWindow, or a control
// wrapper for a superclassed control): T's message map sees every message
// first; what it does not handle gets the standard window's handling.
template <class T, class TBase = CWindow>
class CWindowImpl : public TBase, public lr::ui::MessageTarget {
 public:
  HWND Create(HWND parent, const RECT& rect, const char16_t* text = nullptr, DWORD style = 0,
              DWORD exStyle = 0, UINT id = 0) {
    return lr::ui::CreateWindowFor(this, TBase::kKind, parent, rect, text, style, exStyle, id);
  }
  // Puts this object's message map in front of an existing window's.
  BOOL SubclassWindow(HWND hWnd) {
    if (!lr::ui::SubclassWindow(hWnd, this)) return FALSE;
    m_subclassed = true;
    return TRUE;
  }
  // Gives the window back to the maps behind this one.
  HWND UnsubclassWindow() {
    HWND h = this->m_hWnd;
    if (!m_subclassed || !lr::ui::UnsubclassWindow(h, this)) return nullptr;
    m_subclassed = false;
    return h;
  }
  void AttachHandle(HWND hWnd) override { this->m_hWnd = hWnd; }
  LRESULT DefWindowProc(UINT msg, WPARAM w, LPARAM l) { return ::DefWindowProc(this->m_hWnd, msg, w, l); }

 protected:
  // A window still open when its object goes is destroyed without it; a
  // subclassed window is only given back.
  ~CWindowImpl() {
    if (m_subclassed) {
      UnsubclassWindow();
    } else if (HWND h = this->m_hWnd) {
      lr::ui::DetachTarget(h);
      this->m_hWnd = nullptr;
      ::DestroyWindow(h);
    }
  }

 private:
  bool m_subclassed = false;
};

#define BEGIN_MSG_MAP(theClass)                                                            \
 public:                                                                                   \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,            \
                            LRESULT& lResult) override {                                   \
    BOOL bHandled = TRUE;                                                                  \
    (void)hWnd;                                                                            \
    (void)uMsg;                                                                            \
    (void)wParam;                                                                          \
    (void)lParam;                                                                          \
    (void)lResult;                                                                         \
    (void)bHandled;

#define MESSAGE_HANDLER(msg, func)                      \
  if (uMsg == (msg)) {                                  \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)  \
  if (uMsg - (msgFirst) <= (msgLast) - (msgFirst)) {    \
    bHandled = TRUE;                                    \
    lResult = func(uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                          \
  }

#define REFLECT_NOTIFICATIONS()                                                 \
  {                                                                             \
    bHandled = TRUE;                                                            \
    lResult = ::ReflectNotifications(hWnd, uMsg, wParam, lParam, bHandled);     \
    if (bHandled) return TRUE;                                                  \
  }

#define END_MSG_MAP() \
  return FALSE;       \
  }

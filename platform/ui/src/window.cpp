// Windows and messages over Qt widgets and events. Qt events become
// messages in one place, the application event filter below: every input
// event for one of our windows is made into its message, passes the thread
// hooks and the filter of the innermost message loop, and then reaches the
// window's procedure; what the procedure leaves to the standard handling is
// handed to the widget as the event it came from.
#include <QAbstractScrollArea>
#include <QFrame>
#include <QPalette>
#include <QStyle>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWheelEvent>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "ui/placement.h"
#include "ui/gdi.h"

namespace lr::ui::detail {
namespace {

constexpr DWORD kEdgeStyles = DWORD{WS_EX_CLIENTEDGE} | DWORD{WS_EX_STATICEDGE};

bool HasWindowSystemNow() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

constexpr int kFrame = 4;  // SM_CXFRAME / SM_CYFRAME: the popup frame's border

// A handle value outside the registry, whose handles start at 0x100. Find returns null for it, so
// code that accepts the desktop as a parent must compare with it first.
HWND const kDesktop = reinterpret_cast<HWND>(std::intptr_t{1});

// ---- handles ---------------------------------------------------------------------
struct Registry {
  std::uintptr_t next = 0x100;  // handles are never reused
  // Owns the records of live windows. A record leaves this map in DestroyRecursive.
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  // Keyed by the window's own widget, not by its viewport or inner widgets; FromObject climbs from
  // those.
  std::unordered_map<const QObject*, HWND> byWidget;
  // Records of destroyed windows whose widgets Qt has not deleted yet: the
  // widgets still point at them (a late timer or paint must find a record
  // that says "gone", not freed memory).
  std::unordered_map<Window*, std::unique_ptr<Window>> graveyard;
  std::vector<HWND> zorder;  // top-level windows, topmost first
};
// A local static, made on first use, so it does not depend on the order in which other files'
// statics are built.
Registry& Reg() {
  static Registry r;
  return r;
}

// ---- loops, hooks and the input being dispatched --------------------------------
std::vector<MessageLoop*>& Loops() {
  static std::vector<MessageLoop*> loops;
  return loops;
}

struct Hook {
  HHOOK handle;
  int id;
  HOOKPROC proc;
};
std::vector<Hook>& Hooks() {
  static std::vector<Hook> hooks;
  return hooks;
}
// Starts at 1, so that no hook gets the null handle that SetWindowsHookEx returns for failure.
std::uintptr_t g_nextHook = 1;

// The application loop's key translators, innermost (last made) last.
std::vector<ScopedMessageTranslator*>& Translators() {
  static std::vector<ScopedMessageTranslator*> v;
  return v;
}

// The input event whose message a procedure is handling now.
struct InputContext {
  QObject* receiver;
  QEvent* event;
  HWND hwnd;
  UINT message;
  // Set once the widget has had the event, so that it does not get it twice; also set from the
  // start for messages that must not reach the widget's handling.
  bool defaultDone;
  // A TVC_ value, which controls read through CurrentCause while the message is handled.
  UINT cause;
};
std::vector<InputContext>& Inputs() {
  static std::vector<InputContext> v;
  return v;
}
bool g_bypass = false;      // the event goes to the widget unfiltered
QPointer<QWidget> g_lastActive;  // the last window that took the activation
bool g_redirected = false;  // the event was sent on by a loop filter
HWND g_capture = nullptr;   // the window that holds the mouse capture
QPointer<QWidget> g_focusKept;  // lost the focus only to a popup's passing activation
// The modifiers and buttons of the input event handled last (GetKeyState).
Qt::KeyboardModifiers g_inputModifiers;
Qt::MouseButtons g_inputButtons;
// Where the mouse event handled last happened (GetCursorPos while input is
// handled: the pointer's place when the message was made).
QPoint g_inputPos;
bool g_hasInputPos = false;

// Posted messages ride on Qt's queue as one event type, to one receiver.
const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());
// Carries the whole message by value. The event filter unpacks it in DispatchPosted and lets the
// event go no further.
struct PostedEvent : QEvent {
  explicit PostedEvent(const MSG& m) : QEvent(kPostedType), msg(m) {}
  MSG msg;
};
QObject* Poster() {
  static QObject* p = nullptr;
  if (!p) p = new QObject(qApp);
  return p;
}

void EnsureFilterOnce();

// Resizing or moving a window by its frame with the mouse.
struct Tracking {
  HWND hwnd = nullptr;
  LRESULT hit = HTNOWHERE;
  QPoint start;
  // The start point and rectangle are in screen coordinates and stay fixed during the drag. A null
  // hwnd means that no drag is under way.
  QRect startRect;
} g_track;

void Post(const MSG& m, int priority) {
  // A posted event has meaning just to the filter, so the filter must be there before the event is
  // delivered.
  EnsureFilterOnce();
  QCoreApplication::postEvent(Poster(), new PostedEvent(m), priority);
}

// Keeps the low 32 bits, so the value wraps about every 49.7 days; compare times by unsigned
// difference.
DWORD NowMs() { return static_cast<DWORD>(QDateTime::currentMSecsSinceEpoch() & 0xffffffff); }

LRESULT CallHooks(int id, WPARAM w, LPARAM l) {
  // A copy: a hook procedure may remove itself.
  std::vector<Hook> hooks = Hooks();
  // Calls the newest installed hook of this kind and stops there. The older ones run if that hook
  // calls CallNextHookEx.
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if (it->id != id) continue;
    // The copy may list a hook that has been removed meanwhile, so its handle is checked against
    // the live list before the call.
    bool still = std::any_of(Hooks().begin(), Hooks().end(), [&](const Hook& h) { return h.handle == it->handle; });
    if (still) return it->proc(HC_ACTION, w, l);
  }
  return 0;
}

// The border the layer draws around a window's client area: a child
// window's or a popup frame's (top-level windows have the window system's).
QMargins MarginsFor(DWORD style, DWORD exStyle) {
  int f = 0;
  if (style & WS_THICKFRAME)
    f = kFrame;
  else if (style & WS_BORDER)
    f = 1;
  if (exStyle & WS_EX_CLIENTEDGE)
    f += 2;
  else if (exStyle & WS_EX_STATICEDGE)
    f += 1;
  return QMargins(f, f, f, f);
}

// A top-level window whose frame the window system draws (all but the
// popup frames, which are WS_CHILD windows of the desktop).
bool RealTopLevel(const Window* w) { return w->parent == nullptr && !(w->style & WS_CHILD); }

// Input is kept from the windows that a modal window blocks: every window
// of the application but the modal one, its own windows and popups.
bool BlockedByModal(QObject* obj) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !obj->isWidgetType()) return false;
  QWidget* top = static_cast<QWidget*>(obj)->window();
  if (top->windowType() == Qt::Popup || (top->windowFlags() & Qt::WindowDoesNotAcceptFocus)) return false;
  for (QWidget* p = top; p; p = p->parentWidget())
    if (p == modal) return false;
  return true;
}

// ---- the widget of a plain window -------------------------------------------------
class HostWidget : public QWidget {
 public:
  HostWidget(Window*, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // Without tracking, Qt sends moves to this widget while a button is held, and WM_MOUSEMOVE
    // comes just then.
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    Window* w = Find(handle_());
    if (!w) return;
    if (!w->nc.isNull()) {
      QPainter p(this);
      DrawFrame(p, *w);
    }
    LRESULT r = 0;
    BOOL handled = FALSE;
    handled = RunTargets(w, WM_PAINT, 0, 0, r);
    if (!handled) {
      QPainter p(this);
      p.fillRect(rect().marginsRemoved(w->nc), ToQColor(GetSysColor(COLOR_WINDOW)));
    }
  }

 private:
  HWND handle_() const {
    auto it = Reg().byWidget.find(this);
    return it == Reg().byWidget.end() ? nullptr : it->second;
  }
  static void DrawFrame(QPainter& p, const Window& w) {
    QRect all(0, 0, w.widget->width(), w.widget->height());
    QColor face = ToQColor(GetSysColor(COLOR_BTNFACE));
    QColor shadow = ToQColor(GetSysColor(COLOR_BTNSHADOW));
    p.fillRect(all, face);
    p.setPen(shadow);
    p.drawRect(all.adjusted(0, 0, -1, -1));
    if (w.exStyle & kEdgeStyles) {
      // The sunken edge just outside the client area.
      QRect in = all.marginsRemoved(w.nc).adjusted(-1, -1, 0, 0);
      p.setPen(shadow);
      p.drawLine(in.topLeft(), in.topRight());
      p.drawLine(in.topLeft(), in.bottomLeft());
      p.setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
      p.drawLine(in.bottomLeft(), in.bottomRight());
      p.drawLine(in.topRight(), in.bottomRight());
    }
  }
};

// ---- translation ------------------------------------------------------------------
}  // namespace

UINT VirtualKeyOf(const QKeyEvent* e) {
  int k = e->key();
  switch (k) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;  // Shift+Tab arrives as its own key
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    // The keypad's keys and the main keyboard's are told apart.
    case Qt::Key_Plus: return (e->modifiers() & Qt::KeypadModifier) ? UINT{VK_ADD} : UINT{VK_OEM_PLUS};
    case Qt::Key_Minus: return (e->modifiers() & Qt::KeypadModifier) ? UINT{VK_SUBTRACT} : UINT{VK_OEM_MINUS};
    default: break;
  }
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(k - Qt::Key_F1);
  if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return static_cast<UINT>(k);
  return 0;
}

namespace {

WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  WPARAM w = 0;
  if (b & Qt::LeftButton) w |= MK_LBUTTON;
  if (b & Qt::RightButton) w |= MK_RBUTTON;
  if (b & Qt::MiddleButton) w |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) w |= MK_SHIFT;
  if (m & Qt::ControlModifier) w |= MK_CONTROL;
  return w;
}

// Client coordinates of a point given in the receiver's coordinates.
POINT ClientPoint(Window* w, QObject* receiver, QPointF pos) {
  QPoint p = pos.toPoint();
  // The event may have come to a viewport or an inner widget, whose coordinates differ from those
  // of the window's widget. After the frame is taken off, the result is negative for points on the
  // left or top frame.
  if (auto* rw = qobject_cast<QWidget*>(receiver); rw && rw != w->widget) p = rw->mapTo(w->widget, p);
  return POINT{p.x() - w->nc.left(), p.y() - w->nc.top()};
}

// Sends a copy of an input event to another window's input widget.
void Redirect(QEvent* e, Window* to) {
  QWidget* target = to->InputWidget();
  // Tells Route that the filter has already seen this input. Without it the copy would go through
  // the hooks and the loop filter again, which could send it on once more.
  g_redirected = true;
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      QKeyEvent copy(k->type(), k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), static_cast<ushort>(k->count()));
      // Keys go to the window's own widget, the wheel to its input widget, which for a scroll area
      // is the viewport.
      QCoreApplication::sendEvent(to->widget, &copy);
      break;
    }
    case QEvent::Wheel: {
      auto* wh = static_cast<QWheelEvent*>(e);
      // The old local position belongs to another widget, so it is worked out anew from the screen
      // position.
      QPointF local = target->mapFromGlobal(wh->globalPosition());
      QWheelEvent copy(local, wh->globalPosition(), wh->pixelDelta(), wh->angleDelta(), wh->buttons(),
                       wh->modifiers(), wh->phase(), wh->inverted());
      QCoreApplication::sendEvent(target, &copy);
      break;
    }
    default:
      break;
  }
  g_redirected = false;
}

// Tab and Shift+Tab move the focus only in a dialog (the dialog manager's
// keys); a window elsewhere, an edit field included, keeps the focus.
bool TabOutsideDialog(const InputContext& c) {
  if (c.event->type() != QEvent::KeyPress && c.event->type() != QEvent::KeyRelease) return false;
  int key = static_cast<QKeyEvent*>(c.event)->key();
  if (key != Qt::Key_Tab && key != Qt::Key_Backtab) return false;
  Window* top = TopLevelOf(Find(c.hwnd));
  return !top || top->kind != WindowKind::Dialog;
}

// Runs the standard handling of the input event now, with the cause that a
// control reports for what it does.
void RunDefault(InputContext& c) {
  if (c.defaultDone) return;
  c.defaultDone = true;
  if (TabOutsideDialog(c)) return;
  bool was = g_bypass;
  g_bypass = true;
  QCoreApplication::sendEvent(c.receiver, c.event);
  g_bypass = was;
}

// Dispatches one message made from the input event to its window's
// procedure; the event then gets the standard handling unless the
// procedure handled the message. True when the procedure handled it.
bool DispatchInput(Window* w, QObject* receiver, QEvent* e, UINT message, WPARAM wp, LPARAM lp, UINT cause) {
  // The context lets DefWindowProc recognise the message as made from this event, and lets
  // CurrentCause answer controls. It must be popped again on the way out.
  Inputs().push_back(InputContext{receiver, e, w->handle, message, false, cause});
  HWND h = w->handle;
  CWPSTRUCT cwp{lp, wp, message, h};
  CallHooks(WH_CALLWNDPROC, 0, reinterpret_cast<LPARAM>(&cwp));
  LRESULT r = 0;
  BOOL handled = FALSE;
  // The hook may have destroyed the window.
  if (Find(h)) handled = RunTargets(w, message, wp, lp, r);
  // Read back from the stack and not from the value pushed: DefWindowProc may have set defaultDone
  // in the meantime.
  InputContext c = Inputs().back();
  Inputs().pop_back();
  // A procedure that called DefWindowProc has had the widget handle the event already. That counts
  // as handled, or the event would be delivered a second time.
  return handled || c.defaultDone;
}

// Dispatches the message; what the procedure leaves gets the widget's own
// handling of the event.
void DefaultFor(Window* w, QObject* receiver, QEvent* e, UINT message, UINT cause) {
  // The window may have been destroyed by its handler. The record can still be read for this test,
  // because it stays in the graveyard until its widget is deleted.
  if (!Find(w->handle)) return;
  Inputs().push_back(InputContext{receiver, e, w->handle, message, false, cause});
  RunDefault(Inputs().back());
  Inputs().pop_back();
}

void DispatchOrDefault(Window* w, QObject* receiver, QEvent* e, UINT message, WPARAM wp, LPARAM lp, UINT cause) {
  if (!DispatchInput(w, receiver, e, message, wp, lp, cause)) DefaultFor(w, receiver, e, message, cause);
}

// The loop that sees a message: the innermost one running.
MessageLoop* TopLoop() { return Loops().empty() ? nullptr : Loops().back(); }

// Passes a message through the hooks and the loop filter; false: dropped.
// msg.hwnd may have been changed by the filter.
bool Retrieve(MSG& msg) {
  // Hooks come first, and both they and the loop filter may change the message in place.
  CallHooks(WH_GETMESSAGE, 0, reinterpret_cast<LPARAM>(&msg));
  if (MessageLoop* loop = TopLoop()) return loop->Filter_(msg);
  // With none of our loops running, a quit ends Qt's own loop, and a message without a window has
  // nobody to take it and is dropped.
  if (msg.message == WM_QUIT) {
    QCoreApplication::exit(static_cast<int>(msg.wParam));
    return false;
  }
  return msg.hwnd != nullptr;
}

// Passes the message of an input event through the hooks and the loop
// filter (unless a filter sent the event on already); false when the
// message was dropped or went to another window, where sendOn sends the
// event itself.
bool Route(MSG& msg, Window* w, QEvent* e, bool sendOn) {
  // False tells the caller to treat the event as used up: it must neither dispatch the message nor
  // let the widget have the event.
  if (!g_redirected) {
    if (!Retrieve(msg)) return false;
    if (msg.hwnd != w->handle) {
      if (Window* to = Find(msg.hwnd); to && sendOn) Redirect(e, to);
      return false;
    }
  }
  // A hook or the filter may have destroyed the window, even though the message still names it.
  return Find(w->handle) != nullptr;
}

// Return and Escape in a dialog that the focused control does not use
// itself: the default push button (else IDOK) and IDCANCEL, told to the
// dialog as WM_COMMAND. A push button with the focus takes Return itself.
bool DialogKey(Window* w, UINT vk) {
  if (vk != VK_RETURN && vk != VK_ESCAPE) return false;
  Window* top = TopLevelOf(w);
  if (!top || top->kind != WindowKind::Dialog || top->adopted) return false;
  if (vk == VK_RETURN) {
    if (w->kind == WindowKind::Button && (w->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) return false;
    if (w->kind == WindowKind::Edit && (w->style & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
      return false;
  }
  // The button the key stands for, in the dialog or in a dialog inside it.
  std::function<Window*(HWND)> find = [&](HWND parent) -> Window* {
    for (Window* c : ChildrenOf(parent)) {
      if (!c->widget || !c->widget->isVisibleTo(top->widget) || !c->widget->isEnabled()) continue;
      if (c->kind == WindowKind::Button) {
        if (vk == VK_RETURN && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return c;
        if (vk == VK_ESCAPE && c->id == 2) return c;
      }
      if (Window* inner = find(c->handle)) return inner;
    }
    return nullptr;
  };
  Window* button = find(top->handle);
  int id = button ? static_cast<int>(button->id) : vk == VK_RETURN ? 1 : 2;
  Send(top, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), button ? reinterpret_cast<LPARAM>(button->handle) : 0);
  return true;
}

// The application loop's translation of a key message before it is
// dispatched (a nested loop dispatches its messages as they come).
bool TranslateKey(MSG& msg, QObject* receiver, QEvent* e) {
  for (MessageLoop* loop : Loops())
    if (!loop->IsApplicationLoop_()) return false;
  // The key's input is being handled (GetKeyState tells its modifiers);
  // its standard handling is not for the translators to run.
  Inputs().push_back(InputContext{receiver, e, msg.hwnd, msg.message, true, TVC_BYKEYBOARD});
  struct Pop {
    ~Pop() { Inputs().pop_back(); }
  } pop;
  // A copy: a translator may go while it runs.
  std::vector<ScopedMessageTranslator*> all = Translators();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    auto& now = Translators();
    if (std::find(now.begin(), now.end(), *it) == now.end()) continue;
    if ((*it)->Translate_(msg)) return true;
    if (!Find(msg.hwnd)) return true;  // the window went while it was translated
  }
  return false;
}

bool HandleKey(Window* w, QObject* receiver, QKeyEvent* k) {
  g_inputModifiers = k->modifiers();
  bool alt = (k->modifiers() & Qt::AltModifier) != 0;
  bool down = k->type() == QEvent::KeyPress;
  UINT msgId = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  UINT vk = VirtualKeyOf(k);
  LPARAM lp = 1 | (alt ? KF_ALTDOWN_LPARAM : 0) | (down ? 0 : static_cast<LPARAM>(3) << 30);
  MSG msg{w->handle, msgId, vk, lp, NowMs(), {}};
  if (!Route(msg, w, k, true)) return true;
  if (TranslateKey(msg, receiver, k)) return true;
  bool handled = DispatchInput(w, receiver, k, msgId, vk, lp, TVC_BYKEYBOARD);
  bool keyHandled = handled;
  if (!handled && down && !alt && Find(w->handle) && DialogKey(w, vk)) return true;
  // The character the key makes, as TranslateMessage makes it.
  QString text = k->text();
  // Control characters (Enter, Escape, Ctrl with a letter) make characters
  // too; Delete makes none.
  if (down && !text.isEmpty() && text.at(0).unicode() != 0x7f && Find(w->handle) && !handled) {
    UINT charMsg = alt ? WM_SYSCHAR : WM_CHAR;
    MSG cm{w->handle, charMsg, text.at(0).unicode(), lp, NowMs(), {}};
    if (!g_redirected) {
      if (!Retrieve(cm)) return true;
      if (cm.hwnd != w->handle) {
        if (Window* to = Find(cm.hwnd)) {
          // The character alone: the key itself was handled here.
          Window* target = to;
          Inputs().push_back(InputContext{target->widget, k, target->handle, charMsg, true, TVC_BYKEYBOARD});
          Send(target, charMsg, cm.wParam, cm.lParam);
          Inputs().pop_back();
        }
        return true;
      }
    }
    if (Find(w->handle)) {
      LRESULT r = 0;
      if (RunTargets(w, charMsg, cm.wParam, cm.lParam, r)) handled = true;
    }
  }
  if (!handled) {
    DefaultFor(w, receiver, k, msgId, TVC_BYKEYBOARD);
  } else if (down && !keyHandled && Find(w->handle)) {
    // The character was handled, the key was not: what the standard window
    // does with the key itself still happens (a tree view tells its parent).
    ControlKeyDown(w, vk);
  }
  return true;
}

bool HandleMouse(Window* w, QObject* receiver, QMouseEvent* m) {
  g_inputModifiers = m->modifiers();
  g_inputButtons = m->buttons();
  g_inputPos = m->globalPosition().toPoint();
  g_hasInputPos = true;
  QPoint global = m->globalPosition().toPoint();
  POINT client = ClientPoint(w, receiver, m->position());
  // Resizing or moving by the frame.
  if (g_track.hwnd) {
    if (m->type() == QEvent::MouseMove) {
      Window* tw = Find(g_track.hwnd);
      if (!tw) {
        g_track = {};
        return true;
      }
      QPoint d = global - g_track.start;
      QRect r = g_track.startRect;
      LRESULT ht = g_track.hit;
      if (ht == HTCAPTION) {
        r.translate(d);
      } else {
        if (ht == HTLEFT || ht == HTTOPLEFT || ht == HTBOTTOMLEFT) r.setLeft(r.left() + d.x());
        if (ht == HTRIGHT || ht == HTTOPRIGHT || ht == HTBOTTOMRIGHT) r.setRight(r.right() + d.x());
        if (ht == HTTOP || ht == HTTOPLEFT || ht == HTTOPRIGHT) r.setTop(r.top() + d.y());
        if (ht == HTBOTTOM || ht == HTBOTTOMLEFT || ht == HTBOTTOMRIGHT) r.setBottom(r.bottom() + d.y());
        MINMAXINFO mmi{};
        mmi.ptMinTrackSize = {1, 1};
        mmi.ptMaxTrackSize = {100000, 100000};
        Send(tw, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        int cw = std::clamp(r.width(), static_cast<int>(mmi.ptMinTrackSize.x), static_cast<int>(mmi.ptMaxTrackSize.x));
        int ch = std::clamp(r.height(), static_cast<int>(mmi.ptMinTrackSize.y), static_cast<int>(mmi.ptMaxTrackSize.y));
        if (r.left() != g_track.startRect.left()) r.setLeft(r.right() - cw + 1); else r.setWidth(cw);
        if (r.top() != g_track.startRect.top()) r.setTop(r.bottom() - ch + 1); else r.setHeight(ch);
      }
      RECT wr;
      GetWindowRect(tw->handle, &wr);
      POINT origin{r.left(), r.top()};
      if (tw->parent && tw->parent != kDesktop) ScreenToClient(tw->parent, &origin);
      SetWindowPos(tw->handle, nullptr, origin.x, origin.y, r.width(), r.height(), SWP_NOZORDER);
      return true;
    }
    if (m->type() == QEvent::MouseButtonRelease) {
      g_track = {};
      return true;
    }
  }
  UINT msgId = 0;
  bool press = m->type() == QEvent::MouseButtonPress || m->type() == QEvent::MouseButtonDblClick;
  bool dbl = m->type() == QEvent::MouseButtonDblClick;
  Qt::MouseButton b = m->button();
  switch (m->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      msgId = b == Qt::RightButton ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
              : b == Qt::MiddleButton ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN)
                                      : (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
      break;
    case QEvent::MouseButtonRelease:
      msgId = b == Qt::RightButton ? WM_RBUTTONUP : b == Qt::MiddleButton ? WM_MBUTTONUP : WM_LBUTTONUP;
      break;
    case QEvent::MouseMove:
      msgId = WM_MOUSEMOVE;
      break;
    default:
      return false;
  }
  WPARAM wp = MouseKeys(m->buttons(), m->modifiers());
  LPARAM lp = MAKELPARAM(client.x, client.y);
  // While another window holds the capture, the message is that window's,
  // in its client coordinates; the widget under the pointer sees nothing.
  if (Window* cw = g_capture ? Find(g_capture) : nullptr; cw && cw != w) {
    QPoint local = cw->widget->mapFromGlobal(global);
    MSG cm{cw->handle, msgId, wp, MAKELPARAM(local.x() - cw->nc.left(), local.y() - cw->nc.top()), NowMs(),
           {global.x(), global.y()}};
    if (!Retrieve(cm)) return true;
    if (Window* to = Find(cm.hwnd)) {
      Inputs().push_back(InputContext{receiver, m, to->handle, cm.message, true, TVC_BYMOUSE});
      Send(to, cm.message, cm.wParam, cm.lParam);
      Inputs().pop_back();
    }
    return true;
  }
  if (press || msgId == WM_MOUSEMOVE) {
    AskCursor(w, msgId);
    if (!Find(w->handle)) return true;
  }
  // A press on the frame drawn by the layer: ask where it hit.
  if (press && !w->nc.isNull()) {
    LRESULT ht = Send(w, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
    if (!Find(w->handle)) return true;
    if (ht != HTCLIENT) {
      msgId = b == Qt::RightButton ? WM_NCRBUTTONDOWN : b == Qt::MiddleButton ? WM_NCMBUTTONDOWN : WM_NCLBUTTONDOWN;
      wp = static_cast<WPARAM>(ht);
      lp = MAKELPARAM(global.x(), global.y());
    }
  }
  MSG msg{w->handle, msgId, wp, lp, NowMs(), {global.x(), global.y()}};
  if (!Route(msg, w, m, false)) return true;  // clicks are not sent on
  if (msgId == WM_NCLBUTTONDOWN || msgId == WM_NCRBUTTONDOWN || msgId == WM_NCMBUTTONDOWN) {
    // Non-client input never reaches the widget's own handling.
    Inputs().push_back(InputContext{receiver, m, w->handle, msgId, true, TVC_BYMOUSE});
    Send(w, msgId, wp, lp);
    Inputs().pop_back();
    return true;
  }
  DispatchOrDefault(w, receiver, m, msgId, wp, lp, TVC_BYMOUSE);
  return true;
}

bool HandleWheel(Window* w, QObject* receiver, QWheelEvent* e) {
  QPoint global = e->globalPosition().toPoint();
  int delta = e->angleDelta().y();
  // The wheel distance goes into the high word as a signed 16-bit value: -120 is stored as 0xFF88.
  // Unlike the mouse buttons, the wheel reports its position in screen coordinates.
  WPARAM wp = MAKEWPARAM(static_cast<int>(MouseKeys(e->buttons(), e->modifiers())), delta);
  LPARAM lp = MAKELPARAM(global.x(), global.y());
  MSG msg{w->handle, WM_MOUSEWHEEL, wp, lp, NowMs(), {global.x(), global.y()}};
  if (!Route(msg, w, e, true)) return true;
  DispatchOrDefault(w, receiver, e, WM_MOUSEWHEEL, wp, lp, TVC_BYMOUSE);
  return true;
}

// The input events being turned into messages now, innermost last (what
// a loop filter may hold back).
struct Routing {
  QObject* receiver;
  QEvent* event;
  HWND hwnd;
};
std::vector<Routing>& Routings() {
  static std::vector<Routing> v;
  return v;
}

bool HandleInput(Window* w, QObject* receiver, QEvent* e) {
  Routings().push_back(Routing{receiver, e, w->handle});
  struct Pop {
    ~Pop() { Routings().pop_back(); }
  } pop;
  bool eaten = false;
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      eaten = HandleKey(w, receiver, static_cast<QKeyEvent*>(e));
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      eaten = HandleMouse(w, receiver, static_cast<QMouseEvent*>(e));
      break;
    case QEvent::Wheel:
      eaten = HandleWheel(w, receiver, static_cast<QWheelEvent*>(e));
      break;
    default:
      break;
  }
  // Input belongs to the window it was meant for: it never goes on to the
  // widgets of the windows around it.
  if (eaten) e->accept();
  return eaten;
}

// Takes a copy of the message, since the hooks and the filter may alter it. The window may have
// gone between posting and now, and then the message is dropped.
void DispatchPosted(MSG msg) {
  if (!Retrieve(msg)) return;
  if (!msg.hwnd) return;  // a thread message no loop took
  if (Window* w = Find(msg.hwnd)) Send(w, msg.message, msg.wParam, msg.lParam);
}

void BroadcastActivateApp(bool active) {
  // A copy, because handlers may create, destroy or reorder windows while the list is walked.
  std::vector<HWND> tops = Reg().zorder;
  for (HWND h : tops)
    if (Window* w = Find(h)) Send(w, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

class EventFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* e) override {
    QEvent::Type t = e->type();
    // The standard handling of an input event runs unfiltered, but what it
    // sets off may move and size other windows (a click that makes a form's
    // windows): a window's new size is told to it whatever is running.
    if (g_bypass && t != QEvent::Resize) return false;
    if (t == kPostedType && obj == Poster()) {
      DispatchPosted(static_cast<PostedEvent*>(e)->msg);
      return true;
    }
    if (t == QEvent::ApplicationStateChange && obj == qApp) {
      auto state = static_cast<QApplicationStateChangeEvent*>(e)->applicationState();
      BroadcastActivateApp(state == Qt::ApplicationActive);
      return false;
    }
    if (!obj->isWidgetType()) return false;
    switch (t) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel: {
        // What the window system does for its own input, also for input
        // made by the input functions: a modal window keeps it from the rest.
        if (BlockedByModal(obj)) return true;
        Window* w = FromObject(obj);
        // A disabled window (or one inside a disabled window) takes none.
        if (w && !static_cast<QWidget*>(obj)->isEnabled()) return true;
        if (!w) return false;
        return HandleInput(w, obj, e);
      }
      case QEvent::Resize: {
        auto it = Reg().byWidget.find(obj);
        if (it == Reg().byWidget.end()) return false;
        Window* w = Find(it->second);
        if (!w) return false;
        RECT rc;
        GetClientRect(w->handle, &rc);
        Send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
        return false;
      }
      case QEvent::Close: {
        auto it = Reg().byWidget.find(obj);
        if (it == Reg().byWidget.end()) return false;
        Window* w = Find(it->second);
        // A widget of the window system's own closes as it does.
        if (w && w->adopted) return false;
        if (w) Send(w, WM_CLOSE, 0, 0);
        e->ignore();
        return true;
      }
      case QEvent::WindowActivate: {
        // A window that takes no focus (a child of the desktop) is never
        // the active one: the window that was active stays so.
        auto* wd = static_cast<QWidget*>(obj);
        if (!wd->isWindow()) return false;
        if (wd->windowFlags() & Qt::WindowDoesNotAcceptFocus) {
          if (g_lastActive && g_lastActive->isVisible()) g_lastActive->activateWindow();
        } else {
          g_lastActive = wd;
        }
        return false;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        auto it = Reg().byWidget.find(obj);
        if (it == Reg().byWidget.end()) return false;
        // A window that takes no focus (a popup on the desktop) coming up
        // takes the activation for a moment, which the layer gives back at
        // once: the focus never really left its window, so neither the
        // loss nor the return is told.
        if (static_cast<QFocusEvent*>(e)->reason() == Qt::ActiveWindowFocusReason) {
          QWidget* active = QApplication::activeWindow();
          if (t == QEvent::FocusOut && active && (active->windowFlags() & Qt::WindowDoesNotAcceptFocus)) {
            g_focusKept = static_cast<QWidget*>(obj);
            return false;
          }
          if (t == QEvent::FocusIn && g_focusKept == obj) {
            g_focusKept = nullptr;
            return false;
          }
        }
        if (t == QEvent::FocusOut && g_focusKept == obj) g_focusKept = nullptr;
        if (Window* w = Find(it->second)) Send(w, t == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        return false;
      }
      default:
        return false;
    }
  }
};

void EnsureFilter() { EnsureFilterOnce(); }

void EnsureFilterOnce() {
  static EventFilter* filter = nullptr;
  if (!filter) {
    filter = new EventFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    // The filter is deleted with the application object that owns it. Clearing the pointer lets a
    // later application object get a filter of its own.
    QObject::connect(qApp, &QObject::destroyed, [] { filter = nullptr; });
  }
}

void DestroyRecursive(HWND h) {
  Window* w = Find(h);
  if (!w || w->destroyed) return;
  w->destroyed = true;
  if (g_track.hwnd == h) g_track = {};
  if (g_capture == h) g_capture = nullptr;
  Send(w, WM_DESTROY, 0, 0);
  // Children go before their parent finishes.
  std::vector<HWND> children;
  for (auto& [ch, cw] : Reg().windows)
    if (cw->parent == h) children.push_back(ch);
  for (HWND ch : children) DestroyRecursive(ch);
  Send(w, WM_NCDESTROY, 0, 0);
  MessageTarget* target = w->target;
  std::vector<MessageTarget*> subclasses = w->subclasses;
  QPointer<QWidget> widget = w->widget;
  if (widget) {
    Reg().byWidget.erase(widget.data());
    if (!w->adopted) {
      widget->hide();
      widget->deleteLater();
    }
  }
  auto& z = Reg().zorder;
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
  w->gone = true;
  w->target = nullptr;
  w->subclasses.clear();
  auto it = Reg().windows.find(h);
  std::unique_ptr<Window> rec = std::move(it->second);
  Reg().windows.erase(it);
  if (widget) {
    Window* raw = rec.get();
    Reg().graveyard.emplace(raw, std::move(rec));
    QObject::connect(widget.data(), &QObject::destroyed, [raw] { Reg().graveyard.erase(raw); });
  }
  for (MessageTarget* t : subclasses) t->AttachHandle(nullptr);
  if (target) {
    target->AttachHandle(nullptr);
    target->OnFinalMessage(h);
  }
}

// Moves the handle within our own order, which WindowFromPoint and EnumThreadWindows follow. A
// window that is not topmost is put below the leading topmost ones: with T topmost, raising B in
// T, A, B gives T, B, A.
void BringToTop(HWND h, bool topmost) {
  auto& z = Reg().zorder;
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
  auto pos = z.begin();
  if (!topmost) {
    while (pos != z.end()) {
      Window* o = Find(*pos);
      if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
      ++pos;
    }
  }
  z.insert(pos, h);
}

}  // namespace

// Scroll areas receive mouse and wheel input and draw their content in the viewport; other widgets
// do so themselves.
QWidget* Window::InputWidget() const {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget.data())) return area->viewport();
  return widget;
}

// A new window record with a handle never given before.
Window* NewRecord(WindowKind kind, DWORD style, DWORD exStyle, HWND parent, UINT id) {
  auto rec = std::make_unique<Window>();
  Window* w = rec.get();
  HWND h = reinterpret_cast<HWND>(Reg().next);
  // Handles grow with each window, and GetWindow relies on this to list children in order of
  // creation.
  Reg().next += 0x10;
  w->handle = h;
  w->kind = kind;
  w->style = style;
  w->exStyle = exStyle;
  w->parent = parent;
  w->id = id;
  w->font = DefaultFont();
  Reg().windows.emplace(h, std::move(rec));
  return w;
}

// Gives an existing widget a handle without a target, a frame or a WM_CREATE message. The adopted
// flag makes DestroyRecursive leave the widget alone.
HWND AdoptWidget(QWidget* widget, WindowKind kind, HWND parent, DWORD style, UINT id) {
  Window* w = NewRecord(kind, style, 0, parent, id);
  w->widget = widget;
  w->adopted = true;
  Reg().byWidget[widget] = w->handle;
  return w->handle;
}

HWND AdoptForeignWidget(QWidget* widget, WindowKind kind, HWND parent, UINT id, std::u16string text) {
  EnsureFilter();
  HWND h = AdoptWidget(widget, kind, parent, WS_VISIBLE | (parent ? DWORD{WS_CHILD} : 0u), id);
  Window* w = Find(h);
  w->text = std::move(text);
  if (!parent) BringToTop(h, false);
  // The record goes when the widget does.
  QObject::connect(widget, &QObject::destroyed, [h](QObject* obj) {
    Reg().byWidget.erase(obj);
    Reg().windows.erase(h);
    auto& z = Reg().zorder;
    z.erase(std::remove(z.begin(), z.end(), h), z.end());
  });
  return h;
}

Window* TopLevelOf(Window* w) {
  while (w && w->parent) w = Find(w->parent);
  return w;
}

std::vector<Window*> ChildrenOf(HWND parent) {
  std::vector<Window*> out;
  for (auto& [h, w] : Reg().windows)
    if (w->parent == parent && w->widget) out.push_back(w.get());
  std::sort(out.begin(), out.end(), [](const Window* a, const Window* b) { return a->handle < b->handle; });
  return out;
}

void ControlEdgeChanged(Window* w) {
  if (auto* frame = qobject_cast<QFrame*>(w->widget.data())) {
    if (w->exStyle & kEdgeStyles)
      frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
      frame->setFrameStyle(QFrame::NoFrame);
  }
}

// Null for a null or unknown handle, for the desktop, and for a window whose widget has been
// deleted. A pointer from here must be looked up again after anything that runs handlers, as they
// may destroy the window.
Window* Find(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto it = Reg().windows.find(hWnd);
  if (it == Reg().windows.end() || !it->second->widget) return nullptr;
  return it->second.get();
}

Window* FromObject(const QObject* obj) {
  for (const QObject* o = obj; o; o = o->parent()) {
    auto it = Reg().byWidget.find(o);
    // The nearest window around the object wins, so an event of a control's inner widget belongs
    // to the control and not to its parent.
    if (it != Reg().byWidget.end()) return Find(it->second);
    // Stops at a top-level widget: a popup with a QObject parent inside one of our windows is not
    // taken for a part of that window.
    if (auto* wd = qobject_cast<const QWidget*>(o); wd && wd->isWindow()) break;
  }
  return nullptr;
}

bool RunTargets(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND h = w->handle;
  // A copy: a map may take itself out (or put another in) while it runs.
  std::vector<MessageTarget*> chain(w->subclasses.rbegin(), w->subclasses.rend());
  // The window's own target comes last, after the subclasses in front of it.
  if (w->target) chain.push_back(w->target);
  for (MessageTarget* t : chain) {
    Window* now = Find(h);
    // Reports the message as handled when a map destroyed the window, which keeps callers from
    // running default handling on it.
    if (!now) return true;
    // A map removed during the walk is skipped, as it may have been freed. One added during the
    // walk is not in the copy and first sees the next message.
    bool still = t == now->target || std::find(now->subclasses.begin(), now->subclasses.end(), t) != now->subclasses.end();
    if (still && t->ProcessWindowMessage(h, msg, wParam, lParam, result)) return true;
  }
  return false;
}

UINT CurrentCause() {
  // Outside of any input, a change was made by the program and has no user cause.
  if (Inputs().empty()) return TVC_UNKNOWN;
  return Inputs().back().cause;
}

LRESULT Send(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Accepts null and destroyed records, so widgets that outlive their window can still call it
  // without effect.
  if (!w || w->gone) return 0;
  HWND h = w->handle;
  CWPSTRUCT cwp{lParam, wParam, msg, h};
  CallHooks(WH_CALLWNDPROC, 0, reinterpret_cast<LPARAM>(&cwp));
  // Both tests of the handle are needed: first the hook, then the maps may have destroyed the
  // window.
  if (!Find(h)) return 0;
  LRESULT r = 0;
  if (RunTargets(w, msg, wParam, lParam, r)) return r;
  if (!Find(h)) return r;
  return DefaultHandling(w, msg, wParam, lParam);
}

Window* LiveParent(Window* w) { return w && !w->gone ? Find(w->parent) : nullptr; }

// Fills in who sends the notification; the caller sets the code and the rest of the structure. The
// result is the parent's answer, or 0 when there is no parent to ask.
LRESULT NotifyParent(Window* w, NMHDR& hdr) {
  if (w->gone) return 0;
  hdr.hwndFrom = w->handle;
  hdr.idFrom = w->id;
  Window* p = Find(w->parent);
  if (!p) return 0;
  return Send(p, WM_NOTIFY, w->id, reinterpret_cast<LPARAM>(&hdr));
}

LRESULT DefaultHandling(Window* w, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (w->kind == WindowKind::Dialog && !w->adopted && DialogDefault(w, msg, wParam, lParam, r)) return r;
  if (w->kind == WindowKind::Button && ButtonDefault(w, msg, wParam, r)) return r;
  if (w->kind != WindowKind::Generic && ControlDefault(w, msg, wParam, lParam, r)) return r;
  switch (msg) {
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wParam);
      w->widget->setFont(FontOf(w->font));
      if (lParam) w->widget->update();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_CLOSE:
      DestroyWindow(w->handle);
      return 0;
    case WM_NCHITTEST: {
      QPoint p = w->widget->mapFromGlobal(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      QRect all = w->widget->rect();
      if (!all.contains(p)) return HTNOWHERE;
      QRect client = all.marginsRemoved(w->nc);
      if (client.contains(p)) return HTCLIENT;
      int f = (w->style & WS_THICKFRAME) ? kFrame : (w->style & WS_BORDER) ? 1 : 0;
      bool l = p.x() < f, r2 = p.x() >= all.width() - f, t = p.y() < f, b = p.y() >= all.height() - f;
      if (!(w->style & WS_THICKFRAME)) return (l || r2 || t || b) ? HTBORDER : HTCAPTION;
      if (t && l) return HTTOPLEFT;
      if (t && r2) return HTTOPRIGHT;
      if (b && l) return HTBOTTOMLEFT;
      if (b && r2) return HTBOTTOMRIGHT;
      if (l) return HTLEFT;
      if (r2) return HTRIGHT;
      if (t) return HTTOP;
      if (b) return HTBOTTOM;
      return HTCAPTION;
    }
    case WM_NCLBUTTONDOWN: {
      LRESULT ht = static_cast<LRESULT>(wParam);
      bool sizing = (w->style & WS_THICKFRAME) && ht >= HTLEFT && ht <= HTBOTTOMRIGHT;
      if (sizing || ht == HTCAPTION) {
        RECT wr;
        GetWindowRect(w->handle, &wr);
        g_track.hwnd = w->handle;
        g_track.hit = ht;
        g_track.start = QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        g_track.startRect = QRect(wr.left, wr.top, RectWidth(wr), RectHeight(wr));
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace lr::ui::detail

using namespace lr::ui::detail;

namespace lr::ui {

// Works on the record and not through Find, so that a window whose widget is already gone forgets
// its target as well.
void DetachTarget(HWND hWnd) {
  auto it = Reg().windows.find(hWnd);
  if (it != Reg().windows.end()) it->second->target = nullptr;
}

// The newest subclass sees messages first. The window does not own the target: it must stay alive
// until it is taken out or the window is destroyed, which detaches it.
BOOL SubclassWindow(HWND hWnd, MessageTarget* target) {
  Window* w = Find(hWnd);
  if (!w || !target) return FALSE;
  w->subclasses.push_back(target);
  target->AttachHandle(hWnd);
  return TRUE;
}

BOOL UnsubclassWindow(HWND hWnd, MessageTarget* target) {
  auto it = Reg().windows.find(hWnd);
  if (it == Reg().windows.end()) return FALSE;
  auto& v = it->second->subclasses;
  auto pos = std::find(v.begin(), v.end(), target);
  if (pos == v.end()) return FALSE;
  v.erase(pos);
  target->AttachHandle(nullptr);
  return TRUE;
}

bool HasWindowSystem() { return HasWindowSystemNow(); }

HWND CreateWindowFor(MessageTarget* target, WindowKind kind, HWND parent, const RECT& rect,
                     const char16_t* text, DWORD style, DWORD exStyle, UINT id) {
  if (!HasWindowSystem()) return nullptr;
  Window* pw = nullptr;
  if (parent && parent != kDesktop) {
    pw = Find(parent);
    if (!pw) return nullptr;
  }
  EnsureFilter();
  Window* w = NewRecord(kind, style, exStyle, pw ? parent : nullptr, id);
  HWND h = w->handle;
  w->target = target;
  w->text = text ? text : u"";
  bool topLevel = pw == nullptr;
  bool popupFrame = topLevel && (style & WS_CHILD);
  w->nc = kind == WindowKind::Generic && (!topLevel || popupFrame) ? MarginsFor(style, exStyle) : QMargins();

  QWidget* parentWidget = pw ? pw->widget.data() : nullptr;
  QWidget* widget = nullptr;
  if (kind == WindowKind::Generic) {
    Qt::WindowFlags flags;
    if (popupFrame) {
      // A child of the desktop is never activated: the caller keeps the focus.
      flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    } else if (topLevel) {
      flags = (exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
      if ((style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    }
    if (topLevel && (exStyle & WS_EX_TOPMOST)) flags |= Qt::WindowStaysOnTopHint;
    widget = new HostWidget(w, parentWidget, flags);
    if (popupFrame) widget->setAttribute(Qt::WA_ShowWithoutActivating);
    if (topLevel && !popupFrame) widget->setWindowTitle(QString::fromUtf16(w->text.data(), static_cast<qsizetype>(w->text.size())));
  } else if (kind == WindowKind::Dialog) {
    widget = CreateDialogWidget(w, parentWidget);
  } else {
    w->widget = nullptr;
    widget = kind == WindowKind::TreeView ? CreateTreeWidget(w)
             : kind == WindowKind::ListBox ? CreateListWidget(w)
             : kind == WindowKind::Edit    ? CreateEditWidget(w)
             : kind == WindowKind::ListView ? CreateListViewWidget(w)
             : kind == WindowKind::Button   ? CreateButtonWidget(w)
             : kind == WindowKind::ToolBar  ? CreateToolBarWidget(w)
             : kind == WindowKind::DateTimePicker ? CreateDateTimeWidget(w)
             : kind == WindowKind::Static   ? CreateStaticWidget(w)
                                           : CreateComboWidget(w);
    if (parentWidget) widget->setParent(parentWidget);
  }
  w->widget = widget;
  Reg().byWidget[widget] = h;
  if (w->kind != WindowKind::Generic && widget != w->InputWidget()) {
    w->InputWidget()->setAttribute(Qt::WA_NoMousePropagation);
  }
  widget->setFont(FontOf(w->font));
  if (kind != WindowKind::Generic && kind != WindowKind::Dialog && (exStyle & kEdgeStyles))
    ControlEdgeChanged(w);
  if (topLevel) {
    QSize size(std::max<LONG>(RectWidth(rect), 0), std::max<LONG>(RectHeight(rect), 0));
    // A window that is never moved before it shows is placed by the window
    // system (with a window manager, frame and all on the screen).
    if (rect.left == CW_USEDEFAULT && !popupFrame)
      widget->resize(size);
    else
      widget->setGeometry(QRect(QPoint(rect.left, rect.top), size));
    BringToTop(h, (exStyle & WS_EX_TOPMOST) != 0);
  } else {
    widget->setGeometry(rect.left + pw->nc.left(), rect.top + pw->nc.top(), RectWidth(rect), RectHeight(rect));
  }
  if (target) target->AttachHandle(h);
  CREATESTRUCT cs;
  cs.hwndParent = parent;
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = RectWidth(rect);
  cs.cy = RectHeight(rect);
  cs.style = style;
  cs.dwExStyle = exStyle;
  if (Send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!Find(h)) return nullptr;
  if (style & WS_VISIBLE) widget->show();
  return h;
}

// ---- loops --------------------------------------------------------------------
struct MessageLoop::Impl {
  QEventLoop loop;
  // Thread messages that this loop took from the queue but cannot deliver. Run posts them again
  // for the loops outside.
  std::deque<MSG> kept;
  // True for the loop of RunMessageLoop, which takes thread messages itself and returns the quit
  // code.
  bool appLoop = false;
  std::function<void(const MSG&)> onThread;
};

MessageLoop::MessageLoop(Filter filter) : filter_(std::move(filter)), impl_(new Impl) {}
bool MessageLoop::IsApplicationLoop_() const { return impl_->appLoop; }

ScopedMessageTranslator::ScopedMessageTranslator(Translate translate) : translate_(std::move(translate)) {
  detail::Translators().push_back(this);
}
ScopedMessageTranslator::~ScopedMessageTranslator() {
  auto& v = detail::Translators();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
bool ScopedMessageTranslator::Translate_(MSG& msg) { return translate_ && translate_(msg); }
MessageLoop::~MessageLoop() { delete impl_; }

// Returns true just for a message that still has a window and should be dispatched to it. Thread
// messages end here, either with the handler or in kept.
bool MessageLoop::Filter_(MSG& msg) {
  // Tested before the filter, so a filter cannot hold back a quit.
  if (msg.message == WM_QUIT) {
    quit_ = true;
    // An inner loop that is ended by a quit returns 0; the real code is kept in quitCode_ to be
    // passed outward.
    code_ = impl_->appLoop ? static_cast<int>(msg.wParam) : 0;
    quitCode_ = static_cast<int>(msg.wParam);
    impl_->loop.exit(code_);
    return false;
  }
  if (filter_ && !filter_(msg)) return false;
  if (!msg.hwnd) {
    if (impl_->appLoop) {
      if (impl_->onThread) impl_->onThread(msg);
    } else {
      impl_->kept.push_back(msg);
    }
    return false;
  }
  return true;
}

int MessageLoop::Run() {
  if (running_) return 0;
  EnsureFilter();
  running_ = true;
  quit_ = false;
  code_ = 0;
  Loops().push_back(this);
  // A loop started while a widget handles its input (a click whose handler
  // opens a dialog) sees every event of its own as the layer's again.
  bool bypass = g_bypass, redirected = g_redirected;
  g_bypass = false;
  g_redirected = false;
  int r = impl_->loop.exec();
  g_bypass = bypass;
  g_redirected = redirected;
  Loops().erase(std::remove(Loops().begin(), Loops().end(), this), Loops().end());
  running_ = false;
  if (!quit_ && r != code_) {
    // Ended by the application object's own quit: every loop ends.
    quit_ = true;
  }
  // What arrived for the loops outside goes on to them.
  // They were posted before anything still queued, so they go ahead of it;
  // the quit request comes once the queue has drained, as it always does.
  std::deque<MSG> kept;
  kept.swap(impl_->kept);
  for (const MSG& m : kept) Post(m, Qt::HighEventPriority);
  if (quit_ && !impl_->appLoop && quitCode_ >= 0) PostQuitMessage(quitCode_);
  quitCode_ = -1;
  return code_;
}

// Ends just this loop with the given code; no quit is passed to the loops outside.
void MessageLoop::End(int code) {
  code_ = code;
  impl_->loop.exit(code);
}

struct HeldInput::Impl {
  QPointer<QObject> receiver;
  std::unique_ptr<QEvent> event;
  HWND hwnd = nullptr;
};

HeldInput::HeldInput() : impl_(new Impl) {}
HeldInput::~HeldInput() { delete impl_; }

bool HeldInput::Hold(const MSG& msg) {
  if (Routings().empty()) return false;
  const Routing& r = Routings().back();
  if (r.hwnd != msg.hwnd) return false;
  impl_->event.reset(r.event->clone());
  impl_->receiver = r.receiver;
  impl_->hwnd = msg.hwnd;
  msg_ = msg;
  return true;
}

bool HeldInput::Held() const { return impl_->event != nullptr; }

bool HeldInput::Dispatch() {
  std::unique_ptr<QEvent> e = std::move(impl_->event);
  if (!e || !impl_->receiver || !Find(impl_->hwnd)) return false;
  QCoreApplication::sendEvent(impl_->receiver, e.get());
  return true;
}

int RunMessageLoop(std::function<void(const MSG&)> onThreadMessage) {
  MessageLoop loop(nullptr);
  loop.impl_->appLoop = true;
  loop.impl_->onThread = std::move(onThreadMessage);
  return loop.Run();
}

}  // namespace lr::ui

// ---- the platform's functions -----------------------------------------------------
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) { return Send(Find(hWnd), msg, wParam, lParam); }

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!lr::ui::HasWindowSystem()) return FALSE;
  // A dead handle is refused, but null is allowed: it makes a thread message, which goes to the
  // loop instead of a window.
  if (hWnd && !Find(hWnd)) return FALSE;
  // A quit is posted with low priority, so that messages already in the queue are delivered first.
  Post(MSG{hWnd, msg, wParam, lParam, NowMs(), {}},
       msg == WM_QUIT ? Qt::LowEventPriority : Qt::NormalEventPriority);
  return TRUE;
}

BOOL PostThreadMessage(DWORD, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessage(nullptr, msg, wParam, lParam); }
void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0); }
// All messages belong to one thread here. Any id will do for PostThreadMessage, which ignores it.
DWORD GetCurrentThreadId() { return 1; }

LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hWnd);
  if (!w) return 0;
  // The message made from the input being dispatched: the widget's own
  // handling of that input, now.
  if (!Inputs().empty()) {
    InputContext& c = Inputs().back();
    // Both window and message must match the top entry; the same call for another message is
    // ordinary default handling. Since the widget acts within this call, a handler can call it
    // first and then look at the new state, such as a changed selection.
    if (c.hwnd == hWnd && c.message == msg) {
      RunDefault(c);
      return 0;
    }
  }
  return DefaultHandling(w, msg, wParam, lParam);
}

BOOL DestroyWindow(HWND hWnd) {
  if (!Find(hWnd)) return FALSE;
  DestroyRecursive(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }
BOOL IsWindowVisible(HWND hWnd) {
  Window* w = Find(hWnd);
  return w && w->widget->isVisible();
}
BOOL IsChild(HWND parent, HWND hWnd) {
  for (Window* w = Find(hWnd); w; w = Find(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}
HWND GetParent(HWND hWnd) {
  Window* w = Find(hWnd);
  return w ? w->parent : nullptr;
}
HWND GetDesktopWindow() { return kDesktop; }

HWND SetCapture(HWND hWnd) {
  HWND old = g_capture && Find(g_capture) ? g_capture : nullptr;
  if (!Find(hWnd)) return old;
  g_capture = hWnd;
  if (old && old != hWnd)
    if (Window* o = Find(old)) Send(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = g_capture;
  g_capture = nullptr;
  if (Window* o = old ? Find(old) : nullptr) Send(o, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return g_capture && Find(g_capture) ? g_capture : nullptr; }

HWND GetDlgItem(HWND parent, int id) {
  for (auto& [h, w] : Reg().windows)
    if (w->parent == parent && static_cast<int>(w->id) == id && w->widget) return h;
  return nullptr;
}
int GetDlgCtrlID(HWND hWnd) {
  Window* w = Find(hWnd);
  return w ? static_cast<int>(w->id) : 0;
}
DWORD GetWindowStyle(HWND hWnd) {
  Window* w = Find(hWnd);
  return w ? w->style | (w->widget->isVisible() ? DWORD{WS_VISIBLE} : 0u) : 0u;
}
BOOL ModifyStyle(HWND hWnd, DWORD remove, DWORD add) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  DWORD before = w->style;
  w->style = (w->style & ~remove) | add;
  if (w->style != before) ControlStyleChanged(w);
  return TRUE;
}

DWORD GetWindowExStyle(HWND hWnd) {
  Window* w = Find(hWnd);
  return w ? w->exStyle : 0;
}

BOOL ModifyStyleEx(HWND hWnd, DWORD remove, DWORD add) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  DWORD before = w->exStyle;
  w->exStyle = (w->exStyle & ~remove) | add;
  if ((before & kEdgeStyles) != (w->exStyle & kEdgeStyles)) {
    if (w->kind == lr::ui::WindowKind::Generic && !RealTopLevel(w)) {
      // The client area shrinks or grows inside the same window rectangle.
      w->nc = MarginsFor(w->style, w->exStyle);
      w->widget->update();
      RECT rc;
      GetClientRect(hWnd, &rc);
      Send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
    } else if (w->kind != lr::ui::WindowKind::Dialog) {
      ControlEdgeChanged(w);
    }
  }
  if (w->exStyle != before) ControlStyleChanged(w);
  return TRUE;
}

BOOL EnableWindow(HWND hWnd, BOOL enable) {
  Window* w = Find(hWnd);
  if (!w || !w->widget) return FALSE;
  BOOL wasDisabled = !w->widget->isEnabled();
  bool on = enable != FALSE;
  // A mode that holds the mouse inside the window ends first.
  if (!on) {
    HWND cap = GetCapture();
    if (cap && (cap == hWnd || IsChild(hWnd, cap))) {
      SendMessage(cap, WM_CANCELMODE, 0, 0);
      if (GetCapture() == cap) ReleaseCapture();
    }
    if (!Find(hWnd)) return wasDisabled;
  }
  if (on == !wasDisabled) return wasDisabled;
  w->widget->setEnabled(on);
  if (on)
    w->style &= ~DWORD{WS_DISABLED};
  else
    w->style |= WS_DISABLED;
  Send(w, WM_ENABLE, on ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Window* w = Find(hWnd);
  return w && w->widget && w->widget->isEnabled();
}

BOOL GetWindowRect(HWND hWnd, RECT* rect) {
  Window* w = Find(hWnd);
  if (!w || !rect) return FALSE;
  if (RealTopLevel(w) && w->widget->isVisible()) {
    // With the window system's frame around the client area.
    QWindow* native = w->widget->windowHandle();
    QRect f = native ? native->frameGeometry() : w->widget->frameGeometry();
    *rect = RECT{f.left(), f.top(), f.left() + f.width(), f.top() + f.height()};
    return TRUE;
  }
  QPoint tl = w->widget->mapToGlobal(QPoint(0, 0));
  *rect = RECT{tl.x(), tl.y(), tl.x() + w->widget->width(), tl.y() + w->widget->height()};
  return TRUE;
}

// The client area starts at (0, 0). A widget of 200 by 100 with margins 4, 24, 4, 4 has one of 192
// by 72; a widget smaller than its frame has an empty one.
BOOL GetClientRect(HWND hWnd, RECT* rect) {
  Window* w = Find(hWnd);
  if (!w || !rect) return FALSE;
  QRect c = w->widget->rect().marginsRemoved(w->nc);
  *rect = RECT{0, 0, std::max(c.width(), 0), std::max(c.height(), 0)};
  return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  QWidget* wd = w->widget;
  bool top = w->parent == nullptr;
  if (!(flags & SWP_NOZORDER) && top) {
    bool topmost = insertAfter == HWND_TOPMOST;
    if (topmost) {
      w->exStyle |= WS_EX_TOPMOST;
      if (!(wd->windowFlags() & Qt::WindowStaysOnTopHint)) {
        bool vis = wd->isVisible();
        wd->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (vis) wd->show();
      }
    }
    BringToTop(hWnd, topmost);
  } else if (!(flags & SWP_NOZORDER)) {
    RestackChild(w, insertAfter);
  }
  if (!(flags & SWP_NOMOVE)) {
    if (top)
      wd->move(x, y);
    else if (Window* p = Find(w->parent))
      wd->move(x + p->nc.left(), y + p->nc.top());
  }
  if (!(flags & SWP_NOSIZE)) {
    // A window system's frame takes its part of the window's size.
    QWindow* native = RealTopLevel(w) && wd->isVisible() ? wd->windowHandle() : nullptr;
    QSize frame = native ? native->frameGeometry().size() - native->geometry().size() : QSize(0, 0);
    wd->resize(std::max(cx - frame.width(), 0), std::max(cy - frame.height(), 0));
  }
  if (flags & SWP_SHOWWINDOW) wd->show();
  if (flags & SWP_HIDEWINDOW) wd->hide();
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int cx, int cy, BOOL) {
  return SetWindowPos(hWnd, nullptr, x, y, cx, cy, SWP_NOZORDER);
}

// Any command but SW_HIDE shows the window and brings it to the front of its group. As in Win32,
// the result tells whether it was visible before, not whether the call worked.
BOOL ShowWindow(HWND hWnd, int cmd) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  BOOL was = w->widget->isVisible();
  if (cmd == SW_HIDE) {
    w->widget->hide();
  } else {
    w->widget->show();
    if (!w->parent) BringToTop(hWnd, (w->exStyle & WS_EX_TOPMOST) != 0);
  }
  return was;
}

BOOL ClientToScreen(HWND hWnd, POINT* pt) {
  Window* w = Find(hWnd);
  if (!w || !pt) return FALSE;
  QPoint g = w->widget->mapToGlobal(QPoint(pt->x + w->nc.left(), pt->y + w->nc.top()));
  *pt = POINT{g.x(), g.y()};
  return TRUE;
}

BOOL CWindow::ClientToScreen(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  // Converts the two corners into local points, so *r stays unchanged if the handle is not valid.
  if (!::ClientToScreen(m_hWnd, &a) || !::ClientToScreen(m_hWnd, &b)) return FALSE;
  *r = RECT{a.x, a.y, b.x, b.y};
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* pt) {
  Window* w = Find(hWnd);
  if (!w || !pt) return FALSE;
  QPoint l = w->widget->mapFromGlobal(QPoint(pt->x, pt->y));
  *pt = POINT{l.x() - w->nc.left(), l.y() - w->nc.top()};
  return TRUE;
}

// Asks for a repaint and returns; Qt joins such requests and paints from the event loop.
// UpdateWindow paints at once instead.
BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  QWidget* target = w->InputWidget();
  if (rect)
    target->update(QRect(rect->left + w->nc.left(), rect->top + w->nc.top(), RectWidth(*rect), RectHeight(*rect)));
  else
    target->update();
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  w->InputWidget()->repaint();
  return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* rect, void*, UINT flags) {
  if (!InvalidateRect(hWnd, rect, (flags & RDW_ERASE) != 0)) return FALSE;
  if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
  return TRUE;
}

HWND SetFocus(HWND hWnd) {
  HWND old = GetFocus();
  if (Window* w = Find(hWnd)) {
    QWidget* top = w->widget->window();
    if (!(top->windowFlags() & Qt::WindowDoesNotAcceptFocus)) {
      top->activateWindow();
      QApplication::setActiveWindow(top);
    }
    // The focus moved by a key shows as the keyboard's focus (the frame of
    // a button); moved otherwise, as the program's.
    Qt::FocusReason reason = Qt::OtherFocusReason;
    if (!Inputs().empty() && Inputs().back().event &&
        (Inputs().back().event->type() == QEvent::KeyPress || Inputs().back().event->type() == QEvent::KeyRelease))
      reason = (g_inputModifiers & Qt::ShiftModifier) ? Qt::BacktabFocusReason : Qt::TabFocusReason;
    w->widget->setFocus(reason);
  }
  return old;
}

HWND GetFocus() {
  QWidget* f = QApplication::focusWidget();
  // The focus may be on an inner widget of a control; the control's handle is returned then.
  Window* w = f ? FromObject(f) : nullptr;
  return w ? w->handle : nullptr;
}

HWND GetActiveWindow() {
  QWidget* a = QApplication::activeWindow();
  Window* w = a ? FromObject(a) : nullptr;
  return w ? w->handle : nullptr;
}

HWND WindowFromPoint(POINT pt) {
  QPoint g(pt.x, pt.y);
  // Front to back, so the first visible window containing the point is the one on top there.
  for (HWND h : Reg().zorder) {
    Window* w = Find(h);
    if (!w || !w->widget->isVisible()) continue;
    if (!QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size()).contains(g)) continue;
    // The deepest child window there.
    Window* found = w;
    bool descended = true;
    // Each pass goes one level down, from window to child to grandchild, and the walk ends when no
    // visible child contains the point.
    while (descended) {
      descended = false;
      for (auto& [ch, cw] : Reg().windows) {
        if (cw->parent != found->handle || !cw->widget || !cw->widget->isVisible()) continue;
        if (QRect(cw->widget->mapToGlobal(QPoint(0, 0)), cw->widget->size()).contains(g)) {
          found = cw.get();
          descended = true;
          break;
        }
      }
    }
    return found->handle;
  }
  return nullptr;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  QPoint p = !Inputs().empty() && g_hasInputPos ? g_inputPos : QCursor::pos();
  *pt = POINT{p.x(), p.y()};
  return TRUE;
}

BOOL SetWindowText(HWND hWnd, const char16_t* text) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  w->text = text ? text : u"";
  ControlText(w, nullptr, &w->text);
  ShowOwnText(w);
  if (RealTopLevel(w)) w->widget->setWindowTitle(QString::fromUtf16(w->text.data(), static_cast<qsizetype>(w->text.size())));
  w->widget->update();
  return TRUE;
}

std::u16string GetWindowText(HWND hWnd) {
  Window* w = Find(hWnd);
  if (!w) return std::u16string();
  std::u16string t;
  // The control's own text goes first, as the user may have edited it since SetWindowText.
  return ControlText(w, &t, nullptr) ? t : w->text;
}

void EnumThreadWindows(const std::function<bool(HWND)>& fn) {
  // Walks a copy and checks each handle, because the callback may destroy windows.
  std::vector<HWND> z = Reg().zorder;
  for (HWND h : z)
    if (Find(h) && !fn(h)) break;
}

// Finds siblings by comparing handles, which grow in order of creation: the first child is the
// lowest handle, the next one the lowest above hWnd. With children 0x110 and 0x130, the one after
// 0x110 is 0x130, and after that comes null.
HWND GetWindow(HWND hWnd, UINT cmd) {
  if (cmd == GW_CHILD) {
    HWND best = nullptr;
    for (auto& [h, w] : Reg().windows)
      if (w->parent == hWnd && w->widget && (!best || h < best)) best = h;
    return best;
  }
  if (cmd == GW_HWNDNEXT) {
    Window* w = Find(hWnd);
    if (!w) return nullptr;
    HWND best = nullptr;
    for (auto& [h, o] : Reg().windows)
      if (o->parent == w->parent && o->widget && h > hWnd && (!best || h < best)) best = h;
    return best;
  }
  return nullptr;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  // The border the layer draws (a top-level window's frame is the window
  // system's, outside the rectangle the layer places).
  QMargins m = (style & WS_CHILD) ? MarginsFor(style, exStyle) : QMargins();
  rect->left -= m.left();
  rect->top -= m.top();
  rect->right += m.right();
  rect->bottom += m.bottom();
  return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT, void* pv, UINT) {
  if (action != SPI_GETWORKAREA || !pv) return FALSE;
  // Used when there is no application object or no screen, so callers still get a usable
  // rectangle.
  QRect a(0, 0, 1024, 768);
  if (QGuiApplication::instance())
    if (QScreen* s = QGuiApplication::primaryScreen()) a = s->availableGeometry();
  *static_cast<RECT*>(pv) = RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
  return TRUE;
}

namespace {

// The running style's measure, or the value it has in the style the
// application object sets when there is none.
int StyleMetric(QStyle::PixelMetric metric, int fallback) {
  if (!HasWindowSystemNow()) return fallback;
  return QApplication::style()->pixelMetric(metric);
}

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      QRect g(0, 0, 1024, 768);
      if (QGuiApplication::instance())
        if (QScreen* s = QGuiApplication::primaryScreen()) g = s->geometry();
      return index == SM_CXSCREEN ? g.width() : g.height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return StyleMetric(QStyle::PM_ScrollBarExtent, 16);
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return StyleMetric(QStyle::PM_ScrollBarSliderMin, 16);
    case SM_CYCAPTION: return StyleMetric(QStyle::PM_TitleBarHeight, 20);
    case SM_CYMENU: return StyleMetric(QStyle::PM_TitleBarHeight, 20);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return StyleMetric(QStyle::PM_DefaultFrameWidth, 2) + 1;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXICON:
    case SM_CYICON: return StyleMetric(QStyle::PM_MessageBoxIconSize, 32);
    case SM_CXSMICON:
    case SM_CYSMICON: return StyleMetric(QStyle::PM_SmallIconSize, 16);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return StyleMetric(QStyle::PM_IndicatorWidth, 13);
    default: return 0;
  }
}

SHORT GetKeyState(int vk) {
  Qt::KeyboardModifiers mods = Inputs().empty() ? QGuiApplication::queryKeyboardModifiers() : g_inputModifiers;
  Qt::MouseButtons buttons = Inputs().empty() ? QGuiApplication::mouseButtons() : g_inputButtons;
  bool down = false;
  switch (vk) {
    case VK_SHIFT: down = (mods & Qt::ShiftModifier) != 0; break;
    case VK_CONTROL: down = (mods & Qt::ControlModifier) != 0; break;
    case VK_MENU: down = (mods & Qt::AltModifier) != 0; break;
    case VK_LBUTTON: down = (buttons & Qt::LeftButton) != 0; break;
    case VK_RBUTTON: down = (buttons & Qt::RightButton) != 0; break;
    case VK_MBUTTON: down = (buttons & Qt::MiddleButton) != 0; break;
    default: break;
  }
  return down ? static_cast<SHORT>(0x8000) : 0;
}

COLORREF GetSysColor(int index) {
  // The running style's palette; the same roles of the standard palette
  // when there is no application object.
  QPalette pal = HasWindowSystemNow() ? QApplication::palette() : QPalette(QColor(239, 239, 239));
  auto c = [&](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
    return FromQColor(pal.color(group, role));
  };
  switch (index) {
    case COLOR_WINDOW: return c(QPalette::Base);
    case COLOR_WINDOWTEXT: return c(QPalette::Text);
    case COLOR_WINDOWFRAME: return c(QPalette::Dark);
    case COLOR_HIGHLIGHT: return c(QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT: return c(QPalette::HighlightedText);
    // An active caption is a deeper shade of the selection colour, so that
    // text drawn in it stays apart from a selection.
    case COLOR_ACTIVECAPTION:
    case COLOR_GRADIENTACTIVECAPTION: return FromQColor(pal.color(QPalette::Active, QPalette::Highlight).darker(160));
    case COLOR_MENUHILIGHT: return c(QPalette::Highlight);
    case COLOR_CAPTIONTEXT: return c(QPalette::HighlightedText);
    case COLOR_INACTIVECAPTION:
    case COLOR_GRADIENTINACTIVECAPTION: return c(QPalette::Mid);
    case COLOR_INACTIVECAPTIONTEXT: return c(QPalette::Text, QPalette::Disabled);
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER:
    case COLOR_SCROLLBAR: return c(QPalette::Button);
    case COLOR_BTNFACE: return c(QPalette::Button);
    case COLOR_BTNSHADOW: return c(QPalette::Mid);
    case COLOR_3DDKSHADOW: return c(QPalette::Shadow);
    case COLOR_BTNHIGHLIGHT: return c(QPalette::Light);
    case COLOR_3DLIGHT: return c(QPalette::Midlight);
    case COLOR_GRAYTEXT: return c(QPalette::Text, QPalette::Disabled);
    case COLOR_BTNTEXT: return c(QPalette::ButtonText);
    case COLOR_MENU:
    case COLOR_MENUBAR: return c(QPalette::Window);
    case COLOR_MENUTEXT: return c(QPalette::WindowText);
    case COLOR_BACKGROUND:
    case COLOR_APPWORKSPACE: return c(QPalette::Dark);
    case COLOR_INFOTEXT: return c(QPalette::ToolTipText);
    case COLOR_INFOBK: return c(QPalette::ToolTipBase);
    case COLOR_HOTLIGHT: return c(QPalette::Link);
    default: return c(QPalette::Window);
  }
}

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD) {
  // Just the two kinds that this layer calls can be installed; others are refused.
  if (!proc || (idHook != WH_GETMESSAGE && idHook != WH_CALLWNDPROC)) return nullptr;
  HHOOK h = reinterpret_cast<HHOOK>(g_nextHook++);
  Hooks().push_back(Hook{h, idHook, proc});
  return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& hooks = Hooks();
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
  if (it == hooks.end()) return FALSE;
  hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto& hooks = Hooks();
  // Searches from newest to oldest, so stepping on from the hook found leads to the one installed
  // before it. A hook that has already removed itself is not found, and the chain ends with 0.
  auto it = std::find_if(hooks.rbegin(), hooks.rend(), [&](const Hook& h) { return h.handle == hook; });
  if (it == hooks.rend()) return 0;
  int id = it->id;
  for (++it; it != hooks.rend(); ++it)
    if (it->id == id) return it->proc(code, wParam, lParam);
  return 0;
}

namespace {
std::map<std::pair<HWND, std::uintptr_t>, QTimer*>& Timers() {
  static std::map<std::pair<HWND, std::uintptr_t>, QTimer*> t;
  return t;
}
std::uintptr_t g_nextTimer = 1;
}  // namespace

std::uintptr_t SetTimer(HWND hWnd, std::uintptr_t id, UINT elapse, TIMERPROC proc) {
  if (!lr::ui::HasWindowSystem() || (hWnd && !Find(hWnd))) return 0;
  // A timer without a window gets a fresh id in place of the caller's, which must therefore use
  // the returned one to stop it.
  if (!hWnd) id = g_nextTimer++;
  // Setting a timer again under the same window and id replaces the old one instead of adding a
  // second.
  KillTimer(hWnd, id);
  auto* t = new QTimer(qApp);
  t->setInterval(static_cast<int>(elapse));
  QObject::connect(t, &QTimer::timeout, [hWnd, id, proc] {
    // Destroying a window does not stop its timers; each one ends itself here the first time it
    // fires afterwards.
    if (hWnd && !Find(hWnd)) {
      KillTimer(hWnd, id);
      return;
    }
    if (proc)
      proc(hWnd, WM_TIMER, id, NowMs());
    else
      SendMessage(hWnd, WM_TIMER, id, 0);
  });
  Timers()[{hWnd, id}] = t;
  t->start();
  return id;
}

BOOL KillTimer(HWND hWnd, std::uintptr_t id) {
  auto it = Timers().find({hWnd, id});
  if (it == Timers().end()) return FALSE;
  it->second->stop();
  // KillTimer may be called from this timer's own timeout, so the object must survive until that
  // call has returned.
  it->second->deleteLater();
  Timers().erase(it);
  return TRUE;
}

// Sends a notification that came to the parent back to the control it is about, as the same
// message number raised by OCM__BASE. Each kind names the control in its own place, and
// WM_MEASUREITEM by its id alone.
LRESULT ReflectNotifications(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  HWND child = nullptr;
  switch (uMsg) {
    case WM_COMMAND:
      child = reinterpret_cast<HWND>(lParam);
      break;
    case WM_NOTIFY:
      child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_DRAWITEM:
      child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      child = GetDlgItem(hWnd, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID));
      break;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      child = reinterpret_cast<HWND>(lParam);
      break;
    default:
      bHandled = FALSE;
      return 0;
  }
  // Also covers commands that come from no control and have a null lParam: bHandled is cleared so
  // that the parent goes on looking for a handler.
  if (!IsWindow(child)) {
    bHandled = FALSE;
    return 0;
  }
  return SendMessage(child, OCM__BASE + uMsg, wParam, lParam);
}

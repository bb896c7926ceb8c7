// Registered messages, deferred positioning, z-order and tab order of
// siblings, enabling, cursors and inverted drag feedback.
#include "ui/placement.h"

#include <QCursor>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "ui/gdi.h"

using namespace lr::ui::detail;

namespace {

// ---- registered messages ---------------------------------------------------------
std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  // Folds a to z alone; names that differ in the case of other letters stay different.
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// ---- deferred positioning --------------------------------------------------------
struct Move {
  HWND hWnd;
  HWND after;
  int x, y, cx, cy;
  UINT flags;
};
struct Batch {
  std::vector<Move> moves;
};
std::set<Batch*>& Batches() {
  static std::set<Batch*> b;
  return b;
}
// Compares the address with the live batches before using it, so null or a batch already freed
// gives null.
Batch* B(HDWP h) {
  auto* b = reinterpret_cast<Batch*>(h);
  return Batches().count(b) ? b : nullptr;
}
void FreeBatch(Batch* b) {
  Batches().erase(b);
  delete b;
}

// ---- cursors ---------------------------------------------------------------------
HCURSOR g_cursor = nullptr;
HWND g_cursorWindow = nullptr;  // the window that is being asked for its cursor

Qt::CursorShape ShapeOf(HCURSOR c) {
  switch (reinterpret_cast<ULONG_PTR>(c)) {
    case IDC_SIZEWE_ID: return Qt::SizeHorCursor;
    case IDC_SIZENS_ID: return Qt::SizeVerCursor;
    default: return Qt::ArrowCursor;
  }
}

// ---- inverted rectangles ---------------------------------------------------------
// Drawn over a window and all its children by a widget on top of them that
// takes no input.
class InvertOverlay : public QWidget {
 public:
  explicit InvertOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  struct Item {
    QRect rect;
    QColor color;
  };
  std::vector<Item> items;

  void Toggle(const QRect& r, const QColor& c) {
    // Rectangles are matched by position and size, not by colour: a second call with the same
    // rectangle takes the first one away, even if the brush has changed since.
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.rect == r; });
    if (it != items.end())
      items.erase(it);
    else
      items.push_back({r, c});
    // The overlay does not follow its parent's size by itself; each toggle fits it to the parent
    // again and lifts it above children added or raised since.
    setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
    raise();
    setVisible(!items.empty());
    update();
    parentWidget()->update(r);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    for (const Item& i : items) p.fillRect(i.rect, QColor(255 - i.color.red(), 255 - i.color.green(), 255 - i.color.blue()));
  }
};

// The overlay is a child of the window's widget and is deleted with it; the QPointer then reads
// null, and the entry left under the handle does no harm to a lookup.
std::unordered_map<HWND, QPointer<InvertOverlay>>& Overlays() {
  static std::unordered_map<HWND, QPointer<InvertOverlay>> o;
  return o;
}
std::unordered_map<HDC, HWND>& WindowDCs() {
  static std::unordered_map<HDC, HWND> d;
  return d;
}

void RebuildTabOrder(Window* parent) {
  if (!parent || !parent->widget) return;
  std::vector<QWidget*> order;  // top of the z-order first
  const QObjectList& kids = parent->widget->children();
  // Qt keeps children from the bottom of the stack to the top, so walking backwards gives the
  // topmost first.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if (!(*it)->isWidgetType()) continue;
    Window* w = FromObject(*it);
    // FromObject also answers for widgets that merely lie inside a window, such as the overlay.
    // Comparing the widget itself keeps those out of the tab order.
    if (w && w->widget == *it && w->parent == parent->handle) order.push_back(w->widget);
  }
  // Links neighbours pair by pair: for A, B, C the calls are (A, B), then (B, C). The order
  // matters, since each call places the second widget right after the first.
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace

namespace lr::ui::detail {

void AskCursor(Window* w, UINT mouseMessage) {
  if (!w || GetCapture()) return;
  HWND h = w->handle;
  // A SetCursor made while the message is handled acts on the window named here. Restoring the
  // earlier value lets an ask nested inside another return to the outer window.
  HWND saved = g_cursorWindow;
  g_cursorWindow = h;
  Send(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, mouseMessage));
  g_cursorWindow = saved;
}

void ForgetWindowDC(HDC dc) { WindowDCs().erase(dc); }

void RestackChild(Window* w, HWND insertAfter) {
  Window* parent = Find(w->parent);
  if (!parent || !w->widget) return;
  if (insertAfter == HWND_TOP) {
    w->widget->raise();
  } else if (insertAfter == HWND_BOTTOM) {
    w->widget->lower();
  } else if (Window* a = Find(insertAfter); a && a->parent == w->parent && a != w && a->widget) {
    // The window goes directly beneath insertAfter. This needs a sibling; a handle that is
    // unknown, the window itself or under another parent changes nothing, not even the tab order.
    w->widget->stackUnder(a->widget);
  } else {
    return;
  }
  // Raising a child may have put it over the inverted rectangles, so a visible overlay goes back
  // on top.
  if (auto it = Overlays().find(parent->handle); it != Overlays().end() && it->second && it->second->isVisible())
    it->second->raise();
  RebuildTabOrder(parent);
}

}  // namespace lr::ui::detail

UINT RegisterWindowMessage(std::u16string_view name) {
  if (name.empty()) return 0;
  static std::map<std::u16string, UINT> names;
  // The number is worked out before the insertion: the first name gets 0xC000, the second 0xC001.
  // For a name already present emplace changes nothing, and the earlier number is returned.
  auto [it, added] = names.emplace(Folded(name), static_cast<UINT>(0xC000 + names.size()));
  return it->second;
}

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) return nullptr;
  auto* b = new Batch;
  // The count is a hint for the storage; a batch may take more moves than that.
  b->moves.reserve(static_cast<std::size_t>(count));
  Batches().insert(b);
  return reinterpret_cast<HDWP>(b);
}

HDWP DeferWindowPos(HDWP batch, HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Batch* b = B(batch);
  if (!b) return nullptr;
  // One unknown window drops the whole batch, with the moves collected so far. The old handle is
  // dead from then on, so callers have to go on with the returned one.
  if (!Find(hWnd)) {
    FreeBatch(b);
    return nullptr;
  }
  b->moves.push_back(Move{hWnd, insertAfter, x, y, cx, cy, flags});
  return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
  Batch* b = B(batch);
  if (!b) return FALSE;
  // Painting waits until every window of the batch has moved.
  std::vector<QPointer<QWidget>> frozen;
  for (const Move& m : b->moves) {
    Window* w = Find(m.hWnd);
    Window* p = w ? Find(w->parent) : nullptr;
    // Parents whose updates were already off are left out, so that the end of the batch does not
    // switch on painting that someone else had stopped. Siblings share a parent, which is frozen
    // once.
    if (p && p->widget && p->widget->updatesEnabled() &&
        std::none_of(frozen.begin(), frozen.end(), [&](const QPointer<QWidget>& f) { return f == p->widget; })) {
      p->widget->setUpdatesEnabled(false);
      frozen.emplace_back(p->widget);
    }
  }
  // The moves are taken out and the batch freed before any window moves, so code run by a move
  // that ends the same batch again gets FALSE and the loop below keeps its own data.
  std::vector<Move> moves = std::move(b->moves);
  FreeBatch(b);
  BOOL ok = TRUE;
  // A move that fails does not stop the ones after it; it only makes the result FALSE.
  for (const Move& m : moves)
    if (!SetWindowPos(m.hWnd, m.after, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
  // A parent widget deleted during the moves reads null here and is skipped.
  for (QPointer<QWidget>& f : frozen)
    if (f) f->setUpdatesEnabled(true);
  return ok;
}

HCURSOR LoadCursor(HINSTANCE instance, const char16_t* name) {
  if (instance != nullptr) return nullptr;
  // The name is never read as text. Its pointer value is the id, and the same number becomes the
  // handle that ShapeOf switches on.
  auto id = reinterpret_cast<ULONG_PTR>(name);
  if (id != IDC_ARROW_ID && id != IDC_SIZEWE_ID && id != IDC_SIZENS_ID) return nullptr;
  return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  // A widget changes its cursor only while AskCursor is asking its window; at other times the
  // handle is just remembered for GetCursor. A null cursor hides the pointer.
  if (Window* w = g_cursorWindow ? Find(g_cursorWindow) : nullptr; w && w->widget) {
    if (cursor)
      w->widget->setCursor(ShapeOf(cursor));
    else
      w->widget->setCursor(Qt::BlankCursor);
  }
  return old;
}

HCURSOR GetCursor() { return g_cursor; }

HWND GetNextDlgTabItem(HWND parent, HWND control, BOOL previous) {
  Window* p = Find(parent);
  if (!p || !p->widget) return nullptr;
  std::vector<HWND> order;
  QWidget* start = nullptr;
  for (QObject* o : p->widget->children())
    if (o->isWidgetType()) {
      Window* w = FromObject(o);
      if (w && w->widget == o && w->parent == parent) {
        start = w->widget;
        break;
      }
    }
  if (!start) return nullptr;
  // Walk Qt's focus chain from a child of the parent, keeping the parent's
  // own children, until the walk comes round again.
  QWidget* x = start;
  do {
    Window* w = FromObject(x);
    if (w && w->widget == x && w->parent == parent &&
        std::find(order.begin(), order.end(), w->handle) == order.end())
      order.push_back(w->handle);
    x = x->nextInFocusChain();
  } while (x && x != start);
  auto usable = [&](HWND h) {
    Window* w = Find(h);
    return w && (w->style & WS_TABSTOP) && w->widget->isVisibleTo(p->widget) && w->widget->isEnabled();
  };
  auto at = std::find(order.begin(), order.end(), control);
  // A control that is null or no direct child of the parent has no place in the order, so the
  // first usable child met on the walk is taken, whatever the direction.
  if (at == order.end()) {
    for (HWND h : order)
      if (usable(h)) return h;
    return nullptr;
  }
  std::size_t n = order.size(), i = static_cast<std::size_t>(at - order.begin());
  for (std::size_t k = 1; k <= n; ++k) {
    // With four children and the control at 1, forward tries 2, 3, 0, 1 and backward 0, 3, 2, 1.
    // Adding n first keeps the unsigned subtraction from wrapping. The last step is the control
    // itself, so a lone usable child is its own successor.
    std::size_t j = previous ? (i + n - k) % n : (i + k) % n;
    if (usable(order[j])) return order[j];
  }
  return nullptr;
}

BOOL WantsDialogKey(const MSG* msg) {
  if (msg == nullptr || !Find(msg->hwnd)) return FALSE;
  LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
  if (code & DLGC_WANTALLKEYS) return TRUE;
  return msg->wParam == VK_TAB && (code & DLGC_WANTTAB) ? TRUE : FALSE;
}

BOOL IsDialogMessage(HWND hDlg, MSG* msg) {
  if (msg == nullptr || msg->message != WM_KEYDOWN || msg->wParam != VK_TAB || !Find(hDlg)) return FALSE;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 || WantsDialogKey(msg)) return FALSE;
  // The child of hDlg that holds the message's window (none for hDlg).
  HWND child = nullptr;
  // Climbs to the direct child of the dialog, so that Tab in a window nested inside a control
  // moves on from that control. For a window outside the dialog the climb ends at a child with
  // another parent, and the test below refuses it.
  for (HWND h = msg->hwnd; h && h != hDlg; h = GetParent(h)) child = h;
  if (msg->hwnd != hDlg && (!child || GetParent(child) != hDlg)) return FALSE;
  HWND next = GetNextDlgTabItem(hDlg, child, GetKeyState(VK_SHIFT) < 0);
  if (!next) return FALSE;
  SetFocus(next);
  return TRUE;
}

int SetDlgCtrlID(HWND hWnd, int id) {
  Window* w = Find(hWnd);
  if (!w) return 0;
  int old = static_cast<int>(w->id);
  w->id = static_cast<UINT>(id);
  return old;
}

HDC GetWindowDC(HWND hWnd) {
  if (!Find(hWnd)) return nullptr;
  HDC dc = GetDC(hWnd);
  // PatBlt finds its window through this entry, so it draws on contexts from here and returns
  // FALSE for others. ForgetWindowDC removes the entry.
  if (dc) WindowDCs()[dc] = hWnd;
  return dc;
}

BOOL PatBlt(HDC dc, int x, int y, int cx, int cy, DWORD rop) {
  auto it = WindowDCs().find(dc);
  if (it == WindowDCs().end() || rop != PATINVERT) return FALSE;
  Window* w = Find(it->second);
  if (!w || !w->widget) return FALSE;
  QPointer<InvertOverlay>& ov = Overlays()[w->handle];
  if (!ov) ov = new InvertOverlay(w->widget);
  // A negative width or height is turned into a positive one first, so the same area dragged from
  // another corner can match its earlier rectangle.
  QRect r = QRect(x, y, cx, cy).normalized();
  ov->Toggle(r, ToQColor(DCBrushColor(dc)));
  return TRUE;
}

int lr::ui::InvertedRectCount(HWND hWnd) {
  // Uses find, not the index operator, so that asking adds no entry for the window.
  auto it = Overlays().find(hWnd);
  return it == Overlays().end() || !it->second || !Find(hWnd) ? 0 : static_cast<int>(it->second->items.size());
}

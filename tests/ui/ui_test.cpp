// The user-interface layer on the offscreen platform: handles, sent and
// posted messages, loops, hooks, input translation, the tree view and the
// list box, device contexts, the font object and colour translation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/wrappers.h"
#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/imagelist.h"
#include "ui/input.h"
#include "ui/olefont.h"
#include "ui/window.h"

namespace {

namespace in = lr::ui::input;

// The condition is never true, so events run for the whole time given. The tests use it to let
// posted messages and pending timers come through.
void Pump(int ms = 20) { in::ProcessEventsUntil([] { return false; }, ms); }

// One message with its parameters as plain numbers. A pointer in l may be dead once the message
// has been handled, so the tests compare values or unpack coordinates and do not follow it.
struct Record {
  HWND hwnd;
  UINT msg;
  WPARAM w;
  LPARAM l;
};

// A window that records every message and reflects its children's
// notifications.
class Recorder : public CWindowImpl<Recorder> {
 public:
  std::vector<Record> got;
  // A log shared by several windows, which shows the order of their messages relative to each
  // other; got can tell only the order within one window.
  std::vector<std::string>* log = nullptr;
  std::string name;
  int count(UINT msg) const {
    int n = 0;
    for (const auto& r : got) n += r.msg == msg;
    return n;
  }
  // Searches from the newest record backwards. The pointer goes into got, so it holds only until
  // the next message is recorded, when the vector may move its elements.
  const Record* last(UINT msg) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->msg == msg) return &*it;
    return nullptr;
  }
  BEGIN_MSG_MAP(Recorder)
    MESSAGE_RANGE_HANDLER(0, 0xFFFF, OnAny)
  END_MSG_MAP()

 private:
  LRESULT OnAny(UINT msg, WPARAM w, LPARAM l, BOOL& bHandled) {
    got.push_back({m_hWnd, msg, w, l});
    // Only creation and the two steps of destruction go into the shared log.
    if (log && (msg == WM_CREATE || msg == WM_DESTROY || msg == WM_NCDESTROY))
      log->push_back(name + (msg == WM_CREATE ? " create" : msg == WM_DESTROY ? " destroy" : " ncdestroy"));
    // Recording must not change behaviour, so each message stays unhandled and goes on to the
    // default processing.
    bHandled = FALSE;
    return 0;
  }
};

// ---- handles and messages ------------------------------------------------------------
TEST(Windows, DestroyedHandlesAnswerNoSuchWindowAndAreNotReused) {
  std::vector<std::string> log;
  Recorder parent, child;
  // Both names and the log must be set before Create, as WM_CREATE is already sent during that
  // call.
  parent.log = child.log = &log;
  parent.name = "parent";
  child.name = "child";
  HWND p = parent.Create(nullptr, RECT{10, 10, 210, 110}, u"P", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND c = child.Create(p, RECT{5, 5, 50, 50}, nullptr, WS_CHILD | WS_VISIBLE, 0, 7);
  ASSERT_TRUE(p && c);
  EXPECT_EQ(p, GetParent(c));
  EXPECT_EQ(c, GetDlgItem(p, 7));
  EXPECT_TRUE(IsChild(p, c));
  // A top-level window's rectangle is its client area's place (its frame
  // and caption are the window system's, outside it); the child's client
  // origin lies inside the parent's client area.
  POINT parentOrigin{0, 0}, origin{0, 0};
  ClientToScreen(p, &parentOrigin);
  ClientToScreen(c, &origin);
  EXPECT_EQ(10, parentOrigin.x);
  EXPECT_EQ(10, parentOrigin.y);
  // The child was placed at (5, 5) in a client area that starts at (10, 10), so its origin on the
  // screen is (15, 15).
  EXPECT_EQ(parentOrigin.x + 5, origin.x);
  EXPECT_EQ(parentOrigin.y + 5, origin.y);
  ASSERT_TRUE(DestroyWindow(p));
  // WM_DESTROY goes from the parent down to the child, while WM_NCDESTROY finishes the child
  // before its parent.
  EXPECT_EQ((std::vector<std::string>{"parent create", "child create", "parent destroy", "child destroy",
                                      "child ncdestroy", "parent ncdestroy"}),
            log);
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(c));
  // The objects outlive their windows, and the handle in them is cleared on destruction.
  EXPECT_EQ(nullptr, parent.m_hWnd);
  EXPECT_EQ(nullptr, child.m_hWnd);
  RECT r{};
  EXPECT_FALSE(GetWindowRect(p, &r));
  // Sending to a dead handle returns 0 and posting reports failure; neither reaches a window.
  EXPECT_EQ(0, SendMessage(p, WM_USER, 1, 2));
  EXPECT_FALSE(PostMessage(p, WM_USER));
  EXPECT_FALSE(DestroyWindow(p));
  Recorder next;
  HWND n = next.Create(nullptr, RECT{0, 0, 10, 10});
  // A window made right afterwards must not get either of the old values, or code still holding
  // one would reach a stranger.
  EXPECT_NE(p, n);
  EXPECT_NE(c, n);
}

TEST(Windows, PostedMessagesArriveInOrderAndNotAfterTheirWindowIsGone) {
  Recorder a, b;
  a.Create(nullptr, RECT{0, 0, 50, 50});
  b.Create(nullptr, RECT{0, 0, 50, 50});
  // The posts to the two windows alternate, so the message for b is queued between the two for a.
  PostMessage(a, WM_USER + 1, 1);
  PostMessage(b, WM_USER + 2);
  PostMessage(a, WM_USER + 1, 2);
  EXPECT_EQ(0, a.count(WM_USER + 1));  // posted, not sent
  // Destroyed with its message still in the queue: that message must vanish without disturbing its
  // neighbours.
  b.DestroyWindow();
  Pump();
  ASSERT_EQ(2, a.count(WM_USER + 1));
  EXPECT_EQ(0, b.count(WM_USER + 2));
  std::vector<WPARAM> order;
  for (const auto& r : a.got)
    if (r.msg == WM_USER + 1) order.push_back(r.w);
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), order);
  // A sent message is handled before the call returns, so the record is there without pumping.
  EXPECT_EQ(LRESULT{0}, a.SendMessage(WM_USER + 3, 5, 6));
  EXPECT_EQ(WPARAM{5}, a.last(WM_USER + 3)->w);
}

// ---- loops ---------------------------------------------------------------------------
TEST(Loops, QuitEndsTheNestedLoopAndThenTheOuterOne) {
  bool nestedQuit = false;
  // Starts at a value that the nested loop is not expected to return, so a loop that never ran is
  // noticed.
  int nestedCode = -1;
  // The callback runs inside the outer loop started below, which makes the loop in it a nested
  // one.
  in::RunSoon([&] {
    lr::ui::MessageLoop nested(nullptr);
    in::RunSoon([] { PostQuitMessage(9); });
    nestedCode = nested.Run();
    nestedQuit = nested.QuitReceived();
  });
  // A single quit message ends both loops. The nested one returns 0 and merely notes that it saw
  // the quit, while the code 9 comes out of the outer loop.
  EXPECT_EQ(9, lr::ui::RunMessageLoop());
  EXPECT_TRUE(nestedQuit);
  EXPECT_EQ(0, nestedCode);
}

TEST(Loops, ThreadMessagesOfANestedLoopReachTheOuterLoopAfterIt) {
  std::vector<std::string> order;
  Recorder w;
  w.Create(nullptr, RECT{0, 0, 50, 50});
  in::RunSoon([&] {
    // The filter needs the loop it belongs to, which is still under construction when the lambda
    // is written. The pointer is filled in right after construction and before Run, so the filter
    // finds it set.
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop nested([&](MSG& m) {
      if (m.message == WM_USER + 9) {
        self->End(4);
        // Returning false keeps the message from being dispatched; true lets the loop go on with
        // it.
        return false;
      }
      return true;
    });
    self = &nested;
    // Without a window the message goes to the thread. The nested loop cannot dispatch it to
    // anyone, so it has to be kept for the outer loop.
    PostMessage(nullptr, WM_APP + 1, 1);
    PostMessage(w, WM_USER + 5);  // a window's message is dispatched in the loop
    PostMessage(nullptr, WM_APP + 1, 2);
    // Posted last, so by the time the filter ends the loop with code 4, the three messages before
    // it have been through.
    PostMessage(nullptr, WM_USER + 9);
    int code = nested.Run();
    // Written before the outer loop gets control again, so this entry must come before both thread
    // messages in the expected order.
    order.push_back("nested ended " + std::to_string(code) + " window got " + std::to_string(w.count(WM_USER + 5)));
    in::RunSoon([] { PostQuitMessage(0); });
  });
  lr::ui::RunMessageLoop([&](const MSG& m) {
    // The outer loop's function sees the thread messages that the nested loop left over, still in
    // the order of posting.
    if (m.message == WM_APP + 1) order.push_back("thread " + std::to_string(m.wParam));
  });
  EXPECT_EQ((std::vector<std::string>{"nested ended 4 window got 1", "thread 1", "thread 2"}), order);
}

TEST(Loops, FilterSendsAMessageToAnotherWindow) {
  Recorder from, to;
  from.Create(nullptr, RECT{0, 0, 50, 50});
  to.Create(nullptr, RECT{0, 0, 50, 50});
  in::RunSoon([&] {
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop loop([&](MSG& m) {
      // The filter gets the message by reference, so changing its window here changes where it is
      // dispatched.
      if (m.hwnd == from.m_hWnd && m.message == WM_USER + 1) m.hwnd = to;
      // Posting order ensures that the redirected message has passed before this one ends the
      // loop.
      if (m.message == WM_USER + 2) self->End(0);
      return true;
    });
    self = &loop;
    PostMessage(from, WM_USER + 1);
    PostMessage(from, WM_USER + 2);
    loop.Run();
  });
  // Drives the callback and the loop nested in it; 100 ms is the whole time allowed for both.
  Pump(100);
  EXPECT_EQ(0, from.count(WM_USER + 1));
  EXPECT_EQ(1, to.count(WM_USER + 1));
}

TEST(Loops, APressHeldBackByTheFilterReachesItsWindowWhenDispatchedAfterTheLoop) {
  Recorder target, other;
  target.Create(nullptr, RECT{0, 0, 60, 60}, nullptr, WS_VISIBLE);
  other.Create(nullptr, RECT{100, 0, 160, 60}, nullptr, WS_VISIBLE);
  Pump();
  // Lives outside the loop and its filter, because a held press is dispatched only after the loop
  // has ended.
  lr::ui::HeldInput held;
  // The value -1 means that the loop has not finished; any count from 0 up ends the wait below.
  int duringLoop = -1;
  // Both start as true, the opposite of what is expected, so a filter that never ran fails the
  // test.
  bool heldPosted = true, heldEmpty = true;
  in::RunSoon([&] {
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop loop([&](MSG& m) {
      if (m.message == WM_USER + 5) heldPosted = held.Hold(m);  // no input: nothing held
      if (m.message != WM_LBUTTONDOWN) return true;
      // Read before Hold, to show that the refused posted message had left nothing behind.
      heldEmpty = held.Held();
      EXPECT_TRUE(held.Hold(m));
      self->End(0);
      // The press is kept from its window inside the loop; the copy in held is now what is left of
      // it.
      return false;
    });
    self = &loop;
    PostMessage(other, WM_USER + 5);
    // The press comes 10 ms later, when the loop below is already running and its filter can catch
    // it.
    in::RunSoon([&] { in::MouseDown(target, POINT{7, 9}); }, 10);
    loop.Run();
    // Taken as soon as the loop returns: the window must not have seen the press by then.
    duringLoop = target.count(WM_LBUTTONDOWN);
  });
  in::ProcessEventsUntil([&] { return duringLoop >= 0; }, 2000);
  EXPECT_EQ(0, duringLoop);
  EXPECT_FALSE(heldPosted);
  EXPECT_FALSE(heldEmpty);
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(UINT{WM_LBUTTONDOWN}, held.Message().message);
  EXPECT_TRUE(held.Dispatch());
  // The release completes the click that the late dispatch began, so no button stays pressed for
  // what follows.
  in::MouseUp(target, POINT{7, 9});
  ASSERT_EQ(1, target.count(WM_LBUTTONDOWN));
  // The press keeps its client position, with x = 7 in the low word and y = 9 in the high word.
  EXPECT_EQ(MAKELPARAM(7, 9), target.last(WM_LBUTTONDOWN)->l);
  EXPECT_FALSE(held.Held());
  EXPECT_FALSE(held.Dispatch());  // once only
  // A press whose window went is not dispatched.
  in::RunSoon([&] {
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop loop([&](MSG& m) {
      if (m.message != WM_LBUTTONDOWN) return true;
      held.Hold(m);
      self->End(0);
      return false;
    });
    self = &loop;
    in::RunSoon([&] { in::MouseDown(other, POINT{3, 3}); }, 10);
    loop.Run();
  });
  in::ProcessEventsUntil([&] { return held.Held(); }, 2000);
  // The button is released while its window still exists; only then is the window destroyed under
  // the held press.
  in::MouseUp(other, POINT{3, 3});
  other.DestroyWindow();
  // The press is still held at this point, so what makes the dispatch fail is the missing window.
  EXPECT_FALSE(held.Dispatch());
}

// ---- hooks ----------------------------------------------------------------------------
std::vector<UINT> g_seen;
// Hook procedures are plain functions without a context argument, so what they see goes into
// globals, which the test clears before each part.
std::vector<UINT> g_sent;
// The handles the two hook procedures pass on to CallNextHookEx, set when the hooks are installed.
HHOOK g_first = nullptr, g_second = nullptr;
LRESULT FirstHook(int code, WPARAM w, LPARAM l) {
  // For WH_GETMESSAGE the last parameter points to the queued MSG.
  g_seen.push_back(reinterpret_cast<MSG*>(l)->message);
  return CallNextHookEx(g_first, code, w, l);
}
LRESULT SecondHook(int code, WPARAM w, LPARAM l) {
  // The added 1000 tells the two hooks apart in the shared list: WM_USER + 3 is 1027, noted here
  // as 2027 and by the first hook as 1027.
  g_seen.push_back(reinterpret_cast<MSG*>(l)->message + 1000);
  return CallNextHookEx(g_second, code, w, l);
}
LRESULT SentHook(int code, WPARAM w, LPARAM l) {
  // For WH_CALLWNDPROC the last parameter points to a CWPSTRUCT, which is laid out differently
  // from MSG.
  g_sent.push_back(reinterpret_cast<CWPSTRUCT*>(l)->message);
  return CallNextHookEx(nullptr, code, w, l);
}

TEST(Hooks, SeeMessagesInChainUntilRemoved) {
  Recorder w;
  w.Create(nullptr, RECT{0, 0, 50, 50});
  g_seen.clear();
  g_first = SetWindowsHookEx(WH_GETMESSAGE, FirstHook, nullptr, GetCurrentThreadId());
  g_second = SetWindowsHookEx(WH_GETMESSAGE, SecondHook, nullptr, GetCurrentThreadId());
  {
    // The hook lasts as long as this block. The message sent after it must leave the list at one
    // entry.
    lr::ui::ScopedHook sent(WH_CALLWNDPROC, SentHook);
    g_sent.clear();
    w.SendMessage(WM_USER + 7);
    EXPECT_EQ((std::vector<UINT>{WM_USER + 7}), g_sent);
  }
  w.SendMessage(WM_USER + 8);
  EXPECT_EQ(1u, g_sent.size());
  // The other two hooks watch the queue, so this time the message is posted and then pumped.
  PostMessage(w, WM_USER + 3);
  Pump();
  // The newest hook first, then the one before it.
  EXPECT_EQ((std::vector<UINT>{WM_USER + 3 + 1000, WM_USER + 3}), g_seen);
  EXPECT_TRUE(UnhookWindowsHookEx(g_first));
  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  // A handle that has been removed already is refused.
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  g_seen.clear();
  PostMessage(w, WM_USER + 3);
  Pump();
  EXPECT_TRUE(g_seen.empty());
  // 99 is no hook type, so nothing is installed and there is no handle to remove.
  EXPECT_EQ(nullptr, SetWindowsHookEx(99, FirstHook, nullptr, 0));
}

// ---- input ----------------------------------------------------------------------------
TEST(Input, KeysAndClicksBecomeTheirMessages) {
  Recorder w;
  ASSERT_TRUE(w.Create(nullptr, RECT{20, 20, 220, 170}, u"Input", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  in::KeyClick(w, 'A', in::kShift);
  ASSERT_TRUE(w.last(WM_KEYDOWN));
  // The key message carries the virtual key; the character message carries what Shift makes of it.
  EXPECT_EQ(WPARAM{'A'}, w.last(WM_KEYDOWN)->w);
  ASSERT_TRUE(w.last(WM_CHAR));
  EXPECT_EQ(WPARAM{'A'}, w.last(WM_CHAR)->w);
  EXPECT_TRUE(w.last(WM_KEYUP));
  in::KeyClick(w, VK_DOWN);
  EXPECT_EQ(WPARAM{VK_DOWN}, w.last(WM_KEYDOWN)->w);
  // With Alt held the key arrives as a system key message and not as WM_KEYDOWN.
  in::KeyClick(w, 'F', in::kAlt);
  ASSERT_TRUE(w.last(WM_SYSKEYDOWN));
  EXPECT_EQ(WPARAM{'F'}, w.last(WM_SYSKEYDOWN)->w);
  // This bit of the second parameter says that Alt was down with the key.
  EXPECT_TRUE(w.last(WM_SYSKEYDOWN)->l & KF_ALTDOWN_LPARAM);
  in::Click(w, POINT{30, 40});
  ASSERT_TRUE(w.last(WM_LBUTTONDOWN));
  EXPECT_EQ(30, GET_X_LPARAM(w.last(WM_LBUTTONDOWN)->l));
  EXPECT_EQ(40, GET_Y_LPARAM(w.last(WM_LBUTTONDOWN)->l));
  EXPECT_TRUE(w.last(WM_LBUTTONUP));
  // The border the layer draws for a popup frame (a WS_CHILD window of the
  // desktop): a non-client click with the hit code and the screen point.
  Recorder popup;
  ASSERT_TRUE(popup.Create(GetDesktopWindow(), RECT{300, 20, 400, 120}, nullptr,
                           WS_CHILD | WS_THICKFRAME | WS_VISIBLE, WS_EX_TOOLWINDOW));
  // The point is 2 pixels left of the client area, which puts it in the left border.
  in::Click(popup, POINT{-2, 30});
  ASSERT_TRUE(popup.last(WM_NCLBUTTONDOWN));
  EXPECT_EQ(WPARAM(HTLEFT), popup.last(WM_NCLBUTTONDOWN)->w);
  // Non-client messages carry screen coordinates, so the expected point is converted from the
  // client point first.
  POINT screen{-2, 30};
  ClientToScreen(popup, &screen);
  EXPECT_EQ(screen.x, GET_X_LPARAM(popup.last(WM_NCLBUTTONDOWN)->l));
  in::Wheel(w, POINT{10, 10}, -WHEEL_DELTA);
  ASSERT_TRUE(w.last(WM_MOUSEWHEEL));
  // The turn is a signed value in the high word; turning towards the user gives a negative delta.
  EXPECT_EQ(-WHEEL_DELTA, GET_WHEEL_DELTA_WPARAM(w.last(WM_MOUSEWHEEL)->w));
  // Leaving and coming back are told by the same message, with FALSE and TRUE as its first
  // parameter.
  in::SwitchApplication(false);
  ASSERT_TRUE(w.last(WM_ACTIVATEAPP));
  EXPECT_EQ(WPARAM{FALSE}, w.last(WM_ACTIVATEAPP)->w);
  in::SwitchApplication(true);
  EXPECT_EQ(WPARAM{TRUE}, w.last(WM_ACTIVATEAPP)->w);
}

// ---- tree view ------------------------------------------------------------------------
class TreeParent : public CWindowImpl<TreeParent> {
 public:
  // What set off each change of selection, in order, as the TVC_ value from the notification.
  std::vector<UINT> causes;
  // The data of each newly selected item, in step with causes.
  std::vector<LPARAM> newData;
  BEGIN_MSG_MAP(TreeParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
    if (nm->hdr.code == TVN_SELCHANGED) {
      causes.push_back(nm->action);
      newData.push_back(nm->itemNew.lParam);
    }
    return 0;
  }
};

TEST(TreeView, ItemsNavigationAndSelectionWithItsCause) {
  TreeParent parent;
  parent.Create(nullptr, RECT{30, 30, 330, 330}, nullptr, WS_POPUP | WS_VISIBLE);
  CTreeViewCtrl tree;
  ASSERT_TRUE(tree.Create(parent, RECT{0, 0, 300, 300}, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT));
  HTREEITEM b = tree.InsertItem(u"b", TVI_ROOT, TVI_LAST);
  // The order of making is not the order shown. TVI_FIRST puts a before b, and b0 before b1
  // further down.
  HTREEITEM a = tree.InsertItem(u"a", TVI_ROOT, TVI_FIRST);
  HTREEITEM b1 = tree.InsertItem(u"b1 – ü", b, TVI_LAST);
  HTREEITEM b0 = tree.InsertItem(u"b0", b, TVI_FIRST);
  // Set before the selection, because the notification hands the item's data to the parent.
  tree.SetItemData(b1, 41);
  EXPECT_EQ(a, tree.GetRootItem());
  EXPECT_EQ(b, tree.GetNextSiblingItem(a));
  EXPECT_EQ(b0, tree.GetChildItem(b));
  EXPECT_EQ(b1, tree.GetNextSiblingItem(b0));
  EXPECT_EQ(b, tree.GetParentItem(b1));
  EXPECT_EQ(nullptr, tree.GetNextSiblingItem(b1));
  EXPECT_EQ(u"b1 – ü", tree.GetItemText(b1));
  EXPECT_EQ(4u, tree.GetCount());
  RECT r{};
  EXPECT_FALSE(tree.GetItemRect(b1, &r, TRUE));  // below a collapsed item
  // Selecting in code: ancestors expand, the cause is unknown.
  ASSERT_TRUE(tree.SelectItem(b1));
  EXPECT_TRUE(tree.IsExpanded(b));
  EXPECT_EQ(b1, tree.GetSelectedItem());
  ASSERT_TRUE(tree.GetItemRect(b1, &r, TRUE));
  // The whole row starts at the left edge, the label behind the indent of its level.
  RECT row{};
  tree.GetItemRect(b1, &row, FALSE);
  EXPECT_GT(r.left, row.left);  // the label is indented
  // By mouse and by keyboard.
  RECT ra{};
  tree.GetItemRect(a, &ra, TRUE);
  // The middle of the label is clicked, clear of the expand button beside it.
  in::Click(tree, POINT{(ra.left + ra.right) / 2, (ra.top + ra.bottom) / 2});
  EXPECT_EQ(a, tree.GetSelectedItem());
  EXPECT_EQ(a, tree.HitTest(POINT{(ra.left + ra.right) / 2, (ra.top + ra.bottom) / 2}));
  // The Down key goes from a to the next visible item, which is b.
  in::KeyClick(tree, VK_DOWN);
  EXPECT_EQ(b, tree.GetSelectedItem());
  EXPECT_EQ((std::vector<UINT>{TVC_UNKNOWN, TVC_BYMOUSE, TVC_BYKEYBOARD}), parent.causes);
  // The first change selected b1, so the first data value is the 41 stored for it.
  EXPECT_EQ(41, parent.newData[0]);
  // Handles of deleted items are refused.
  tree.DeleteAllItems();
  EXPECT_EQ(0u, tree.GetCount());
  // The handle of a deleted item gets a plain refusal, or an empty text when one is asked for.
  EXPECT_FALSE(tree.SetItemData(b1, 1));
  EXPECT_EQ(u"", tree.GetItemText(b1));
}

// The check boxes of a tree: state images from a strip, drawn left of the
// label, hit-tested, and a click on them told to the parent.
class ClickParent : public CWindowImpl<ClickParent> {
 public:
  // Counts NM_CLICK notifications.
  int clicks = 0;
  // The virtual keys from TVN_KEYDOWN, in order.
  std::vector<WORD> keys;
  BEGIN_MSG_MAP(ClickParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (hdr->code == NM_CLICK) ++clicks;
    // The pointer is read as a key notification only after the code has shown that it is one.
    if (hdr->code == TVN_KEYDOWN) keys.push_back(reinterpret_cast<NMTVKEYDOWN*>(l)->wVKey);
    return 0;
  }
};

TEST(TreeView, StateImagesAreDrawnHitTestedAndClicked) {
  // Two 16x16 state images: red (unchecked) and green (checked).
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 32, 16);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, strip);
  RECT left{0, 0, 16, 16}, right{16, 0, 32, 16};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &left, red);
  FillRect(dc, &right, green);
  // The strip must be out of the context before the image list reads it and the test deletes it.
  DeleteDC(dc);
  CImageList states;
  // CLR_NONE means no mask, so all 16 columns of an image are drawn opaque.
  ASSERT_TRUE(states.CreateFromBitmap(strip, 16, CLR_NONE));
  ClickParent parent;
  parent.Create(nullptr, RECT{30, 30, 330, 330}, nullptr, WS_POPUP | WS_VISIBLE);
  CTreeViewCtrl tree;
  ASSERT_TRUE(tree.Create(parent, RECT{0, 0, 300, 300}, WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT));
  // The call returns the list set before, and a new tree has none.
  EXPECT_EQ(nullptr, tree.SetImageList(states, TVSIL_STATE));
  HTREEITEM table = tree.InsertItem(u"table", TVI_ROOT, TVI_LAST);
  HTREEITEM a = tree.InsertItem(u"a", table, TVI_LAST);
  HTREEITEM b = tree.InsertItem(u"b", table, TVI_LAST);
  // The state image number sits in bits 12 to 15 of the item state, so 1 becomes 0x1000. As the
  // pixels below show, number 1 gives the red image and 2 the green one; 0 means no image.
  tree.SetItemState(a, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
  tree.SetItemState(b, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
  // Until the table is open, a and b have no rectangles to ask for.
  tree.Expand(table);
  EXPECT_EQ(INDEXTOSTATEIMAGEMASK(2), tree.GetItemState(b, TVIS_STATEIMAGEMASK));
  EXPECT_EQ(UINT{TVIS_EXPANDED}, tree.GetItemState(table, TVIS_EXPANDED));
  RECT la{}, lt{}, rowB{};
  ASSERT_TRUE(tree.GetItemRect(a, &la, TRUE));
  ASSERT_TRUE(tree.GetItemRect(table, &lt, TRUE));
  ASSERT_TRUE(tree.GetItemRect(b, &rowB, TRUE));
  UINT flags = 0;
  // The box is 16 wide and ends where the label begins, so 8 to the left is its middle.
  POINT onBox{la.left - 8, (la.top + la.bottom) / 2};
  EXPECT_EQ(a, tree.HitTest(onBox, &flags));
  EXPECT_EQ(UINT{TVHT_ONITEMSTATEICON}, flags);
  EXPECT_EQ(a, tree.HitTest(POINT{la.left + 2, onBox.y}, &flags));
  EXPECT_EQ(UINT{TVHT_ONITEMLABEL}, flags);
  // The table item has no state image: no room for one.
  tree.HitTest(POINT{lt.left - 2, (lt.top + lt.bottom) / 2}, &flags);
  EXPECT_NE(UINT{TVHT_ONITEMSTATEICON}, flags);
  HBITMAP shot = in::GrabWindow(tree);
  // The grab is sampled in the middle of each box: red for a, green for b.
  EXPECT_EQ(RGB(255, 0, 0), GetBitmapPixel(shot, la.left - 8, onBox.y));
  EXPECT_EQ(RGB(0, 255, 0), GetBitmapPixel(shot, rowB.left - 8, (rowB.top + rowB.bottom) / 2));
  DeleteObject(shot);
  // A click on the box reaches the parent as an ordinary NM_CLICK; where it fell has to be found
  // by a hit test.
  in::Click(tree, onBox);
  EXPECT_EQ(1, parent.clicks);
  in::KeyClick(tree, VK_SPACE);
  EXPECT_EQ((std::vector<WORD>{VK_SPACE}), parent.keys);
  // The tree goes before the image list it draws from, and the list remains the test's to destroy.
  tree.DestroyWindow();
  states.Destroy();
  DeleteObject(strip);
  DeleteObject(red);
  DeleteObject(green);
}

// Items whose text the parent gives each time it is needed.
class DispInfoParent : public CWindowImpl<DispInfoParent> {
 public:
  std::u16string prefix = u"col";
  // How many times the tree has asked for a text; the end of the test relies on it standing still.
  int asked = 0;
  BEGIN_MSG_MAP(DispInfoParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* di = reinterpret_cast<NMTVDISPINFO*>(l);
    // Answers only requests that want the text; any other notification gets 0.
    if (di->hdr.code != TVN_GETDISPINFO || !(di->item.mask & TVIF_TEXT)) return 0;
    ++asked;
    // One digit is made from the item's data, so data 3 gives the digit 3. This works for the
    // values 0 to 9.
    std::u16string text = prefix + u" №" + std::u16string(1, static_cast<char16_t>(u'0' + di->item.lParam));
    // cchTextMax counts the closing zero. In a buffer of 10 at most 9 characters are copied, and
    // the zero goes behind the last one.
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(di->item.cchTextMax - 1));
    std::copy_n(text.data(), n, di->item.pszText);
    di->item.pszText[n] = 0;
    return 0;
  }
};

TEST(TreeView, CallbackTextsComeFromTheParent) {
  DispInfoParent parent;
  parent.Create(nullptr, RECT{30, 30, 330, 330}, nullptr, WS_POPUP | WS_VISIBLE);
  CTreeViewCtrl tree;
  ASSERT_TRUE(tree.Create(parent, RECT{0, 0, 300, 300}, WS_CHILD | WS_VISIBLE));
  HTREEITEM a = tree.InsertItem(LPSTR_TEXTCALLBACK, TVI_ROOT, TVI_LAST);
  tree.SetItemData(a, 3);
  HTREEITEM b = tree.InsertItem(u"plain", TVI_ROOT, TVI_LAST);
  EXPECT_EQ(u"col №3", tree.GetItemText(a));
  EXPECT_EQ(u"plain", tree.GetItemText(b));
  RECT before{}, after{};
  // The same rectangle is asked for twice with nothing but the parent's prefix changed between.
  // The wider result shows that the tree asks anew and keeps no old text or width.
  tree.GetItemRect(a, &before, TRUE);
  parent.prefix = u"a much longer name";
  tree.GetItemRect(a, &after, TRUE);
  EXPECT_GT(RectWidth(after), RectWidth(before));
  EXPECT_EQ(u"a much longer name №3", tree.GetItemText(a));
  EXPECT_GT(parent.asked, 0);
  // A destroyed tree whose widget Qt deletes later (its layout timer may
  // still run) asks its parent nothing more.
  tree.Invalidate();
  tree.DestroyWindow();
  int asked = parent.asked;
  // Sixty milliseconds let late timers and paint events run before the count is compared.
  Pump(60);
  EXPECT_EQ(asked, parent.asked);
}

// A tree view's WM_PAINT goes to its message maps first. The standard
// handling with a context (DefWindowProc with the context as wParam) draws
// the tree into that context in client coordinates, custom drawing stages
// included; a map that draws nothing leaves the tree undrawn.
class RowPainter : public CWindowImpl<RowPainter> {
 public:
  // Whether the latest CDDS_PREPAINT came with a device context.
  bool prepaintContext = false;
  BEGIN_MSG_MAP(RowPainter)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL& handled) {
    auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(l);
    // Other notifications are left unhandled and take their default way.
    if (cd->nmcd.hdr.code != NM_CUSTOMDRAW) {
      handled = FALSE;
      return 0;
    }
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
      prepaintContext = cd->nmcd.hdc != nullptr;
      // Asks for the item stages but not for a post-paint one.
      return CDRF_NOTIFYITEMDRAW;
    }
    if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
    // Fills the row's rectangle, so a red pixel shows that the custom-draw stages ran in the
    // context under test.
    FillRect(cd->nmcd.hdc, &cd->nmcd.rc, red);
    DeleteObject(red);
    // The row is complete; without this answer the tree would draw its own item over the red.
    return CDRF_SKIPDEFAULT;
  }
};

class PaintMap : public CWindowImpl<PaintMap> {
 public:
  // How a WM_PAINT is answered: kPass leaves it to the tree, kBuffer has the tree draw into a
  // bitmap and copies that to the window, kNothing draws nothing at all.
  enum Mode { kBuffer, kNothing, kPass } mode = kPass;
  int paints = 0;
  // Pixels read from the memory bitmap in kBuffer, at the points row and back.
  COLORREF bufferRow = CLR_NONE, bufferBack = CLR_NONE;
  // Client coordinates of the two samples, set by the test before it paints.
  POINT row{}, back{};
  BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM, LPARAM, LRESULT& result) override {
    // FALSE sends the message on to the tree's own procedure; in kPass it is not counted either.
    if (msg != WM_PAINT || mode == kPass) return FALSE;
    ++paints;
    PAINTSTRUCT ps{};
    // The begin and end calls are made for kNothing as well, because they mark the window as
    // painted; otherwise the paint request would stay open.
    HDC dc = BeginPaint(h, &ps);
    if (mode == kBuffer) {
      RECT c{};
      ::GetClientRect(h, &c);
      HDC mem = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, RectWidth(c), RectHeight(c));
      // The previous bitmap is kept, as the new one can be deleted only after it has been taken
      // out of the context.
      HGDIOBJ old = SelectObject(mem, bitmap);
      ::DefWindowProc(h, WM_PAINT, reinterpret_cast<WPARAM>(mem), 0);
      // Read before the copy to the window, so the colours show that the tree drew into the buffer
      // itself.
      bufferRow = GetBitmapPixel(bitmap, row.x, row.y);
      bufferBack = GetBitmapPixel(bitmap, back.x, back.y);
      BitBlt(dc, 0, 0, RectWidth(c), RectHeight(c), mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
      DeleteObject(bitmap);
    }
    EndPaint(h, &ps);
    result = 0;
    return TRUE;
  }
};

TEST(TreeView, PaintReachesTheMapsAndDrawsIntoTheContextGiven) {
  RowPainter parent;
  parent.Create(nullptr, RECT{30, 30, 330, 230}, nullptr, WS_POPUP | WS_VISIBLE);
  CTreeViewCtrl tree;
  ASSERT_TRUE(tree.Create(parent, RECT{0, 0, 300, 200}, WS_CHILD | WS_VISIBLE));
  // A background unlike the window's default, so an undrawn tree cannot pass for a drawn one.
  tree.SetBkColor(RGB(0, 0, 200));
  HTREEITEM second = nullptr;
  // After the loop, second is the handle of the last item, the one with the text "two".
  for (const char16_t* t : {u"one", u"two"}) second = tree.InsertItem(t, TVI_ROOT, TVI_LAST);
  PaintMap map;
  ASSERT_TRUE(map.SubclassWindow(tree));
  RECT r{};
  ASSERT_TRUE(tree.GetItemRect(second, &r, FALSE));
  map.row = POINT{r.left + 5, (r.top + r.bottom) / 2};
  // Far below the two rows in a tree 200 high, so this pixel shows bare background.
  map.back = POINT{150, 190};
  struct Case {
    PaintMap::Mode mode;
    bool drawn;
  };
  for (const Case& c : {Case{PaintMap::kPass, true}, Case{PaintMap::kBuffer, true}, Case{PaintMap::kNothing, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    map.mode = c.mode;
    // Reset for each mode, so what an earlier round left cannot satisfy a later one.
    map.paints = 0;
    parent.prepaintContext = false;
    HBITMAP shot = in::GrabWindow(tree);
    COLORREF rowPixel = GetBitmapPixel(shot, map.row.x, map.row.y);
    COLORREF backPixel = GetBitmapPixel(shot, map.back.x, map.back.y);
    DeleteObject(shot);
    // Only the two modes that answer the message themselves count paints.
    EXPECT_EQ(c.mode != PaintMap::kPass, map.paints > 0);
    EXPECT_EQ(c.drawn, rowPixel == RGB(220, 0, 0));
    EXPECT_EQ(c.drawn, backPixel == RGB(0, 0, 200));
    EXPECT_EQ(c.drawn, parent.prepaintContext);  // the stage comes with its context
    if (c.mode == PaintMap::kBuffer) {
      EXPECT_EQ(RGB(220, 0, 0), map.bufferRow);
      EXPECT_EQ(RGB(0, 0, 200), map.bufferBack);
    }
  }
  map.UnsubclassWindow();
}

// ---- list box ---------------------------------------------------------------------------
class OwnerDrawList : public CWindowImpl<OwnerDrawList, CListBox> {
 public:
  int measured = 0;
  std::vector<std::pair<UINT, bool>> drawn;
  // Owned by the list and freed in the destructor. OnColor hands out the same brush each time, so
  // it has to last as long as the list may paint.
  HBRUSH brush = CreateSolidBrush(RGB(10, 200, 30));
  ~OwnerDrawList() { DeleteObject(brush); }
  BEGIN_MSG_MAP(OwnerDrawList)
    MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasure)
    MESSAGE_HANDLER(OCM_DRAWITEM, OnDraw)
    MESSAGE_HANDLER(OCM_CTLCOLORLISTBOX, OnColor)
  END_MSG_MAP()

 private:
  LRESULT OnMeasure(UINT, WPARAM, LPARAM l, BOOL&) {
    ++measured;
    LOGFONT lf{};
    GetObjectFont(GetFont(), &lf);
    // A negative font height is the character height. -30 gives 30 + 4 = 34, while a font without
    // such a height falls back to 10 + 4 = 14.
    reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = static_cast<UINT>(lf.lfHeight < 0 ? -lf.lfHeight : 10) + 4;
    return TRUE;
  }
  LRESULT OnDraw(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    // Notes the row number and whether it was drawn as selected.
    drawn.emplace_back(d->itemID, (d->itemState & ODS_SELECTED) != 0);
    HBRUSH b = CreateSolidBrush((d->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 0, 200));
    FillRect(d->hDC, &d->rcItem, b);
    DeleteObject(b);
    return TRUE;
  }
  // Returns the brush for the list's background, where no row covers it.
  LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(brush); }
};

class Reflector : public CWindowImpl<Reflector> {
 public:
  // Sends the notifications of a child back to that child as OCM_ messages. Without it the
  // handlers of OwnerDrawList would not be reached.
  BEGIN_MSG_MAP(Reflector)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

TEST(ListBox, OwnerDrawnListMeasuresWithItsFontAndDrawsThroughItsOwner) {
  Reflector parent;
  parent.Create(nullptr, RECT{50, 50, 250, 250}, nullptr, WS_POPUP | WS_VISIBLE);
  OwnerDrawList list;
  ASSERT_TRUE(list.Create(parent, RECT{0, 0, 200, 200}, nullptr, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 0, 3));
  // The row height is asked for once at creation and again when the font changes, because
  // OnMeasure derives it from the font.
  EXPECT_EQ(1, list.measured);
  LOGFONT lf{};
  lf.lfHeight = -30;
  HFONT big = CreateFontIndirect(&lf);
  list.SetFont(big);
  EXPECT_EQ(2, list.measured);
  EXPECT_EQ(34, list.GetItemHeight(0));
  EXPECT_EQ(0, list.AddString(u"one"));
  EXPECT_EQ(1, list.AddString(u"two"));
  // Inserting at 1 moves "two" to row 2, the row that gets the data next.
  EXPECT_EQ(1, list.InsertString(1, u"between"));
  list.SetItemData(2, 77);
  EXPECT_EQ(std::uintptr_t{77}, list.GetItemData(2));
  // No row is selected until the code selects one.
  EXPECT_EQ(LB_ERR, list.GetCurSel());
  list.SetCurSel(1);
  EXPECT_EQ(1, list.GetCurSel());
  RECT r1{};
  list.GetItemRect(1, &r1);
  EXPECT_EQ(34, RectHeight(r1));
  BOOL outside = TRUE;
  // Rows are 34 high, so row 1 spans 34 to 68, and 3 pixels below its top is inside it.
  EXPECT_EQ(1u, list.ItemFromPoint(POINT{5, r1.top + 3}, outside));
  EXPECT_FALSE(outside);
  // Three rows end at 102, so y = 190 lies below the last one and is told as outside.
  list.ItemFromPoint(POINT{5, 190}, outside);
  EXPECT_TRUE(outside);
  HBITMAP shot = in::GrabWindow(list);
  ASSERT_TRUE(shot);
  EXPECT_EQ(RGB(200, 0, 0), GetBitmapPixel(shot, 5, r1.top + 2));   // selected
  EXPECT_EQ(RGB(0, 0, 200), GetBitmapPixel(shot, 5, 2));             // not selected
  EXPECT_EQ(RGB(10, 200, 30), GetBitmapPixel(shot, 5, 190));         // the owner's brush
  DeleteObject(shot);
  // The same row may have been drawn earlier without being selected, so the whole record is
  // searched.
  bool sawSelected = false;
  for (auto& [id, sel] : list.drawn) sawSelected |= id == 1 && sel;
  EXPECT_TRUE(sawSelected);
  // The list still uses the font, so it goes before the font is deleted.
  list.DestroyWindow();
  DeleteObject(big);
}

// ---- edit field ---------------------------------------------------------------------
class EditParent : public CWindowImpl<EditParent> {
 public:
  int changes = 0;
  HWND from = nullptr;
  BEGIN_MSG_MAP(EditParent)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM w, LPARAM l, BOOL&) {
    // The high word holds the notification code and the low word the control's number. Both are
    // tested, so other controls and other codes do not count.
    if (HIWORD(w) == EN_CHANGE && LOWORD(w) == 5) {
      ++changes;
      from = reinterpret_cast<HWND>(l);
    }
    return 0;
  }
};

// An edit field whose own message map takes Return and lets the rest type.
class ReturnEdit : public CWindowImpl<ReturnEdit, CEdit> {
 public:
  // Return keys taken by the map.
  int returns = 0;
  BEGIN_MSG_MAP(ReturnEdit)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  END_MSG_MAP()

 private:
  LRESULT OnKeyDown(UINT, WPARAM w, LPARAM, BOOL& bHandled) {
    if (w == VK_RETURN) {
      ++returns;
      // bHandled stays TRUE, which the map sets before calling, so Return ends here and does not
      // reach the edit field.
      return 0;
    }
    bHandled = FALSE;
    return 0;
  }
};

TEST(Edit, TypingSelectionAndChangeNotifications) {
  EditParent parent;
  parent.Create(nullptr, RECT{10, 10, 210, 60}, nullptr, WS_POPUP | WS_VISIBLE);
  ReturnEdit edit;
  ASSERT_TRUE(edit.Create(parent, RECT{0, 0, 200, 22}, nullptr, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                          WS_EX_CLIENTEDGE, 5));
  edit.SetWindowText(u"Straße");
  EXPECT_EQ(u"Straße", edit.GetWindowText());
  // Setting the text in code counts as one change; the parent gets EN_CHANGE for it.
  EXPECT_EQ(1, parent.changes);
  EXPECT_EQ(edit.m_hWnd, parent.from);
  // From 0 to -1 selects everything, which for this text is positions 0 to 6.
  edit.SetSel(0, -1);
  int a = -1, b = -1;
  edit.GetSel(a, b);
  EXPECT_EQ(0, a);
  EXPECT_EQ(6, b);
  // Typed keys replace the selection; Return goes to the message map only.
  in::KeyClick(edit, 'X', in::kShift);
  in::KeyClick(edit, '1');
  in::KeyClick(edit, VK_RETURN);
  EXPECT_EQ(u"X1", edit.GetWindowText());
  EXPECT_EQ(1, edit.returns);
  // One change from setting the text and one for each of the two typed characters; Return adds
  // none.
  EXPECT_EQ(3, parent.changes);
  // Selects the second character, the typed 1, which the next call replaces.
  edit.SetSel(1, 2);
  edit.ReplaceSel(u"ü");
  EXPECT_EQ(u"Xü", edit.GetWindowText());
  edit.LimitText(3);
  // Removes any selection, so the keys add to the text instead of replacing part of it.
  edit.SetSel(-1, -1);
  in::KeyClick(edit, 'A');
  // The text has reached the limit of 3 with the letter before, so this one is dropped.
  in::KeyClick(edit, 'B');
  EXPECT_EQ(u"Xüa", edit.GetWindowText());
}

// A multi-line field keeps its lines; read-only, it takes no typing but
// tells the changes its owner makes.
TEST(Edit, MultiLineReadOnlyKeepsItsLines) {
  EditParent parent;
  parent.Create(nullptr, RECT{10, 10, 310, 160}, nullptr, WS_POPUP | WS_VISIBLE);
  CEdit pane;
  ASSERT_TRUE(pane.Create(parent, RECT{0, 0, 300, 150}, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY, 0, 5));
  // The text has spaces before its breaks and at its end, and its breaks are a carriage return
  // with a line feed.
  const std::u16string text = u"SELECT \r\n[C].[Name] \r\nFROM \r\n[Customers] [C]  ";
  pane.SetWindowText(text.c_str());
  EXPECT_EQ(1, parent.changes);
  // Lines come back with their breaks (as the field keeps them: line feeds).
  std::u16string back = pane.GetWindowText();
  EXPECT_NE(std::u16string::npos, back.find(u"[C].[Name]"));
  // The search starts with the line feed alone, so it does not depend on whether a carriage return
  // comes back before it.
  EXPECT_NE(std::u16string::npos, back.find(u"\n[Customers] [C]"));
  SetFocus(pane);
  in::KeyClick(pane, 'X');
  // Compared with the text read back earlier and not with the one set, because the breaks may have
  // changed form.
  EXPECT_EQ(back, pane.GetWindowText());
  EXPECT_EQ(1, parent.changes);
  // Writable, it takes typing like a one-line field.
  CEdit notes;
  ASSERT_TRUE(notes.Create(parent, RECT{0, 0, 300, 60}, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 5));
  SetFocus(notes);
  in::KeyClick(notes, 'A', in::kShift);
  // In a multi-line field Return makes a break, which reads back as a single line feed.
  in::KeyClick(notes, VK_RETURN);
  in::KeyClick(notes, 'B', in::kShift);
  EXPECT_EQ(u"A\nB", notes.GetWindowText());
}

// ---- combo box ------------------------------------------------------------------------
class ComboParent : public CWindowImpl<ComboParent> {
 public:
  std::vector<WORD> codes;
  BEGIN_MSG_MAP(ComboParent)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM w, LPARAM, BOOL&) {
    // Only control 8 is recorded, so the second combo box, number 9, leaves the list alone.
    if (LOWORD(w) == 8) codes.push_back(HIWORD(w));
    return 0;
  }
};

TEST(ComboBox, PickListAndEditableField) {
  ComboParent parent;
  parent.Create(nullptr, RECT{10, 10, 310, 110}, nullptr, WS_POPUP | WS_VISIBLE);
  CComboBox pick;
  ASSERT_TRUE(pick.Create(parent, RECT{0, 0, 150, 24}, WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 8));
  // A pick list has no edit field, so there is no handle to give.
  EXPECT_EQ(nullptr, pick.GetEditHandle());
  EXPECT_EQ(0, pick.AddString(u"ascending"));
  EXPECT_EQ(1, pick.AddString(u"absteigend – ä"));
  pick.SetItemData(1, 99);
  EXPECT_EQ(2, pick.GetCount());
  // Adding strings selects none of them.
  EXPECT_EQ(CB_ERR, pick.GetCurSel());
  EXPECT_EQ(std::uintptr_t{99}, pick.GetItemData(1));
  std::u16string t;
  pick.GetLBText(1, t);
  EXPECT_EQ(u"absteigend – ä", t);
  // Returns the index it selected. The next key press starts from this row.
  EXPECT_EQ(0, pick.SetCurSel(0));
  EXPECT_TRUE(parent.codes.empty());  // a selection in code tells nothing
  // From row 0 the Down key goes to row 1, and this change by the user is told once.
  in::KeyClick(pick, VK_DOWN);
  EXPECT_EQ(1, pick.GetCurSel());
  EXPECT_EQ((std::vector<WORD>{CBN_SELCHANGE}), parent.codes);
  // An index past the end fails and also clears the selection that was there.
  EXPECT_EQ(CB_ERR, pick.SetCurSel(5));
  EXPECT_EQ(CB_ERR, pick.GetCurSel());

  CComboBox field;
  ASSERT_TRUE(field.Create(parent, RECT{0, 30, 150, 54}, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_AUTOHSCROLL, 0, 9));
  field.AddString(u"one");
  // The handle belongs to a window of its own inside the combo box, which can be typed into and
  // subclassed separately.
  HWND edit = field.GetEditHandle();
  ASSERT_TRUE(IsWindow(edit));
  EXPECT_EQ(field.m_hWnd, GetParent(edit));
  in::KeyClick(edit, 'Q', in::kShift);
  EXPECT_EQ(u"Q", GetWindowText(edit));
  // The field goes with its combo box.
  field.DestroyWindow();
  EXPECT_FALSE(IsWindow(edit));
}

// The field of an editable combo box subclassed: the subclass sees Return
// first, takes itself out and lets the key go on.
class FieldSubclass : public CWindowImpl<FieldSubclass> {
 public:
  int returns = 0;
  // Counts the key-down messages that arrive while this object is in front.
  int keys = 0;
  BEGIN_MSG_MAP(FieldSubclass)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  END_MSG_MAP()

 private:
  LRESULT OnKeyDown(UINT, WPARAM w, LPARAM, BOOL& bHandled) {
    ++keys;
    if (w == VK_RETURN) {
      ++returns;
      // The object leaves the window in the middle of handling its message. Since bHandled is then
      // set to FALSE, this same Return still goes on to the window behind.
      UnsubclassWindow();
    }
    bHandled = FALSE;
    return 0;
  }
};

TEST(Subclass, MapInFrontSeesFirstAndLeavesTheRestToTheWindow) {
  ComboParent parent;
  parent.Create(nullptr, RECT{10, 10, 310, 110}, nullptr, WS_POPUP | WS_VISIBLE);
  CComboBox field;
  ASSERT_TRUE(field.Create(parent, RECT{0, 0, 150, 24}, WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 9));
  HWND edit = field.GetEditHandle();
  FieldSubclass sub;
  ASSERT_TRUE(sub.SubclassWindow(edit));
  EXPECT_EQ(edit, sub.m_hWnd);
  // Without Shift the key types a small letter.
  in::KeyClick(edit, 'A');
  EXPECT_EQ(u"a", GetWindowText(edit));  // typing still reaches the field
  in::KeyClick(edit, VK_RETURN);
  EXPECT_EQ(1, sub.returns);
  EXPECT_EQ(nullptr, sub.m_hWnd);
  in::KeyClick(edit, 'B');
  // The A and the Return were counted; the B came after the object had left.
  EXPECT_EQ(2, sub.keys);  // no longer in front
  EXPECT_EQ(u"ab", GetWindowText(edit));
  // A subclassing object that goes first gives the window back, intact.
  {
    // No explicit call to leave: the destructor at the end of the block must restore the window's
    // own procedure, or the next key would go to a dead object.
    FieldSubclass again;
    ASSERT_TRUE(again.SubclassWindow(edit));
  }
  EXPECT_TRUE(IsWindow(edit));
  in::KeyClick(edit, 'C');
  EXPECT_EQ(u"abc", GetWindowText(edit));
}

// ---- list view ------------------------------------------------------------------------
class ListViewParent : public CWindowImpl<ListViewParent> {
 public:
  std::vector<std::pair<int, UINT>> changes;  // row, new state
  // The column of each HDN_ITEMCHANGED, which the header sends when a width changes.
  std::vector<int> resized;
  int subItemCalls = 0;
  BEGIN_MSG_MAP(ListViewParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (hdr->code == LVN_ITEMCHANGED) {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
      changes.emplace_back(nm->iItem, nm->uNewState);
    }
    if (hdr->code == HDN_ITEMCHANGED) resized.push_back(reinterpret_cast<NMHEADER*>(l)->iItem);
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
      // Each level of drawing has to be asked for in the answer to the one before: first the rows,
      // then the cells of a row. With a plain default answer here the cell branch would not be
      // reached.
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
      // The cell stage is the item stage with the CDDS_SUBITEM bit added, so it does not equal the
      // stage tested before it.
      if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        ++subItemCalls;
        // The first and the third column keep their default drawing.
        if (cd->iSubItem != 1) return CDRF_DODEFAULT;
        // The second column is drawn by the parent: a solid cell.
        HBRUSH b = CreateSolidBrush(cd->nmcd.uItemState & CDIS_SELECTED ? RGB(250, 0, 0) : RGB(0, 0, 250));
        FillRect(cd->nmcd.hdc, &cd->nmcd.rc, b);
        DeleteObject(b);
        return CDRF_SKIPDEFAULT;
      }
    }
    return 0;
  }
};

TEST(ListView, ColumnsRowsSelectionHitTestingAndCellDrawing) {
  ListViewParent parent;
  parent.Create(nullptr, RECT{20, 20, 320, 220}, nullptr, WS_POPUP | WS_VISIBLE);
  CListViewCtrl list;
  ASSERT_TRUE(list.Create(parent, RECT{0, 0, 300, 200}, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 4));
  EXPECT_EQ(0, list.InsertColumn(0, u"fields", LVCFMT_LEFT, 120));
  EXPECT_EQ(1, list.InsertColumn(1, u"order", LVCFMT_CENTER, 50));
  // Inserting at 1 pushes "order" to column 2, which makes the widths 120, 60 and 50.
  EXPECT_EQ(1, list.InsertColumn(1, u"sort", LVCFMT_CENTER, 60));
  EXPECT_EQ(3, list.GetColumnCount());
  EXPECT_EQ(60, list.GetColumnWidth(1));
  EXPECT_EQ(50, list.GetColumnWidth(2));
  for (int i = 0; i < 3; ++i) {
    // Builds col0, col1 and col2; one digit is enough for three rows.
    std::u16string name = u"col" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    EXPECT_EQ(i, list.InsertItem(i, name));
    // The text goes into the third column, so that deleting the second one later must move it.
    list.SetItemText(i, 2, u"#");
    list.SetItemData(i, 100 + i);
  }
  EXPECT_EQ(u"col1", list.GetItemText(1, 0));
  EXPECT_EQ(u"#", list.GetItemText(1, 2));
  EXPECT_EQ(101, list.GetItemData(1));
  // Selection in code tells the parent; the header moves the rows down.
  list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // A search that starts at -1 includes row 0.
  EXPECT_EQ(1, list.GetNextItem(-1, LVNI_SELECTED));
  EXPECT_EQ(UINT{LVIS_SELECTED | LVIS_FOCUSED}, list.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED));
  ASSERT_FALSE(parent.changes.empty());
  EXPECT_EQ(1, parent.changes.back().first);
  RECT row0{}, cell{};
  ASSERT_TRUE(list.GetItemRect(0, &row0, LVIR_BOUNDS));
  EXPECT_GT(row0.top, 0);  // below the header
  // The bounds of a row cover its columns, 120 + 60 + 50 = 230, and not the full 300 of the
  // window.
  EXPECT_EQ(230, RectWidth(row0));
  ASSERT_TRUE(list.GetSubItemRect(2, 1, LVIR_BOUNDS, &cell));
  LVHITTESTINFO hit;
  hit.pt = POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
  EXPECT_EQ(2, list.SubItemHitTest(&hit));
  EXPECT_EQ(1, hit.iSubItem);
  // A click outside a row's first cell selects nothing without full-row
  // selection; with it, the click selects another row (the one selected
  // before is told too).
  in::Click(list, hit.pt);
  // The click in the second column of row 2 changed nothing, so row 1 is still selected.
  EXPECT_EQ(1, list.GetNextItem(-1, LVNI_SELECTED));
  list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // Cleared so that only the notifications of the next click are looked at.
  parent.changes.clear();
  in::Click(list, hit.pt);
  EXPECT_EQ(2, list.GetNextItem(-1, LVNI_SELECTED));
  // The two rows may be told in either order, and with further changes between, so the list is
  // searched for both.
  bool told2 = false, told1 = false;
  for (auto& [r, st] : parent.changes) {
    told2 |= r == 2 && (st & LVIS_SELECTED);
    // A new state without LVIS_SELECTED means that the row lost its selection.
    told1 |= r == 1 && !(st & LVIS_SELECTED);
  }
  EXPECT_TRUE(told2);
  EXPECT_TRUE(told1);
  // The parent drew the second column's cells.
  HBITMAP shot = in::GrabWindow(list);
  // The cell is in row 2, which the last click selected; row 0 below shows the colour for
  // unselected cells.
  EXPECT_EQ(RGB(250, 0, 0), GetBitmapPixel(shot, cell.left + 3, cell.top + 3));
  RECT cell0{};
  list.GetSubItemRect(0, 1, LVIR_BOUNDS, &cell0);
  EXPECT_EQ(RGB(0, 0, 250), GetBitmapPixel(shot, cell0.left + 3, cell0.top + 3));
  DeleteObject(shot);
  EXPECT_GT(parent.subItemCalls, 0);
  // Without the header the rows start at the top.
  ModifyStyle(list, 0, LVS_NOCOLUMNHEADER);
  list.GetItemRect(0, &row0, LVIR_BOUNDS);
  EXPECT_EQ(0, row0.top);
  parent.resized.clear();
  list.SetColumnWidth(0, 80);
  // One width change gives one notification, and it names the column.
  EXPECT_EQ((std::vector<int>{0}), parent.resized);
  // Taking out the second column moves the third to index 1 together with its texts and its width
  // of 50.
  EXPECT_TRUE(list.DeleteColumn(1));
  EXPECT_EQ(u"#", list.GetItemText(0, 1));
  EXPECT_EQ(50, list.GetColumnWidth(1));
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(2, list.GetItemCount());
  EXPECT_TRUE(list.DeleteAllItems());
  // With no rows left, the search finds none.
  EXPECT_EQ(-1, list.GetNextItem(-1, LVNI_SELECTED));
}

// ---- date and time picker ---------------------------------------------------------------
class PickerParent : public CWindowImpl<PickerParent> {
 public:
  std::vector<SYSTEMTIME> changes;
  BEGIN_MSG_MAP(PickerParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (hdr->code == DTN_DATETIMECHANGE) changes.push_back(reinterpret_cast<NMDATETIMECHANGE*>(l)->st);
    return 0;
  }
};

// Gets the expected text in two steps: it reads the user's picture for the item from the locale,
// then formats st with that picture. If a step failed, the buffers would stay zeroed and the text
// could come out empty.
std::u16string LocaleText(std::uint32_t item, const SYSTEMTIME& st, bool time) {
  char16_t picture[128] = {}, out[128] = {};
  GetLocaleInfoW(GetUserDefaultLCID(), item, picture, 128);
  if (time)
    GetTimeFormatW(GetUserDefaultLCID(), 0, &st, picture, out, 128);
  else
    GetDateFormatW(GetUserDefaultLCID(), 0, &st, picture, out, 128);
  return out;
}

TEST(DateTimePicker, ShowsPicturesAsTheLocaleLayerFormatsThemAndTellsChanges) {
  PickerParent parent;
  parent.Create(nullptr, RECT{10, 10, 310, 110}, nullptr, WS_POPUP | WS_VISIBLE);
  // The members are year, month, weekday, day, hour, minute, second and milliseconds. The weekday
  // is left at 0 here.
  SYSTEMTIME st{2026, 12, 0, 26, 15, 7, 9, 0};
  struct Case {
    DWORD style;
    std::uint32_t item;
    bool time;
  };
  for (Case c : {Case{DTS_SHORTDATEFORMAT, LOCALE_SSHORTDATE, false},
                 Case{DTS_LONGDATEFORMAT, LOCALE_SLONGDATE, false},
                 Case{DTS_TIMEFORMAT, LOCALE_STIMEFORMAT, true}}) {
    CDateTimePickerCtrl picker;
    ASSERT_TRUE(picker.Create(parent, RECT{0, 0, 250, 24}, WS_CHILD | WS_VISIBLE | c.style));
    ASSERT_TRUE(picker.SetSystemTime(&st));
    // The expected text comes from the locale at run time, so the test holds under whatever
    // language is set.
    EXPECT_EQ(LocaleText(c.item, st, c.time), picker.GetText()) << c.style;
    picker.DestroyWindow();
  }
  CDateTimePickerCtrl picker;
  ASSERT_TRUE(picker.Create(parent, RECT{0, 0, 250, 24}, WS_CHILD | WS_VISIBLE | DTS_SHORTDATEFORMAT));
  // A picture of its own: letters the platform does not know stay text.
  ASSERT_TRUE(picker.SetFormat(u"yyyy'-'MM'-'dd 'at' HH:mm z"));
  ASSERT_TRUE(picker.SetSystemTime(&st));
  EXPECT_EQ(u"2026-12-26 at 15:07 z", picker.GetText());
  EXPECT_TRUE(parent.changes.empty());  // set in code: no notification
  // The second month has no day 30, so the value must be refused.
  SYSTEMTIME bad{2026, 2, 0, 30, 0, 0, 0, 0};
  EXPECT_FALSE(picker.SetSystemTime(&bad));
  // The user steps the year up.
  in::KeyClick(picker, VK_HOME);
  in::KeyClick(picker, VK_UP);
  SYSTEMTIME now{};
  ASSERT_TRUE(picker.GetSystemTime(&now));
  EXPECT_EQ(2027, now.wYear);
  // Only the step by the user is told. The notification carries the complete new value, so its day
  // is still 26.
  ASSERT_EQ(1u, parent.changes.size());
  EXPECT_EQ(2027, parent.changes[0].wYear);
  EXPECT_EQ(26, parent.changes[0].wDay);
}

// ---- buttons and toolbars ------------------------------------------------------------
class CommandParent : public CWindowImpl<CommandParent> {
 public:
  // The control's or button's number with the notification code, in order.
  std::vector<std::pair<int, WORD>> commands;
  BEGIN_MSG_MAP(CommandParent)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM w, LPARAM, BOOL&) {
    commands.emplace_back(LOWORD(w), HIWORD(w));
    return 0;
  }
};

// A click whose command makes and sizes windows: each window hears its new
// size at once, as it does outside a click.
class SizingParent : public CWindowImpl<SizingParent> {
 public:
  // made is created by the command itself, while sibling exists before the click. Both kinds of
  // window are covered.
  Recorder made, sibling;
  BEGIN_MSG_MAP(SizingParent)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&) {
    // Created with 60 by 40 and sized again straight away, so the last size it hears has to be the
    // second one.
    made.Create(m_hWnd, RECT{0, 0, 60, 40}, nullptr, WS_CHILD | WS_VISIBLE, 0, 5);
    ::SetWindowPos(made, nullptr, 0, 0, 230, 120, SWP_NOZORDER | SWP_NOACTIVATE);
    ::MoveWindow(sibling, 10, 10, 150, 70, TRUE);
    return 0;
  }
};

TEST(Buttons, WindowsSizedByAClickHearTheirNewSize) {
  SizingParent parent;
  parent.Create(nullptr, RECT{10, 10, 410, 310}, nullptr, WS_POPUP | WS_VISIBLE);
  parent.sibling.Create(parent, RECT{0, 0, 40, 40}, nullptr, WS_CHILD | WS_VISIBLE, 0, 6);
  CButton button;
  ASSERT_TRUE(button.Create(parent, RECT{300, 260, 380, 290}, u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 9));
  // Forgets the messages of its creation, so the count at the end covers the click alone.
  parent.sibling.got.clear();
  in::Click(button, POINT{10, 10});
  // No events are run after the click: the window and the size messages must be there when it
  // returns.
  ASSERT_TRUE(parent.made.IsWindow());
  struct {
    Recorder* window;
    int cx, cy;
  } cases[] = {{&parent.made, 230, 120}, {&parent.sibling, 150, 70}};
  for (const auto& c : cases) {
    const Record* size = c.window->last(WM_SIZE);
    ASSERT_NE(nullptr, size) << c.cx;
    // WM_SIZE carries the client width in the low word and the height in the high word.
    EXPECT_EQ(c.cx, LOWORD(size->l));
    EXPECT_EQ(c.cy, HIWORD(size->l));
  }
  // The single move to 150 by 70 must be told once, neither twice nor late.
  EXPECT_EQ(1, parent.sibling.count(WM_SIZE));
}

TEST(Buttons, PushButtonAndToolbarTellTheirCommands) {
  CommandParent parent;
  parent.Create(nullptr, RECT{10, 10, 410, 110}, nullptr, WS_POPUP | WS_VISIBLE);
  CButton run;
  ASSERT_TRUE(run.Create(parent, RECT{300, 60, 380, 90}, u"Run", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 77));
  in::Click(run, POINT{10, 10});
  EXPECT_EQ((std::vector<std::pair<int, WORD>>{{77, BN_CLICKED}}), parent.commands);
  run.EnableWindow(FALSE);
  EXPECT_FALSE(run.IsWindowEnabled());
  // A disabled button takes no click, so the count stays at one.
  in::Click(run, POINT{10, 10});
  EXPECT_EQ(1u, parent.commands.size());

  // Nothing is drawn on the strip, as the test looks only at commands and positions. Cut at 16 it
  // gives the images 0 and 1 used below.
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 32, 16);
  CImageList images;
  ASSERT_TRUE(images.CreateFromBitmap(strip, 16, CLR_NONE));
  CToolBarCtrl bar;
  ASSERT_TRUE(bar.Create(parent, RECT{0, 0, 400, 30}, WS_CHILD | WS_VISIBLE));
  bar.SetImageList(images);
  TBBUTTON buttons[3];
  buttons[0].iBitmap = 0;
  buttons[0].idCommand = 101;
  // iString carries a pointer to the text as an integer, and the bar gives it back as the button's
  // tip.
  buttons[0].iString = reinterpret_cast<std::intptr_t>(u"Add a condition");
  // The separator counts as one of the three buttons but tells no command; it shows as the gap
  // between the other two.
  buttons[1].fsStyle = BTNS_SEP;
  buttons[2].iBitmap = 1;
  buttons[2].idCommand = 102;
  // A check button changes its checked state with each click, besides telling its command.
  buttons[2].fsStyle = BTNS_CHECK;
  ASSERT_TRUE(bar.AddButtons(3, buttons));
  EXPECT_EQ(3, bar.GetButtonCount());
  EXPECT_EQ(u"Add a condition", bar.GetButtonTip(101));
  // Gives the bar time to lay out its buttons before their rectangles are asked for.
  Pump();
  RECT b0{}, b2{};
  ASSERT_TRUE(bar.GetItemRect(0, &b0));
  ASSERT_TRUE(bar.GetItemRect(2, &b2));
  EXPECT_GT(b2.left, b0.right);
  parent.commands.clear();
  in::Click(bar, POINT{(b0.left + b0.right) / 2, (b0.top + b0.bottom) / 2});
  in::Click(bar, POINT{(b2.left + b2.right) / 2, (b2.top + b2.bottom) / 2});
  EXPECT_EQ((std::vector<std::pair<int, WORD>>{{101, BN_CLICKED}, {102, BN_CLICKED}}), parent.commands);
  EXPECT_TRUE(bar.IsButtonChecked(102));
  EXPECT_TRUE(bar.EnableButton(101, FALSE));
  EXPECT_FALSE(bar.IsButtonEnabled(101));
  // The same point as before, but the button is disabled now and the count stays at two.
  in::Click(bar, POINT{(b0.left + b0.right) / 2, (b0.top + b0.bottom) / 2});
  EXPECT_EQ(2u, parent.commands.size());
  EXPECT_FALSE(bar.CheckButton(101));  // not a check button
  EXPECT_FALSE(bar.EnableButton(999));
  // The bar goes before the images it draws.
  bar.DestroyWindow();
  images.Destroy();
  DeleteObject(strip);
}

// ---- drawing ----------------------------------------------------------------------------
TEST(Drawing, OffscreenContextDrawsOnItsBitmap) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 60, 30);
  ASSERT_TRUE(bmp);
  SelectObject(dc, bmp);
  RECT all{0, 0, 60, 30};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  RECT inner{10, 5, 20, 15};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // The frame is one pixel wide and leaves the inside alone: (10, 5) on the edge turns blue and
  // (15, 10) stays red.
  FrameRect(dc, &inner, blue);
  EXPECT_EQ(RGB(255, 0, 0), GetBitmapPixel(bmp, 0, 0));
  EXPECT_EQ(RGB(0, 0, 255), GetBitmapPixel(bmp, 10, 5));
  EXPECT_EQ(RGB(255, 0, 0), GetBitmapPixel(bmp, 15, 10));
  // Columns run from 0 to 59, so 60 is just outside and gives CLR_NONE instead of a colour.
  EXPECT_EQ(CLR_NONE, GetBitmapPixel(bmp, 60, 0));
  // A bitmap in a context cannot be deleted.
  EXPECT_FALSE(DeleteObject(bmp));
  // Deleting the context lets go of the bitmap, after which the same deletion succeeds.
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(blue));
  // A handle can be deleted once; the second attempt is refused.
  EXPECT_FALSE(DeleteObject(blue));
  // Stock objects stay.
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));
  LOGFONT lf{};
  EXPECT_TRUE(GetObjectFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), &lf));
}

// Every new bitmap is white, also one made right after a bitmap of its
// size was drawn on and deleted (whose pixels it takes over).
TEST(Drawing, ANewBitmapIsWhiteAfterAnotherOfItsSizeWent) {
  // From the second round on, a bitmap of the same size has just been painted red and deleted,
  // which is when old pixels could show through.
  for (int round = 0; round < 3; ++round) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 40, 20);
    ASSERT_TRUE(bmp);
    HGDIOBJ old = SelectObject(dc, bmp);
    int notWhite = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) notWhite += GetBitmapPixel(bmp, x, y) != RGB(255, 255, 255);
    EXPECT_EQ(0, notWhite) << round;
    RECT all{0, 0, 40, 20};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    // The last pixel proves that the red reached the far corner and that the next round has
    // something to inherit.
    EXPECT_EQ(RGB(255, 0, 0), GetBitmapPixel(bmp, 39, 19));
    // The bitmap must leave the context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(bmp));
  }
}

TEST(Drawing, TextIsMeasuredInTheSelectedFont) {
  HDC dc = GetDC(nullptr);
  RECT a{}, ab{}, big{};
  // DT_CALCRECT draws nothing and writes the size of the text into the rectangle.
  DrawText(dc, u"A", &a, DT_CALCRECT | DT_SINGLELINE);
  DrawText(dc, u"AB", &ab, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(RectWidth(ab), RectWidth(a));
  LOGFONT lf{};
  lf.lfHeight = -28;
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  // The font replaced is the default one, so the first two measurements were made with it.
  EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), old);
  DrawText(dc, u"A", &big, DT_CALCRECT);
  EXPECT_GT(RectHeight(big), RectHeight(a) + 10);
  SIZE s{};
  GetTextExtentPoint32(dc, u"Straße", &s);
  EXPECT_GT(s.cx, 0);
  // The font is still selected, so the context is given back before the font is deleted.
  ReleaseDC(nullptr, dc);
  DeleteObject(f);
}

// A single line drawn transparently lands where the same line drawn over
// its own background does (which lays the text out), pixel for pixel.
TEST(Drawing, ASingleLineIsDrawnWhereItsLaidOutLineIs) {
  struct Case {
    const char16_t* text;
    UINT format;
    RECT rect;
  };
  const Case cases[] = {
      {u"Bestellung.Nummer", DT_SINGLELINE | DT_VCENTER, {3, 2, 150, 27}},
      {u"ab & cd", DT_SINGLELINE, {0, 0, 150, 30}},
      {u"Größe (x)", DT_SINGLELINE | DT_BOTTOM, {10, 4, 120, 29}},
      {u"cut off at the right edge of its rectangle", DT_SINGLELINE | DT_VCENTER, {5, 0, 60, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.left);
    HBITMAP shots[2] = {};
    // Draws the same text twice, first transparent, then opaque.
    for (int opaque = 0; opaque < 2; ++opaque) {
      HDC dc = CreateCompatibleDC(nullptr);
      shots[opaque] = CreateCompatibleBitmap(dc, 160, 32);
      HGDIOBJ old = SelectObject(dc, shots[opaque]);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkColor(dc, RGB(255, 255, 255));  // the bitmap's own white
      SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
      // DrawText may write to the rectangle it gets, so each round works on a copy.
      RECT r = c.rect;
      DrawText(dc, c.text, &r, c.format);
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    int differ = 0, inked = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 160; ++x) {
        COLORREF a = GetBitmapPixel(shots[0], x, y);
        // Adds 1 for each pixel in which the two pictures differ.
        differ += a != GetBitmapPixel(shots[1], x, y);
        inked += a != RGB(255, 255, 255);
        // The right and bottom edges do not belong to the rectangle: from 3 to 150 the last column
        // with ink may be 149.
        if (x < c.rect.left || x >= c.rect.right || y < c.rect.top || y >= c.rect.bottom) {
          EXPECT_EQ(RGB(255, 255, 255), a) << x << "," << y;  // clipped to the rectangle
        }
      }
    EXPECT_EQ(0, differ);
    // Two empty pictures would also be equal, so a minimum of drawn pixels is required.
    EXPECT_GT(inked, 20);
    DeleteObject(shots[0]);
    DeleteObject(shots[1]);
  }
}

TEST(Drawing, ImageListCutsAStripAndDrawsWithItsMask) {
  // A strip of three 4x4 images: red, green, and blue with a magenta centre.
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 12, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, strip);
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    // Image i covers the columns from 4 * i on; the third runs from 8 to 11.
    RECT r{i * 4, 0, i * 4 + 4, 4};
    HBRUSH b = CreateSolidBrush(colours[i]);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // These are columns 9 and 10 of the strip, so pixels 1 and 2 of the third image, in rows 1 and
  // 2.
  RECT centre{9, 1, 11, 3};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &centre, magenta);
  DeleteObject(magenta);
  DeleteDC(dc);
  CImageList images;
  ASSERT_TRUE(images.CreateFromBitmap(strip, 4, RGB(255, 0, 255)));
  EXPECT_EQ(3, images.GetImageCount());
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(images, &cx, &cy));
  EXPECT_EQ(4, cx);
  EXPECT_EQ(4, cy);
  // A width of 0 cannot cut the strip into images, so no list is made.
  EXPECT_EQ(nullptr, ImageList_LoadFromBitmap(strip, 0, CLR_NONE));
  HBITMAP target = CreateCompatibleBitmap(nullptr, 10, 10);  // white
  HDC t = CreateCompatibleDC(nullptr);
  SelectObject(t, target);
  EXPECT_TRUE(images.Draw(t, 1, POINT{0, 0}, ILD_NORMAL));
  // Drawn at (5, 5), the masked centre falls on (6, 6) to (7, 7), while the corner (5, 5) is blue.
  EXPECT_TRUE(images.Draw(t, 2, POINT{5, 5}, ILD_TRANSPARENT));
  // Three images have the indexes 0 to 2.
  EXPECT_FALSE(images.Draw(t, 3, POINT{0, 0}, ILD_NORMAL));
  DeleteDC(t);
  EXPECT_EQ(RGB(0, 255, 0), GetBitmapPixel(target, 3, 3));
  EXPECT_EQ(RGB(0, 0, 255), GetBitmapPixel(target, 5, 5));
  EXPECT_EQ(RGB(255, 255, 255), GetBitmapPixel(target, 6, 6));  // the mask shows what was under it
  // The green image ends at 3 and the blue one begins at 5, so this pixel belongs to neither.
  EXPECT_EQ(RGB(255, 255, 255), GetBitmapPixel(target, 4, 4));
  EXPECT_TRUE(images.Destroy());
  // A list that is already destroyed cannot be destroyed again.
  EXPECT_FALSE(ImageList_Destroy(images));
  DeleteObject(strip);
  DeleteObject(target);
}

// ---- font object and colours -----------------------------------------------------------
TEST(Font, HandleFollowsTheDescriptionAndAutomationSeesTheProperties) {
  FONTDESC fd;
  CComBSTR name(u"DejaVu Sans");
  // The description only borrows the string, so name has to live until the font has been made.
  fd.lpstrName = name.m_str;
  fd.cySize.int64 = 120000;  // 12 points
  CComPtr<IFont> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFont, reinterpret_cast<void**>(&font)));
  HFONT h1 = nullptr, h2 = nullptr, h3 = nullptr;
  ASSERT_EQ(S_OK, font->get_hFont(&h1));
  ASSERT_EQ(S_OK, font->get_hFont(&h2));
  // As long as the description does not change, the same handle is given out again.
  EXPECT_EQ(h1, h2);
  LOGFONT lf{};
  ASSERT_TRUE(GetObjectFont(h1, &lf));
  // 12 * 96 / 72 = 16, and the minus sign says that it is the character height and not the cell
  // height.
  EXPECT_EQ(-16, lf.lfHeight);  // 12 points at 96 per inch
  CY size{};
  // A CY counts ten-thousandths, so this is 24 points.
  size.int64 = 240000;
  ASSERT_EQ(S_OK, font->put_Size(size));
  ASSERT_EQ(S_OK, font->get_hFont(&h3));
  EXPECT_NE(h1, h3);
  EXPECT_TRUE(GetObjectFont(h1, &lf));  // the old handle stays valid
  // A size of 0 is refused.
  EXPECT_EQ(E_INVALIDARG, font->put_Size(CY{}));
  CComPtr<IFont> clone;
  ASSERT_EQ(S_OK, font->Clone(&clone));
  EXPECT_EQ(S_OK, font->IsEqual(clone));
  // The clone starts out equal but is a font of its own; changing it must leave the first one as
  // it was.
  clone->put_Bold(TRUE);
  EXPECT_EQ(S_FALSE, font->IsEqual(clone));

  CComQIPtr<IFontDisp> disp(font.p);
  ASSERT_TRUE(disp);
  // Written in small letters to show that the case of a name does not matter.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"size")};
  DISPID id = 0;
  ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  EXPECT_EQ(DISPID_FONT_SIZE, id);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CComVariant result;
  ASSERT_EQ(S_OK, disp->Invoke(DISPID_FONT_NAME, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  EXPECT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ(std::u16string(u"DejaVu Sans"), std::u16string(result.bstrVal));
  CComVariant bold(true);
  // A property put passes the new value as an argument named DISPID_PROPERTYPUT, hence one
  // argument and one name in the parameters below.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS one{&bold, &put, 1, 1};
  ASSERT_EQ(S_OK, disp->Invoke(DISPID_FONT_BOLD, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr, nullptr));
  BOOL isBold = FALSE;
  font->get_Bold(&isBold);
  EXPECT_TRUE(isBold);
  // Frees the string from the earlier call before the variable is used for another result.
  result.Clear();
  // No property has the number 99, so the call must say so and not return an empty value.
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            disp->Invoke(99, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
}

TEST(Colours, OleColoursTranslate) {
  struct Case {
    OLE_COLOR in;
    HRESULT hr;
    COLORREF out;
  };
  // A high byte of 0 marks a plain colour and 0x80 a system colour with its index in the low bits.
  // The last four values fit neither form, or name an index that does not exist.
  Case cases[] = {
      {0x00123456, S_OK, 0x123456},
      {0x80000000u | COLOR_WINDOW, S_OK, GetSysColor(COLOR_WINDOW)},
      {0x80000000u | COLOR_HIGHLIGHT, S_OK, GetSysColor(COLOR_HIGHLIGHT)},
      {0x800000FFu, E_INVALIDARG, 0},
      {0x80010005u, E_INVALIDARG, 0},
      {0x01000001u, E_INVALIDARG, 0},
      {0xFF000000u, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    // Starts with a value that no case expects, so the failing cases show that the result is set
    // to 0 and not left as it was.
    COLORREF out = 0xDEAD;
    EXPECT_EQ(c.hr, OleTranslateColor(c.in, nullptr, &out)) << std::hex << c.in;
    EXPECT_EQ(c.out, out) << std::hex << c.in;
  }
}

}  // namespace

#include "ui_main.h"

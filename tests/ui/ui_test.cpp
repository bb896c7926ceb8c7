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
#include "ui/input.h"
#include "ui/olefont.h"
#include "ui/window.h"

namespace {

namespace in = lr::ui::input;

// Drives windows, loops, hooks and controls through their Win32-style calls and checks the
// messages, state and pixels that result. Posted messages and queued callbacks need a running
// loop, so tests either pump for a short time or run a message loop that ends itself. Recording
// windows keep what reaches them, and the tests read those records afterwards. The hook functions
// are plain functions and therefore share global lists, which the hook test clears before it
// relies on them.
void Pump(int ms = 20) { in::ProcessEventsUntil([] { return false; }, ms); }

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
  // Optional and shared between windows to show their relative order. It must be set before
  // Create, because WM_CREATE arrives during that call.
  std::vector<std::string>* log = nullptr;
  std::string name;
  int count(UINT msg) const {
    int n = 0;
    for (const auto& r : got) n += r.msg == msg;
    return n;
  }
  // Searches from the newest record back and gives null if the message never came. The pointer
  // goes into got, so the next recorded message may invalidate it; use it at once.
  const Record* last(UINT msg) const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->msg == msg) return &*it;
    return nullptr;
  }
  BEGIN_MSG_MAP(Recorder)
    MESSAGE_RANGE_HANDLER(0, 0xFFFF, OnAny)
  END_MSG_MAP()

 private:
  // Mapped over the range 0 to 0xFFFF, so private and application messages are recorded as well.
  // Clearing bHandled lets default processing go on; without that, creating, painting and key
  // translation would stop here.
  LRESULT OnAny(UINT msg, WPARAM w, LPARAM l, BOOL& bHandled) {
    got.push_back({m_hWnd, msg, w, l});
    if (log && (msg == WM_CREATE || msg == WM_DESTROY || msg == WM_NCDESTROY))
      log->push_back(name + (msg == WM_CREATE ? " create" : msg == WM_DESTROY ? " destroy" : " ncdestroy"));
    bHandled = FALSE;
    return 0;
  }
};

// ---- handles and messages ------------------------------------------------------------
TEST(Windows, DestroyedHandlesAnswerNoSuchWindowAndAreNotReused) {
  std::vector<std::string> log;
  Recorder parent, child;
  parent.log = child.log = &log;
  parent.name = "parent";
  child.name = "child";
  HWND p = parent.Create(nullptr, RECT{10, 10, 210, 110}, u"P", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND c = child.Create(p, RECT{5, 5, 50, 50}, nullptr, WS_CHILD | WS_VISIBLE, 0, 7);
  ASSERT_TRUE(p && c);
  EXPECT_EQ(p, GetParent(c));
  EXPECT_EQ(c, GetDlgItem(p, 7));
  EXPECT_TRUE(IsChild(p, c));
  // The child's client origin lies inside the parent's frame and caption.
  POINT origin{0, 0};
  ClientToScreen(c, &origin);
  // The parent starts at 10, its frame comes next and the child sits at 5 in the client area. The
  // caption adds to y only.
  EXPECT_EQ(10 + GetSystemMetrics(SM_CXFRAME) + 5, origin.x);
  EXPECT_EQ(10 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) + 5, origin.y);
  ASSERT_TRUE(DestroyWindow(p));
  // Destruction is announced from the parent down but finished from the child up, so a parent
  // still exists while its children are torn down.
  EXPECT_EQ((std::vector<std::string>{"parent create", "child create", "parent destroy", "child destroy",
                                      "child ncdestroy", "parent ncdestroy"}),
            log);
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(c));
  // The wrapper drops its handle with the last message, so it cannot go on using a dead window.
  EXPECT_EQ(nullptr, parent.m_hWnd);
  EXPECT_EQ(nullptr, child.m_hWnd);
  RECT r{};
  EXPECT_FALSE(GetWindowRect(p, &r));
  // Calls on a dead handle fail quietly: a send answers 0, a post or a second destroy answers
  // FALSE.
  EXPECT_EQ(0, SendMessage(p, WM_USER, 1, 2));
  EXPECT_FALSE(PostMessage(p, WM_USER));
  EXPECT_FALSE(DestroyWindow(p));
  Recorder next;
  HWND n = next.Create(nullptr, RECT{0, 0, 10, 10});
  // A fresh window must not get an old value, or a stale handle kept somewhere would suddenly
  // address it.
  EXPECT_NE(p, n);
  EXPECT_NE(c, n);
}

TEST(Windows, PostedMessagesArriveInOrderAndNotAfterTheirWindowIsGone) {
  Recorder a, b;
  a.Create(nullptr, RECT{0, 0, 50, 50});
  b.Create(nullptr, RECT{0, 0, 50, 50});
  PostMessage(a, WM_USER + 1, 1);
  PostMessage(b, WM_USER + 2);
  PostMessage(a, WM_USER + 1, 2);
  EXPECT_EQ(0, a.count(WM_USER + 1));  // posted, not sent
  // Its message is still queued at this point and has to vanish with the window, while the two for
  // the other window stay in order around it.
  b.DestroyWindow();
  Pump();
  ASSERT_EQ(2, a.count(WM_USER + 1));
  EXPECT_EQ(0, b.count(WM_USER + 2));
  std::vector<WPARAM> order;
  for (const auto& r : a.got)
    if (r.msg == WM_USER + 1) order.push_back(r.w);
  EXPECT_EQ((std::vector<WPARAM>{1, 2}), order);
  // A send goes straight to the window procedure, so the record is there without pumping.
  EXPECT_EQ(LRESULT{0}, a.SendMessage(WM_USER + 3, 5, 6));
  EXPECT_EQ(WPARAM{5}, a.last(WM_USER + 3)->w);
}

// ---- loops ---------------------------------------------------------------------------
TEST(Loops, QuitEndsTheNestedLoopAndThenTheOuterOne) {
  bool nestedQuit = false;
  int nestedCode = -1;
  // Queued rather than called, so the nested loop starts from inside the outer one.
  in::RunSoon([&] {
    lr::ui::MessageLoop nested(nullptr);
    in::RunSoon([] { PostQuitMessage(9); });
    nestedCode = nested.Run();
    nestedQuit = nested.QuitReceived();
  });
  // The quit code goes to the outermost loop. The nested one only reports that a quit came and
  // returns 0, so a caller has to ask QuitReceived to tell the two endings apart.
  EXPECT_EQ(9, lr::ui::RunMessageLoop());
  EXPECT_TRUE(nestedQuit);
  EXPECT_EQ(0, nestedCode);
}

TEST(Loops, ThreadMessagesOfANestedLoopReachTheOuterLoopAfterIt) {
  std::vector<std::string> order;
  Recorder w;
  w.Create(nullptr, RECT{0, 0, 50, 50});
  in::RunSoon([&] {
    // The filter needs the loop it belongs to, which does not exist yet when the lambda is made.
    // It captures this pointer by reference, and the pointer is set before Run.
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop nested([&](MSG& m) {
      if (m.message == WM_USER + 9) {
        self->End(4);
        // False keeps the message from going further; it has served its purpose by ending the loop
        // with code 4.
        return false;
      }
      return true;
    });
    self = &nested;
    PostMessage(nullptr, WM_APP + 1, 1);
    PostMessage(w, WM_USER + 5);  // a window's message is dispatched in the loop
    PostMessage(nullptr, WM_APP + 1, 2);
    // Posted last, so the messages before it have passed through the nested loop when that loop
    // ends.
    PostMessage(nullptr, WM_USER + 9);
    int code = nested.Run();
    order.push_back("nested ended " + std::to_string(code) + " window got " + std::to_string(w.count(WM_USER + 5)));
    // The quit is queued separately, leaving the outer loop to deliver the two held thread
    // messages first.
    in::RunSoon([] { PostQuitMessage(0); });
  });
  lr::ui::RunMessageLoop([&](const MSG& m) {
    if (m.message == WM_APP + 1) order.push_back("thread " + std::to_string(m.wParam));
  });
  // The nested result stands first: thread messages taken from the queue by the inner loop are
  // kept for the outer handler, in posting order, not lost or handled early.
  EXPECT_EQ((std::vector<std::string>{"nested ended 4 window got 1", "thread 1", "thread 2"}), order);
}

TEST(Loops, FilterSendsAMessageToAnotherWindow) {
  Recorder from, to;
  from.Create(nullptr, RECT{0, 0, 50, 50});
  to.Create(nullptr, RECT{0, 0, 50, 50});
  in::RunSoon([&] {
    lr::ui::MessageLoop* self = nullptr;
    lr::ui::MessageLoop loop([&](MSG& m) {
      // The filter gets the message by reference before dispatch, so changing hwnd decides which
      // window receives it.
      if (m.hwnd == from.m_hWnd && m.message == WM_USER + 1) m.hwnd = to;
      if (m.message == WM_USER + 2) self->End(0);
      return true;
    });
    self = &loop;
    PostMessage(from, WM_USER + 1);
    // Follows the redirected message in the queue, so the loop cannot end before the redirect is
    // done.
    PostMessage(from, WM_USER + 2);
    loop.Run();
  });
  Pump(100);
  EXPECT_EQ(0, from.count(WM_USER + 1));
  EXPECT_EQ(1, to.count(WM_USER + 1));
}

// ---- hooks ----------------------------------------------------------------------------
std::vector<UINT> g_seen;
std::vector<UINT> g_sent;
// Each hook passes its own handle to CallNextHookEx to reach the next one in the chain; the
// handles are global because a hook function has no captures.
HHOOK g_first = nullptr, g_second = nullptr;
LRESULT FirstHook(int code, WPARAM w, LPARAM l) {
  // For WH_GETMESSAGE the LPARAM points to a MSG.
  g_seen.push_back(reinterpret_cast<MSG*>(l)->message);
  return CallNextHookEx(g_first, code, w, l);
}
LRESULT SecondHook(int code, WPARAM w, LPARAM l) {
  // The added 1000 marks which hook made the entry, so one list shows both the message and the
  // calling order.
  g_seen.push_back(reinterpret_cast<MSG*>(l)->message + 1000);
  return CallNextHookEx(g_second, code, w, l);
}
LRESULT SentHook(int code, WPARAM w, LPARAM l) {
  // For WH_CALLWNDPROC the LPARAM points to a CWPSTRUCT, whose layout differs from MSG.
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
    // The hook lasts as long as this block; the send after it must leave g_sent at one entry.
    lr::ui::ScopedHook sent(WH_CALLWNDPROC, SentHook);
    g_sent.clear();
    w.SendMessage(WM_USER + 7);
    EXPECT_EQ((std::vector<UINT>{WM_USER + 7}), g_sent);
  }
  w.SendMessage(WM_USER + 8);
  EXPECT_EQ(1u, g_sent.size());
  // Only a message taken from the queue reaches the WH_GETMESSAGE hooks, so neither of the two
  // sends above appears in g_seen.
  PostMessage(w, WM_USER + 3);
  Pump();
  // The newest hook first, then the one before it.
  EXPECT_EQ((std::vector<UINT>{WM_USER + 3 + 1000, WM_USER + 3}), g_seen);
  EXPECT_TRUE(UnhookWindowsHookEx(g_first));
  EXPECT_TRUE(UnhookWindowsHookEx(g_second));
  // A removed handle is no longer valid, so a second removal reports failure.
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  g_seen.clear();
  PostMessage(w, WM_USER + 3);
  Pump();
  EXPECT_TRUE(g_seen.empty());
  // An unsupported hook type gives a null handle.
  EXPECT_EQ(nullptr, SetWindowsHookEx(99, FirstHook, nullptr, 0));
}

// ---- input ----------------------------------------------------------------------------
TEST(Input, KeysAndClicksBecomeTheirMessages) {
  Recorder w;
  ASSERT_TRUE(w.Create(nullptr, RECT{20, 20, 220, 170}, u"Input", WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  // The key messages carry the virtual key, WM_CHAR the character; Shift is what makes that
  // character a capital.
  in::KeyClick(w, 'A', in::kShift);
  ASSERT_TRUE(w.last(WM_KEYDOWN));
  EXPECT_EQ(WPARAM{'A'}, w.last(WM_KEYDOWN)->w);
  ASSERT_TRUE(w.last(WM_CHAR));
  EXPECT_EQ(WPARAM{'A'}, w.last(WM_CHAR)->w);
  EXPECT_TRUE(w.last(WM_KEYUP));
  in::KeyClick(w, VK_DOWN);
  EXPECT_EQ(WPARAM{VK_DOWN}, w.last(WM_KEYDOWN)->w);
  // With Alt held the key arrives as WM_SYSKEYDOWN, and its LPARAM has the Alt bit set.
  in::KeyClick(w, 'F', in::kAlt);
  ASSERT_TRUE(w.last(WM_SYSKEYDOWN));
  EXPECT_EQ(WPARAM{'F'}, w.last(WM_SYSKEYDOWN)->w);
  EXPECT_TRUE(w.last(WM_SYSKEYDOWN)->l & KF_ALTDOWN_LPARAM);
  // Client coordinates, which the message passes on unchanged in its LPARAM.
  in::Click(w, POINT{30, 40});
  ASSERT_TRUE(w.last(WM_LBUTTONDOWN));
  EXPECT_EQ(30, GET_X_LPARAM(w.last(WM_LBUTTONDOWN)->l));
  EXPECT_EQ(40, GET_Y_LPARAM(w.last(WM_LBUTTONDOWN)->l));
  EXPECT_TRUE(w.last(WM_LBUTTONUP));
  // The caption: a non-client click with the hit code and the screen point.
  in::Click(w, POINT{50, -10});
  ASSERT_TRUE(w.last(WM_NCLBUTTONDOWN));
  EXPECT_EQ(WPARAM(HTCAPTION), w.last(WM_NCLBUTTONDOWN)->w);
  POINT screen{50, -10};
  ClientToScreen(w, &screen);
  EXPECT_EQ(screen.x, GET_X_LPARAM(w.last(WM_NCLBUTTONDOWN)->l));
  in::Wheel(w, POINT{10, 10}, -WHEEL_DELTA);
  ASSERT_TRUE(w.last(WM_MOUSEWHEEL));
  // The distance is a signed value in the high word; read as unsigned, a backward turn would look
  // like a large forward one.
  EXPECT_EQ(-WHEEL_DELTA, GET_WHEEL_DELTA_WPARAM(w.last(WM_MOUSEWHEEL)->w));
  in::SwitchApplication(false);
  ASSERT_TRUE(w.last(WM_ACTIVATEAPP));
  EXPECT_EQ(WPARAM{FALSE}, w.last(WM_ACTIVATEAPP)->w);
  in::SwitchApplication(true);
  EXPECT_EQ(WPARAM{TRUE}, w.last(WM_ACTIVATEAPP)->w);
}

// ---- tree view ------------------------------------------------------------------------
class TreeParent : public CWindowImpl<TreeParent> {
 public:
  std::vector<UINT> causes;
  std::vector<LPARAM> newData;
  BEGIN_MSG_MAP(TreeParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  // The cast is good for reading hdr in any notification, since the header comes first. The action
  // and the item are read only after the code shows that the structure is a tree view one. Both
  // lists grow together, one entry per selection change.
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
  // TVI_FIRST puts it ahead of the item inserted before it. The finished order is a, b, and under
  // b first b0, then b1.
  HTREEITEM a = tree.InsertItem(u"a", TVI_ROOT, TVI_FIRST);
  HTREEITEM b1 = tree.InsertItem(u"b1 – ü", b, TVI_LAST);
  HTREEITEM b0 = tree.InsertItem(u"b0", b, TVI_FIRST);
  // Set before the first selection, because the notification carries the item's data and the
  // parent records it.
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
  // The same call failed while the parent item was collapsed; now that it is expanded the row has
  // a place.
  ASSERT_TRUE(tree.GetItemRect(b1, &r, TRUE));
  RECT row{};
  tree.GetItemRect(b1, &row, FALSE);
  EXPECT_GT(r.left, row.left);  // the label is indented
  // By mouse and by keyboard.
  RECT ra{};
  tree.GetItemRect(a, &ra, TRUE);
  in::Click(tree, POINT{(ra.left + ra.right) / 2, (ra.top + ra.bottom) / 2});
  EXPECT_EQ(a, tree.GetSelectedItem());
  EXPECT_EQ(a, tree.HitTest(POINT{(ra.left + ra.right) / 2, (ra.top + ra.bottom) / 2}));
  // Moves from a to the next visible row, which is b.
  in::KeyClick(tree, VK_DOWN);
  EXPECT_EQ(b, tree.GetSelectedItem());
  // One entry for each of the three selections, in order: by code, by mouse, by key.
  EXPECT_EQ((std::vector<UINT>{TVC_UNKNOWN, TVC_BYMOUSE, TVC_BYKEYBOARD}), parent.causes);
  EXPECT_EQ(41, parent.newData[0]);
  // Handles of deleted items are refused.
  tree.DeleteAllItems();
  EXPECT_EQ(0u, tree.GetCount());
  // The handle still has its old value, but the item behind it is gone, so writing fails and
  // reading gives an empty text.
  EXPECT_FALSE(tree.SetItemData(b1, 1));
  EXPECT_EQ(u"", tree.GetItemText(b1));
}

// ---- list box ---------------------------------------------------------------------------
class OwnerDrawList : public CWindowImpl<OwnerDrawList, CListBox> {
 public:
  // Counts the requests for an item height: one on creation and one more after a font change.
  int measured = 0;
  // Item index and whether it was drawn as selected, one pair per draw request.
  std::vector<std::pair<UINT, bool>> drawn;
  // Owned by this object and lent to the list on each colour request, so it is deleted only in the
  // destructor.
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
    // A negative lfHeight is the character height, so -30 gives 30 + 4 = 34. A height of zero or
    // more takes the fallback of 10, giving 14.
    reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = static_cast<UINT>(lf.lfHeight < 0 ? -lf.lfHeight : 10) + 4;
    return TRUE;
  }
  LRESULT OnDraw(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    drawn.emplace_back(d->itemID, (d->itemState & ODS_SELECTED) != 0);
    // Red for selected and blue for the rest, so that a single pixel tells the state of a row.
    HBRUSH b = CreateSolidBrush((d->itemState & ODS_SELECTED) ? RGB(200, 0, 0) : RGB(0, 0, 200));
    FillRect(d->hDC, &d->rcItem, b);
    DeleteObject(b);
    return TRUE;
  }
  LRESULT OnColor(UINT, WPARAM, LPARAM, BOOL&) { return reinterpret_cast<LRESULT>(brush); }
};

// A list box sends measure, draw and colour requests to its parent. This parent returns them as
// OCM_ messages, without which the list's own handlers would not run.
class Reflector : public CWindowImpl<Reflector> {
 public:
  BEGIN_MSG_MAP(Reflector)
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()
};

TEST(ListBox, OwnerDrawnListMeasuresWithItsFontAndDrawsThroughItsOwner) {
  Reflector parent;
  parent.Create(nullptr, RECT{50, 50, 250, 250}, nullptr, WS_POPUP | WS_VISIBLE);
  OwnerDrawList list;
  ASSERT_TRUE(list.Create(parent, RECT{0, 0, 200, 200}, nullptr, WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 0, 3));
  EXPECT_EQ(1, list.measured);
  LOGFONT lf{};
  lf.lfHeight = -30;
  HFONT big = CreateFontIndirect(&lf);
  list.SetFont(big);
  EXPECT_EQ(2, list.measured);
  EXPECT_EQ(34, list.GetItemHeight(0));
  EXPECT_EQ(0, list.AddString(u"one"));
  EXPECT_EQ(1, list.AddString(u"two"));
  // Takes index 1 and moves "two" to index 2, which is why the item data is then set at 2.
  EXPECT_EQ(1, list.InsertString(1, u"between"));
  list.SetItemData(2, 77);
  EXPECT_EQ(std::uintptr_t{77}, list.GetItemData(2));
  EXPECT_EQ(LB_ERR, list.GetCurSel());
  list.SetCurSel(1);
  EXPECT_EQ(1, list.GetCurSel());
  RECT r1{};
  list.GetItemRect(1, &r1);
  EXPECT_EQ(34, RectHeight(r1));
  // Starts with the opposite of the expected answer, so the call has to write it.
  BOOL outside = TRUE;
  EXPECT_EQ(1u, list.ItemFromPoint(POINT{5, r1.top + 3}, outside));
  EXPECT_FALSE(outside);
  // Three rows of 34 end at 102, so 190 lies below the last item.
  list.ItemFromPoint(POINT{5, 190}, outside);
  EXPECT_TRUE(outside);
  // Grabbing the window paints it, which also fills the drawn list read below.
  HBITMAP shot = in::GrabWindow(list);
  ASSERT_TRUE(shot);
  EXPECT_EQ(RGB(200, 0, 0), GetBitmapPixel(shot, 5, r1.top + 2));   // selected
  EXPECT_EQ(RGB(0, 0, 200), GetBitmapPixel(shot, 5, 2));             // not selected
  EXPECT_EQ(RGB(10, 200, 30), GetBitmapPixel(shot, 5, 190));         // the owner's brush
  DeleteObject(shot);
  bool sawSelected = false;
  // A list may be painted more than once, so one selected draw of item 1 is enough.
  for (auto& [id, sel] : list.drawn) sawSelected |= id == 1 && sel;
  EXPECT_TRUE(sawSelected);
  // The window goes first, because it still uses the font deleted on the next line.
  list.DestroyWindow();
  DeleteObject(big);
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
  // Draws the outline only: the corner at 10,5 turns blue while 15,10 inside keeps the red.
  FrameRect(dc, &inner, blue);
  EXPECT_EQ(RGB(255, 0, 0), GetBitmapPixel(bmp, 0, 0));
  EXPECT_EQ(RGB(0, 0, 255), GetBitmapPixel(bmp, 10, 5));
  EXPECT_EQ(RGB(255, 0, 0), GetBitmapPixel(bmp, 15, 10));
  // Valid columns are 0 to 59, so 60 is already outside and gives CLR_NONE.
  EXPECT_EQ(CLR_NONE, GetBitmapPixel(bmp, 60, 0));
  // A bitmap in a context cannot be deleted.
  EXPECT_FALSE(DeleteObject(bmp));
  // Deleting the context releases the bitmap, and only then does deleting the bitmap succeed.
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(DeleteObject(blue));
  EXPECT_FALSE(DeleteObject(blue));
  // Stock objects stay.
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));
  LOGFONT lf{};
  EXPECT_TRUE(GetObjectFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), &lf));
}

TEST(Drawing, TextIsMeasuredInTheSelectedFont) {
  HDC dc = GetDC(nullptr);
  RECT a{}, ab{}, big{};
  // DT_CALCRECT makes the call measure: it sets the rectangle to the size of the text instead of
  // drawing.
  DrawText(dc, u"A", &a, DT_CALCRECT | DT_SINGLELINE);
  DrawText(dc, u"AB", &ab, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(RectWidth(ab), RectWidth(a));
  LOGFONT lf{};
  lf.lfHeight = -28;
  HFONT f = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  // SelectObject hands back the object it replaces, which shows the font a fresh context starts
  // with.
  EXPECT_EQ(GetStockObject(DEFAULT_GUI_FONT), old);
  DrawText(dc, u"A", &big, DT_CALCRECT);
  EXPECT_GT(RectHeight(big), RectHeight(a) + 10);
  SIZE s{};
  GetTextExtentPoint32(dc, u"Straße", &s);
  EXPECT_GT(s.cx, 0);
  ReleaseDC(nullptr, dc);
  DeleteObject(f);
}

// ---- font object and colours -----------------------------------------------------------
TEST(Font, HandleFollowsTheDescriptionAndAutomationSeesTheProperties) {
  FONTDESC fd;
  CComBSTR name(u"DejaVu Sans");
  fd.lpstrName = name.m_str;
  // A CY counts ten-thousandths, so 120000 / 10000 = 12.
  fd.cySize.int64 = 120000;  // 12 points
  CComPtr<IFont> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFont, reinterpret_cast<void**>(&font)));
  HFONT h1 = nullptr, h2 = nullptr, h3 = nullptr;
  ASSERT_EQ(S_OK, font->get_hFont(&h1));
  ASSERT_EQ(S_OK, font->get_hFont(&h2));
  // As long as the description is unchanged, asking again gives the same handle.
  EXPECT_EQ(h1, h2);
  LOGFONT lf{};
  ASSERT_TRUE(GetObjectFont(h1, &lf));
  // 12 * 96 / 72 = 16, negative because it is the character height and not the cell height.
  EXPECT_EQ(-16, lf.lfHeight);  // 12 points at 96 per inch
  CY size{};
  size.int64 = 240000;
  ASSERT_EQ(S_OK, font->put_Size(size));
  ASSERT_EQ(S_OK, font->get_hFont(&h3));
  // A new size needs a new handle. The old one is kept usable, since a control may still have it
  // selected.
  EXPECT_NE(h1, h3);
  EXPECT_TRUE(GetObjectFont(h1, &lf));  // the old handle stays valid
  EXPECT_EQ(E_INVALIDARG, font->put_Size(CY{}));
  CComPtr<IFont> clone;
  ASSERT_EQ(S_OK, font->Clone(&clone));
  // IsEqual answers S_OK or S_FALSE, both success codes, so a SUCCEEDED test could not tell them
  // apart.
  EXPECT_EQ(S_OK, font->IsEqual(clone));
  clone->put_Bold(TRUE);
  EXPECT_EQ(S_FALSE, font->IsEqual(clone));

  CComQIPtr<IFontDisp> disp(font.p);
  ASSERT_TRUE(disp);
  // Lower case on purpose: the name lookup ignores case.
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
  DISPID put = DISPID_PROPERTYPUT;
  // A property put passes its value as one argument named DISPID_PROPERTYPUT.
  DISPPARAMS one{&bold, &put, 1, 1};
  ASSERT_EQ(S_OK, disp->Invoke(DISPID_FONT_BOLD, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr, nullptr));
  BOOL isBold = FALSE;
  // Read back through IFont to show that both interfaces work on the same object.
  font->get_Bold(&isBold);
  EXPECT_TRUE(isBold);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            disp->Invoke(99, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
}

TEST(Colours, OleColoursTranslate) {
  // A top byte of 0 means a plain colour, returned unchanged; 0x80 means a system colour index in
  // the low bits. An index that is out of range, such as 0xFF, or extra bits above it, as in
  // 0x80010005, are refused.
  struct Case {
    OLE_COLOR in;
    HRESULT hr;
    COLORREF out;
  };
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
    // Preset to a value that the refused rows do not expect: the call has to write 0 on failure
    // too, not leave the output alone.
    COLORREF out = 0xDEAD;
    EXPECT_EQ(c.hr, OleTranslateColor(c.in, nullptr, &out)) << std::hex << c.in;
    EXPECT_EQ(c.out, out) << std::hex << c.in;
  }
}

}  // namespace

#include "ui_main.h"

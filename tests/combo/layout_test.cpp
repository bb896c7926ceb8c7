// The layout manager and its split bars over real windows on the offscreen
// platform: the composite control's table and its variants, the sizing
// rules of the engine, and bars dragged through the input functions (with
// their limits, Escape, a lost capture, a disabled bar and the feedback
// line), checked in the windows' rectangles and in grabbed pixels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../common/ui_main.h"
#include "layout/ComboLayout.h"
#include "layout/LayoutManager.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/placement.h"
#include "ui/window.h"

namespace in = lr::ui::input;

// Rectangles compare and print in the tests' messages (found by argument
// lookup, so in the namespace of RECT).
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {


// The owner window: it does what the composite control's window does with
// "WM_WINMGR" and WM_SIZE, and remembers the bar moves it was told.
class Owner final : public CWindowImpl<Owner> {
 public:
  LayoutManager layout;
  std::vector<POINT> moves;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override {
    if (uMsg == WinMgrMessage()) {
      auto* n = reinterpret_cast<WinMgrNotify*>(lParam);
      if (n && n->code == WINMGR_BARMOVED) moves.push_back(n->GetMove());
      lResult = layout.OnWinMgr(hWnd, wParam, lParam);
      return TRUE;
    }
    if (uMsg == WM_SIZE && layout.Table()) {
      layout.OnSize(hWnd);
      return TRUE;
    }
    return FALSE;
  }
};

// A child that answers the engine's size question itself.
class Sized final : public CWindowImpl<Sized> {
 public:
  SIZE desired{0, 0};
  SIZE minimum{0, 0};
  BOOL ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lResult) override {
    if (uMsg != WinMgrMessage()) return FALSE;
    auto* n = reinterpret_cast<WinMgrNotify*>(lParam);
    SizeInfo i = n->GetSizeInfo();
    i.desired = desired;
    i.minimum = minimum;
    n->SetSizeInfo(i);
    lResult = 1;
    return TRUE;
  }
};

HWND Child(HWND parent, UINT id) {
  return lr::ui::CreateWindowFor(nullptr, lr::ui::WindowKind::Generic, parent, RECT{}, nullptr,
                                 WS_CHILD | WS_VISIBLE, 0, id);
}

RECT RectIn(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(parent, &tl);
  return RECT{tl.x, tl.y, tl.x + RectWidth(r), tl.y + RectHeight(r)};
}

// The composite control's layout over plain windows, its toolbar rows 22
// pixels high (the toolbars' measured button height).
class ComboLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.Create(nullptr, RECT{0, 0, 600, 400}, u"owner", WS_OVERLAPPED, 0, 0);
    ASSERT_TRUE(owner.IsWindow());
    for (UINT id : {IDC_HOST_DBTREE, IDC_HOST_FLIST, IDC_HOST_FTREE, IDC_RUN, IDC_TOOLBAR_DBT, IDC_TOOLBAR_FL,
                    IDC_TOOLBAR_FT})
      Child(owner, id);
    barV.Create(owner, RECT{}, &owner.layout, IDC_SPLIT_V);
    barH.Create(owner, RECT{}, &owner.layout, IDC_SPLIT_H);
    ShowWindow(owner, SW_SHOW);
    Rebuild(true, true, true, true);
  }
  void TearDown() override { owner.DestroyWindow(); }

  // What the control's RebuildLayout does.
  void Rebuild(bool fl, bool ft, bool dbt, bool run) {
    LayoutEntry flRow[2] = {SnippetFLToolbar[0], SnippetFLToolbar[1]};
    LayoutEntry ftRow[2] = {SnippetFTToolbar[0], SnippetFTToolbar[1]};
    LayoutEntry dbtRow[2] = {SnippetDBTToolbar[0], SnippetDBTToolbar[1]};
    flRow[0].param = ftRow[0].param = dbtRow[0].param = 22;
    ASSERT_TRUE(owner.layout.SetTable(LayoutTable));
    LayoutEntry* t = owner.layout.Table();
    PatchLayoutTable(t, kLayoutRowFLToolbar, 1, flRow, fl);
    PatchLayoutTable(t, kLayoutRowFTToolbar, 1, ftRow, ft);
    PatchLayoutTable(t, kLayoutRowDBTToolbar, 1, dbtRow, dbt);
    PatchLayoutTable(t, kLayoutRowRun, kLayoutRunRowCount, SnippetRunRow, run);
    owner.layout.Relink();
    owner.layout.OnSize(owner);
  }
  RECT At(int id) { return RectIn(owner, GetDlgItem(owner, id)); }
  void Resize(int cx, int cy) { SetWindowPos(owner, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER); }
  // Drags the bar from its point p by (dx, dy).
  void Drag(HWND bar, POINT p, LONG dx, LONG dy) {
    in::MouseDown(bar, p);
    in::MouseDrag(bar, POINT{p.x + dx / 2, p.y + dy / 2});
    in::MouseDrag(bar, POINT{p.x + dx, p.y + dy});
    in::MouseUp(bar, POINT{p.x + dx, p.y + dy});
  }

  Owner owner;
  SplitBar barV, barH;
};

TEST_F(ComboLayout, PlacesEveryWindowOfTheTable) {
  struct Case {
    int id;
    RECT rect;
  } cases[] = {
      {IDC_TOOLBAR_FL, {0, 0, 395, 22}},   {IDC_HOST_FLIST, {0, 22, 395, 200}},
      {IDC_SPLIT_H, {0, 200, 395, 205}},   {IDC_HOST_FTREE, {0, 205, 395, 378}},
      {IDC_TOOLBAR_FT, {0, 378, 395, 400}}, {IDC_SPLIT_V, {395, 0, 400, 400}},
      {IDC_TOOLBAR_DBT, {400, 0, 600, 22}}, {IDC_HOST_DBTREE, {400, 22, 600, 370}},
      {IDC_RUN, {402, 372, 598, 398}},
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.id), c.rect) << "window " << c.id;
  // The field list and the condition tree share the middle half and half,
  // the condition tree the bar's 5 pixels shorter.
  EXPECT_EQ(RectHeight(At(IDC_HOST_FLIST)) - RectHeight(At(IDC_HOST_FTREE)), 5);
}

TEST_F(ComboLayout, HiddenRowsCollapseAndTheirWindowsKeepAnEmptyRectangle) {
  struct Case {
    bool fl, ft, dbt, run;
    int id;
    RECT rect;
  } cases[] = {
      {false, true, true, true, IDC_TOOLBAR_FL, {0, 0, 395, 0}},
      {false, true, true, true, IDC_HOST_FLIST, {0, 0, 395, 189}},
      {true, false, true, true, IDC_TOOLBAR_FT, {0, 400, 395, 400}},
      {true, true, false, true, IDC_TOOLBAR_DBT, {400, 0, 600, 0}},
      {true, true, false, true, IDC_HOST_DBTREE, {400, 0, 600, 370}},
      // Without the Run row the database tree grows by its 30 pixels.
      {true, true, true, false, IDC_HOST_DBTREE, {400, 22, 600, 400}},
      {true, true, true, false, IDC_RUN, {400, 400, 400, 400}},
  };
  for (const Case& c : cases) {
    Rebuild(c.fl, c.ft, c.dbt, c.run);
    EXPECT_EQ(At(c.id), c.rect) << "window " << c.id;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(owner, c.id)));
  }
}

TEST_F(ComboLayout, VerticalBarWidensTheRightColumnWithinItsLimits) {
  // 50 to the left: the right column is 250 wide, and stays so when the
  // control is resized.
  Drag(barV, POINT{2, 100}, -50, 0);
  ASSERT_EQ(owner.moves.size(), 1u);
  EXPECT_EQ(owner.moves[0].x, -50);
  EXPECT_EQ(At(IDC_HOST_DBTREE), (RECT{350, 22, 600, 370}));
  EXPECT_EQ(At(IDC_HOST_FLIST).right, 345);
  Resize(700, 400);
  EXPECT_EQ(RectWidth(At(IDC_HOST_DBTREE)), 250);
  EXPECT_EQ(At(IDC_SPLIT_V).left, 445);
  // Never narrower than 200.
  Drag(barV, POINT{2, 100}, 500, 0);
  EXPECT_EQ(owner.moves.back().x, 50);
  EXPECT_EQ(RectWidth(At(IDC_HOST_DBTREE)), 200);
  // The left column goes down to nothing.
  Drag(barV, POINT{2, 100}, -2000, 0);
  EXPECT_EQ(At(IDC_SPLIT_V).left, 0);
  EXPECT_EQ(RectWidth(At(IDC_HOST_FLIST)), 0);
  EXPECT_FALSE(barV.IsTracking());
}

TEST_F(ComboLayout, NarrowingShrinksTheLeftColumnFirst) {
  struct Case {
    int width, left, right;
  } cases[] = {{600, 395, 200}, {300, 95, 200}, {205, 0, 200}, {150, 0, 145}};
  for (const Case& c : cases) {
    Resize(c.width, 400);
    EXPECT_EQ(RectWidth(At(IDC_HOST_FLIST)), c.left) << c.width;
    EXPECT_EQ(RectWidth(At(IDC_HOST_DBTREE)), c.right) << c.width;
  }
}

TEST_F(ComboLayout, HorizontalBarMovesTheBoundaryUntilTheNextResize) {
  Drag(barH, POINT{100, 2}, 0, 30);
  EXPECT_EQ(At(IDC_HOST_FLIST), (RECT{0, 22, 395, 230}));
  EXPECT_EQ(At(IDC_HOST_FTREE), (RECT{0, 235, 395, 378}));
  Resize(600, 401);
  EXPECT_EQ(At(IDC_HOST_FLIST), (RECT{0, 22, 395, 200}));
}

TEST_F(ComboLayout, ReleasingWithoutMovingSendsAZeroMove) {
  in::MouseDown(barH, POINT{100, 2});
  in::MouseUp(barH, POINT{100, 2});
  ASSERT_EQ(owner.moves.size(), 1u);
  EXPECT_EQ(owner.moves[0].x, 0);
  EXPECT_EQ(owner.moves[0].y, 0);
  EXPECT_EQ(At(IDC_HOST_FLIST), (RECT{0, 22, 395, 200}));
}

// Every way a drag can end without the button going up: nothing is sent,
// the bar is not tracking any more, and no feedback stays on the screen.
TEST_F(ComboLayout, ADragEndsCleanlyWhenItIsBrokenOff) {
  Sized other;
  other.Create(owner, RECT{0, 0, 10, 10}, nullptr, WS_CHILD, 0, 999);
  struct Case {
    const char* how;
    void (*breakOff)(SplitBar& bar, HWND other);
  } cases[] = {
      {"Escape", [](SplitBar& bar, HWND) { in::KeyClick(bar, VK_ESCAPE); }},
      {"another window takes the capture", [](SplitBar&, HWND o) { SetCapture(o); }},
      {"the bar is disabled", [](SplitBar& bar, HWND) { EnableWindow(bar, FALSE); }},
      {"its parent is disabled", [](SplitBar& bar, HWND) { EnableWindow(GetParent(bar), FALSE); }},
      {"cancel mode", [](SplitBar& bar, HWND) { SendMessage(bar, WM_CANCELMODE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    HBITMAP before = in::GrabWindow(owner);
    in::MouseDown(barV, POINT{2, 100});
    in::MouseDrag(barV, POINT{-60, 100});
    ASSERT_TRUE(barV.IsTracking());
    EXPECT_EQ(lr::ui::InvertedRectCount(owner), 1);
    // The feedback line shows where the bar would go.
    HBITMAP during = in::GrabWindow(owner);
    EXPECT_NE(GetBitmapPixel(during, 337, 150), GetBitmapPixel(before, 337, 150));
    c.breakOff(barV, other);
    EXPECT_FALSE(barV.IsTracking());
    EXPECT_EQ(lr::ui::InvertedRectCount(owner), 0);
    EXPECT_NE(GetCapture(), static_cast<HWND>(barV));
    in::MouseUp(barV, POINT{-60, 100});
    EXPECT_TRUE(owner.moves.empty());
    HBITMAP after = in::GrabWindow(owner);
    EXPECT_EQ(GetBitmapPixel(after, 337, 150), GetBitmapPixel(before, 337, 150));
    EXPECT_EQ(At(IDC_SPLIT_V).left, 395);
    DeleteObject(before);
    DeleteObject(during);
    DeleteObject(after);
    ReleaseCapture();
    EnableWindow(owner, TRUE);
    EnableWindow(barV, TRUE);
  }
}

TEST_F(ComboLayout, BarsShowTheSizingCursorOfTheirDirection) {
  HCURSOR we = LoadCursor(nullptr, IDC_SIZEWE), ns = LoadCursor(nullptr, IDC_SIZENS);
  ASSERT_TRUE(we && ns && we != ns);
  in::MouseMove(barV, POINT{2, 50});
  EXPECT_EQ(GetCursor(), we);
  in::MouseMove(barH, POINT{50, 2});
  EXPECT_EQ(GetCursor(), ns);
}

// A bar takes its direction from the group it stands in, also when the
// window is so narrow that the bar is taller than wide.
TEST(SplitBarOrientation, FollowsItsGroupNotItsShape) {
  Owner owner;
  owner.Create(nullptr, RECT{0, 0, 3, 100}, u"narrow", WS_OVERLAPPED, 0, 0);
  const LayoutEntry table[] = {MakeLayoutEntry(0x11, 0, 0), MakeLayoutEntry(0x02, 1, 50),
                               MakeLayoutEntry(0x01, 2, 5),  MakeLayoutEntry(0x03, 3, 0),
                               MakeLayoutEntry(0xF0, -1, 0), MakeLayoutEntry(0, -1, 0)};
  ASSERT_TRUE(owner.layout.SetTable(table));
  Child(owner, 1);
  Child(owner, 3);
  SplitBar bar;
  bar.Create(owner, RECT{}, &owner.layout, 2);
  ShowWindow(owner, SW_SHOW);
  owner.layout.OnSize(owner);
  RECT r = RectIn(owner, bar);
  ASSERT_LT(RectWidth(r), RectHeight(r));
  EXPECT_TRUE(bar.IsHorizontal());
  in::MouseDown(bar, POINT{1, 2});
  in::MouseDrag(bar, POINT{40, 12});
  in::MouseUp(bar, POINT{40, 12});
  ASSERT_EQ(owner.moves.size(), 1u);
  EXPECT_EQ(owner.moves[0].x, 0);
  EXPECT_EQ(owner.moves[0].y, 10);
  EXPECT_EQ(RectIn(owner, GetDlgItem(owner, 1)).bottom, 60);
  owner.DestroyWindow();
}

// The sizing rules of the engine, each over a small table in a 100 x 100
// owner with windows 1 to 3.
TEST(LayoutEngine, SizesEntriesByTheirType) {
  struct Case {
    const char* what;
    std::vector<LayoutEntry> table;
    int id;
    RECT rect;
  } cases[] = {
      {"two rest children: only the later grows",
       {MakeLayoutEntry(0x11, 0, 0), MakeLayoutEntry(0x03, 1, 0), MakeLayoutEntry(0x03, 2, 0),
        MakeLayoutEntry(0xF0, -1, 0), MakeLayoutEntry(0, -1, 0)},
       1, {0, 0, 100, 0}},
      {"fixed", {MakeLayoutEntry(0x21, 0, 0), MakeLayoutEntry(0x01, 1, 30), MakeLayoutEntry(0x03, 2, 0),
                 MakeLayoutEntry(0xF0, -1, 0), MakeLayoutEntry(0, -1, 0)},
       1, {0, 0, 30, 100}},
      {"percent over 100 is held by the room left",
       {MakeLayoutEntry(0x11, 0, 0), MakeLayoutEntry(0x02, 1, 250), MakeLayoutEntry(0xF0, -1, 0),
        MakeLayoutEntry(0, -1, 0)},
       1, {0, 0, 100, 100}},
      {"margins never more than half the group",
       {MakeLayoutEntry(0x11, 0, 0x00050070), MakeLayoutEntry(0x03, 1, 0), MakeLayoutEntry(0xF0, -1, 0),
        MakeLayoutEntry(0, -1, 0)},
       1, {50, 5, 50, 95}},
      {"to fit with a size", {MakeLayoutEntry(0x21, 0, 0), MakeLayoutEntry(0x04, 1, (20 << 16) | 40),
                              MakeLayoutEntry(0xF0, -1, 0), MakeLayoutEntry(0, -1, 0)},
       1, {0, 0, 40, 100}},
      {"a negative fixed size may shrink to nothing",
       {MakeLayoutEntry(0x21, 0, 0), MakeLayoutEntry(0x01, 1, -150), MakeLayoutEntry(0x01, 2, 80),
        MakeLayoutEntry(0xF0, -1, 0), MakeLayoutEntry(0, -1, 0)},
       1, {0, 0, 20, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owner owner;
    owner.Create(nullptr, RECT{0, 0, 100, 100}, u"engine", WS_OVERLAPPED, 0, 0);
    for (UINT id = 1; id <= 3; ++id) Child(owner, id);
    ShowWindow(owner, SW_SHOW);
    ASSERT_TRUE(owner.layout.SetTable(c.table.data()));
    owner.layout.OnSize(owner);
    EXPECT_EQ(RectIn(owner, GetDlgItem(owner, c.id)), c.rect);
    owner.DestroyWindow();
  }
}

// A window asked for its size answers through "WM_WINMGR"; its limits
// are compared as signed numbers, so a negative wish is no huge one.
TEST(LayoutEngine, AsksWindowsForTheirSizeAndComparesSigned) {
  Owner owner;
  owner.Create(nullptr, RECT{0, 0, 300, 100}, u"engine", WS_OVERLAPPED, 0, 0);
  Sized a, b;
  a.Create(owner, RECT{}, nullptr, WS_CHILD | WS_VISIBLE, 0, 1);
  b.Create(owner, RECT{}, nullptr, WS_CHILD | WS_VISIBLE, 0, 2);
  a.desired = SIZE{70, 10};
  b.desired = SIZE{-10, -10};
  Child(owner, 3);
  ShowWindow(owner, SW_SHOW);
  const LayoutEntry table[] = {MakeLayoutEntry(0x21, 0, 0), MakeLayoutEntry(0x04, 1, 0),
                               MakeLayoutEntry(0x04, 2, 0), MakeLayoutEntry(0x03, 3, 0),
                               MakeLayoutEntry(0xF0, -1, 0), MakeLayoutEntry(0, -1, 0)};
  ASSERT_TRUE(owner.layout.SetTable(table));
  owner.layout.OnSize(owner);
  EXPECT_EQ(RectIn(owner, a), (RECT{0, 0, 70, 100}));
  EXPECT_EQ(RectIn(owner, b), (RECT{70, 0, 70, 100}));
  EXPECT_EQ(RectIn(owner, GetDlgItem(owner, 3)), (RECT{70, 0, 300, 100}));
  // A hidden window in a shown owner wants nothing.
  ShowWindow(a, SW_HIDE);
  owner.layout.OnSize(owner);
  EXPECT_EQ(RectIn(owner, a).right, 0);
  owner.DestroyWindow();
}

// A move for an id the table does not hold, or for an entry without two
// neighbours, changes nothing; windows with id -1 (spacers' ids) are never
// moved.
TEST(LayoutEngine, BadBarIdsAndSpacerIdsTouchNothing) {
  Owner owner;
  owner.Create(nullptr, RECT{0, 0, 100, 100}, u"engine", WS_OVERLAPPED, 0, 0);
  Child(owner, 1);
  HWND spacerLike = lr::ui::CreateWindowFor(nullptr, lr::ui::WindowKind::Generic, owner, RECT{7, 7, 17, 17},
                                            nullptr, WS_CHILD | WS_VISIBLE, 0, static_cast<UINT>(-1));
  ShowWindow(owner, SW_SHOW);
  const LayoutEntry table[] = {MakeLayoutEntry(0x11, 0, 0), MakeLayoutEntry(0x01, -1, 20),
                               MakeLayoutEntry(0x03, 1, 0), MakeLayoutEntry(0xF0, -1, 0),
                               MakeLayoutEntry(0, -1, 0)};
  ASSERT_TRUE(owner.layout.SetTable(table));
  owner.layout.OnSize(owner);
  RECT before = RectIn(owner, GetDlgItem(owner, 1));
  EXPECT_EQ(before, (RECT{0, 20, 100, 100}));
  EXPECT_EQ(RectIn(owner, spacerLike), (RECT{7, 7, 17, 17}));
  EXPECT_FALSE(owner.layout.MoveSplitBar(77, 5, 5, owner));
  EXPECT_FALSE(owner.layout.MoveSplitBar(1, 5, 5, owner));  // no next sibling
  WinMgrNotify n;
  n.idFrom = 77;
  n.code = WINMGR_BARMOVED;
  n.SetMove(5, 5);
  EXPECT_EQ(SendMessage(owner, WinMgrMessage(), 77, reinterpret_cast<LPARAM>(&n)), 1);
  EXPECT_EQ(RectIn(owner, GetDlgItem(owner, 1)), before);
  owner.DestroyWindow();
}

TEST(LayoutEngine, RegisteredMessageIsOneForTheName) {
  EXPECT_EQ(WinMgrMessage(), RegisterWindowMessage(u"WM_WINMGR"));
  EXPECT_EQ(WinMgrMessage(), RegisterWindowMessage(u"wm_winmgr"));
  EXPECT_NE(WinMgrMessage(), RegisterWindowMessage(u"WM_OTHER"));
  EXPECT_GE(WinMgrMessage(), 0xC000u);
}

}  // namespace

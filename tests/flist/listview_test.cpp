// What the user-interface layer gives the field list: the list view's
// extended styles, its header window, finding rows by item data, scroll
// requests before the list scrolls, and mouse capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/window.h"

namespace {

namespace in = lr::ui::input;

void Pump(int ms = 20) { in::ProcessEventsUntil([] { return false; }, ms); }

// A list view with its own message map in front: records the scroll
// requests and the mouse messages it gets.
class List : public CWindowImpl<List, CListViewCtrl> {
 public:
  std::vector<UINT> got;
  std::vector<WORD> scrolls;
  BEGIN_MSG_MAP(List)
    MESSAGE_HANDLER(WM_VSCROLL, OnScroll)
    MESSAGE_HANDLER(WM_HSCROLL, OnScroll)
    MESSAGE_RANGE_HANDLER(WM_MOUSEMOVE, WM_MBUTTONDBLCLK, OnMouse)
    MESSAGE_HANDLER(WM_CAPTURECHANGED, OnMouse)
  END_MSG_MAP()

 private:
  LRESULT OnScroll(UINT msg, WPARAM w, LPARAM, BOOL& bHandled) {
    got.push_back(msg);
    scrolls.push_back(LOWORD(w));
    bHandled = FALSE;
    return 0;
  }
  LRESULT OnMouse(UINT msg, WPARAM, LPARAM, BOOL& bHandled) {
    got.push_back(msg);
    bHandled = FALSE;
    return 0;
  }
};

struct ListViewTest : ::testing::Test {
  CWindow frame;
  List list;
  void SetUp() override {
    frame.m_hWnd = CreateWindowFor(nullptr, lr::ui::WindowKind::Generic, nullptr, RECT{50, 50, 350, 250}, u"frame",
                                   WS_OVERLAPPED | WS_VISIBLE, 0, 0);
    ASSERT_TRUE(frame.m_hWnd);
    ASSERT_TRUE(list.Create(frame, RECT{0, 0, 300, 200}, nullptr,
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS));
    list.InsertColumn(0, u"fields", LVCFMT_LEFT, 150);
    list.InsertColumn(1, u"sort", LVCFMT_LEFT, 60);
    for (int i = 0; i < 40; ++i) {
      list.InsertItem(i, u"row");
      list.SetItemData(i, 1000 + i);
    }
    Pump();
  }
  void TearDown() override {
    list.DestroyWindow();
    frame.DestroyWindow();
    Pump();
  }
  static HWND CreateWindowFor(lr::ui::MessageTarget* t, lr::ui::WindowKind k, HWND p, const RECT& r,
                              const char16_t* text, DWORD style, DWORD ex, UINT id) {
    return lr::ui::CreateWindowFor(t, k, p, r, text, style, ex, id);
  }
};

TEST_F(ListViewTest, ExtendedStylesChangeOnlyTheMaskedBitsAndGridLinesAreDrawn) {
  EXPECT_EQ(0u, list.GetExtendedListViewStyle());
  list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  EXPECT_EQ(DWORD{LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES}, list.GetExtendedListViewStyle());
  EXPECT_EQ(DWORD{LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES},
            list.SetExtendedListViewStyle(0, LVS_EX_GRIDLINES));
  EXPECT_EQ(DWORD{LVS_EX_FULLROWSELECT}, list.GetExtendedListViewStyle());

  // A line at the right edge of column 0, in the rows and below them.
  auto lineAt = [&](bool grid) {
    list.SetExtendedListViewStyle(grid ? DWORD{LVS_EX_GRIDLINES} : DWORD{0}, LVS_EX_GRIDLINES);
    Pump();
    RECT cell;
    list.GetSubItemRect(1, 0, LVIR_BOUNDS, &cell);
    HBITMAP shot = in::GrabWindow(list);
    COLORREF c = GetBitmapPixel(shot, cell.right - 1, (cell.top + cell.bottom) / 2);
    DeleteObject(shot);
    return c;
  };
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), lineAt(false));
  EXPECT_NE(GetSysColor(COLOR_WINDOW), lineAt(true));
  std::string png = std::string(LR_BINARY_DIR) + "/test-artifacts/listview_gridlines.png";
  std::filesystem::create_directories(std::string(LR_BINARY_DIR) + "/test-artifacts");
  EXPECT_TRUE(in::GrabToPng(list, png.c_str()));
}

TEST_F(ListViewTest, TheHeaderIsAWindowOfItsOwnWhoseButtonStyleCanBeTakenAway) {
  HWND h = list.GetHeader();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_EQ(h, list.GetHeader());
  EXPECT_EQ(list.m_hWnd, GetParent(h));
  EXPECT_TRUE(GetWindowStyle(h) & HDS_BUTTONS);
  CHeaderCtrl header(h);
  EXPECT_EQ(2, header.GetItemCount());
  RECT r1;
  ASSERT_TRUE(header.GetItemRect(1, &r1));
  EXPECT_EQ(150, r1.left);
  EXPECT_EQ(210, r1.right);
  ModifyStyle(h, HDS_BUTTONS, 0);
  EXPECT_FALSE(GetWindowStyle(h) & HDS_BUTTONS);
  // A click on a head is the header's, not a click on the rows.
  list.got.clear();
  in::Click(h, POINT{20, 5});
  EXPECT_EQ(0, std::count(list.got.begin(), list.got.end(), WM_LBUTTONDOWN));
  list.DeleteColumn(1);
  EXPECT_EQ(1, header.GetItemCount());
}

TEST_F(ListViewTest, FindItemByItemDataOrTextFromAStartRow) {
  struct Case {
    UINT flags;
    LPARAM data;
    const char16_t* text;
    int start;
    int found;
  };
  list.SetItemText(7, 0, u"seven");
  const Case cases[] = {
      {LVFI_PARAM, 1000, nullptr, -1, 0},  {LVFI_PARAM, 1039, nullptr, -1, 39},
      {LVFI_PARAM, 1005, nullptr, 5, -1},  // the start row itself is not looked at
      {LVFI_PARAM, 1005, nullptr, 4, 5},   {LVFI_PARAM, 999, nullptr, -1, -1},
      {LVFI_STRING, 0, u"seven", -1, 7},   {LVFI_STRING, 0, u"seve", -1, -1},
      {0, 1000, nullptr, -1, -1},
  };
  for (const Case& c : cases) {
    LVFINDINFO f;
    f.flags = c.flags;
    f.lParam = c.data;
    f.psz = c.text;
    EXPECT_EQ(c.found, list.FindItem(&f, c.start)) << c.flags << " " << c.data;
  }
}

TEST_F(ListViewTest, TheWheelAsksTheListToScrollBeforeItDoesAndCodeScrollingDoesNot) {
  list.EnsureVisible(30);
  Pump();
  EXPECT_TRUE(list.scrolls.empty()) << "scrolling by code sends no request";
  int top = list.GetTopIndex();
  EXPECT_GT(top, 0);
  in::Wheel(list, POINT{50, 100}, WHEEL_DELTA);
  Pump();
  ASSERT_FALSE(list.scrolls.empty());
  EXPECT_EQ(WM_VSCROLL, list.got.front());
  EXPECT_LT(list.GetTopIndex(), top);
}

TEST_F(ListViewTest, TheCaptureTakesEveryMouseMessageAndIsLostToTheNextHolderOrWithTheWindow) {
  CWindow other;
  other.m_hWnd = CreateWindowFor(nullptr, lr::ui::WindowKind::Generic, nullptr, RECT{400, 50, 500, 150}, u"other",
                                 WS_OVERLAPPED | WS_VISIBLE, 0, 0);
  EXPECT_EQ(nullptr, SetCapture(list));
  EXPECT_EQ(list.m_hWnd, GetCapture());
  list.got.clear();
  in::Click(other, POINT{10, 10});
  EXPECT_EQ(1, std::count(list.got.begin(), list.got.end(), WM_LBUTTONDOWN));
  EXPECT_EQ(1, std::count(list.got.begin(), list.got.end(), WM_LBUTTONUP));
  EXPECT_EQ(list.m_hWnd, SetCapture(other));
  EXPECT_EQ(1, std::count(list.got.begin(), list.got.end(), WM_CAPTURECHANGED));
  EXPECT_EQ(other.m_hWnd, GetCapture());
  other.DestroyWindow();
  EXPECT_EQ(nullptr, GetCapture());
  SetCapture(list);
  ReleaseCapture();
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ(2, std::count(list.got.begin(), list.got.end(), WM_CAPTURECHANGED));
}

// An owner-drawn list box whose items each have their own height.
class Owner : public CWindowImpl<Owner> {
 public:
  std::vector<UINT> measured;
  BEGIN_MSG_MAP(Owner)
    MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasure)
  END_MSG_MAP()

 private:
  LRESULT OnMeasure(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
    measured.push_back(mis->itemID);
    mis->itemHeight = 10 + 5 * mis->itemID;
    return TRUE;
  }
};

TEST(OwnerDrawnList, AVariableListAsksEachNewItemsHeightAndSeesThePointerMove) {
  Owner owner;
  ASSERT_TRUE(owner.Create(nullptr, RECT{50, 50, 250, 250}, u"owner", WS_OVERLAPPED | WS_VISIBLE));
  class Hover : public CWindowImpl<Hover, CListBox> {
   public:
    int moves = 0;
    BEGIN_MSG_MAP(Hover)
      MESSAGE_HANDLER(WM_MOUSEMOVE, OnMove)
    END_MSG_MAP()
    LRESULT OnMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
      ++moves;
      bHandled = FALSE;
      return 0;
    }
  } list;
  ASSERT_TRUE(list.Create(owner, RECT{0, 0, 200, 200}, nullptr,
                          WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS, 0, 7));
  for (int i = 0; i < 3; ++i) list.AddString(u"x");
  EXPECT_EQ((std::vector<UINT>{0, 1, 2}), owner.measured);
  struct Case {
    int index, height, top;
  };
  for (const Case& c : {Case{0, 10, 0}, Case{1, 15, 10}, Case{2, 20, 25}}) {
    EXPECT_EQ(c.height, list.GetItemHeight(c.index));
    RECT r;
    list.GetItemRect(c.index, &r);
    EXPECT_EQ(c.top, r.top);
    EXPECT_EQ(c.height, RectHeight(r));
  }
  BOOL outside = TRUE;
  EXPECT_EQ(2u, list.ItemFromPoint(POINT{5, 30}, outside));
  EXPECT_FALSE(outside);
  in::MouseMove(list, POINT{5, 30});
  EXPECT_EQ(1, list.moves);
  list.DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace

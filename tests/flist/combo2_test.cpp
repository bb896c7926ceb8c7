// The owner-drawn drop-down combo on the offscreen platform, driven through
// the layer's input functions: the face and its keys and wheel, the popup
// placed below or above and kept inside the work area, the owner-drawn list
// with hover, closing by a click elsewhere, and the hook's life.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Combo2.h"
#include "ui/drawing.h"
#include "ui/input.h"
#include "ui/window.h"

namespace {

namespace in = lr::ui::input;

void Pump(int ms = 20) { in::ProcessEventsUntil([] { return false; }, ms); }

std::string ArtifactPath(const char* name) {
  std::filesystem::path dir = std::filesystem::path(LR_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The face's parent: a top-level window that records the choices and the
// focus reports of the combo.
class Parent : public CWindowImpl<Parent> {
 public:
  std::vector<int> chosen;
  int killFocus = 0;
  BEGIN_MSG_MAP(Parent)
    MESSAGE_HANDLER(WM_COMBO2_SELECT, OnChoice)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  END_MSG_MAP()

 private:
  LRESULT OnChoice(UINT, WPARAM w, LPARAM, BOOL&) {
    chosen.push_back(static_cast<int>(w));
    return 0;
  }
  LRESULT OnCommand(UINT, WPARAM w, LPARAM, BOOL& bHandled) {
    if (HIWORD(w) == CBN_KILLFOCUS) ++killFocus;
    bHandled = FALSE;
    return 0;
  }
};

// A strip of three 15-pixel images: red, green, blue squares on a
// magenta key colour.
HIMAGELIST ThreeImages() {
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 45, 15);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  RECT all{0, 0, 45, 15};
  HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &all, key);
  DeleteObject(key);
  const COLORREF colors[3] = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 200)};
  for (int i = 0; i < 3; ++i) {
    RECT r{i * 15 + 3, 3, i * 15 + 12, 12};
    HBRUSH b = CreateSolidBrush(colors[i]);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  HIMAGELIST list = ImageList_LoadFromBitmap(strip, 15, RGB(255, 0, 255));
  DeleteObject(strip);
  return list;
}

struct ComboTest : ::testing::Test {
  Parent parent;
  CCombo2 combo;
  HIMAGELIST images = nullptr;

  // A parent at the screen point, the face 120 by 20 at (10, 10) in it.
  void Make(POINT at, int items, bool withImages = false) {
    ASSERT_TRUE(parent.Create(nullptr, RECT{at.x, at.y, at.x + 220, at.y + 60}, u"Combo", WS_OVERLAPPED | WS_VISIBLE));
    if (withImages) {
      images = ThreeImages();
      combo.SetImageList(images);
    }
    ASSERT_TRUE(combo.Create(parent, RECT{10, 10, 130, 30}, WS_CHILD | WS_VISIBLE));
    for (int i = 0; i < items; ++i) {
      std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      combo.AddItem(text, static_cast<std::uintptr_t>(i % 3));
    }
    Pump();
  }
  void TearDown() override {
    if (combo.m_hWnd) combo.DestroyWindow();
    if (parent.m_hWnd) parent.DestroyWindow();
    if (images) ImageList_Destroy(images);
    Pump();
  }
  RECT FaceScreen() {
    RECT r;
    combo.GetWindowRect(&r);
    return r;
  }
  RECT PopupScreen() {
    RECT r;
    GetWindowRect(combo.GetPopupWindow(), &r);
    return r;
  }
  // The client point of the list's item.
  POINT ItemPoint(int index) {
    RECT r;
    CListBox(combo.GetListWindow()).GetItemRect(index, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

TEST_F(ComboTest, KeysOnAClosedFaceMoveTheSelectionAndNotifyAtOnceButNotBeyondTheEnds) {
  Make({100, 100}, 3);
  SetFocus(combo);
  struct Case {
    UINT vk;
    int selAfter;
    std::vector<int> notified;
  };
  // No selection: the first step selects the first item.
  const Case cases[] = {
      {VK_DOWN, 0, {0}}, {VK_DOWN, 1, {0, 1}}, {VK_DOWN, 2, {0, 1, 2}},
      {VK_DOWN, 2, {0, 1, 2}},  // beyond the last: nothing
      {VK_UP, 1, {0, 1, 2, 1}}, {VK_UP, 0, {0, 1, 2, 1, 0}},
      {VK_UP, 0, {0, 1, 2, 1, 0}},  // beyond the first: nothing
  };
  int step = 0;
  for (const Case& c : cases) {
    in::KeyClick(combo, c.vk);
    EXPECT_EQ(c.selAfter, combo.GetCurSel()) << "step " << step;
    EXPECT_EQ(c.notified, parent.chosen) << "step " << step;
    ++step;
  }
  EXPECT_FALSE(combo.IsDroppedDown());
}

TEST_F(ComboTest, EnterCommitsEscapeRestoresAndArrowsWhileOpenNotifyNothingUntilTheEnd) {
  Make({100, 100}, 4);
  combo.SetCurSel(1);
  SetFocus(combo);
  in::KeyClick(combo, VK_SPACE);
  ASSERT_TRUE(combo.IsDroppedDown());
  EXPECT_TRUE(combo.Hooked());
  in::KeyClick(combo, VK_DOWN);
  in::KeyClick(combo, VK_DOWN);
  EXPECT_EQ(3, combo.GetCurSel());
  EXPECT_TRUE(parent.chosen.empty());
  in::KeyClick(combo, VK_ESCAPE);
  EXPECT_FALSE(combo.IsDroppedDown());
  EXPECT_FALSE(combo.Hooked());
  EXPECT_EQ(1, combo.GetCurSel()) << "Escape puts back the selection of the opening";
  EXPECT_TRUE(parent.chosen.empty());

  in::KeyClick(combo, VK_F4);
  ASSERT_TRUE(combo.IsDroppedDown());
  in::KeyClick(combo, VK_UP);
  in::KeyClick(combo, VK_RETURN);
  EXPECT_FALSE(combo.IsDroppedDown());
  EXPECT_EQ(std::vector<int>{0}, parent.chosen);
}

TEST_F(ComboTest, TheWheelOverAClosedFaceStepsAndNotifiesEachStep) {
  Make({100, 100}, 3);
  POINT mid{40, 10};
  in::Wheel(combo, mid, -WHEEL_DELTA);  // no selection yet: the first item
  EXPECT_EQ(0, combo.GetCurSel());
  in::Wheel(combo, mid, -WHEEL_DELTA);
  in::Wheel(combo, mid, -WHEEL_DELTA);
  in::Wheel(combo, mid, -WHEEL_DELTA);  // beyond the last: nothing
  EXPECT_EQ(2, combo.GetCurSel());
  in::Wheel(combo, mid, WHEEL_DELTA);
  EXPECT_EQ(1, combo.GetCurSel());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 1}), parent.chosen);
}

TEST_F(ComboTest, ThePopupOpensBelowOrAboveAndStaysInsideTheWorkArea) {
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  struct Case {
    const char* name;
    LONG parentTop;  // from the work area's top (negative: from its bottom)
    int items;
    bool below;
  };
  const Case cases[] = {
      {"room below", 50, 5, true},
      {"near the bottom with room above", -80, 5, false},
      {"long list near the top", 20, 200, true},
      {"long list near the bottom", -80, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG top = c.parentTop >= 0 ? work.top + c.parentTop : work.bottom + c.parentTop;
    Make({100, top}, c.items);
    combo.ShowDropDown(TRUE, FALSE);
    ASSERT_TRUE(combo.IsDroppedDown());
    RECT face = FaceScreen();
    RECT popup = PopupScreen();
    EXPECT_EQ(c.below, combo.OpenedBelow());
    EXPECT_EQ(face.left, popup.left);
    EXPECT_GE(RectWidth(popup), RectWidth(face));
    if (c.below) {
      EXPECT_EQ(face.bottom, popup.top);
    } else {
      EXPECT_EQ(face.top, popup.bottom);
    }
    EXPECT_GE(popup.top, work.top);
    EXPECT_LE(popup.bottom, work.bottom);
    CListBox list(combo.GetListWindow());
    int itemHeight = list.GetItemHeight(0);
    EXPECT_GT(itemHeight, 0);
    if (c.items < 10) {
      EXPECT_EQ(c.items * itemHeight + 2, RectHeight(popup));
    } else {
      // The long list scrolls inside the room there is: its last item can
      // be brought into view.
      EXPECT_LT(RectHeight(popup), c.items * itemHeight);
      list.SetCurSel(c.items - 1);
      RECT last;
      list.GetItemRect(c.items - 1, &last);
      RECT client;
      list.GetClientRect(&client);
      EXPECT_LE(last.bottom, client.bottom);
    }
    combo.ShowDropDown(FALSE, FALSE);
    TearDown();
    combo.m_hWnd = nullptr;
  }
}

TEST_F(ComboTest, HoverSelectsTheItemUnderThePointerAndAClickCommitsIt) {
  Make({100, 100}, 5);
  combo.SetCurSel(0);
  in::Click(combo, POINT{30, 10});
  ASSERT_TRUE(combo.IsDroppedDown());
  HWND list = combo.GetListWindow();
  in::MouseMove(list, ItemPoint(3));
  EXPECT_EQ(3, combo.GetCurSel());
  in::MouseMove(list, ItemPoint(2));
  EXPECT_EQ(2, combo.GetCurSel());
  EXPECT_TRUE(parent.chosen.empty()) << "hovering chooses nothing";
  in::Click(list, ItemPoint(4));
  EXPECT_FALSE(combo.IsDroppedDown());
  EXPECT_EQ(std::vector<int>{4}, parent.chosen);
  EXPECT_FALSE(combo.Hooked());
}

TEST_F(ComboTest, AClickElsewhereClosesWithoutCommitButAClickOnThePopupBorderDoesNot) {
  Make({100, 100}, 4);
  combo.SetCurSel(2);
  combo.ShowDropDown(TRUE, FALSE);
  ASSERT_TRUE(combo.IsDroppedDown());
  HWND list = combo.GetListWindow();
  in::MouseMove(list, ItemPoint(0));
  ASSERT_EQ(0, combo.GetCurSel());

  // The popup's own border (its one-pixel frame) keeps it open.
  RECT popup = PopupScreen();
  in::ClickScreen(POINT{popup.left, (popup.top + popup.bottom) / 2});
  EXPECT_TRUE(combo.IsDroppedDown());

  struct Case {
    const char* name;
    in::Button button;
  };
  for (const Case& c : {Case{"left", in::Button::Left}, Case{"right", in::Button::Right}, Case{"middle", in::Button::Middle}}) {
    SCOPED_TRACE(c.name);
    combo.ShowDropDown(TRUE, FALSE);
    in::MouseMove(list, ItemPoint(1));
    in::Click(parent, POINT{200, 50}, c.button);
    EXPECT_FALSE(combo.IsDroppedDown());
    EXPECT_FALSE(combo.Hooked());
    EXPECT_EQ(2, combo.GetCurSel()) << "closed without commit: the selection of the opening";
  }
  EXPECT_TRUE(parent.chosen.empty());
}

TEST_F(ComboTest, ASystemKeyOrTheApplicationLosingTheActivationClosesWithoutCommit) {
  Make({100, 100}, 3);
  combo.SetCurSel(1);
  SetFocus(combo);
  combo.ShowDropDown(TRUE, FALSE);
  in::KeyClick(combo, VK_F4, in::kAlt);
  EXPECT_FALSE(combo.IsDroppedDown());
  combo.ShowDropDown(TRUE, FALSE);
  in::SwitchApplication(false);
  EXPECT_FALSE(combo.IsDroppedDown());
  in::SwitchApplication(true);
  EXPECT_TRUE(parent.chosen.empty());
  EXPECT_EQ(1, combo.GetCurSel());
}

TEST_F(ComboTest, DestroyingTheFaceWithThePopupOpenTakesTheHookAway) {
  Make({100, 100}, 3);
  combo.ShowDropDown(TRUE, FALSE);
  ASSERT_TRUE(combo.Hooked());
  HWND popup = combo.GetPopupWindow();
  combo.DestroyWindow();
  EXPECT_FALSE(combo.Hooked());
  EXPECT_FALSE(IsWindow(popup));
  // Input after it reaches no hook of a popup that is gone.
  in::Click(parent, POINT{200, 50});
  in::KeyClick(parent, VK_F4, in::kAlt);
  EXPECT_TRUE(parent.chosen.empty());
  // A new face over the same object works again.
  ASSERT_TRUE(combo.Create(parent, RECT{10, 10, 130, 30}, WS_CHILD | WS_VISIBLE));
  combo.AddItem(u"again");
  combo.SetCurSel(0);
  combo.ShowDropDown(TRUE, FALSE);
  EXPECT_TRUE(combo.Hooked());
  combo.ShowDropDown(FALSE, TRUE);
  EXPECT_EQ(std::vector<int>{0}, parent.chosen);
}

TEST_F(ComboTest, TwoCombosOpenAtOnceEachCloseOnlyTheirOwnPopupAndHook) {
  Make({100, 100}, 3);
  CCombo2 other;
  ASSERT_TRUE(other.Create(parent, RECT{140, 10, 210, 30}, WS_CHILD | WS_VISIBLE));
  other.AddItem(u"x");
  combo.ShowDropDown(TRUE, FALSE);
  other.ShowDropDown(TRUE, FALSE);
  EXPECT_TRUE(combo.Hooked());
  EXPECT_TRUE(other.Hooked());
  other.ShowDropDown(FALSE, FALSE);
  EXPECT_TRUE(combo.Hooked()) << "closing one popup leaves the other's hook";
  in::Click(parent, POINT{200, 50});
  EXPECT_FALSE(combo.IsDroppedDown());
  EXPECT_FALSE(combo.Hooked());
}

TEST_F(ComboTest, ThePopupComingUpLeavesTheFocusOnTheFace) {
  Make({100, 100}, 3);
  SetFocus(combo);
  Pump();
  in::KeyClick(combo, VK_F4);
  ASSERT_TRUE(combo.IsDroppedDown());
  Pump(100);
  EXPECT_TRUE(combo.IsDroppedDown());
  EXPECT_EQ(combo.m_hWnd, GetFocus());
  EXPECT_EQ(0, parent.killFocus) << "the popup's passing activation is not a loss of the focus";
  in::KeyClick(combo, VK_DOWN);
  in::KeyClick(combo, VK_RETURN);
  EXPECT_EQ(std::vector<int>{0}, parent.chosen);
}

TEST_F(ComboTest, TheFaceLosingTheFocusTellsItsParent) {
  Make({100, 100}, 2);
  SetFocus(combo);
  Pump();
  ASSERT_EQ(combo.m_hWnd, GetFocus());
  SetFocus(parent);
  Pump();
  EXPECT_EQ(1, parent.killFocus);
}

TEST_F(ComboTest, TheListMeasuresItsItemsWithImagesAndDrawsTheFaceAndTheOpenList) {
  Make({100, 100}, 3, true);
  combo.SetCurSel(1);
  CListBox list(combo.GetListWindow());
  // With images, an item is at least the image height plus two borders.
  EXPECT_GE(list.GetItemHeight(0), 15 + 2);
  combo.ShowDropDown(TRUE, FALSE);
  in::MouseMove(combo.GetListWindow(), ItemPoint(2));
  Pump();
  std::string facePng = ArtifactPath("combo2_face.png");
  std::string popupPng = ArtifactPath("combo2_popup.png");
  ASSERT_TRUE(in::GrabToPng(combo, facePng.c_str()));
  ASSERT_TRUE(in::GrabToPng(combo.GetPopupWindow(), popupPng.c_str()));

  HBITMAP popup = in::GrabWindow(combo.GetPopupWindow());
  ASSERT_TRUE(popup);
  RECT r2;
  list.GetItemRect(2, &r2);
  // The hovered item is drawn selected: highlight right of its image column;
  // the others in the window colour.
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(hl, GetBitmapPixel(popup, 1 + r2.right - 4, 1 + (r2.top + r2.bottom) / 2));
  RECT r0;
  list.GetItemRect(0, &r0);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBitmapPixel(popup, 1 + r0.right - 4, 1 + r0.top + 1));
  // Image 2 (blue) centred in the image column of the hovered item,
  // blended with the highlight.
  COLORREF img = GetBitmapPixel(popup, 1 + (15 + 4) / 2, 1 + (r2.top + r2.bottom) / 2);
  EXPECT_GT(GetBValue(img), 150);
  DeleteObject(popup);

  // The face follows the list's selection (the hovered item, data 2: the
  // blue image), drawn in the selected colours while it has the focus, with
  // the flat pushed button at its right edge.
  SetFocus(combo);
  Pump();
  HBITMAP face = in::GrabWindow(combo);
  COLORREF faceImg = GetBitmapPixel(face, (15 + 4) / 2, 10);
  EXPECT_GT(GetBValue(faceImg), 150);
  EXPECT_LT(GetRValue(faceImg), 80);
  EXPECT_EQ(hl, GetBitmapPixel(face, 90, 3));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), GetBitmapPixel(face, 120 - 5, 5));
  DeleteObject(face);
  std::string focusedPng = ArtifactPath("combo2_face_focused.png");
  ASSERT_TRUE(in::GrabToPng(combo, focusedPng.c_str()));
}

TEST_F(ComboTest, AFaceItemWithDataZeroShowsNoImageWhileTheListShowsImageZero) {
  Make({100, 100}, 3, true);
  combo.SetCurSel(0);  // data 0
  SetFocus(parent);
  Pump();
  HBITMAP face = in::GrabWindow(combo);
  // No image: no red square where the image column would be.
  int red = 0;
  for (int x = 0; x < 19; ++x)
    for (int y = 0; y < 20; ++y) {
      COLORREF c = GetBitmapPixel(face, x, y);
      red += GetRValue(c) > 150 && GetGValue(c) < 80;
    }
  EXPECT_EQ(0, red);
  DeleteObject(face);
  combo.ShowDropDown(TRUE, FALSE);
  Pump();
  HBITMAP popup = in::GrabWindow(combo.GetPopupWindow());
  RECT r0;
  CListBox(combo.GetListWindow()).GetItemRect(0, &r0);
  COLORREF img = GetBitmapPixel(popup, 1 + (15 + 4) / 2, 1 + (r0.top + r0.bottom) / 2);
  EXPECT_GT(GetRValue(img), 100) << "image 0 is the red square";
  DeleteObject(popup);
}

}  // namespace

#include "ui_main.h"

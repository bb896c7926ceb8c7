// The double-buffer context: drawing reaches the target only when the
// buffer goes, in the same place, over the target's background colour.
#include <gtest/gtest.h>

#include "OffscreenDC.h"
#include "ui/gdi.h"

namespace {

struct Target {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 100, 60);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF At(int x, int y) const { return GetBitmapPixel(bitmap, x, y); }
  ~Target() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

void Fill(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

TEST(OffscreenDC, CopiesItsPictureToTheTargetWhenItGoes) {
  Target t;
  SetBkColor(t.dc, kRed);
  RECT area{10, 10, 60, 40};
  {
    COffscreenDC off(t.dc, &area);
    EXPECT_NE(static_cast<HDC>(off), t.dc);
    // Logical units are the target's: this lands at (20,20) of the target.
    Fill(off, RECT{20, 20, 30, 30}, kBlue);
    // Drawing outside the rectangle is lost.
    Fill(off, RECT{0, 0, 8, 8}, kBlue);
    EXPECT_EQ(kWhite, t.At(25, 25));
  }
  EXPECT_EQ(kBlue, t.At(20, 20));
  EXPECT_EQ(kBlue, t.At(29, 29));
  EXPECT_EQ(kRed, t.At(30, 30));  // the buffer's background: the target's back colour
  EXPECT_EQ(kRed, t.At(10, 10));
  EXPECT_EQ(kRed, t.At(59, 39));
  EXPECT_EQ(kWhite, t.At(60, 40));  // outside the rectangle nothing changed
  EXPECT_EQ(kWhite, t.At(9, 9));
  EXPECT_EQ(kWhite, t.At(4, 4));
}

TEST(OffscreenDC, WithoutARectangleTakesTheTargetsClipBox) {
  Target t;
  RECT box{};
  EXPECT_EQ(SIMPLEREGION, GetClipBox(t.dc, &box));
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(100, box.right);
  EXPECT_EQ(60, box.bottom);
  SetBkColor(t.dc, kBlue);
  {
    COffscreenDC off(t.dc);
    EXPECT_EQ(100, RectWidth(off.GetRect()));
    Fill(off, RECT{90, 50, 100, 60}, kRed);
  }
  EXPECT_EQ(kBlue, t.At(0, 0));
  EXPECT_EQ(kRed, t.At(95, 55));
}

TEST(OffscreenDC, AnEmptyRectangleOrAMeasuringTargetDrawsNothing) {
  Target t;
  SetBkColor(t.dc, kRed);
  RECT empty{20, 20, 20, 40};
  {
    COffscreenDC off(t.dc, &empty);
    EXPECT_EQ(0, RectWidth(off.GetRect()));
    Fill(off, RECT{10, 10, 30, 50}, kBlue);
  }
  // Neither the drawing nor the background reached the target.
  for (POINT p : {POINT{19, 25}, POINT{20, 25}, POINT{25, 30}}) EXPECT_EQ(kWhite, t.At(p.x, p.y)) << p.x;
  // A context that draws nowhere gives a buffer that draws nowhere either,
  // over an empty rectangle, and that still measures text.
  HDC measuring = CreateCompatibleDC(nullptr);
  RECT box{};
  EXPECT_EQ(RGN_ERROR, GetClipBox(measuring, &box));
  {
    COffscreenDC off(measuring);
    ASSERT_NE(nullptr, off.GetDC());
    EXPECT_EQ(0, RectWidth(off.GetRect()));
    EXPECT_EQ(0, RectHeight(off.GetRect()));
    EXPECT_EQ(RGN_ERROR, GetClipBox(off, &box));
    SIZE text{};
    EXPECT_TRUE(GetTextExtentPoint32(off, u"dummy", &text));
    EXPECT_GT(text.cx, 0);
    EXPECT_GT(text.cy, 0);
  }
  DeleteDC(measuring);
}

// A target whose window origin is moved: the buffer takes its rectangle,
// its drawing and its copy in the target's logical units.
TEST(OffscreenDC, OnATargetWithAMovedOriginItWorksInTheTargetsUnits) {
  Target t;
  POINT old{1, 1};
  ASSERT_TRUE(SetWindowOrgEx(t.dc, 10, 5, &old));
  EXPECT_EQ(0, old.x);
  EXPECT_EQ(0, old.y);
  POINT org{};
  EXPECT_TRUE(GetWindowOrgEx(t.dc, &org));
  EXPECT_EQ(10, org.x);
  EXPECT_EQ(5, org.y);
  SetBkColor(t.dc, kRed);
  RECT area{20, 15, 60, 45};  // pixels (10,10) to (50,40) of the surface
  {
    COffscreenDC off(t.dc, &area);
    Fill(off, RECT{30, 25, 35, 30}, kBlue);  // pixels (20,20) to (25,25)
    EXPECT_EQ(kWhite, t.At(10, 10));
  }
  EXPECT_EQ(kBlue, t.At(20, 20));
  EXPECT_EQ(kBlue, t.At(24, 24));
  EXPECT_EQ(kRed, t.At(25, 25));
  EXPECT_EQ(kRed, t.At(10, 10));
  EXPECT_EQ(kRed, t.At(49, 39));
  EXPECT_EQ(kWhite, t.At(50, 40));
  EXPECT_EQ(kWhite, t.At(9, 9));
  // Without a rectangle: the clip box in logical units, the whole surface.
  SetBkColor(t.dc, kBlue);
  {
    COffscreenDC off(t.dc);
    const RECT& r = off.GetRect();
    EXPECT_EQ(10, r.left);
    EXPECT_EQ(5, r.top);
    EXPECT_EQ(110, r.right);
    EXPECT_EQ(65, r.bottom);
    Fill(off, RECT{100, 55, 110, 65}, kRed);  // the surface's last pixels
  }
  EXPECT_EQ(kBlue, t.At(0, 0));
  EXPECT_EQ(kBlue, t.At(89, 49));
  EXPECT_EQ(kRed, t.At(90, 50));
  EXPECT_EQ(kRed, t.At(99, 59));
}

}  // namespace

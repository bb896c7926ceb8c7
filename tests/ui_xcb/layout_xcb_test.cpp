// The dialog of every kind as the X server shows it: each check box and
// radio button with its mark and text whole inside its rectangle, and the
// check boxes of the list's rows whole inside their rows, measured on a
// grab of the screen and compared with the controls' own pictures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../common/ink.h"
#include "../common/ui_windows.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/input.h"
#include "ui/window.h"

namespace in = lr::ui::input;

namespace {

class MarksDlg : public CDialogImpl<MarksDlg> {
 public:
  enum { IDD = 300 };
  BEGIN_MSG_MAP(MarksDlg)
  END_MSG_MAP()
};

// The screen's pixels in the rectangle (screen coordinates), kept as a
// PNG file of the test artifacts too.
HBITMAP GrabScreen(const RECT& r, const std::string& name) {
  std::string path = lrtest::Artifact(name).string();
  if (!in::GrabScreenToPng(r, path.c_str())) return nullptr;
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadBitmapFromBytes(bytes.data(), bytes.size());
}

}  // namespace

TEST(RealWindows, TheScreenShowsTheMarksAndTextsOfADialogWholeInsideTheirControls) {
  MarksDlg dlg;
  int measured = 0;
  in::RunSoon([&] {
    HWND box = nullptr;
    in::ProcessEventsUntil([&] { return (box = lr::ui::FindModalWindow(u"Every kind")) && IsWindowVisible(box); },
                           30000);
    ASSERT_NE(box, nullptr);
    CListViewCtrl list(GetDlgItem(box, 140));
    list.InsertColumn(0, u"Tables", LVCFMT_LEFT, 150);
    list.InsertItem(0, u"Customers");
    list.InsertItem(1, u"Orders");
    list.SetCheckState(0, TRUE);
    list.SetCheckState(1, FALSE);
    in::ProcessEventsUntil([] { return false; }, 500);
    for (int id : {102, 110, 111, 120, 121}) {
      SCOPED_TRACE(id);
      HWND button = GetDlgItem(box, id);
      RECT r{};
      GetWindowRect(button, &r);
      HBITMAP screen = GrabScreen(r, "xcb-button-" + std::to_string(id) + ".png");
      ASSERT_TRUE(screen);
      lrtest::ButtonInk shown = lrtest::InkOfPicture(screen);
      lrtest::ButtonInk own = lrtest::InkOfButton(button);
      DeleteObject(screen);
      EXPECT_TRUE(shown.inside);
      EXPECT_GE(RectWidth(shown.box), lrtest::TextWidthOf(button) + 10) << "mark and text";
      EXPECT_EQ(own.box.left, shown.box.left);
      EXPECT_EQ(own.box.top, shown.box.top);
      EXPECT_EQ(own.box.right, shown.box.right);
      EXPECT_EQ(own.box.bottom, shown.box.bottom);
      ++measured;
    }
    RECT lr{};
    GetWindowRect(list, &lr);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    HBITMAP screen = GrabScreen(lr, "xcb-list-marks.png");
    ASSERT_TRUE(screen);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      RECT row{};
      ASSERT_TRUE(list.GetItemRect(i, &row, LVIR_BOUNDS));
      OffsetRect(row, origin.x - lr.left, origin.y - lr.top);
      lrtest::RowMark mark = lrtest::MarkOfRow(screen, row, GetBitmapPixel(screen, row.right - 2, row.top + 1));
      ASSERT_TRUE(mark.found);
      EXPECT_GT(mark.top, row.top);
      EXPECT_LT(mark.bottom, row.bottom);
      EXPECT_GE(mark.bottom - mark.top, 10);
    }
    DeleteObject(screen);
    RECT whole{};
    GetWindowRect(box, &whole);
    HBITMAP all = GrabScreen(whole, "xcb-dialog-marks.png");
    if (all) DeleteObject(all);
    in::KeyClick(GetDlgItem(box, 101), VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(measured, 5);
}

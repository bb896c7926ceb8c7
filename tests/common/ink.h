// Measuring what a control drew on its picture: the ink (the pixels that
// differ from the background) and whether it stays inside the control, so
// that a test sees a mark or a text cut off at an edge as the user does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "res/dialog.h"
#include "ui/dialogs.h"
#include "ui/gdi.h"
#include "ui/controls.h"
#include "ui/input.h"
#include "ui/window.h"

namespace lrtest {

// The bounding box of the pixels of area that differ from back; empty
// (all zero) when there are none.
inline RECT InkBox(HBITMAP shot, RECT area, COLORREF back) {
  RECT box{};
  bool any = false;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      if (GetBitmapPixel(shot, x, y) == back) continue;
      if (!any) box = RECT{x, y, x + 1, y + 1};
      any = true;
      box.left = std::min<LONG>(box.left, x);
      box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  return box;
}

// What a check box or radio button drew: its ink, and whether the ink
// keeps off the top, bottom and right edges (the mark begins at the left
// edge). A mark or text cut by the rectangle reaches an edge.
struct ButtonInk {
  RECT box{};
  int width = 0, height = 0;  // of the control
  bool inside = false;
};

inline ButtonInk InkOfPicture(HBITMAP shot) {
  ButtonInk ink;
  SIZE size{};
  if (!shot || !GetBitmapSize(shot, &size)) return ink;
  ink.width = size.cx;
  ink.height = size.cy;
  // The top right corner is the background: the text runs in the middle,
  // the mark at the left.
  ink.box = InkBox(shot, RECT{0, 0, size.cx, size.cy}, GetBitmapPixel(shot, size.cx - 1, 0));
  ink.inside = ink.box.bottom > ink.box.top && ink.box.top > 0 && ink.box.bottom < size.cy && ink.box.right < size.cx;
  return ink;
}

inline ButtonInk InkOfButton(HWND button) {
  HBITMAP shot = lr::ui::input::GrabWindow(button);
  ButtonInk ink = InkOfPicture(shot);
  if (shot) DeleteObject(shot);
  return ink;
}

// The width of a control's text in its own font, as one line (a "&"
// before a letter is no character of its own).
inline int TextWidthOf(HWND control) {
  std::u16string text = GetWindowText(control), shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  HDC dc = GetDC(control);
  HFONT font = reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  SIZE extent{};
  GetTextExtentPoint32(dc, shown, &extent);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return extent.cx;
}

// The mark of a list row, found on the list's picture: the first column
// of the row (from its left end) holding a vertical run of ink at least
// minRun high is the mark's left side; inside it, a column a few pixels
// further right shows the mark's top and bottom edge. found is false when
// the row draws no mark.
struct RowMark {
  bool found = false;
  int top = 0, bottom = 0;  // the mark's outer edges, bottom exclusive
};

inline RowMark MarkOfRow(HBITMAP shot, RECT row, COLORREF back, int minRun = 9) {
  RowMark mark;
  for (int x = row.left; x < row.left + 24 && x < row.right; ++x) {
    int run = 0, best = 0;
    for (int y = row.top; y < row.bottom; ++y) {
      run = GetBitmapPixel(shot, x, y) != back ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best < minRun) continue;
    RECT inner = InkBox(shot, RECT{x + 3, row.top, x + 4, row.bottom}, back);
    mark.found = true;
    mark.top = inner.top;
    mark.bottom = inner.bottom;
    return mark;
  }
  return mark;
}

// Every control of the template stands at the rectangle its dialog units
// give in the dialog (a combo box is one line high, its list drops
// below), and every check box and radio button shows its mark and its
// text whole inside it; the number of those buttons.
inline int ExpectControlsAsTheTemplateGives(HWND dialog, const lr::res::DialogTemplate& t) {
  int buttons = 0;
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  for (const lr::res::DialogItem& item : t.items) {
    if (item.id < 0) continue;
    SCOPED_TRACE(item.id);
    HWND c = GetDlgItem(dialog, item.id);
    if (!c) {
      ADD_FAILURE() << "no control";
      continue;
    }
    RECT want{item.x, item.y, item.x + item.cx, item.y + item.cy};
    EXPECT_TRUE(MapDialogRect(dialog, &want));
    RECT got{};
    GetWindowRect(c, &got);
    OffsetRect(got, -origin.x, -origin.y);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(RectWidth(got), RectWidth(want));
    if (item.kind == "combobox") {
      EXPECT_LT(RectHeight(got), RectHeight(want));
    } else {
      EXPECT_EQ(RectHeight(got), RectHeight(want));
    }
    DWORD type = item.style & BS_TYPEMASK;
    if (item.kind != "button" || (type != BS_AUTOCHECKBOX && type != BS_AUTORADIOBUTTON)) continue;
    ++buttons;
    ButtonInk ink = InkOfButton(c);
    EXPECT_TRUE(ink.inside) << "ink " << ink.box.left << "," << ink.box.top << "-" << ink.box.right << ","
                            << ink.box.bottom << " in " << ink.width << "x" << ink.height;
    EXPECT_GE(RectHeight(ink.box), 10) << "the whole mark";
    if (!(item.style & BS_MULTILINE)) {
      EXPECT_GE(RectWidth(ink.box), TextWidthOf(c) + 10) << "mark and text";
    }
  }
  return buttons;
}

// The first rows of the list show their check boxes whole, inside the row.
inline void ExpectRowMarksInside(HWND list, int rows) {
  HBITMAP shot = lr::ui::input::GrabWindow(list);
  for (int i = 0; i < rows; ++i) {
    SCOPED_TRACE(i);
    RECT row{};
    ASSERT_TRUE(CListViewCtrl(list).GetItemRect(i, &row, LVIR_BOUNDS));
    RowMark mark = MarkOfRow(shot, row, GetBitmapPixel(shot, row.right - 2, row.top + 1));
    ASSERT_TRUE(mark.found);
    EXPECT_GT(mark.top, row.top);
    EXPECT_LT(mark.bottom, row.bottom);
    EXPECT_GE(mark.bottom - mark.top, 10);
  }
  DeleteObject(shot);
}

}  // namespace lrtest

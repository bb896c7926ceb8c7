// Editing the field list's cells: the current cell, the drop-down combo
// over a sort or order cell, the keys while it is open, its choices as
// written into the model and the SQL text.
#include <gtest/gtest.h>

#include "FListFixture.h"

namespace fltest {
namespace {

using V = std::vector<std::u16string>;

// ID sorted second descending, Note first ascending, Placed unsorted.
std::u16string ThreeColumns() {
  return SelColumn(OrdersId(u"ID"), u"desc", 2) + SelColumn(OrdersId(u"Note"), u"asc", 1) +
         SelColumn(OrdersId(u"Placed"));
}

TEST_F(FListTest, LeftAndRightMoveTheCurrentCellAndOpenTheEditorOverSortAndOrderCells) {
  Make(ThreeColumns());
  SetFocus(flist.m_list);
  Pump();
  ASSERT_EQ(0, Selected());
  struct Case {
    UINT vk;
    int column;
    bool editor;
  };
  // Row 0 (ID) is sorted: both its sort and its order cell have an editor.
  const Case cases[] = {
      {VK_LEFT, 0, false},  // at column 0: swallowed
      {VK_RIGHT, 1, true}, {VK_RIGHT, 2, true},
      {VK_RIGHT, 2, true},  // at the last column: swallowed, the editor stays
      {VK_LEFT, 1, true},  {VK_LEFT, 0, false},
  };
  int step = 0;
  for (const Case& c : cases) {
    // The key goes where the focus is: the editor's face once it is open,
    // whose hook hands Left and Right to the list.
    HWND target = Face() ? Face() : flist.m_list.m_hWnd;
    in::KeyClick(target, c.vk);
    EXPECT_EQ(c.column, flist.m_nCellColumn) << "step " << step;
    EXPECT_EQ(c.editor, Face() != nullptr) << "step " << step;
    if (c.editor) {
      RECT face, cell = flist.CellRect(0, c.column);
      GetWindowRect(Face(), &face);
      POINT o{cell.left + 1, cell.top};
      ClientToScreen(flist.m_list, &o);
      EXPECT_EQ(o.x, face.left) << "step " << step;
      EXPECT_EQ(o.y, face.top) << "step " << step;
      EXPECT_TRUE(flist.CellEditHooked());
    } else {
      EXPECT_FALSE(flist.CellEditHooked());
      // The edit ended: the focus is back on the list.
      EXPECT_EQ(flist.m_list.m_hWnd, GetFocus()) << "step " << step;
    }
    ++step;
  }
  // An unsorted column has no place to edit: its order cell opens nothing.
  flist.m_list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  in::Click(flist.m_list, CellPoint(2, 2));
  EXPECT_EQ(2, flist.m_nCellColumn);
  EXPECT_FALSE(Face());
}

TEST_F(FListTest, TheSortCellsComboWritesTheSortTypeAtOnce) {
  struct Case {
    int item;
    SortType type;
    std::u16string orderBy;
  };
  const Case cases[] = {
      {0, SortType_Asc, u"[Orders].[Note] ASC, [Orders].[ID] DESC, [Orders].[Placed] ASC"},
      {1, SortType_Desc, u"[Orders].[Note] ASC, [Orders].[ID] DESC, [Orders].[Placed] DESC"},
      {2, SortType_None, u"[Orders].[Note] ASC, [Orders].[ID] DESC"},
  };
  Make(ThreeColumns());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    in::Click(flist.m_list, CellPoint(2, 1));
    ASSERT_TRUE(Face());
    ASSERT_EQ(3, flist.m_combo.GetCount());
    EXPECT_EQ(u"ascending", flist.m_combo.GetItemText(0));
    EXPECT_EQ(u"descending", flist.m_combo.GetItemText(1));
    EXPECT_EQ(u"none", flist.m_combo.GetItemText(2));
    PickInPopup(c.item);
    EXPECT_EQ(c.type, Sort(OrdersId(u"Placed")));
    EXPECT_EQ(c.orderBy, OrderBy());
    EXPECT_EQ(c.item, flist.m_combo.GetCurSel()) << "the face shows the choice";
  }
  // "none": the order cell of the row now opens nothing.
  EXPECT_EQ(-1, Place(OrdersId(u"Placed")));
  in::Click(flist.m_list, CellPoint(2, 2));
  EXPECT_FALSE(Face());
}

TEST_F(FListTest, TheOrderCellsComboOffersEveryPlaceAndExchangesPlaces) {
  Make(ThreeColumns() + SelColumn(OrdersId(u"Total"), u"asc", 3));
  in::Click(flist.m_list, CellPoint(1, 2));  // Note, place 1
  ASSERT_TRUE(Face());
  EXPECT_EQ(3, flist.m_combo.GetCount());
  EXPECT_EQ(u"3", flist.m_combo.GetItemText(2));
  EXPECT_EQ(0, flist.m_combo.GetCurSel());
  PickInPopup(2);
  EXPECT_EQ(3, Place(OrdersId(u"Note")));
  EXPECT_EQ(1, Place(OrdersId(u"Total")));
  EXPECT_EQ(u"[Orders].[Total] ASC, [Orders].[ID] DESC, [Orders].[Note] ASC", OrderBy());
  // A place at or beyond the number of sorted columns is ignored.
  SendMessage(flist.m_list, WM_COMBO2_SELECT, 3, 0);
  SendMessage(flist.m_list, WM_COMBO2_SELECT, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(3, Place(OrdersId(u"Note")));
  EXPECT_EQ(u"[Orders].[Total] ASC, [Orders].[ID] DESC, [Orders].[Note] ASC", OrderBy());
}

TEST_F(FListTest, UpAndDownGoToTheOpenPopupAndOtherwiseMoveTheRow) {
  Make(ThreeColumns());
  in::Click(flist.m_list, CellPoint(0, 1));
  ASSERT_TRUE(Face());
  // Closed: Down moves the selected row, the editor follows to the new row.
  in::KeyClick(Face(), VK_DOWN);
  EXPECT_EQ(1, Selected());
  ASSERT_TRUE(Face());
  EXPECT_EQ(1, flist.m_editRow);
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID"))) << "nothing chosen";
  // Open: Down and Up move in the popup's list; the rows stay.
  in::KeyClick(Face(), VK_SPACE);
  ASSERT_TRUE(flist.m_combo.IsDroppedDown());
  in::KeyClick(Face(), VK_DOWN);
  in::KeyClick(Face(), VK_DOWN);
  in::KeyClick(Face(), VK_UP);
  EXPECT_EQ(1, Selected());
  EXPECT_EQ(1, flist.m_combo.GetCurSel());
  EXPECT_EQ(SortType_Asc, Sort(OrdersId(u"Note"))) << "nothing chosen while open";
  in::KeyClick(Face(), VK_RETURN);
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"Note")));
  EXPECT_EQ(u"[Orders].[Note] DESC, [Orders].[ID] DESC", OrderBy());
  // Up on a closed face: back to row 0.
  in::KeyClick(Face(), VK_UP);
  EXPECT_EQ(0, Selected());
}

TEST_F(FListTest, AClickElsewhereClosesThePopupWithoutAChoice) {
  Make(ThreeColumns());
  in::Click(flist.m_list, CellPoint(0, 1));
  in::Click(Face(), POINT{5, 5});
  ASSERT_TRUE(flist.m_combo.IsDroppedDown());
  in::MouseMove(flist.m_combo.GetListWindow(), POINT{20, 3});
  in::Click(frame, POINT{350, 250});
  EXPECT_FALSE(flist.m_combo.IsDroppedDown());
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID")));
}

TEST_F(FListTest, TheWheelOverTheSortCellStepsItsValue) {
  Make(ThreeColumns());
  in::Click(flist.m_list, CellPoint(2, 1));  // Placed: none (item 2)
  ASSERT_TRUE(Face());
  in::Wheel(Face(), POINT{5, 5}, WHEEL_DELTA);
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"Placed")));
  EXPECT_EQ(3, Place(OrdersId(u"Placed")));
  in::Wheel(Face(), POINT{5, 5}, WHEEL_DELTA);
  EXPECT_EQ(SortType_Asc, Sort(OrdersId(u"Placed")));
  in::Wheel(Face(), POINT{5, 5}, WHEEL_DELTA);  // beyond the first item: nothing
  EXPECT_EQ(SortType_Asc, Sort(OrdersId(u"Placed")));
  EXPECT_EQ(u"[Orders].[Note] ASC, [Orders].[ID] DESC, [Orders].[Placed] ASC", OrderBy());
}

TEST_F(FListTest, AChoiceArrivingAfterTheEditorClosedWritesNoOtherRow) {
  Make(ThreeColumns());
  in::Click(flist.m_list, CellPoint(2, 1));
  ASSERT_TRUE(Face());
  // The choice is on its way when the user clicks another row.
  PostMessage(flist.m_list, WM_COMBO2_SELECT, 0, 0);
  in::Click(flist.m_list, CellPoint(0, 0));
  Pump();
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID"))) << "the selected row is not the edited one";
  EXPECT_EQ(SortType_None, Sort(OrdersId(u"Placed")));
}

TEST_F(FListTest, TwoListsEachKeepTheirOwnCellEditHook) {
  Make(ThreeColumns());
  TestFList other;
  ControlWindow otherControl(other);
  ASSERT_TRUE(otherControl.Create(frame, RECT{10, 220, 310, 290}, nullptr, WS_CHILD | WS_VISIBLE));
  ASSERT_EQ(S_OK, other.BindSchema(schema));
  other.OnSchemaLoaded();
  in::Click(flist.m_list, CellPoint(0, 1));
  ASSERT_TRUE(flist.CellEditHooked());
  other.m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  other.m_nCellColumn = 1;
  ASSERT_EQ(S_OK, other.EditCell(1, 1));
  EXPECT_TRUE(other.CellEditHooked());
  // The first list's editor lost the focus and closed; closing it again
  // leaves the other list's hook in place.
  EXPECT_FALSE(flist.CellEditHooked());
  flist.EndEditCell();
  EXPECT_TRUE(other.CellEditHooked());
  in::KeyClick(other.m_combo, VK_RIGHT);
  EXPECT_EQ(2, other.m_nCellColumn) << "the other list's face still hands Right to its list";
  otherControl.DestroyWindow();
  EXPECT_FALSE(other.CellEditHooked());
}

TEST_F(FListTest, TheSwitchesChangeTheColumnsAndKeepTheCurrentCellAmongThem) {
  Make(ThreeColumns());
  CHeaderCtrl header(flist.m_list.GetHeader());
  auto captions = [&] {
    V v;
    for (int i = 0; i < flist.m_list.GetColumnCount(); ++i) {
      RECT r;
      header.GetItemRect(i, &r);
      v.push_back(u"?");
    }
    return v;
  };
  EXPECT_EQ(3u, captions().size());
  EXPECT_FALSE(GetWindowStyle(header) & HDS_BUTTONS);
  in::Click(flist.m_list, CellPoint(0, 2));
  ASSERT_EQ(2, flist.m_nCellColumn);
  ASSERT_TRUE(Face());
  struct Case {
    DWORD sort, order;
    int columns;
    int current;
  };
  const Case cases[] = {{1, 0, 2, 1}, {0, 0, 1, 0}, {0, 1, 1, 0}, {1, 1, 3, 0}};
  RECT client;
  flist.m_list.GetClientRect(&client);
  int thumb = GetSystemMetrics(SM_CXHTHUMB);
  for (const Case& c : cases) {
    flist.SetShowSortColumn(c.sort);
    flist.SetShowSortOrderColumn(c.order);
    EXPECT_EQ(c.columns, flist.m_list.GetColumnCount());
    EXPECT_EQ(c.current, flist.m_nCellColumn);
    EXPECT_FALSE(Face());
    // Fitted again for the new set: the columns fill the width less room
    // for a scroll bar.
    int total = 0;
    for (int i = 0; i < c.columns; ++i) total += flist.m_list.GetColumnWidth(i);
    EXPECT_EQ(RectWidth(client) - thumb, total);
  }
  // The Left key at the new current cell works from there.
  SetFocus(flist.m_list);
  in::KeyClick(flist.m_list, VK_RIGHT);
  EXPECT_EQ(1, flist.m_nCellColumn);
}

TEST_F(FListTest, ColumnZeroKeepsFiftyPixelsInANarrowList) {
  Make(ThreeColumns());
  control.SetWindowPos(nullptr, 0, 0, 60, 100, SWP_NOZORDER | SWP_NOMOVE);
  Pump();
  EXPECT_GE(flist.m_list.GetColumnWidth(0), 50);
  EXPECT_GE(flist.m_list.GetColumnWidth(1), GetSystemMetrics(SM_CXHTHUMB) + 30);
}

TEST_F(FListTest, APictureOfTheListWithSortImagesAndAnOpenCombo) {
  Make(ThreeColumns() + SelColumn(KundenId(u"Name"), u"asc", 3));
  flist.m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Pump();
  std::string plain = ArtifactPath("flist.png");
  ASSERT_TRUE(in::GrabToPng(control, plain.c_str()));
  HBITMAP shot = in::GrabWindow(flist.m_list);
  // Row 0 (ID, descending) shows the red image in its sort cell, row 1
  // (Note, ascending, selected) the green one blended with the highlight.
  POINT c0 = CellPoint(0, 1), c1 = CellPoint(1, 1);
  COLORREF down = GetBitmapPixel(shot, c0.x, c0.y);
  COLORREF up = GetBitmapPixel(shot, c1.x, c1.y);
  EXPECT_GT(GetRValue(down), 150);
  EXPECT_LT(GetGValue(down), 80);
  EXPECT_GT(GetGValue(up), 90);
  EXPECT_GT(GetBValue(up), 60) << "blended with the highlight";
  DeleteObject(shot);

  in::Click(flist.m_list, CellPoint(2, 1));
  ASSERT_TRUE(Face());
  in::Click(Face(), POINT{5, 5});
  ASSERT_TRUE(flist.m_combo.IsDroppedDown());
  in::MouseMove(flist.m_combo.GetListWindow(), POINT{30, 3});
  Pump();
  ASSERT_TRUE(flist.m_combo.IsDroppedDown());
  ASSERT_TRUE(IsWindow(flist.m_combo.GetPopupWindow()));
  std::string withCombo = ArtifactPath("flist_combo.png");
  ASSERT_TRUE(in::GrabToPng(control, withCombo.c_str()));
  std::string popup = ArtifactPath("flist_combo_popup.png");
  ASSERT_TRUE(in::GrabToPng(flist.m_combo.GetPopupWindow(), popup.c_str()));
}

}  // namespace
}  // namespace fltest

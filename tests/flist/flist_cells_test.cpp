// Editing FList's cells: the current cell, the drop-down combo over a sort
// or order cell, the keys while it is open, its choices as written into the
// model and the SQL text.
#include <gtest/gtest.h>

#include "FListFixture.h"

namespace fltest {
namespace {

using V = std::vector<std::u16string>;
using Cell = std::pair<int, int>;

// ID sorted second descending, Note first ascending, Placed unsorted.
std::u16string ThreeColumns() {
  return SelColumn(OrdersId(u"ID"), u"desc", 2) + SelColumn(OrdersId(u"Note"), u"asc", 1) +
         SelColumn(OrdersId(u"Placed"));
}

TEST_F(FListTest, LeftAndRightMoveTheCurrentCellAndOpenTheEditorOverSortAndOrderCells) {
  Make(ThreeColumns());
  SetFocus(List());
  Pump();
  ASSERT_EQ(0, Selected());
  struct Case {
    UINT vk;
    Cell edited;  // {-1, -1}: no editor
  };
  // Row 0 (ID) is sorted: both its sort and its order cell have an editor.
  const Case cases[] = {
      {VK_LEFT, {-1, -1}},  // at column 0: swallowed
      {VK_RIGHT, {0, 1}}, {VK_RIGHT, {0, 2}},
      {VK_RIGHT, {0, 2}},  // at the last column: swallowed, the editor stays
      {VK_LEFT, {0, 1}},   {VK_LEFT, {-1, -1}},
  };
  int step = 0;
  for (const Case& c : cases) {
    // The key goes where the focus is: the editor's face once it is open,
    // whose hook hands Left and Right to the list.
    HWND target = Face() ? Face() : List().m_hWnd;
    in::KeyClick(target, c.vk);
    EXPECT_EQ(c.edited, EditedCell()) << "step " << step;
    if (c.edited.first < 0) {
      // The edit ended: the focus is back on the list.
      EXPECT_EQ(List().m_hWnd, GetFocus()) << "step " << step;
    } else {
      EXPECT_EQ(Face(), GetFocus()) << "step " << step;
    }
    ++step;
  }
  // An unsorted column has no place to edit: its order cell opens nothing.
  in::Click(List(), CellPoint(2, 2));
  EXPECT_EQ(2, Selected());
  EXPECT_FALSE(Face());
  // Left from there: the sort cell of the same row.
  in::KeyClick(List(), VK_LEFT);
  EXPECT_EQ((Cell{2, 1}), EditedCell());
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
    in::Click(List(), CellPoint(2, 1));
    ASSERT_EQ((Cell{2, 1}), EditedCell());
    in::Click(Face(), POINT{5, 5});
    EXPECT_EQ((V{u"ascending", u"descending", u"none"}), PopupTexts());
    in::KeyClick(Face(), VK_ESCAPE);
    PickInPopup(c.item);
    EXPECT_EQ(c.type, Sort(OrdersId(u"Placed")));
    EXPECT_EQ(c.orderBy, OrderBy());
    EXPECT_FALSE(Popup());
  }
  // "none": the order cell of the row now opens nothing.
  EXPECT_EQ(-1, Place(OrdersId(u"Placed")));
  in::Click(List(), CellPoint(2, 2));
  EXPECT_FALSE(Face());
}

TEST_F(FListTest, TheOrderCellsComboOffersEveryPlaceAndExchangesPlaces) {
  Make(ThreeColumns() + SelColumn(OrdersId(u"Total"), u"asc", 3));
  in::Click(List(), CellPoint(1, 2));  // Note, place 1
  ASSERT_EQ((Cell{1, 2}), EditedCell());
  in::Click(Face(), POINT{5, 5});
  EXPECT_EQ((V{u"1", u"2", u"3"}), PopupTexts());
  EXPECT_EQ(0, CListBox(PopupList()).GetCurSel());
  in::KeyClick(Face(), VK_ESCAPE);
  PickInPopup(2);
  EXPECT_EQ(3, Place(OrdersId(u"Note")));
  EXPECT_EQ(1, Place(OrdersId(u"Total")));
  EXPECT_EQ(u"[Orders].[Total] ASC, [Orders].[ID] DESC, [Orders].[Note] ASC", OrderBy());
  // A place at or beyond the number of sorted columns is ignored.
  SendMessage(List(), kChoice, 3, 0);
  SendMessage(List(), kChoice, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(3, Place(OrdersId(u"Note")));
  EXPECT_EQ(u"[Orders].[Total] ASC, [Orders].[ID] DESC, [Orders].[Note] ASC", OrderBy());
}

TEST_F(FListTest, UpAndDownGoToTheOpenPopupAndOtherwiseMoveTheRow) {
  Make(ThreeColumns());
  in::Click(List(), CellPoint(0, 1));
  ASSERT_EQ((Cell{0, 1}), EditedCell());
  // Closed: Down moves the selected row, the editor follows to the new row.
  in::KeyClick(Face(), VK_DOWN);
  EXPECT_EQ(1, Selected());
  EXPECT_EQ((Cell{1, 1}), EditedCell());
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID"))) << "nothing chosen";
  // Open: Down and Up move in the popup's list; the rows stay.
  in::KeyClick(Face(), VK_SPACE);
  ASSERT_TRUE(Popup());
  in::KeyClick(Face(), VK_DOWN);
  in::KeyClick(Face(), VK_DOWN);
  in::KeyClick(Face(), VK_UP);
  EXPECT_EQ(1, Selected());
  EXPECT_EQ(1, CListBox(PopupList()).GetCurSel());
  EXPECT_EQ(SortType_Asc, Sort(OrdersId(u"Note"))) << "nothing chosen while open";
  in::KeyClick(Face(), VK_RETURN);
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"Note")));
  EXPECT_EQ(u"[Orders].[Note] DESC, [Orders].[ID] DESC", OrderBy());
  // Up on a closed face: back to row 0.
  in::KeyClick(Face(), VK_UP);
  EXPECT_EQ(0, Selected());
  EXPECT_EQ((Cell{0, 1}), EditedCell());
}

TEST_F(FListTest, AClickElsewhereClosesThePopupWithoutAChoice) {
  Make(ThreeColumns());
  in::Click(List(), CellPoint(0, 1));
  in::Click(Face(), POINT{5, 5});
  ASSERT_TRUE(Popup());
  in::MouseMove(PopupList(), POINT{20, 3});
  in::Click(form->Window(), POINT{350, 300});
  EXPECT_FALSE(Popup());
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID")));
  EXPECT_EQ(u"[Orders].[Note] ASC, [Orders].[ID] DESC", OrderBy());
}

TEST_F(FListTest, TheWheelOverTheSortCellStepsItsValue) {
  Make(ThreeColumns());
  in::Click(List(), CellPoint(2, 1));  // Placed: none (item 2)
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
  in::Click(List(), CellPoint(2, 1));
  ASSERT_TRUE(Face());
  // The choice is on its way when the user clicks another row.
  PostMessage(List(), kChoice, 0, 0);
  in::Click(List(), CellPoint(0, 0));
  Pump();
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID"))) << "the selected row is not the edited one";
  EXPECT_EQ(SortType_None, Sort(OrdersId(u"Placed")));
}

TEST_F(FListTest, TwoListsEachKeepTheirOwnCellEditHook) {
  CComPtr<IFList> other = Add<IFList>(u"Lr.FList", u"FList2", lr::ole::ControlPlace{10, 220, 300, 130});
  ASSERT_TRUE(other);
  Make(ThreeColumns());
  ASSERT_EQ(S_OK, other->put_SchemaControl(schema));
  Pump();
  LONG h = 0;
  other->get_Window(&h);
  CListViewCtrl otherList(GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD));
  auto otherFace = [&]() -> HWND {
    for (HWND w = GetWindow(otherList, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      if (w != otherList.GetHeader() && IsWindowVisible(w)) return w;
    return nullptr;
  };
  in::Click(List(), CellPoint(0, 1));
  ASSERT_TRUE(Face());
  RECT cell;
  otherList.GetSubItemRect(1, 1, LVIR_BOUNDS, &cell);
  in::Click(otherList, POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
  ASSERT_TRUE(otherFace());
  EXPECT_FALSE(Face()) << "the first list's editor lost the focus and closed";
  // The first list closes its editor again (a change of its columns does):
  // the other list's hook stays, and its face still hands Right to its own
  // list.
  EXPECT_EQ(S_OK, flist->put_ShowSortOrderColumn(VARIANT_FALSE));
  EXPECT_EQ(S_OK, flist->put_ShowSortOrderColumn(VARIANT_TRUE));
  HWND before = otherFace();
  in::KeyClick(otherFace(), VK_RIGHT);
  ASSERT_TRUE(otherFace());
  EXPECT_NE(before, otherFace()) << "a new editor over the order cell";
  RECT face;
  GetWindowRect(otherFace(), &face);
  otherList.GetSubItemRect(1, 2, LVIR_BOUNDS, &cell);
  POINT o{cell.left + 1, cell.top};
  ClientToScreen(otherList, &o);
  EXPECT_EQ(o.x, face.left);
  EXPECT_FALSE(Face());
}

TEST_F(FListTest, ScrollingTheListClosesTheEditor) {
  Make(ThreeColumns() + SelColumn(OrdersId(u"Total")) + SelColumn(OrdersId(u"KundeID")) +
       SelColumn(KundenId(u"ID")) + SelColumn(KundenId(u"Name")));
  // A list of three visible rows, so that it can scroll.
  SetWindowPos(Control(), nullptr, 0, 0, 300, 70, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  in::Click(List(), CellPoint(0, 1));
  ASSERT_TRUE(Face());
  in::Wheel(List(), CellPoint(0, 0), -WHEEL_DELTA);
  Pump();
  EXPECT_FALSE(Face());
  EXPECT_GT(List().GetTopIndex(), 0);
  EXPECT_EQ(SortType_Desc, Sort(OrdersId(u"ID")));
}

TEST_F(FListTest, TheSwitchesChangeTheColumnsAndKeepTheCurrentCellAmongThem) {
  Make(ThreeColumns());
  CHeaderCtrl header(List().GetHeader());
  EXPECT_FALSE(GetWindowStyle(header) & HDS_BUTTONS) << "the heads cannot be clicked";
  in::Click(List(), CellPoint(0, 2));
  ASSERT_EQ((Cell{0, 2}), EditedCell());
  struct Case {
    bool sort, order;
    int columns;
  };
  const Case cases[] = {{true, false, 2}, {false, false, 1}, {false, true, 1}, {true, true, 3}};
  RECT client;
  List().GetClientRect(&client);
  int thumb = GetSystemMetrics(SM_CXHTHUMB);
  for (const Case& c : cases) {
    EXPECT_EQ(S_OK, flist->put_ShowSortColumn(c.sort ? VARIANT_TRUE : VARIANT_FALSE));
    EXPECT_EQ(S_OK, flist->put_ShowSortOrderColumn(c.order ? VARIANT_TRUE : VARIANT_FALSE));
    EXPECT_EQ(c.columns, List().GetColumnCount());
    EXPECT_EQ(c.columns, header.GetItemCount());
    EXPECT_FALSE(Face());
    // Fitted again for the new set: the columns fill the width less room
    // for a scroll bar.
    int total = 0;
    for (int i = 0; i < c.columns; ++i) total += List().GetColumnWidth(i);
    EXPECT_EQ(RectWidth(client) - thumb, total);
  }
  // The current cell came back to column 0 when only that was left: Right
  // goes to the sort cell.
  SetFocus(List());
  in::KeyClick(List(), VK_RIGHT);
  EXPECT_EQ((Cell{0, 1}), EditedCell());
}

TEST_F(FListTest, APictureOfTheListWithSortImagesAndAnOpenCombo) {
  Make(ThreeColumns() + SelColumn(KundenId(u"Name"), u"asc", 3));
  SelectRow(1);
  Pump();
  HBITMAP shot = in::GrabWindow(List());
  // Row 0 (ID, descending) and row 1 (Note, ascending, selected, blended
  // with the highlight) show their sort images; row 2 (Placed) the light
  // dash of none; the order cells their places.
  auto dark = [&](POINT p, int dy) {
    COLORREF c = GetBitmapPixel(shot, p.x, p.y + dy);
    return GetRValue(c) < 140 && GetBValue(c) > 120;
  };
  EXPECT_TRUE(dark(CellPoint(0, 1), -1));
  EXPECT_TRUE(dark(CellPoint(1, 1), 1));
  EXPECT_FALSE(dark(CellPoint(2, 1), 0));
  DeleteObject(shot);
  std::string plain = ArtifactPath("flist.png");
  ASSERT_TRUE(in::GrabToPng(Control(), plain.c_str()));

  in::Click(List(), CellPoint(2, 1));
  ASSERT_TRUE(Face());
  in::Click(Face(), POINT{5, 5});
  ASSERT_TRUE(Popup());
  in::MouseMove(PopupList(), POINT{30, 3});
  Pump();
  ASSERT_TRUE(Popup()) << "the popup stays open while the loop runs";
  ASSERT_TRUE(in::GrabToPng(Control(), ArtifactPath("flist_combo.png").c_str()));
  ASSERT_TRUE(in::GrabToPng(Popup(), ArtifactPath("flist_combo_popup.png").c_str()));
  ASSERT_TRUE(in::GrabToPng(form->Window(), ArtifactPath("flist_form.png").c_str()));
}

}  // namespace
}  // namespace fltest

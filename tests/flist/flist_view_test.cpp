// The field list over a real Schema control on the offscreen platform,
// driven through the layer's input functions; every change is checked in
// the model and in the SQL text.
#include <gtest/gtest.h>

#include "FListFixture.h"

namespace fltest {
namespace {

using V = std::vector<std::u16string>;

TEST_F(FListTest, RowsFollowTheSelectionMadeThroughTheModel) {
  Make();
  EXPECT_TRUE(Rows().empty());
  Select(OrdersId(u"Note"));
  Select(KundenId(u"Name"));
  Select(OrdersId(u"ID"));
  // Full names by default; texts keep every character.
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Kunde Ä.Name €", u"Orders.ID"}), Rows());
  EXPECT_TRUE(RowsAreTheSelection());
  Select(KundenId(u"Name"), false);
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.ID"}), Rows());
  EXPECT_TRUE(RowsAreTheSelection());
  // Short names take effect at the next refill.
  flist.SetShowFullNames(0);
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.ID"}), Rows());
  flist.Refresh();
  EXPECT_EQ((V{u"Notiz ✓", u"ID"}), Rows());
  EXPECT_EQ(0, Selected()) << "a refill selects the first row";
}

TEST_F(FListTest, MovingARowChangesTheOrderWithoutARefill) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")) + SelColumn(OrdersId(u"Placed")));
  ASSERT_EQ(3, flist.m_list.GetItemCount());
  LPARAM first = flist.m_list.GetItemData(0);
  struct Case {
    int select;
    bool up;
    int selectedAfter;
    V rows;
  };
  const Case cases[] = {
      {0, true, 0, {u"Orders.ID", u"Orders.Notiz ✓", u"Orders.Placed"}},  // first row up: nothing
      {0, false, 1, {u"Orders.Notiz ✓", u"Orders.ID", u"Orders.Placed"}},
      {1, false, 2, {u"Orders.Notiz ✓", u"Orders.Placed", u"Orders.ID"}},
      {2, false, 2, {u"Orders.Notiz ✓", u"Orders.Placed", u"Orders.ID"}},  // last row down: nothing
      {2, true, 1, {u"Orders.Notiz ✓", u"Orders.ID", u"Orders.Placed"}},
  };
  for (const Case& c : cases) {
    flist.m_list.SetItemState(c.select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    events.clear();
    EXPECT_EQ(S_OK, c.up ? flist.MoveUp() : flist.MoveDown());
    EXPECT_EQ(c.rows, Rows());
    EXPECT_EQ(c.selectedAfter, Selected());
    EXPECT_TRUE(RowsAreTheSelection());
    EXPECT_FALSE(flist.m_bOwnChange);
  }
  // The row of ID kept its own reference all the way (no refill).
  EXPECT_EQ(first, flist.m_list.GetItemData(1));
  EXPECT_EQ(u"[Orders].[Note] AS [Notiz ✓], [Orders].[ID], [Orders].[Placed]", SelectList());
}

TEST_F(FListTest, CtrlUpAndDownMoveTheSelectedRowAndAreSwallowed) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")));
  SetFocus(flist.m_list);
  flist.m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  in::KeyClick(flist.m_list, VK_UP, in::kControl);
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.ID"}), Rows());
  EXPECT_EQ(0, Selected()) << "the key itself does not move the selection again";
  in::KeyClick(flist.m_list, VK_UP, in::kControl);
  EXPECT_EQ(0, Selected());
  in::KeyClick(flist.m_list, VK_DOWN, in::kControl);
  EXPECT_EQ((V{u"Orders.ID", u"Orders.Notiz ✓"}), Rows());
  EXPECT_EQ(1, Selected());
  EXPECT_TRUE(RowsAreTheSelection());
}

TEST_F(FListTest, AnErrorInsideAMoveLeavesTheListFollowingTheModel) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")) + SelColumn(OrdersId(u"Placed")));
  // The list misses a change: its last row has no column behind it any more.
  forward = false;
  Select(OrdersId(u"Note"), false);
  forward = true;
  flist.m_list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_TRUE(FAILED(flist.MoveUp()));
  EXPECT_FALSE(flist.m_bOwnChange);
  // The next event is heard again.
  Select(KundenId(u"ID"));
  EXPECT_EQ((V{u"Orders.ID", u"Orders.Placed", u"Kunde Ä.Nummer"}), Rows());
}

TEST_F(FListTest, DeleteDeselectsTheSelectedColumnAndTheNextRowBecomesSelected) {
  Make(SelColumn(OrdersId(u"ID"), u"asc", 1) + SelColumn(OrdersId(u"Note")) + SelColumn(OrdersId(u"Placed")));
  SetFocus(flist.m_list);
  flist.m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  in::KeyClick(flist.m_list, VK_DELETE);
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.Placed"}), Rows());
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(u"", OrderBy());
  VARIANT_BOOL sel = VARIANT_TRUE;
  Column(OrdersId(u"ID"))->get_Selected(&sel);
  EXPECT_EQ(VARIANT_FALSE, sel);
  // The last row: removed, and no row is selected after it.
  flist.m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(S_OK, flist.Deselect());
  EXPECT_EQ((V{u"Orders.Notiz ✓"}), Rows());
  EXPECT_EQ(-1, Selected());
  EXPECT_EQ(u"[Orders].[Note] AS [Notiz ✓]", SelectList());
}

TEST_F(FListTest, ClearSortTakesEverySortAway) {
  Make(SelColumn(OrdersId(u"ID"), u"desc", 2) + SelColumn(OrdersId(u"Note"), u"asc", 1));
  EXPECT_EQ(u"[Orders].[Note] ASC, [Orders].[ID] DESC", OrderBy());
  EXPECT_EQ(S_OK, flist.ClearSort());
  EXPECT_EQ(u"", OrderBy());
  EXPECT_EQ(SortType_None, Sort(OrdersId(u"ID")));
  EXPECT_EQ(-1, Place(OrdersId(u"Note")));
}

TEST_F(FListTest, SelectedLColumnGetsAndPutsTheRowOfAColumn) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")));
  CComPtr<ILColumn> c;
  EXPECT_EQ(E_POINTER, flist.get_SelectedLColumn(nullptr));
  EXPECT_EQ(S_OK, flist.get_SelectedLColumn(&c));
  EXPECT_TRUE(c.IsEqualObject(Column(OrdersId(u"ID"))));
  EXPECT_EQ(S_OK, flist.put_SelectedLColumn(Column(OrdersId(u"Note"))));
  EXPECT_EQ(1, Selected());
  // A column without a row changes nothing; a value that is no column is refused.
  EXPECT_EQ(S_OK, flist.put_SelectedLColumn(Column(OrdersId(u"Total"))));
  EXPECT_EQ(1, Selected());
  CComPtr<IQuery> q;
  schema->get_Query(&q);
  EXPECT_EQ(E_INVALIDARG, flist.put_SelectedLColumn(q));
  EXPECT_EQ(E_INVALIDARG, flist.put_SelectedLColumn(nullptr));
}

TEST_F(FListTest, ACleanQueryLoadClosesTheEditorAndRefills) {
  Make(SelColumn(OrdersId(u"ID"), u"asc", 1) + SelColumn(OrdersId(u"Note")));
  in::Click(flist.m_list, CellPoint(1, 1));
  ASSERT_TRUE(Face());
  CComPtr<IQuery> q;
  schema->get_Query(&q);
  EXPECT_EQ(S_OK, q->Blank());
  EXPECT_FALSE(Face());
  EXPECT_FALSE(flist.CellEditHooked());
  EXPECT_TRUE(Rows().empty());
}

}  // namespace
}  // namespace fltest

#include "ui_main.h"

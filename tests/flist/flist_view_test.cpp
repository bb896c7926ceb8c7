// FList on a form, bound to a real Schema control, driven through the
// layer's input functions; every change is checked in the model and in the
// SQL text.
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
  EXPECT_EQ(S_OK, flist->put_ShowFullNames(VARIANT_FALSE));
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.ID"}), Rows());
  EXPECT_EQ(S_OK, flist->Refresh());
  EXPECT_EQ((V{u"Notiz ✓", u"ID"}), Rows());
  EXPECT_EQ(0, Selected()) << "a refill selects the first row";
}

// Bound before the Schema control has a document (a host that generates
// the schema later): the list hears the document and the selection after.
TEST_F(FListTest, BoundBeforeTheDocumentItFollowsTheSelectionAfter) {
  ASSERT_EQ(S_OK, flist->put_SchemaControl(schema));
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(S_OK, LoadText(schema, Document(u"")));
  Select(OrdersId(u"Note"));
  Select(OrdersId(u"ID"));
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.ID"}), Rows());
  EXPECT_TRUE(RowsAreTheSelection());
}

TEST_F(FListTest, RowsFollowTheChecksOfADBTreeOnTheSameForm) {
  Make();
  CComPtr<IDBTree> tree = Add<IDBTree>(u"Lr.DBTree", u"DBTree1", lr::ole::ControlPlace{10, 220, 300, 130});
  ASSERT_TRUE(tree);
  ASSERT_EQ(S_OK, tree->put_SchemaControl(schema));
  Pump();
  HWND t = TreeOf(tree);
  HTREEITEM orders = ItemNamed(t, nullptr, u"Orders");
  ASSERT_TRUE(orders);
  CTreeViewCtrl(t).Expand(orders);
  HTREEITEM note = ItemNamed(t, orders, u"Notiz ✓");
  ASSERT_TRUE(note);
  CTreeViewCtrl(t).SelectItem(note);
  SetFocus(t);
  in::KeyClick(t, VK_SPACE);
  EXPECT_EQ((V{u"Orders.Notiz ✓"}), Rows());
  EXPECT_EQ(u"[Orders].[Note] AS [Notiz ✓]", SelectList());
}

TEST_F(FListTest, MovingARowChangesTheOrderWithoutARefill) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")) + SelColumn(OrdersId(u"Placed")));
  ASSERT_EQ(3, List().GetItemCount());
  LPARAM first = List().GetItemData(0);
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
    SelectRow(c.select);
    EXPECT_EQ(S_OK, c.up ? flist->MoveUp() : flist->MoveDown());
    EXPECT_EQ(c.rows, Rows());
    EXPECT_EQ(c.selectedAfter, Selected());
    EXPECT_TRUE(RowsAreTheSelection());
  }
  // The row of ID kept its own reference all the way (no refill).
  EXPECT_EQ(first, List().GetItemData(1));
  EXPECT_EQ(u"[Orders].[Note] AS [Notiz ✓], [Orders].[ID], [Orders].[Placed]", SelectList());
}

TEST_F(FListTest, AMoveThatStopsEarlyLeavesTheListHearingTheModel) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")));
  // Nothing selected, the first row up, the last row down: each stops
  // before it changes anything, and the list still follows later changes.
  List().SetItemState(0, 0, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(S_OK, flist->MoveUp());
  SelectRow(0);
  EXPECT_EQ(S_OK, flist->MoveUp());
  SelectRow(1);
  EXPECT_EQ(S_OK, flist->MoveDown());
  Select(KundenId(u"ID"));
  EXPECT_EQ((V{u"Orders.ID", u"Orders.Notiz ✓", u"Kunde Ä.Nummer"}), Rows());
  Column(OrdersId(u"ID"))->put_SortType(SortType_Desc);
  Pump();
  EXPECT_EQ(u"[Orders].[ID] DESC", OrderBy());
}

TEST_F(FListTest, CtrlUpAndDownMoveTheSelectedRowAndAreSwallowed) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")));
  SetFocus(List());
  SelectRow(1);
  in::KeyClick(List(), VK_UP, in::kControl);
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.ID"}), Rows());
  EXPECT_EQ(0, Selected()) << "the key itself does not move the selection again";
  in::KeyClick(List(), VK_UP, in::kControl);
  EXPECT_EQ(0, Selected());
  in::KeyClick(List(), VK_DOWN, in::kControl);
  EXPECT_EQ((V{u"Orders.ID", u"Orders.Notiz ✓"}), Rows());
  EXPECT_EQ(1, Selected());
  EXPECT_TRUE(RowsAreTheSelection());
  EXPECT_EQ(u"[Orders].[ID], [Orders].[Note] AS [Notiz ✓]", SelectList());
}

TEST_F(FListTest, DeleteDeselectsTheSelectedColumnAndTheNextRowBecomesSelected) {
  Make(SelColumn(OrdersId(u"ID"), u"asc", 1) + SelColumn(OrdersId(u"Note")) + SelColumn(OrdersId(u"Placed")));
  SetFocus(List());
  SelectRow(0);
  in::KeyClick(List(), VK_DELETE);
  EXPECT_EQ((V{u"Orders.Notiz ✓", u"Orders.Placed"}), Rows());
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(u"", OrderBy());
  VARIANT_BOOL sel = VARIANT_TRUE;
  Column(OrdersId(u"ID"))->get_Selected(&sel);
  EXPECT_EQ(VARIANT_FALSE, sel);
  // The last row: removed, and no row is selected after it.
  SelectRow(1);
  EXPECT_EQ(S_OK, flist->Deselect());
  EXPECT_EQ((V{u"Orders.Notiz ✓"}), Rows());
  EXPECT_EQ(-1, Selected());
  EXPECT_EQ(u"[Orders].[Note] AS [Notiz ✓]", SelectList());
}

TEST_F(FListTest, ClearSortTakesEverySortAway) {
  Make(SelColumn(OrdersId(u"ID"), u"desc", 2) + SelColumn(OrdersId(u"Note"), u"asc", 1));
  EXPECT_EQ(u"[Orders].[Note] ASC, [Orders].[ID] DESC", OrderBy());
  EXPECT_EQ(S_OK, flist->ClearSort());
  EXPECT_EQ(u"", OrderBy());
  EXPECT_EQ(SortType_None, Sort(OrdersId(u"ID")));
  EXPECT_EQ(-1, Place(OrdersId(u"Note")));
}

TEST_F(FListTest, SelectedLColumnGetsAndPutsTheRowOfAColumn) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")));
  CComPtr<ILColumn> c;
  EXPECT_EQ(E_POINTER, flist->get_SelectedLColumn(nullptr));
  EXPECT_EQ(S_OK, flist->get_SelectedLColumn(&c));
  EXPECT_TRUE(c.IsEqualObject(Column(OrdersId(u"ID"))));
  EXPECT_EQ(S_OK, flist->put_SelectedLColumn(Column(OrdersId(u"Note"))));
  EXPECT_EQ(1, Selected());
  // A column without a row changes nothing; nothing is refused.
  EXPECT_EQ(S_OK, flist->put_SelectedLColumn(Column(OrdersId(u"Total"))));
  EXPECT_EQ(1, Selected());
  EXPECT_EQ(E_INVALIDARG, flist->put_SelectedLColumn(nullptr));
}

TEST_F(FListTest, ALoadedQueryClosesTheEditorBeforeTheRowsAreFilledAgain) {
  Make(SelColumn(OrdersId(u"ID"), u"asc", 1) + SelColumn(OrdersId(u"Note")));
  in::Click(List(), CellPoint(1, 1));
  ASSERT_TRUE(Face());
  CComPtr<IQuery> q;
  schema->get_Query(&q);
  EXPECT_EQ(S_OK, q->Blank());
  EXPECT_FALSE(Face());
  EXPECT_TRUE(Rows().empty());
  // A new document with a selection: rows again, the first one selected.
  ASSERT_EQ(S_OK, LoadText(schema, Document(SelColumn(OrdersId(u"Total")))));
  EXPECT_EQ((V{u"Orders.Total"}), Rows());
  EXPECT_EQ(0, Selected());
}

TEST_F(FListTest, AListActivatedAgainShowsTheSelection) {
  Make(SelColumn(OrdersId(u"ID")) + SelColumn(OrdersId(u"Note")));
  ASSERT_EQ(S_OK, form->Deactivate(u"FList1"));
  EXPECT_FALSE(form->IsInPlaceActive(u"FList1"));
  ASSERT_EQ(S_OK, form->DoVerb(u"FList1", OLEIVERB_INPLACEACTIVATE));
  ASSERT_TRUE(form->IsInPlaceActive(u"FList1"));
  EXPECT_EQ((V{u"Orders.ID", u"Orders.Notiz ✓"}), Rows());
  EXPECT_TRUE(RowsAreTheSelection());
}

}  // namespace
}  // namespace fltest

#include "ui_main.h"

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

// The rows' pitch as the picture shows it: the grid lines below the rows
// (drawn where no rows are yet, too) in column 0.
std::vector<int> GridLines(HWND list, int x) {
  HBITMAP shot = in::GrabWindow(list);
  RECT header{};
  GetWindowRect(CListViewCtrl(list).GetHeader(), &header);
  std::vector<int> ys;
  SIZE size{};
  GetBitmapSize(shot, &size);
  COLORREF back = GetBitmapPixel(shot, x, size.cy - 3);
  for (int y = RectHeight(header) + 1; y < size.cy - 2; ++y) {
    // A line runs along the row: the same colour a little to the right.
    COLORREF c = GetBitmapPixel(shot, x, y);
    if (c != back && c == GetBitmapPixel(shot, x + 7, y) && c == GetBitmapPixel(shot, x + 15, y)) ys.push_back(y);
  }
  DeleteObject(shot);
  return ys;
}

// One row height, from the list's font: the rows an empty list shows in
// its grid are as high as the rows it shows once fields are added, and the
// text and the sort image fit inside them, with the default font and with
// a larger one.
TEST_F(FListTest, RowsHaveOneHeightFromTheFontBeforeAndAfterAFieldIsAdded) {
  struct Case {
    const char16_t* face;
    int points;  // 0: the default GUI font
  };
  for (Case c : {Case{nullptr, 0}, Case{u"DejaVu Sans", 16}}) {
    SCOPED_TRACE(c.points);
    CComPtr<IFontDisp> font;
    if (c.face) {
      FONTDESC fd{};
      fd.lpstrName = const_cast<LPOLESTR>(c.face);
      fd.cySize.int64 = c.points * 10000;
      ASSERT_EQ(S_OK, OleCreateFontIndirect(&fd, IID_IFontDisp, reinterpret_cast<void**>(&font)));
      ASSERT_EQ(S_OK, flist->put_FontUseDefault(VARIANT_FALSE));
      ASSERT_EQ(S_OK, flist->put_Font(font));
    }
    Make();
    ASSERT_TRUE(Rows().empty());
    std::vector<int> empty = GridLines(List(), 30);
    ASSERT_GE(empty.size(), 3u);
    int pitch = empty[1] - empty[0];
    for (std::size_t i = 1; i < empty.size(); ++i) EXPECT_EQ(pitch, empty[i] - empty[i - 1]) << i;
    std::string name = "flist_rows_" + std::to_string(c.points);
    ASSERT_TRUE(in::GrabToPng(List(), ArtifactPath((name + "_empty.png").c_str()).c_str()));

    Select(OrdersId(u"Note"));
    Select(OrdersId(u"ID"));
    Pump();
    ASSERT_EQ(2u, Rows().size());
    RECT row0{}, row1{};
    List().GetItemRect(0, &row0, LVIR_BOUNDS);
    List().GetItemRect(1, &row1, LVIR_BOUNDS);
    EXPECT_EQ(pitch, RectHeight(row0));
    EXPECT_EQ(pitch, row1.top - row0.top);
    std::vector<int> full = GridLines(List(), 30);
    ASSERT_GE(full.size(), 3u);
    for (std::size_t i = 1; i < full.size(); ++i) EXPECT_EQ(pitch, full[i] - full[i - 1]) << i;
    EXPECT_EQ(row0.bottom - 1, full[0]) << "the first line closes the first row";
    ASSERT_TRUE(in::GrabToPng(List(), ArtifactPath((name + "_rows.png").c_str()).c_str()));

    // The text of the list's font and the 15-pixel sort image fit a row.
    HDC dc = GetDC(List());
    HGDIOBJ old = SelectObject(dc, List().GetFont() ? List().GetFont() : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(List(), dc);
    EXPECT_GE(pitch, static_cast<int>(tm.tmHeight) + 2);
    EXPECT_GE(pitch, 15 + 1);
    if (c.points) {
      EXPECT_GT(pitch, 20) << "a larger font, higher rows";
    }
    Select(OrdersId(u"Note"), false);
    Select(OrdersId(u"ID"), false);
  }
}

}  // namespace
}  // namespace fltest

#include "ui_main.h"

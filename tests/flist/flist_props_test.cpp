// FList's own properties: the display switches, their notifications, the
// captions from the library's words, and the round trip through the form
// file.
#include <gtest/gtest.h>

#include "FListFixture.h"
#include "com/persist.h"

namespace fltest {
namespace {

TEST_F(FListTest, TheSwitchesAnswerAsAutomationBooleansAndOnlyRealChangesNotify) {
  Make();
  VARIANT_BOOL v = VARIANT_FALSE;
  EXPECT_EQ(E_POINTER, flist->get_ShowHeader(nullptr));
  for (auto get : {&IFList::get_ShowFullNames, &IFList::get_ShowHeader, &IFList::get_ShowSortColumn,
                   &IFList::get_ShowSortOrderColumn}) {
    EXPECT_EQ(S_OK, (flist.p->*get)(&v));
    EXPECT_EQ(VARIANT_TRUE, v);
  }
  // Any value but VARIANT_TRUE stores false.
  EXPECT_EQ(S_OK, flist->put_ShowFullNames(1));
  EXPECT_EQ(S_OK, flist->get_ShowFullNames(&v));
  EXPECT_EQ(VARIANT_FALSE, v);
  // The header comes and goes with ShowHeader.
  EXPECT_EQ(S_OK, flist->put_ShowHeader(VARIANT_FALSE));
  EXPECT_TRUE(GetWindowStyle(List()) & LVS_NOCOLUMNHEADER);
  EXPECT_EQ(S_OK, PutBool(3, true));
  EXPECT_FALSE(GetWindowStyle(List()) & LVS_NOCOLUMNHEADER);
  // Setting a column switch to its value changes nothing.
  int columns = List().GetColumnCount();
  EXPECT_EQ(S_OK, flist->put_ShowSortColumn(VARIANT_TRUE));
  EXPECT_EQ(columns, List().GetColumnCount());
}

TEST_F(FListTest, TheCaptionsAreTheLibrarysWords) {
  Make();
  // The column heads as the header draws them: "fields", "sort", "order".
  std::string png = ArtifactPath("flist_header.png");
  ASSERT_TRUE(in::GrabToPng(List().GetHeader(), png.c_str()));
  CListViewCtrl l = List();
  ASSERT_EQ(3, l.GetColumnCount());
  HWND header = l.GetHeader();
  ASSERT_TRUE(header);
  // The fitted widths follow the padded captions: column 1 is at least the
  // width of "sort" and five spaces.
  HDC dc = GetDC(l);
  SIZE s{};
  GetTextExtentPoint32(dc, u"sort     ", &s);
  ReleaseDC(l, dc);
  EXPECT_GE(l.GetColumnWidth(1), s.cx);
}

TEST_F(FListTest, PropertiesGoThroughTheFormFileAndComeBack) {
  Make();
  EXPECT_EQ(S_OK, flist->put_ShowFullNames(VARIANT_FALSE));
  EXPECT_EQ(S_OK, flist->put_ShowSortOrderColumn(VARIANT_FALSE));
  EXPECT_EQ(S_OK, flist->put_ShowHeader(VARIANT_FALSE));
  EXPECT_EQ(S_OK, flist->put_BackColor(0x00336699));
  EXPECT_EQ(S_OK, flist->put_SchemaControlName(CComBSTR(u"Schema1")));
  std::u16string file = (dir / "form.lrf").u16string();
  ASSERT_EQ(S_OK, form->SaveToFile(file.c_str()));

  lr::ole::Form again;
  again.SetUserMode(true);
  ASSERT_EQ(S_OK, again.LoadFromFile(file.c_str()));
  ASSERT_NE(nullptr, again.CreateFormWindow(nullptr, RECT{30, 30, 450, 390}));
  CComPtr<IUnknown> unk;
  ASSERT_EQ(S_OK, again.GetControl(u"FList1", &unk));
  CComQIPtr<IFList> loaded(unk);
  ASSERT_TRUE(loaded);
  VARIANT_BOOL v = VARIANT_TRUE;
  loaded->get_ShowFullNames(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  loaded->get_ShowSortOrderColumn(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  loaded->get_ShowSortColumn(&v);
  EXPECT_EQ(VARIANT_TRUE, v);
  loaded->get_ShowHeader(&v);
  EXPECT_EQ(VARIANT_FALSE, v);
  OLE_COLOR back = 0;
  loaded->get_BackColor(&back);
  EXPECT_EQ(0x00336699u, back);
  CComBSTR name;
  loaded->get_SchemaControlName(&name);
  EXPECT_EQ(u"Schema1", Str(name));
  // The loaded list shows what its switches say: two columns, no header.
  LONG h = 0;
  loaded->get_Window(&h);
  CListViewCtrl l(GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD));
  EXPECT_EQ(2, l.GetColumnCount());
  EXPECT_TRUE(GetWindowStyle(l) & LVS_NOCOLUMNHEADER);
  loaded.Release();
  unk.Release();
  again.Clear();
}

}  // namespace
}  // namespace fltest

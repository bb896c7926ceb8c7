// The tree view's further services: counted item handles, deleting one
// item, own texts, row height and indent, every custom-draw stage with the
// item's row and state, children inserted when an item expands, the
// scroll bars with their notifications, keys of the keypad and the main
// keyboard, characters of control keys, the key state, and image lists
// with a default mask colour and blending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/imagelist.h"
#include "ui/input.h"
#include "ui/window.h"

namespace {

namespace in = lr::ui::input;

// A parent that logs what its tree tells it and answers custom drawing as
// told.
class TreeParent : public CWindowImpl<TreeParent> {
 public:
  // One custom-draw notification, copied by value while the handler runs, because the structure
  // behind the message's pointer belongs to the sender. item is the raw dwItemSpec, which names an
  // item in the item stages.
  struct Draw {
    DWORD stage;
    RECT rc;
    UINT state;
    HTREEITEM item;
  };
  std::vector<Draw> draws;
  std::vector<std::pair<UINT, HTREEITEM>> expands;
  // The answer to CDDS_PREPAINT. Without CDRF_NOTIFYITEMDRAW no item stages would follow, and
  // without CDRF_NOTIFYPOSTPAINT the closing CDDS_POSTPAINT would not come.
  LRESULT prepaint = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  // The answer to CDDS_ITEMPREPAINT, which a test may change between two paints.
  LRESULT itemPrepaint = CDRF_NOTIFYPOSTPAINT;
  // Inserts two children into an item the first time it expands.
  CTreeViewCtrl* lazy = nullptr;
  // Counts filled items, not children: one expansion that adds two children raises it by one.
  int inserted = 0;

  BEGIN_MSG_MAP(TreeParent)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  END_MSG_MAP()

 private:
  LRESULT OnNotify(UINT, WPARAM, LPARAM l, BOOL&) {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    if (hdr->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMTVCUSTOMDRAW*>(l);
      // Recorded before the answer is chosen, so the post-paint stages, which get CDRF_DODEFAULT,
      // are in the list as well.
      draws.push_back({cd->nmcd.dwDrawStage, cd->nmcd.rc, cd->nmcd.uItemState,
                       reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec)});
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return prepaint;
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return itemPrepaint;
      return CDRF_DODEFAULT;
    }
    if (hdr->code == TVN_ITEMEXPANDING || hdr->code == TVN_ITEMEXPANDED) {
      auto* nm = reinterpret_cast<NMTREEVIEW*>(l);
      expands.emplace_back(hdr->code, nm->itemNew.hItem);
      // The children go in during TVN_ITEMEXPANDING, before the item opens. The test for a first
      // child keeps a later expansion from inserting them again, and the test of the action keeps
      // a collapse from filling an empty item.
      if (hdr->code == TVN_ITEMEXPANDING && lazy && nm->action == TVE_EXPAND &&
          lazy->GetChildItem(nm->itemNew.hItem) == nullptr) {
        lazy->InsertItem(u"child 1", nm->itemNew.hItem, TVI_LAST);
        lazy->InsertItem(u"child 2", nm->itemNew.hItem, TVI_LAST);
        ++inserted;
      }
    }
    // Zero lets the expansion go on; in the Win32 protocol a nonzero answer to TVN_ITEMEXPANDING
    // forbids it.
    return 0;
  }
};

struct TreeFixture : ::testing::Test {
  void SetUp() override {
    // The client area is 300 by 200 (340 - 40 and 240 - 40), which the tree then fills exactly.
    parent.Create(nullptr, RECT{40, 40, 340, 240}, nullptr, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(tree.Create(parent, RECT{0, 0, 300, 200},
                            WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT));
  }
  void TearDown() override {
    // The tree goes first, while the parent that receives its notifications still exists.
    tree.DestroyWindow();
    parent.DestroyWindow();
  }
  TreeParent parent;
  CTreeViewCtrl tree;
};

TEST_F(TreeFixture, DeletedHandlesNeverComeBack) {
  HTREEITEM a = tree.InsertItem(u"a", TVI_ROOT, TVI_LAST);
  HTREEITEM a1 = tree.InsertItem(u"a1", a, TVI_LAST);
  HTREEITEM b = tree.InsertItem(u"b", TVI_ROOT, TVI_LAST);
  ASSERT_TRUE(a && a1 && b);
  // Deleting an item takes its subtree along: of three items a and a1 go, which leaves one.
  EXPECT_TRUE(tree.DeleteItem(a));
  EXPECT_EQ(1u, tree.GetCount());
  EXPECT_EQ(b, tree.GetRootItem());
  // The handles of the item and of its child are dead, whatever is made
  // after them.
  std::vector<HTREEITEM> made;
  // Fifty insertions give the two dead handle values many chances to come up again, which the loop
  // below would notice.
  for (int i = 0; i < 50; ++i) made.push_back(tree.InsertItem(u"new", TVI_ROOT, TVI_LAST));
  for (HTREEITEM dead : {a, a1}) {
    EXPECT_FALSE(tree.SetItemData(dead, 7));
    EXPECT_FALSE(tree.DeleteItem(dead));
    EXPECT_EQ(nullptr, tree.GetNextItem(dead, TVGN_CHILD));
    for (HTREEITEM h : made) EXPECT_NE(dead, h);
  }
  tree.DeleteAllItems();
  // b was not deleted by itself, yet clearing the whole tree must kill its handle too.
  EXPECT_FALSE(tree.SetItemData(b, 1));
  EXPECT_EQ(0u, tree.GetCount());
}

TEST_F(TreeFixture, OwnTextHeightAndIndent) {
  HTREEITEM a = tree.InsertItem(LPSTR_TEXTCALLBACK, TVI_ROOT, TVI_LAST);
  // The item starts with a text to be asked from the parent. Setting a text replaces that
  // arrangement, and since TreeParent answers no TVN_GETDISPINFO, the text read back can come only
  // from the item.
  EXPECT_TRUE(tree.SetItemText(a, u"Zoë ~~~"));
  EXPECT_EQ(u"Zoë ~~~", tree.GetItemText(a));
  HTREEITEM b = tree.InsertItem(u"b", TVI_ROOT, TVI_LAST);
  tree.SetItemHeight(20);
  EXPECT_EQ(20, tree.GetItemHeight());
  RECT ra{}, rb{};
  // FALSE asks for the whole row, TRUE further down for the label alone.
  ASSERT_TRUE(tree.GetItemRect(a, &ra, FALSE));
  ASSERT_TRUE(tree.GetItemRect(b, &rb, FALSE));
  EXPECT_EQ(20, RectHeight(ra));
  EXPECT_EQ(ra.bottom, rb.top);
  tree.SetIndent(31);
  EXPECT_EQ(31, tree.GetIndent());
  HTREEITEM c = tree.InsertItem(u"c", a, TVI_LAST);
  // A child below a collapsed item has no rectangle, so the parent item must be open before c is
  // measured.
  tree.Expand(a);
  RECT la{}, lc{};
  ASSERT_TRUE(tree.GetItemRect(a, &la, TRUE));
  ASSERT_TRUE(tree.GetItemRect(c, &lc, TRUE));
  // The labels are one level apart, and whatever room buttons and lines take at the root shifts
  // both alike, so the difference is the indent itself.
  EXPECT_EQ(31, lc.left - la.left);
}

TEST_F(TreeFixture, EveryDrawingStageWithRowAndState) {
  HTREEITEM a = tree.InsertItem(u"alpha", TVI_ROOT, TVI_LAST);
  HTREEITEM b = tree.InsertItem(u"beta", TVI_ROOT, TVI_LAST);
  tree.SelectItem(b);
  // Without the focus the selected item would not carry CDIS_FOCUS in the state checked below.
  SetFocus(tree);
  // Grabbing makes the tree paint. Here only the recorded notifications count, so the picture is
  // dropped unread.
  HBITMAP shot = in::GrabWindow(tree);
  DeleteObject(shot);
  RECT rb{};
  ASSERT_TRUE(tree.GetItemRect(b, &rb, FALSE));
  std::vector<DWORD> stages;
  for (const auto& d : parent.draws) stages.push_back(d.stage);
  // Six is one pre-paint, two stages for each of two items, and one post-paint: 1 + 2 * 2 + 1.
  ASSERT_GE(stages.size(), 6u);
  EXPECT_EQ(DWORD{CDDS_PREPAINT}, stages.front());
  EXPECT_EQ(DWORD{CDDS_POSTPAINT}, stages.back());
  int itemPre = 0, itemPost = 0;
  for (const auto& d : parent.draws) {
    if (d.stage == CDDS_ITEMPREPAINT) ++itemPre;
    if (d.stage == CDDS_ITEMPOSTPAINT) ++itemPost;
    if (d.stage == CDDS_ITEMPREPAINT && d.item == b) {
      // The whole row, and the selected item with the focus.
      EXPECT_EQ(0, d.rc.left);
      EXPECT_EQ(rb.top, d.rc.top);
      EXPECT_EQ(rb.bottom, d.rc.bottom);
      EXPECT_EQ(UINT{CDIS_SELECTED | CDIS_FOCUS}, d.state);
    }
    if (d.stage == CDDS_ITEMPREPAINT && d.item == a) {
      EXPECT_EQ(0u, d.state);
    }
  }
  // The counts are exact, so each row was drawn once in all the painting recorded so far.
  EXPECT_EQ(2, itemPre);
  EXPECT_EQ(2, itemPost);
  // An item the parent draws itself: no default drawing, no post-paint.
  parent.draws.clear();
  // The whole control still asks for item stages through prepaint; only the answer for the single
  // item changes.
  parent.itemPrepaint = CDRF_SKIPDEFAULT;
  shot = in::GrabWindow(tree);
  RECT ra{};
  ASSERT_TRUE(tree.GetItemRect(a, &ra, TRUE));
  // The sampled item is the unselected one, so its label area must show the plain window colour,
  // with neither text nor highlight.
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), GetBitmapPixel(shot, ra.left + 2, (ra.top + ra.bottom) / 2 + 1))
      << "the label's text was drawn";
  DeleteObject(shot);
  for (const auto& d : parent.draws) EXPECT_NE(DWORD{CDDS_ITEMPOSTPAINT}, d.stage);
}

TEST_F(TreeFixture, ChildrenInsertedWhenTheItemFirstExpands) {
  parent.lazy = &tree;
  HTREEITEM a = tree.InsertItem(u"a", TVI_ROOT, TVI_LAST);
  // The item merely claims to have children; GetChildItem still finds none.
  EXPECT_TRUE(tree.SetItemHasChildren(a, TRUE));
  EXPECT_EQ(nullptr, tree.GetChildItem(a));
  // The expand button is there before the children are.
  RECT la{};
  ASSERT_TRUE(tree.GetItemRect(a, &la, TRUE));
  UINT flags = 0;
  // The button is centred half an indent left of the label. With a label at x = 40 and an indent
  // of 20, the point would be at x = 30.
  POINT button{la.left - tree.GetIndent() / 2, (la.top + la.bottom) / 2};
  EXPECT_EQ(a, tree.HitTest(button, &flags));
  in::Click(tree, button);
  // Runs events until the handler has filled the item, for 500 ms at the longest, so a click that
  // expands nothing fails instead of hanging.
  in::ProcessEventsUntil([&] { return parent.inserted > 0; }, 500);
  EXPECT_EQ(1, parent.inserted);
  ASSERT_NE(nullptr, tree.GetChildItem(a));
  EXPECT_TRUE(tree.IsExpanded(a));
  // The order matters: the first notification comes before the item opens, the second after it.
  ASSERT_GE(parent.expands.size(), 2u);
  EXPECT_EQ(UINT{TVN_ITEMEXPANDING}, parent.expands[0].first);
  EXPECT_EQ(UINT{TVN_ITEMEXPANDED}, parent.expands[1].first);
  EXPECT_EQ(a, parent.expands[0].second);
  // Through Expand too, and the second expansion inserts nothing more.
  HTREEITEM b = tree.InsertItem(u"b", TVI_ROOT, TVI_LAST);
  tree.SetItemHasChildren(b, TRUE);
  tree.Expand(b);
  EXPECT_EQ(2, parent.inserted);
  // Collapsing keeps the children, so at the next expansion the handler finds a first child and
  // the count stays at 2.
  tree.Expand(b, TVE_COLLAPSE);
  tree.Expand(b);
  EXPECT_EQ(2, parent.inserted);
  RECT lc{};
  EXPECT_TRUE(tree.GetItemRect(tree.GetChildItem(b), &lc, TRUE));
}

// A tree view whose own messages are seen (as a control subclasses its
// contained tree).
class TreeSpy : public CWindowImpl<TreeSpy, CTreeViewCtrl> {
 public:
  std::vector<std::pair<UINT, WPARAM>> got;
  // The state of the Control key as it was while the latest key message was being handled.
  SHORT controlAtKey = 0;
  BEGIN_MSG_MAP(TreeSpy)
    MESSAGE_HANDLER(WM_HSCROLL, OnAny)
    MESSAGE_HANDLER(WM_VSCROLL, OnAny)
    MESSAGE_HANDLER(WM_CHAR, OnAny)
    MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
  END_MSG_MAP()

 private:
  LRESULT OnAny(UINT msg, WPARAM w, LPARAM, BOOL& bHandled) {
    got.emplace_back(msg, w);
    // Characters end here and do not reach the tree; scroll messages are noted and go on to it.
    bHandled = msg == WM_CHAR;
    return 0;
  }
  LRESULT OnKey(UINT msg, WPARAM w, LPARAM, BOOL& bHandled) {
    got.emplace_back(msg, w);
    // GetKeyState belongs to the message in progress, so it is read inside the handler and not
    // after the key click has returned.
    controlAtKey = GetKeyState(VK_CONTROL);
    bHandled = FALSE;
    return 0;
  }
};

TEST_F(TreeFixture, ScrollBarsTellTheWindow) {
  TreeSpy spy;
  ASSERT_TRUE(spy.SubclassWindow(tree));
  tree.SetItemHeight(20);
  // Forty rows of 20 pixels need 800 in a height of 200, and the long text is wider than the tree,
  // so both scroll bars are needed.
  for (int i = 0; i < 40; ++i) tree.InsertItem(u"a rather long row that needs more room than there is", TVI_ROOT, TVI_LAST);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(tree, SB_HORZ, &si));
  RECT client{};
  tree.GetClientRect(&client);
  // The page is the width the rows are shown in (the vertical bar takes
  // its own room).
  EXPECT_GT(si.nPage, UINT(RectWidth(client)) - 30);
  EXPECT_LE(si.nPage, UINT(RectWidth(client)));
  // nMax is the last position, counted from 0, so the range holds nMax + 1 pixels.
  EXPECT_GT(si.nMax + 1, RectWidth(client));
  EXPECT_EQ(0, si.nPos);
  // SetScrollPos returns the position before the change, here 0.
  EXPECT_EQ(0, SetScrollPos(tree, SB_HORZ, 25));
  EXPECT_EQ(25, GetScrollPos(tree, SB_HORZ));
  ASSERT_FALSE(spy.got.empty());
  EXPECT_EQ(UINT{WM_HSCROLL}, spy.got.back().first);
  // The scroll code is in the low word and the new position, 25, in the high word.
  EXPECT_EQ(MAKEWPARAM(SB_THUMBPOSITION, 25), spy.got.back().second);
  SetScrollPos(tree, SB_VERT, 3);
  EXPECT_EQ(UINT{WM_VSCROLL}, spy.got.back().first);
  EXPECT_FALSE(GetScrollInfo(parent, SB_HORZ, &si));
  // The spy is a local object, so it leaves the window before TearDown destroys the tree.
  spy.UnsubclassWindow();
}

TEST_F(TreeFixture, KeypadAndMainKeysControlCharactersAndKeyState) {
  TreeSpy spy;
  ASSERT_TRUE(spy.SubclassWindow(tree));
  tree.InsertItem(u"a", TVI_ROOT, TVI_LAST);
  SetFocus(tree);
  struct Case {
    UINT vk;
    UINT mods;
    UINT keyDown;
    WPARAM character;  // 0: none
  } cases[] = {
      {VK_ADD, in::kNone, VK_ADD, u'+'},
      {VK_OEM_PLUS, in::kNone, VK_OEM_PLUS, u'+'},
      {VK_SUBTRACT, in::kNone, VK_SUBTRACT, u'-'},
      {VK_OEM_MINUS, in::kNone, VK_OEM_MINUS, u'-'},
      {VK_RETURN, in::kNone, VK_RETURN, 13},
      {VK_ESCAPE, in::kNone, VK_ESCAPE, 27},
      {VK_SPACE, in::kNone, VK_SPACE, u' '},
      {VK_DELETE, in::kNone, VK_DELETE, 0},
  };
  for (const Case& c : cases) {
    spy.got.clear();
    in::KeyClick(tree, c.vk, c.mods);
    // The list is compared whole: an additional character message fails the case, as does one for
    // Delete, which must give a key-down alone.
    std::vector<std::pair<UINT, WPARAM>> want{{WM_KEYDOWN, c.keyDown}};
    if (c.character) want.emplace_back(WM_CHAR, c.character);
    EXPECT_EQ(want, spy.got) << "key " << c.vk;
  }
  in::KeyClick(tree, VK_DOWN, in::kControl);
  // The top bit of the key state means that the key is down.
  EXPECT_NE(0, spy.controlAtKey & 0x8000);
  in::KeyClick(tree, VK_DOWN);
  EXPECT_EQ(0, spy.controlAtKey & 0x8000);
  spy.UnsubclassWindow();
}

TEST(ImageList, DefaultMaskColourThreeDColoursAndBlending) {
  // A strip of two 4x4 images on a magenta background: a grey dot at (1, 1)
  // in the first, a black one in the second.
  HBITMAP strip = CreateCompatibleBitmap(nullptr, 8, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, strip);
  // dot2 is at (5, 1) in the strip, which is (1, 1) within the second 4-pixel image.
  RECT all{0, 0, 8, 4}, dot1{1, 1, 2, 2}, dot2{5, 1, 6, 2};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), grey = CreateSolidBrush(RGB(192, 192, 192)),
         black = CreateSolidBrush(RGB(0, 0, 0));
  FillRect(dc, &all, magenta);
  FillRect(dc, &dot1, grey);
  FillRect(dc, &dot2, black);
  // Deleting the context releases the strip, which would otherwise stay selected and could not be
  // deleted.
  DeleteDC(dc);
  // With CLR_DEFAULT the mask colour is taken from the image itself, here the magenta background.
  // LR_LOADMAP3DCOLORS turns the grey dot into the button face colour, as the first case expects.
  HIMAGELIST list = ImageList_LoadFromBitmap(strip, 4, CLR_DEFAULT, LR_LOADMAP3DCOLORS);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(2, ImageList_GetImageCount(list));
  struct Case {
    int image;
    UINT style;
    COLORREF dot;
  };
  COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
  // Weights one channel by a of 255 parts, where adding 127 rounds to the nearest. With c = 0, h =
  // 215 and a = 128 it gives (27520 + 127) / 255 = 108.
  auto mix = [&](int c, int h, int a) { return (c * (255 - a) + h * a + 127) / 255; };
  const Case cases[] = {
      {0, ILD_TRANSPARENT, GetSysColor(COLOR_BTNFACE)},
      {1, ILD_NORMAL, RGB(0, 0, 0)},
      {1, ILD_BLEND50, RGB(mix(0, GetRValue(hl), 128), mix(0, GetGValue(hl), 128), mix(0, GetBValue(hl), 128))},
      {1, ILD_BLEND25, RGB(mix(0, GetRValue(hl), 64), mix(0, GetGValue(hl), 64), mix(0, GetBValue(hl), 64))},
  };
  for (const Case& c : cases) {
    HBITMAP target = CreateCompatibleBitmap(nullptr, 4, 4);  // white
    HDC t = CreateCompatibleDC(nullptr);
    SelectObject(t, target);
    EXPECT_TRUE(ImageList_Draw(list, c.image, t, 0, 0, c.style));
    DeleteDC(t);
    COLORREF got = GetBitmapPixel(target, 1, 1);
    // A difference of 2 per channel is allowed for the rounding of the blend.
    EXPECT_NEAR(GetRValue(c.dot), GetRValue(got), 2) << c.style;
    EXPECT_NEAR(GetGValue(c.dot), GetGValue(got), 2) << c.style;
    EXPECT_NEAR(GetBValue(c.dot), GetBValue(got), 2) << c.style;
    // The mask colour stays transparent, blended or not.
    EXPECT_EQ(RGB(255, 255, 255), GetBitmapPixel(target, 3, 3)) << c.style;
    DeleteObject(target);
  }
  ImageList_Destroy(list);
  DeleteObject(strip);
  DeleteObject(magenta);
  DeleteObject(grey);
  DeleteObject(black);
}

}  // namespace

// The column selector through a Schema control made by ProgID, driven by
// the input functions while its popup runs.
#include "SelectorFixture.h"

namespace lrtest {
namespace {

std::vector<std::u16string> Wide(const char16_t* indent) {
  std::vector<std::u16string> v;
  for (const auto& n : WideNames()) v.push_back(indent + n);
  return v;
}

std::vector<std::u16string> Join(std::vector<std::u16string> a, const std::vector<std::u16string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct FilterCase {
  const char* name;
  const char16_t* filter;
  std::vector<std::u16string> tree;
};

class ColumnFilter : public SelectorTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ColumnFilter, OffersTheColumnsTheFilterAdmitsUnderTheFirstRootTable) {
  const FilterCase& c = GetParam();
  if (c.filter) {
    ASSERT_EQ(S_OK, columns->put_AllowedType(CComBSTR(c.filter)));
  }
  EXPECT_EQ(Utf8(c.tree), Utf8(OpenedTree()));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ColumnFilter,
    ::testing::Values(
        // The default "NSDB": every column of the four categories; the
        // binary column ('?', "Binary") is not.
        FilterCase{"NSDB", nullptr,
                   Join(Join({u"[Kunde Ä]", u"  [Wide]"}, Wide(u"    ")),
                        {u"  Nummer", u"  Straße", u"  Born", u"ID", u"Note", u"Placed", u"Paid", u"Small"})},
        // Dates only; a table without offered columns stays as a table item.
        FilterCase{"D", u"D", {u"[Kunde Ä]", u"  [Wide]", u"  Born", u"Placed"}},
        // A type name: that type ("SmallInt" is not inside "Integer").
        FilterCase{"Integer", u"Integer",
                   Join(Join({u"[Kunde Ä]", u"  [Wide]"}, Wide(u"    ")), {u"  Nummer", u"ID"})},
        // A type without a category is offered by its name; the filter is
        // a text, so the "B" in it admits the boolean column too.
        FilterCase{"Binary", u"Binary", {u"[Kunde Ä]", u"  [Wide]", u"Paid", u"Photo"}},
        // Letters are compared case-sensitively: "d" is no date.
        FilterCase{"lowercase", u"d", {u"[Kunde Ä]", u"  [Wide]"}}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

TEST_F(SelectorTest, RootLTableOffersThatTablesSubtree) {
  CComPtr<ILTable> k2 = Object<ILTable>(u"ltables/ltable!Kunden");
  ASSERT_TRUE(k2);
  ASSERT_EQ(S_OK, columns->put_RootLTable(k2));
  CComPtr<ILTable> back;
  ASSERT_EQ(S_OK, columns->get_RootLTable(&back));
  EXPECT_EQ(k2.p, back.p);
  EXPECT_EQ(Utf8(std::vector<std::u16string>{u"ID"}), Utf8(OpenedTree()));
}

// ---- each way the popup closes ---------------------------------------------------
struct CloseCase {
  const char* name;
  // What the user does; the tree is the popup's child.
  std::function<void(Caller& caller, HWND frame, HWND tree)> act;
  const char16_t* chosen;  // dispName of the column returned, null: none
  UINT callerGets;         // a message that still reaches the caller, 0: none
  UINT callerNeverGets;    // a message that must not reach it, 0: none
};

POINT LabelCentre(HWND tree, const char16_t* text) {
  CTreeViewCtrl t(tree);
  HTREEITEM item = FindItem(t, t.GetRootItem(), text);
  RECT r{};
  EXPECT_TRUE(item && t.GetItemRect(item, &r, TRUE)) << Utf8(std::u16string(text));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class ColumnClose : public SelectorTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ColumnClose, EndsAsTheUserAsks) {
  const CloseCase& c = GetParam();
  HWND focusBefore = GetFocus();
  HWND frameSeen = nullptr;
  HWND focusDuring = nullptr;
  WhileOpen([&](HWND frame) {
    frameSeen = frame;
    caller.got.clear();
    in::ProcessEventsUntil([] { return false; }, 30);
    focusDuring = GetFocus();
    c.act(caller, frame, GetWindow(frame, GW_CHILD));
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen));
  EXPECT_EQ(c.chosen ? std::string(Utf8(std::u16string(c.chosen))) : "(none)", Utf8(Disp(chosen)));
  if (c.callerGets) {
    EXPECT_TRUE(caller.Got(c.callerGets));
  }
  if (c.callerNeverGets) {
    EXPECT_FALSE(caller.Got(c.callerNeverGets));
  }
  EXPECT_FALSE(IsWindow(frameSeen));
  EXPECT_EQ(0, CountPopups());
  // The keyboard focus never left the caller.
  EXPECT_EQ(focusBefore, focusDuring);
  in::SwitchApplication(true);
  in::ProcessEventsUntil([] { return false; }, 30);
  EXPECT_EQ(focusBefore, GetFocus());
}

void Keys(Caller& caller, std::initializer_list<UINT> keys) {
  for (UINT k : keys) in::KeyClick(caller, k);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ColumnClose,
    ::testing::Values(
        CloseCase{"Escape", [](Caller& c, HWND, HWND) { in::KeyClick(c, VK_ESCAPE); }, nullptr, 0, WM_KEYDOWN},
        // A click on another window closes the popup and still reaches it.
        CloseCase{"OutsideClick", [](Caller& c, HWND, HWND) { in::Click(c, POINT{300, 250}); }, nullptr,
                  WM_LBUTTONDOWN, 0},
        // A click on its title bar closes the popup and does not reach it.
        CloseCase{"TitleBarClick", [](Caller& c, HWND, HWND) { in::Click(c, POINT{60, -8}); }, nullptr, 0,
                  WM_NCLBUTTONDOWN},
        CloseCase{"AltAndKey", [](Caller& c, HWND, HWND) { in::KeyClick(c, 'X', in::kAlt); }, nullptr, 0,
                  WM_SYSKEYDOWN},
        CloseCase{"ApplicationSwitch", [](Caller&, HWND, HWND) { in::SwitchApplication(false); }, nullptr, 0, 0},
        // One click on a column chooses it.
        CloseCase{"ClickOnColumn", [](Caller&, HWND, HWND tree) { in::Click(tree, LabelCentre(tree, u"Note")); },
                  u"Note", 0, 0},
        // A click on a table item chooses nothing and leaves the popup open.
        CloseCase{"ClickOnTableThenEscape",
                  [](Caller& c, HWND frame, HWND tree) {
                    in::Click(tree, LabelCentre(tree, u"[Kunde Ä]"));
                    in::ProcessEventsUntil([] { return false; }, 50);
                    EXPECT_TRUE(IsWindowVisible(frame));
                    in::KeyClick(c, VK_ESCAPE);
                  },
                  nullptr, 0, 0},
        // The keys reach the tree while the caller keeps the focus; moving
        // by keyboard chooses nothing until Return or Space.
        CloseCase{"DownDownReturn",
                  [](Caller& c, HWND frame, HWND) {
                    Keys(c, {VK_HOME, VK_DOWN, VK_DOWN});
                    in::ProcessEventsUntil([] { return false; }, 30);
                    EXPECT_TRUE(IsWindowVisible(frame));
                    Keys(c, {VK_RETURN});
                  },
                  u"Note", 0, WM_KEYDOWN},
        CloseCase{"EndSpace", [](Caller& c, HWND, HWND) { Keys(c, {VK_END, VK_SPACE}); }, u"Small", 0, 0},
        // Return on a table item does nothing.
        CloseCase{"ReturnOnTableThenEscape",
                  [](Caller& c, HWND frame, HWND) {
                    Keys(c, {VK_HOME, VK_RETURN});
                    in::ProcessEventsUntil([] { return false; }, 50);
                    EXPECT_TRUE(IsWindowVisible(frame));
                    Keys(c, {VK_ESCAPE});
                  },
                  nullptr, 0, 0}),
    [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

TEST_F(SelectorTest, WheelTurnsReachTheTreeWhereverThePointerIs) {
  CComPtr<ILColumn> wide = LColumn(u"ltables/ltable!Orders/ltables/ltable!Kunden/ltables/ltable!Wide/lcolumns/lcolumn!C01");
  int topBefore = -1, topAfter = -1;
  WhileOpen([&](HWND frame) {
    HWND tree = GetWindow(frame, GW_CHILD);
    CTreeViewCtrl t(tree);
    RECT r{};
    t.GetItemRect(t.GetRootItem(), &r, FALSE);
    topBefore = r.top;
    // Turned over the caller: the loop sends it to the tree.
    in::Wheel(caller, POINT{100, 100}, -WHEEL_DELTA * 3);
    in::ProcessEventsUntil([] { return false; }, 30);
    HTREEITEM first = t.GetRootItem();
    t.GetItemRect(first, &r, FALSE);
    topAfter = r.top;
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen, wide));
  EXPECT_LT(topAfter, topBefore);
}

// ---- preselection, placement and resizing -------------------------------------------
TEST_F(SelectorTest, PreselectedColumnOpensSelectedExpandedAndInView) {
  CComPtr<ILColumn> c30 =
      LColumn(u"ltables/ltable!Orders/ltables/ltable!Kunden/ltables/ltable!Wide/lcolumns/lcolumn!C30");
  ASSERT_TRUE(c30);
  std::u16string selected;
  bool inView = false, ancestorsExpanded = false;
  RECT frameRect{};
  WhileOpen([&](HWND frame) {
    HWND tree = GetWindow(frame, GW_CHILD);
    CTreeViewCtrl t(tree);
    HTREEITEM sel = t.GetSelectedItem();
    selected = t.GetItemText(sel);
    ancestorsExpanded = t.IsExpanded(t.GetParentItem(sel)) && t.IsExpanded(t.GetParentItem(t.GetParentItem(sel)));
    RECT item{}, client{};
    t.GetItemRect(sel, &item, TRUE);
    t.GetClientRect(&client);
    inView = item.top >= 0 && item.bottom <= client.bottom;
    GetWindowRect(frame, &frameRect);
    // Choosing it again returns it.
    in::KeyClick(caller, VK_RETURN);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen, c30));
  EXPECT_EQ(u"C30", selected);
  EXPECT_TRUE(ancestorsExpanded);
  EXPECT_TRUE(inView);
  EXPECT_EQ(c30.p, chosen.p);
  // Sized to the items visible then (more than fit): the height is capped at
  // half the work area.
  EXPECT_EQ(RectHeight(work) / 2, RectHeight(frameRect));
}

TEST_F(SelectorTest, PlacedBelowAboveOrBelowPastTheWorkArea) {
  CComPtr<ILColumn> c30 =
      LColumn(u"ltables/ltable!Orders/ltables/ltable!Kunden/ltables/ltable!Wide/lcolumns/lcolumn!C30");
  struct Case {
    const char* name;
    RECT anchor;
    ILColumn* pre;
    bool below;
  };
  LONG h = RectHeight(work);
  Case cases[] = {
      {"middle", {100, 100, 180, 118}, nullptr, true},
      {"nearBottom", {120, h - 40, 200, h - 22}, nullptr, false},
      // Tall content, anchor in the middle: fits neither side.
      {"neither", {60, h / 2 - 60, 140, h / 2 + 60}, c30, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT r{};
    WhileOpen([&](HWND frame) {
      GetWindowRect(frame, &r);
      in::KeyClick(caller, VK_ESCAPE);
    });
    CComPtr<ILColumn> chosen;
    ASSERT_EQ(S_OK, PopupColumns(chosen, c.pre, c.anchor));
    EXPECT_EQ(c.anchor.left, r.left);
    if (c.below) {
      EXPECT_EQ(c.anchor.bottom, r.top);
    } else {
      EXPECT_EQ(c.anchor.top, r.bottom);
    }
    // The content minimum (50 by 150) plus the frame.
    EXPECT_GE(RectHeight(r), 150);
    EXPECT_GE(RectWidth(r), 50);
  }
  // The third case extends past the work area.
  RECT r{};
  WhileOpen([&](HWND frame) {
    GetWindowRect(frame, &r);
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen, c30, cases[2].anchor));
  EXPECT_GT(r.bottom, work.bottom);
}

TEST_F(SelectorTest, RequestedSizesFixOrCapTheContent) {
  struct Case {
    LONG w, h;
    LONG expectW, expectH;  // window size; -1: not checked
  };
  int frame = 2 * GetSystemMetrics(SM_CXFRAME);
  Case cases[] = {
      {200, 180, 200 + 2 * GetSystemMetrics(SM_CXVSCROLL) + frame, 180 + frame},
      // A negative size caps the content size (after the frame too).
      {-60, -160, 60, 150 + frame},
  };
  for (const Case& c : cases) {
    RECT r{};
    WhileOpen([&](HWND f) {
      GetWindowRect(f, &r);
      in::KeyClick(caller, VK_ESCAPE);
    });
    CComPtr<ILColumn> chosen;
    ASSERT_EQ(S_OK, PopupColumns(chosen, nullptr, RECT{100, 100, 200, 118}, c.w, c.h));
    EXPECT_EQ(c.expectW, RectWidth(r)) << c.w;
    EXPECT_EQ(c.expectH, RectHeight(r)) << c.h;
  }
}

TEST_F(SelectorTest, ResizesOnlyAtTheRightAndFarEdgesWithinTheLimits) {
  RECT opened{}, wider{}, narrower{}, taller{}, leftDrag{}, topDrag{}, huge{};
  WhileOpen([&](HWND frame) {
    auto drag = [&](POINT from, POINT to, RECT& out) {
      in::MouseDown(frame, from);
      in::MouseDrag(frame, to);
      in::MouseUp(frame, to);
      in::ProcessEventsUntil([] { return false; }, 20);
      GetWindowRect(frame, &out);
    };
    GetWindowRect(frame, &opened);
    RECT client{};
    GetClientRect(frame, &client);
    LONG midY = client.bottom / 2;
    LONG rightEdge = client.right + 2;  // on the frame right of the client area
    drag({rightEdge, midY}, {rightEdge + 40, midY}, wider);
    drag({rightEdge + 40, midY}, {rightEdge - 100, midY}, narrower);
    LONG bottomEdge = client.bottom + 2;
    drag({client.right / 2, bottomEdge}, {client.right / 2, bottomEdge + 30}, taller);
    drag({-2, midY}, {-40, midY}, leftDrag);
    drag({client.right / 2, -2}, {client.right / 2, -40}, topDrag);
    RECT now{};
    GetClientRect(frame, &now);
    drag({now.right + 2, now.bottom + 2}, {now.right + 2000, now.bottom + 2000}, huge);
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen));
  EXPECT_EQ(RectWidth(opened) + 40, RectWidth(wider));
  EXPECT_EQ(opened.left, wider.left);
  // Never below the opening size.
  EXPECT_EQ(RectWidth(opened), RectWidth(narrower));
  EXPECT_EQ(RectHeight(opened) + 30, RectHeight(taller));
  EXPECT_EQ(opened.top, taller.top);
  // Neither the left edge nor the edge next to the anchor moves.
  EXPECT_EQ(taller.left, leftDrag.left);
  EXPECT_EQ(RectWidth(taller), RectWidth(leftDrag));
  EXPECT_EQ(taller.top, topDrag.top);
  EXPECT_EQ(RectHeight(taller), RectHeight(topDrag));
  // Never beyond half the work area.
  EXPECT_EQ(RectWidth(work) / 2, RectWidth(huge));
  EXPECT_EQ(RectHeight(work) / 2, RectHeight(huge));
}

TEST_F(SelectorTest, AbovePopupResizesAtItsTopEdge) {
  LONG h = RectHeight(work);
  RECT anchor{120, h - 40, 200, h - 22};
  RECT opened{}, topDrag{}, bottomDrag{};
  WhileOpen([&](HWND frame) {
    GetWindowRect(frame, &opened);
    RECT client{};
    GetClientRect(frame, &client);
    auto drag = [&](POINT from, POINT to, RECT& out) {
      in::MouseDown(frame, from);
      in::MouseDrag(frame, to);
      in::MouseUp(frame, to);
      GetWindowRect(frame, &out);
    };
    drag({client.right / 2, -2}, {client.right / 2, -32}, topDrag);
    drag({client.right / 2, client.bottom + 32}, {client.right / 2, client.bottom + 60}, bottomDrag);
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen, nullptr, anchor));
  EXPECT_EQ(anchor.top, opened.bottom);
  EXPECT_EQ(RectHeight(opened) + 30, RectHeight(topDrag));
  EXPECT_EQ(opened.bottom, topDrag.bottom);
  EXPECT_EQ(RectHeight(topDrag), RectHeight(bottomDrag));
}

// ---- one popup at a time, arguments, settings ------------------------------------------
TEST_F(SelectorTest, SecondPopupIsRefusedWhileOneIsOpen) {
  CComPtr<IColumnSelector> other;
  ASSERT_EQ(S_OK, schema->CreateColumnSelector(&other));
  HRESULT second = S_OK, again = S_OK;
  std::vector<std::u16string> treeAfter;
  WhileOpen([&](HWND frame) {
    CComPtr<ILColumn> c;
    second = other->Popup(0, 0, 10, 10, 0, 0, nullptr, &c);
    again = columns->Popup(0, 0, 10, 10, 0, 0, nullptr, &c);
    EXPECT_FALSE(c);
    EXPECT_TRUE(IsWindowVisible(frame));
    // The open popup goes on working.
    in::KeyClick(caller, VK_HOME);
    in::KeyClick(caller, VK_DOWN);
    in::KeyClick(caller, VK_RETURN);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen));
  EXPECT_EQ(E_FAIL, second);
  EXPECT_EQ(E_FAIL, again);
  EXPECT_EQ(u"ID", Disp(chosen));
  // Once it has closed another may open.
  WhileOpen([&](HWND) { in::KeyClick(caller, VK_ESCAPE); });
  EXPECT_EQ(S_OK, PopupColumns(chosen, nullptr, RECT{100, 100, 200, 118}, 0, 0, other));
}

TEST_F(SelectorTest, ColumnSelectorArgumentsAndSettings) {
  EXPECT_EQ(E_INVALIDARG, columns->Popup(0, 0, 1, 1, 0, 0, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, columns->get_AllowedType(nullptr));
  EXPECT_EQ(E_POINTER, columns->get_RootLTable(nullptr));
  EXPECT_EQ(E_POINTER, columns->get_Font(nullptr));
  CComBSTR filter;
  ASSERT_EQ(S_OK, columns->get_AllowedType(&filter));
  EXPECT_EQ(u"NSDB", Str(filter));
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, columns->get_Font(&font));
  EXPECT_FALSE(font);
  CComPtr<IFontDisp> f = MakeFont(u"DejaVu Sans", 12);
  ASSERT_EQ(S_OK, columns->putref_Font(f));
  ASSERT_EQ(S_OK, columns->get_Font(&font));
  EXPECT_EQ(f.p, font.p);
  ASSERT_EQ(S_OK, columns->putref_Font(nullptr));
  CComPtr<ILTable> root;
  ASSERT_EQ(S_OK, columns->get_RootLTable(&root));
  EXPECT_FALSE(root);
}

// The selector holds the Schema control: the host may let go of it first.
TEST_F(SelectorTest, SelectorKeepsTheSchemaControlItCameFrom) {
  CComPtr<IColumnSelector> sel;
  ASSERT_EQ(S_OK, schema->CreateColumnSelector(&sel));
  columns.Release();
  funcs.Release();
  schema.Release();
  std::vector<std::u16string> tree;
  WhileOpen([&](HWND frame) {
    tree = DumpTree(GetWindow(frame, GW_CHILD));
    in::KeyClick(caller, VK_HOME);
    in::KeyClick(caller, VK_END);
    in::KeyClick(caller, VK_RETURN);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen, nullptr, RECT{100, 100, 200, 118}, 0, 0, sel));
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(u"Small", Disp(chosen));
}

// Every item shown in the popup has its whole label inside it: the text
// ends inside the label's rectangle, and right of the label the row shows
// the tree's background up to a scroll bar's width before the right edge,
// with a small font and with one so large that the tree scrolls.
TEST_F(SelectorTest, EveryShownItemHasItsWholeLabelInsideThePopup) {
  const COLORREF back = RGB(255, 255, 200);
  ASSERT_EQ(S_OK, columns->SetColors(RGB(0, 0, 0), back, RGB(255, 255, 0), RGB(128, 0, 0)));
  CComPtr<ILColumn> born = LColumn(u"ltables/ltable!Orders/ltables/ltable!Kunden/lcolumns/lcolumn!Born");
  for (double points : {10.0, 30.0}) {
    SCOPED_TRACE(points);
    ASSERT_EQ(S_OK, columns->putref_Font(MakeFont(u"DejaVu Sans", points)));
    int checked = 0;
    WhileOpen([&](HWND frame) {
      CTreeViewCtrl t(GetWindow(frame, GW_CHILD));
      RECT client{};
      t.GetClientRect(&client);
      HBITMAP shot = in::GrabWindow(t);
      const int bar = GetSystemMetrics(SM_CXVSCROLL);
      std::vector<HTREEITEM> items;
      std::function<void(HTREEITEM)> walk = [&](HTREEITEM parent) {
        for (HTREEITEM i = parent ? t.GetChildItem(parent) : t.GetRootItem(); i; i = t.GetNextSiblingItem(i)) {
          items.push_back(i);
          walk(i);
        }
      };
      walk(nullptr);
      for (HTREEITEM i : items) {
        RECT label{};
        if (!t.GetItemRect(i, &label, TRUE) || label.top < 0 || label.bottom > client.bottom ||
            i == t.GetSelectedItem())
          continue;
        SCOPED_TRACE(Utf8(t.GetItemText(i)));
        int ink = -1;
        for (int y = label.top; y < label.bottom; ++y)
          for (int x = label.left; x < client.right - bar; ++x)
            if (GetBitmapPixel(shot, x, y) != back) ink = std::max(ink, x);
        EXPECT_GT(ink, label.left) << "the label's text";
        EXPECT_LT(ink, label.right) << "inside the label";
        EXPECT_LE(label.right, client.right - bar) << "clear of a scroll bar";
        ++checked;
      }
      DeleteObject(shot);
      EXPECT_TRUE(in::GrabToPng(frame, ArtifactPath(points > 20 ? "column_selector_large.png" : "column_selector_small.png").c_str()));
      in::KeyClick(caller, VK_ESCAPE);
    });
    CComPtr<ILColumn> chosen;
    ASSERT_EQ(S_OK, PopupColumns(chosen, born));
    EXPECT_GE(checked, 3);
  }
}

// ---- what it looks like -------------------------------------------------------------
TEST_F(SelectorTest, PictureShowsTheItemsInTheirColours) {
  const COLORREF text = RGB(0, 0, 0), back = RGB(255, 255, 200), textHi = RGB(255, 255, 0), backHi = RGB(128, 0, 0);
  ASSERT_EQ(S_OK, columns->SetColors(text, back, textHi, backHi));
  ASSERT_EQ(S_OK, columns->putref_Font(MakeFont(u"DejaVu Sans", 10)));
  CComPtr<ILColumn> born = LColumn(u"ltables/ltable!Orders/ltables/ltable!Kunden/lcolumns/lcolumn!Born");
  std::string path = ArtifactPath("column_selector.png");
  PopupShot shot;
  RECT selRect{}, otherRect{};
  WhileOpen([&](HWND frame) {
    CTreeViewCtrl t(GetWindow(frame, GW_CHILD));
    t.GetItemRect(t.GetSelectedItem(), &selRect, TRUE);
    t.GetItemRect(FindItem(t, t.GetRootItem(), u"Straße"), &otherRect, TRUE);
    GrabPopup(frame, path, shot);
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen, born));
  ASSERT_TRUE(shot.bitmap);
  ASSERT_TRUE(std::filesystem::exists(path));
  auto at = [&](LONG x, LONG y) { return shot.At(x, y); };
  // The selected label on the highlight colour, with text in its colour.
  EXPECT_EQ(backHi, at(selRect.left + 1, selRect.top + 1));
  int hiText = 0, otherText = 0;
  for (LONG y = selRect.top; y < selRect.bottom; ++y)
    for (LONG x = selRect.left; x < selRect.right; ++x) {
        COLORREF p = at(x, y);
        hiText += GetRValue(p) > 200 && GetGValue(p) > 200 && GetBValue(p) < 100;
      }
  // Another item's label on the back colour, with dark text in it.
  EXPECT_EQ(back, at(otherRect.left + 1, otherRect.top + 1));
  for (LONG y = otherRect.top; y < otherRect.bottom; ++y)
    for (LONG x = otherRect.left; x < otherRect.right; ++x) otherText += GetRValue(at(x, y)) < 100;
  EXPECT_GT(hiText, 5);
  EXPECT_GT(otherText, 5);
  // The empty area below the items in the back colour.
  SIZE size{};
  GetBitmapSize(shot.bitmap, &size);
  EXPECT_EQ(back, GetBitmapPixel(shot.bitmap, size.cx - 30, size.cy - 10));
}

}  // namespace
}  // namespace lrtest

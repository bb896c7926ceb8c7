// The function selector over the default function definitions, with
// stand-in conditions, driven by the input functions while its popup runs;
// and the nested popup.
#include "SelectorFixture.h"

namespace lrtest {
namespace {

// SelectorTest::SetUp has to come first, because the reset works on the inherited schema.
// Replacing the definitions here gives each test the same defaults, which the expected texts,
// counts and indexes below depend on.
class FuncSelectorTest : public SelectorTest {
 protected:
  void SetUp() override {
    SelectorTest::SetUp();
    ASSERT_EQ(S_OK, schema->ResetFunctionDefs());
  }
  // Wraps a column as an IDispatch variant, the form in which an operand holds it. The variant
  // takes its own reference, so the column outlives the local pointer. The check is an EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  CComVariant ColumnValue(const char16_t* id) {
    CComPtr<ILColumn> c = LColumn(id);
    EXPECT_TRUE(c);
    return CComVariant(static_cast<IDispatch*>(c.p));
  }
};

// The two columns differ in what fits them: Placed yields 12 entries and Note 14, the extra pair
// being "contains" and "not contains".
constexpr char16_t kPlaced[] = u"ltables/ltable!Orders/lcolumns/lcolumn!Placed";
constexpr char16_t kNote[] = u"ltables/ltable!Orders/lcolumns/lcolumn!Note";

struct ListCase {
  const char* name;
  const char16_t* kind;
  const char16_t* column;  // operand 1's column, null: an empty operand
  // Expected texts in list order: the plain entries come first, then the negated ones in the same
  // relative order. The vectors are compared whole, so a change of order fails as well as a
  // missing entry.
  std::vector<std::u16string> entries;
};

class FuncList : public FuncSelectorTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FuncList, ListsTheDefinitionsThatFitTheCondition) {
  const ListCase& c = GetParam();
  CComVariant value;
  if (c.column) value = ColumnValue(c.column);
  CComPtr<IFunction> cond = MakeCondition(c.kind, nullptr, false, value);
  std::vector<std::u16string> entries;
  // The callback is set up before the call that opens the popup, since that call returns only once
  // the popup has closed. The texts must be read in here, while the list window still exists.
  WhileOpen([&](HWND frame) {
    entries = ListTexts(GetWindow(frame, GW_CHILD));
    in::KeyClick(caller, VK_ESCAPE);
  });
  // A LONG is a type the selector does not store when an entry is chosen (that is VT_BOOL), so a
  // write on cancel would show in the type as well as in the value.
  CComVariant inverted(LONG{42});
  CComPtr<IFunctionDef> chosen;
  ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
  EXPECT_FALSE(chosen);
  // A cancel leaves Inverted as it was passed.
  EXPECT_EQ(VT_I4, inverted.vt);
  EXPECT_EQ(42, inverted.lVal);
  EXPECT_EQ(Utf8(c.entries), Utf8(entries));
}

// The name field becomes the suffix of the test name, so it must be unique in this list and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FuncList,
    ::testing::Values(
        ListCase{"logoperator", u"logoperator", nullptr, {u"all", u"some of", u"not all", u"not some of"}},
        // A date column: the operators whose first operand takes dates; the
        // two with hideInverted get no negated entry.
        ListCase{"dateColumn",
                 u"operator",
                 kPlaced,
                 {u"equals", u"less", u"less or equals", u"greater", u"greater or equals", u"between", u"is null",
                  u"not equals", u"not less", u"not greater", u"not between", u"not is null"}},
        ListCase{"textColumn",
                 u"operator",
                 kNote,
                 {u"equals", u"less", u"less or equals", u"greater", u"greater or equals", u"between",
                  u"contains", u"is null", u"not equals", u"not less", u"not greater", u"not between",
                  u"not contains", u"not is null"}}),
    [](const ::testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

// The same with the model's own conditions: the query's root condition and
// an operator added below it whose first operand holds a date column.
TEST_F(FuncSelectorTest, RealConditionsOfTheQuery) {
  CComPtr<IQuery> query;
  ASSERT_EQ(S_OK, schema->get_Query(&query));
  CComPtr<IFunction> root;
  ASSERT_EQ(S_OK, query->get_RootCondition(&root));
  std::vector<std::u16string> entries;
  std::u16string selected;
  WhileOpen([&](HWND frame) {
    CListBox l(GetWindow(frame, GW_CHILD));
    entries = ListTexts(l);
    l.GetText(l.GetCurSel(), selected);
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComVariant inverted;
  CComPtr<IFunctionDef> chosen;
  // The variant is still empty here and the popup is cancelled; the same variable then serves the
  // second popup, where a choice fills it.
  ASSERT_EQ(S_OK, PopupFuncs(root, inverted, chosen));
  EXPECT_EQ(Utf8(std::vector<std::u16string>{u"all", u"some of", u"not all", u"not some of"}), Utf8(entries));
  EXPECT_EQ(u"all", selected);  // the root's own definition, not negated

  CComPtr<IFunction> created;
  ASSERT_EQ(S_OK, query->CreateFunction(CComBSTR(u"less"), &created));
  CComPtr<IOperands> rootOperands;
  ASSERT_EQ(S_OK, root->get_Operands(&rootOperands));
  ASSERT_EQ(S_OK, rootOperands->Add(CComVariant(static_cast<IDispatch*>(created.p))));
  LONG count = 0;
  ASSERT_EQ(S_OK, rootOperands->get_Count(&count));
  CComPtr<IOperand> added;
  // Operands are counted from 1, so the count taken after Add is also the index of the operand
  // just added. The test goes on with the function read back from that operand rather than with
  // the pointer it created.
  ASSERT_EQ(S_OK, rootOperands->get_Item(CComVariant(count), &added));
  CComVariant value;
  ASSERT_EQ(S_OK, added->get_Value(&value));
  CComQIPtr<IFunction> less(value.pdispVal);
  ASSERT_TRUE(less);
  CComPtr<IOperands> ops;
  ASSERT_EQ(S_OK, less->get_Operands(&ops));
  CComPtr<IOperand> first;
  ASSERT_EQ(S_OK, ops->get_Item(CComVariant(LONG{1}), &first));
  // The column must be in place before the popup is asked for: with no column in the first operand
  // fewer than two definitions fit, and the call would return without opening a window.
  ASSERT_EQ(S_OK, first->put_Value(ColumnValue(kPlaced)));
  WhileOpen([&](HWND frame) {
    CListBox l(GetWindow(frame, GW_CHILD));
    entries = ListTexts(l);
    l.GetText(l.GetCurSel(), selected);
    in::KeyClick(caller, VK_END);
    in::KeyClick(caller, VK_RETURN);
  });
  ASSERT_EQ(S_OK, PopupFuncs(less, inverted, chosen));
  // Seven plain entries plus five negated ones, the same list as in the dateColumn case above.
  EXPECT_EQ(12u, entries.size());
  EXPECT_EQ(u"less", selected);
  EXPECT_EQ(Def(u"isnull").p, chosen.p);  // the last entry: "not is null"
  EXPECT_EQ(VARIANT_TRUE, inverted.boolVal);
}

TEST_F(FuncSelectorTest, FewerThanTwoChoicesReturnAtOnceWithoutAWindow) {
  // An operator whose first operand holds no column: only definitions
  // without operand definitions fit, and the defaults have none.
  struct Case {
    const char* name;
    CComPtr<IFunction> cond;
  };
  // Three ways for an operator to lack a column in its first operand (empty, a constant, no
  // operand at all), and a kind that none of the definitions has.
  Case cases[] = {
      {"emptyOperand", MakeCondition(u"operator", nullptr, false, CComVariant())},
      {"constantOperand", MakeCondition(u"operator", nullptr, false, CComVariant(u"text"))},
      {"noOperand", MakeCondition(u"operator", nullptr, false, CComVariant(), false)},
      {"unknownKind", MakeCondition(u"nothing", nullptr, false, CComVariant())},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A popup that opened would run its loop: this ends it and fails.
    Guard("a popup opened", 2000);
    // Starts as true so that a reset to false would be noticed. The outcome looks like a cancel:
    // S_OK, nothing chosen, Inverted untouched.
    CComVariant inverted(true);
    CComPtr<IFunctionDef> chosen;
    ASSERT_EQ(S_OK, PopupFuncs(c.cond, inverted, chosen));
    EXPECT_FALSE(chosen);
    EXPECT_EQ(VT_BOOL, inverted.vt);
    EXPECT_EQ(VARIANT_TRUE, inverted.boolVal);
    EXPECT_EQ(0, CountPopups());
  }
}

TEST_F(FuncSelectorTest, CurrentDefinitionInItsStateIsSelectedAndChosenAgain) {
  CComPtr<IFunctionDef> less = Def(u"less");
  ASSERT_TRUE(less);
  struct Case {
    bool inverted;
    const char16_t* selected;
  };
  // The same definition appears in two entries, so the selection has to match on the negated state
  // too: "less" for the plain condition, "not less" for the inverted one.
  for (Case c : {Case{false, u"less"}, Case{true, u"not less"}}) {
    CComPtr<IFunction> cond = MakeCondition(u"operator", less, c.inverted, ColumnValue(kPlaced));
    std::u16string selected;
    WhileOpen([&](HWND frame) {
      HWND list = GetWindow(frame, GW_CHILD);
      CListBox l(list);
      l.GetText(l.GetCurSel(), selected);
      // Return is pressed without moving first, so what comes back is the entry that was selected
      // on opening. The text is read before the key because the key closes the popup.
      in::KeyClick(caller, VK_RETURN);
    });
    CComVariant inverted;
    CComPtr<IFunctionDef> chosen;
    ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
    EXPECT_EQ(c.selected, selected);
    EXPECT_EQ(less.p, chosen.p);
    EXPECT_EQ(VT_BOOL, inverted.vt);
    EXPECT_EQ(c.inverted ? VARIANT_TRUE : VARIANT_FALSE, inverted.boolVal);
  }
}

TEST_F(FuncSelectorTest, NegatedAndPlainChoicesByKeyAndClick) {
  struct Case {
    const char* name;
    std::function<void(Caller&, HWND list)> act;
    const char16_t* def;
    VARIANT_BOOL inverted;
  };
  // The list is "all", "some of", "not all", "not some of", that is "and", "or", then both
  // negated. End therefore gives "or" with true, Home gives "and" with false, and index 2 gives
  // "and" with true.
  Case cases[] = {
      {"downToNegated",
       [](Caller& c, HWND) {
         in::KeyClick(c, VK_END);
         in::KeyClick(c, VK_RETURN);
       },
       u"or", VARIANT_TRUE},
      {"spaceOnFirst",
       [](Caller& c, HWND) {
         in::KeyClick(c, VK_HOME);
         in::KeyClick(c, VK_SPACE);
       },
       u"and", VARIANT_FALSE},
      {"clickOnThird",
       [](Caller&, HWND list) {
         RECT r{};
         CListBox(list).GetItemRect(2, &r);
         // The point is in the list's client coordinates, 5 pixels into the row and halfway down
         // it. The click alone chooses and closes; no key follows.
         in::Click(list, POINT{r.left + 5, (r.top + r.bottom) / 2});
       },
       u"and", VARIANT_TRUE},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
    WhileOpen([&](HWND frame) { c.act(caller, GetWindow(frame, GW_CHILD)); });
    // Starts as a LONG so that the VT_BOOL check proves the selector replaced the type, even where
    // the result is false.
    CComVariant inverted(LONG{7});
    CComPtr<IFunctionDef> chosen;
    ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
    EXPECT_EQ(Def(c.def).p, chosen.p);
    EXPECT_EQ(VT_BOOL, inverted.vt);
    EXPECT_EQ(c.inverted, inverted.boolVal);
  }
}

TEST_F(FuncSelectorTest, ReturnWithoutSelectionGoesToTheListAndClosesNothing) {
  // With no current definition the list opens without a selection, which is the state this test
  // needs.
  CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
  bool openAfterReturn = false;
  WhileOpen([&](HWND frame) {
    in::KeyClick(caller, VK_RETURN);
    // The predicate never becomes true, so events are handled for the whole waiting time. A popup
    // that closed on Return would be gone by the visibility check.
    in::ProcessEventsUntil([] { return false; }, 40);
    openAfterReturn = IsWindowVisible(frame) != FALSE;
    RECT r{};
    GetWindowRect(caller, &r);
    // Since Return leaves the popup open, something else has to end it: a click near the caller's
    // lower right corner, in screen coordinates, dismisses it without a choice.
    in::ClickScreen(POINT{r.right - 20, r.bottom - 20});
  });
  CComVariant inverted;
  CComPtr<IFunctionDef> chosen;
  ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
  EXPECT_TRUE(openAfterReturn);
  EXPECT_FALSE(chosen);
}

// The same selector cannot open a second popup over its own open one; the
// caller may let go of the selector while its popup runs.
TEST_F(FuncSelectorTest, OwnPopupOpenRefusesAnotherAndSurvivesItsRelease) {
  CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
  HRESULT again = S_OK;
  // A plain pointer without a reference of its own. It is needed because Release sets funcs to
  // null while the call is still running, and it must not be used once that call has returned.
  IFuncSelector* raw = funcs.p;
  WhileOpen([&](HWND) {
    CComVariant inv;
    CComPtr<IFunctionDef> d;
    // The refusal comes back at once, without a second loop. The keys that follow show that the
    // first popup still works after both the refusal and the release.
    again = raw->Popup(0, 0, 10, 10, 0, 0, cond, &inv, &d);
    funcs.Release();
    in::KeyClick(caller, VK_HOME);
    in::KeyClick(caller, VK_RETURN);
  });
  CComVariant inverted;
  CComPtr<IFunctionDef> chosen;
  // The fixture's reference is the only one; it goes inside the loop.
  HRESULT hr = raw->Popup(100, 100, 180, 118, 0, 0, cond, &inverted, &chosen);
  Finished();
  EXPECT_EQ(E_FAIL, again);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(Def(u"and").p, chosen.p);
}

TEST_F(FuncSelectorTest, Arguments) {
  CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
  CComVariant inverted;
  CComPtr<IFunctionDef> def;
  // A missing condition or Inverted is reported as E_INVALIDARG, a missing result pointer as
  // E_POINTER. No callback is set up, because none of these calls gets as far as opening a popup.
  EXPECT_EQ(E_INVALIDARG, funcs->Popup(0, 0, 1, 1, 0, 0, nullptr, &inverted, &def));
  EXPECT_EQ(E_INVALIDARG, funcs->Popup(0, 0, 1, 1, 0, 0, cond, nullptr, &def));
  EXPECT_EQ(E_POINTER, funcs->Popup(0, 0, 1, 1, 0, 0, cond, &inverted, nullptr));
  EXPECT_EQ(E_POINTER, funcs->get_Font(nullptr));
  CComPtr<IFontDisp> font;
  ASSERT_EQ(S_OK, funcs->get_Font(&font));
  // Before a font is set, get_Font succeeds and hands back null.
  EXPECT_FALSE(font);
}

// The entries are as high as the text in the font the list finally uses,
// not in the font it was created with.
TEST_F(FuncSelectorTest, ItemHeightFollowsTheFontInUse) {
  struct Case {
    double points;
  };
  std::vector<int> heights;
  for (Case c : {Case{8}, Case{20}}) {
    CComPtr<IFontDisp> fontDisp = MakeFont(u"DejaVu Sans", c.points);
    ASSERT_EQ(S_OK, funcs->putref_Font(fontDisp));
    CComQIPtr<IFont> font(fontDisp.p);
    HFONT hfont = nullptr;
    ASSERT_EQ(S_OK, font->get_hFont(&hfont));
    HDC dc = GetDC(nullptr);
    // DT_CALCRECT measures with the font selected in the device context and draws nothing, so the
    // font has to be selected first. The handle belongs to the font object and is not deleted
    // here.
    SelectObject(dc, hfont);
    RECT a{};
    DrawText(dc, u"A", &a, DT_CALCRECT);
    ReleaseDC(nullptr, dc);
    int itemHeight = 0;
    RECT listRect{};
    WhileOpen([&](HWND frame) {
      HWND list = GetWindow(frame, GW_CHILD);
      itemHeight = CListBox(list).GetItemHeight(0);
      GetClientRect(list, &listRect);
      in::KeyClick(caller, VK_ESCAPE);
    });
    CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
    CComVariant inverted;
    CComPtr<IFunctionDef> chosen;
    ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
    EXPECT_EQ(RectHeight(a), itemHeight) << c.points;
    // The popup holds its four entries.
    EXPECT_GE(listRect.bottom, 4 * itemHeight);
    heights.push_back(itemHeight);
  }
  // Guards against both sizes giving the same height. At 96 dpi, 8 points are about 11 pixels and
  // 20 points about 27, so a margin of 8 leaves room for rounding.
  EXPECT_GT(heights[1], heights[0] + 8);
}

TEST_F(FuncSelectorTest, PictureShowsTheEntriesInTheirColours) {
  const COLORREF text = RGB(0, 0, 128), back = RGB(220, 255, 220), textHi = RGB(255, 255, 255),
                 backHi = RGB(0, 100, 0);
  ASSERT_EQ(S_OK, funcs->SetColors(text, back, textHi, backHi));
  ASSERT_EQ(S_OK, funcs->putref_Font(MakeFont(u"DejaVu Sans", 11)));
  CComPtr<IFunction> cond = MakeCondition(u"operator", Def(u"between"), true, ColumnValue(kPlaced));
  std::string path = ArtifactPath("func_selector.png");
  PopupShot shot;
  RECT sel{}, first{};
  int selIndex = -1;
  WhileOpen([&](HWND frame) {
    CListBox l(GetWindow(frame, GW_CHILD));
    selIndex = l.GetCurSel();
    l.GetItemRect(selIndex, &sel);
    l.GetItemRect(0, &first);
    // The picture and the item rectangles must be taken before Escape, which destroys the window
    // they come from.
    GrabPopup(frame, path, shot);
    in::KeyClick(caller, VK_ESCAPE);
  });
  CComVariant inverted;
  CComPtr<IFunctionDef> chosen;
  ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
  ASSERT_TRUE(shot.bitmap);
  ASSERT_TRUE(std::filesystem::exists(path));
  // Seven plain entries take indexes 0 to 6; "not equals", "not less" and "not greater" take 7 to
  // 9, so "not between" is 10.
  EXPECT_EQ(10, selIndex);  // "not between"
  // Item rectangles, which are relative to the list, are used directly as picture coordinates.
  auto at = [&](LONG x, LONG y) { return shot.At(x, y); };
  // The selected entry fills its whole row in the highlight colour.
  EXPECT_EQ(backHi, at(1, sel.top + 1));
  EXPECT_EQ(backHi, at(sel.right - 2, sel.bottom - 2));
  EXPECT_EQ(back, at(first.right - 2, first.top + 1));
  // Counts text pixels near the left edge of a row. In the selected row the background has green
  // 100 and the text 255, so green above 200 means text. In the plain row the background has green
  // 255 and the text 0 with blue 128, so low green with some blue means text. Smoothed edges blend
  // the colours, hence ranges instead of exact values.
  int light = 0, dark = 0;
  for (LONG y = sel.top; y < sel.bottom; ++y)
    for (LONG x = 2; x < 40; ++x) light += GetGValue(at(x, y)) > 200;
  for (LONG y = first.top; y < first.bottom; ++y)
    for (LONG x = 2; x < 40; ++x) dark += GetBValue(at(x, y)) > 60 && GetGValue(at(x, y)) < 150;
  EXPECT_GT(light, 5);
  EXPECT_GT(dark, 5);
}

// Every entry shows its whole text inside the popup: the text's width in
// the list's font, measured as the selector measures it, is drawn in full
// from two pixels in and ends before the popup's right edge, also when the
// entries are more than half the work area holds (the list then scrolls by
// the keys and the wheel and keeps its whole width for the texts).
TEST_F(FuncSelectorTest, EveryEntryShowsItsWholeTextInsideThePopup) {
  const COLORREF text = RGB(0, 0, 128), back = RGB(220, 255, 220);
  ASSERT_EQ(S_OK, funcs->SetColors(text, back, RGB(255, 255, 255), RGB(0, 100, 0)));
  struct Case {
    const char* name;
    const char16_t* face;  // null: the default GUI font
    double points;
    bool scrolls;  // more entries than half the work area holds
  };
  for (Case c : {Case{"default", nullptr, 0, false}, Case{"dejavu11", u"DejaVu Sans", 11, false},
                 Case{"large", u"DejaVu Sans", 30, true}}) {
    SCOPED_TRACE(c.name);
    if (c.face) {
      ASSERT_EQ(S_OK, funcs->putref_Font(MakeFont(c.face, c.points)));
    }
    CComPtr<IFunction> cond = MakeCondition(u"operator", Def(u"between"), false, ColumnValue(kNote));
    int checked = 0;
    WhileOpen([&](HWND frame) {
      CListBox list(GetWindow(frame, GW_CHILD));
      RECT client{};
      list.GetClientRect(&client);
      if (c.scrolls) {
        EXPECT_GT(list.GetCount() * list.GetItemHeight(0), client.bottom);
      }
      HBITMAP shot = in::GrabWindow(list);
      HDC dc = GetDC(list);
      HGDIOBJ old = SelectObject(dc, list.GetFont());
      for (int i = 0; i < list.GetCount(); ++i) {
        RECT row{};
        list.GetItemRect(i, &row);
        if (i == list.GetCurSel() || row.bottom > client.bottom) continue;
        std::u16string entry;
        list.GetText(i, entry);
        SCOPED_TRACE(Utf8(entry));
        RECT measured{0, 0, 0, 0};
        DrawText(dc, entry, &measured, DT_CALCRECT | DT_SINGLELINE);
        // The same text drawn whole, two pixels in, on a bitmap of its own.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP whole = CreateCompatibleBitmap(dc, RectWidth(measured) + 40, RectHeight(row));
        HGDIOBJ oldBitmap = SelectObject(mem, whole);
        SelectObject(mem, list.GetFont());
        RECT all{0, 0, RectWidth(measured) + 40, RectHeight(row)};
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(mem, &all, brush);
        DeleteObject(brush);
        SetTextColor(mem, text);
        SetBkMode(mem, TRANSPARENT);
        RECT at{2, 0, all.right, all.bottom};
        DrawText(mem, entry, &at, DT_VCENTER);
        SelectObject(mem, oldBitmap);
        DeleteDC(mem);
        auto inkRight = [&](HBITMAP b, int top, int bottom, int right) {
          int r = -1;
          for (int y = top; y < bottom; ++y)
            for (int x = 0; x < right; ++x) {
              if (GetBitmapPixel(b, x, y) != back) r = std::max(r, x);
            }
          return r;
        };
        int want = inkRight(whole, 0, RectHeight(row), all.right);
        DeleteObject(whole);
        int shown = inkRight(shot, row.top, row.bottom, client.right);
        EXPECT_GT(want, RectWidth(measured) / 2);
        // The text drawn whole, and nothing else (no scroll bar) covering
        // the entry up to the popup's edge.
        EXPECT_EQ(shown, want);
        EXPECT_LT(shown, client.right - 1) << "inside the popup";
        ++checked;
      }
      SelectObject(dc, old);
      ReleaseDC(list, dc);
      DeleteObject(shot);
      EXPECT_TRUE(in::GrabToPng(frame, ArtifactPath((std::string("func_selector_") + c.name + ".png").c_str()).c_str()));
      if (c.scrolls) {
        // The entries below are reached by the wheel and by the keys.
        in::Wheel(list, POINT{20, 20}, -WHEEL_DELTA);
        EXPECT_GT(list.GetTopIndex(), 0);
        in::KeyClick(caller, VK_END);
        RECT last{};
        list.GetItemRect(list.GetCount() - 1, &last);
        EXPECT_EQ(list.GetCount() - 1, list.GetCurSel());
        EXPECT_LE(last.bottom, client.bottom) << "the last entry scrolled into view";
      }
      in::KeyClick(caller, VK_ESCAPE);
    });
    CComVariant inverted;
    CComPtr<IFunctionDef> chosen;
    ASSERT_EQ(S_OK, PopupFuncs(cond, inverted, chosen));
    EXPECT_GE(checked, 5) << "greater or equals among them";
  }
}

// A function selector opened while a column selector's loop runs: both
// loops unwind, each with its own result.
TEST_F(FuncSelectorTest, NestedPopupEndsCleanly) {
  CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
  HRESULT innerHr = E_UNEXPECTED;
  CComPtr<IFunctionDef> innerChosen;
  CComVariant innerInverted;
  int popupsInside = 0;
  bool outerOpenAfterInner = false;
  WhileOpen([&](HWND outerFrame) {
    // Inside the column selector's loop.
    in::RunSoon([&] {
      // Queued before the inner Popup call blocks, so it runs inside the inner loop, where both
      // popups are counted and the keys go to the inner one.
      popupsInside = CountPopups();
      in::KeyClick(caller, VK_END);
      in::KeyClick(caller, VK_RETURN);
    });
    innerHr = funcs->Popup(300, 300, 380, 318, 0, 0, cond, &innerInverted, &innerChosen);
    outerOpenAfterInner = IsWindowVisible(outerFrame) != FALSE;
    // These keys are sent once the inner popup has returned, so they reach the outer list: Home
    // and Down select its second entry, the column shown as "ID".
    in::KeyClick(caller, VK_HOME);
    in::KeyClick(caller, VK_DOWN);
    in::KeyClick(caller, VK_RETURN);
  });
  CComPtr<ILColumn> chosen;
  ASSERT_EQ(S_OK, PopupColumns(chosen));
  EXPECT_EQ(S_OK, innerHr);
  EXPECT_EQ(2, popupsInside);
  EXPECT_TRUE(outerOpenAfterInner);
  EXPECT_EQ(Def(u"or").p, innerChosen.p);
  EXPECT_EQ(VARIANT_TRUE, innerInverted.boolVal);
  EXPECT_EQ(u"ID", Disp(chosen));
  EXPECT_EQ(0, CountPopups());
  // The thread is back in no loop: a quit request reaches the program's loop.
  in::RunSoon([] { PostQuitMessage(5); });
  EXPECT_EQ(5, lr::ui::RunMessageLoop());
}

// Messages posted while a popup is open reach the program's loop after it
// closes; a quit request ends the popup and then the program's loop.
TEST_F(FuncSelectorTest, PostedMessagesAndQuitOutliveThePopup) {
  constexpr UINT kMine = WM_APP + 5;
  std::vector<std::string> order;
  CComPtr<IFunction> cond = MakeCondition(u"logoperator", nullptr, false, CComVariant());
  HRESULT hr = E_UNEXPECTED;
  CComPtr<IFunctionDef> chosen;
  CComVariant inverted(LONG{1});
  // Queued so that the popup opens from within the program's loop, which starts only at
  // RunMessageLoop below.
  in::RunSoon([&] {
    WhileOpen([&](HWND) {
      PostMessage(nullptr, kMine, 1, 0);
      // The quit request sits between the two messages on purpose of order: both must still be
      // delivered, the second one too, before the program's loop ends with code 3.
      PostQuitMessage(3);
      PostMessage(nullptr, kMine, 2, 0);
    });
    hr = funcs->Popup(100, 100, 180, 118, 0, 0, cond, &inverted, &chosen);
    Finished();
    order.push_back("popup returned");
  });
  // The messages are posted to the thread without a window, so no window procedure would receive
  // them; the handler passed to the loop is where they are seen.
  int code = lr::ui::RunMessageLoop([&](const MSG& m) {
    if (m.message == kMine) order.push_back("message " + std::to_string(m.wParam));
  });
  EXPECT_EQ(3, code);
  // A quit ends the popup like a cancel: S_OK, no definition, and Inverted still the LONG that was
  // passed.
  EXPECT_EQ(S_OK, hr);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(VT_I4, inverted.vt);
  EXPECT_EQ(0, CountPopups());
  // An ASSERT, because the lines below index the vector. "popup returned" in first place shows
  // that the popup's own loop did not use up either message.
  ASSERT_EQ(3u, order.size());
  EXPECT_EQ("popup returned", order[0]);
  EXPECT_EQ("message 1", order[1]);
  EXPECT_EQ("message 2", order[2]);
}

}  // namespace
}  // namespace lrtest

#include "ui_main.h"

// Condition rows: the display template split into parts, the text of each
// part, measuring, hit-testing, the current part and its moves, and the
// drawing of rows in a tree view.
#include "DisplayTemplate.h"
#include "RowFixture.h"

namespace lrtest {
namespace {

// ---- splitting the template -------------------------------------------------------

struct SplitCase {
  const char16_t* text;
  const char* pieces;  // placeholders in brackets, literals in parentheses
};

// Turns the split result into one string, so that a single comparison covers the number, order,
// kind and extent of the pieces: u"x{1}y" gives (x)[{1}](y). The braces of a placeholder belong to
// its slice and so show up inside the brackets.
std::string Pieces(std::u16string_view t) {
  std::string s;
  for (const TemplatePiece& p : SplitDisplayTemplate(t)) {
    // The slice is cut from the UTF-16 view before it is converted, so pos and length have to
    // count UTF-16 units. The case with 😀, which takes two units, would come out shifted under any
    // other count.
    std::string v = Utf8(std::u16string(t.substr(p.pos, p.length)));
    s += p.placeholder ? "[" + v + "]" : "(" + v + ")";
  }
  return s;
}

TEST(DisplayTemplate, SplitsIntoLiteralTextAndPlaceholders) {
  // The rule behind the cases: a placeholder runs from an opening brace to the first closing brace
  // with at least one character between them. So {} stays literal and joins the text around it, an
  // unclosed {a is literal, and {{1}} gives the placeholder {{1} followed by a literal brace.
  const SplitCase cases[] = {
      {u"", ""},
      {u"abc", "(abc)"},
      {u"{}", "({})"},
      {u"{", "({)"},
      {u"}", "(})"},
      {u"{1} {func} {2}", "[{1}]( )[{func}]( )[{2}]"},
      {u"{1}{2}", "[{1}][{2}]"},
      {u"x{1}y", "(x)[{1}](y)"},
      {u"{} {1}", "({} )[{1}]"},
      {u"{a", "({a)"},
      {u"{ab}c}", "[{ab}](c})"},
      {u"{{1}}", "[{{1}](})"},
      {u"{a{b}", "[{a{b}]"},
      {u"a {} b {x} {", "(a {} b )[{x}]( {)"},
      {u"{func} contained conditions must be satisfied", "[{func}]( contained conditions must be satisfied)"},
      {u"Straße {1} 😀 {2}", "(Straße )[{1}]( 😀 )[{2}]"},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(c.pieces, Pieces(c.text)) << Utf8(c.text);
}

// ---- the texts of a row -------------------------------------------------------------

struct RowCase {
  const char* name;
  // The builder gets the fixture as an argument because the case table is made when the suite is
  // registered, before there is a running test. A lambda therefore can't capture the fixture or
  // its root.
  std::function<CComPtr<IFunction>(RowTest&, IFunction* root)> build;
  // The expected text uses the same brackets and parentheses as the splitting cases. Blanks next
  // to a bracket are part of the row's own text, so "[ 12 ]" means a part reading blank, 12,
  // blank, while the error texts have no such blanks.
  const char* parts;
};

class RowTexts : public RowTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RowTexts, ShowTheTemplateWithOperandsFunctionNamesAndErrors) {
  CComPtr<IFunction> f = GetParam().build(*this, root);
  // Ends the test here when a builder gives no function, before AddRow is handed a null pointer.
  ASSERT_TRUE(f);
  CConditionNode* node = AddRow(f);
  EXPECT_EQ(GetParam().parts, Parts(node));
}

// Braces don't shield commas from the preprocessor, so a body may hold commas only inside
// parentheses, as in its calls; one in a plain declaration would be taken as the start of another
// macro argument. The fixture parameter is maybe_unused because RootGroup returns the root without
// touching it.
#define ROW(name, body, parts) \
  RowCase { name, []([[maybe_unused]] RowTest& t, IFunction* root) -> CComPtr<IFunction> body, parts }

// Operand 1 is the column and the constants follow from 2. InListWithSeveralConstants fills 2 and
// 3 and still expects a third, empty "..." slot after them. Numbers outside the operands and
// placeholders that are no number become error parts in place, while a template without a
// placeholder is replaced as a whole by one error part. The case names become test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    , RowTexts,
    ::testing::Values(
        ROW("EqualityWithTextConstant",
            {
              auto f = t.Add(root, u"equality");
              t.SetColumn(f, 1, u"Note");
              t.SetConst(f, 2, CComVariant(u"Grüße 😀"));
              return f;
            },
            "[ Bestellung.Straße ]( )[ equals ]( )[ 'Grüße 😀' ]"),
        ROW("EqualityWithNumber",
            {
              auto f = t.Add(root, u"equality");
              t.SetColumn(f, 1, u"ID");
              t.SetConst(f, 2, CComVariant(LONG{12}));
              return f;
            },
            "[ Bestellung.Nummer ]( )[ equals ]( )[ 12 ]"),
        ROW("EqualityWithBoolean",
            {
              auto f = t.Add(root, u"equality");
              t.SetColumn(f, 1, u"Paid");
              t.SetConst(f, 2, CComVariant(true));
              return f;
            },
            "[ Bestellung.Paid ]( )[ equals ]( )[ True ]"),
        ROW("EmptyOperands", { return t.Add(root, u"less"); }, "[ ... ]( )[ less ]( )[ ... ]"),
        ROW("Between",
            {
              auto f = t.Add(root, u"between");
              t.SetColumn(f, 1, u"Amount");
              t.SetConst(f, 2, CComVariant(LONG{1}));
              t.SetConst(f, 3, CComVariant(LONG{5}));
              return f;
            },
            "[ Bestellung.Amount ]( )[ between ]( )[ 1 ]( AND )[ 5 ]"),
        ROW("ContainsQuotesItsTextAndKeepsTheTrailingLiteral",
            {
              auto f = t.Add(root, u"contains");
              t.SetColumn(f, 1, u"Note");
              t.SetConst(f, 2, CComVariant(u"x"));
              return f;
            },
            "[ Bestellung.Straße ]( )[ contains ]( )[ 'x' ]( text)"),
        ROW("InvertedIsNull",
            {
              auto f = t.Add(root, u"isnull");
              t.SetColumn(f, 1, u"Placed");
              t.Invert(f);
              return f;
            },
            "[ Bestellung.Placed ]( )[ not is null ]"),
        ROW("InListWithSeveralConstants",
            {
              auto f = t.Add(root, u"inlist");
              t.SetColumn(f, 1, u"ID");
              t.SetConst(f, 2, CComVariant(LONG{1}));
              t.SetConst(f, 3, CComVariant(LONG{2}));
              return f;
            },
            "[ Bestellung.Nummer ]( )[ in ]( ()[ 1 ](, )[ 2 ](, )[ ... ]())"),
        ROW("RootGroup", { return CComPtr<IFunction>(root); }, "[ all ]( contained conditions must be satisfied)"),
        ROW("InvertedGroup",
            {
              auto f = t.Add(root, u"or");
              t.Invert(f);
              return f;
            },
            "[ not some of ]( contained conditions must be satisfied)"),
        ROW("GroupOperandShowsItsKind",
            {
              auto f = t.Add(root, u"first");
              t.Add(f, u"isnull");
              return f;
            },
            "[ first of ]( with )[kind:function]"),
        ROW("NumberZero", { return t.Add(root, u"zero"); }, "[param index error]( x)"),
        ROW("NumberBeyondTheOperands", { return t.Add(root, u"three"); },
            "[ ... ]( )[ three ]( )[param index error]"),
        ROW("Letter", { return t.Add(root, u"letter"); }, "[param error]"),
        ROW("Blank", { return t.Add(root, u"blank"); }, "[param error]"),
        ROW("LongPlaceholderShowsItsInnerText",
            {
              auto f = t.Add(root, u"ten");
              t.Invert(f);
              return f;
            },
            "[ not 10 ]"),
        ROW("EmptyTemplate", { return t.Add(root, u"empty"); }, "[wrong template string]"),
        ROW("NoPlaceholder", { return t.Add(root, u"nobraces"); }, "[wrong template string]"),
        ROW("UnclosedBraces", { return t.Add(root, u"unclosed"); }, "[ ab ](c} {1)"),
        ROW("LeadingLiteral", { return t.Add(root, u"lead"); }, "(where )[ ... ]( )[ lead ]")),
    [](const ::testing::TestParamInfo<RowCase>& i) { return std::string(i.param.name); });

TEST_F(RowTest, ShowFullNamesOnlyWhenExactlyTrue) {
  CComPtr<IFunction> f = Add(root, u"isnull");
  SetColumn(f, 1, u"Note");
  struct {
    // VARIANT_TRUE is -1. The case with 1 separates a comparison with VARIANT_TRUE from a test for
    // nonzero: 1 has to give the short column name, just like 0.
    VARIANT_BOOL value;
    const char* parts;
  } cases[] = {{VARIANT_TRUE, "[ Bestellung.Straße ]( )[ is null ]"},
               {1, "[ Straße ]( )[ is null ]"},
               {0, "[ Straße ]( )[ is null ]"}};
  // One row serves all three cases, so each rendering must replace the parts of the one before; if
  // it appended, the second pass would show six parts instead of three.
  CConditionNode* node = AddRow(f);
  for (const auto& c : cases) {
    host.fullNames = c.value;
    ASSERT_EQ(S_OK, node->RenderTemplate());
    EXPECT_EQ(c.parts, Parts(node)) << c.value;
  }
}

TEST_F(RowTest, RenderingFollowsTheModelAndLeavesTheCurrentIndex) {
  CComPtr<IFunction> f = Add(root, u"equality");
  CConditionNode* node = AddRow(f);
  // 4 is the last of the five parts. The row is rendered with five parts again after the change of
  // definition, so the index is still in range when it is checked.
  node->m_current = 4;
  SetColumn(f, 1, u"ID");
  SetConst(f, 2, CComVariant(LONG{7}));
  ASSERT_EQ(S_OK, f->put_Definition(Object<IFunctionDef>(u"functiondefs/functiondef!greater")));
  ASSERT_EQ(S_OK, node->RenderTemplate());
  EXPECT_EQ("[ Bestellung.Nummer ]( )[ greater ]( )[ 7 ]", Parts(node));
  EXPECT_EQ(4, node->m_current);
}

TEST_F(RowTest, AFailedModelCallEndsTheRenderingWithItsError) {
  CComPtr<IFunction> f = Add(root, u"equality");
  CConditionNode* node = AddRow(f);
  CComQIPtr<IXMLBasedObj> x(f.p);
  // Writes the attribute directly instead of going through put_Definition, which leaves the
  // function pointing at a definition named "gone". Slash and exclamation mark appear as _002f and
  // _0021 in this form of the id.
  ASSERT_EQ(S_OK, x->setAttribute(CComBSTR(u"fdefid"), CComVariant(u"functiondefs_002ffunctiondef_0021gone")));
  HRESULT hr = node->RenderTemplate();
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  // A failed rendering leaves the row with no parts at all, neither the earlier ones nor a
  // half-built list.
  EXPECT_EQ(0, node->PartCount());
  // This node is given a host and a tree item but no function, and rendering reports that as
  // E_POINTER.
  CConditionNode lonely(&host, node->m_item);
  EXPECT_EQ(E_POINTER, lonely.RenderTemplate());
}

// ---- measuring and hit-testing ------------------------------------------------------

TEST_F(RowTest, MeasuringLaysThePartsEndToEndAfterTheIndentOfTheDepth) {
  CComPtr<IFunction> group = Add(root, u"or");
  CComPtr<IFunction> f = Add(group, u"equality");
  SetColumn(f, 1, u"Note");
  SetConst(f, 2, CComVariant(u"Grüße 😀 ünd mehr"));
  // Adding the root brings in the rows of everything below it, which is why the nested group and
  // its function can be looked up right after.
  CConditionNode* top = AddRow(root);
  CConditionNode* mid = rowsTree.Find(group);
  CConditionNode* leaf = rowsTree.Find(f);
  ASSERT_TRUE(mid && leaf);
  EXPECT_EQ(0, top->m_depth);
  EXPECT_EQ(1, mid->m_depth);
  EXPECT_EQ(2, leaf->m_depth);

  HDC dc = ::GetDC(host.tree);
  // A window's DC starts out with the system font. Without the tree's own font selected, the
  // widths measured here would not match those of the parts.
  SelectObject(dc, host.tree.GetFont());
  LONG x = 0;
  for (int i = 0; i < leaf->PartCount(); ++i) {
    CTemplatePart* p = leaf->Part(i);
    RECT r{};
    // DT_CALCRECT draws nothing and only sizes the rectangle. As it starts at zero, its width is
    // the width of the text.
    DrawText(dc, Str(p->m_text), &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(x, p->m_xOffset) << i;
    // Before UpdateRect the rectangle is relative to the start of the row's text. Parts 30, 4 and
    // 50 wide would start at 0, 30 and 34.
    EXPECT_EQ(x, p->m_rect.left) << i;
    EXPECT_EQ(x + RectWidth(r), p->m_rect.right) << i;
    EXPECT_GT(RectWidth(r), 0) << i;
    x += RectWidth(r);
  }
  ::ReleaseDC(host.tree, dc);
  // The indent counts in the row's width but not in the offsets of its parts: at depth 2, two
  // indents are added to the sum of the part widths.
  EXPECT_EQ(x + 2 * host.tree.GetIndent(), leaf->m_width);
  EXPECT_GT(host.tree.GetIndent(), 0);
  // The whole constant, every character of it, is measured.
  CTemplatePart* constant = leaf->Part(4);
  EXPECT_EQ(u" 'Grüße 😀 ünd mehr' ", Str(constant->m_text));
}

TEST_F(RowTest, HitTestingFindsThePartUnderTheXOfThePoint) {
  CComPtr<IFunction> f = Add(root, u"equality");
  SetColumn(f, 1, u"ID");
  SetConst(f, 2, CComVariant(LONG{12}));
  CConditionNode* node = AddRow(f);
  // Moves the rectangles from row-relative positions to the row's place in the tree; the checks
  // below compare them with the item's rectangle and take their x values from them.
  for (int i = 0; i < node->PartCount(); ++i) node->Part(i)->UpdateRect();
  RECT item{};
  ASSERT_TRUE(host.tree.GetItemRect(node->m_item, &item, TRUE));
  ASSERT_EQ(item.left, node->Part(0)->m_rect.left);
  EXPECT_EQ(item.top, node->Part(0)->m_rect.top);
  EXPECT_EQ(item.bottom, node->Part(0)->m_rect.bottom);
  const RECT& a = node->Part(0)->m_rect;
  const RECT& b = node->Part(1)->m_rect;
  const RECT& last = node->Part(4)->m_rect;
  // A part owns its left edge but not its right one: x = a.right already hits part 1. The last
  // part is the exception, as it has no neighbour to take over: last.right still hits 4, and one
  // pixel further hits nothing.
  struct {
    LONG x;
    int part;  // -1: none
  } cases[] = {{a.left - 1, -1},     {a.left, 0},      {a.left + 1, 0}, {a.right - 1, 0},
               {a.right, 1},         {b.right, 2},     {last.left, 4},  {last.right, 4},
               {last.right + 1, -1}, {last.right + 500, -1}};
  for (const auto& c : cases) {
    // The y lies 2000 pixels below the row and the hits are still expected, so only x decides.
    // Finding the right row is left to the caller.
    CTemplatePart* hit = node->HitTestPart(POINT{c.x, item.top + 2000});
    EXPECT_EQ(c.part, node->IndexOf(hit)) << "x " << c.x;
  }
}

// ---- the current part -----------------------------------------------------------------

struct MoveCase {
  const char* definition;
  std::vector<std::pair<UINT, int>> steps;  // key (0: SetCurrentPart with none), current after
};

class CurrentPart : public RowTest, public ::testing::WithParamInterface<MoveCase> {};

// A move skips literal parts, so in equality VK_RIGHT goes from 0 to 2 to 4 and then stays; VK_UP
// changes nothing. Setting no part picks the first placeholder, which is index 1 in lead because a
// literal comes first. An error part counts as a placeholder, so zero stays at 0 with only the
// literal " x" to its right.
TEST_P(CurrentPart, MovesBetweenPlaceholdersAndStaysAtTheEnds) {
  const MoveCase& c = GetParam();
  CComPtr<IFunction> f = Add(root, U(c.definition).c_str());
  CConditionNode* node = AddRow(f);
  int step = 0;
  // The steps share one row and build on each other, so each expected index depends on all the
  // steps before it.
  for (auto [key, expected] : c.steps) {
    if (key == 0)
      node->SetCurrentPart(nullptr);
    else
      node->MoveCurrentPart(key);
    EXPECT_EQ(expected, node->m_current) << "step " << step << " of " << Parts(node);
    ++step;
  }
}

// The test names are taken from the definitions, so a definition can appear only once in this
// list; further steps for it belong in its existing case.
INSTANTIATE_TEST_SUITE_P(, CurrentPart,
                         ::testing::Values(
                             // [{1}]( )[{func}]( )[{2}]
                             MoveCase{"equality",
                                      {{0, 0},
                                       {VK_LEFT, 0},
                                       {VK_RIGHT, 2},
                                       {VK_RIGHT, 4},
                                       {VK_RIGHT, 4},
                                       {VK_UP, 4},
                                       {VK_LEFT, 2},
                                       {VK_LEFT, 0}}},
                             // a literal part at the end
                             MoveCase{"contains", {{0, 0}, {VK_RIGHT, 2}, {VK_RIGHT, 4}, {VK_RIGHT, 4}}},
                             // a literal part at the start
                             MoveCase{"lead", {{0, 1}, {VK_LEFT, 1}, {VK_RIGHT, 3}, {VK_RIGHT, 3}, {VK_LEFT, 1}}},
                             // one part only
                             MoveCase{"empty", {{0, 0}, {VK_LEFT, 0}, {VK_RIGHT, 0}}},
                             MoveCase{"zero", {{0, 0}, {VK_RIGHT, 0}, {VK_LEFT, 0}}}),
                         [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.definition); });

TEST_F(RowTest, FindingAPlaceholder) {
  CConditionNode* node = AddRow(Add(root, u"contains"));  // P L P L P L
  struct {
    int start;
    // With exclusive set the search begins at the neighbour of start, otherwise at start itself:
    // from 0 forward that gives 2 or 0.
    bool forward, exclusive;
    int result;
  } cases[] = {{0, true, false, 0},  {0, true, true, 2},   {1, true, false, 2},  {4, true, true, -1},
               {5, true, true, 5},   {9, true, false, 5},  {5, false, true, 4},  {4, false, true, 2},
               {1, false, false, 0}, {0, false, true, 0},  {-3, false, true, 0}, {-1, true, false, 0},
               {3, true, false, 4},  {3, false, false, 2}};
  // Starts out of range are brought to the nearest end, so -3 acts like 0. A start at the end it
  // is heading for returns that end whatever its kind: 5 and 9 forward both give 5, a literal.
  // From 4 exclusive there is still a step to take, it finds only that literal, and the result is
  // -1.
  for (const auto& c : cases)
    EXPECT_EQ(c.result, node->FindPlaceholder(c.start, c.forward, c.exclusive))
        << c.start << (c.forward ? " forward" : " backward") << (c.exclusive ? " exclusive" : "");
  CConditionNode empty(&host, node->m_item);
  EXPECT_EQ(-1, empty.FindPlaceholder(0, true, false));
  empty.SetCurrentPart(nullptr);
  // With no parts there is no first placeholder, so the current index becomes -1 rather than 0.
  EXPECT_EQ(-1, empty.m_current);
}

TEST_F(RowTest, SettingAPartOfAnotherRowChangesNothing) {
  CConditionNode* a = AddRow(Add(root, u"equality"));
  CConditionNode* b = AddRow(Add(root, u"equality"));
  a->SetCurrentPart(a->Part(4));
  EXPECT_EQ(4, a->m_current);
  // A part the row doesn't hold is ignored. That differs from nullptr, which asks for the first
  // placeholder.
  a->SetCurrentPart(b->Part(2));
  EXPECT_EQ(4, a->m_current);
  a->SetCurrentPart(a->Part(1));  // a literal part, set as asked
  EXPECT_EQ(1, a->m_current);
}

TEST_F(RowTest, InvalidatingBringsTheCurrentIndexIntoRange) {
  CConditionNode* node = AddRow(Add(root, u"lead"));  // L P L P
  struct {
    LONG before, after;
  } cases[] = {{-1, 1}, {99, 3}, {4, 3}, {2, 2}, {0, 0}};
  // Only an index out of range is corrected: -1 goes to the first placeholder, 1, and both 4 and
  // 99 go to the last, 3. An index within range stays even on a literal, as 0 does.
  for (const auto& c : cases) {
    node->m_current = c.before;
    node->Invalidate();
    EXPECT_EQ(c.after, node->m_current) << c.before;
  }
  CConditionNode empty(&host, node->m_item);
  // An empty row ends at 0 from either side although it has no part 0, so GetCurrentPart has to
  // answer null for an index that is formally set.
  for (LONG before : {-1L, 5L}) {
    empty.m_current = before;
    empty.Invalidate();
    EXPECT_EQ(0, empty.m_current);
    EXPECT_EQ(nullptr, empty.GetCurrentPart());
  }
}

TEST_F(RowTest, APartOutOfViewScrollsTheTreeUntilItIsIn) {
  // Makes the tree narrow enough for the long constant to run past its right edge; the scrolling
  // checked below depends on that.
  host.tree.SetWindowPos(nullptr, 0, 0, 200, 200, SWP_NOZORDER | SWP_NOMOVE);
  CComPtr<IFunction> f = Add(root, u"equality");
  SetColumn(f, 1, u"Note");
  SetConst(f, 2, CComVariant(u"a rather long text that ends far beyond the right edge"));
  AddRow(root);
  CConditionNode* node = rowsTree.Find(f);
  rowsTree.Relayout();
  Settle();
  RECT client{};
  host.tree.GetClientRect(&client);
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(host.tree, SB_HORZ, &si));
  // Stops here if the rows fit, since nothing would need to scroll and the checks after this would
  // have no meaning.
  ASSERT_GT(si.nMax, RectWidth(client)) << "the rows are wider than the tree";
  EXPECT_EQ(0, GetScrollPos(host.tree, SB_HORZ));

  node->m_current = 0;
  node->EnsureCurrentVisible();
  EXPECT_EQ(0, GetScrollPos(host.tree, SB_HORZ)) << "in view already";

  node->m_current = 4;  // the long constant, its right edge beyond the view
  node->EnsureCurrentVisible();
  EXPECT_GT(GetScrollPos(host.tree, SB_HORZ), 0);
  // Scrolling moves the row, so the rectangle is refreshed before it is compared with the client
  // area.
  node->Part(4)->UpdateRect();
  // The tree scrolls just far enough for the part's right edge to meet the right edge of the view.
  EXPECT_EQ(client.right, node->Part(4)->m_rect.right);

  node->m_current = 2;  // the function, now left of the view
  node->Part(2)->UpdateRect();
  // Confirms the starting point: the scroll towards the constant has pushed the function out on
  // the left, so the next call has to scroll back.
  ASSERT_LT(node->Part(2)->m_rect.left, client.left);
  node->EnsureCurrentVisible();
  EXPECT_GT(GetScrollPos(host.tree, SB_HORZ), 0);
  node->Part(2)->UpdateRect();
  EXPECT_EQ(client.left, node->Part(2)->m_rect.left);

  node->m_current = 0;  // the column: the tree scrolls no further than needed
  node->EnsureCurrentVisible();
  // The function sits at depth 1, so its first part begins one indent into the content. The scroll
  // stops there instead of returning to 0.
  EXPECT_EQ(host.tree.GetIndent(), GetScrollPos(host.tree, SB_HORZ));
  node->Part(0)->UpdateRect();
  EXPECT_EQ(client.left, node->Part(0)->m_rect.left);
}

// ---- drawing ----------------------------------------------------------------------------

// Whether some pixel of the rectangle (inset by one) is near the colour.
bool HasColor(HBITMAP shot, const RECT& r, COLORREF c, int tolerance = 90) {
  // A rectangle no more than two pixels wide or high has no inner pixels, and the result is then
  // false. The tolerance is there because smoothed text blends its colour with the background, so
  // few pixels may match it exactly.
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y)
    for (LONG x = r.left + 1; x < r.right - 1; ++x)
      if (ColorDistance(GetBitmapPixel(shot, x, y), c) <= tolerance) return true;
  return false;
}

// BuildRows has to run first, since it sets the two row pointers; Shot then repaints and captures
// the tree. The rows belong to the tree's collection and are not deleted here.
class RowDrawing : public RowTest {
 protected:
  // Rows of every kind of definition, the equality row selected with its
  // function as the current part.
  void BuildRows() {
    CComPtr<IFunction> eq = Add(root, u"equality");
    SetColumn(eq, 1, u"Note");
    SetConst(eq, 2, CComVariant(u"Grüße 😀"));
    CComPtr<IFunction> between = Add(root, u"between");
    SetColumn(between, 1, u"Amount");
    SetConst(between, 2, CComVariant(LONG{10}));
    SetConst(between, 3, CComVariant(LONG{20}));
    CComPtr<IFunction> in = Add(root, u"inlist");
    SetColumn(in, 1, u"ID");
    // Operand 1 is the column, so the constants 200, 300 and 400 go to operands 2 to 4.
    for (LONG i = 2; i <= 4; ++i) SetConst(in, i, CComVariant(i * 100));
    CComPtr<IFunction> group = Add(root, u"or");
    Invert(group);
    CComPtr<IFunction> isnull = Add(group, u"isnull");
    SetColumn(isnull, 1, u"Placed");
    CComPtr<IFunction> notnull = Add(group, u"isnull");
    SetColumn(notnull, 1, u"Paid");
    Invert(notnull);
    CComPtr<IFunction> contains = Add(group, u"contains");
    SetColumn(contains, 1, u"Note");
    SetConst(contains, 2, CComVariant(u"Straße"));
    Add(root, u"greater");
    AddRow(root);
    selected = rowsTree.Find(eq);
    between_ = rowsTree.Find(between);
    // A failed ASSERT returns from BuildRows only, not from the test that called it, and then the
    // row is not selected.
    ASSERT_EQ(Utf8(u"[ Bestellung.Straße ]( )[ equals ]( )[ 'Grüße 😀' ]"), Parts(selected));
    host.tree.SelectItem(selected->m_item);
    selected->SetCurrentPart(selected->Part(2));
  }
  HBITMAP Shot(const char* png) {
    // Repaints before capturing, so a change made just before, such as the focus or host.enabled,
    // shows in the picture.
    host.tree.Invalidate();
    Settle();
    EXPECT_TRUE(in::GrabToPng(host.tree, ArtifactPath(png).c_str()));
    // This is a second capture, separate from the one written to the PNG. The caller owns the
    // bitmap and must delete it.
    return in::GrabWindow(host.tree);
  }

  CConditionNode* selected = nullptr;
  CConditionNode* between_ = nullptr;
};

TEST_F(RowDrawing, TheCurrentPartOfTheSelectedRowIsMarkedAndPlaceholdersStandOut) {
  BuildRows();
  // The mark uses the selection colours only while the tree has the focus, so this must come
  // before the picture is taken.
  SetFocus(host.tree);
  HBITMAP shot = Shot("ftree_rows_focused.png");
  // The rectangles serve directly as pixel positions in the picture, with no UpdateRect here, so
  // they are read only once the tree has been painted.
  const RECT& func = selected->Part(2)->m_rect;
  const RECT& column = selected->Part(0)->m_rect;
  const RECT& literal = selected->Part(1)->m_rect;
  // Makes sure that the pixel probed next, two in from the left, lies inside the part.
  ASSERT_GT(RectWidth(func), 10);
  // The marked part: the selection colours, its leading blank in the back colour.
  EXPECT_EQ(host.backSel, GetBitmapPixel(shot, func.left + 2, (func.top + func.bottom) / 2));
  EXPECT_TRUE(HasColor(shot, func, host.textSel, 30));
  // Other placeholders: active colour on the tree's background.
  EXPECT_EQ(host.tree.GetBkColor(), GetBitmapPixel(shot, column.left + 1, column.top + 1));
  EXPECT_TRUE(HasColor(shot, column, host.active));
  // Checks for an absent colour use a narrow tolerance, so that a blended glyph edge isn't taken
  // for it; checks for the text's own colour can afford the wide default.
  EXPECT_FALSE(HasColor(shot, column, host.backSel, 20));
  // Literal text: the tree's text colour, nothing of the active colour.
  EXPECT_FALSE(HasColor(shot, literal, host.active, 20));
  // A row that is not selected marks nothing.
  const RECT& other = between_->Part(0)->m_rect;
  EXPECT_FALSE(HasColor(shot, other, host.backSel, 20));
  DeleteObject(shot);
}

TEST_F(RowDrawing, WithoutFocusTheMarkIsInactiveAndDisabledRowsAreGrey) {
  BuildRows();
  // Moves the focus from the tree to its host. The selection and the current part stay as they
  // were, so only the colour of the mark may change.
  SetFocus(host);
  HBITMAP shot = Shot("ftree_rows_unfocused.png");
  const RECT& func = selected->Part(2)->m_rect;
  EXPECT_EQ(host.backInactive, GetBitmapPixel(shot, func.left + 2, (func.top + func.bottom) / 2));
  EXPECT_FALSE(HasColor(shot, func, host.backSel, 20));
  DeleteObject(shot);

  host.enabled = false;
  shot = Shot("ftree_rows_disabled.png");
  // Covers the selected row too, so in a disabled tree even its current part carries no mark.
  for (CConditionNode* row : AllRows())
    for (int i = 0; i < row->PartCount(); ++i) {
      const RECT& r = row->Part(i)->m_rect;
      // The probe sits at the part's left edge just below its top, where background and not text
      // is expected.
      EXPECT_EQ(GetSysColor(COLOR_INACTIVEBORDER), GetBitmapPixel(shot, r.left, r.top + 1)) << Parts(row);
      EXPECT_FALSE(HasColor(shot, r, host.active, 20));
    }
  DeleteObject(shot);
}

}  // namespace
}  // namespace lrtest

#include "ui_main.h"

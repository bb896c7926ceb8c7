// Editing a row's parts in FTree on a form, driven through the input
// functions: the column and function selectors, the constant editors for
// text, dates and true/false with their loop, the host's events before each
// edit, the ways an edit ends, and what other clients do meanwhile. Every
// edit is checked in the model and in the SQL text.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "FTreeFixture.h"
#include "com/dispatch.h"
#include "com/varconv.h"
#include "ole/axhost.h"
#include "com/trace.h"
#include "popup_window.h"
#include "trace_capture.h"
#include "xml/dom.h"

namespace ftreetest {
namespace {

// Runs modal edits from the outside: the Enter key that starts an edit returns only when the
// edit's own message loop or popup has ended. A test therefore makes a part current, queues its
// actions with WhileEditing, starts the edit, and calls Finished to retire the queued work before
// it checks the results. The actions run inside the loop, and most of them find the popup or the
// editor's field there, drive it with keys and clicks and note what they see in the test's locals.
// The conditions eq and text, made anew for each test, are the usual rows to edit. The message
// number below asks the loop to end, both as a rescue for a stuck edit and as a case under test.
constexpr UINT kEndEdit = WM_USER + 273;

using lrtest::FindPopup;

// A calendar day.
struct Day {
  int year = 0, month = 0, day = 0;
  bool operator==(const Day&) const = default;
};
// Today by the local clock.
Day Today() {
  // The C library counts years from 1900 and months from 0, so 29 February 2024 arrives as 124, 1
  // and 29 and leaves as 2024, 2 and 29, the form in which SYSTEMTIME has them.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The top-level items of a column selector's tree.
std::vector<std::u16string> DumpSelector(HWND frame) {
  // The tree control is the first child of the popup's frame. Only siblings of the root item are
  // walked, so nested items would not appear in the result.
  CTreeViewCtrl t(GetWindow(frame, GW_CHILD));
  std::vector<std::u16string> out;
  for (HTREEITEM i = t.GetRootItem(); i; i = t.GetNextSiblingItem(i)) out.push_back(t.GetItemText(i));
  return out;
}

// Counts the button presses a window's procedure sees.
class PressCounter final : public CWindowImpl<PressCounter> {
 public:
  // Counts and returns FALSE, so the message still gets its default handling. A press inside the
  // client area arrives as WM_LBUTTONDOWN and one on the border as WM_NCLBUTTONDOWN, which keeps
  // the two counts apart.
  BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&) override {
    if (msg == WM_LBUTTONDOWN) ++client;
    if (msg == WM_NCLBUTTONDOWN) ++frame;
    return FALSE;
  }
  int client = 0;
  int frame = 0;
};

// Each test starts with two conditions under the root: eq is ID equals 12 and text is Note
// contains "x". Operands count from 1, so operand 1 is the column and operand 2 the constant. The
// columns ID and Note are shown as "Nummer" and "Straße", which is why selectors and rows are
// searched by other names than the SQL text.
class FTreeEdit : public FTreeTest {
 protected:
  void SetUp() override {
    FTreeTest::SetUp();
    // Nothing is edited without a selected column.
    ASSERT_EQ(S_OK, Col(u"ID")->put_Selected(VARIANT_TRUE));
    eq = Add(root, u"equality");
    SetColumn(eq, 1, u"ID");
    SetConst(eq, 2, CComVariant(LONG{12}));
    text = Add(root, u"contains");
    SetColumn(text, 1, u"Note");
    SetConst(text, 2, CComVariant(u"x"));
    Settle();
  }
  void TearDown() override {
    // An edit still open fails the test and is ended.
    if (HostWindow()) {
      ADD_FAILURE() << "an editor is still open";
      // The end is posted, not sent, so it is handled when Settle takes messages from the queue.
      // This has to happen while the control still exists, before the base class tears down the
      // form.
      PostMessage(control, kEndEdit);
      Settle();
    }
    // The sink leaves the connection point first, then the pointers into the model go, and only
    // then does the base fixture take down what they refer to. A cookie of 0 means that Listen was
    // not called.
    if (cookie) point->Unadvise(cookie);
    point.Release();
    eq.Release();
    text.Release();
    FTreeTest::TearDown();
  }

  // ---- the host's events -------------------------------------------------------------
  using Handler = std::function<void(DISPID, DISPPARAMS*)>;
  // Connects the handler to the tree's events until TearDown. The fixture has room for one
  // connection, so a test calls this once at most. A handler that must act differently from case
  // to case reads a variable of the test that the loop changes. Arguments in DISPPARAMS stand in
  // reverse order: rgvarg[0] is the event's last parameter.
  void Listen(Handler handler) {
    CComQIPtr<IConnectionPointContainer> points(ftree);
    ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_DIFTreeEvents, &point));
    CComPtr<IDispatch> sink;
    ASSERT_EQ(S_OK, lr::CreateDispSink(
                        DIID_DIFTreeEvents,
                        [handler](DISPID id, DISPPARAMS* p, VARIANT*) {
                          handler(id, p);
                          return S_OK;
                        },
                        &sink));
    ASSERT_EQ(S_OK, point->Advise(sink, &cookie));
  }

  // A new condition under the root: the column equals a constant.
  CComPtr<IFunction> EqualsConstant(const char16_t* column) {
    CComPtr<IFunction> f = Add(root, u"equality");
    SetColumn(f, 1, column);
    // The operand becomes a constant but gets no value. Tests use this to see what an editor shows
    // for an empty operand, such as today in the date picker.
    EXPECT_EQ(S_OK, Op(f, 2)->put_Kind(CComBSTR(u"const")));
    return f;
  }

  // ---- the editor ----------------------------------------------------------------------
  HWND HostWindow() const { return tree.IsWindow() ? GetDlgItem(tree, 100) : nullptr; }
  // The windows are nested: the tree has a host with the id 100, the host's first child is the
  // editor's window, and that window's first child is the field. Each step gives null when the one
  // before it does, so these can be asked at any time, even after the tree's window is gone.
  HWND EditorWindow() const { return HostWindow() ? GetWindow(HostWindow(), GW_CHILD) : nullptr; }
  // The editor's field (the edit field, the combo box or the picker).
  HWND Field() const { return EditorWindow() ? GetWindow(EditorWindow(), GW_CHILD) : nullptr; }
  // Gets the editor as an object instead of a window: the host window knows the control it holds,
  // which is then asked for the editor's interface. The result is null when no editor is open or
  // the hosted control lacks that interface.
  CComPtr<IConstEditCtrl> Editor() const {
    CComPtr<IUnknown> unk;
    if (FAILED(AtlAxGetControl(HostWindow(), &unk))) return nullptr;
    CComQIPtr<IConstEditCtrl> e(unk);
    return CComPtr<IConstEditCtrl>(e.p);
  }

  // Runs action inside the edit's loop or popup, once the edit has started;
  // an edit still running a few seconds later is ended and the test fails.
  void WhileEditing(std::function<void()> action) {
    // The flag is shared by both queued functions and the pending list, so it outlives this call.
    // It must be queued before the edit starts, because the starting key does not return while the
    // edit runs. An ASSERT that fails inside action leaves only that function; the edit then stays
    // open until the timed rescue below ends it.
    auto done = std::make_shared<bool>(false);
    in::RunSoon([action, done] {
      if (!*done) action();
    });
    // The rescue cannot know which kind of edit is stuck, so it posts both ends: one for a popup
    // and one for the loop of a constant's editor. If Finished has run by then, it does nothing.
    in::RunSoon(
        [done, this] {
          if (*done) return;
          ADD_FAILURE() << "the edit did not end";
          PostMessage(nullptr, 1026);  // a popup's cancel
          PostMessage(control, kEndEdit);
        },
        5000);
    pending.push_back(done);
  }
  void Finished() {
    // Call this once the edit has returned and before the locals that the action refers to go out
    // of scope. An action that never ran because no edit started would otherwise run in a later
    // message loop with dead references, and the timed rescue would report a failure in the middle
    // of another edit.
    for (auto& d : pending) *d = true;
    pending.clear();
  }

  // Edits the text constant: the field gets text, then act runs inside
  // the loop; true when the editor was open.
  bool EditTheText(const char16_t* typed, std::function<void(HWND field)> act) {
    // Current goes first because it sends keys to the tree, which must happen before the loop
    // runs. The result stays false both when the action found no field and when it never ran.
    // Nothing here commits the typed text: act decides with its key or click how the edit ends.
    Current(text, 2);
    bool opened = false;
    WhileEditing([&opened, typed, act, this] {
      HWND field = Field();
      opened = field != nullptr;
      if (!field) return;
      SetWindowText(field, typed);
      act(field);
    });
    StartWithEnter();
    Finished();
    return opened;
  }

  // Starts an edit of the current part of the selected row.
  void StartWithEnter() { Key(VK_RETURN); }

  // Selects the row and makes its part n current (0: the first placeholder).
  void Current(IFunction* f, int rights) {
    // Clearing the selection first makes the following Select a real change even when the row was
    // already selected, so that counting starts at the first part again. In these rows 0 steps to
    // the right give the column, 1 the function and 2 the constant.
    tree.SelectItem(nullptr);
    Select(f);
    for (int i = 0; i < rights; ++i) Key(VK_RIGHT);
  }

  // Gives the value as text whatever its type is, so a number 345 reads "345" and a false reads
  // "False". Tests that care about the type read the value itself as well.
  CComBSTR ValueText(IFunction* f, LONG i) {
    CComBSTR s;
    Op(f, i)->get_ValueStr(&s);
    return s;
  }

  // Clicks the popup tree's item with the text.
  static void ClickColumn(HWND frame, const std::u16string& name) {
    // The click goes to the middle of the item's text rectangle, in the tree's own coordinates. If
    // no item has the name, the popup stays open and the timed rescue of WhileEditing has to close
    // it.
    CTreeViewCtrl t(GetWindow(frame, GW_CHILD));
    for (HTREEITEM i = t.GetRootItem(); i; i = t.GetNextSiblingItem(i)) {
      if (t.GetItemText(i) != name) continue;
      RECT r{};
      t.GetItemRect(i, &r, TRUE);
      in::Click(t, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      return;
    }
    ADD_FAILURE() << "no column " << U8(name);
  }
  // The lines of a combo box's list.
  static std::vector<std::u16string> Lines(HWND box) {
    CComboBox combo(box);
    std::vector<std::u16string> out;
    for (int i = 0; i < combo.GetCount(); ++i) {
      std::u16string s;
      combo.GetLBText(i, s);
      out.push_back(s);
    }
    return out;
  }
  // The function selector holds a list box as its frame's first child where the column selector
  // holds a tree, so the two popups need their own pairs of reading and clicking helpers.
  static std::vector<std::u16string> Entries(HWND frame) {
    CListBox list(GetWindow(frame, GW_CHILD));
    std::vector<std::u16string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
      std::u16string s;
      list.GetText(i, s);
      out.push_back(s);
    }
    return out;
  }
  // Matches the whole entry, which matters here because "less" is also a part of "not less".
  static void ClickEntry(HWND frame, const std::u16string& entry) {
    CListBox list(GetWindow(frame, GW_CHILD));
    for (int i = 0; i < list.GetCount(); ++i) {
      std::u16string s;
      list.GetText(i, s);
      if (s != entry) continue;
      RECT r{};
      list.GetItemRect(i, &r);
      in::Click(list, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      return;
    }
    ADD_FAILURE() << "no entry " << U8(entry);
  }

  CComPtr<IFunction> eq, text;
  // The connection made by Listen and its cookie, kept so that TearDown can undo it.
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  // One flag for each WhileEditing call that Finished has not yet retired.
  std::vector<std::shared_ptr<bool>> pending;
};

// ---- the column ------------------------------------------------------------------------

TEST_F(FTreeEdit, EnterSpaceAndASecondClickOpenTheColumnSelectorAndTheChosenColumnIsTheOperand) {
  // The three cases run on the same condition one after the other, each starting from the column
  // the one before it chose. The constant 12 stays in place throughout; only its SQL form follows
  // the column, so that it reads 12 beside Amount and '12' beside the text column Note.
  struct Case {
    const char* how;
    std::function<void()> start;
    const char16_t* column;
    const char16_t* where;
  };
  const Case cases[] = {
      {"Enter", [this] { Key(VK_RETURN); }, u"Amount", u"[Bestellung].[Amount] = 12"},
      {"Space", [this] { Key(VK_SPACE); }, u"Nummer", u"[Bestellung].[ID] = 12"},
      {"second click",
       [this] { Click(PartCenter(ItemOf(eq), {u" Bestellung.Amount "}, 0)); },
       u"Straße", u"[Bestellung].[Note] = '12'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Select(eq);
    std::vector<std::u16string> shown;
    WhileEditing([&] {
      HWND frame = FindPopup();
      ASSERT_TRUE(frame);
      shown = DumpSelector(frame);
      // The loop variable is a reference into the array, so comparing addresses tells which case
      // is running. The picture is taken once, for the first case.
      if (&c == &cases[0]) {
        EXPECT_TRUE(in::GrabToPng(frame, Artifact("ftree_edit_column_popup.png").string().c_str()));
      }
      ClickColumn(frame, c.column);
    });
    // Blocks until the popup closes, with the function queued above running meanwhile. The checks
    // below therefore see the finished edit.
    c.start();
    Finished();
    EXPECT_FALSE(FindPopup());
    // For the first operand the selector offers all five columns, whatever their type, and in the
    // same order in each case.
    EXPECT_EQ((std::vector<std::u16string>{u"Nummer", u"Straße", u"Placed", u"Paid", u"Amount"}), shown);
    CComVariant v;
    ASSERT_EQ(S_OK, Op(eq, 1)->get_Value(&v));
    CComQIPtr<ILColumn> chosen(v.pdispVal);
    ASSERT_TRUE(chosen);
    CComBSTR name;
    chosen->get_dispName(&name);
    EXPECT_EQ(std::u16string(c.column), Str(name));
    EXPECT_NE(std::u16string::npos, Where().find(c.where)) << U8(Where());
    EXPECT_EQ(tree.m_hWnd, GetFocus());
  }
}

// Operand 2 starts as the constant 12 and is turned into a column operand first, so that the key
// at the same part opens the column selector instead of a text editor. The choices then depend on
// operand 1.
TEST_F(FTreeEdit, TheColumnSelectorOfALaterOperandOffersTheTypesItAllows) {
  ASSERT_EQ(S_OK, Op(eq, 2)->put_Kind(CComBSTR(u"field")));
  Settle();
  Current(eq, 2);
  std::vector<std::u16string> shown;
  WhileEditing([&] {
    HWND frame = FindPopup();
    ASSERT_TRUE(frame);
    shown = DumpSelector(frame);
    ClickColumn(frame, u"Amount");
  });
  StartWithEnter();
  Finished();
  // Operand 1 is a number: only the numbers.
  EXPECT_EQ((std::vector<std::u16string>{u"Nummer", u"Amount"}), shown);
  EXPECT_NE(std::u16string::npos, Where().find(u"[Bestellung].[ID] = [Bestellung].[Amount]")) << U8(Where());
}

// ---- the function ------------------------------------------------------------------------

TEST_F(FTreeEdit, AFunctionChosenPlainOrNegatedBecomesTheDefinition) {
  // The order of the cases matters, as each starts from what the one before it left. The first
  // goes from "equals" to "not equals", where only the flag differs, and the fourth chooses again
  // what is already set.
  struct Case {
    const char16_t* entry;
    const char16_t* def;
    VARIANT_BOOL inverted;
    const char16_t* where;
  };
  const Case cases[] = {
      {u"not equals", u"equality", VARIANT_TRUE, u"NOT ([Bestellung].[ID] = 12)"},  // the same, another flag
      {u"less", u"less", VARIANT_FALSE, u"[Bestellung].[ID] < 12"},
      {u"not less", u"less", VARIANT_TRUE, u"NOT ([Bestellung].[ID] < 12)"},
      {u"not less", u"less", VARIANT_TRUE, u"NOT ([Bestellung].[ID] < 12)"},  // the same: nothing changes
      {u"equals", u"equality", VARIANT_FALSE, u"[Bestellung].[ID] = 12"},
  };
  // The model's changes of the condition while choosing: the definition
  // and the flag each tell one.
  CComQIPtr<IConnectionPointContainer> points(schema);
  CComPtr<IConnectionPoint> schemaPoint;
  ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_DISchemaEvents, &schemaPoint));
  // The sink below counts into this local by reference, so it must be disconnected before the test
  // returns. The count starts anew for each case.
  int changes = 0;
  CComPtr<IDispatch> sink;
  ASSERT_EQ(S_OK, lr::CreateDispSink(
                      DIID_DISchemaEvents,
                      [&changes](DISPID, DISPPARAMS* p, VARIANT*) {
                        // Changes of the condition (not the Format events of the SQL text).
                        if (p->cArgs == 3 && p->rgvarg[0].vt == VT_BSTR && Str(p->rgvarg[0].bstrVal) == u"function")
                          ++changes;
                        return S_OK;
                      },
                      &sink));
  DWORD schemaCookie = 0;
  ASSERT_EQ(S_OK, schemaPoint->Advise(sink, &schemaCookie));
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.entry));
    Current(eq, 1);
    changes = 0;
    std::vector<std::u16string> entries;
    WhileEditing([&] {
      HWND frame = FindPopup();
      ASSERT_TRUE(frame);
      entries = Entries(frame);
      if (&c == &cases[0]) {
        EXPECT_TRUE(in::GrabToPng(frame, Artifact("ftree_edit_function_popup.png").string().c_str()));
      }
      ClickEntry(frame, c.entry);
    });
    StartWithEnter();
    Finished();
    EXPECT_FALSE(FindPopup());
    EXPECT_EQ(u"equals", entries.at(0));
    EXPECT_EQ(std::u16string(c.def), DefName(eq));
    VARIANT_BOOL inverted = 0;
    eq->get_Inverted(&inverted);
    EXPECT_EQ(c.inverted, inverted);
    EXPECT_NE(std::u16string::npos, Where().find(c.where)) << U8(Where());
    // Going from "less" to "not less" counts 2, although the definition stays the same: a choice
    // that differs in either the definition or the flag sets both. Choosing "not less" a second
    // time counts 0, because a choice equal to the present state is not written at all.
    if (&c == &cases[3]) {
      EXPECT_EQ(0, changes);
    } else {
      EXPECT_EQ(2, changes);
    }
  }
  // Ends the counting while the local it writes to still exists.
  schemaPoint->Unadvise(schemaCookie);
}

// ---- constants -------------------------------------------------------------------------

TEST_F(FTreeEdit, ATextTypedAndCommittedWithEnterIsTheConstant) {
  // The text has what easily gets lost on the way: umlauts, both kinds of quotes and a character
  // that takes two UTF-16 units. In the SQL text the single quotes are doubled, 'aus' becoming
  // ''aus'', while the double quotes stay as they are.
  const std::u16string typed = u"Grüße 'aus' \"Köln\" 😀";
  Current(text, 2);
  RECT part{};
  WhileEditing([&] {
    HWND field = Field();
    ASSERT_TRUE(field);
    EXPECT_EQ(u"x", GetWindowText(field));
    GetWindowRect(HostWindow(), &part);
    // Typed over the selected text: a few keys, then the rest.
    in::KeyClick(field, 'A', in::kShift);
    in::KeyClick(field, 'B');
    // Reads "Ab" and not "xAb", which shows that the editor opened with its old text selected and
    // that Shift applies to the first key only.
    EXPECT_EQ(u"Ab", GetWindowText(field));
    SetWindowText(field, typed.c_str());
    EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_edit_text.png").string().c_str()));
    in::KeyClick(field, VK_RETURN);
  });
  StartWithEnter();
  Finished();
  EXPECT_FALSE(HostWindow());
  EXPECT_EQ(typed, Str(ValueText(text, 2)));
  EXPECT_NE(std::u16string::npos, Where().find(u"[Bestellung].[Note] LIKE '%Grüße ''aus'' \"Köln\" 😀%'")) << U8(Where());
  // The constant " x " is far narrower than the editor's smallest width of 50, so the host is
  // wider than the part it covers.
  EXPECT_GE(RectWidth(part), 50);
  EXPECT_EQ(tree.m_hWnd, GetFocus());
}

// The ID column takes numbers, so "abc" cannot become its constant. Enter then leaves both the
// model and the loop as they are, and the same field can be corrected and committed. Both attempts
// happen within one call of StartWithEnter.
TEST_F(FTreeEdit, ANumberIsEditedAsTextAndATextTheModelRefusesKeepsTheEditorOpen) {
  Current(eq, 2);
  bool stillOpen = false;
  WhileEditing([&] {
    HWND field = Field();
    ASSERT_TRUE(field);
    EXPECT_EQ(u"12", GetWindowText(field));
    SetWindowText(field, u"abc");
    in::KeyClick(field, VK_RETURN);  // refused: the editor stays
    // Read directly after the key, while the loop still runs; after StartWithEnter returns, the
    // window is gone in any case.
    stillOpen = HostWindow() != nullptr;
    SetWindowText(field, u"345");
    in::KeyClick(field, VK_RETURN);  // still commits
  });
  StartWithEnter();
  Finished();
  EXPECT_TRUE(stillOpen);
  EXPECT_FALSE(HostWindow());
  EXPECT_EQ(u"345", Str(ValueText(eq, 2)));
  EXPECT_NE(std::u16string::npos, Where().find(u"[Bestellung].[ID] = 345")) << U8(Where());
}

// Covers the two constant editors that do not edit text. The date operand is left empty to see the
// picker's starting value, while the flag is set to true so that the list starts on a known line
// and the choice of false is a real change.
TEST_F(FTreeEdit, ADatePickedAndTrueOrFalseChosenAreTheConstants) {
  CComPtr<IFunction> date = EqualsConstant(u"Placed");
  CComPtr<IFunction> flag = EqualsConstant(u"Paid");
  SetConst(flag, 2, CComVariant(true));
  Settle();

  // The date: the picker starts at today for an empty operand (the clock
  // is read on both sides, so that midnight between them does no harm).
  Current(date, 2);
  Day before{}, after{};
  SYSTEMTIME started{};
  WhileEditing([&] {
    CDateTimePickerCtrl picker(Field());
    before = Today();
    ASSERT_TRUE(picker.GetSystemTime(&started));
    after = Today();
    SYSTEMTIME st{};
    // A leap day makes a mix-up of day and month visible at once: 29 is no month, and the SQL text
    // has to read 2/29/2024.
    st.wYear = 2024;
    st.wMonth = 2;
    st.wDay = 29;
    ASSERT_TRUE(picker.SetSystemTime(&st));
    EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_edit_date.png").string().c_str()));
    in::KeyClick(picker, VK_RETURN);
  });
  StartWithEnter();
  Finished();
  EXPECT_FALSE(HostWindow());
  Day first{started.wYear, started.wMonth, started.wDay};
  EXPECT_TRUE(first == before || first == after)
      << first.year << "-" << first.month << "-" << first.day << " is not today, " << before.year << "-"
      << before.month << "-" << before.day;
  CComVariant v;
  ASSERT_EQ(S_OK, Op(date, 2)->get_Value(&v));
  // The operand must hold a real date, not the picker's text, so the type is checked before the
  // value is taken apart.
  ASSERT_EQ(VT_DATE, v.vt);
  SYSTEMTIME got{};
  VariantTimeToSystemTime(v.date, &got);
  EXPECT_EQ(2024, got.wYear);
  EXPECT_EQ(2, got.wMonth);
  EXPECT_EQ(29, got.wDay);
  EXPECT_NE(std::u16string::npos, Where().find(u"[Bestellung].[Placed] = 2/29/2024")) << U8(Where());

  // True or false: picked with the keys in the list.
  Current(flag, 2);
  std::u16string shown;
  WhileEditing([&] {
    CComboBox combo(Field());
    // The list has "True" at index 0 and "False" at index 1. One step down therefore goes from 0
    // to 1, and Enter commits the boolean and not the word.
    ASSERT_EQ(2, combo.GetCount());
    EXPECT_EQ(0, combo.GetCurSel());
    combo.GetLBText(1, shown);
    in::KeyClick(combo, VK_DOWN);
    EXPECT_EQ(1, combo.GetCurSel());
    EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_edit_bool.png").string().c_str()));
    in::KeyClick(combo, VK_RETURN);
  });
  StartWithEnter();
  Finished();
  EXPECT_EQ(u"False", shown);
  EXPECT_FALSE(HostWindow());
  v.Clear();
  ASSERT_EQ(S_OK, Op(flag, 2)->get_Value(&v));
  ASSERT_EQ(VT_BOOL, v.vt);
  EXPECT_EQ(VARIANT_FALSE, v.boolVal);
  EXPECT_EQ(u"False", Str(ValueText(flag, 2)));
}

// Tab and Shift+Tab inside each editor: the focus stays in it, as in an
// edit field outside a dialog, and the edit goes on until Escape.
TEST_F(FTreeEdit, TabKeepsTheFocusInEveryEditorAndTheEditGoesOn) {
  CComPtr<IFunction> date = EqualsConstant(u"Placed");
  CComPtr<IFunction> flag = EqualsConstant(u"Paid");
  Settle();
  // The conditions are plain pointers, kept alive by the fixture's and the test's own smart
  // pointers for as long as the cases run.
  struct Case {
    const char* editor;
    IFunction* condition;
  } cases[] = {{"text", text}, {"date", date}, {"truth", flag}};
  for (const Case& c : cases) {
    Current(c.condition, 2);
    std::vector<bool> inside;
    WhileEditing([&] {
      // Forward, back and forward again, so that an editor that let go of the focus in either
      // direction would show up as a false in the list. Each key is sent to whatever window has
      // the focus at that moment, as real input would be.
      for (UINT modifiers : {in::kNone, in::kShift, in::kNone}) {
        in::KeyClick(GetFocus(), VK_TAB, modifiers);
        Settle();
        HWND f = GetFocus();
        // The focus may sit on the field itself or on a window deeper inside the editor; an edit
        // that has ended counts as outside.
        inside.push_back(HostWindow() && f && (f == Field() || IsChild(EditorWindow(), f)));
      }
      in::KeyClick(GetFocus(), VK_ESCAPE);
    });
    StartWithEnter();
    Finished();
    EXPECT_EQ((std::vector<bool>{true, true, true}), inside) << c.editor;
    EXPECT_FALSE(HostWindow()) << c.editor;
    EXPECT_EQ(tree.m_hWnd, GetFocus()) << c.editor;
  }
}

// ---- how an edit ends ----------------------------------------------------------------------

TEST_F(FTreeEdit, EscapeAClickElsewhereAltKeysAndSwitchingApplicationsEndWithoutChange) {
  struct Case {
    const char* how;
    std::function<void(HWND field)> end;
    bool click;
  };
  // Each way out is tried after "changed" has been typed, so a way that committed would show it in
  // the model. Alt with a key ends the edit whether or not the key means something to the field.
  // The end message works when posted to the editor's host as well as to the control.
  const Case cases[] = {
      {"Escape", [](HWND field) { in::KeyClick(field, VK_ESCAPE); }, false},
      {"Alt+Down", [](HWND field) { in::KeyClick(field, VK_DOWN, in::kAlt); }, false},
      {"Alt+X", [](HWND field) { in::KeyClick(field, 'X', in::kAlt); }, false},
      {"another application", [](HWND) { in::SwitchApplication(false); }, false},
      {"the end posted to the editor's host", [this](HWND) { PostMessage(HostWindow(), kEndEdit); }, false},
      {"a click on another row",
       [this](HWND) { in::MouseDown(tree, PartCenter(ItemOf(eq), {u" Bestellung.Nummer "}, 0)); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    bool opened = EditTheText(u"changed", c.end);
    // The press ended the edit from inside the loop, so its release is delivered only now, when
    // the tree handles input again. The application is then made active in each case, which undoes
    // the switch of the fourth one.
    if (c.click) in::MouseUp(tree, PartCenter(ItemOf(eq), {u" Bestellung.Nummer "}, 0));
    in::SwitchApplication(true);
    Settle();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(HostWindow());
    EXPECT_EQ(u"x", Str(ValueText(text, 2)));
    EXPECT_NE(std::u16string::npos, Where().find(u"LIKE '%x%'")) << U8(Where());
    EXPECT_EQ(tree.m_hWnd, GetFocus());
    // The click on the other row reached the tree once the editor was gone.
    if (c.click) {
      CComPtr<IFunction> s = Selected();
      // Two interface pointers to one COM object may differ, but its IUnknown pointer is the same
      // each time it is asked for. Comparing these tells whether the selected row is the condition
      // eq.
      CComPtr<IUnknown> a, b;
      if (s) s->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
      eq->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
      EXPECT_EQ(a, b);
    }
  }
}

// While the trace switch is on, a constant's edit traces its operand, how
// its loop ended and the true/false editor's height, and the characters
// the tree keeps trace their code; with it off, nothing is written.
TEST_F(FTreeEdit, EditsAndKeptCharactersAreTracedWhileTheSwitchIsOn) {
  CComPtr<IFunction> flag = Add(root, u"equality");
  SetColumn(flag, 1, u"Paid");
  ASSERT_EQ(S_OK, Op(flag, 2)->put_Kind(CComBSTR(u"const")));
  SetConst(flag, 2, CComVariant(true));
  PressCounter framed;
  ASSERT_TRUE(framed.Create(form->Window(), RECT{10, 312, 200, 338}, nullptr,
                            WS_CHILD | WS_VISIBLE | WS_THICKFRAME, 0, 0));
  Settle();
  // "EditConstant: 0x%08x, :%S" of the text's constant.
  CComPtr<IOperand> constant = Op(text, 2);
  CComBSTR oid;
  CComQIPtr<IXMLBasedObj>(constant)->get_oid(&oid);
  // The expected line is built from the operand's own address and id, since neither is known
  // beforehand.
  char editConstant[300];
  std::snprintf(editConstant, sizeof editConstant, "EditConstant: 0x%08x, :%s",
                lr::TraceAddress(static_cast<IOperand*>(constant)), U8(Str(oid)).c_str());
  const POINT otherRow = PartCenter(ItemOf(eq), {u" Bestellung.Nummer "}, 0);
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> lines;  // each found whole; a text ending in "=" is a line's start
  };
  // The number after "msg:" is the Windows message in hexadecimal: 201 is WM_LBUTTONDOWN, a1 is
  // WM_NCLBUTTONDOWN and 101 is WM_KEYUP, so an Escape is reported with the key's release. The
  // characters are given by their decimal codes, 43 for "+" and 45 for "-". Each action runs
  // twice, once traced and once not, so it must leave the conditions as it found them.
  const Case cases[] = {
      {"Escape in the text editor",
       [this] { EditTheText(u"changed", [](HWND field) { in::KeyClick(field, VK_ESCAPE); }); },
       {editConstant, "loop ended with msg: 101"}},
      {"a click on another row",
       [&] {
         EditTheText(u"changed", [&](HWND) { in::MouseDown(tree, otherRow); });
         in::MouseUp(tree, otherRow);
       },
       {"MOUSE", "loop ended with msg: 201"}},
      {"a click on another window's frame",
       [&] { EditTheText(u"changed", [&](HWND) { in::MouseDown(framed, POINT{-2, 8}); }); },
       {"NC MOUSE", "loop ended with msg: a1"}},
      {"the true/false editor",
       [&] {
         Current(flag, 2);
         WhileEditing([this] { in::KeyClick(Field(), VK_ESCAPE); });
         StartWithEnter();
         Finished();
       },
       {"CEBool::SetObjectRects H="}},
      {"characters the tree keeps",
       [this] {
         Select(eq);
         Key(VK_OEM_PLUS, in::kShift);
         Key(VK_OEM_MINUS);
       },
       {"CFTree::OnChar(43)", "CFTree::OnChar(45)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    {
      // The capture lives in its own block so that it has ended before the one with the switch off
      // begins. Settle comes before the text is read, so that lines written by messages still in
      // the queue are included.
      lrtest::TraceCapture on(true);
      c.act();
      Settle();
      lines = lrtest::SplitLines(on.Text());
    }
    for (const std::string& want : c.lines) {
      // The true/false editor's height is not fixed by this test, so that line is compared up to
      // and including its "=". All other lines must match from end to end.
      const bool start = want.back() == '=';
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return start ? line.rfind(want, 0) == 0 : line == want;
      })) << want;
    }
    // The same action once more with the switch off, to show that the lines depend on the switch
    // and not on the action.
    lrtest::TraceCapture off(false);
    c.act();
    Settle();
    EXPECT_EQ("", off.Text());
  }
}

TEST_F(FTreeEdit, AClickOnAnotherWindowsClientAreaReachesItAfterwardsOneOnItsFrameDoesNot) {
  // A window with a frame beside the control.
  PressCounter other;
  ASSERT_TRUE(other.Create(form->Window(), RECT{10, 312, 200, 338}, nullptr,
                           WS_CHILD | WS_VISIBLE | WS_THICKFRAME, 0, 0));
  Settle();
  // Points are relative to the client area, so x = -2 falls on the left border that WS_THICKFRAME
  // gives the window, while x = 20 lies inside.
  struct Case {
    const char* where;
    POINT pt;
    int client, frame;
  };
  const Case cases[] = {{"client area", POINT{20, 8}, 1, 0}, {"frame", POINT{-2, 8}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    other.client = other.frame = 0;
    Current(text, 2);
    // Starts at -1 so that the check for 0 fails if the action never ran.
    int during = -1;
    WhileEditing([&] {
      in::MouseDown(other, c.pt);
      // The press has ended the edit but the window has not yet seen it. A client press is handed
      // on after the editor is gone, giving 1 and 0 at the end; a press on the frame gives 0 and
      // 0.
      during = other.client + other.frame;
    });
    StartWithEnter();
    Finished();
    in::MouseUp(other, c.pt);
    Settle();
    EXPECT_EQ(0, during);  // nothing while the editor was there
    EXPECT_FALSE(HostWindow());
    EXPECT_EQ(c.client, other.client);
    EXPECT_EQ(c.frame, other.frame);
    EXPECT_EQ(u"x", Str(ValueText(text, 2)));
  }
}

// Two things must leave the loop running: turning the wheel, over the tree or over the field, and
// an end message meant for some other window. Escape then ends the edit to show that the loop
// still reacts.
TEST_F(FTreeEdit, TheWheelDoesNothingWhileEditingAndOnlyThisControlsEndEndsTheLoop) {
  Current(text, 2);
  bool openAfterWheel = false, openAfterOtherEnd = false;
  int seenByOther = 0;
  struct Other final : CWindowImpl<Other> {
    int* seen;
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT&) override {
      if (msg == kEndEdit) ++*seen;
      return FALSE;
    }
  } other;
  other.seen = &seenByOther;
  ASSERT_TRUE(other.Create(form->Window(), RECT{0, 0, 5, 5}, nullptr, WS_CHILD, 0, 0));
  WhileEditing([&] {
    RECT before{};
    GetWindowRect(HostWindow(), &before);
    in::Wheel(tree, POINT{20, 20}, -120);
    in::Wheel(Field(), POINT{5, 5}, 120);
    // The condition is never true, so messages are handled until the time is up. This gives a
    // scroll or an end caused by the wheel the chance to happen before the editor's place is
    // compared.
    in::ProcessEventsUntil([] { return false; }, 30);
    RECT after{};
    GetWindowRect(HostWindow(), &after);
    openAfterWheel = HostWindow() && before.top == after.top;
    PostMessage(other, kEndEdit);
    // Waits until the other window has counted its message, since only then has the loop passed it
    // on and can the open editor prove anything.
    in::ProcessEventsUntil([&] { return seenByOther > 0; }, 1000);
    openAfterOtherEnd = HostWindow() != nullptr;
    in::KeyClick(Field(), VK_ESCAPE);
  });
  StartWithEnter();
  Finished();
  EXPECT_TRUE(openAfterWheel);
  EXPECT_EQ(1, seenByOther);
  EXPECT_TRUE(openAfterOtherEnd);
  EXPECT_FALSE(HostWindow());
}

TEST_F(FTreeEdit, AQuitRequestEndsTheEditAndTheHostsLoopWithItsCode) {
  Current(text, 2);
  bool opened = false;
  // The edit has to start inside the host's loop, so its start is queued as well and two loops are
  // nested. The quit message is taken by the inner one, which must end and pass it on; otherwise
  // the outer loop would not return 7.
  in::RunSoon([&] {
    WhileEditing([&] {
      opened = HostWindow() != nullptr;
      PostQuitMessage(7);
    });
    StartWithEnter();
  });
  EXPECT_EQ(7, lr::ui::RunMessageLoop());
  Finished();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(HostWindow());
  EXPECT_EQ(u"x", Str(ValueText(text, 2)));
}

// ---- the host --------------------------------------------------------------------------

TEST_F(FTreeEdit, AHostThatCancelsEachEventPreventsThatEdit) {
  // What the handler reads from an event: its id and the part's rectangle. The rectangle comes as
  // left, top, width and height in rgvarg[4] down to rgvarg[1], and the cancel flag is last, in
  // rgvarg[0].
  struct Seen {
    DISPID id;
    LONG left, top, width, height;
  };
  std::vector<Seen> seen;
  bool cancel = true;
  Listen([&](DISPID id, DISPPARAMS* p) {
    // Event 3 has other parameters, two instead of six, and cannot be cancelled through them.
    if (id == 3) return;
    ASSERT_EQ(6u, p->cArgs);
    seen.push_back({id, p->rgvarg[4].lVal, p->rgvarg[3].lVal, p->rgvarg[2].lVal, p->rgvarg[1].lVal});
    ASSERT_EQ(VT_BYREF | VT_VARIANT, p->rgvarg[0].vt);
    VARIANT* c = p->rgvarg[0].pvarVal;
    EXPECT_EQ(VT_BOOL, c->vt);
    EXPECT_EQ(VARIANT_FALSE, c->boolVal);
    // The host may answer with a number instead of a boolean: it changes the type of the variant
    // it was handed, and 1 has to count as true.
    if (cancel) {
      c->vt = VT_I4;  // anything that converts to true
      c->lVal = 1;
    }
  });
  struct Case {
    const char* what;
    IFunction* row;
    int rights;
    DISPID event;
    bool screen;
  };
  // The constant raises the same event 1 as the column, but with its rectangle relative to the
  // tree; only the column's is in screen coordinates. The function raises event 2, also relative
  // to the tree.
  const Case cases[] = {{"column", eq, 0, 1, true}, {"function", eq, 1, 2, false}, {"constant", text, 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Current(c.row, c.rights);
    seen.clear();
    cancel = true;
    // Started without WhileEditing because a cancelled edit runs no loop and the key returns at
    // once.
    StartWithEnter();
    EXPECT_FALSE(FindPopup());
    EXPECT_FALSE(HostWindow());
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.event, seen[0].id);
    // The part's rectangle: on the screen for a column, else in the tree.
    POINT origin{0, 0};
    ClientToScreen(tree, &origin);
    RECT label{};
    tree.GetItemRect(ItemOf(c.row), &label, TRUE);
    LONG top = label.top + (c.screen ? origin.y : 0);
    EXPECT_EQ(top, seen[0].top);
    EXPECT_EQ(RectHeight(label), seen[0].height);
    EXPECT_GT(seen[0].width, 0);
    // Without the cancel the same key edits.
    cancel = false;
    // Moves to the part again from the start, so that this edit begins from the same state as the
    // cancelled one.
    Current(c.row, c.rights);
    bool opened = false;
    WhileEditing([&] {
      opened = FindPopup() || HostWindow();
      if (FindPopup()) {
        // An open popup is closed by an Escape sent to the tree, while a constant's editor takes
        // it in its own field.
        in::KeyClick(tree, VK_ESCAPE);
      } else if (Field()) {
        in::KeyClick(Field(), VK_ESCAPE);
      }
    });
    StartWithEnter();
    Finished();
    EXPECT_TRUE(opened);
  }
  EXPECT_EQ(u"x", Str(ValueText(text, 2)));
  EXPECT_EQ(u"equality", DefName(eq));
}

TEST_F(FTreeEdit, BeforeEditBoxShowFillsSuggestionsThatTheUserPicksFrom) {
  struct Case {
    EditBoxType type;
    bool descriptions;
    int downs;
    const char16_t* typed;
    std::vector<std::u16string> lines;
    const char16_t* value;
  };
  // In these types ComboDropDown is the list one can only pick from and ComboDropList the one with
  // a field to type in, unlike what the Windows styles of similar names suggest. With descriptions
  // a line reads "42 - a number", but picking it commits 42 alone: three steps down from no
  // selection reach the third line.
  const Case cases[] = {
      {EditBoxType_ComboDropDown, true, 3, nullptr, {u"Nord - the north", u"Süd - the south", u"42 - a number"}, u"42"},
      {EditBoxType_ComboDropDown, false, 1, nullptr, {u"Nord", u"Süd", u"42"}, u"Nord"},
      {EditBoxType_ComboDropList, false, 0, u"getippt", {u"Nord", u"Süd", u"42"}, u"getippt"},
      // Nothing picked in the pick-only list: Enter commits nothing.
      {EditBoxType_ComboDropDown, false, 0, nullptr, {u"Nord", u"Süd", u"42"}, u"x"},
  };
  // One handler serves all the cases and finds the running one through this pointer, which is set
  // before the edit starts.
  const Case* now = nullptr;
  std::vector<HRESULT> answers;
  Listen([&](DISPID id, DISPPARAMS* p) {
    if (id != 3) return;
    ASSERT_EQ(2u, p->cArgs);
    CComQIPtr<IEStr> box(p->rgvarg[0].pdispVal);
    ASSERT_TRUE(box);
    CComQIPtr<IOperand> operand(p->rgvarg[1].pdispVal);
    EXPECT_TRUE(operand);
    answers.clear();
    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    SAFEARRAY* descs = SafeArrayCreateVector(VT_BSTR, 0, 3);
    SAFEARRAY* shortDescs = SafeArrayCreateVector(VT_BSTR, 0, 2);
    const CComVariant v[] = {CComVariant(u"Nord"), CComVariant(u"Süd"), CComVariant(LONG{42})};
    const char16_t* d[] = {u"the north", u"the south", u"a number"};
    for (LONG i = 0; i < 3; ++i) {
      // An element of a VARIANT array is passed by its address, whereas a BSTR is passed as the
      // string itself. The call copies both, so the strings can be freed directly afterwards.
      SafeArrayPutElement(values, &i, const_cast<CComVariant*>(&v[i]));
      BSTR b = SysAllocString(d[i]);
      SafeArrayPutElement(descs, &i, b);
      SysFreeString(b);
    }
    // A simple edit takes no suggestions.
    answers.push_back(box->SetSuggestList(values));
    answers.push_back(box->put_EditType(now->type));
    answers.push_back(box->SetSuggestListDescs(values, shortDescs));  // other bounds
    answers.push_back(box->SetSuggestListDescs(descs, descs));       // values not VARIANTs
    answers.push_back(box->SetSuggestList(nullptr));
    answers.push_back(now->descriptions ? box->SetSuggestListDescs(values, descs) : box->SetSuggestList(values));
    // The arrays are gone before the editor's list is read, so the lines seen later come from what
    // the editor kept for itself.
    SafeArrayDestroy(values);
    SafeArrayDestroy(descs);
    SafeArrayDestroy(shortDescs);
  });
  for (const Case& c : cases) {
    now = &c;
    SCOPED_TRACE(U8(c.lines[0]));
    // Without this the second case would start with the 42 that the first one committed, and that
    // value is among the suggestions. One step down would then not lead from no selection to
    // "Nord".
    SetConst(text, 2, CComVariant(u"x"));  // no suggestion is chosen at first
    Current(text, 2);
    std::vector<std::u16string> lines;
    HRESULT lateType = E_FAIL;
    bool openAfterEnter = false;
    EditBoxType typeAfter = EditBoxType_SimpleEdit;
    WhileEditing([&] {
      CComboBox combo(Field());
      ASSERT_TRUE(combo.IsWindow());
      lines = Lines(combo);
      CComQIPtr<IEStr> box(Editor());
      // The style of a combo box cannot turn into that of an edit field once the window exists.
      // The call still answers S_OK, and the type read back is the one the handler set.
      lateType = box->put_EditType(EditBoxType_SimpleEdit);  // the window exists: no change
      box->get_EditType(&typeAfter);
      if (c.typed) {
        HWND field = combo.GetEditHandle();
        SetWindowText(field, c.typed);
        if (c.type == EditBoxType_ComboDropList) {
          EXPECT_TRUE(in::GrabToPng(form->Window(), Artifact("ftree_edit_suggestions.png").string().c_str()));
        }
        in::KeyClick(field, VK_RETURN);
      } else {
        for (int i = 0; i < c.downs; ++i) in::KeyClick(combo, VK_DOWN);
        in::KeyClick(combo, VK_RETURN);
        if (c.downs == 0) {
          in::ProcessEventsUntil([] { return false; }, 30);
          openAfterEnter = HostWindow() != nullptr;
          in::KeyClick(combo, VK_ESCAPE);
        }
      }
    });
    StartWithEnter();
    Finished();
    // The answers in the order of the handler's six calls. A list offered while the type is still
    // a simple edit is accepted, descriptions with other bounds or values of the wrong type are
    // refused, and a null array gets its own error.
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, E_INVALIDARG, E_INVALIDARG, E_POINTER, S_OK}), answers);
    EXPECT_EQ(c.lines, lines);
    // Enter leaves the editor open in the last case only, where nothing was picked and nothing can
    // be typed.
    EXPECT_EQ(c.downs == 0 && !c.typed, openAfterEnter);
    EXPECT_EQ(S_OK, lateType);
    EXPECT_EQ(c.type, typeAfter);
    EXPECT_FALSE(HostWindow());
    EXPECT_EQ(std::u16string(c.value), Str(ValueText(text, 2)));
    EXPECT_NE(std::u16string::npos, Where().find(u"LIKE '%" + std::u16string(c.value) + u"%'")) << U8(Where());
  }
}

TEST_F(FTreeEdit, ALongSuggestionShowsWholeInTheDropDown) {
  const std::u16string longest = u"a suggestion much longer than the constant it is offered for";
  // The handler reads this by reference, so setting it before each edit switches between the
  // pick-only list and the editable one.
  EditBoxType type = EditBoxType_ComboDropDown;
  Listen([&](DISPID id, DISPPARAMS* p) {
    if (id != 3) return;
    CComQIPtr<IEStr> box(p->rgvarg[0].pdispVal);
    ASSERT_TRUE(box);
    ASSERT_EQ(S_OK, box->put_EditType(type));
    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    const CComVariant v[] = {CComVariant(u"x"), CComVariant(longest.c_str())};
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(values, &i, const_cast<CComVariant*>(&v[i]));
    EXPECT_EQ(S_OK, box->SetSuggestList(values));
    SafeArrayDestroy(values);
  });
  for (EditBoxType t : {EditBoxType_ComboDropDown, EditBoxType_ComboDropList}) {
    SCOPED_TRACE(static_cast<int>(t));
    type = t;
    Current(text, 2);
    LONG textWidth = 0, boxWidth = 0;
    RECT list{};
    bool dropped = false;
    WhileEditing([&] {
      CComboBox combo(Field());
      ASSERT_TRUE(combo.IsWindow());
      // The line measured in the box's own font.
      HDC dc = GetDC(combo);
      HGDIOBJ old = SelectObject(dc, combo.GetFont());
      RECT r{};
      // DT_CALCRECT measures without drawing and writes the line's size into the rectangle.
      DrawText(dc, longest, &r, DT_CALCRECT | DT_SINGLELINE);
      SelectObject(dc, old);
      ReleaseDC(combo, dc);
      textWidth = RectWidth(r);
      RECT face{};
      combo.GetWindowRect(&face);
      boxWidth = RectWidth(face);
      in::KeyClick(combo, VK_F4);
      in::ProcessEventsUntil([&] { return combo.GetDroppedState() != FALSE; }, 2000);
      dropped = combo.GetDroppedControlRect(&list) != FALSE;
      if (dropped && t == EditBoxType_ComboDropDown) {
        in::ProcessEventsUntil([] { return false; }, 50);  // the list paints
        RECT shot{face.left - 10, face.top - 10, list.right + 10, list.bottom + 10};
        EXPECT_TRUE(in::GrabScreenToPng(shot, Artifact("ftree_edit_long_suggestion.png").string().c_str()));
      }
      // The list is closed first so that the Escape meets the editor and not an open list.
      combo.ShowDropDown(FALSE);
      in::KeyClick(Field(), VK_ESCAPE);
    });
    StartWithEnter();
    Finished();
    EXPECT_FALSE(HostWindow());
    ASSERT_TRUE(dropped);
    // The box is narrower than the line; its list holds the line and room
    // for a scroll bar.
    EXPECT_LT(boxWidth, textWidth);
    EXPECT_GE(RectWidth(list), textWidth + GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(u"x", Str(ValueText(text, 2)));
  }
}

// The same refusal as in the plain text field, but typed into the field of a combo box. No
// suggestions are given, so what is committed comes from typing alone.
TEST_F(FTreeEdit, TheEditableListStillCommitsWithEnterAfterARefusedValue) {
  Listen([](DISPID id, DISPPARAMS* p) {
    if (id != 3) return;
    CComQIPtr<IEStr> box(p->rgvarg[0].pdispVal);
    ASSERT_TRUE(box);
    EXPECT_EQ(S_OK, box->put_EditType(EditBoxType_ComboDropList));
  });
  Current(eq, 2);
  bool openAfterRefusal = false;
  WhileEditing([&] {
    HWND field = CComboBox(Field()).GetEditHandle();
    ASSERT_TRUE(field);
    EXPECT_EQ(u"12", GetWindowText(field));
    SetWindowText(field, u"zwölf");
    in::KeyClick(field, VK_RETURN);  // no number: the model refuses it
    openAfterRefusal = HostWindow() != nullptr;
    SetWindowText(field, u"77");
    in::KeyClick(field, VK_RETURN);
  });
  StartWithEnter();
  Finished();
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_FALSE(HostWindow());
  EXPECT_EQ(u"77", Str(ValueText(eq, 2)));
  EXPECT_NE(std::u16string::npos, Where().find(u"[Bestellung].[ID] = 77")) << U8(Where());
}

TEST_F(FTreeEdit, AListOfAllowedTypesOrNoSelectedColumnOpensNothing) {
  // The document's rules give a constant one type; a list is made here.
  CComPtr<IFunction> any = Add(root, u"between");
  SetColumn(any, 1, u"ID");
  CComPtr<IDispatch> def;
  ASSERT_EQ(S_OK, Op(any, 2)->get_DefinitionNode(&def));
  CComQIPtr<IXMLDOMElement> element(def);
  ASSERT_TRUE(element);
  // Changes the rule in the definition that the operand refers to. Reading the allowed types back
  // from the operand confirms that the change has arrived before its effect on the editor is
  // tested.
  ASSERT_EQ(S_OK, element->setAttribute(CComBSTR(u"allowedTypes"), CComVariant(u"N,S,D")));
  CComBSTR allowed;
  ASSERT_EQ(S_OK, Op(any, 2)->get_AllowedTypes(&allowed));
  ASSERT_EQ(u"N,S,D", Str(allowed));
  Settle();
  Current(any, 2);
  // Sent without WhileEditing, as no loop is expected to start and the key should come straight
  // back.
  StartWithEnter();
  EXPECT_FALSE(HostWindow());
  // No selected column: neither keys nor clicks open anything.
  ASSERT_EQ(S_OK, Col(u"ID")->put_Selected(VARIANT_FALSE));
  struct Case {
    IFunction* row;
    int rights;
  };
  for (const Case& c : {Case{eq, 0}, Case{eq, 1}, Case{text, 2}}) {
    Current(c.row, c.rights);
    StartWithEnter();
    Key(VK_SPACE);
    EXPECT_FALSE(FindPopup());
    EXPECT_FALSE(HostWindow());
  }
  // The row is selected first, so the click that follows is a second click on the part and would
  // open the selector if a column were selected.
  Select(text);
  POINT first = PartCenter(ItemOf(text), {u" Bestellung.Straße "}, 0);
  Click(first);
  EXPECT_FALSE(FindPopup());
  EXPECT_EQ(u"x", Str(ValueText(text, 2)));
}

// ---- other clients -----------------------------------------------------------------------

// The last suggestions given serve: plain values after a list with
// descriptions show as their plain texts, and a value that cannot become
// text as "?"; picking an item commits that item's value.
TEST_F(FTreeEdit, TheLastSuggestionsServePlainAndAValueWithoutTextShowsAsAQuestionMark) {
  std::vector<HRESULT> answers;
  Listen([&answers](DISPID id, DISPPARAMS* p) {
    if (id != 3) return;
    CComQIPtr<IEStr> box(p->rgvarg[0].pdispVal);
    ASSERT_TRUE(box);
    answers.push_back(box->put_EditType(EditBoxType_ComboDropDown));
    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    SAFEARRAY* descs = SafeArrayCreateVector(VT_BSTR, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
      CComVariant v(i == 0 ? u"Nord" : u"Süd");
      SafeArrayPutElement(values, &i, &v);
      BSTR b = SysAllocString(i == 0 ? u"the north" : u"the south");
      SafeArrayPutElement(descs, &i, b);
      SysFreeString(b);
    }
    answers.push_back(box->SetSuggestListDescs(values, descs));
    SafeArrayDestroy(values);
    SafeArrayDestroy(descs);
    CComVariant null;
    null.vt = VT_NULL;
    const CComVariant plain[] = {CComVariant(u"Ost"), null, CComVariant(LONG{7})};
    // This array counts from 1 and the earlier ones from 0, so the editor has to respect the
    // bounds it is given. The three values are a text, a null that has no text, and a number.
    values = SafeArrayCreateVector(VT_VARIANT, 1, 3);
    for (LONG i = 1; i <= 3; ++i) SafeArrayPutElement(values, &i, const_cast<CComVariant*>(&plain[i - 1]));
    answers.push_back(box->SetSuggestList(values));
    SafeArrayDestroy(values);
  });
  Current(text, 2);
  std::vector<std::u16string> lines;
  WhileEditing([&] {
    CComboBox combo(Field());
    ASSERT_TRUE(combo.IsWindow());
    lines = Lines(combo);
    // Three steps from no selection pass "Ost" and "?" and stop at "7". The second line keeps its
    // place in the list although it has no text.
    for (int i = 0; i < 3; ++i) in::KeyClick(combo, VK_DOWN);
    in::KeyClick(combo, VK_RETURN);
  });
  StartWithEnter();
  Finished();
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, S_OK}), answers);
  EXPECT_EQ((std::vector<std::u16string>{u"Ost", u"?", u"7"}), lines);
  EXPECT_FALSE(HostWindow());
  EXPECT_EQ(u"7", Str(ValueText(text, 2)));
  EXPECT_NE(std::u16string::npos, Where().find(u"LIKE '%7%'")) << U8(Where());
}

TEST_F(FTreeEdit, AConditionDeletedOrAQueryLoadedDuringTheEditEndsItWithoutChange) {
  struct Case {
    const char* what;
    std::function<void()> act;
    const char* shown;
  };
  // A condition after the edited one takes its place when it goes.
  CComPtr<IFunction> after = Add(root, u"contains");
  SetColumn(after, 1, u"Note");
  SetConst(after, 2, CComVariant(u"y"));
  Settle();
  const Case cases[] = {
      {"the condition deleted", [this] { EXPECT_EQ(S_OK, text->Delete()); }, "and(equality,contains)"},
      {"the query loaded", [this] { EXPECT_EQ(S_OK, query->Blank()); }, "and()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case deleted the fixture's condition, so a new one is made at the end of the root
    // before the second case loads a blank query.
    if (&c != &cases[0]) {  // a new edited condition after the deleted one
      text = Add(root, u"contains");
      SetColumn(text, 1, u"Note");
      SetConst(text, 2, CComVariant(u"x"));
      Settle();
    }
    bool opened = EditTheText(u"late", [&c](HWND field) {
      c.act();
      // Enter before the end arrives commits to the condition that is gone.
      if (::IsWindow(field)) in::KeyClick(field, VK_RETURN);
    });
    Settle();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(HostWindow());
    Reread();
    // The rows shown and the model must agree after the edit. After the deletion the equality and
    // the "y" condition remain; after the load the root is empty, so the two values below are
    // checked only in the first case.
    EXPECT_EQ(c.shown, Shown());
    EXPECT_EQ(Model(root), Shown());
    if (Count(root) >= 2) {
      EXPECT_EQ(u"12", Str(ValueText(Sub(root, 1), 2)));
      EXPECT_EQ(u"y", Str(ValueText(Sub(root, 2), 2)));
    }
    EXPECT_EQ(std::u16string::npos, Where().find(u"late")) << U8(Where());
  }
}

TEST_F(FTreeEdit, AConditionDeletedWhileItsPopupIsOpenChangesNoOtherCondition) {
  CComPtr<IFunction> after = Add(root, u"contains");
  SetColumn(after, 1, u"Note");
  SetConst(after, 2, CComVariant(u"y"));
  Settle();
  struct Case {
    const char* what;
    int rights;
    std::function<void(HWND frame)> choose;
  };
  const Case cases[] = {
      {"column", 0, [](HWND frame) { ClickColumn(frame, u"Amount"); }},
      {"function", 1, [](HWND frame) { ClickEntry(frame, u"not contains"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IFunction> gone = Add(root, u"contains");
    SetColumn(gone, 1, u"Note");
    SetConst(gone, 2, CComVariant(u"z"));
    // The root holds 12, "x", "y" and "z" in this order, and moving the fourth to place 2 gives
    // 12, "z", "x" and "y". Once "z" is deleted, "x" stands in its place, so a choice applied by
    // position would change that condition.
    ASSERT_EQ(S_OK, Op(root, 4)->put_Index(2));  // before the others
    Settle();
    Reread();
    std::u16string before = Where();
    Current(gone, c.rights);
    WhileEditing([&] {
      HWND frame = FindPopup();
      ASSERT_TRUE(frame);
      // Deleted while the popup is still open, and a choice is then made in it. The popup has to
      // close as usual, but the choice no longer has a condition to go to.
      EXPECT_EQ(S_OK, gone->Delete());
      c.choose(frame);
    });
    StartWithEnter();
    Finished();
    Settle();
    EXPECT_FALSE(FindPopup());
    EXPECT_EQ("and(equality,contains,contains)", Shown());
    EXPECT_EQ(Model(root), Shown());
    EXPECT_EQ(u"x", Str(ValueText(Sub(root, 2), 2)));
    EXPECT_EQ(u"y", Str(ValueText(Sub(root, 3), 2)));
    EXPECT_EQ(u"contains", DefName(Sub(root, 2)));
    std::u16string now = Where();
    EXPECT_EQ(std::u16string::npos, now.find(u"Amount")) << U8(now);
    EXPECT_EQ(std::u16string::npos, now.find(u"NOT")) << U8(now);
    EXPECT_EQ(std::u16string::npos, now.find(u"'%z%'")) << U8(now);
  }
}

TEST_F(FTreeEdit, TheControlLeavingItsWindowDuringAnEditEndsIt) {
  // Takes the control's window away from inside the edit's loop. The loop has to end without the
  // window it served, and the typed text is dropped.
  bool opened = EditTheText(u"gone", [this](HWND) {
    CComQIPtr<IOleInPlaceObject> inPlace(ftree);
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(S_OK, inPlace->InPlaceDeactivate());
  });
  EXPECT_TRUE(opened);
  EXPECT_FALSE(IsWindow(control));
  EXPECT_EQ(u"x", Str(ValueText(text, 2)));
}

TEST_F(FTreeEdit, ATimeIsEditedWithAnUpDownPickerAndAnEmptyTruthShowsTrue) {
  CComPtr<IFunction> date = Add(root, u"equality");
  SetColumn(date, 1, u"Placed");
  ASSERT_EQ(S_OK, Op(date, 2)->put_Kind(CComBSTR(u"const")));
  // The format is set on the operand, and the picker's window style is expected to follow it, as
  // checked after the edit.
  ASSERT_EQ(S_OK, Op(date, 2)->put_ConstDateTimeFormat(CComBSTR(u"TIMEFORMAT")));
  SYSTEMTIME st{};
  st.wYear = 2023;
  st.wMonth = 5;
  st.wDay = 4;
  st.wHour = 10;
  st.wMinute = 30;
  CComVariant when;
  when.vt = VT_DATE;
  SystemTimeToVariantTime(&st, &when.date);
  SetConst(date, 2, when);
  CComPtr<IFunction> flag = Add(root, u"equality");
  SetColumn(flag, 1, u"Paid");
  ASSERT_EQ(S_OK, Op(flag, 2)->put_Kind(CComBSTR(u"const")));
  Settle();
  Current(date, 2);
  DWORD style = 0;
  SYSTEMTIME shown{};
  WhileEditing([&] {
    style = GetWindowStyle(Field());
    CDateTimePickerCtrl(Field()).GetSystemTime(&shown);
    EXPECT_EQ(Field(), GetFocus());
    in::KeyClick(Field(), VK_RETURN);
  });
  StartWithEnter();
  Finished();
  // DTS_TIMEFORMAT is 0x09 and includes the up-down bit. The mask 0x0D keeps that bit and the bits
  // that choose the format but leaves out 0x02, which only adds a check box.
  EXPECT_EQ(DWORD{DTS_TIMEFORMAT}, style & 0x0D);
  EXPECT_EQ(10, shown.wHour);
  EXPECT_EQ(30, shown.wMinute);
  CComVariant v;
  ASSERT_EQ(S_OK, Op(date, 2)->get_Value(&v));
  // Enter without any change commits the same moment to the last bit, with its day, although only
  // the time is shown.
  EXPECT_EQ(when.date, v.date);
  // An empty truth starts at "True".
  Current(flag, 2);
  int sel = -1;
  WhileEditing([&] {
    sel = CComboBox(Field()).GetCurSel();
    in::KeyClick(Field(), VK_ESCAPE);
  });
  StartWithEnter();
  Finished();
  EXPECT_EQ(0, sel);
  VARIANT_BOOL empty = VARIANT_FALSE;
  Op(flag, 2)->get_IsEmpty(&empty);
  // The editor showed "True", yet Escape leaves the operand empty: the starting line is a display
  // and not a value until it is committed.
  EXPECT_EQ(VARIANT_TRUE, empty);
}

TEST_F(FTreeEdit, WhileOneControlEditsAConstantAnotherStartsNoSecondLoop) {
  CComPtr<IFTree> second = Add<IFTree>(u"Lr.FTree", u"FTree2", ControlPlace{10, 310, 560, 20});
  ASSERT_TRUE(second);
  CComQIPtr<IDispatch> disp(schema);
  ASSERT_EQ(S_OK, second->put_SchemaControl(disp));
  LONG h = 0;
  second->get_Window(&h);
  // The control tells its window as a LONG, which is widened before it becomes a handle. The tree
  // is that window's first child.
  CTreeViewCtrl otherTree(GetWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(h)), GW_CHILD));
  ASSERT_TRUE(otherTree.IsWindow());
  ASSERT_EQ(S_OK, second->put_SelectedFunction(text));
  Settle();
  SetFocus(otherTree);
  in::KeyClick(otherTree, VK_RIGHT);
  in::KeyClick(otherTree, VK_RIGHT);
  Settle();
  // Starts as true so that the check below fails if the action never got as far as asking.
  bool otherOpened = true;
  bool opened = EditTheText(u"x", [&](HWND field) {
    SetFocus(otherTree);
    // The key reaches the second control while the first one's loop is running. It must come back
    // at once, with no editor in the second tree.
    in::KeyClick(otherTree, VK_RETURN);
    otherOpened = GetDlgItem(otherTree, 100) != nullptr;
    in::KeyClick(field, VK_ESCAPE);
  });
  EXPECT_TRUE(opened);
  EXPECT_FALSE(otherOpened);
  EXPECT_FALSE(HostWindow());
  // Afterwards the other control edits as usual.
  bool later = false;
  WhileEditing([&] {
    // Field and HostWindow look into the fixture's own tree, so the second control's windows are
    // followed by hand along the same path.
    HWND host = GetDlgItem(otherTree, 100);
    later = host != nullptr;
    if (host) in::KeyClick(GetWindow(GetWindow(host, GW_CHILD), GW_CHILD), VK_ESCAPE);
  });
  SetFocus(otherTree);
  in::KeyClick(otherTree, VK_RETURN);
  Finished();
  Settle();
  EXPECT_TRUE(later);
}

// ---- sizes ------------------------------------------------------------------------------

TEST_F(FTreeEdit, EditorsTakeTheirSmallestSizeInsideTheTree) {
  // A single digit makes the part as narrow as it gets, so that the editor's smallest width
  // decides and not the text.
  SetConst(eq, 2, CComVariant(LONG{1}));
  Settle();
  Current(eq, 2);
  RECT host{};
  LONG minWidth = 0, minHeight = 0;
  WhileEditing([&] {
    GetWindowRect(HostWindow(), &host);
    Editor()->get_MinWidth(&minWidth);
    Editor()->get_MinHeight(&minHeight);
    in::KeyClick(Field(), VK_ESCAPE);
  });
  StartWithEnter();
  Finished();
  RECT label{};
  tree.GetItemRect(ItemOf(eq), &label, TRUE);
  // " 1 " is narrower than the editor wants: it grows to the right and
  // around the row's middle.
  EXPECT_EQ(50, minWidth);
  EXPECT_EQ(22, minHeight);
  EXPECT_EQ(50, RectWidth(host));
  // Lower than the editor wants: the top moves up by half the difference,
  // the bottom to the part's top and the editor's height.
  POINT origin{0, 0};
  ClientToScreen(tree, &origin);
  LONG h = RectHeight(label);
  // With a label 16 high the lift is (22 - 16) / 2 = 3, so the host reaches from 3 above the
  // label's top to 22 below it. With a label of 22 or more there is no lift and the host is as
  // high as the label.
  LONG lift = h < 22 ? (22 - h) / 2 : 0;
  EXPECT_EQ(origin.y + label.top - lift, host.top);
  EXPECT_EQ(origin.y + label.top + std::max<LONG>(22, h), host.bottom);
}

}  // namespace
}  // namespace ftreetest



namespace ftreetest {
namespace {

// A control object made by the caller hosted in a window of the caller's
// (as FTree hosts its editors): active over the window, following its
// size, found by the window, and gone from it with the window.
TEST_F(FTreeEdit, AControlObjectAttachedToAWindowLivesInItUntilTheWindowGoes) {
  // A window with no behaviour of its own, so what the test sees is done by the attached control
  // and its hosting.
  struct Plain final : CWindowImpl<Plain> {
    BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) override { return FALSE; }
  } host;
  ASSERT_TRUE(host.Create(form->Window(), RECT{20, 20, 220, 120}, nullptr, WS_CHILD | WS_VISIBLE, 0, 0));
  CComPtr<IFTree> other;
  ASSERT_EQ(S_OK, other.CoCreateInstance(u"Lr.FTree"));
  CComPtr<IUnknown> container;
  ASSERT_EQ(S_OK, AtlAxAttachControl(other, host, &container));
  ASSERT_TRUE(container);
  CComPtr<IUnknown> found;
  ASSERT_EQ(S_OK, AtlAxGetControl(host, &found));
  CComPtr<IUnknown> a;
  other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  EXPECT_EQ(a, found);
  // Its window fills the host and follows it.
  LONG h = 0;
  ASSERT_EQ(S_OK, other->get_Window(&h));
  HWND window = reinterpret_cast<HWND>(static_cast<std::intptr_t>(h));
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(host.m_hWnd, GetParent(window));
  RECT rc{};
  GetClientRect(window, &rc);
  // The host was made from 20,20 to 220,120 without a border, so its client area is 200 by 100,
  // and the control fills it entirely.
  EXPECT_EQ(200, rc.right);
  EXPECT_EQ(100, rc.bottom);
  SetWindowPos(host, nullptr, 0, 0, 300, 150, SWP_NOMOVE | SWP_NOZORDER);
  Settle();
  GetClientRect(window, &rc);
  EXPECT_EQ(300, rc.right);
  EXPECT_EQ(150, rc.bottom);
  // One control per window; no window, no control.
  CComPtr<IFTree> second;
  ASSERT_EQ(S_OK, second.CoCreateInstance(u"Lr.FTree"));
  // The host already has a control, and a second one is refused instead of replacing it.
  EXPECT_EQ(E_INVALIDARG, AtlAxAttachControl(second, host, nullptr));
  EXPECT_EQ(E_INVALIDARG, AtlAxAttachControl(second, nullptr, nullptr));
  // The pointer is emptied before its address is passed out again, because the call overwrites it
  // without releasing what it held.
  found.Release();
  EXPECT_EQ(E_FAIL, AtlAxGetControl(tree, &found));
  // The focus given to the host goes on to the control.
  SetFocus(host);
  Settle();
  EXPECT_TRUE(GetFocus() == window || IsChild(window, GetFocus()));
  // With the window the control leaves: no window, no site.
  host.DestroyWindow();
  Settle();
  // The test still holds the control object, so its window and its site are gone because the
  // host's window went, not because the object was destroyed.
  EXPECT_FALSE(IsWindow(window));
  CComQIPtr<IOleObject> object(other);
  CComPtr<IOleClientSite> site;
  ASSERT_EQ(S_OK, object->GetClientSite(&site));
  EXPECT_FALSE(site);
  found.Release();
  EXPECT_EQ(E_FAIL, AtlAxGetControl(host, &found));
}

// The popups and the editors take the control's Font only when
// FontUseDefault is 0; any other value gives them their default font.
TEST_F(FTreeEdit, EditorsGetTheFontUnlessFontUseDefaultIsSetInAnyWay) {
  struct Case {
    VARIANT_BOOL useDefault;
    bool font;
  };
  // VARIANT_TRUE is -1, so the 1 in the middle is neither of the two regular values. It must count
  // as set, just as -1 does.
  for (const Case& c : {Case{VARIANT_FALSE, true}, Case{1, false}, Case{VARIANT_TRUE, false}}) {
    SCOPED_TRACE(c.useDefault);
    ASSERT_EQ(S_OK, ftree->put_FontUseDefault(c.useDefault));
    // Starts with the opposite of what is expected, so that an editor that never opened makes the
    // case fail.
    bool hasFont = !c.font;
    EditTheText(u"x", [&](HWND field) {
      CComPtr<IFontDisp> font;
      EXPECT_EQ(S_OK, Editor()->get_Font(&font));
      hasFont = font != nullptr;
      in::KeyClick(field, VK_ESCAPE);
    });
    EXPECT_EQ(c.font, hasFont);
  }
}

}  // namespace
}  // namespace ftreetest

// The Schema control's two property pages in the property frame, made by
// their classes as the frame makes them: each button of the operations
// page (files written and read back, definitions reset, a cancelled file
// dialog, the retrieve dialog), and the settings page filled from the
// control, changed, applied and read back through the control's
// properties, with a setting that cannot be written.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "UiScript.h"
#include "design/RetrieveSchema.h"
#include "design/SchemaProp.h"
#include "ole/propframe.h"
#include "reload_check.h"
#include "test_factory.h"

namespace fs = std::filesystem;
using namespace designtest;
using namespace designui;

namespace {

// Opens the property frame over a generated schema and works its two pages with mouse and keyboard
// input. The frame is modal, so a test first queues an action, which then runs inside the frame's
// loop, presses buttons, notes what it sees in locals of the test and closes the frame. Checks on
// those locals and on the control follow once the frame has returned. The page objects are reached
// through pointers that the class factories registered in SetUp store while the frame creates its
// pages.
constexpr char16_t kFrame[] = u"Schema1 Properties";

class Pages : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    // One folder per test name, so the tests of this fixture do not meet each other's files.
    dir = fs::path(LR_BINARY_DIR) / "tmp" / "design_pages" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Emptied first: a file left by an earlier run could otherwise pass for one the page has just
    // written.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Registered before any frame opens, because the frame makes its pages from their class ids.
    // CreateInstance leaves the reference count at zero, so the factory adds the reference it
    // hands out.
    ASSERT_EQ(S_OK, TestClassFactory::Register(CLSID_SchemaProp, [this]() -> IUnknown* {
                CComObject<CSchemaProp>* p = nullptr;
                CComObject<CSchemaProp>::CreateInstance(&p);
                ops = p;
                if (p) p->AddRef();
                return p ? static_cast<IPropertyPage*>(p) : nullptr;
              }));
    ASSERT_EQ(S_OK, TestClassFactory::Register(CLSID_SchemaProp2, [this]() -> IUnknown* {
                CComObject<CSchemaProp2>* p = nullptr;
                CComObject<CSchemaProp2>::CreateInstance(&p);
                sql = p;
                if (p) p->AddRef();
                return p ? static_cast<IPropertyPage*>(p) : nullptr;
              }));
    CComPtr<IDispatch> connection;
    ASSERT_EQ(S_OK, OpenConnection(u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB), u"", &connection));
    ASSERT_EQ(S_OK, GenerateFromChoice(schema, connection, SchemaFilterChoice{}));
    // Generating changes the document; with the flag cleared last, a later Dirty() tells only of
    // what the test itself did.
    control->SetDirty(false);
  }
  void TearDown() override {
    // The factories capture this fixture, which lives for one test only, so they must not stay
    // registered after it.
    lr::RevokeBuiltinClass(CLSID_SchemaProp);
    lr::RevokeBuiltinClass(CLSID_SchemaProp2);
    DesignTest::TearDown();
  }
  // The frame with both pages, as the control's verb shows it; fn acts on
  // it while it is open.
  void RunFrame(std::function<void(HWND frame)> fn) {
    bool seen = false;
    // Queued before the frame opens, since the next call returns only when the frame has closed.
    // For the same reason fn has to end by closing the frame.
    When(kFrame, fn, &seen);
    ASSERT_EQ(S_OK, lr::ole::ShowPropertyFrameFor(nullptr, u"Schema1", static_cast<ISchema*>(control)));
    EXPECT_TRUE(seen);
  }
  // The handle is asked of the object on each call: it is null until the page's window has been
  // created, which can be later than the object itself.
  HWND OpsPage() { return ops ? ops->m_hWnd : nullptr; }
  HWND SqlPage() { return sql ? sql->m_hWnd : nullptr; }
  // Clicks the frame's second tab and answers the settings page once it
  // shows; without it the test fails and the frame is cancelled.
  HWND ShowSqlPage(HWND frame) {
    EXPECT_TRUE(in::ClickTab(frame, 1));
    in::ProcessEventsUntil([&] { return SqlPage() != nullptr && IsWindowVisible(SqlPage()); }, 3000);
    if (HWND page = SqlPage()) return page;
    ADD_FAILURE() << "the settings page did not come";
    // Closing the frame lets the modal call in RunFrame return; the caller only has to leave its
    // action on null.
    ClickItem(frame, IDCANCEL);
    return nullptr;
  }
  // Presses a button of the operations page; a file dialog that comes is
  // answered with the path (empty: cancelled), the message after it with
  // OK; its text is what the page shows.
  bool PressWithFile(int button, const fs::path& path, const std::string& picture = {}) {
    bool fileSeen = false, messageSeen = false;
    // Queued before the click below, which does not return until the page has finished with its
    // dialogs. That is also why the flags can be captured by reference and read right after the
    // click.
    in::RunSoon([&, path] {
      HWND box = nullptr;
      // The property frame is itself a modal window and is the active one until the file dialog
      // opens, so a window with the frame's caption does not count.
      in::ProcessEventsUntil(
          [&] { return (box = lr::ui::ActiveModalWindow()) != nullptr && GetWindowText(box) != kFrame; }, 5000);
      if (!box) return;
      fileSeen = true;
      if (path.empty()) {
        in::KeyClick(box, VK_ESCAPE);
        return;
      }
      // Queued before the file dialog is answered, because the page shows its message as soon as
      // that dialog has closed.
      AnswerMessage(&messageSeen, picture);
      EXPECT_TRUE(in::AnswerFileDialog(box, U(path.string())));
    });
    ClickItem(OpsPage(), button);
    // With an empty path the file dialog alone is enough, as a cancel brings no message to wait
    // for; with a path both windows must have come.
    return fileSeen && (path.empty() || messageSeen);
  }

  fs::path dir;
  // Both pointers are null until the frame creates the pages, and they hold no reference of their
  // own, so the tests use them only inside the frame's action.
  CComObject<CSchemaProp>* ops = nullptr;
  CComObject<CSchemaProp2>* sql = nullptr;
};

TEST_F(Pages, TheFrameShowsBothPagesUnderTheirTitles) {
  CComPtr<ISpecifyPropertyPages> specify;
  ASSERT_EQ(S_OK, schema->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)));
  CAUUID pages{};
  ASSERT_EQ(S_OK, specify->GetPages(&pages));
  ASSERT_EQ(pages.cElems, 2u);
  // The order matters beyond this test: ShowSqlPage clicks tab 1 and counts on the settings page
  // being the second.
  EXPECT_EQ(pages.pElems[0], CLSID_SchemaProp);
  EXPECT_EQ(pages.pElems[1], CLSID_SchemaProp2);
  CoTaskMemFree(pages.pElems);
  std::u16string titles;
  RunFrame([&](HWND frame) {
    Grab(frame, "schema-page-operations.png");
    for (IPropertyPage* page : {static_cast<IPropertyPage*>(ops), static_cast<IPropertyPage*>(sql)}) {
      // Starts with a zero size and no title, so what is checked below can only come from the
      // page.
      PROPPAGEINFO info{sizeof(PROPPAGEINFO), nullptr, {0, 0}, nullptr, nullptr, 0};
      ASSERT_EQ(S_OK, page->GetPageInfo(&info));
      titles += std::u16string(info.pszTitle) + u"|";
      EXPECT_GT(info.size.cx, 100);
      // The page allocates the title for its caller, who has to free it.
      CoTaskMemFree(info.pszTitle);
    }
    ClickItem(frame, IDCANCEL);
  });
  EXPECT_EQ(U8(titles), "Lorimer ops|SQL|");
}

TEST_F(Pages, EachOperationsButtonActsAndTellsItsOutcome) {
  fs::path schemaFile = dir / "schema.xml", defsFile = dir / "funcDefs.xml";
  bool saveCancelled = false, saved = false, loaded = false, defsSaved = false, defsLoaded = false;
  bool reset = false, resetClean = false, cleanAfterSave = false, dirtyAfterLoad = false;
  RunFrame([&](HWND frame) {
    // The empty path stands for a file dialog closed with Escape.
    saveCancelled = PressWithFile(IDC_SAVE_SCHEMA, {});
    saved = PressWithFile(IDC_SAVE_SCHEMA, schemaFile, "schema-page-saved-message.png");
    cleanAfterSave = ops->IsPageDirty() == S_FALSE;
    // Reads the file saved two steps before, so the order of these presses cannot be changed
    // freely. Saving left the page clean; loading must turn it dirty.
    loaded = PressWithFile(IDC_LOAD_SCHEMA, schemaFile);
    dirtyAfterLoad = ops->IsPageDirty() == S_OK;
    defsSaved = PressWithFile(IDC_SAVE_FUNCTION_DEFS, defsFile);
    defsLoaded = PressWithFile(IDC_LOAD_FUNCTION_DEFS, defsFile);
    // The loads have left the page dirty. Applying clears that, so the check after the reset shows
    // whether the reset itself marks the page.
    ops->Apply();
    bool messageSeen = false;
    // A reset asks for no file, so only its message is awaited, again queued before the click that
    // brings it.
    AnswerMessage(&messageSeen);
    ClickItem(OpsPage(), IDC_RESET_FUNCTION_DEFS);
    reset = messageSeen;
    resetClean = ops->IsPageDirty() == S_FALSE;
    ClickItem(frame, IDCANCEL);
  });
  EXPECT_TRUE(saveCancelled);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(cleanAfterSave);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(dirtyAfterLoad);
  // Checked after the frame was cancelled: Cancel does not take back what the buttons have done to
  // the control.
  EXPECT_TRUE(Dirty());
  EXPECT_TRUE(defsSaved);
  EXPECT_TRUE(defsLoaded);
  EXPECT_TRUE(reset);
  EXPECT_TRUE(resetClean);
  // What the page wrote reads back into another control.
  CComObject<CSchema>* other = nullptr;
  // A new object starts with no references; the AddRef keeps it alive through both reloads until
  // the Release at the end.
  ASSERT_EQ(S_OK, CComObject<CSchema>::CreateInstance(&other));
  other->AddRef();
  lrtest::ExpectSchemaFileReloads(other, schemaFile);
  lrtest::ExpectFunctionDefsFileReloads(other, defsFile);
  other->Release();
}

TEST_F(Pages, TheRetrieveButtonRunsTheDialogAndAGenerationMarksThePageDirty) {
  bool retrieveSeen = false;
  bool dirty = false;
  RunFrame([&](HWND frame) {
    When(
        u"Retreive schema from database",
        [&](HWND dlg) {
          // The dialog starts with the connection string the control got from the generation in
          // SetUp.
          EXPECT_EQ(GetDlgItemText(dlg, 206), u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB));
          // Each window opens from inside the one before it, so its action is queued just before
          // the click that opens it: the retrieve dialog before the button, the filter before OK.
          When(u"Database schema filter", [](HWND filter) {
            ClickItem(filter, 210);
            ClickItem(filter, IDOK);
          });
          ClickItem(dlg, IDOK);
        },
        &retrieveSeen);
    ClickItem(OpsPage(), IDC_RETRIEVE_SCHEMA);
    dirty = ops->IsPageDirty() == S_OK;
    ClickItem(frame, IDCANCEL);
  });
  EXPECT_TRUE(retrieveSeen);
  EXPECT_TRUE(dirty);
  // The view active_products is there because type box 210 was ticked. The frame was cancelled
  // without Apply, so the generation reaches the document directly.
  EXPECT_EQ(TableNames(), "active_products,addresses,categories,customers,order_lines,orders,products,suppliers");
}

TEST_F(Pages, TheSettingsPageIsFilledChangedAppliedAndReadBack) {
  ASSERT_EQ(S_OK, schema->put_ConstDateTimeFormat(CComBSTR(u"dd.MM.yyyy")));
  // A value that matches no entry of the join list. The page has to show it as no selection and,
  // on OK, write it back unchanged instead of replacing it with an entry.
  ASSERT_EQ(S_OK, schema->put_JoinType(static_cast<TablesJoinType>(-1)));
  std::u16string shownTrue, shownDate, shownDq;
  // The starting values differ from the expected ones (0 against -1, -1 against 1, true against
  // false), so a page that never came cannot pass.
  int shownJoin = 0, shownTables = -1;
  bool dirtyAtStart = true, dirtyAfterTyping = false, applyEnabled = false;
  RunFrame([&](HWND frame) {
    HWND page = ShowSqlPage(frame);
    if (page == nullptr) return;
    Grab(frame, "schema-page-sql.png");
    shownTrue = GetDlgItemText(page, IDC_FORMAT_TRUE);
    shownDate = GetDlgItemText(page, IDC_FORMAT_DATETIME);
    shownDq = GetDlgItemText(page, IDC_DOUBLE_QUOTE_SUBSTITUTE);
    shownJoin = CComboBox(GetDlgItem(page, IDC_JOIN_TYPE)).GetCurSel();
    shownTables = CComboBox(GetDlgItem(page, IDC_RESULT_TABLES_NAME)).GetCurSel();
    // Filling the fields from the control must not count as an edit by the user.
    dirtyAtStart = sql->IsPageDirty() == S_OK;
    TypeInto(page, IDC_FORMAT_TRUE, u"TRUE");
    dirtyAfterTyping = sql->IsPageDirty() == S_OK;
    TypeInto(page, IDC_SINGLE_QUOTE_SUBSTITUTE, u"\\'");
    ClickItem(page, IDC_USE_DOUBLE_QUOTES);
    HWND tables = GetDlgItem(page, IDC_RESULT_TABLES_NAME);
    ::SetFocus(tables);
    // The list stands at index 1, so one step up selects index 0.
    in::KeyClick(tables, VK_UP);  // "DBName"
    HWND apply = GetDlgItem(frame, ID_PROPFRAME_APPLY);
    applyEnabled = apply && IsWindowEnabled(apply);
    Grab(frame, "schema-page-sql-changed.png");
    // OK is pressed without Apply before it, so it has to write the changes itself.
    ClickItem(frame, IDOK);
  });
  EXPECT_EQ(U8(shownTrue), "-1");
  EXPECT_EQ(U8(shownDate), "dd.MM.yyyy");
  EXPECT_EQ(U8(shownDq), "\"\"");
  EXPECT_EQ(shownJoin, -1);
  EXPECT_EQ(shownTables, 1);
  EXPECT_FALSE(dirtyAtStart);
  EXPECT_TRUE(dirtyAfterTyping);
  EXPECT_TRUE(applyEnabled);
  CComBSTR s;
  schema->get_ConstBoolTrue(&s);
  EXPECT_EQ(U8(Str(s)), "TRUE");
  // The getter overwrites the pointer it is given, so the old string is freed before the variable
  // is used again.
  s.Empty();
  schema->get_ConstSingleQuoteSubstitute(&s);
  EXPECT_EQ(U8(Str(s)), "\\'");
  VARIANT_BOOL b = 0;
  schema->get_ConstUseDoubleQuotes(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  ResultTableName t{};
  schema->get_ResultTablesName(&t);
  EXPECT_EQ(t, ResultTableName_DBName);
  TablesJoinType j{};
  schema->get_JoinType(&j);
  EXPECT_EQ(static_cast<int>(j), -1);  // written back as it was
  EXPECT_TRUE(Dirty());
}

}  // namespace

namespace {

// A drop-down opened and closed again without another value chosen (the
// shown item chosen again with Enter, or Escape) changes nothing: the page
// stays clean and Apply off. Another value then turns it dirty.
TEST_F(Pages, ADropDownOpenedAndClosedUnchangedLeavesApplyOff) {
  // A box to open and the key that closes it again without another choice.
  struct Case {
    int id;
    UINT close;
  };
  const Case cases[] = {{IDC_JOIN_TYPE, VK_RETURN},          {IDC_RESULT_FIELDS_NAME, VK_ESCAPE},
                        {IDC_RESULT_TABLES_NAME, VK_RETURN}, {IDC_FORMAT_TRUE, VK_RETURN},
                        {IDC_FORMAT_FALSE, VK_ESCAPE},       {IDC_FORMAT_DATETIME_SQL, VK_ESCAPE}};
  std::vector<int> opened, closed, dirty, applied;
  bool dirtyAfterChange = false, applyAfterChange = false;
  RunFrame([&](HWND frame) {
    HWND page = ShowSqlPage(frame);
    if (page == nullptr) return;
    HWND apply = GetDlgItem(frame, ID_PROPFRAME_APPLY);
    for (const Case& c : cases) {
      CComboBox combo(GetDlgItem(page, c.id));
      int before = combo.GetCurSel();
      std::u16string text = GetWindowText(combo);
      ::SetFocus(combo);
      in::KeyClick(combo, VK_F4);
      // Noted only when the list was really seen open; a box that ignored F4 would otherwise pass
      // as unchanged.
      if (in::ProcessEventsUntil([&] { return combo.GetDroppedState() != FALSE; }, 2000)) opened.push_back(c.id);
      in::KeyClick(combo, c.close);
      if (in::ProcessEventsUntil([&] { return combo.GetDroppedState() == FALSE; }, 2000)) closed.push_back(c.id);
      // A pick list keeps its item; an editable box its text (its list may
      // now stand at the item the text names).
      if (!combo.GetEditHandle()) {
        EXPECT_EQ(before, combo.GetCurSel()) << c.id;
      }
      EXPECT_EQ(U8(text), U8(GetWindowText(combo))) << c.id;
      // Nothing applies the page between the cases, so one box that turns it dirty also puts those
      // after it on the list. The first id is the one to look at.
      if (sql->IsPageDirty() == S_OK) dirty.push_back(c.id);
      if (apply && IsWindowEnabled(apply)) applied.push_back(c.id);
    }
    // Another value is a change.
    HWND join = GetDlgItem(page, IDC_JOIN_TYPE);
    ::SetFocus(join);
    in::KeyClick(join, VK_F4);
    in::ProcessEventsUntil([&] { return CComboBox(join).GetDroppedState() != FALSE; }, 2000);
    // This has to reach another entry, so the join type shown must not be the last of its list.
    in::KeyClick(join, VK_DOWN);
    in::KeyClick(join, VK_RETURN);
    dirtyAfterChange = sql->IsPageDirty() == S_OK;
    applyAfterChange = apply && IsWindowEnabled(apply);
    ClickItem(frame, IDCANCEL);
  });
  // The vectors are compared in order, so a new case has to be added here at the same place as in
  // cases.
  const std::vector<int> all = {IDC_JOIN_TYPE,   IDC_RESULT_FIELDS_NAME, IDC_RESULT_TABLES_NAME,
                                IDC_FORMAT_TRUE, IDC_FORMAT_FALSE,       IDC_FORMAT_DATETIME_SQL};
  EXPECT_EQ(all, opened);
  EXPECT_EQ(all, closed);
  EXPECT_EQ(std::vector<int>{}, dirty);
  EXPECT_EQ(std::vector<int>{}, applied);
  EXPECT_TRUE(dirtyAfterChange);
  EXPECT_TRUE(applyAfterChange);
}

TEST_F(Pages, ASettingThatCannotBeWrittenIsShownAndThePageStaysDirty) {
  // The page is given this object in place of the control; what it lets through arrives in schema,
  // where the end of the test reads it.
  Refusing refusing(schema, 26);  // JoinType
  IUnknown* objects[] = {static_cast<IDispatch*>(&refusing)};
  // The settings page is the only one in this frame, so it shows at once and no tab has to be
  // clicked.
  const CLSID page = CLSID_SchemaProp2;
  bool seen = false, messageSeen = false, dirtyAfter = false;
  When(
      kFrame,
      [&](HWND frame) {
        HWND sqlPage = SqlPage();
        if (!sqlPage) {
          ADD_FAILURE() << "no settings page";
          ClickItem(frame, IDCANCEL);
          return;
        }
        TypeInto(sqlPage, IDC_FORMAT_TRUE, u"Yes");
        // Apply shows the failure before its click returns, so the answer must be waiting already.
        AnswerMessage(&messageSeen, "schema-page-sql-apply-failed.png");
        ClickItem(frame, ID_PROPFRAME_APPLY);
        dirtyAfter = sql->IsPageDirty() == S_OK;
        ClickItem(frame, IDCANCEL);
      },
      &seen);
  ASSERT_EQ(S_OK, OleCreatePropertyFrame(nullptr, 0, 0, u"Schema1", 1, objects, 1, &page, 0, 0, nullptr));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(messageSeen);
  EXPECT_TRUE(dirtyAfter);
  // The settings before the refused one are written, those after it not.
  CComBSTR s;
  schema->get_ConstBoolTrue(&s);
  EXPECT_EQ(U8(Str(s)), "Yes");
  // One setting has reached the control, yet its own dirty flag is still as SetUp left it; only
  // the page reports unsaved changes.
  EXPECT_FALSE(Dirty());
}

}  // namespace

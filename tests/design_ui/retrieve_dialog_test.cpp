// The retrieve-schema dialog with the filter dialog and the data link
// prompt over the sample's file, driven as a user drives them: Generate
// with the defaults, a view ticked by its type box, a cancelled filter
// (the dialog and its text stay), an empty string, a wrong path, a typed
// password that never reaches the document, the connection built in the
// data link prompt, and a cancelled prompt that is a cancel.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "UiScript.h"
#include "db/datalinkdlg.h"
#include "design/RetrieveSchemaDlg.h"
#include "ink.h"
#include "ui_main.h"

LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace fs = std::filesystem;
using namespace designtest;
using namespace designui;

namespace {

constexpr char16_t kRetrieve[] = u"Retreive schema from database";
constexpr char16_t kFilter[] = u"Database schema filter";

std::u16string Sample() { return u"Provider=SQLite;Data Source=" + U(LR_SAMPLE_DB); }

class RetrieveDialog : public DesignTest {
 protected:
  INT_PTR Run(const std::u16string& start = u"") {
    CRetrieveSchemaDlg dialog(schema, start);
    return dialog.DoModal(nullptr);
  }
  std::u16string Saved() {
    fs::path file = fs::path(LR_BINARY_DIR) / "tmp" / "retrieve_dialog.xml";
    fs::create_directories(file.parent_path());
    EXPECT_EQ(S_OK, schema->save(CComVariant(U(file.string()).c_str())));
    std::ifstream in(file, std::ios::binary);
    return U(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  bool filterSeen = false, messageSeen = false;
};

TEST_F(RetrieveDialog, GenerateWithTheDefaultsGivesTheTablesWithForeignKeyJoins) {
  std::u16string listed;
  When(kRetrieve, [&](HWND dlg) {
    Grab(dlg, "retrieve-dialog-empty.png");
    TypeInto(dlg, 206, Sample());
    When(
        kFilter,
        [&](HWND filter) {
          Grab(filter, "filter-dialog-defaults.png");
          CListViewCtrl list(GetDlgItem(filter, 205));
          for (int i = 0; i < list.GetItemCount(); ++i)
            listed += list.GetItemText(i, 0) + u":" + list.GetItemText(i, 1) + (list.GetCheckState(i) ? u"+" : u"-") +
                      u" ";
          EXPECT_EQ(IsDlgButtonChecked(filter, 209), static_cast<UINT>(BST_CHECKED));
          EXPECT_EQ(IsDlgButtonChecked(filter, 210), static_cast<UINT>(BST_UNCHECKED));
          EXPECT_EQ(IsDlgButtonChecked(filter, 212), static_cast<UINT>(BST_CHECKED));
          ClickItem(filter, IDOK);
        },
        &filterSeen);
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(Run(), IDOK);
  EXPECT_TRUE(filterSeen);
  EXPECT_EQ(U8(listed),
            "addresses:TABLE+ categories:TABLE+ customers:TABLE+ order_lines:TABLE+ orders:TABLE+ products:TABLE+ "
            "suppliers:TABLE+ active_products:VIEW- ");
  EXPECT_EQ(TableNames(), "addresses,categories,customers,order_lines,orders,products,suppliers");
  EXPECT_EQ(CurrentConnectionString(schema), Sample());
}

TEST_F(RetrieveDialog, AViewTickedByItsTypeBoxJoinsAndSingleRowsFollowTheUser) {
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, Sample());
    When(kFilter, [&](HWND filter) {
      CListViewCtrl list(GetDlgItem(filter, 205));
      // The user unticks "addresses" (the first row) with the space bar.
      RECT row{};
      list.GetItemRect(0, &row, LVIR_BOUNDS);
      in::Click(list, POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
      in::KeyClick(list, VK_SPACE);
      EXPECT_FALSE(list.GetCheckState(0));
      // and ticks and unticks "categories" with clicks on its box.
      list.GetItemRect(1, &row, LVIR_BOUNDS);
      POINT box{row.left + 10, (row.top + row.bottom) / 2};
      in::Click(list, box);
      EXPECT_FALSE(list.GetCheckState(1));
      in::Click(list, box);
      EXPECT_TRUE(list.GetCheckState(1));
      ClickItem(filter, 210);  // VIEW
      EXPECT_TRUE(list.GetCheckState(list.GetItemCount() - 1));
      ClickItem(filter, 213);  // foreign keys and external foreign keys
      ClickItem(filter, 218);  // include key columns
      Grab(filter, "filter-dialog-view-ticked.png");
      ClickItem(filter, IDOK);
    });
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(Run(), IDOK);
  EXPECT_EQ(TableNames(), "active_products,categories,customers,order_lines,orders,products,suppliers");
  CComPtr<IXMLDOMNode> view;
  control->MainDocument()->selectSingleNode(CComBSTR(u"/schema/ltables/ltable[@name='active_products']"), &view);
  EXPECT_NE(view, nullptr);
}

// A click on a row's type selects the row, and the selection covers the
// whole row.
TEST_F(RetrieveDialog, TheTablesListSelectsWholeRows) {
  int selected = -1;
  DWORD style = 0;
  COLORREF typeCell = CLR_NONE, otherRow = CLR_NONE;
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, Sample());
    When(kFilter, [&](HWND filter) {
      CListViewCtrl list(GetDlgItem(filter, 205));
      style = list.GetExtendedListViewStyle();
      RECT cell{};
      ASSERT_TRUE(list.GetSubItemRect(2, 1, LVIR_BOUNDS, &cell));
      in::Click(list, POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
      selected = list.GetNextItem(-1, LVNI_SELECTED);
      Grab(filter, "filter-dialog-row-selected.png");
      // Right of the type's text, in the selected row and in the first row.
      HBITMAP shot = in::GrabWindow(list);
      typeCell = GetBitmapPixel(shot, cell.right - 4, (cell.top + cell.bottom) / 2);
      RECT first{};
      list.GetSubItemRect(0, 1, LVIR_BOUNDS, &first);
      otherRow = GetBitmapPixel(shot, first.right - 4, (first.top + first.bottom) / 2);
      DeleteObject(shot);
      ClickItem(filter, IDCANCEL);
    });
    ClickItem(dlg, IDOK);  // the filter; its cancel keeps this dialog
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(style & LVS_EX_FULLROWSELECT);
  EXPECT_EQ(2, selected);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), typeCell);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), otherRow);
}

// The filter dialog as its template lays it out: every control at its
// rectangle in dialog units, the type boxes, the key-columns box and the
// join buttons with their marks and texts whole inside, and the check box
// of every listed table whole inside its row.
TEST_F(RetrieveDialog, TheFilterDialogsControlsHaveTheirTemplateSizeAndShowTheirMarksWhole) {
  int buttons = 0, rows = 0;
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, Sample());
    When(
        kFilter,
        [&](HWND filter) {
          auto t = lr::res::LoadDialogTemplate(LR_THIS_MODULE(), CSchemaFilterDlg::IDD);
          ASSERT_TRUE(t);
          buttons = lrtest::ExpectControlsAsTheTemplateGives(filter, *t);
          CListViewCtrl list(GetDlgItem(filter, 205));
          rows = list.GetItemCount();
          lrtest::ExpectRowMarksInside(list, rows);
          Grab(filter, "filter-dialog-marks.png");
          ClickItem(filter, IDCANCEL);
        },
        &filterSeen);
    ClickItem(dlg, IDOK);
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(filterSeen);
  EXPECT_EQ(buttons, 8);
  EXPECT_EQ(rows, 8);
}

TEST_F(RetrieveDialog, CancellingTheFilterKeepsTheDialogAndItsText) {
  std::u16string kept;
  bool stillOpen = false;
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, Sample());
    When(kFilter, [&](HWND filter) { ClickItem(filter, IDCANCEL); }, &filterSeen);
    ClickItem(dlg, IDOK);
    stillOpen = lr::ui::FindModalWindow(kRetrieve) == dlg && IsWindowVisible(dlg);
    kept = GetDlgItemText(dlg, 206);
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(filterSeen);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(kept, Sample());
  // The string was written before the filter opened; nothing was generated.
  EXPECT_EQ(CurrentConnectionString(schema), Sample());
  EXPECT_EQ(TableNames(), "");
}

TEST_F(RetrieveDialog, AnEmptyStringAndAWrongPathShowTheirMessageAndTheDialogStays) {
  bool emptySeen = false, wrongSeen = false, stayed = false;
  When(kRetrieve, [&](HWND dlg) {
    AnswerMessage(&emptySeen, "retrieve-message-empty.png");
    ClickItem(dlg, IDOK);
    TypeInto(dlg, 206, u"Provider=SQLite;Data Source=/no/such/folder/shop.db;PWD=Typed-Secret-9");
    AnswerMessage(&wrongSeen, "retrieve-message-wrong-path.png");
    ClickItem(dlg, IDOK);
    stayed = lr::ui::FindModalWindow(kRetrieve) == dlg;
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(emptySeen);
  EXPECT_TRUE(wrongSeen);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(CurrentConnectionString(schema), u"");
}

TEST_F(RetrieveDialog, ATypedPasswordNeverReachesTheDocument) {
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, Sample() + u";PWD=Typed-Secret-7");
    When(kFilter, [&](HWND filter) { ClickItem(filter, IDOK); });
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(Run(), IDOK);
  std::u16string saved = Saved();
  EXPECT_EQ(saved.find(u"Typed-Secret-7"), std::u16string::npos);
  EXPECT_NE(saved.find(u"connectionString=\"" + Sample() + u"\""), std::u16string::npos);
  // Opened again, the dialog shows what the document keeps.
  std::u16string shown;
  When(kRetrieve, [&](HWND dlg) {
    shown = GetDlgItemText(dlg, 206);
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Run(CurrentConnectionString(schema) + u";Password=Other-Secret"), IDCANCEL);
  EXPECT_EQ(shown, Sample());
}

TEST_F(RetrieveDialog, TheDataLinkBuildsTheStringOfAFileAndACancelChangesNothing) {
  fs::path copy = fs::path(LR_BINARY_DIR) / "tmp" / "datalink dialog;1.db";
  fs::create_directories(copy.parent_path());
  fs::copy_file(LR_SAMPLE_DB, copy, fs::copy_options::overwrite_existing);
  std::u16string afterCancel, afterLink;
  bool linkSeen = false, noMessage = true;
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, u"typed before");
    // Cancelled: the text stays and no message comes.
    When(lr::db::kDataLinkCaption, [&](HWND link) { ClickItem(link, IDCANCEL); });
    ClickItem(dlg, 207);
    in::ProcessEventsUntil([] { return false; }, 200);
    noMessage = lr::ui::FindModalWindow(u"") == nullptr;
    afterCancel = GetDlgItemText(dlg, 206);
    // A file chosen through the file dialog.
    When(
        lr::db::kDataLinkCaption,
        [&](HWND link) {
          Grab(link, "datalink-dialog.png");
          When(u"SQLite database file", [&](HWND files) {
            EXPECT_TRUE(in::AnswerFileDialog(files, U(copy.string())));
          });
          ClickItem(link, lr::db::IDC_LINK_BROWSE);
          ClickItem(link, IDOK);
        },
        &linkSeen);
    ClickItem(dlg, 207);
    afterLink = GetDlgItemText(dlg, 206);
    Grab(dlg, "retrieve-dialog-linked.png");
    When(kFilter, [&](HWND filter) { ClickItem(filter, IDOK); });
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(Run(), IDOK);
  EXPECT_TRUE(linkSeen);
  EXPECT_TRUE(noMessage);
  EXPECT_EQ(afterCancel, u"typed before");
  EXPECT_EQ(U8(afterLink), U8(u"Provider=SQLite;Data Source={" + U(copy.string()) + u"}"));
  EXPECT_EQ(TableNames(), "addresses,categories,customers,order_lines,orders,products,suppliers");
}

TEST_F(RetrieveDialog, TheDataLinkStaysOpenWithAMessageWhenTheConnectionFails) {
  bool failedSeen = false, stayed = false;
  When(kRetrieve, [&](HWND dlg) {
    When(lr::db::kDataLinkCaption, [&](HWND link) {
      TypeInto(link, lr::db::IDC_LINK_FILE, u"/no/such/folder/x.db");
      in::RunSoon([&] {
        HWND box = nullptr;
        in::ProcessEventsUntil([&] { return (box = lr::ui::ActiveModalWindow()) != nullptr && box != link; }, 3000);
        failedSeen = box != nullptr && box != link;
        if (failedSeen) {
          Grab(box, "datalink-message-failed.png");
          ClickItem(box, IDOK);
        }
      });
      ClickItem(link, IDOK);
      stayed = lr::ui::FindModalWindow(lr::db::kDataLinkCaption) == link;
      ClickItem(link, IDCANCEL);
    });
    ClickItem(dlg, 207);
    ClickItem(dlg, IDCANCEL);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(failedSeen);
  EXPECT_TRUE(stayed);
}

}  // namespace

namespace {

TEST_F(RetrieveDialog, TableNamesBeyondAsciiAndWithACommaReachTheListAndTheDocumentWhole) {
  fs::path dir = fs::path(LR_BINARY_DIR) / "tmp" / "retrieve_unicode";
  fs::create_directories(dir);
  fs::path db = dir / "läden.db", sql = dir / "läden.sql";
  fs::remove(db);
  std::ofstream(sql) << "CREATE TABLE \"Straße «1»\" (id INTEGER PRIMARY KEY);\n"
                        "CREATE TABLE \"日本\" (id INTEGER PRIMARY KEY, s INTEGER REFERENCES \"Straße «1»\" (id));\n"
                        "CREATE TABLE \"a,b\" (id INTEGER PRIMARY KEY);\n"
                        "CREATE TABLE a (id INTEGER PRIMARY KEY);\n";
  ASSERT_EQ(0, std::system(("sqlite3 -bail '" + db.string() + "' < '" + sql.string() + "'").c_str()));
  std::u16string listed;
  When(kRetrieve, [&](HWND dlg) {
    TypeInto(dlg, 206, u"Provider=SQLite;Data Source=" + U(db.string()));
    When(kFilter, [&](HWND filter) {
      CListViewCtrl list(GetDlgItem(filter, 205));
      for (int i = 0; i < list.GetItemCount(); ++i) listed += list.GetItemText(i, 0) + u"|";
      // Only "a,b" ticked: the filter's format splits it into a and b.
      for (int i = 0; i < list.GetItemCount(); ++i) {
        bool tick = list.GetItemText(i, 0) == u"a,b";
        if (list.GetCheckState(i) != tick) {
          RECT row{};
          list.GetItemRect(i, &row, LVIR_BOUNDS);
          in::Click(list, POINT{row.left + 10, (row.top + row.bottom) / 2});
        }
      }
      Grab(filter, "filter-dialog-unicode.png");
      ClickItem(filter, IDOK);
    });
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(Run(), IDOK);
  // By the characters' code points: "S" comes before "a".
  EXPECT_EQ(U8(listed), "Straße «1»|a|a,b|日本|");
  // "a,b," names a and b: the table a,b itself is not taken.
  EXPECT_EQ(TableNames(), "a");
  When(kRetrieve, [&](HWND dlg) {
    When(kFilter, [&](HWND filter) { ClickItem(filter, IDOK); });
    ClickItem(dlg, IDOK);
  });
  EXPECT_EQ(Run(CurrentConnectionString(schema)), IDOK);
  // Every table ticked: a,b is still read as two names and left out.
  EXPECT_EQ(TableNames(), "Straße «1»,a,日本");
  CComPtr<IXMLDOMNode> join;
  control->MainDocument()->selectSingleNode(
      CComBSTR(u"/schema/ltables/ltable[@name='日本']/ltables/ltable[@name='Straße «1»']"), &join);
  EXPECT_NE(join, nullptr);
}

}  // namespace

namespace {

TEST_F(RetrieveDialog, AFilterThatCannotConnectSaysSoAndOpensEmptyWithNoJoinChosen) {
  bool errorSeen = false, filterSeen = false;
  int rows = -1;
  UINT anyRadio = 0;
  When(
      u"Error",
      [&](HWND box) {
        Grab(box, "filter-message-connection-error.png");
        When(
            kFilter,
            [&](HWND filter) {
              rows = CListViewCtrl(GetDlgItem(filter, 205)).GetItemCount();
              for (int id : {216, 212, 214, 213}) anyRadio |= IsDlgButtonChecked(filter, id);
              ClickItem(filter, IDOK);
            },
            &filterSeen);
        ClickItem(box, IDOK);
      },
      &errorSeen);
  CSchemaFilterDlg filter(schema, u"Provider=SQLite;Data Source=/no/such/folder/x.db", u"");
  EXPECT_EQ(filter.DoModal(nullptr), IDOK);
  EXPECT_TRUE(errorSeen);
  EXPECT_TRUE(filterSeen);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(anyRadio, 0u);
  EXPECT_EQ(filter.Choice().joins, JoinsFilter_All);
  EXPECT_TRUE(filter.Choice().tables.empty());
}

}  // namespace

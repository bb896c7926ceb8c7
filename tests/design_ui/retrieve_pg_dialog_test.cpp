// The retrieve dialog over a throwaway PostgreSQL server through ODBC, the
// connection built in the data link prompt from the driver's fields as a
// user fills them in; the password opens both connections and is in
// neither the dialog's text nor the document.
#include <filesystem>
#include <fstream>

#include "DesignFixture.h"
#include "UiScript.h"
#include "db/datalinkdlg.h"
#include "design/RetrieveSchemaDlg.h"
#include "pg_server.h"
#include "ui_main.h"

// Generates a schema from a PostgreSQL server through three nested modal dialogs: the retrieve
// dialog opens the data link prompt, whose fields become its connection string, and then the table
// filter. Each dialog's action is queued before the click that opens it. The server belongs to a
// global test environment that the test reads through one pointer.
LR_DEFINE_MODULE_ANCHOR();
LR_DEFINE_MODULE(CCoreModule, _Module);

namespace fs = std::filesystem;
using namespace designtest;
using namespace designui;
using lrtest::PgServer;

namespace {

// Registered while globals are initialised, before any test runs. The test framework owns the
// environment and deletes it, so this pointer must not be freed; the cast only restores the type.
lrtest::PgShopEnvironment* const g_environment =
    static_cast<lrtest::PgShopEnvironment*>(::testing::AddGlobalTestEnvironment(new lrtest::PgShopEnvironment));

// Picks the entry of a drop-down list with the keyboard, as a user does.
bool PickEntry(HWND dialog, int id, const std::u16string& entry) {
  HWND box = GetDlgItem(dialog, id);
  CComboBox combo(box);
  ::SetFocus(box);
  // Starts from the first entry whatever was selected before. Each pass reads the selected text
  // and moves down if it differs, so an entry at index 2 is found in the third pass after two
  // steps. An empty list, or one without the entry, gives false.
  in::KeyClick(box, VK_HOME);
  for (int i = 0; i < combo.GetCount(); ++i) {
    std::u16string text;
    combo.GetLBText(combo.GetCurSel(), text);

    if (text == entry) return true;
    in::KeyClick(box, VK_DOWN);
  }
  return false;
}

class PgRetrieveDialog : public DesignTest {};

TEST_F(PgRetrieveDialog, TheDataLinksDriverFieldsGenerateFromPostgresWithoutKeepingThePassword) {
  PgServer& server = g_environment->Server();
  ASSERT_TRUE(server.running());
  std::u16string shown;
  bool linkSeen = false, filterSeen = false;
  When(u"Retreive schema from database", [&](HWND dlg) {
    When(
        lr::db::kDataLinkCaption,
        [&](HWND link) {
          ClickMark(link, lr::db::IDC_LINK_DRIVER);
          EXPECT_EQ(IsDlgButtonChecked(link, lr::db::IDC_LINK_DRIVER), static_cast<UINT>(BST_CHECKED));
          EXPECT_EQ(IsDlgButtonChecked(link, lr::db::IDC_LINK_SQLITE), static_cast<UINT>(BST_UNCHECKED));
          EXPECT_TRUE(PickEntry(link, lr::db::IDC_LINK_DRIVERS, u"PostgreSQL Unicode"));
          // The server is named by its socket directory and not by a host name.
          TypeInto(link, lr::db::IDC_LINK_SERVER, U(server.socketDir()));
          TypeInto(link, lr::db::IDC_LINK_PORT, U(std::to_string(PgServer::kPort)));
          TypeInto(link, lr::db::IDC_LINK_DATABASE, u"shop");
          TypeInto(link, lr::db::IDC_LINK_USER, U(PgServer::kUser));
          TypeInto(link, lr::db::IDC_LINK_PASSWORD, U(PgServer::kPassword));
          Grab(link, "datalink-dialog-postgres.png");
          ClickItem(link, IDOK);
        },
        &linkSeen);
    ClickItem(dlg, 207);
    // Read after the prompt has closed, when its result stands in the text field.
    shown = GetDlgItemText(dlg, 206);
    When(
        u"Database schema filter",
        [&](HWND filter) {
          Grab(filter, "filter-dialog-postgres.png");
          ClickItem(filter, IDOK);
        },
        &filterSeen);
    ClickItem(dlg, IDOK);
  });
  CRetrieveSchemaDlg dialog(schema, u"");
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(linkSeen);
  EXPECT_TRUE(filterSeen);
  EXPECT_EQ(shown.find(U(PgServer::kPassword)), std::u16string::npos) << U8(shown);
  // Searching backwards from position 0 can only match at the start, so this tests a prefix.
  EXPECT_EQ(shown.rfind(u"Driver={PostgreSQL Unicode};Server=", 0), 0u) << U8(shown);
  std::string tables = TableNames();
  // Looks for each name inside the joined list, so further tables on the server do not matter.
  for (const char* t : {"addresses", "customers", "order_lines", "orders", "products", "suppliers"})
    EXPECT_NE(tables.find(t), std::string::npos) << t << " in " << tables;
  // The view stays out because the filter was accepted without ticking its type.
  EXPECT_EQ(tables.find("active_products"), std::string::npos);
  fs::path file = fs::path(LR_BINARY_DIR) / "tmp" / "retrieve_pg_dialog.xml";
  ASSERT_EQ(S_OK, schema->save(CComVariant(U(file.string()).c_str())));
  std::ifstream in(file, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved.find(PgServer::kPassword), std::string::npos);
  EXPECT_EQ(CurrentConnectionString(schema), shown);
}

}  // namespace

// The data link prompt over the user-interface layer's dialogs.
#include "db/datalinkdlg.h"

#include "ui/controls.h"
#include "com/dl.h"
#include "ui/dialogs.h"

// Shows a modal dialog for choosing a SQLite file, an ODBC driver or an ODBC data source, and
// hands back what TryDataLink made of the choice. PromptDataLink runs the dialog, and each click
// on a source button enables the fields that go with it. OK gathers the fields and tries the
// connection: a failure shows the reason and leaves the dialog open, while success ends it with
// the result held in the dialog object until PromptDataLink moves it out.
LR_DEFINE_MODULE_ANCHOR();

namespace lr::db {
namespace {

class CDataLinkDlg : public CDialogImpl<CDataLinkDlg> {
 public:
  enum { IDD = IDD_DATALINK };

  BEGIN_MSG_MAP(CDataLinkDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(IDC_LINK_BROWSE, BN_CLICKED, OnBrowse)
    COMMAND_HANDLER(IDC_LINK_SQLITE, BN_CLICKED, OnSource)
    COMMAND_HANDLER(IDC_LINK_DRIVER, BN_CLICKED, OnSource)
    COMMAND_HANDLER(IDC_LINK_DSN, BN_CLICKED, OnSource)
  END_MSG_MAP()

  DataLinkResult result;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    CComboBox drivers(GetDlgItem(IDC_LINK_DRIVERS));
    for (const std::u16string& d : OdbcDrivers()) drivers.AddString(d);
    if (drivers.GetCount() > 0) drivers.SetCurSel(0);
    CComboBox dsns(GetDlgItem(IDC_LINK_DSNS));
    for (const OdbcDataSource& s : OdbcDataSources()) dsns.AddString(s.name);
    if (dsns.GetCount() > 0) dsns.SetCurSel(0);
    CheckRadioButton(IDC_LINK_SQLITE, IDC_LINK_DSN, IDC_LINK_SQLITE);
    // No click has run OnSource yet, so the fields are matched to the initial choice here.
    EnableFields();
    return TRUE;
  }

  // The SQLite file is also the answer when neither ODBC button is checked.
  DataLinkSource Source() const {
    if (IsDlgButtonChecked(IDC_LINK_DRIVER) == BST_CHECKED) return DataLinkSource::OdbcDriver;
    if (IsDlgButtonChecked(IDC_LINK_DSN) == BST_CHECKED) return DataLinkSource::OdbcDataSource;
    return DataLinkSource::SqliteFile;
  }

  // The fields of the chosen source take input; the others rest.
  void EnableFields() {
    DataLinkSource s = Source();
    bool file = s == DataLinkSource::SqliteFile;
    ::EnableWindow(GetDlgItem(IDC_LINK_FILE), file);
    ::EnableWindow(GetDlgItem(IDC_LINK_BROWSE), file);
    ::EnableWindow(GetDlgItem(IDC_LINK_DRIVERS), s == DataLinkSource::OdbcDriver);
    ::EnableWindow(GetDlgItem(IDC_LINK_DSNS), s == DataLinkSource::OdbcDataSource);
    // Both ODBC sources share these fields.
    for (int id : {IDC_LINK_SERVER, IDC_LINK_PORT, IDC_LINK_DATABASE, IDC_LINK_USER, IDC_LINK_PASSWORD})
      ::EnableWindow(GetDlgItem(id), !file);
  }

  // Empty when nothing is selected, as with an empty list.
  std::u16string Chosen(int combo) const {
    CComboBox box(GetDlgItem(combo));
    std::u16string text;
    int sel = box.GetCurSel();
    if (sel >= 0) box.GetLBText(sel, text);
    return text;
  }

  LRESULT OnSource(WORD, WORD, HWND, BOOL&) {
    EnableFields();
    return 0;
  }

  LRESULT OnBrowse(WORD, WORD, HWND, BOOL&) {
    lr::ui::FileDialogOptions options;
    options.title = u"SQLite database file";
    options.fileName = GetDlgItemText(IDC_LINK_FILE);
    options.filters = {{u"SQLite databases", u"*.db;*.sqlite;*.sqlite3"}, {u"All files", u"*"}};
    options.overwritePrompt = false;
    // Without a chosen path the field keeps its text.
    if (auto path = lr::ui::GetOpenFileName(m_hWnd, options)) SetDlgItemText(IDC_LINK_FILE, path->c_str());
    return 0;
  }

  // Reads every field, even those disabled for the chosen source; f.source tells which source is
  // meant.
  LRESULT OnOK(WORD, WORD, HWND, BOOL&) {
    DataLinkFields f;
    f.source = Source();
    f.file = GetDlgItemText(IDC_LINK_FILE);
    f.driver = Chosen(IDC_LINK_DRIVERS);
    f.dsn = Chosen(IDC_LINK_DSNS);
    f.server = GetDlgItemText(IDC_LINK_SERVER);
    f.port = GetDlgItemText(IDC_LINK_PORT);
    f.database = GetDlgItemText(IDC_LINK_DATABASE);
    f.user = GetDlgItemText(IDC_LINK_USER);
    f.password = GetDlgItemText(IDC_LINK_PASSWORD);
    std::u16string why;
    HRESULT hr = TryDataLink(f, &result, &why);
    if (FAILED(hr)) {
      std::u16string text = u"The connection cannot be opened: " + why;
      ::MessageBox(m_hWnd, text.c_str(), kDataLinkCaption, MB_OK | MB_ICONEXCLAMATION);
      // Returning without EndDialog keeps the entries for another try.
      return 0;
    }
    EndDialog(IDOK);
    return 0;
  }

  LRESULT OnCancel(WORD, WORD, HWND, BOOL&) {
    EndDialog(IDCANCEL);
    return 0;
  }
};

}  // namespace

// S_OK when a connection was accepted, S_FALSE on cancel, and E_FAIL when the dialog ended in any
// other way. *result is written only with S_OK.
HRESULT PromptDataLink(HWND owner, DataLinkResult* result) {
  if (result == nullptr) return E_POINTER;
  if (!lr::ui::HasWindowSystem()) return E_UNEXPECTED;
  CDataLinkDlg dlg;
  INT_PTR r = dlg.DoModal(owner);
  if (r == IDOK) {
    *result = std::move(dlg.result);
    return S_OK;
  }
  return r == IDCANCEL ? S_FALSE : E_FAIL;
}

}  // namespace lr::db

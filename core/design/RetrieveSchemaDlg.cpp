// The retrieve-schema and schema-filter dialogs over their templates.
#include "design/RetrieveSchemaDlg.h"

#include "db/datalinkdlg.h"

namespace {

// Connects the controls of the retrieve and filter dialogs to the flow objects, which do the work
// and return the messages shown here. OnGenerate passes RunFilter and itself to
// CRetrieveSchemaFlow::Generate, which calls RunFilter back once the connection is open and its
// string is written. RunFilter opens CSchemaFilterDlg on top and copies its choice out on OK. In
// the filter dialog, list item i and row i of m_flow must stay the same table, as marks are copied
// between them by index.
constexpr int kEdit = 206;
constexpr int kList = 205;

void Show(HWND owner, const std::u16string& text, const char16_t* caption = u"", UINT type = MB_OK) {
  ::MessageBox(owner, text.c_str(), caption, type);
}

}  // namespace

// ---------------------------------------------------------------------------
// CRetrieveSchemaDlg
// ---------------------------------------------------------------------------
CRetrieveSchemaDlg::CRetrieveSchemaDlg(ISchema* schema, const std::u16string& connectionString, void* page)
    : m_schema(schema), m_flow(schema, connectionString), m_page(page) {}

LRESULT CRetrieveSchemaDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_flow.ConnectionString().empty()) SetDlgItemText(kEdit, m_flow.ConnectionString().c_str());
  return TRUE;
}

// Static because FilterDialog is a plain function pointer; self is the dialog that OnGenerate gave
// as context.
int CRetrieveSchemaDlg::RunFilter(void* self, const std::u16string& connectionString, const std::u16string& password,
                                  SchemaFilterChoice* choice) {
  auto* me = static_cast<CRetrieveSchemaDlg*>(self);
  CSchemaFilterDlg filter(me->m_schema, connectionString, password, me->m_page);
  // Any other result, including the -1 of a dialog that could not be created, counts as a cancel
  // and leaves *choice untouched.
  if (filter.DoModal(me->m_hWnd) != IDOK) return IDCANCEL;
  *choice = filter.Choice();
  return IDOK;
}

LRESULT CRetrieveSchemaDlg::OnGenerate(WORD, WORD, HWND, BOOL&) {
  std::u16string message;
  // False with an empty message means that the filter was cancelled: this dialog then stays open
  // and shows nothing.
  if (m_flow.Generate(GetDlgItemText(kEdit), &CRetrieveSchemaDlg::RunFilter, this, &message)) {
    EndDialog(IDOK);
  } else if (!message.empty()) {
    Show(m_hWnd, message);
  }
  return 0;
}

LRESULT CRetrieveSchemaDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

LRESULT CRetrieveSchemaDlg::OnDataLink(WORD, WORD, HWND, BOOL&) {
  lr::db::DataLinkResult link;
  HRESULT hr = lr::db::PromptDataLink(m_hWnd, &link);
  switch (CRetrieveSchemaFlow::ClassifyDataLink(hr)) {
    case CRetrieveSchemaFlow::LinkOutcome::Take:
      // Only the string without its secrets reaches the edit box; the link's password stays in
      // m_flow for Generate.
      SetDlgItemText(kEdit, m_flow.TakeDataLink(link.connectionString, link.password).c_str());
      break;
    case CRetrieveSchemaFlow::LinkOutcome::Nothing:
      break;
    case CRetrieveSchemaFlow::LinkOutcome::Error:
      Show(m_hWnd, u"Error when open data link dialog.");
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// CSchemaFilterDlg
// ---------------------------------------------------------------------------
CSchemaFilterDlg::CSchemaFilterDlg(ISchema* schema, const std::u16string& connectionString,
                                   const std::u16string& password, void*)
    : m_schema(schema), m_connectionString(connectionString), m_password(password) {}

LRESULT CSchemaFilterDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_list = CListViewCtrl(GetDlgItem(kList));
  m_list.InsertColumn(0, u"Tables", LVCFMT_LEFT, 150);
  m_list.InsertColumn(1, u"Type", LVCFMT_LEFT, 100);
  m_list.SetExtendedListViewStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  std::u16string message = m_flow.Init(m_connectionString, m_password);
  const std::vector<SchemaFilterRow>& rows = m_flow.Rows();
  // The rows come sorted and are inserted in that order, which gives the matching indexes that
  // ReadMarks and ShowMarks rely on.
  for (size_t i = 0; i < rows.size(); ++i) {
    int item = m_list.InsertItem(static_cast<int>(i), rows[i].name);
    m_list.SetItemText(item, 1, rows[i].type);
    m_list.SetItemData(item, rows[i].itemData);
    m_list.SetCheckState(item, rows[i].checked);
  }
  // Checked after the list is filled, so a listing that broke off still shows the rows it got, and
  // the dialog stays open.
  if (!message.empty()) {
    bool opened = m_flow.Opened();
    Show(m_hWnd, message, opened ? u"" : u"Error", opened ? MB_OK : MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
  }
  CheckDlgButton(209, m_flow.BoxChecked(209) ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(212, 212, static_cast<int>(m_flow.Radio()));
  return TRUE;
}

void CSchemaFilterDlg::ReadMarks() {
  std::vector<SchemaFilterRow>& rows = m_flow.Rows();
  for (size_t i = 0; i < rows.size(); ++i) rows[i].checked = m_list.GetCheckState(static_cast<int>(i)) != FALSE;
}

void CSchemaFilterDlg::ShowMarks() {
  const std::vector<SchemaFilterRow>& rows = m_flow.Rows();
  for (size_t i = 0; i < rows.size(); ++i) m_list.SetCheckState(static_cast<int>(i), rows[i].checked);
}

LRESULT CSchemaFilterDlg::OnTypeBox(WORD, WORD id, HWND, BOOL&) {
  // Ticks made by hand are only in the list until they are read here. Without this step ShowMarks
  // would undo them: a view ticked by hand would lose its mark on a click on box 209.
  ReadMarks();
  m_flow.SetBox(id, IsDlgButtonChecked(id) == BST_CHECKED);
  ShowMarks();
  return 0;
}

LRESULT CSchemaFilterDlg::OnOK(WORD, WORD, HWND, BOOL&) {
  ReadMarks();
  // Button 213 is not asked: when none of these three is checked, radio stays 0, which
  // JoinsOfRadio maps to JoinsFilter_All.
  UINT radio = 0;
  for (UINT id : {216u, 212u, 214u})
    if (radio == 0 && IsDlgButtonChecked(static_cast<int>(id)) == BST_CHECKED) radio = id;
  m_flow.SetRadio(radio);
  m_flow.SetIncludeKeyColumns(IsDlgButtonChecked(218) == BST_CHECKED);
  // Comes after the marks, the radio and the key box are stored, since it builds m_choice from
  // them; RunFilter reads m_choice once DoModal returns.
  m_flow.Ok(&m_choice);
  EndDialog(IDOK);
  return 0;
}

LRESULT CSchemaFilterDlg::OnCancel(WORD, WORD, HWND, BOOL&) {
  EndDialog(IDCANCEL);
  return 0;
}

// The Schema control's property pages over their dialog templates.
#include "design/SchemaProp.h"

#include "design/PageSupport.h"
#include "design/RetrieveSchema.h"
#include "design/RetrieveSchemaDlg.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace {

// Both property pages work on the first object they were given, which SchemaOf turns into a
// counted ISchema reference, or null if there is no object or it offers no ISchema. The operations
// page runs its dialogs and file calls on that reference under a CFrameModelessGuard, while the
// settings page moves its values between controls and object by way of SqlSettingsValues. Each
// page takes its reference in OnInitDialog and drops it in Deactivate.
CComPtr<ISchema> SchemaOf(IUnknown* object) {
  CComPtr<ISchema> schema;
  if (object) object->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&schema));
  return schema;
}

void ShowMessage(HWND owner, const std::u16string& text) { ::MessageBox(owner, text.c_str(), u"", MB_OK); }

}  // namespace

// ---------------------------------------------------------------------------
// The container frame's modeless windows
// ---------------------------------------------------------------------------
void CFrameModelessGuard::EnableFrameModeless(ISchema* schema, BOOL enable) {
  // The way to the frame is control, client site, in-place site, window context, frame. If any
  // step gives nothing, the function returns without switching anything.
  if (schema == nullptr) return;
  CComPtr<IOleObject> object;
  if (FAILED(schema->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) || !object) return;
  CComPtr<IOleClientSite> site;
  if (FAILED(object->GetClientSite(&site)) || !site) return;
  CComPtr<IOleInPlaceSite> inPlace;
  if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))) || !inPlace) return;
  CComPtr<IOleInPlaceFrame> frame;
  CComPtr<IOleInPlaceUIWindow> doc;
  RECT pos{}, clip{};
  // The size field must be set before GetWindowContext is called. Of the results only the frame is
  // used; the smart pointers release it and the document window.
  OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
  if (FAILED(inPlace->GetWindowContext(&frame, &doc, &pos, &clip, &info)) || !frame) return;
  frame->EnableModeless(enable);
}

CFrameModelessGuard::CFrameModelessGuard(ISchema* schema) : m_schema(schema) { EnableFrameModeless(m_schema, FALSE); }

// Runs on every return from a handler that holds a guard. The frame is looked up afresh and not
// kept, so m_schema must hold the control until here.
CFrameModelessGuard::~CFrameModelessGuard() { EnableFrameModeless(m_schema, TRUE); }

// ---------------------------------------------------------------------------
// CSchemaProp
// ---------------------------------------------------------------------------
LRESULT CSchemaProp::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_schema = SchemaOf(m_ppUnk.empty() ? nullptr : m_ppUnk[0].p);
  return TRUE;
}

STDMETHODIMP CSchemaProp::Deactivate() {
  // The base class goes first, so a handler that runs during its teardown still finds m_schema.
  HRESULT hr = CPropertyPageImpl<CSchemaProp>::Deactivate();
  m_schema.Release();
  return hr;
}

LRESULT CSchemaProp::OnRetrieveSchema(WORD, WORD, HWND, BOOL&) {
  if (!m_schema) return 0;
  // Declared before the dialog, so the dialog object is destroyed first and the guard still holds
  // while an error message is shown.
  CFrameModelessGuard guard(m_schema);
  CRetrieveSchemaDlg dialog(m_schema, CurrentConnectionString(m_schema), this);
  INT_PTR result = dialog.DoModal(m_hWnd);
  // DoModal gives -1 when the dialog cannot be created. This is tested first because -1 also
  // differs from IDCANCEL and would otherwise mark the page dirty.
  if (result == -1) {
    ShowMessage(m_hWnd, FormatDesignMessage(u"ERROR retreiving schema: 0x%08x, %S.", E_FAIL,
                                     u"The dialog cannot be made."));
  } else if (result != IDCANCEL) {
    SetDirty(TRUE);
  }
  return 0;
}

LRESULT CSchemaProp::OnFileOperation(WORD, WORD id, HWND, BOOL&) {
  const SchemaOperation* op = FindSchemaOperation(id);
  if (!m_schema || op == nullptr) return 0;
  CFrameModelessGuard guard(m_schema);
  std::u16string path;
  // The reset skips this block and runs with an empty path.
  if (op->file != SchemaOpFile::None) {
    lr::ui::FileDialogOptions options;
    std::u16string title = ::GetWindowText(GetDlgItem(id));
    // The button's caption serves as the title without its dots: "Load schema..." has 14
    // characters and becomes the 11 of "Load schema". A caption of just three dots is kept.
    if (title.size() > 3 && title.ends_with(u"...")) title.resize(title.size() - 3);
    options.title = title;
    options.fileName = op->defaultName;
    options.overwritePrompt = true;
    std::optional<std::u16string> chosen = op->file == SchemaOpFile::Open
                                               ? lr::ui::GetOpenFileName(::GetActiveWindow(), options)
                                               : lr::ui::GetSaveFileName(::GetActiveWindow(), options);
    // Without a chosen file nothing is called on the control and no message appears.
    if (!chosen) return 0;
    path = *chosen;
  }
  SchemaOperationResult r = RunSchemaOperation(m_schema, *op, path);
  if (r.markedDirty) SetDirty(TRUE);
  ShowMessage(m_hWnd, r.message);
  return 0;
}

// ---------------------------------------------------------------------------
// CSchemaProp2
// ---------------------------------------------------------------------------
LRESULT CSchemaProp2::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  m_schema = SchemaOf(FirstObject());
  // Setting the quote fields' text can send EN_CHANGE, which must not count as a user's edit. The
  // lists are filled before the values are shown, because SetCurSel needs its entry to exist.
  m_initialising = true;
  InitControls();
  SqlSettingsValues values;
  if (SUCCEEDED(ReadSqlSettings(FirstObject(), &values))) ShowValues(values);
  m_initialising = false;
  return TRUE;
}

STDMETHODIMP CSchemaProp2::Deactivate() {
  HRESULT hr = CPropertyPageImpl<CSchemaProp2>::Deactivate();
  m_schema.Release();
  // Back to true, so notifications sent while a next dialog is being built are ignored until
  // OnInitDialog has finished.
  m_initialising = true;
  return hr;
}

void CSchemaProp2::InitControls() {
  for (const SqlSettingBinding& b : kSqlSettingBindings) {
    const char16_t* const* choices = SqlSettingChoices(b.control);
    if (choices == nullptr) continue;
    CComboBox box(GetDlgItem(static_cast<int>(b.control)));
    // For the join and name boxes an entry's position is the setting's value, so entries must stay
    // in list order; a sorting combo box would change their meaning.
    for (const char16_t* const* p = choices; *p; ++p) box.AddString(*p);
  }
}

void CSchemaProp2::ShowValues(const SqlSettingsValues& v) {
  SetDlgItemText(IDC_FORMAT_TRUE, v.boolTrue.c_str());
  SetDlgItemText(IDC_FORMAT_FALSE, v.boolFalse.c_str());
  SetDlgItemText(IDC_FORMAT_DATETIME, v.dateTimeFormat.c_str());
  SetDlgItemText(IDC_FORMAT_DATETIME_SQL, v.dateTimeFormatSQL.c_str());
  SetDlgItemText(IDC_DOUBLE_QUOTE_SUBSTITUTE, v.doubleQuoteSubstitute.c_str());
  SetDlgItemText(IDC_SINGLE_QUOTE_SUBSTITUTE, v.singleQuoteSubstitute.c_str());
  CheckDlgButton(IDC_USE_DOUBLE_QUOTES, v.useDoubleQuotes ? BST_CHECKED : BST_UNCHECKED);
  // An index outside the list clears the selection, and ReadValues then gives -1 for that setting.
  CComboBox(GetDlgItem(IDC_JOIN_TYPE)).SetCurSel(v.joinType);
  CComboBox(GetDlgItem(IDC_RESULT_FIELDS_NAME)).SetCurSel(v.resultFieldsName);
  CComboBox(GetDlgItem(IDC_RESULT_TABLES_NAME)).SetCurSel(v.resultTablesName);
}

SqlSettingsValues CSchemaProp2::ReadValues() const {
  SqlSettingsValues v;
  v.boolTrue = GetDlgItemText(IDC_FORMAT_TRUE);
  v.boolFalse = GetDlgItemText(IDC_FORMAT_FALSE);
  v.dateTimeFormat = GetDlgItemText(IDC_FORMAT_DATETIME);
  v.dateTimeFormatSQL = GetDlgItemText(IDC_FORMAT_DATETIME_SQL);
  v.doubleQuoteSubstitute = GetDlgItemText(IDC_DOUBLE_QUOTE_SUBSTITUTE);
  v.singleQuoteSubstitute = GetDlgItemText(IDC_SINGLE_QUOTE_SUBSTITUTE);
  v.useDoubleQuotes = IsDlgButtonChecked(IDC_USE_DOUBLE_QUOTES) == BST_CHECKED;
  v.joinType = CComboBox(GetDlgItem(IDC_JOIN_TYPE)).GetCurSel();
  v.resultFieldsName = CComboBox(GetDlgItem(IDC_RESULT_FIELDS_NAME)).GetCurSel();
  v.resultTablesName = CComboBox(GetDlgItem(IDC_RESULT_TABLES_NAME)).GetCurSel();
  return v;
}

LRESULT CSchemaProp2::OnSettingChanged(WORD, WORD, HWND, BOOL&) {
  if (!m_initialising) SetDirty(TRUE);
  return 0;
}

STDMETHODIMP CSchemaProp2::Apply() {
  // Without a window there are no controls to read, so nothing is written.
  if (!m_hWnd) {
    SetDirty(FALSE);
    return S_OK;
  }
  std::u16string failed;
  HRESULT hr = WriteSqlSettings(FirstObject(), ReadValues(), &failed);
  if (FAILED(hr) && !failed.empty()) {
    // If ConstDateTimeFormat, the third setting, fails, a later Apply starts again from the first
    // and rewrites the two that had succeeded.
    DesignError e = TakeDesignError(hr);
    ShowMessage(m_hWnd, SqlSettingsApplyMessage(failed, e.hr, e.description));
    return hr;
  }
  SetDirty(FALSE);
  return S_OK;
}

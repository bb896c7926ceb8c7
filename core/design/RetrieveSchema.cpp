// The retrieve and filter dialogs' work apart from their windows.
#include "design/RetrieveSchema.h"

#include <algorithm>
#include <cstdio>

#include "com/comerror.h"
#include "com/comptr.h"
#include "com/create.h"
#include "com/strconv.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "ui/dialogs.h"
#include "xml/dom.h"

namespace {

// Lists a database's tables through ADO and ADOX, keeps the user's choice among them and passes it
// to the Schema control. CRetrieveSchemaFlow::Generate connects, writes the connection string into
// the schema's document, runs the filter dialog through a callback and then calls
// ISchema::Generate. CSchemaFilterFlow holds the state of that filter dialog: Init fills its rows
// from ListTables, and SetBox and Ok work on those rows, so Init comes first. Failures become
// message texts through TakeDesignError and FormatDesignMessage.
std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// The bytes that order a text by its characters' code points.
std::string OrderBytes(const std::u16string& text) {
  // The cut counts UTF-16 units before the conversion, so two texts that differ only after the
  // first 4,095 compare as equal.
  constexpr size_t kLongest = 4095;
  return lr::Utf16ToUtf8Lossy(std::u16string_view(text).substr(0, kLongest));
}

int CompareTexts(const std::u16string& a, const std::u16string& b) {
  // UTF-8 bytes sort in code point order, which UTF-16 units do not: U+FFFD starts with byte EF
  // and sorts before U+1F600, which starts with F0, although the latter's first unit, D83D, is
  // below FFFD.
  int r = OrderBytes(a).compare(OrderBytes(b));
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace

int CompareRows(const SchemaFilterRow& a, const SchemaFilterRow& b) {
  int r = CompareTexts(a.type, b.type);
  return r != 0 ? r : CompareTexts(a.name, b.name);
}

void SortRows(std::vector<SchemaFilterRow>* rows) {
  // Stable, so rows with equal type and name keep their catalogue order.
  std::stable_sort(rows->begin(), rows->end(),
                   [](const SchemaFilterRow& a, const SchemaFilterRow& b) { return CompareRows(a, b) < 0; });
}

void CheckRowsOfType(std::vector<SchemaFilterRow>* rows, bool checked, std::u16string_view type) {
  for (SchemaFilterRow& row : *rows)
    if (row.type == type) row.checked = checked;
}

HRESULT OpenConnection(const std::u16string& connectionString, const std::u16string& password,
                       IDispatch** connection) {
  // After this check the caller's pointer is null on every failure; on success Detach hands over
  // the reference, which the caller must release.
  if (connection == nullptr) return E_POINTER;
  *connection = nullptr;
  CComPtr<IAdoConnection> c;
  HRESULT hr = c.CoCreateInstance(CLSID_Connection, nullptr, CLSCTX_ALL);
  if (FAILED(hr)) return hr;
  if (!c) return E_NOINTERFACE;
  CComBSTR cs(connectionString.c_str());
  CComBSTR pw(password.c_str());
  // An empty password goes as null rather than as an empty string; a password typed into the
  // connection string travels inside cs.
  hr = c->Open(cs, nullptr, password.empty() ? nullptr : pw.m_str, 0);
  if (FAILED(hr)) return hr;
  *connection = c.Detach();
  return S_OK;
}

SchemaFilterListing ListTables(const std::u16string& connectionString, const std::u16string& password) {
  SchemaFilterListing out;
  CComPtr<IDispatch> connection;
  HRESULT hr = OpenConnection(connectionString, password, &connection);
  if (FAILED(hr)) {
    out.error = TakeDesignError(hr);
    out.message = FormatDesignMessage(u"Connection error: 0x%08x", hr);
    return out;
  }
  out.opened = true;
  auto fail = [&](HRESULT failure) {
    // The description has to be taken first, since the message below is built from it.
    out.error = TakeDesignError(failure);
    out.message = FormatDesignMessage(u"Error: 0x%08x\n%s", failure, out.error.description);
  };
  CComPtr<IAdoxCatalog> catalog;
  hr = catalog.CoCreateInstance(CLSID_Catalog, nullptr, CLSCTX_ALL);
  if (FAILED(hr)) {
    fail(hr);
    return out;
  }
  CComVariant active(connection.p);
  CComPtr<IAdoxTables> tables;
  LONG count = 0;
  // The chain stops at the first failing step, so hr holds that step's code when fail reports it.
  if (FAILED(hr = catalog->put_ActiveConnection(active)) || FAILED(hr = catalog->get_Tables(&tables)) ||
      FAILED(hr = tables->get_Count(&count))) {
    fail(hr);
    return out;
  }
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IAdoxTable> table;
    CComBSTR name, type;
    if (FAILED(hr = tables->get_Item(CComVariant(i), &table)) || FAILED(hr = table->get_Name(&name)) ||
        FAILED(hr = table->get_Type(&type))) {
      fail(hr);
      // Leaves the loop but not the function: the rows read so far are still sorted and returned
      // with the message.
      break;
    }
    // Sorting moves the rows, so each carries its catalogue index along: index 0 is stored as 5,
    // index 3 as 8.
    out.rows.push_back({Text(name), Text(type), i + 5, false});
  }
  SortRows(&out.rows);
  return out;
}

void TakeFilterChoice(const std::vector<SchemaFilterRow>& rows, ::JoinsFilter joins, bool includeKeyColumns,
                      SchemaFilterChoice* choice) {
  choice->tables.clear();
  for (const SchemaFilterRow& row : rows)
    if (row.checked) choice->tables.push_back(row.name);
  choice->joins = joins;
  choice->includeKeyColumns = includeKeyColumns ? 1 : 0;
}

std::u16string BuildTablesFilter(const std::vector<std::u16string>& tables) {
  std::u16string filter;
  for (const std::u16string& name : tables) {
    // "A" and "B" give "A,B,", with the comma after the last name too; no names give an empty
    // text.
    filter += name;
    filter += u',';
  }
  return filter;
}

namespace {

CComPtr<IXMLDOMElement> DocumentElement(ISchema* schema) {
  CComPtr<IDispatch> disp;
  // A null schema, a failed call and a control without a document all end as null, which
  // CurrentConnectionString turns into an empty text.
  if (schema == nullptr || FAILED(schema->get_Schema(&disp)) || !disp) return nullptr;
  CComQIPtr<IXMLDOMDocument> doc(disp.p);
  CComPtr<IXMLDOMElement> root;
  if (doc) doc->get_documentElement(&root);
  return root;
}

}  // namespace

std::u16string CurrentConnectionString(ISchema* schema) {
  CComPtr<IXMLDOMElement> root = DocumentElement(schema);
  if (!root) return {};
  CComVariant value;
  // Compared with S_OK because a missing attribute gives S_FALSE, which FAILED would let through.
  if (root->getAttribute(CComBSTR(u"connectionString"), &value) != S_OK || value.vt != VT_BSTR) return {};
  return Text(value.bstrVal);
}

HRESULT WriteConnectionString(ISchema* schema, const std::u16string& connectionString) {
  if (schema == nullptr) return E_POINTER;
  CComPtr<IDispatch> disp;
  HRESULT hr = schema->get_Schema(&disp);
  if (FAILED(hr)) return hr;
  CComQIPtr<IXMLDOMDocument> doc(disp.p);
  if (!doc) return E_NOINTERFACE;
  CComPtr<IXMLDOMElement> root;
  hr = doc->get_documentElement(&root);
  if (FAILED(hr)) return hr;
  // A document without a root element answers with a success code and a null pointer, so this
  // needs its own check after FAILED.
  if (!root) return lr::ReportError(u"Schema", u"schema not loaded.", IID_ISchema, LR_HR(0x80000001));
  return root->setAttribute(CComBSTR(u"connectionString"),
                            CComVariant(lr::db::RemoveConnectionSecrets(connectionString).c_str()));
}

HRESULT GenerateFromChoice(ISchema* schema, IDispatch* connection, const SchemaFilterChoice& choice) {
  if (schema == nullptr) return E_POINTER;
  CComBSTR filter(BuildTablesFilter(choice.tables).c_str());
  return schema->Generate(connection, filter, choice.joins,
                          choice.includeKeyColumns == 1 ? VARIANT_TRUE : VARIANT_FALSE);
}

// ---------------------------------------------------------------------------
// The retrieve dialog's steps
// ---------------------------------------------------------------------------
CRetrieveSchemaFlow::CRetrieveSchemaFlow(ISchema* schema, std::u16string connectionString)
    : m_schema(schema), m_connectionString(lr::db::RemoveConnectionSecrets(connectionString)) {}

CRetrieveSchemaFlow::LinkOutcome CRetrieveSchemaFlow::ClassifyDataLink(HRESULT hr) {
  constexpr HRESULT kDbCanceled = LR_HR(0x80040E4E);
  constexpr HRESULT kErrorCancelled = LR_HR(0x800704C7);
  // Tests for S_OK itself, not SUCCEEDED, because S_FALSE is a success code as well and must not
  // take a result.
  if (hr == S_OK) return LinkOutcome::Take;
  if (hr == S_FALSE || hr == kDbCanceled || hr == kErrorCancelled || hr == E_FAIL) return LinkOutcome::Nothing;
  return LinkOutcome::Error;
}

const std::u16string& CRetrieveSchemaFlow::TakeDataLink(const std::u16string& connectionString,
                                                        const std::u16string& password) {
  m_connectionString = lr::db::RemoveConnectionSecrets(connectionString);
  // Remembers exactly what the edit box will show, so that Generate can tell by comparison whether
  // the link's password still belongs to the text.
  m_linkString = m_connectionString;
  m_linkPassword = password;
  return m_connectionString;
}

bool CRetrieveSchemaFlow::Generate(const std::u16string& text, FilterDialog filter, void* context,
                                   std::u16string* message) {
  message->clear();
  if (text.empty()) {
    *message = u"Error: connection string not specified.";
    return false;
  }
  // The typed text connects; what is kept of it has no secret.
  const std::u16string password = text == m_linkString ? m_linkPassword : std::u16string();
  // The kept string changes here even if a later step fails or the filter is cancelled.
  m_connectionString = lr::db::RemoveConnectionSecrets(text);
  auto fail = [&](HRESULT hr) {
    DesignError e = TakeDesignError(hr);
    *message = FormatDesignMessage(u"ERROR retreiving schema: 0x%08x, %S.", e.hr, e.description);
    return false;
  };
  CComPtr<IDispatch> connection;
  HRESULT hr = OpenConnection(text, password, &connection);
  if (FAILED(hr)) return fail(hr);
  // Written before the filter dialog runs, so the attribute keeps the new string even when the
  // user cancels there.
  hr = WriteConnectionString(m_schema, text);
  if (FAILED(hr)) return fail(hr);
  // The filter gets a copy that starts from the last accepted choice; a cancel drops the copy and
  // leaves m_choice alone.
  SchemaFilterChoice choice = m_choice;
  if (filter == nullptr || filter(context, text, password, &choice) != IDOK) return false;
  // Stored before generating, so the choice survives a failure of the next step.
  m_choice = std::move(choice);
  hr = GenerateFromChoice(m_schema, connection, m_choice);
  if (FAILED(hr)) return fail(hr);
  return true;
}

// ---------------------------------------------------------------------------
// The filter dialog's state
// ---------------------------------------------------------------------------
namespace {

// Maps a box id to its place in m_boxes: 209 is 0, 210 is 1 and 211 is 2.
constexpr UINT kFirstTypeBox = 209;

}  // namespace

const char16_t* CSchemaFilterFlow::TypeOfBox(UINT box) {
  switch (box) {
    case 209: return u"TABLE";
    case 210: return u"VIEW";
    case 211: return u"SYSTEM TABLE";
    default: return nullptr;
  }
}

::JoinsFilter CSchemaFilterFlow::JoinsOfRadio(UINT radio) {
  switch (radio) {
    case 216: return JoinsFilter_NoJoins;
    case 212: return JoinsFilter_Foreign;
    case 214: return JoinsFilter_ExternalForeign;
    default: return JoinsFilter_All;
  }
}

std::u16string CSchemaFilterFlow::Init(const std::u16string& connectionString, const std::u16string& password) {
  SchemaFilterListing listing = ListTables(connectionString, password);
  m_rows = std::move(listing.rows);
  m_opened = listing.opened;
  // On failure the rows are already stored, but no box is ticked by this call and m_radio is not
  // set.
  if (!listing.message.empty()) return listing.message;
  m_radio = 212;
  // Needs m_rows filled, because it also ticks each row of type "TABLE".
  SetBox(209, true);
  return {};
}

bool CSchemaFilterFlow::BoxChecked(UINT box) const {
  // The type test guards the index: id 212 would give 3, past the end of the three boxes.
  return TypeOfBox(box) != nullptr && m_boxes[box - kFirstTypeBox];
}

void CSchemaFilterFlow::SetBox(UINT box, bool checked) {
  const char16_t* type = TypeOfBox(box);
  if (type == nullptr) return;
  m_boxes[box - kFirstTypeBox] = checked;
  // Overwrites the marks of all rows of this type, including ones the user set one by one; other
  // types keep theirs.
  CheckRowsOfType(&m_rows, checked, type);
}

void CSchemaFilterFlow::Ok(SchemaFilterChoice* choice) const {
  TakeFilterChoice(m_rows, JoinsOfRadio(m_radio), m_keys, choice);
}

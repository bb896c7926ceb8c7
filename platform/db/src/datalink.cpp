// The data link: listing what the ODBC driver manager knows, building a
// connection string from the designer's fields and trying it.
#include "db/datalink.h"

#include "com/comptr.h"
#include "com/create.h"
#include "com/errorinfo.h"
#include "com/wrappers.h"
#include "db/ado.h"
#include "odbc_list.h"

namespace lr::db {
namespace {

// Turns the designer's fields into a connection string and proves it by opening and closing a
// connection with it. The password never enters the built string: it goes to the connection as a
// separate argument and comes back in its own result field. Values are put in braces where their
// characters could otherwise end the entry or be read as quoting.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool NeedsQuoting(const std::u16string& v) {
  if (v.empty()) return false;
  if (IsBlank(v.front()) || IsBlank(v.back())) return true;
  for (char16_t c : v)
    if (c == u';' || c == u'{' || c == u'}' || c == u'"' || c == u'\'' || c == u'=') return true;
  return false;
}

// A value between braces, a closing brace in it written twice: what both
// the driver manager and the layer's own reader take as one value.
std::u16string Braced(const std::u16string& v) {
  std::u16string out = u"{";
  for (char16_t c : v) {
    out += c;
    if (c == u'}') out += c;
  }
  return out + u"}";
}

std::u16string Value(const std::u16string& v) { return NeedsQuoting(v) ? Braced(v) : v; }

// An empty value adds nothing, so optional fields need no test by the caller. No separator is
// written before the first entry.
void Append(std::u16string* out, const char16_t* key, const std::u16string& value) {
  if (value.empty()) return;
  if (!out->empty()) *out += u';';
  *out += key;
  *out += u'=';
  *out += Value(value);
}

// The text with every occurrence of the secret replaced, for messages.
std::u16string Scrub(std::u16string text, const std::u16string& secret) {
  if (secret.empty()) return text;
  // The search goes on behind the three stars just written. Otherwise a secret that itself
  // consists of stars would be found again in its own replacement, without end.
  for (size_t at = text.find(secret); at != std::u16string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), u"***");
  return text;
}

}  // namespace

std::vector<std::u16string> OdbcDrivers() { return ListOdbcDrivers(); }

std::vector<OdbcDataSource> OdbcDataSources() {
  std::vector<OdbcDataSource> out;
  for (auto& [name, driver] : ListOdbcDataSources()) out.push_back({std::move(name), std::move(driver)});
  return out;
}

// An empty result means that the field the source depends on (file, driver or data source name) is
// not filled in; TryDataLink relies on this. A SQLite string ends after the file, while both ODBC
// sources go on to the server fields.
std::u16string BuildConnectionString(const DataLinkFields& f) {
  std::u16string out;
  switch (f.source) {
    case DataLinkSource::SqliteFile:
      if (f.file.empty()) return out;
      out = u"Provider=SQLite";
      Append(&out, u"Data Source", f.file);
      return out;
    case DataLinkSource::OdbcDriver:
      if (f.driver.empty()) return out;
      out = u"Driver=" + Braced(f.driver);
      break;
    case DataLinkSource::OdbcDataSource:
      if (f.dsn.empty()) return out;
      Append(&out, u"DSN", f.dsn);
      break;
  }
  Append(&out, u"Server", f.server);
  Append(&out, u"Port", f.port);
  Append(&out, u"Database", f.database);
  Append(&out, u"UID", f.user);
  return out;
}

// The result is written only on success, so after a failure it still holds what the caller had in
// it. When memory runs out, the message may be left empty.
HRESULT TryDataLink(const DataLinkFields& fields, DataLinkResult* result, std::u16string* message) {
  if (result == nullptr || message == nullptr) return E_POINTER;
  message->clear();
  try {
    std::u16string text = BuildConnectionString(fields);
    if (text.empty()) {
      *message = fields.source == DataLinkSource::SqliteFile ? u"No database file is chosen."
                 : fields.source == DataLinkSource::OdbcDriver ? u"No ODBC driver is chosen."
                                                               : u"No ODBC data source is chosen.";
      return E_INVALIDARG;
    }
    CComPtr<IAdoConnection> connection;
    HRESULT hr = connection.CoCreateInstance(u"ADODB.Connection");
    if (SUCCEEDED(hr) && !connection) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
      CComBSTR cs(text.c_str());
      CComBSTR password(fields.password.c_str());
      hr = connection->Open(cs, nullptr, fields.password.empty() ? nullptr : password.m_str, -1);
      if (SUCCEEDED(hr)) connection->Close();
    }
    if (FAILED(hr)) {
      CComPtr<IErrorInfo> info;
      CComBSTR description;
      // GetErrorInfo hands over the thread's error object and clears it, so it can be fetched only
      // once per failure.
      if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&description);
      std::u16string why = description ? std::u16string(description.m_str, description.Length()) : u"";
      if (why.empty()) why = u"The connection cannot be opened.";
      *message = Scrub(why, fields.password);
      return hr;
    }
    result->connectionString = std::move(text);
    result->password = fields.password;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace lr::db

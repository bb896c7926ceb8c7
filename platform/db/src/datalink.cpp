// The data link: listing what the ODBC driver manager knows, building a
// connection string from the designer's fields and trying it.
#include "db/datalink.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "com/comptr.h"
#include "com/create.h"
#include "com/errorinfo.h"
#include "com/wrappers.h"
#include "db/ado.h"

namespace lr::db {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager speaks UTF-16");

std::u16string FromW(const SQLWCHAR* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// An environment handle of ODBC 3 for the listing functions.
class Environment {
 public:
  Environment() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) env_ = SQL_NULL_HENV;
    if (env_) SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  ~Environment() {
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  SQLHENV get() const { return env_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
};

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
  for (size_t at = text.find(secret); at != std::u16string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), u"***");
  return text;
}

}  // namespace

std::vector<std::u16string> OdbcDrivers() {
  std::vector<std::u16string> out;
  Environment env;
  if (!env.get()) return out;
  SQLWCHAR name[512];
  SQLWCHAR attributes[2048];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    SQLRETURN rc = SQLDriversW(env.get(), direction, name, 512, &nameLength, attributes, 2048, &attributesLength);
    if (!SQL_SUCCEEDED(rc)) break;
    out.push_back(FromW(name));
  }
  return out;
}

std::vector<OdbcDataSource> OdbcDataSources() {
  std::vector<OdbcDataSource> out;
  Environment env;
  if (!env.get()) return out;
  SQLWCHAR name[512];
  SQLWCHAR driver[512];
  SQLSMALLINT nameLength = 0, driverLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    SQLRETURN rc = SQLDataSourcesW(env.get(), direction, name, 512, &nameLength, driver, 512, &driverLength);
    if (!SQL_SUCCEEDED(rc)) break;
    out.push_back({FromW(name), FromW(driver)});
  }
  return out;
}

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

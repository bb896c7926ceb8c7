#include "sqloutput.h"

#include "com/wrappers.h"

namespace lrhost {

namespace {

// A date in the form the sample database stores its dates, between single
// quotes: in a picture a doubled apostrophe inside a literal stands for one.
constexpr char16_t kQuotedIsoDate[] = u"''''yyyy-MM-dd''''";

const SqlSettings kSqlite{kQuotedIsoDate, u"1", u"0", true};
// PostgreSQL takes no square brackets around names.
const SqlSettings kPostgreSql{kQuotedIsoDate, u"TRUE", u"FALSE", false};

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

const SqlSettings kDefaultSqlSettings{u"", u"-1", u"0", true};

const SqlSettings& SqlSettingsFor(std::u16string_view dbmsName) {
  if (EqualNoCase(dbmsName, u"SQLite")) return kSqlite;
  if (EqualNoCase(dbmsName, u"PostgreSQL")) return kPostgreSql;
  return kDefaultSqlSettings;
}

std::u16string DbmsName(IAdoConnection* connection) {
  CComPtr<IAdoProperties> properties;
  CComPtr<IAdoProperty> property;
  CComVariant value;
  if (!connection || FAILED(connection->get_Properties(&properties)) || !properties ||
      FAILED(properties->get_Item(CComVariant(u"DBMS Name"), &property)) || !property ||
      FAILED(property->get_Value(&value)) || FAILED(value.ChangeType(VT_BSTR))) {
    // A connection that tells nothing of itself is no error here.
    SetErrorInfo(0, nullptr);
    return {};
  }
  return std::u16string(value.bstrVal ? value.bstrVal : u"", SysStringLen(value.bstrVal));
}

HRESULT ApplySqlSettings(ISchema* schema, const SqlSettings& settings) {
  if (!schema) return E_POINTER;
  HRESULT hr = schema->put_ConstDateTimeFormatSQL(CComBSTR(settings.dateTimeFormatSQL));
  if (SUCCEEDED(hr)) hr = schema->put_ConstBoolTrue(CComBSTR(settings.boolTrue));
  if (SUCCEEDED(hr)) hr = schema->put_ConstBoolFalse(CComBSTR(settings.boolFalse));
  if (SUCCEEDED(hr)) hr = schema->put_UseSquareBrackets(settings.squareBrackets ? VARIANT_TRUE : VARIANT_FALSE);
  return hr;
}

std::u16string StatementText(std::u16string_view sql) {
  std::u16string text;
  text.reserve(sql.size() + 3);
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == u'\r' && i + 1 < sql.size() && sql[i + 1] == u'\n') continue;
    text += sql[i];
  }
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\n')) text.pop_back();
  if (text.empty()) return text;
  return text + u";\n\n";
}

}  // namespace lrhost

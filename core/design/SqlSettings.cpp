// Reading and writing the SQL settings page's ten settings.
#include "design/SqlSettings.h"

#include "com/comptr.h"
#include "com/dispname.h"
#include "com/varconv.h"
#include "com/wrappers.h"
#include "lr_i.h"
#include "design/PageSupport.h"

// Moves ten settings between a plain struct and the control's properties, by name and in the order
// of this table. The position also decides the type: 0 to 5 are texts, 6 is the flag and 7 to 9
// are numbers. ReadSqlSettings and WriteSqlSettings both rely on that split and on member lists in
// the same order, so a row that moves here must move there too.
const SqlSettingBinding kSqlSettingBindings[10] = {
    {IDC_FORMAT_TRUE, u"ConstBoolTrue", 28},
    {IDC_FORMAT_FALSE, u"ConstBoolFalse", 29},
    {IDC_FORMAT_DATETIME, u"ConstDateTimeFormat", 24},
    {IDC_FORMAT_DATETIME_SQL, u"ConstDateTimeFormatSQL", 25},
    {IDC_DOUBLE_QUOTE_SUBSTITUTE, u"ConstDoubleQuoteSubstitute", 20},
    {IDC_SINGLE_QUOTE_SUBSTITUTE, u"ConstSingleQuoteSubstitute", 22},
    {IDC_USE_DOUBLE_QUOTES, u"ConstUseDoubleQuotes", 23},
    {IDC_JOIN_TYPE, u"JoinType", 26},
    {IDC_RESULT_FIELDS_NAME, u"ResultFieldsName", 19},
    {IDC_RESULT_TABLES_NAME, u"ResultTablesName", 18},
};

namespace {

const char16_t* const kTrueChoices[] = {u"True", u"1", u"-1", nullptr};
const char16_t* const kFalseChoices[] = {u"False", u"0", nullptr};
// The chosen text is what gets stored, not its position, so the order of these entries matters
// only for display.
const char16_t* const kDateTimeChoices[] = {u"SHORTDATEFORMAT", u"LONGDATEFORMAT", u"TIMEFORMAT",
                                            u"MM/dd/yy",        u"MM/dd/yyyy",     u"MM/dd/yy hh:mm:ss",
                                            u"dd/MM/yy",        u"dd/MM/yyyy",     u"dd/MM/yy hh:mm:ss",
                                            nullptr};
const char16_t* const kDateTimeSQLChoices[] = {u"#MM/dd/yy#",
                                               u"#MM/dd/yyyy#",
                                               u"#MM/dd/yy hh:mm:ss#",
                                               u"#dd/MM/yy#",
                                               u"#dd/MM/yyyy#",
                                               u"#dd/MM/yy hh:mm:ss#",
                                               u"''''MM/dd/yy''''",
                                               u"''''MM/dd/yyyy''''",
                                               u"''''MM/dd/yy hh:mm:ss''''",
                                               u"''''dd/MM/yy''''",
                                               u"''''dd/MM/yyyy''''",
                                               u"''''dd/MM/yy hh:mm:ss''''",
                                               nullptr};
// Here the position is the value written: 0 is InnerJoin, 1 is InnerJoinBraces and 2 is OldStyle.
// Reordering would change what existing numbers mean.
const char16_t* const kJoinChoices[] = {u"InnerJoin", u"InnerJoinBraces", u"OldStyle", nullptr};
const char16_t* const kNameChoices[] = {u"DBName", u"Alias", nullptr};

// Uses the BSTR's own length, so embedded nulls are kept; a null BSTR becomes an empty string.
std::u16string Text(BSTR s) { return s ? std::u16string(s, SysStringLen(s)) : std::u16string(); }

// The object's IDispatch when it is a Schema control.
CComPtr<IDispatch> SchemaDispatch(IUnknown* object) {
  if (object == nullptr) return nullptr;
  CComPtr<ISchema> schema;
  // ISchema is asked for only as proof of the object's kind; the property calls go through
  // IDispatch. Callers turn a null result into E_FAIL.
  if (FAILED(object->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&schema))) || !schema) return nullptr;
  CComPtr<IDispatch> disp;
  object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  return disp;
}

HRESULT Get(IDispatch* disp, const char16_t* name, VARTYPE vt, VARIANT* value) {
  CComVariant result;
  HRESULT hr = lr::GetPropertyByName(disp, name, &result);
  if (FAILED(hr)) return hr;
  // Converts in place, which VariantChangeType allows, so a property that arrives as the string
  // "2" still becomes the number 2 for VT_I4.
  hr = VariantChangeType(&result, &result, 0, vt);
  if (FAILED(hr)) return hr;
  // VariantCopy clears its target first, so *value must already be an initialised variant; the
  // caller owns the copy.
  return VariantCopy(value, &result);
}

// The VARIANT arrives as a shallow copy, so the caller's CComVariant still owns any string in it
// and frees it.
HRESULT Put(IDispatch* disp, const char16_t* name, VARIANT value) { return lr::PutPropertyByName(disp, name, value); }

}  // namespace

const char16_t* const* SqlSettingChoices(UINT control) {
  switch (control) {
    case IDC_FORMAT_TRUE: return kTrueChoices;
    case IDC_FORMAT_FALSE: return kFalseChoices;
    case IDC_FORMAT_DATETIME: return kDateTimeChoices;
    case IDC_FORMAT_DATETIME_SQL: return kDateTimeSQLChoices;
    case IDC_JOIN_TYPE: return kJoinChoices;
    case IDC_RESULT_FIELDS_NAME:
    case IDC_RESULT_TABLES_NAME: return kNameChoices;
    default: return nullptr;
  }
}

HRESULT ReadSqlSettings(IUnknown* object, SqlSettingsValues* values) {
  if (values == nullptr) return E_POINTER;
  CComPtr<IDispatch> disp = SchemaDispatch(object);
  if (!disp) return E_FAIL;
  CComVariant v[10];
  for (int i = 0; i < 10; ++i) {
    // Position 3 asks for VT_BSTR, 6 for VT_BOOL and 8 for VT_I4, which is what makes the direct
    // reads of bstrVal, boolVal and lVal below valid.
    VARTYPE vt = i < 6 ? VT_BSTR : i == 6 ? VT_BOOL : VT_I4;
    HRESULT hr = Get(disp, kSqlSettingBindings[i].name, vt, &v[i]);
    if (FAILED(hr)) return hr;
  }
  SqlSettingsValues read;
  std::u16string* texts[] = {&read.boolTrue,          &read.boolFalse,
                             &read.dateTimeFormat,    &read.dateTimeFormatSQL,
                             &read.doubleQuoteSubstitute, &read.singleQuoteSubstitute};
  for (int i = 0; i < 6; ++i) *texts[i] = Text(v[i].bstrVal);
  read.useDoubleQuotes = v[6].boolVal == VARIANT_TRUE;
  read.joinType = v[7].lVal;
  read.resultFieldsName = v[8].lVal;
  read.resultTablesName = v[9].lVal;
  *values = std::move(read);
  return S_OK;
}

HRESULT WriteSqlSettings(IUnknown* object, const SqlSettingsValues& values, std::u16string* failed) {
  // Cleared first, so a name found here afterwards means that a put failed.
  if (failed) failed->clear();
  CComPtr<IDispatch> disp = SchemaDispatch(object);
  if (!disp) return E_FAIL;
  const std::u16string* texts[] = {&values.boolTrue,          &values.boolFalse,
                                   &values.dateTimeFormat,    &values.dateTimeFormatSQL,
                                   &values.doubleQuoteSubstitute, &values.singleQuoteSubstitute};
  for (int i = 0; i < 10; ++i) {
    CComVariant v;
    if (i < 6) {
      v = CComVariant(texts[i]->c_str());
    } else if (i == 6) {
      // The variant starts as VT_EMPTY, so its type can be set by hand with nothing to free.
      // VARIANT_TRUE is -1, not 1.
      v.vt = VT_BOOL;
      v.boolVal = values.useDoubleQuotes ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      v = CComVariant(i == 7 ? values.joinType : i == 8 ? values.resultFieldsName : values.resultTablesName);
    }
    HRESULT hr = Put(disp, kSqlSettingBindings[i].name, v);
    if (FAILED(hr)) {
      if (failed) *failed = kSqlSettingBindings[i].name;
      return hr;
    }
  }
  // Reached only after all ten puts succeeded. The object cannot be null here, because
  // SchemaDispatch has already accepted it.
  CComPtr<ISchema> schema;
  object->QueryInterface(IID_ISchema, reinterpret_cast<void**>(&schema));
  MarkSchemaDirty(schema);
  return S_OK;
}

std::u16string SqlSettingsApplyMessage(const std::u16string& setting, HRESULT hr, const std::u16string& description) {
  std::u16string_view why(description);
  // The pattern below ends in its own period, so one is dropped from the description: "Type
  // mismatch." would otherwise end in two.
  if (!why.empty() && why.back() == u'.') why.remove_suffix(1);
  // The setting's name becomes part of the format pattern, so it must contain no percent sign; the
  // names in the table have none.
  return FormatDesignMessage(u"ERROR applying " + setting + u": 0x%08x, %S.", hr, why);
}

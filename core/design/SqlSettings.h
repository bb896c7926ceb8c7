// The ten output settings of the SQL settings page, apart from its
// windows: which control shows which setting, the lists the combo boxes
// offer, and the reading and writing of the settings by property name
// through the Schema control's IDispatch.
#pragma once

#include <string>

#include "com/com.h"

// The values as the page's controls hold them.
struct SqlSettingsValues {
  std::u16string boolTrue;              // 219 ConstBoolTrue
  std::u16string boolFalse;             // 220 ConstBoolFalse
  std::u16string dateTimeFormat;        // 222 ConstDateTimeFormat
  std::u16string dateTimeFormatSQL;     // 223 ConstDateTimeFormatSQL
  std::u16string doubleQuoteSubstitute; // 227 ConstDoubleQuoteSubstitute
  std::u16string singleQuoteSubstitute; // 228 ConstSingleQuoteSubstitute
  bool useDoubleQuotes = false;         // 221 ConstUseDoubleQuotes
  LONG joinType = 0;                    // 224 JoinType (-1: no entry selected)
  LONG resultFieldsName = 0;            // 225 ResultFieldsName
  LONG resultTablesName = 0;            // 226 ResultTablesName
};

// The control ids of dialog 159.
enum : UINT {
  IDC_FORMAT_TRUE = 219,
  IDC_FORMAT_FALSE = 220,
  IDC_USE_DOUBLE_QUOTES = 221,
  IDC_FORMAT_DATETIME = 222,
  IDC_FORMAT_DATETIME_SQL = 223,
  IDC_JOIN_TYPE = 224,
  IDC_RESULT_FIELDS_NAME = 225,
  IDC_RESULT_TABLES_NAME = 226,
  IDC_DOUBLE_QUOTE_SUBSTITUTE = 227,
  IDC_SINGLE_QUOTE_SUBSTITUTE = 228,
};

// One setting of the page: its control, property name and DISPID.
struct SqlSettingBinding {
  UINT control;
  const char16_t* name;
  DISPID dispid;
};
// The ten in the order they are read and written.
extern const SqlSettingBinding kSqlSettingBindings[10];

// The entries of a combo box of the page (a null entry ends each list);
// null for a control that is no combo box.
const char16_t* const* SqlSettingChoices(UINT control);

// Reads the ten settings of the object's first IDispatch by name, all of
// them before *values is touched. E_FAIL when the object offers no
// ISchema; a failing read or conversion gives its HRESULT and leaves
// *values untouched.
HRESULT ReadSqlSettings(IUnknown* object, SqlSettingsValues* values);

// Writes the ten settings by name in order and marks the Schema control
// dirty. E_FAIL when the object offers no ISchema. The first failing put
// stops the writing (the settings before it stay written): its HRESULT is
// returned with *failed naming the setting and the thread's error
// information left as the put gave it.
HRESULT WriteSqlSettings(IUnknown* object, const SqlSettingsValues& values, std::u16string* failed);

// The message of an Apply whose writing stopped at a setting: it names the
// setting and gives the error, as "ERROR applying ConstBoolTrue: 0x%08x,
// %S.".
std::u16string SqlSettingsApplyMessage(const std::u16string& setting, HRESULT hr, const std::u16string& description);

// The SQL text as the database the schema came from reads it: the Schema
// control's output settings for that database, and the statement as Run
// hands it out.
#pragma once

#include <string>
#include <string_view>

#include "com/com.h"
#include "db/ado.h"
#include "lr_i.h"

namespace lrhost {

// The Schema control's settings that decide whether a database reads the
// statement as meant: how date and boolean constants are written, and
// whether names go between square brackets.
struct SqlSettings {
  const char16_t* dateTimeFormatSQL;  // a date picture; it holds its own quotes
  const char16_t* boolTrue;
  const char16_t* boolFalse;
  bool squareBrackets;
};

// The control's own defaults: what a saved schema document gets, and a
// database of a kind not known here.
extern const SqlSettings kDefaultSqlSettings;

// The settings for a database system by the name it reports of itself
// ("SQLite", "PostgreSQL"; ASCII case does not count); the defaults for
// any other name.
const SqlSettings& SqlSettingsFor(std::u16string_view dbmsName);

// The name of the database system behind an open connection (its "DBMS
// Name" property); empty when it reports none.
std::u16string DbmsName(IAdoConnection* connection);

// Puts the settings into the Schema control through its own properties, so
// that they go into the form file with it and the SQL page shows them.
HRESULT ApplySqlSettings(ISchema* schema, const SqlSettings& settings);

// A statement as Run prints it and the SQL pane shows it: line feeds for
// line ends, a semicolon after the last word, then a blank line; empty
// when there is no statement.
std::u16string StatementText(std::u16string_view sql);

}  // namespace lrhost

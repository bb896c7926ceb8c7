// What the ODBC driver manager lists: plain types only, for the same
// reason as catalog.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lr::db {

// The drivers of odbcinst.ini, in the driver manager's order.
std::vector<std::u16string> ListOdbcDrivers();
// The data source names (user and system) with the driver each names.
std::vector<std::pair<std::u16string, std::u16string>> ListOdbcDataSources();

}  // namespace lr::db

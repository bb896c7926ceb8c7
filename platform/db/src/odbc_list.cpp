// Listing the drivers and data source names of the ODBC driver manager.
#include "odbc_list.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace lr::db {
namespace {

// Lists the ODBC drivers and data source names as UTF-16 strings. Both functions make a
// short-lived environment handle, return an empty list without one, and otherwise fetch first and
// next entries until a call no longer succeeds. An error ends a listing just as its normal end
// does, so the caller gets the entries read so far. The assertion backs the pointer cast in FromW.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager speaks UTF-16");

std::u16string FromW(const SQLWCHAR* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// An environment handle of ODBC 3 for the listing functions.
class Environment {
 public:
  Environment() {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) env_ = SQL_NULL_HENV;
    // The version has to be declared before the first listing call, which the driver manager
    // otherwise refuses as out of sequence.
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

}  // namespace

std::vector<std::u16string> ListOdbcDrivers() {
  std::vector<std::u16string> out;
  Environment env;
  if (!env.get()) return out;
  SQLWCHAR name[512];
  SQLWCHAR attributes[2048];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    SQLRETURN rc = SQLDriversW(env.get(), direction, name, 512, &nameLength, attributes, 2048, &attributesLength);
    // SQL_SUCCESS_WITH_INFO passes too, so a name over 511 characters comes back cut.
    if (!SQL_SUCCEEDED(rc)) break;
    out.push_back(FromW(name));
  }
  return out;
}

std::vector<std::pair<std::u16string, std::u16string>> ListOdbcDataSources() {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  Environment env;
  if (!env.get()) return out;
  SQLWCHAR name[512];
  SQLWCHAR driver[512];
  SQLSMALLINT nameLength = 0, driverLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    SQLRETURN rc = SQLDataSourcesW(env.get(), direction, name, 512, &nameLength, driver, 512, &driverLength);
    if (!SQL_SUCCEEDED(rc)) break;
    out.emplace_back(FromW(name), FromW(driver));
  }
  return out;
}

}  // namespace lr::db

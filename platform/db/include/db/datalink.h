// The data link: what a designer fills in to reach a database, turned into
// a connection string of the two kinds of source the layer reads (a SQLite
// file, an ODBC driver or data source name), tried before it is handed
// out. The connection string it hands out never holds the password: the
// password travels beside it, to be given to Connection.Open as its
// password argument, and is never written into the string.
#pragma once

#include <string>
#include <vector>

#include "com/types.h"

namespace lr::db {

// An ODBC data source name and the driver it names.
struct OdbcDataSource {
  std::u16string name;
  std::u16string driver;
};

// The drivers the ODBC driver manager lists (odbcinst.ini), in its order.
std::vector<std::u16string> OdbcDrivers();
// The data source names it lists, user and system ones, in its order.
std::vector<OdbcDataSource> OdbcDataSources();

enum class DataLinkSource { SqliteFile, OdbcDriver, OdbcDataSource };

// The fields of the data link. Which of them count depends on the source:
// a SQLite file takes file only; an ODBC driver takes driver, server,
// port, database and user; a data source name takes dsn and whatever of
// server, port, database and user is filled in (each overrides the data
// source's own setting). The password is for the connection only.
struct DataLinkFields {
  DataLinkSource source = DataLinkSource::SqliteFile;
  std::u16string file;
  std::u16string driver;
  std::u16string dsn;
  std::u16string server;
  std::u16string port;
  std::u16string database;
  std::u16string user;
  std::u16string password;
};

// The connection string of the fields, without the password. A value that
// the connection string's syntax would misread (a semicolon, a brace, a
// quote, blanks at its ends) is quoted so that it reaches the driver whole.
// Empty when the fields name no source (no file, no driver, no dsn).
std::u16string BuildConnectionString(const DataLinkFields& fields);

// What the data link hands out: the connection string (no password in it)
// and the password to open it with.
struct DataLinkResult {
  std::u16string connectionString;
  std::u16string password;
};

// Builds the string and opens a connection with it and the password, then
// closes it again. S_OK with *result filled; otherwise the HRESULT of the
// failure with *message saying why (the driver's words; never the
// password), and *result untouched. E_INVALIDARG when the fields name no
// source.
HRESULT TryDataLink(const DataLinkFields& fields, DataLinkResult* result, std::u16string* message);

}  // namespace lr::db

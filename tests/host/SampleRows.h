// The rows a statement selects from the sample database on SQLite, as a
// user gets them who feeds the statement to the database as it is.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace hosttest {

// Each row as its cells joined by "|" (a null cell as NULL); an error as
// the one row "ERROR: ...". Only blanks may follow the one statement.
inline std::vector<std::string> SampleRows(const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(LR_SAMPLE_DB, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"ERROR: cannot open the sample database"};
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
    rows.push_back(std::string("ERROR: ") + sqlite3_errmsg(db));
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c) row += "|";
        const unsigned char* t = sqlite3_column_text(stmt, c);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(row);
    }
    if (tail && std::string(tail).find_first_not_of(" \n") != std::string::npos)
      rows.push_back("ERROR: more than one statement");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

}  // namespace hosttest

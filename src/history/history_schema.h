// The history's table: its columns, the SQL made from them, and the steps
// that bring a file of each older version to the next. Only the history's
// own sources use it.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "history/application_history.h"
#include "history/history_connection.h"

namespace tp::history::sql {

// 1 kept no site; 2 names each row's by its address; 3 keeps why a row
// failed; 4 names the site by its domain, whatever its scheme.
inline constexpr int kFirstVersion = 1;
// The version this program writes: one past the first for each step.
int newest_version();

[[noreturn]] void refuse_newer(const Connection& db, int version);
[[noreturn]] void refuse_first_version_without_site(const Connection& db);

// The newest table, for a file found empty.
std::string create_table_sql();
std::string insert_sql();
// The reads of a file of `version` as it is, its rows as the newest version
// gives them: :site is the site asked for, as its key (in select_all, NULL
// for every site); :older_site the key of the site of first-version rows.
std::string select_all_sql(int version);
std::string select_latest_sql(int version);
inline constexpr const char* kSiteParameter = ":site";
inline constexpr const char* kOlderSiteParameter = ":older_site";

// Binds every column of insert_sql().
void bind_record(sqlite3_stmt* insert, const ApplicationRecord& record);
// The current row of select_all_sql().
ApplicationRecord read_record(sqlite3_stmt* select);

// The step from version `from` to from + 1, inside the caller's transaction;
// the version number is the caller's to set. Each step can be run again on
// a file that an earlier run of it left half-way without losing or doubling
// a row. `site_of_older_rows` is the site first-version rows were made at.
void run_step(Connection& db, int from, const std::optional<std::string>& site_of_older_rows);

}  // namespace tp::history::sql

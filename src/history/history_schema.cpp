#include "history/history_schema.h"

#include <cstddef>
#include <iterator>
#include <string_view>

namespace tp::history::sql {
namespace {

constexpr const char* kTable = "applications";

// The record's columns, in the order they are bound (from ?1) and read
// (from 0). A column added later gets a step below that adds it.
struct Column {
  const char* name;
  const char* type;  // as the table declares it
  int since;         // the version that added it
  void (*bind)(sqlite3_stmt* statement, int index, const ApplicationRecord& record);
  void (*read)(sqlite3_stmt* statement, int index, ApplicationRecord& record);
};
constexpr Column kColumns[] = {
    {"time", "INTEGER NOT NULL", 1,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { sqlite3_bind_int64(s, i, r.time); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.time = sqlite3_column_int64(s, i); }},
    {"item_id", "TEXT NOT NULL", 1,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { bind_text(s, i, r.item_id); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.item_id = column_text(s, i); }},
    {"name", "TEXT NOT NULL", 1,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { bind_text(s, i, r.name); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.name = column_text(s, i); }},
    {"address", "TEXT NOT NULL", 1,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { bind_text(s, i, r.address); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.address = column_text(s, i); }},
    {"succeeded", "INTEGER NOT NULL CHECK (succeeded IN (0, 1))", 1,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { sqlite3_bind_int(s, i, r.succeeded ? 1 : 0); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.succeeded = sqlite3_column_int(s, i) != 0; }},
    // Kept as its key, which lives only until the bind: copied.
    {"site", "TEXT NOT NULL", 2,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { bind_text_copy(s, i, site_key(r.site)); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.site = column_text(s, i); }},
    {"reason", "TEXT NOT NULL DEFAULT ''", 3,
     [](sqlite3_stmt* s, int i, const ApplicationRecord& r) { bind_text(s, i, r.reason); },
     [](sqlite3_stmt* s, int i, ApplicationRecord& r) { r.reason = column_text(s, i); }},
};

constexpr const Column& column(std::string_view name) {
  for (const Column& c : kColumns) {
    if (name == c.name) return c;
  }
  throw "no such column";  // at compile time, where the names are checked
}

constexpr const char* kWhat = "cannot bring the history up to date";

// What a step is given: the column it adds or changes, and the site that
// first-version rows were made at.
struct StepInput {
  Connection& db;
  const Column& column;
  const std::optional<std::string>& site_of_older_rows;
};

// Separated by ", ": each column a file of `version` has, as `part` gives it.
template <typename Part>
std::string each_column(int version, Part part) {
  std::string list;
  for (const Column& c : kColumns) {
    if (c.since > version) continue;
    if (!list.empty()) list += ", ";
    list += part(c);
  }
  return list;
}

// The rowid is the order recorded: rows are never deleted, so it only grows.
std::string create_table_sql(const std::string& name, int version) {
  return "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, " +
         each_column(version, [](const Column& c) { return std::string(c.name) + " " + c.type; }) + ")";
}

bool has_column(Connection& db, const Column& c) {
  const Statement query =
      db.prepare_once(std::string("SELECT count(*) FROM pragma_table_info('") + kTable + "') WHERE name = ?1", kWhat);
  bind_text_copy(query.get(), 1, c.name);
  if (sqlite3_step(query.get()) != SQLITE_ROW) db.failed(kWhat);
  return sqlite3_column_int(query.get(), 0) > 0;
}

// Into a new table with the column, the rows' value bound: a column that is
// NOT NULL without a default cannot be added in place.
void add_by_copy(const StepInput& in) {
  if (!in.site_of_older_rows) refuse_first_version_without_site(in.db);
  const int from = in.column.since - 1;
  const std::string copy = std::string(kTable) + "_with_" + in.column.name;
  const std::string columns = each_column(from, [](const Column& c) { return c.name; });
  // A copy cut off half-way outside a transaction left the rows in the old
  // table still.
  in.db.exec(("DROP TABLE IF EXISTS " + copy).c_str(), kWhat);
  in.db.exec(create_table_sql(copy, in.column.since).c_str(), kWhat);
  const Statement insert = in.db.prepare_once("INSERT INTO " + copy + " (id, " + columns + ", " + in.column.name +
                                                  ") SELECT id, " + columns + ", ?1 FROM " + kTable,
                                              kWhat);
  bind_text(insert.get(), 1, *in.site_of_older_rows);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) in.db.failed(kWhat);
  in.db.exec(("DROP TABLE " + std::string(kTable) + "; ALTER TABLE " + copy + " RENAME TO " + kTable).c_str(), kWhat);
}

// In place, its default for the rows there; once, whoever added it.
void add_in_place(const StepInput& in) {
  if (has_column(in.db, in.column)) return;
  in.db.exec((std::string("ALTER TABLE ") + kTable + " ADD COLUMN " + in.column.name + " " + in.column.type).c_str(),
             kWhat);
}

// Each site by its key, so that a site's http and https rows are one; a key
// is its own key.
void key_sites(const StepInput& in) {
  const std::string name = in.column.name;
  in.db.exec(("UPDATE " + std::string(kTable) + " SET " + name + " = tp_site_key(" + name + ")").c_str(), kWhat);
}

// One step a version, in order from the first. `older_as` is how a file of
// an earlier version, read as it is, gives the step's column.
struct Step {
  int to;
  void (*run)(const StepInput& in);
  const char* column;
  const char* older_as;
};
constexpr Step kSteps[] = {
    {2, add_by_copy, "site", kOlderSiteParameter},
    {3, add_in_place, "reason", "''"},
    {4, key_sites, "site", "tp_site_key(site)"},
};

constexpr bool steps_in_order() {
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    if (kSteps[i].to != kFirstVersion + static_cast<int>(i) + 1) return false;
    if (column(kSteps[i].column).since > kSteps[i].to) return false;
  }
  return true;
}
static_assert(steps_in_order(), "one step a version, each on a column there by then");

// The column as a file of `version` gives it: as the first later step that
// changed it says, else as it is.
std::string read_as(int version, const Column& c) {
  for (const Step& step : kSteps) {
    if (step.to > version && std::string_view(step.column) == c.name) return step.older_as;
  }
  return c.name;
}
std::string read_as(int version, std::string_view name) { return read_as(version, column(name)); }

}  // namespace

int newest_version() { return kFirstVersion + static_cast<int>(std::size(kSteps)); }

void refuse_newer(const Connection& db, int version) {
  throw HistoryError(db.path() + " was written by a newer version of the program (history version " +
                     std::to_string(version) + ", this one reads up to " + std::to_string(newest_version()) +
                     "); it was left as it is");
}

void refuse_first_version_without_site(const Connection& db) {
  throw HistoryError(db.path() + " was written by an older version of the program (history version " +
                     std::to_string(kFirstVersion) +
                     "), whose rows do not say which site they were made at; it was left as it is");
}

std::string create_table_sql() { return create_table_sql(kTable, newest_version()); }

std::string insert_sql() {
  const int newest = newest_version();
  int index = 0;
  return std::string("INSERT INTO ") + kTable + " (" + each_column(newest, [](const Column& c) { return c.name; }) +
         ") VALUES (" + each_column(newest, [&index](const Column&) { return std::string(1, '?') += std::to_string(++index); }) + ")";
}

std::string select_all_sql(int version) {
  const std::string site = read_as(version, "site");
  return "SELECT " + each_column(newest_version(), [version](const Column& c) { return read_as(version, c); }) +
         " FROM " + kTable + " WHERE " + kSiteParameter + " IS NULL OR " + site + " = " + kSiteParameter +
         " ORDER BY " + read_as(version, "time") + ", id";
}

std::string select_latest_sql(int version) {
  const std::string item = read_as(version, "item_id");
  return "SELECT " + item + ", max(" + read_as(version, "time") + ") FROM " + kTable + " WHERE " +
         read_as(version, "succeeded") + " AND " + read_as(version, "site") + " = " + kSiteParameter +
         " GROUP BY " + item;
}

void bind_record(sqlite3_stmt* insert, const ApplicationRecord& record) {
  for (std::size_t i = 0; i < std::size(kColumns); ++i) kColumns[i].bind(insert, static_cast<int>(i) + 1, record);
}

ApplicationRecord read_record(sqlite3_stmt* select) {
  ApplicationRecord record;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) kColumns[i].read(select, static_cast<int>(i), record);
  return record;
}

void run_step(Connection& db, int from, const std::optional<std::string>& site_of_older_rows) {
  const auto index = static_cast<std::size_t>(from - kFirstVersion);
  if (from < kFirstVersion || index >= std::size(kSteps)) db.not_a_history("another program has written into it");
  const Step& step = kSteps[index];
  step.run({db, column(step.column), site_of_older_rows});
}

}  // namespace tp::history::sql

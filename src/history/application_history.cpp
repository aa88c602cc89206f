#include "history/application_history.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "history/history_connection.h"
#include "history/history_schema.h"

namespace tp::history {
namespace {

using namespace sql;

bool scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

std::mutex upgrade_hook_mutex;
std::shared_ptr<const std::function<void()>> upgrade_hook_now;

std::shared_ptr<const std::function<void()>> upgrade_hook() {
  std::lock_guard lock(upgrade_hook_mutex);
  return upgrade_hook_now;
}

}  // namespace

std::string site_key(std::string_view address_or_domain) {
  std::string_view rest = address_or_domain;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (const std::size_t colon = rest.find("://"); colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) scheme = scheme && scheme_char(rest[i], i == 0);
    if (scheme) rest.remove_prefix(colon + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  std::string key(rest);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

struct ApplicationHistory::Impl {
  std::optional<std::string> site_of_older_rows;
  std::string older_rows_key;  // bound while a first-version file is read as it is
  bool read_only;
  std::mutex mutex;
  // Declared before the statements, so closed after them.
  Connection db;
  Statement insert;
  Statement select_all;
  Statement select_latest;

  Impl(const std::string& history_path, std::optional<std::string> older_site, HistoryAccess access);

  int look();
  void start_log();
  void bring_up_to_date();
  int take_next_step();
  void prepare_statements(int version);
  // Binds what the reads need besides the site asked for.
  void bind_site_of_rows(sqlite3_stmt* statement) const {
    bind_named(statement, kOlderSiteParameter, older_rows_key);
  }
};

ApplicationHistory::Impl::Impl(const std::string& history_path, std::optional<std::string> older_site,
                               HistoryAccess access)
    : site_of_older_rows(std::move(older_site)),
      older_rows_key(site_of_older_rows ? site_key(*site_of_older_rows) : std::string()),
      read_only(access == HistoryAccess::read_only),
      db(history_path) {
  db.open(read_only);
  const int version = look();
  // As it is: an empty file has no rows, an older one its rows' given site.
  if (read_only) return;
  // Made for the table as it was, which bring_up_to_date may replace.
  select_all.reset();
  select_latest.reset();
  start_log();
  if (version != newest_version()) bring_up_to_date();
  prepare_statements(newest_version());
}

// The file's version, once it is known to be a history this program reads,
// with the reads of its rows as they are. Only reads: a file that is not
// ours stays exactly as it was. One snapshot for all of the checks.
int ApplicationHistory::Impl::look() {
  db.exec("BEGIN", "cannot read the history");
  const int version = db.read_int("PRAGMA user_version");
  const int objects = db.read_int("SELECT count(*) FROM sqlite_master");
  if (version > newest_version()) refuse_newer(db, version);
  const bool fresh = version == 0 && objects == 0;
  if (!fresh) {
    if (version < kFirstVersion) db.not_a_history("it holds other data");
    prepare_statements(version);
    db.check_pages();
    if (version == kFirstVersion && !site_of_older_rows) refuse_first_version_without_site(db);
  }
  db.exec("COMMIT", "cannot read the history");
  return version;
}

// The log lets the other program read while this one writes, and a
// writer's rows reach the file whole or not at all.
void ApplicationHistory::Impl::start_log() {
  const Statement mode = db.prepare_once("PRAGMA journal_mode = WAL", "cannot keep a write-ahead log");
  if (db.step_waiting(mode.get()) != SQLITE_ROW) db.failed("cannot keep a write-ahead log");
  const std::string got = column_text(mode.get(), 0);
  if (got != "wal") throw HistoryError(db.path() + ": cannot keep a write-ahead log (journal mode " + got + ")");
  // NORMAL: in WAL mode a commit is in the log before the call returns, so a
  // killed process loses no row; only a power cut may take back the last
  // ones, never leaving a row half written. FULL syncs the disk for every
  // application, which made a run at interval 0 take twice as long as its
  // requests; a success lost that way costs one refused second application.
  db.exec("PRAGMA synchronous = NORMAL", "cannot set up the history");
}

// Gives a file found empty the table, and an older one each step from its
// version to the newest, in order, each in a transaction of its own: a step
// and the version it reaches are written together or not at all, and a file
// left between two steps goes on from there.
void ApplicationHistory::Impl::bring_up_to_date() {
  while (take_next_step() != newest_version()) {
  }
}

// Another process may have made the table or taken steps since the file was
// looked at, or be taking one now, hence the immediate lock before looking
// again. Returns the version the file is at after it.
int ApplicationHistory::Impl::take_next_step() {
  constexpr const char* what = "cannot start the history";
  db.exec("BEGIN IMMEDIATE", what);
  const int version = db.read_int("PRAGMA user_version");
  const int objects = db.read_int("SELECT count(*) FROM sqlite_master");
  if (const auto hook = upgrade_hook()) (*hook)();
  if (version > newest_version()) refuse_newer(db, version);
  int reached = version;
  if (version == 0 && objects == 0) {
    db.exec(create_table_sql().c_str(), what);
    reached = newest_version();
  } else if (version < kFirstVersion) {
    db.not_a_history("another program has written into it");
  } else if (version < newest_version()) {
    run_step(db, version, site_of_older_rows);
    reached = version + 1;
  }
  // A number, never a value from the file or the caller.
  if (reached != version) db.exec(("PRAGMA user_version = " + std::to_string(reached)).c_str(), what);
  db.exec("COMMIT", what);
  return reached;
}

// Also proves the table has the columns `version` uses.
void ApplicationHistory::Impl::prepare_statements(int version) {
  select_all = db.prepare_persistent(select_all_sql(version));
  select_latest = db.prepare_persistent(select_latest_sql(version));
  if (version == newest_version() && !read_only) insert = db.prepare_persistent(insert_sql());
}

void set_history_upgrade_hook(std::function<void()> hook) {
  std::lock_guard lock(upgrade_hook_mutex);
  upgrade_hook_now = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

ApplicationHistory::ApplicationHistory(const std::string& path, std::optional<std::string> site_of_older_rows,
                                       HistoryAccess access)
    : impl_(std::make_unique<Impl>(path, std::move(site_of_older_rows), access)) {}

ApplicationHistory::~ApplicationHistory() = default;

void ApplicationHistory::record(const ApplicationRecord& record) {
  const std::lock_guard lock(impl_->mutex);
  if (impl_->read_only) throw HistoryError(impl_->db.path() + ": cannot record an application: opened read-only");
  sqlite3_stmt* insert = impl_->insert.get();
  const ResetOnExit reset(insert);
  bind_record(insert, record);
  // Outside any transaction, the one statement is a transaction of its own.
  if (sqlite3_step(insert) != SQLITE_DONE) impl_->db.failed("cannot record an application");
}

std::unordered_set<std::string> ApplicationHistory::succeeded_items(const std::string& site) const {
  std::unordered_set<std::string> items;
  for (auto& [item, time] : latest_successes(site)) items.insert(item);
  return items;
}

std::unordered_map<std::string, std::int64_t> ApplicationHistory::latest_successes(const std::string& site) const {
  const std::lock_guard lock(impl_->mutex);
  std::unordered_map<std::string, std::int64_t> latest;
  sqlite3_stmt* select = impl_->select_latest.get();
  if (!select) return latest;  // an empty file read as it is
  const std::string key = site_key(site);
  const ResetOnExit reset(select);
  bind_named(select, kSiteParameter, key);
  impl_->bind_site_of_rows(select);
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    latest.emplace(column_text(select, 0), sqlite3_column_int64(select, 1));
  }
  if (rc != SQLITE_DONE) impl_->db.failed("cannot read the history");
  return latest;
}

std::vector<ApplicationRecord> ApplicationHistory::all(const std::optional<std::string>& site) const {
  const std::lock_guard lock(impl_->mutex);
  std::vector<ApplicationRecord> records;
  sqlite3_stmt* select = impl_->select_all.get();
  if (!select) return records;  // an empty file read as it is
  const std::optional<std::string> key = site ? std::optional(site_key(*site)) : std::nullopt;
  const ResetOnExit reset(select);
  if (key) bind_named(select, kSiteParameter, *key);  // else NULL: every site
  impl_->bind_site_of_rows(select);
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) records.push_back(read_record(select));
  if (rc != SQLITE_DONE) impl_->db.failed("cannot read the history");
  return records;
}

}  // namespace tp::history

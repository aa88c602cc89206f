#include "platform/history/application_history.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tp::platform {
namespace {

// 1 kept no site; 2 names each row's by its address; 3 keeps why a row
// failed; 4 names the site by its domain, whatever its scheme.
constexpr int kVersion = 4;
constexpr int kFirstVersion = 1;

// Long enough to wait out another process's write of one row and its sync.
constexpr int kBusyTimeoutMs = 5000;

// The rowid is the order recorded: rows are never deleted, so it only grows.
// Version 2's table has no reason; 3 added it in place, as this declares it.
std::string create_table(const char* name, bool with_reason = true) {
  return std::string("CREATE TABLE ") + name +
         " ("
         "id INTEGER PRIMARY KEY, "
         "time INTEGER NOT NULL, "
         "item_id TEXT NOT NULL, "
         "name TEXT NOT NULL, "
         "address TEXT NOT NULL, "
         "succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)), "
         "site TEXT NOT NULL" +
         (with_reason ? ", reason TEXT NOT NULL DEFAULT '')" : ")");
}
// 1 → 2: the rows into a table with a site, given as ?1. A column that is
// NOT NULL without a default cannot be added in place.
constexpr const char* kWithSite = "applications_with_site";
constexpr const char* kCopyWithSite =
    "INSERT INTO applications_with_site (id, time, item_id, name, address, succeeded, site) "
    "SELECT id, time, item_id, name, address, succeeded, ?1 FROM applications";
constexpr const char* kSwapWithSite =
    "DROP TABLE applications; "
    "ALTER TABLE applications_with_site RENAME TO applications";
// 2 → 3: the reason added in place, empty for the rows it has.
constexpr const char* kAddReason = "ALTER TABLE applications ADD COLUMN reason TEXT NOT NULL DEFAULT ''";
// 3 → 4: each site by its key, so that a site's http and https rows are one.
constexpr const char* kKeySites = "UPDATE applications SET site = tp_site_key(site)";

constexpr const char* kInsert =
    "INSERT INTO applications (time, item_id, name, address, succeeded, site, reason) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// How the rows of a file of `version` are read as they are: a row's site
// (for version 1, the parameter ?2) and its reason. Older sites are keyed
// as they are read, so nothing needs writing to list them.
struct RowsRead {
  const char* site;
  const char* reason;
};
RowsRead rows_read(int version) {
  if (version == 1) return {"?2", "''"};
  if (version == 2) return {"tp_site_key(site)", "''"};
  if (version == 3) return {"tp_site_key(site)", "reason"};
  return {"site", "reason"};
}
// ?1 is the site asked for, as its key.
std::string select_all_sql(const RowsRead& read) {
  return std::string("SELECT time, item_id, name, address, succeeded, ") + read.site + ", " + read.reason +
         " FROM applications WHERE ?1 IS NULL OR " + read.site + " = ?1 ORDER BY time, id";
}
std::string select_latest_sql(const RowsRead& read) {
  return std::string("SELECT item_id, max(time) FROM applications WHERE succeeded AND ") + read.site +
         " = ?1 GROUP BY item_id";
}

bool scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A statement left mid-way would keep its read transaction, and with it an
// old snapshot that hides other writers' rows and blocks this one's writes.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ~ResetOnExit() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// SQLite would create the file with the umask's mode; what the member
// applied for is theirs alone.
void create_if_missing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;  // there already, or another process just made it
    throw HistoryError(path + ": cannot create the history: " + std::system_category().message(errno));
  }
  // A umask may have taken away the owner's own bits.
  const int chmod_error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  if (chmod_error != 0) {
    ::unlink(path.c_str());
    throw HistoryError(path + ": cannot create the history: " + std::system_category().message(chmod_error));
  }
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  // With its length, so that no byte of it, a NUL neither, ends the text.
  sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

bool exists(const std::string& path) {
  struct stat st {};
  // Anything but "not there" counts as there: SQLite then says what it is.
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// `path` as an SQLite URI that opens it without a byte written: no lock, no
// shared memory, no log. Only safe for a file no one has open to write, as
// one without a log beside it.
std::string immutable_uri(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 0xf];
    }
  }
  return uri + "?immutable=1";
}

// The SQL side of site_key, for the step to version 4 and for reading older
// files as they are. Only in this program's connections; no schema uses it,
// so any SQLite can still read the file.
void sql_site_key(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  if (!text) {
    sqlite3_result_null(context);
    return;
  }
  try {
    const std::string key =
        site_key(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
    sqlite3_result_text64(context, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  }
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
  std::string path;
  std::optional<std::string> site_of_older_rows;
  std::string older_rows_key;  // bound while a first-version file is read as it is
  bool read_only;
  // The version whose rows the statements read: an older file read as it is
  // keeps its own.
  int version_read = kVersion;
  std::mutex mutex;
  // Declared before the statements, so closed after them.
  Db db;
  Statement insert;
  Statement select_all;
  Statement select_latest;

  Impl(const std::string& history_path, std::optional<std::string> older_site, HistoryAccess access);

  [[noreturn]] void not_a_history(const std::string& why) const {
    throw HistoryError(path + " is not a readable application history (" + why + "); it was left as it is");
  }
  [[noreturn]] void newer(int version) const {
    throw HistoryError(path + " was written by a newer version of the program (history version " +
                       std::to_string(version) + ", this one reads up to " + std::to_string(kVersion) +
                       "); it was left as it is");
  }
  // While the file is still being looked at, before anything is written.
  [[noreturn]] void unreadable(int rc) const {
    const std::string detail = sqlite3_errmsg(db.get());
    const int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT) {
      not_a_history(detail);
    }
    throw HistoryError(path + ": cannot read the history (" + detail + "); it was left as it is");
  }
  [[noreturn]] void older() const {
    throw HistoryError(path + " was written by an older version of the program (history version " +
                       std::to_string(kFirstVersion) +
                       "), whose rows do not say which site they were made at; it was left as it is");
  }
  [[noreturn]] void failed(const std::string& what) const {
    throw HistoryError(path + ": " + what + ": " + sqlite3_errmsg(db.get()));
  }

  // The switch to the log upgrades a read lock to a write lock, and SQLite
  // answers "busy" at once rather than wait there, so that two such upgrades
  // cannot wait for each other; another program starting at the same moment
  // holds the lock only briefly, so this waits as the busy timeout would.
  int step_waiting(sqlite3_stmt* statement) {
    constexpr int kPauseMs = 5;
    int rc = sqlite3_step(statement);
    for (int waited = 0; (rc & 0xff) == SQLITE_BUSY && waited < kBusyTimeoutMs; waited += kPauseMs) {
      sqlite3_reset(statement);
      sqlite3_sleep(kPauseMs);
      rc = sqlite3_step(statement);
    }
    return rc;
  }

  void exec(const char* sql, const char* what) {
    if (sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed(what);
  }
  // A single number from a query that only reads.
  int read_int(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr);
    const Statement statement(raw);
    if (rc != SQLITE_OK) unreadable(rc);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) unreadable(rc);
    return sqlite3_column_int(raw, 0);
  }
  // Walks every page, so that damage anywhere shows now rather than in the
  // middle of a run; the history is small enough for that.
  void check_pages() {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &raw, nullptr);
    const Statement statement(raw);
    if (rc != SQLITE_OK) unreadable(rc);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) unreadable(rc);
    std::string verdict = column_text(raw, 0);
    if (verdict == "ok") return;
    // Its report comes in lines; the message is one.
    for (char& c : verdict) {
      if (c == '\n') c = ' ';
    }
    not_a_history(verdict);
  }
  // Also proves the table has the columns `version` uses.
  void prepare_statements(int version) {
    const auto prepare = [this](const std::string& sql, Statement& into) {
      sqlite3_stmt* raw = nullptr;
      const int rc = sqlite3_prepare_v3(db.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
      into.reset(raw);
      if (rc != SQLITE_OK) not_a_history(sqlite3_errmsg(db.get()));
    };
    version_read = version;
    const RowsRead read = rows_read(version);
    prepare(select_all_sql(read), select_all);
    prepare(select_latest_sql(read), select_latest);
    if (version == kVersion && !read_only) prepare(kInsert, insert);
  }
  // Binds what the reads need besides the site asked for.
  void bind_site_of_rows(sqlite3_stmt* statement) const {
    if (version_read == kFirstVersion) bind_text(statement, 2, older_rows_key);
  }

  // One step of the ladder: the table of version `from` as version from + 1
  // has it, its rows kept. Inside the caller's transaction.
  void step_from(int from) {
    constexpr const char* what = "cannot bring the history up to date";
    switch (from) {
      case 1: {
        if (!site_of_older_rows) older();
        exec(create_table(kWithSite, false).c_str(), what);
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db.get(), kCopyWithSite, -1, &raw, nullptr);
        const Statement copy(raw);
        if (!raw) failed(what);
        bind_text(raw, 1, *site_of_older_rows);
        if (sqlite3_step(raw) != SQLITE_DONE) failed(what);
        exec(kSwapWithSite, what);
        return;
      }
      case 2: exec(kAddReason, what); return;
      case 3: exec(kKeySites, what); return;
      default: not_a_history("another program has written into it");
    }
  }
  // Gives a file found empty the table, and an older one each step from its
  // version to this one, in order; the table and the version change
  // together or not at all. Another process may have done either since the
  // file was looked at, hence the immediate lock before looking again.
  void bring_up_to_date() {
    exec("BEGIN IMMEDIATE", "cannot start the history");
    const int version = read_int("PRAGMA user_version");
    const int objects = read_int("SELECT count(*) FROM sqlite_master");
    if (const auto hook = upgrade_hook()) (*hook)();
    if (version > kVersion) newer(version);
    if (version == 0 && objects == 0) {
      exec(create_table("applications").c_str(), "cannot start the history");
    } else if (version < kFirstVersion) {
      not_a_history("another program has written into it");
    } else {
      for (int from = version; from < kVersion; ++from) step_from(from);
    }
    if (version != kVersion) {
      exec(("PRAGMA user_version = " + std::to_string(kVersion)).c_str(), "cannot start the history");
    }
    exec("COMMIT", "cannot start the history");
  }
};

ApplicationHistory::Impl::Impl(const std::string& history_path, std::optional<std::string> older_site,
                               HistoryAccess access)
    : path(history_path),
      site_of_older_rows(std::move(older_site)),
      older_rows_key(site_of_older_rows ? site_key(*site_of_older_rows) : std::string()),
      read_only(access == HistoryAccess::read_only) {
  // A relative name starting "file:" would be taken for a URI where URIs are on.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  std::string opened = name;
  int flags = SQLITE_OPEN_NOMUTEX;
  if (read_only) {
    // Opened without SQLITE_OPEN_CREATE, a missing file would not be made
    // either; this says why in the file system's words.
    if (struct stat st {}; ::stat(path.c_str(), &st) != 0) {
      throw HistoryError(path + ": cannot open the history: " + std::system_category().message(errno));
    }
    flags |= SQLITE_OPEN_READONLY;
    // Even a reader makes the log and its shared memory when they are not
    // there, which a read-only directory forbids. Without a log no one has
    // the file open, and it holds every row.
    if (!exists(path + "-wal")) {
      opened = immutable_uri(path);
      flags |= SQLITE_OPEN_URI;
    }
  } else {
    create_if_missing(path);
    // Without SQLITE_OPEN_CREATE: the file is made above, with its mode.
    flags |= SQLITE_OPEN_READWRITE;
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(opened.c_str(), &raw, flags, nullptr);
  db.reset(raw);
  if (rc != SQLITE_OK) {
    throw HistoryError(path + ": cannot open the history: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // Registering writes nothing: a read-only history keys its sites with it too.
  if (sqlite3_create_function_v2(db.get(), "tp_site_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                 nullptr, sql_site_key, nullptr, nullptr, nullptr) != SQLITE_OK) {
    failed("cannot open the history");
  }

  // Everything up to the journal mode only reads: a file that is not ours
  // stays exactly as it was. One snapshot for all of the checks.
  exec("BEGIN", "cannot read the history");
  const int version = read_int("PRAGMA user_version");
  const int objects = read_int("SELECT count(*) FROM sqlite_master");
  if (version > kVersion) newer(version);
  const bool fresh = version == 0 && objects == 0;
  if (!fresh) {
    if (version < kFirstVersion) not_a_history("it holds other data");
    prepare_statements(version);
    check_pages();
    if (version == kFirstVersion && !site_of_older_rows) older();
  }
  exec("COMMIT", "cannot read the history");
  // As it is: an empty file has no rows, an older one its rows' given site.
  if (read_only) return;
  // Made for the table as it was, which bring_up_to_date may replace.
  select_all.reset();
  select_latest.reset();

  // The log lets the other program read while this one writes, and a
  // writer's rows reach the file whole or not at all.
  {
    sqlite3_stmt* mode_raw = nullptr;
    sqlite3_prepare_v2(db.get(), "PRAGMA journal_mode = WAL", -1, &mode_raw, nullptr);
    const Statement mode(mode_raw);
    if (!mode_raw || step_waiting(mode_raw) != SQLITE_ROW) failed("cannot keep a write-ahead log");
    const std::string got = column_text(mode_raw, 0);
    if (got != "wal") {
      throw HistoryError(path + ": cannot keep a write-ahead log (journal mode " + got + ")");
    }
  }
  // NORMAL: in WAL mode a commit is in the log before the call returns, so a
  // killed process loses no row; only a power cut may take back the last
  // ones, never leaving a row half written. FULL syncs the disk for every
  // application, which made a run at interval 0 take twice as long as its
  // requests; a success lost that way costs one refused second application.
  exec("PRAGMA synchronous = NORMAL", "cannot set up the history");

  if (version != kVersion) bring_up_to_date();
  prepare_statements(kVersion);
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
  if (impl_->read_only) throw HistoryError(impl_->path + ": cannot record an application: opened read-only");
  sqlite3_stmt* insert = impl_->insert.get();
  const std::string site = site_key(record.site);  // bound until the reset
  const ResetOnExit reset(insert);
  sqlite3_bind_int64(insert, 1, record.time);
  bind_text(insert, 2, record.item_id);
  bind_text(insert, 3, record.name);
  bind_text(insert, 4, record.address);
  sqlite3_bind_int(insert, 5, record.succeeded ? 1 : 0);
  bind_text(insert, 6, site);
  bind_text(insert, 7, record.reason);
  // Outside any transaction, the one statement is a transaction of its own.
  if (sqlite3_step(insert) != SQLITE_DONE) impl_->failed("cannot record an application");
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
  bind_text(select, 1, key);
  impl_->bind_site_of_rows(select);
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    latest.emplace(column_text(select, 0), sqlite3_column_int64(select, 1));
  }
  if (rc != SQLITE_DONE) impl_->failed("cannot read the history");
  return latest;
}

std::vector<ApplicationRecord> ApplicationHistory::all(const std::optional<std::string>& site) const {
  const std::lock_guard lock(impl_->mutex);
  std::vector<ApplicationRecord> records;
  sqlite3_stmt* select = impl_->select_all.get();
  if (!select) return records;  // an empty file read as it is
  const std::optional<std::string> key = site ? std::optional(site_key(*site)) : std::nullopt;
  const ResetOnExit reset(select);
  if (key) bind_text(select, 1, *key);  // else NULL: every site
  impl_->bind_site_of_rows(select);
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    ApplicationRecord& r = records.emplace_back();
    r.time = sqlite3_column_int64(select, 0);
    r.item_id = column_text(select, 1);
    r.name = column_text(select, 2);
    r.address = column_text(select, 3);
    r.succeeded = sqlite3_column_int(select, 4) != 0;
    r.site = column_text(select, 5);
    r.reason = column_text(select, 6);
  }
  if (rc != SQLITE_DONE) impl_->failed("cannot read the history");
  return records;
}

}  // namespace tp::platform

#include "platform/history/application_history.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

namespace tp::platform {
namespace {

constexpr int kVersion = 1;

// Long enough to wait out another process's write of one row and its sync.
constexpr int kBusyTimeoutMs = 5000;

// The rowid is the order recorded: rows are never deleted, so it only grows.
constexpr const char* kCreateTable =
    "CREATE TABLE applications ("
    "id INTEGER PRIMARY KEY, "
    "time INTEGER NOT NULL, "
    "item_id TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "address TEXT NOT NULL, "
    "succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)))";
constexpr const char* kInsert =
    "INSERT INTO applications (time, item_id, name, address, succeeded) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kSelectAll = "SELECT time, item_id, name, address, succeeded FROM applications ORDER BY time, id";
constexpr const char* kSelectSucceeded = "SELECT DISTINCT item_id FROM applications WHERE succeeded";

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

}  // namespace

struct ApplicationHistory::Impl {
  std::string path;
  std::mutex mutex;
  // Declared before the statements, so closed after them.
  Db db;
  Statement insert;
  Statement select_all;
  Statement select_succeeded;

  explicit Impl(const std::string& history_path);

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
  // Also proves the table has the columns this version uses.
  void prepare_statements() {
    const auto prepare = [this](const char* sql, Statement& into) {
      sqlite3_stmt* raw = nullptr;
      const int rc = sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
      into.reset(raw);
      if (rc != SQLITE_OK) not_a_history(sqlite3_errmsg(db.get()));
    };
    prepare(kInsert, insert);
    prepare(kSelectAll, select_all);
    prepare(kSelectSucceeded, select_succeeded);
  }
  // In a file found empty: the table and its version together or neither.
  // Another process may have made them since the file was looked at.
  void create() {
    exec("BEGIN IMMEDIATE", "cannot start the history");
    const int version = read_int("PRAGMA user_version");
    const int objects = read_int("SELECT count(*) FROM sqlite_master");
    if (version == 0 && objects == 0) {
      exec(kCreateTable, "cannot start the history");
      exec("PRAGMA user_version = 1", "cannot start the history");
    } else if (version > kVersion) {
      newer(version);
    } else if (version != kVersion) {
      not_a_history("another program has written into it");
    }
    exec("COMMIT", "cannot start the history");
  }
};

ApplicationHistory::Impl::Impl(const std::string& history_path) : path(history_path) {
  create_if_missing(path);

  // A relative name starting "file:" would be taken for a URI where URIs are on.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE: the file is made above, with its mode.
  const int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  db.reset(raw);
  if (rc != SQLITE_OK) {
    throw HistoryError(path + ": cannot open the history: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

  // Everything up to the journal mode only reads: a file that is not ours
  // stays exactly as it was. One snapshot for all of the checks.
  exec("BEGIN", "cannot read the history");
  const int version = read_int("PRAGMA user_version");
  const int objects = read_int("SELECT count(*) FROM sqlite_master");
  if (version > kVersion) newer(version);
  const bool fresh = version == 0 && objects == 0;
  if (!fresh) {
    if (version != kVersion) not_a_history("it holds other data");
    prepare_statements();
    check_pages();
  }
  exec("COMMIT", "cannot read the history");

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

  if (fresh) {
    create();
    prepare_statements();
  }
}

ApplicationHistory::ApplicationHistory(const std::string& path) : impl_(std::make_unique<Impl>(path)) {}

ApplicationHistory::~ApplicationHistory() = default;

const std::string& ApplicationHistory::path() const { return impl_->path; }

void ApplicationHistory::record(const ApplicationRecord& record) {
  const std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* insert = impl_->insert.get();
  const ResetOnExit reset(insert);
  sqlite3_bind_int64(insert, 1, record.time);
  bind_text(insert, 2, record.item_id);
  bind_text(insert, 3, record.name);
  bind_text(insert, 4, record.address);
  sqlite3_bind_int(insert, 5, record.succeeded ? 1 : 0);
  // Outside any transaction, the one statement is a transaction of its own.
  if (sqlite3_step(insert) != SQLITE_DONE) impl_->failed("cannot record an application");
}

std::unordered_set<std::string> ApplicationHistory::succeeded_items() const {
  const std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* select = impl_->select_succeeded.get();
  const ResetOnExit reset(select);
  std::unordered_set<std::string> items;
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) items.insert(column_text(select, 0));
  if (rc != SQLITE_DONE) impl_->failed("cannot read the history");
  return items;
}

std::vector<ApplicationRecord> ApplicationHistory::all() const {
  const std::lock_guard lock(impl_->mutex);
  sqlite3_stmt* select = impl_->select_all.get();
  const ResetOnExit reset(select);
  std::vector<ApplicationRecord> records;
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    ApplicationRecord& r = records.emplace_back();
    r.time = sqlite3_column_int64(select, 0);
    r.item_id = column_text(select, 1);
    r.name = column_text(select, 2);
    r.address = column_text(select, 3);
    r.succeeded = sqlite3_column_int(select, 4) != 0;
  }
  if (rc != SQLITE_DONE) impl_->failed("cannot read the history");
  return records;
}

}  // namespace tp::platform

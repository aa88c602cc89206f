#include "history/history_connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>
#include <system_error>

#include "history/application_history.h"

namespace tp::history::sql {
namespace {

// Long enough to wait out another process's write of one row and its sync.
constexpr int kBusyTimeoutMs = 5000;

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

// What sqlite3_open_v2 is given for `path`: its name and flags.
struct OpenAs {
  std::string name;
  int flags;
};
OpenAs open_as(const std::string& path, bool read_only) {
  // A relative name starting "file:" would be taken for a URI where URIs are on.
  OpenAs as{path.rfind("file:", 0) == 0 ? "./" + path : path, SQLITE_OPEN_NOMUTEX};
  if (!read_only) {
    create_if_missing(path);
    // Without SQLITE_OPEN_CREATE: the file is made above, with its mode.
    as.flags |= SQLITE_OPEN_READWRITE;
    return as;
  }
  // Opened without SQLITE_OPEN_CREATE, a missing file would not be made
  // either; this says why in the file system's words.
  if (struct stat st {}; ::stat(path.c_str(), &st) != 0) {
    throw HistoryError(path + ": cannot open the history: " + std::system_category().message(errno));
  }
  as.flags |= SQLITE_OPEN_READONLY;
  // Even a reader makes the log and its shared memory when they are not
  // there, which a read-only directory forbids. Without a log no one has
  // the file open, and it holds every row.
  if (!exists(path + "-wal")) {
    as.name = immutable_uri(path);
    as.flags |= SQLITE_OPEN_URI;
  }
  return as;
}

}  // namespace

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void bind_text_copy(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void bind_named(sqlite3_stmt* statement, const char* name, const std::string& text) {
  if (const int index = sqlite3_bind_parameter_index(statement, name); index > 0) bind_text(statement, index, text);
}

void Connection::open(bool read_only) {
  const OpenAs as = open_as(path_, read_only);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(as.name.c_str(), &raw, as.flags, nullptr);
  db_.reset(raw);
  if (rc != SQLITE_OK) {
    throw HistoryError(path_ + ": cannot open the history: " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // Registering writes nothing: a read-only history keys its sites with it too.
  if (sqlite3_create_function_v2(raw, "tp_site_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                 nullptr, sql_site_key, nullptr, nullptr, nullptr) != SQLITE_OK) {
    failed("cannot open the history");
  }
}

void Connection::not_a_history(const std::string& why) const {
  throw HistoryError(path_ + " is not a readable application history (" + why + "); it was left as it is");
}

void Connection::unreadable(int rc) const {
  const std::string detail = sqlite3_errmsg(db_.get());
  const int primary = rc & 0xff;
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT) not_a_history(detail);
  throw HistoryError(path_ + ": cannot read the history (" + detail + "); it was left as it is");
}

void Connection::failed(const std::string& what) const {
  throw HistoryError(path_ + ": " + what + ": " + sqlite3_errmsg(db_.get()));
}

void Connection::exec(const char* sql, const char* what) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) failed(what);
}

int Connection::read_int(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
  const Statement statement(raw);
  if (rc != SQLITE_OK) unreadable(rc);
  rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW) unreadable(rc);
  return sqlite3_column_int(raw, 0);
}

Statement Connection::prepare_persistent(const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) not_a_history(sqlite3_errmsg(db_.get()));
  return statement;
}

Statement Connection::prepare_once(const std::string& sql, const char* what) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr);
  Statement statement(raw);
  if (!raw) failed(what);
  return statement;
}

// The switch to the log upgrades a read lock to a write lock, and SQLite
// answers "busy" at once rather than wait there, so that two such upgrades
// cannot wait for each other; another program starting at the same moment
// holds the lock only briefly, so this waits as the busy timeout would.
int Connection::step_waiting(sqlite3_stmt* statement) {
  constexpr int kPauseMs = 5;
  int rc = sqlite3_step(statement);
  for (int waited = 0; (rc & 0xff) == SQLITE_BUSY && waited < kBusyTimeoutMs; waited += kPauseMs) {
    sqlite3_reset(statement);
    sqlite3_sleep(kPauseMs);
    rc = sqlite3_step(statement);
  }
  return rc;
}

void Connection::check_pages() {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), "PRAGMA quick_check(1)", -1, &raw, nullptr);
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

}  // namespace tp::history::sql

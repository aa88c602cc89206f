// One SQLite connection to a history file, whose every failure is a
// HistoryError naming the file. Only the history's own sources use it.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

namespace tp::history::sql {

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

std::string column_text(sqlite3_stmt* statement, int column);
// With its length, so that no byte of it, a NUL neither, ends the text; the
// text must outlive the statement's next reset.
void bind_text(sqlite3_stmt* statement, int index, const std::string& text);
// The same for a text gone before then: SQLite keeps a copy.
void bind_text_copy(sqlite3_stmt* statement, int index, const std::string& text);
// Binds `text` to the parameter `name` where the statement has it.
void bind_named(sqlite3_stmt* statement, const char* name, const std::string& text);

class Connection {
 public:
  explicit Connection(std::string path) : path_(std::move(path)) {}

  // Read-write, makes the file (mode 0600) when it is not there; read-only,
  // writes nothing at all, not even a log. Registers tp_site_key.
  void open(bool read_only);

  sqlite3* get() const { return db_.get(); }
  const std::string& path() const { return path_; }

  [[noreturn]] void not_a_history(const std::string& why) const;
  // While the file is still being looked at, before anything is written.
  [[noreturn]] void unreadable(int rc) const;
  [[noreturn]] void failed(const std::string& what) const;

  void exec(const char* sql, const char* what);
  // A single number from a query that only reads.
  int read_int(const char* sql);
  // Also proves the table has what `sql` names: a history it is not
  // otherwise.
  Statement prepare_persistent(const std::string& sql);
  // A statement run once, its failure `what`.
  Statement prepare_once(const std::string& sql, const char* what);
  // Steps, waiting out a "busy" that SQLite answers without its timeout.
  int step_waiting(sqlite3_stmt* statement);
  // Walks every page, so that damage anywhere shows now rather than in the
  // middle of a run; the history is small enough for that.
  void check_pages();

 private:
  std::string path_;
  Db db_;
};

}  // namespace tp::history::sql

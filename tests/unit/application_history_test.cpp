#include "history/application_history.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>

namespace tp::history {

void PrintTo(const ApplicationRecord& r, std::ostream* os) {
  *os << "{" << r.time << ", " << testing::PrintToString(r.item_id) << ", "
      << testing::PrintToString(r.name.size() > 80 ? r.name.substr(0, 80) + "..." : r.name) << ", "
      << testing::PrintToString(r.address) << ", " << (r.succeeded ? "succeeded" : "failed") << ", "
      << testing::PrintToString(r.site) << ", " << testing::PrintToString(r.reason) << "}";
}

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Straight through SQLite, for the files this program did not write.
void run_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A history as an older version wrote it: version 1 kept no site, version 2
// a site but no reason, version 3 both, the site as its address. Its table,
// the log it switched to, the version and the rows, sites as given.
void write_history_of_version(int version, const std::string& path, const std::vector<ApplicationRecord>& rows) {
  ASSERT_TRUE(version >= 1 && version <= 3);
  const bool with_site = version >= 2;
  const bool with_reason = version >= 3;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const auto exec = [db](const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  exec("PRAGMA journal_mode = WAL");
  exec("BEGIN IMMEDIATE");
  exec(std::string("CREATE TABLE applications ("
                   "id INTEGER PRIMARY KEY, "
                   "time INTEGER NOT NULL, "
                   "item_id TEXT NOT NULL, "
                   "name TEXT NOT NULL, "
                   "address TEXT NOT NULL, "
                   "succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1))") +
       (with_site ? ", site TEXT NOT NULL" : "") + (with_reason ? ", reason TEXT NOT NULL DEFAULT '')" : ")"));
  exec("PRAGMA user_version = " + std::to_string(version));
  exec("COMMIT");
  sqlite3_stmt* insert = nullptr;
  const std::string sql = with_reason ? "INSERT INTO applications (time, item_id, name, address, succeeded, site, reason) "
                                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                        : with_site ? "INSERT INTO applications (time, item_id, name, address, succeeded, site) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                    : "INSERT INTO applications (time, item_id, name, address, succeeded) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5)";
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr), SQLITE_OK);
  for (const ApplicationRecord& r : rows) {
    sqlite3_bind_int64(insert, 1, r.time);
    sqlite3_bind_text64(insert, 2, r.item_id.data(), r.item_id.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(insert, 3, r.name.data(), r.name.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(insert, 4, r.address.data(), r.address.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int(insert, 5, r.succeeded ? 1 : 0);
    if (with_site) sqlite3_bind_text64(insert, 6, r.site.data(), r.site.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (with_reason) sqlite3_bind_text64(insert, 7, r.reason.data(), r.reason.size(), SQLITE_STATIC, SQLITE_UTF8);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// The first column of the first row of `sql`, as text.
std::string query_text(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string text = "(cannot open)";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    text = "(no row)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      text = chars ? chars : "(null)";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return text;
}

// Sites as the history keeps them, by domain.
constexpr const char* kSite = "trial.test";
constexpr const char* kOtherSite = "trial.localhost:18731";

// Row `i` of a long run: every field follows from `i`, so a row cut short or
// mixed with another shows. Names span more than one page.
ApplicationRecord numbered(int i) {
  ApplicationRecord r;
  r.time = 1'700'000'000 + i;
  r.item_id = std::to_string(600000 + i);
  r.name = std::string(5000 + i % 13, static_cast<char>('a' + i % 26)) + "\xE5\x90\x8D" + std::to_string(i);
  r.address = "https://trials.test/item/" + std::to_string(600000 + i) + "?from=list&page=" + std::to_string(i);
  r.succeeded = i % 3 == 0;
  r.site = i % 5 == 0 ? kOtherSite : kSite;
  if (!r.succeeded) r.reason = "CODE_" + std::to_string(i) + ": \xE8\xBF\x87\xE6\x9C\x9F";
  return r;
}

class ApplicationHistoryFile : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tp_history_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
  // A history of several pages, closed again.
  std::string real_history(const std::string& name, int rows = 40) const {
    const std::string file = path(name);
    ApplicationHistory history(file);
    for (int i = 0; i < rows; ++i) history.record(numbered(i));
    return file;
  }

  std::string dir_;
};

TEST_F(ApplicationHistoryFile, KeepsEveryFieldAsGiven) {
  const ApplicationRecord records[] = {
      {std::numeric_limits<std::int64_t>::min(), "1", "plain", "https://trials.test/item/1", true, kSite},
      {-1, "", "", "", false, ""},
      {0, "42", "\xE8\xAF\x95\xE7\x94\xA8\xE8\xA3\x85", "https://trials.test/item/42?a=1&b=%E4%B8%AD", false, kSite},
      {1, "7", "It's \"free\"", "https://trials.test/item/7", true, "http://it's.test"},
      {2, "8", "x'); DROP TABLE applications; --", "https://trials.test/item/8';--", false, "'); --",
       "X: '); DROP TABLE applications; --"},
      {3, std::string("9\0tail", 6), std::string("before\0after", 12), std::string("a\0b", 3), true,
       std::string("http://a\0b", 10), std::string("r\0s", 3)},
      {3, "15", "n", "a", false, kSite, "BAD_CACHE_KEY: \xE9\xA1\xB5\xE9\x9D\xA2\xE5\xB7\xB2\xE8\xBF\x87\xE6\x9C\x9F"},
      {4, "10", "\xFF\xFE\x80 not UTF-8 \xC3", "https://trials.test/\xFF", false, "http://\xFF"},
      {5, "11", "line\r\nbreak\ttab\x01\x7F", " spaced address ", true, " http://spaced.test "},
      {6, "12", "%s %n ? ?1 :name @x $y", "?", false, "?1"},
      {1'767'225'600, "13", std::string(100000, 'z') + "\xE5\x90\x8D", "https://trials.test/item/13", true,
       kOtherSite},
      {std::numeric_limits<std::int64_t>::max(), "14", "last", "https://trials.test/item/14", false, kSite},
  };
  // Each row's site as it is kept: by its domain, its bytes otherwise as given.
  const std::string site_keys[] = {
      kSite, "", kSite, "it's.test", "'); --", std::string("a\0b", 3), kSite, "\xFF", "spaced.test", "", kOtherSite,
      kSite,
  };
  static_assert(std::size(site_keys) == std::size(records));
  std::vector<ApplicationRecord> kept(std::begin(records), std::end(records));
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i].site = site_keys[i];
  const std::string file = path("history");
  {
    ApplicationHistory history(file);
    EXPECT_TRUE(history.all().empty());
    EXPECT_TRUE(history.succeeded_items(kSite).empty());
    for (const ApplicationRecord& r : records) history.record(r);
    EXPECT_EQ(history.all(), kept);
  }
  // And from the file, by an object that wrote none of it.
  ApplicationHistory reopened(file);
  EXPECT_EQ(reopened.all(), kept);
  // Each odd site text is one site of its own, matched whole, asked for as
  // it was given or as it is kept.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::vector<ApplicationRecord> of_site;
    std::copy_if(kept.begin(), kept.end(), std::back_inserter(of_site),
                 [&](const ApplicationRecord& x) { return x.site == site_keys[i]; });
    EXPECT_EQ(reopened.all(records[i].site), of_site) << testing::PrintToString(records[i].site);
    EXPECT_EQ(reopened.all(site_keys[i]), of_site) << testing::PrintToString(site_keys[i]);
  }
}

TEST_F(ApplicationHistoryFile, OldestFirstAndTiesInTheOrderRecorded) {
  ApplicationHistory history(path("history"));
  const std::pair<std::int64_t, const char*> recorded[] = {{30, "a"}, {10, "b"}, {20, "c"}, {10, "d"}, {30, "e"}};
  for (const auto& [time, id] : recorded) history.record({time, id, id, "", false, kSite});
  std::string order;
  for (const ApplicationRecord& r : history.all()) order += r.item_id;
  EXPECT_EQ(order, "bdcae");
}

// Rows of two sites, among them the same item IDs: what was done at one site
// says nothing about the other, whose items merely share the numbers.
TEST_F(ApplicationHistoryFile, SucceededItemsAreThoseWithAnySuccessAtTheSite) {
  const struct {
    const char* site;
    const char* item_id;
    std::vector<bool> outcomes;  // in the order recorded
    bool counts;
  } cases[] = {
      {kSite, "100", {false}, false},
      {kSite, "101", {true}, true},
      {kSite, "102", {false, true}, true},
      {kSite, "103", {true, false}, true},
      {kSite, "104", {false, false, false}, false},
      {kSite, "105", {false, false, true}, true},
      {kSite, "106", {true, false, true}, true},
      // One ID the start of another: only whole IDs match.
      {kSite, "12", {true}, true},
      {kSite, "1", {false}, false},
      {kSite, "123", {false, false}, false},
      // The same IDs at the other site, with other outcomes.
      {kOtherSite, "100", {true}, true},
      {kOtherSite, "101", {false}, false},
      {kOtherSite, "102", {false, false}, false},
      {kOtherSite, "104", {false, true}, true},
      {kOtherSite, "7", {true}, true},
      // A site whose domain starts another's is another site.
      {"trial.test:8080", "1", {true}, true},
  };
  ApplicationHistory history(path("history"));
  std::vector<ApplicationRecord> recorded;
  // Round by round, so that each item's rows lie between other items' rows.
  for (std::size_t round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      if (round < c.outcomes.size()) {
        recorded.push_back({static_cast<std::int64_t>(round), c.item_id, "n", "a", c.outcomes[round], c.site});
        history.record(recorded.back());
      }
    }
  }
  for (const char* site : {kSite, kOtherSite, "trial.test:8080", "trial.tes", ""}) {
    SCOPED_TRACE(site);
    std::unordered_set<std::string> expected;
    for (const auto& c : cases) {
      if (c.counts && std::string(c.site) == site) expected.insert(c.item_id);
    }
    EXPECT_EQ(history.succeeded_items(site), expected);
    // The latest success's time (here, the round) of the same items.
    std::unordered_map<std::string, std::int64_t> latest;
    for (const auto& c : cases) {
      if (std::string(c.site) != site) continue;
      for (std::size_t round = 0; round < c.outcomes.size(); ++round) {
        if (c.outcomes[round]) latest[c.item_id] = static_cast<std::int64_t>(round);
      }
    }
    EXPECT_EQ(history.latest_successes(site), latest);
    // And all of its rows, in the order recorded, none of another site.
    std::vector<ApplicationRecord> rows;
    std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(rows),
                 [&](const ApplicationRecord& r) { return r.site == site; });
    EXPECT_EQ(history.all(site), rows);
  }
  EXPECT_EQ(history.all(), recorded);
}

TEST_F(ApplicationHistoryFile, RefusesWhatIsNotAHistoryAndLeavesItAsItIs) {
  constexpr const char* kUnreadable = "is not a readable application history";
  constexpr const char* kNewer = "was written by a newer version";
  const std::size_t page = 4096;
  const std::string whole = read_bytes(real_history("whole"));
  fs::remove(path("whole"));
  ASSERT_GT(whole.size(), 8 * page);
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* says;
  } cases[] = {
      {"random bytes", [](const std::string& f) { write_bytes(f, random_bytes(16384, 1)); }, kUnreadable},
      {"random bytes behind the SQLite header",
       [](const std::string& f) { write_bytes(f, std::string("SQLite format 3\0", 16) + random_bytes(8192, 2)); },
       kUnreadable},
      {"a history cut inside its header", [&](const std::string& f) { write_bytes(f, whole.substr(0, 60)); },
       kUnreadable},
      {"a history cut after its first page", [&](const std::string& f) { write_bytes(f, whole.substr(0, page)); },
       kUnreadable},
      {"a history cut in half", [&](const std::string& f) { write_bytes(f, whole.substr(0, whole.size() / 2)); },
       kUnreadable},
      {"a history with a page of garbage",
       [&](const std::string& f) {
         std::string bytes = whole;
         bytes.replace(4 * page, page, random_bytes(page, 3));
         write_bytes(f, bytes);
       },
       kUnreadable},
      {"another program's database",
       [](const std::string& f) { run_sql(f, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep');"); },
       kUnreadable},
      {"another program's database of version 1",
       [](const std::string& f) { run_sql(f, "CREATE TABLE notes (body TEXT); PRAGMA user_version = 1;"); },
       kUnreadable},
      {"an applications table of other columns",
       [](const std::string& f) {
         run_sql(f, "CREATE TABLE applications (who TEXT, what TEXT); PRAGMA user_version = 2;");
       },
       kUnreadable},
      {"an older history's table of other columns",
       [](const std::string& f) {
         run_sql(f, "CREATE TABLE applications (who TEXT, what TEXT); PRAGMA user_version = 1;");
       },
       kUnreadable},
      {"a version 3 history's table of other columns",
       [](const std::string& f) {
         run_sql(f, "CREATE TABLE applications (who TEXT, what TEXT); PRAGMA user_version = 3;");
       },
       kUnreadable},
      {"an applications table of other columns of this version",
       [](const std::string& f) {
         run_sql(f, "CREATE TABLE applications (who TEXT, what TEXT); PRAGMA user_version = 4;");
       },
       kUnreadable},
      {"a history of a newer version",
       [&](const std::string& f) {
         write_bytes(f, whole);
         run_sql(f, "PRAGMA user_version = 5;");
       },
       kNewer},
      {"a newer version's file with nothing known in it",
       [](const std::string& f) { run_sql(f, "CREATE TABLE other (x); PRAGMA user_version = 5;"); }, kNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("history");
    c.make(file);
    const std::string before = read_bytes(file);
    ASSERT_FALSE(before.empty());
    const std::set<std::string> files = listing();
    ASSERT_EQ(files, std::set<std::string>{"history"});
    for (const HistoryAccess access : {HistoryAccess::read_write, HistoryAccess::read_only}) {
      SCOPED_TRACE(access == HistoryAccess::read_only ? "read-only" : "read-write");
      try {
        ApplicationHistory history(file, kSite, access);
        ADD_FAILURE() << "opened";
      } catch (const HistoryError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(file), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find("left as it is"), std::string::npos) << message;
      }
      EXPECT_TRUE(read_bytes(file) == before) << "the file was changed";
      // No log or journal beside it either.
      EXPECT_EQ(listing(), files);
    }
    fs::remove(file);
  }
}

TEST_F(ApplicationHistoryFile, MakesNoDirectory) {
  const std::string file = path("absent/history");
  try {
    ApplicationHistory history(file);
    ADD_FAILURE() << "opened";
  } catch (const HistoryError& e) {
    EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(path("absent")));
}

TEST_F(ApplicationHistoryFile, NewFileAndItsLogAreTheOwnersAlone) {
  const std::string file = path("history");
  // The usual mask, which leaves a file SQLite makes readable by all.
  const mode_t old_mask = umask(022);
  std::optional<ApplicationHistory> history;
  try {
    history.emplace(file);
  } catch (const HistoryError& e) {
    ADD_FAILURE() << e.what();
  }
  umask(old_mask);
  ASSERT_TRUE(history);
  history->record(numbered(1));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The write went to the log, which holds the same rows.
  ASSERT_EQ(stat((file + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ApplicationHistoryFile, AnEmptyFileBecomesAHistory) {
  // As left by another process between making the file and writing it.
  const std::string file = path("history");
  write_bytes(file, "");
  ApplicationHistory(file).record(numbered(3));
  EXPECT_EQ(ApplicationHistory(file).all(), std::vector<ApplicationRecord>{numbered(3)});
}

TEST_F(ApplicationHistoryFile, TwoObjectsOnOneFileSeeEachOthersRows) {
  const std::string file = path("history");
  ApplicationHistory first(file);
  ApplicationHistory second(file);
  std::vector<ApplicationRecord> expected;
  for (int i = 0; i < 20; ++i) {
    ApplicationRecord r = numbered(i);
    r.time = 1000;  // one second: the order recorded decides
    (i % 2 ? second : first).record(r);
    expected.push_back(r);
    // Each read in between must not hold the other's next write back.
    EXPECT_EQ((i % 2 ? first : second).all().size(), expected.size());
  }
  EXPECT_EQ(first.all(), expected);
  EXPECT_EQ(second.all(), expected);
  EXPECT_EQ(first.succeeded_items(kSite), second.succeeded_items(kSite));
  EXPECT_EQ(first.succeeded_items(kOtherSite), second.succeeded_items(kOtherSite));
}

TEST_F(ApplicationHistoryFile, TwoProcessesStartAndWriteAtOnce) {
  const std::string file = path("history");
  constexpr int kRows = 40;
  const auto row = [](char writer, int i) {
    return ApplicationRecord{i, std::string(1, writer) + std::to_string(i), std::string(300, writer), "a", i % 2 == 0,
                             kSite};
  };
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    close(go[1]);
    char byte;
    if (read(go[0], &byte, 1) != 1) _exit(3);
    try {
      ApplicationHistory history(file);
      for (int i = 0; i < kRows; ++i) history.record(row('c', i));
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  close(go[0]);
  // Both open the file that is not there yet at the same moment.
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  std::string parent_error;
  try {
    ApplicationHistory history(file);
    for (int i = 0; i < kRows; ++i) history.record(row('p', i));
  } catch (const HistoryError& e) {
    parent_error = e.what();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(parent_error, "");

  std::vector<ApplicationRecord> by_parent, by_child;
  for (const ApplicationRecord& r : ApplicationHistory(file).all())
    (r.item_id[0] == 'p' ? by_parent : by_child).push_back(r);
  ASSERT_EQ(by_parent.size(), static_cast<std::size_t>(kRows));
  ASSERT_EQ(by_child.size(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    EXPECT_EQ(by_parent[i], row('p', i));
    EXPECT_EQ(by_child[i], row('c', i));
  }
}

// Another program holding the write lock of an empty database with its
// header written: new to the history, in the journal mode SQLite starts with.
void hold_write_lock_on_new_file(const std::string& file, sqlite3** other) {
  ASSERT_EQ(sqlite3_open(file.c_str(), other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(*other, "CREATE TABLE t(x); DROP TABLE t;", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(*other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
}

// Another program in the middle of writing to the new file when this one
// switches it to the log: SQLite answers that switch "busy" at once, without
// its busy timeout, and the open must wait the writer out itself. The other
// writer holds its lock on purpose, for a known time, far longer than the
// open takes to reach the switch.
// Two programs making the history at the same moment: the one that found
// the file empty holds its lock from that look to its last write, so the
// other waits and finds the schema whole. The first is held right between
// its look and its writing; were the look not under the write lock, the
// other would look too, and one of the two would fail.
TEST_F(ApplicationHistoryFile, TwoMakingTheFileAtOnceBothGetOneWholeSchema) {
  const std::string file = path("history");
  std::promise<void> first_looked, second_looked, go;
  std::shared_future<void> going = go.get_future().share();
  std::atomic<int> looks{0};
  set_history_upgrade_hook([&] {
    const int look = looks++;
    if (look == 0) {
      first_looked.set_value();
      going.wait();
    } else if (look == 1) {
      second_looked.set_value();
    }
  });
  const auto make = [&](const char* id) {
    return std::async(std::launch::async, [&file, id] {
      try {
        ApplicationHistory history(file, kSite);
        history.record({1, id, "n", "a", true, kSite});
        return std::string();
      } catch (const HistoryError& e) {
        return std::string(e.what());
      }
    });
  };
  std::future<std::string> first = make("1");
  first_looked.get_future().wait();
  std::future<std::string> second = make("2");
  // Under the lock the second cannot look before the first is done: this
  // wait runs out. Without it the second looks at once.
  const bool second_looked_meanwhile =
      second_looked.get_future().wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  go.set_value();
  const std::string first_error = first.get(), second_error = second.get();
  set_history_upgrade_hook({});
  EXPECT_FALSE(second_looked_meanwhile);
  EXPECT_EQ(first_error, "");
  EXPECT_EQ(second_error, "");
  EXPECT_EQ(ApplicationHistory(file).all().size(), 2u);
}

TEST_F(ApplicationHistoryFile, TheSwitchToTheLogWaitsOutAnotherWriter) {
  const std::string file = path("history");
  sqlite3* other = nullptr;
  ASSERT_NO_FATAL_FAILURE(hold_write_lock_on_new_file(file, &other));
  std::thread done_writing([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  std::string error;
  try {
    ApplicationHistory history(file, kSite);
    history.record({1, "7", "n", "a", true, kSite});
    EXPECT_EQ(history.all().size(), 1u);
  } catch (const HistoryError& e) {
    error = e.what();
  }
  done_writing.join();
  sqlite3_close(other);
  EXPECT_EQ(error, "");
}

// A writer that never ends is waited out a bounded time, then the history
// is refused in words: a run never hangs on another program's lock.
TEST_F(ApplicationHistoryFile, TheSwitchToTheLogGivesUpOnAWriterThatNeverEnds) {
  const std::string file = path("history");
  sqlite3* other = nullptr;
  ASSERT_NO_FATAL_FAILURE(hold_write_lock_on_new_file(file, &other));
  std::future<std::string> opened = std::async(std::launch::async, [&] {
    try {
      ApplicationHistory history(file, kSite);
      return std::string();
    } catch (const HistoryError& e) {
      return std::string(e.what());
    }
  });
  // Far longer than the wait; without a bound it would wait on for good.
  const bool came_back = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  const std::string error = opened.get();
  sqlite3_close(other);
  EXPECT_TRUE(came_back) << "the switch to the log waited without limit";
  EXPECT_NE(error.find(file + ": cannot keep a write-ahead log"), std::string::npos) << error;
}

TEST_F(ApplicationHistoryFile, AWriterKilledAtAnyMomentLeavesWholeRows) {
  const std::string file = path("history");
  std::size_t acknowledged = 0;
  // Each round lets the writer go on a little longer after a row it was
  // told is recorded, so that the kill falls in a different part of the
  // next row's write: the round's length says nothing about the outcome.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      close(acks[0]);
      try {
        ApplicationHistory history(file);
        for (int i = static_cast<int>(history.all().size());; ++i) {
          history.record(numbered(i));
          if (write(acks[1], "r", 1) != 1) _exit(2);
        }
      } catch (const std::exception& e) {
        fprintf(stderr, "child: %s\n", e.what());
      }
      _exit(1);
    }
    close(acks[1]);
    char byte;
    std::size_t received = read(acks[0], &byte, 1) == 1 ? 1 : 0;
    if (received) usleep(static_cast<useconds_t>(round * 700));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    while (read(acks[0], &byte, 1) == 1) ++received;
    close(acks[0]);
    ASSERT_TRUE(received > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself: " << status;
    acknowledged += received;

    std::vector<ApplicationRecord> rows;
    ASSERT_NO_THROW(rows = ApplicationHistory(file).all());
    // Every row the writer was told is recorded, and nothing but whole rows.
    ASSERT_GE(rows.size(), acknowledged);
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], numbered(static_cast<int>(i))) << i;
    acknowledged = rows.size();
  }
}


// The rows of version 1 as this one reads them: made at `site`, and
// without reasons.
std::vector<ApplicationRecord> at_site(std::vector<ApplicationRecord> rows, const std::string& site) {
  for (ApplicationRecord& r : rows) {
    r.site = site;
    r.reason.clear();
  }
  return rows;
}

// The rows of version 2 as this one reads them: without reasons.
std::vector<ApplicationRecord> without_reasons(std::vector<ApplicationRecord> rows) {
  for (ApplicationRecord& r : rows) r.reason.clear();
  return rows;
}

std::vector<ApplicationRecord> numbered_rows(int count) {
  std::vector<ApplicationRecord> rows;
  for (int i = 0; i < count; ++i) rows.push_back(numbered(i));
  return rows;
}

std::unordered_set<std::string> succeeded_ids(const std::vector<ApplicationRecord>& rows, const std::string& site) {
  std::unordered_set<std::string> ids;
  for (const ApplicationRecord& r : rows) {
    if (r.succeeded && r.site == site) ids.insert(r.item_id);
  }
  return ids;
}

// A history of the first version: its rows are taken as made at the site
// the caller names (the program's built-in one), once and for all.
TEST_F(ApplicationHistoryFile, AnOlderHistoryIsBroughtUpToDateWithItsRowsAtTheGivenSite) {
  const std::string file = path("history");
  const std::vector<ApplicationRecord> older = at_site(numbered_rows(30), "");
  write_history_of_version(1, file, older);
  const std::string before = read_bytes(file);
  const std::set<std::string> files = listing();
  ASSERT_EQ(files, std::set<std::string>{"history"});

  // Without that site it is refused, and left as it is.
  try {
    ApplicationHistory history(file);
    ADD_FAILURE() << "opened";
  } catch (const HistoryError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_NE(message.find("older version"), std::string::npos) << message;
    EXPECT_NE(message.find("left as it is"), std::string::npos) << message;
  }
  EXPECT_TRUE(read_bytes(file) == before) << "the file was changed";
  EXPECT_EQ(listing(), files);

  std::vector<ApplicationRecord> expected = at_site(older, kOtherSite);
  {
    // Given as the program names it, by its address.
    ApplicationHistory history(file, "http://trial.localhost:18731");
    EXPECT_EQ(history.all(), expected);
    EXPECT_EQ(history.all(kOtherSite), expected);
    EXPECT_TRUE(history.all(kSite).empty());
    EXPECT_EQ(history.succeeded_items(kOtherSite), succeeded_ids(expected, kOtherSite));
    EXPECT_TRUE(history.succeeded_items(kSite).empty());
    ApplicationRecord later = numbered(100);
    later.site = kSite;
    later.succeeded = true;
    later.reason.clear();
    history.record(later);
    expected.push_back(later);
  }
  EXPECT_EQ(query_text(file, "PRAGMA user_version"), "4");
  // Once: another site given later changes no row.
  ApplicationHistory reopened(file, "http://elsewhere.test");
  EXPECT_EQ(reopened.all(), expected);
  EXPECT_EQ(reopened.succeeded_items(kSite), std::unordered_set<std::string>{"600100"});
  EXPECT_EQ(reopened.succeeded_items(kOtherSite), succeeded_ids(expected, kOtherSite));

  // The table has the columns a new history gets.
  ApplicationHistory(path("new"), kSite).record(numbered(1));
  const char* columns =
      "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk, "
      "', ') FROM pragma_table_info('applications')";
  EXPECT_EQ(query_text(file, columns), query_text(path("new"), columns));
  EXPECT_NE(query_text(file, columns).find("site TEXT 1 - 0"), std::string::npos) << query_text(file, columns);
  EXPECT_NE(query_text(file, columns).find("reason TEXT 1 '' 0"), std::string::npos) << query_text(file, columns);
}

// A history of version 2, which kept no reasons, gets the column in place:
// its rows as they were with none, its sites its own, and rows recorded from
// then on with theirs.
TEST_F(ApplicationHistoryFile, AHistoryWithoutReasonsIsBroughtUpToDate) {
  const std::string file = path("history");
  const std::vector<ApplicationRecord> rows = numbered_rows(30);
  write_history_of_version(2, file, rows);
  std::vector<ApplicationRecord> expected = without_reasons(rows);
  {
    // Needs no site for its rows: they name theirs.
    ApplicationHistory history(file);
    EXPECT_EQ(history.all(), expected);
    EXPECT_EQ(history.succeeded_items(kSite), succeeded_ids(expected, kSite));
    ApplicationRecord later = numbered(100);
    ASSERT_FALSE(later.reason.empty());
    history.record(later);
    expected.push_back(later);
    EXPECT_EQ(history.all(), expected);
  }
  EXPECT_EQ(query_text(file, "PRAGMA user_version"), "4");
  EXPECT_EQ(ApplicationHistory(file).all(), expected);
  EXPECT_EQ(ApplicationHistory(file, std::nullopt, HistoryAccess::read_only).all(), expected);

  ApplicationHistory(path("new"), kSite).record(numbered(1));
  const char* columns =
      "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk, "
      "', ') FROM pragma_table_info('applications')";
  EXPECT_EQ(query_text(file, columns), query_text(path("new"), columns));
}

// The key a site's rows are kept under: the same for the site's address in
// either scheme and for its domain; a port, a host or a label more is
// another site.
TEST(SiteKey, IsTheDomainOfAnAddressOrADomain) {
  const struct {
    const char* given;
    const char* key;
  } cases[] = {
      {"http://trial.test", "trial.test"},
      {"https://trial.test", "trial.test"},
      {"http://Trial.test/", "trial.test"},
      {"HTTPS://TRIAL.TEST//", "trial.test"},
      {"https://trial.test/list/1.html?a=b", "trial.test"},
      {"http://trial.test?x", "trial.test"},
      {"http://trial.test#top", "trial.test"},
      {"trial.test", "trial.test"},
      {"Trial.Test/", "trial.test"},
      {" http://trial.test\t", "trial.test"},
      {"http://trial.localhost:18731", "trial.localhost:18731"},
      {"https://trial.localhost:18731/", "trial.localhost:18731"},
      {"trial.localhost:18731", "trial.localhost:18731"},
      {"http://trial.test:8080", "trial.test:8080"},
      {"http://www.trial.test", "www.trial.test"},
      {"http://trial.tes", "trial.tes"},
      // Not a scheme: kept, so that no text becomes another site's key.
      {"1http://trial.test", "1http:"},
      {"://trial.test", ":"},
      {"http://", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site_key(c.given), c.key) << c.given;
}

// A member whose site moves from http to https: what succeeded over http is
// not applied for again, and the site's rows are listed as one site's,
// however the site is named when asking.
TEST_F(ApplicationHistoryFile, ASiteMovedToHttpsKeepsWhatSucceeded) {
  ApplicationHistory history(path("history"));
  history.record({100, "1", "n", "a", true, "http://trial.test"});
  history.record({110, "2", "n", "a", false, "http://trial.test", "X: no"});
  history.record({120, "3", "n", "a", true, "http://trial.test:8443"});
  history.record({130, "2", "n", "a", true, "https://trial.test"});
  history.record({140, "1", "n", "a", true, "https://trial.test/"});
  const std::unordered_map<std::string, std::int64_t> latest = {{"1", 140}, {"2", 130}};
  for (const char* asked : {"https://trial.test", "http://trial.test", "HTTPS://Trial.Test/", "trial.test"}) {
    SCOPED_TRACE(asked);
    EXPECT_EQ(history.latest_successes(asked), latest);
    EXPECT_EQ(history.succeeded_items(asked), (std::unordered_set<std::string>{"1", "2"}));
    std::string times;
    for (const ApplicationRecord& r : history.all(asked)) times += std::to_string(r.time) + r.site + " ";
    EXPECT_EQ(times, "100trial.test 110trial.test 130trial.test 140trial.test ");
  }
  EXPECT_EQ(history.succeeded_items("https://trial.test:8443"), std::unordered_set<std::string>{"3"});
}

// Histories of each older version, their sites by address in both schemes
// (or, in the first version, none, the given site an address): each comes up
// to the newest version keyed by domain, a site's http and https rows one
// site's; read-only, the same rows are read from the file as it is.
TEST_F(ApplicationHistoryFile, OlderHistoriesComeUpKeyedByDomain) {
  const struct {
    std::int64_t time;
    const char* item_id;
    bool succeeded;
    const char* stored;  // the site as the older version kept it
    const char* key;     // and as the newest keeps it
  } rows[] = {
      {10, "1", true, "http://trial.test", "trial.test"},
      {20, "1", true, "https://trial.test", "trial.test"},
      {30, "2", false, "https://trial.test/", "trial.test"},
      {40, "2", true, "HTTP://Trial.Test", "trial.test"},
      {50, "3", true, "https://trial.localhost:18731", "trial.localhost:18731"},
      {60, "3", false, "http://trial.localhost:18731/", "trial.localhost:18731"},
      {70, "4", true, "http://trial.test:8080", "trial.test:8080"},
      {80, "5", false, "http://trial.test", "trial.test"},
      {90, "6", false, "trial.test", "trial.test"},
  };
  constexpr const char* kGiven = "HTTPS://Trial.Test/";  // for the first version's rows
  const char* asked_forms[] = {"trial.test", "http://trial.test", "https://Trial.Test/"};
  for (const int version : {1, 2, 3}) {
    for (const HistoryAccess access : {HistoryAccess::read_only, HistoryAccess::read_write}) {
      SCOPED_TRACE("version " + std::to_string(version) +
                   (access == HistoryAccess::read_only ? ", read-only" : ", read-write"));
      const std::string file = path("history");
      std::vector<ApplicationRecord> stored, expected;
      for (const auto& r : rows) {
        stored.push_back({r.time, r.item_id, "n", "a", r.succeeded, version == 1 ? "" : r.stored,
                          r.succeeded ? "" : "X: why"});
        expected.push_back(stored.back());
        expected.back().site = version == 1 ? "trial.test" : r.key;
        if (version < 3) expected.back().reason.clear();
      }
      write_history_of_version(version, file, stored);
      const std::string before = read_bytes(file);
      {
        ApplicationHistory history(file, kGiven, access);
        EXPECT_EQ(history.all(), expected);
        std::vector<ApplicationRecord> of_site;
        std::unordered_map<std::string, std::int64_t> latest;
        for (const ApplicationRecord& r : expected) {
          if (r.site != "trial.test") continue;
          of_site.push_back(r);
          if (r.succeeded) latest[r.item_id] = std::max(latest[r.item_id], r.time);
        }
        for (const char* asked : asked_forms) {
          EXPECT_EQ(history.all(asked), of_site) << asked;
          EXPECT_EQ(history.latest_successes(asked), latest) << asked;
        }
        if (version != 1) {
          EXPECT_EQ(history.latest_successes("https://trial.localhost:18731"),
                    (std::unordered_map<std::string, std::int64_t>{{"3", 50}}));
          EXPECT_EQ(history.latest_successes("trial.test:8080"),
                    (std::unordered_map<std::string, std::int64_t>{{"4", 70}}));
        }
      }
      if (access == HistoryAccess::read_only) {
        EXPECT_TRUE(read_bytes(file) == before) << "the file was changed";
        EXPECT_EQ(query_text(file, "PRAGMA user_version"), std::to_string(version));
      } else {
        EXPECT_EQ(query_text(file, "PRAGMA user_version"), "4");
        // The keys are in the file, for any reader of it.
        EXPECT_EQ(query_text(file, "SELECT group_concat(site) FROM (SELECT DISTINCT site FROM applications ORDER BY site)"),
                  version == 1 ? "trial.test" : "trial.localhost:18731,trial.test,trial.test:8080");
        EXPECT_EQ(ApplicationHistory(file).all(), expected);
      }
      for (const std::string& name : listing()) fs::remove(path(name));
    }
  }
}

struct FileState {
  std::string bytes;
  std::int64_t mtime_ns = -1;
  std::set<std::string> files;
  bool operator==(const FileState&) const = default;
};

// Read-only, a history is read as it is, whatever state another program
// left it in, and nothing on disk changes: no byte, no time, no new file.
TEST_F(ApplicationHistoryFile, ReadOnlyReadsAsItIsAndWritesNothing) {
  std::optional<ApplicationHistory> writer;
  const struct {
    const char* what;
    std::function<std::vector<ApplicationRecord>(const std::string&)> make;  // the rows it holds
  } cases[] = {
      {"a history its writers have closed",
       [&](const std::string& f) {
         ApplicationHistory(f, kSite);  // a fresh one, empty
         ApplicationHistory history(f, kSite);
         for (const ApplicationRecord& r : numbered_rows(40)) history.record(r);
         return numbered_rows(40);
       }},
      {"a history of version 3, its sites by their addresses, read keyed by domain",
       [&](const std::string& f) {
         std::vector<ApplicationRecord> rows = numbered_rows(25);
         for (ApplicationRecord& r : rows) r.site = (r.time % 2 ? "https://" : "http://") + r.site + "/";
         write_history_of_version(3, f, rows);
         return numbered_rows(25);
       }},
      {"a history of version 2, without reasons",
       [&](const std::string& f) {
         write_history_of_version(2, f, numbered_rows(25));
         return without_reasons(numbered_rows(25));
       }},
      {"a history of the first version, without sites",
       [&](const std::string& f) {
         write_history_of_version(1, f, at_site(numbered_rows(25), ""));
         return at_site(numbered_rows(25), kOtherSite);
       }},
      {"an empty file", [&](const std::string& f) {
         write_bytes(f, "");
         return std::vector<ApplicationRecord>{};
       }},
      {"a history another program has open, its newest rows still in the log",
       [&](const std::string& f) {
         writer.emplace(f, kSite);
         for (const ApplicationRecord& r : numbered_rows(30)) writer->record(r);
         return numbered_rows(30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("history");
    const std::vector<ApplicationRecord> rows = c.make(file);
    const auto state = [&] {
      FileState now{read_bytes(file), -1, listing()};
      struct stat st {};
      if (stat(file.c_str(), &st) == 0) now.mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
      return now;
    };
    const FileState before = state();
    // The clock must be able to show a write made now.
    usleep(20'000);
    {
      ApplicationHistory history(file, kOtherSite, HistoryAccess::read_only);
      EXPECT_EQ(history.all(), rows);
      for (const char* site : {kSite, kOtherSite}) {
        std::vector<ApplicationRecord> of_site;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(of_site),
                     [&](const ApplicationRecord& r) { return r.site == site; });
        EXPECT_EQ(history.all(site), of_site) << site;
        EXPECT_EQ(history.succeeded_items(site), succeeded_ids(rows, site)) << site;
        std::unordered_map<std::string, std::int64_t> latest;
        for (const ApplicationRecord& r : rows) {
          if (r.succeeded && r.site == site) latest[r.item_id] = std::max(latest[r.item_id], r.time);
        }
        EXPECT_EQ(history.latest_successes(site), latest) << site;
      }
      EXPECT_THROW(history.record(numbered(99)), HistoryError);
      EXPECT_EQ(history.all(), rows);
    }
    EXPECT_TRUE(state() == before) << "the files were changed";
    writer.reset();
    for (const std::string& name : listing()) fs::remove(path(name));
  }
}

TEST_F(ApplicationHistoryFile, ReadOnlyMakesNothingThatIsNotThere) {
  for (const std::string& file : {path("history"), path("absent/history")}) {
    SCOPED_TRACE(file);
    try {
      ApplicationHistory history(file, kSite, HistoryAccess::read_only);
      ADD_FAILURE() << "opened";
    } catch (const HistoryError& e) {
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_EQ(listing(), std::set<std::string>{});
  }
}

// A file system mounted read-only, where even root writes nothing: the
// history is listed, as it was left, with a log a writer left or without.
TEST_F(ApplicationHistoryFile, ReadOnlyListsAHistoryOnAReadOnlyFileSystem) {
  const std::string mount_point = path("ro");
  ASSERT_TRUE(fs::create_directory(mount_point));
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};

  const std::string closed = mount_point + "/closed", older = mount_point + "/older", killed = mount_point + "/killed";
  {
    ApplicationHistory history(closed, kSite);
    for (const ApplicationRecord& r : numbered_rows(40)) history.record(r);
  }
  write_history_of_version(1, older, at_site(numbered_rows(20), ""));
  // A writer killed with its rows in the log, which only a reader of the
  // log sees.
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    try {
      ApplicationHistory history(killed, kSite);
      for (const ApplicationRecord& r : numbered_rows(30)) history.record(r);
      if (write(acks[1], "r", 1) != 1) _exit(2);
      pause();
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
    }
    _exit(1);
  }
  close(acks[1]);
  char byte;
  ASSERT_EQ(read(acks[0], &byte, 1), 1);
  close(acks[0]);
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  ASSERT_TRUE(fs::exists(killed + "-wal"));

  ASSERT_EQ(mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  ASSERT_NE(::open((mount_point + "/probe").c_str(), O_WRONLY | O_CREAT, 0600), 0);
  EXPECT_EQ(errno, EROFS);

  const struct {
    const std::string& file;
    std::vector<ApplicationRecord> rows;
  } cases[] = {
      {closed, numbered_rows(40)},
      {older, at_site(numbered_rows(20), kSite)},
      {killed, numbered_rows(30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      ApplicationHistory history(c.file, kSite, HistoryAccess::read_only);
      EXPECT_EQ(history.all(), c.rows);
      EXPECT_EQ(history.succeeded_items(kSite), succeeded_ids(c.rows, kSite));
    } catch (const HistoryError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Written and then listed read-only, as `trialpilot-run history` opens it,
// whatever its name: what a URI would read as a query, a fragment or an
// escape is part of the name, and so is a relative name's "file:".
TEST_F(ApplicationHistoryFile, ReadOnlyFindsTheFileWhateverItsName) {
  const fs::path was = fs::current_path();
  fs::current_path(dir_);
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{was};
  for (const std::string name : {"plain", "a b", "100%41", "h?mode=ro", "h#1", "file:h", "file:%41"}) {
    for (const std::string& file : {name, path(name)}) {
      SCOPED_TRACE(file);
      try {
        ApplicationHistory(file, kSite).record(numbered(1));
        ASSERT_TRUE(fs::exists(file));
        ASSERT_FALSE(fs::exists(file + "-wal"));  // closed: read as the file is
        EXPECT_EQ(ApplicationHistory(file, kSite, HistoryAccess::read_only).all(), std::vector{numbered(1)});
      } catch (const HistoryError& e) {
        ADD_FAILURE() << e.what();
      }
      EXPECT_EQ(listing(), std::set<std::string>{name});
      fs::remove(file);
    }
  }
}


// The SQL each older version ran, word for word: its table, its insert, and
// the steps it took on the files of the versions before it.
constexpr const char* kTableOfVersion1 =
    "CREATE TABLE applications (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, item_id TEXT NOT NULL, "
    "name TEXT NOT NULL, address TEXT NOT NULL, succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)))";
constexpr const char* kInsertOfVersion1 =
    "INSERT INTO applications (time, item_id, name, address, succeeded) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kTableOfVersion2 =
    "CREATE TABLE applications (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, item_id TEXT NOT NULL, "
    "name TEXT NOT NULL, address TEXT NOT NULL, succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)), "
    "site TEXT NOT NULL)";
constexpr const char* kInsertOfVersion2 =
    "INSERT INTO applications (time, item_id, name, address, succeeded, site) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kVersion2FromVersion1 =
    "CREATE TABLE applications_with_site (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, item_id TEXT NOT NULL, "
    "name TEXT NOT NULL, address TEXT NOT NULL, succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)), "
    "site TEXT NOT NULL); "
    "INSERT INTO applications_with_site (id, time, item_id, name, address, succeeded, site) "
    "SELECT id, time, item_id, name, address, succeeded, ?1 FROM applications; "
    "DROP TABLE applications; "
    "ALTER TABLE applications_with_site RENAME TO applications";
// Version 3's table is also version 4's.
constexpr const char* kTableOfVersion3 =
    "CREATE TABLE applications (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, item_id TEXT NOT NULL, "
    "name TEXT NOT NULL, address TEXT NOT NULL, succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)), "
    "site TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '')";
constexpr const char* kInsertOfVersion3 =
    "INSERT INTO applications (time, item_id, name, address, succeeded, site, reason) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kVersion3FromVersion2 = "ALTER TABLE applications ADD COLUMN reason TEXT NOT NULL DEFAULT ''";
constexpr const char* kVersion3FromVersion1 =
    "CREATE TABLE applications_with_site (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, item_id TEXT NOT NULL, "
    "name TEXT NOT NULL, address TEXT NOT NULL, succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)), "
    "site TEXT NOT NULL, reason TEXT NOT NULL DEFAULT ''); "
    "INSERT INTO applications_with_site (id, time, item_id, name, address, succeeded, site) "
    "SELECT id, time, item_id, name, address, succeeded, ?1 FROM applications; "
    "DROP TABLE applications; "
    "ALTER TABLE applications_with_site RENAME TO applications";

// Each statement of `sql` in turn, ?1 (where one has it) bound to `site`.
void run_statements(sqlite3* db, const std::string& sql, const std::string& site) {
  const char* next = sql.c_str();
  while (*next) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, next, -1, &statement, &next), SQLITE_OK) << sqlite3_errmsg(db);
    if (!statement) break;  // only space was left
    if (sqlite3_bind_parameter_count(statement) > 0) {
      sqlite3_bind_text64(statement, 1, site.data(), site.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_finalize(statement);
    ASSERT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  }
}

// Rows bound to as many of time, item ID, name, address, outcome, site and
// reason as `insert` takes.
void insert_rows(sqlite3* db, const char* insert, const std::vector<ApplicationRecord>& rows) {
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, insert, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  const int count = sqlite3_bind_parameter_count(statement);
  for (const ApplicationRecord& r : rows) {
    const std::string* texts[] = {&r.item_id, &r.name, &r.address, nullptr, &r.site, &r.reason};
    sqlite3_bind_int64(statement, 1, r.time);
    sqlite3_bind_int(statement, 5, r.succeeded ? 1 : 0);
    for (int i = 2; i <= count; ++i) {
      if (const std::string* text = texts[i - 2]) {
        sqlite3_bind_text64(statement, i, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
      }
    }
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
}

// One thing an older version did to the file, in a transaction with the
// version it reached as it did it, then the rows it recorded at that version.
struct OlderStage {
  int version;
  const char* sql;     // its table, or its step from the version before
  const char* insert;  // that version's
  std::vector<ApplicationRecord> rows;
};

void write_stages(const std::string& path, const std::vector<OlderStage>& stages, const std::string& site) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  run_statements(db, "PRAGMA journal_mode = WAL", "");
  for (const OlderStage& stage : stages) {
    run_statements(db, "BEGIN IMMEDIATE", "");
    run_statements(db, stage.sql, site);
    run_statements(db, "PRAGMA user_version = " + std::to_string(stage.version), "");
    run_statements(db, "COMMIT", "");
    insert_rows(db, stage.insert, stage.rows);
  }
  sqlite3_close(db);
}

// A row of `time`, its fields all from `n`; failed ones with a reason.
ApplicationRecord older_row(std::int64_t time, int n, const char* site) {
  return {time, std::to_string(n), "n" + std::to_string(n), "https://trials.test/item/" + std::to_string(n),
          n % 2 == 0, site, n % 2 == 0 ? "" : "X: " + std::to_string(n)};
}

// What the newest version reads of `stages`' rows: sites by their keys, the
// first version's at `first_rows_at`; no reasons from before version 3.
std::vector<ApplicationRecord> as_newest_reads(const std::vector<OlderStage>& stages, const char* first_rows_at) {
  std::vector<ApplicationRecord> rows;
  for (const OlderStage& stage : stages) {
    for (ApplicationRecord r : stage.rows) {
      r.site = site_key(stage.version == 1 ? first_rows_at : r.site);
      if (stage.version < 3) r.reason.clear();
      rows.push_back(r);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return rows;
}

constexpr const char* kTableColumns =
    "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk, "
    "', ') FROM pragma_table_info('applications')";

// Files as each older version left them, made by it or brought up to it
// from a version before by its own steps, rows recorded at each version
// (some in the same second as an earlier version's, which come first). Each
// is read as it is, then comes up to the newest version with every row.
TEST_F(ApplicationHistoryFile, EveryOlderVersionsFileComesUpWithItsRows) {
  constexpr const char* kGiven = "HTTPS://Trial.Test/";         // to this program, for the first version's rows
  constexpr const char* kGivenThen = "http://trial.localhost:18731/";  // to the older program that took the step
  const std::vector<ApplicationRecord> first = {older_row(10, 1, ""), older_row(20, 2, ""), older_row(20, 3, "")};
  const std::vector<ApplicationRecord> second = {older_row(20, 4, "http://trial.test"),
                                                 older_row(30, 5, "https://Trial.test/list")};
  const std::vector<ApplicationRecord> third = {older_row(30, 6, "https://trial.test"),
                                                older_row(40, 7, "http://trial.test:8080/"),
                                                older_row(50, 8, "trial.test")};
  const struct {
    const char* what;
    std::vector<OlderStage> stages;
    const char* first_rows_at;
  } cases[] = {
      {"version 1", {{1, kTableOfVersion1, kInsertOfVersion1, first}}, kGiven},
      {"version 2, made new", {{2, kTableOfVersion2, kInsertOfVersion2, second}}, kGiven},
      {"version 2, from version 1",
       {{1, kTableOfVersion1, kInsertOfVersion1, first}, {2, kVersion2FromVersion1, kInsertOfVersion2, second}},
       kGivenThen},
      {"version 3, made new", {{3, kTableOfVersion3, kInsertOfVersion3, third}}, kGiven},
      {"version 3, from version 2",
       {{2, kTableOfVersion2, kInsertOfVersion2, second}, {3, kVersion3FromVersion2, kInsertOfVersion3, third}},
       kGiven},
      {"version 3, from version 1 in one step",
       {{1, kTableOfVersion1, kInsertOfVersion1, first}, {3, kVersion3FromVersion1, kInsertOfVersion3, third}},
       kGivenThen},
      {"version 3, from version 1 by way of 2",
       {{1, kTableOfVersion1, kInsertOfVersion1, first},
        {2, kVersion2FromVersion1, kInsertOfVersion2, second},
        {3, kVersion3FromVersion2, kInsertOfVersion3, third}},
       kGivenThen},
  };
  ApplicationHistory(path("new"), kSite).record(numbered(1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("history");
    ASSERT_NO_FATAL_FAILURE(write_stages(file, c.stages, kGivenThen));
    const std::vector<ApplicationRecord> expected = as_newest_reads(c.stages, c.first_rows_at);
    const std::string version = std::to_string(c.stages.back().version);
    ASSERT_EQ(query_text(file, "PRAGMA user_version"), version);
    try {
      EXPECT_EQ(ApplicationHistory(file, kGiven, HistoryAccess::read_only).all(), expected);
      EXPECT_EQ(query_text(file, "PRAGMA user_version"), version);
      {
        ApplicationHistory history(file, kGiven);
        EXPECT_EQ(history.all(), expected);
        std::vector<ApplicationRecord> of_site;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(of_site),
                     [](const ApplicationRecord& r) { return r.site == "trial.test"; });
        EXPECT_EQ(history.all("http://trial.test"), of_site);
      }
      EXPECT_EQ(query_text(file, "PRAGMA user_version"), "4");
      EXPECT_EQ(query_text(file, kTableColumns), query_text(path("new"), kTableColumns));
      EXPECT_EQ(ApplicationHistory(file).all(), expected);
    } catch (const HistoryError& e) {
      ADD_FAILURE() << e.what();
    }
    for (const std::string& name : listing()) {
      if (name.starts_with("history")) fs::remove(path(name));
    }
  }
  // What this program stores: the table as version 4 declared it.
  EXPECT_EQ(query_text(path("new"), "SELECT sql FROM sqlite_master WHERE name = 'applications'"), kTableOfVersion3);
}

// A program stopped between two steps of bringing a file up to date: the
// steps before are in the file, each with its version, and the next open
// goes on from there, every row there once.
TEST_F(ApplicationHistoryFile, AnUpgradeStoppedBetweenStepsGoesOnFromThere) {
  const std::vector<ApplicationRecord> rows = at_site(numbered_rows(30), "");
  for (int steps_done = 0; steps_done < 3; ++steps_done) {
    SCOPED_TRACE(std::to_string(steps_done) + " steps done");
    const std::string file = path("history");
    write_history_of_version(1, file, rows);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      // Killed as it holds the next step's lock, as a crash would stop it.
      int looks = 0;
      set_history_upgrade_hook([&] {
        if (looks++ == steps_done) kill(getpid(), SIGKILL);
      });
      try {
        ApplicationHistory history(file, "http://trial.localhost:18731");
      } catch (const std::exception& e) {
        fprintf(stderr, "child: %s\n", e.what());
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(query_text(file, "PRAGMA user_version"), std::to_string(1 + steps_done));

    // The site given to the step to version 2 where that step was taken.
    const std::vector<ApplicationRecord> expected = at_site(rows, steps_done == 0 ? kSite : kOtherSite);
    try {
      EXPECT_EQ(ApplicationHistory(file, kSite, HistoryAccess::read_only).all(), expected);
      EXPECT_EQ(ApplicationHistory(file, kSite).all(), expected);
    } catch (const HistoryError& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(query_text(file, "PRAGMA user_version"), "4");
    EXPECT_EQ(query_text(file, "SELECT count(*) FROM sqlite_master"), "1");
    for (const std::string& name : listing()) fs::remove(path(name));
  }
}

// Files left half-way through a step by a writer that kept no transaction
// around it: the step's new table or column already there, the version
// still the one before. Each opens to the newest version, each row once
// and as it was.
TEST_F(ApplicationHistoryFile, AFileLeftHalfWayThroughAStepComesUpWhole) {
  const std::vector<ApplicationRecord> rows = numbered_rows(12);
  const struct {
    const char* what;
    int version;
    const char* half_done;  // run on a file of `version`
    std::vector<ApplicationRecord> expected;
  } cases[] = {
      {"the copy into the table with sites begun",
       1,
       "CREATE TABLE applications_with_site (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, item_id TEXT NOT NULL, "
       "name TEXT NOT NULL, address TEXT NOT NULL, succeeded INTEGER NOT NULL CHECK (succeeded IN (0, 1)), "
       "site TEXT NOT NULL); "
       "INSERT INTO applications_with_site (id, time, item_id, name, address, succeeded, site) "
       "SELECT id, time, item_id, name, address, succeeded, 'half.test' FROM applications WHERE id <= 5",
       at_site(rows, kOtherSite)},
      {"the reasons' column added, the reasons recorded in it",
       2,
       "ALTER TABLE applications ADD COLUMN reason TEXT NOT NULL DEFAULT ''; "
       "UPDATE applications SET reason = 'R' || item_id WHERE NOT succeeded",
       [&] {
         std::vector<ApplicationRecord> with_reasons = rows;
         for (ApplicationRecord& r : with_reasons) r.reason = r.succeeded ? "" : "R" + r.item_id;
         return with_reasons;
       }()},
      {"some sites keyed",
       3,
       "UPDATE applications SET site = 'trial.test' WHERE site = 'https://trial.test/' AND id % 2 = 0",
       rows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("history");
    std::vector<ApplicationRecord> stored = c.version == 1 ? at_site(rows, "") : rows;
    if (c.version == 3) {
      for (ApplicationRecord& r : stored) r.site = "https://" + r.site + "/";
    }
    write_history_of_version(c.version, file, stored);
    run_sql(file, c.half_done);
    ASSERT_EQ(query_text(file, "PRAGMA user_version"), std::to_string(c.version));
    try {
      EXPECT_EQ(ApplicationHistory(file, "http://trial.localhost:18731").all(), c.expected);
    } catch (const HistoryError& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(query_text(file, "PRAGMA user_version"), "4");
    EXPECT_EQ(query_text(file, "SELECT group_concat(name) FROM sqlite_master"), "applications");
    for (const std::string& name : listing()) fs::remove(path(name));
  }
}

}  // namespace
}  // namespace tp::history

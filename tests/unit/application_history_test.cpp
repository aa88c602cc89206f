#include "platform/history/application_history.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>

namespace tp::platform {

void PrintTo(const ApplicationRecord& r, std::ostream* os) {
  *os << "{" << r.time << ", " << testing::PrintToString(r.item_id) << ", "
      << testing::PrintToString(r.name.size() > 80 ? r.name.substr(0, 80) + "..." : r.name) << ", "
      << testing::PrintToString(r.address) << ", " << (r.succeeded ? "succeeded" : "failed") << "}";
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

// Row `i` of a long run: every field follows from `i`, so a row cut short or
// mixed with another shows. Names span more than one page.
ApplicationRecord numbered(int i) {
  ApplicationRecord r;
  r.time = 1'700'000'000 + i;
  r.item_id = std::to_string(600000 + i);
  r.name = std::string(5000 + i % 13, static_cast<char>('a' + i % 26)) + "\xE5\x90\x8D" + std::to_string(i);
  r.address = "https://trials.test/item/" + std::to_string(600000 + i) + "?from=list&page=" + std::to_string(i);
  r.succeeded = i % 3 == 0;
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
      {std::numeric_limits<std::int64_t>::min(), "1", "plain", "https://trials.test/item/1", true},
      {-1, "", "", "", false},
      {0, "42", "\xE8\xAF\x95\xE7\x94\xA8\xE8\xA3\x85", "https://trials.test/item/42?a=1&b=%E4%B8%AD", false},
      {1, "7", "It's \"free\"", "https://trials.test/item/7", true},
      {2, "8", "x'); DROP TABLE applications; --", "https://trials.test/item/8';--", false},
      {3, std::string("9\0tail", 6), std::string("before\0after", 12), std::string("a\0b", 3), true},
      {4, "10", "\xFF\xFE\x80 not UTF-8 \xC3", "https://trials.test/\xFF", false},
      {5, "11", "line\r\nbreak\ttab\x01\x7F", " spaced address ", true},
      {6, "12", "%s %n ? ?1 :name @x $y", "?", false},
      {1'767'225'600, "13", std::string(100000, 'z') + "\xE5\x90\x8D", "https://trials.test/item/13", true},
      {std::numeric_limits<std::int64_t>::max(), "14", "last", "https://trials.test/item/14", false},
  };
  const std::string file = path("history");
  {
    ApplicationHistory history(file);
    EXPECT_TRUE(history.all().empty());
    EXPECT_TRUE(history.succeeded_items().empty());
    for (const ApplicationRecord& r : records) history.record(r);
    EXPECT_EQ(history.all(), std::vector<ApplicationRecord>(std::begin(records), std::end(records)));
  }
  // And from the file, by an object that wrote none of it.
  ApplicationHistory reopened(file);
  EXPECT_EQ(reopened.all(), std::vector<ApplicationRecord>(std::begin(records), std::end(records)));
}

TEST_F(ApplicationHistoryFile, OldestFirstAndTiesInTheOrderRecorded) {
  ApplicationHistory history(path("history"));
  const std::pair<std::int64_t, const char*> recorded[] = {{30, "a"}, {10, "b"}, {20, "c"}, {10, "d"}, {30, "e"}};
  for (const auto& [time, id] : recorded) history.record({time, id, id, "", false});
  std::string order;
  for (const ApplicationRecord& r : history.all()) order += r.item_id;
  EXPECT_EQ(order, "bdcae");
}

TEST_F(ApplicationHistoryFile, SucceededItemsAreThoseWithAnySuccess) {
  const struct {
    const char* item_id;
    std::vector<bool> outcomes;  // in the order recorded
    bool counts;
  } cases[] = {
      {"100", {false}, false},
      {"101", {true}, true},
      {"102", {false, true}, true},
      {"103", {true, false}, true},
      {"104", {false, false, false}, false},
      {"105", {false, false, true}, true},
      // One ID the start of another: only whole IDs match.
      {"12", {true}, true},
      {"1", {false}, false},
      {"123", {false, false}, false},
  };
  ApplicationHistory history(path("history"));
  std::unordered_set<std::string> expected;
  // Round by round, so that each item's rows lie between other items' rows.
  for (std::size_t round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      if (round < c.outcomes.size()) {
        history.record({static_cast<std::int64_t>(round), c.item_id, "n", "a", c.outcomes[round]});
      }
    }
  }
  for (const auto& c : cases) {
    if (c.counts) expected.insert(c.item_id);
  }
  EXPECT_EQ(history.succeeded_items(), expected);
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
         run_sql(f, "CREATE TABLE applications (who TEXT, what TEXT); PRAGMA user_version = 1;");
       },
       kUnreadable},
      {"a history of a newer version",
       [&](const std::string& f) {
         write_bytes(f, whole);
         run_sql(f, "PRAGMA user_version = 2;");
       },
       kNewer},
      {"a newer version's file with nothing known in it",
       [](const std::string& f) { run_sql(f, "CREATE TABLE other (x); PRAGMA user_version = 2;"); }, kNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path("history");
    c.make(file);
    const std::string before = read_bytes(file);
    ASSERT_FALSE(before.empty());
    const std::set<std::string> files = listing();
    ASSERT_EQ(files, std::set<std::string>{"history"});
    try {
      ApplicationHistory history(file);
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
  EXPECT_EQ(first.succeeded_items(), second.succeeded_items());
}

TEST_F(ApplicationHistoryFile, TwoProcessesStartAndWriteAtOnce) {
  const std::string file = path("history");
  constexpr int kRows = 40;
  const auto row = [](char writer, int i) {
    return ApplicationRecord{i, std::string(1, writer) + std::to_string(i), std::string(300, writer), "a", i % 2 == 0};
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

}  // namespace
}  // namespace tp::platform

// What the desktop is told when a run ends: the headline, urgency and body
// for each way a run ends, which notice a new one takes the place of, and the
// small file that remembers the last one.
#include "cli/run_notice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

namespace tp::cli {
namespace {

TEST(RunNotice, EachEndHasItsHeadlineUrgencyAndBody) {
  const std::string summary = "4 collected, 1 applied for before, 2 succeeded, 1 failed";
  const std::string none = "0 collected, 0 applied for before, 0 succeeded, 0 failed";
  const std::string not_logged_in =
      "not logged in at http://trial.test: log in once with trialpilot, then run this again";
  const std::string unreachable = "the site could not be reached: no answer from list.trial.test";
  const struct {
    const char* what;
    int status;
    std::string summary_line;
    std::string reason;
    int succeeded;
    int failed;
    const char* headline;
    std::string body;
    Urgency urgency;
  } cases[] = {
      {"every application succeeded", 0, summary, "", 2, 0, "The run is done", summary, Urgency::normal},
      // A line said on the way that did not decide the end is not repeated.
      {"a success after a passing word", 0, summary, "something said earlier", 2, 0, "The run is done", summary,
       Urgency::normal},
      {"nothing to apply for", 0, none, "", 0, 0, "The run is done", none, Urgency::normal},
      {"some refused", 1, summary, "", 2, 1, "The run is done; some applications failed", summary,
       Urgency::normal},
      {"all refused alike", 1, "2 collected, 0 applied for before, 0 succeeded, 2 failed",
       "every application failed: HTTP 503", 0, 2, "Every application failed",
       "every application failed: HTTP 503\n2 collected, 0 applied for before, 0 succeeded, 2 failed",
       Urgency::critical},
      // Each for a reason of its own: no line says one.
      {"all refused, each for its reason", 1, "2 collected, 0 applied for before, 0 succeeded, 2 failed", "", 0, 2,
       "Every application failed", "2 collected, 0 applied for before, 0 succeeded, 2 failed", Urgency::critical},
      // Ended before the run proper: there is no summary, only the reason.
      {"no session in the store", 3, "", not_logged_in, 0, 0, "Not logged in", not_logged_in, Urgency::critical},
      {"the site forgot the session", 3, summary, "the site at http://trial.test no longer knows the session", 2, 1,
       "Not logged in", "the site at http://trial.test no longer knows the session\n" + summary, Urgency::critical},
      {"a history that is none", 4, "", "/h/history.sqlite3 is not a readable application history", 0, 0,
       "The history cannot be used", "/h/history.sqlite3 is not a readable application history", Urgency::critical},
      {"unreachable", 5, none, unreachable, 0, 0, "The site could not be reached", unreachable + "\n" + none,
       Urgency::critical},
      {"output lost", 6, summary, "the output could not be written: No space left on device", 2, 1,
       "The output could not be written", "the output could not be written: No space left on device\n" + summary,
       Urgency::critical},
      {"the site changed", 7, summary, "the site's pages no longer look as expected", 2, 1, "The site has changed",
       "the site's pages no longer look as expected\n" + summary, Urgency::critical},
      // A status the program may come to have is a failure too.
      {"a status of its own", 9, summary, "something new", 2, 1, "The run failed", "something new\n" + summary,
       Urgency::critical},
      {"stopped by SIGTERM", 143, "1 collected, 0 applied for before, 0 succeeded, 0 failed, stopped", "", 0, 0,
       "The run was stopped", "1 collected, 0 applied for before, 0 succeeded, 0 failed, stopped", Urgency::critical},
      {"no words at all", 4, "", "", 0, 0, "The history cannot be used", "", Urgency::critical},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const RunNotice notice = run_notice({k.status, k.summary_line, k.reason, k.succeeded, k.failed});
    EXPECT_EQ(notice.summary, k.headline);
    EXPECT_EQ(notice.body, k.body);
    EXPECT_EQ(notice.urgency, k.urgency);
  }
}

// The reason may carry what another program or the site wrote: no control
// character reaches the desktop, and the lines stay the notice's own.
TEST(RunNotice, ControlCharactersAreShownNotObeyed) {
  const RunNotice notice = run_notice({5, "0 collected\r", "no answer from \x1b[31mhost\nsecond line\x7f"});
  EXPECT_EQ(notice.body,
            "no answer from \xEF\xBF\xBD[31mhost second line\xEF\xBF\xBD\n"
            "0 collected ");
}

// A notice of the trouble the last one told of takes its place; any other
// is a notice of its own.
TEST(RunNotice, ATroubleToldAgainReplacesTheNoticeOfIt) {
  const RunNotice unreachable = run_notice({5, "", "the site could not be reached: no answer from a"});
  const RunNotice unreachable_otherwise = run_notice({5, "", "the site could not be reached: answered HTTP 502"});
  const RunNotice logged_out = run_notice({3, "", "not logged in"});
  const RunNotice done = run_notice({0, "2 collected", "", 2, 0});
  const RunNotice all_failed = run_notice({1, "2 collected", "every application failed: X", 0, 2});
  const RunNotice some_failed = run_notice({1, "2 collected", "", 1, 1});
  const struct {
    const char* what;
    std::optional<ShownNotice> last;
    RunNotice notice;
    std::uint32_t replaces;
  } cases[] = {
      {"the first notice", std::nullopt, unreachable, 0},
      {"a retry that could not reach the site either", ShownNotice{41, unreachable.trouble}, unreachable, 41},
      {"the same trouble in other words", ShownNotice{41, unreachable.trouble}, unreachable_otherwise, 41},
      {"another trouble", ShownNotice{41, unreachable.trouble}, logged_out, 0},
      {"a success after a trouble", ShownNotice{41, unreachable.trouble}, done, 0},
      // A success tells of something new each time.
      {"a success after a success", ShownNotice{7, done.trouble}, done, 0},
      {"every application failed again", ShownNotice{9, all_failed.trouble}, all_failed, 9},
      {"some failed after all failed", ShownNotice{9, all_failed.trouble}, some_failed, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(replaced_notice(k.last, k.notice), k.replaces);
  }
}

class ShownNoticeFile : public ::testing::Test {
 protected:
  std::string path() const { return QFile::encodeName(dir.filePath(QStringLiteral("notice"))).toStdString(); }
  void put(const QByteArray& bytes) const {
    QFile f(QString::fromStdString(path()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  QTemporaryDir dir;
};

TEST_F(ShownNoticeFile, WhatIsKeptReadsBackTheMembersAlone) {
  // The file's mode is its own, not what the umask leaves.
  const mode_t umask_before = ::umask(0);
  const bool kept = keep_shown_notice(path(), {4294967295u, "The site could not be reached"});
  ::umask(umask_before);
  ASSERT_TRUE(kept);
  const auto read = read_shown_notice(path());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, 4294967295u);
  EXPECT_EQ(read->trouble, "The site could not be reached");
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Kept again: the new one whole, and no file of the writing left over.
  ASSERT_TRUE(keep_shown_notice(path(), {3, "Not logged in"}));
  EXPECT_EQ(read_shown_notice(path())->id, 3u);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden),
            QStringList{QStringLiteral("notice")});
}

// A link in its place points the writing nowhere else: the link is
// replaced, the file it names stays as it was, and a link is never read.
TEST_F(ShownNoticeFile, ALinkIsNeitherFollowedNorRead) {
  const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
  {
    QFile f(elsewhere);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("5\nNot logged in\n");
  }
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), path().c_str()), 0);
  EXPECT_FALSE(read_shown_notice(path()));
  ASSERT_TRUE(keep_shown_notice(path(), {8, "The site has changed"}));
  struct stat st {};
  ASSERT_EQ(::lstat(path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  QFile f(elsewhere);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("5\nNot logged in\n"));
}

TEST_F(ShownNoticeFile, WhatDoesNotReadAsANoticeIsNone) {
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", ""},
      {"an id alone", "12\n"},
      {"no line's end", "12\nNot logged in"},
      {"id 0", "0\nNot logged in\n"},
      {"an id past 32 bits", "4294967296\nNot logged in\n"},
      {"a sign", "-1\nNot logged in\n"},
      {"a control character", "12\nNot\x1b logged in\n"},
      {"a third line", "12\nNot logged in\nmore\n"},
      {"a trouble too long", "12\n" + QByteArray(300, 'x') + "\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    put(k.bytes);
    EXPECT_FALSE(read_shown_notice(path()));
  }
  // A pipe is not waited on.
  QFile::remove(QString::fromStdString(path()));
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
  EXPECT_FALSE(read_shown_notice(path()));
  EXPECT_FALSE(read_shown_notice(""));
  EXPECT_FALSE(keep_shown_notice("", {1, "x"}));
}

}  // namespace
}  // namespace tp::cli

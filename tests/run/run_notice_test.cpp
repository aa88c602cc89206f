// What the desktop is told when a run ends: the headline and urgency for each
// way a run ends, and the lines it repeats from the run's own.
#include "cli/run_notice.h"

#include <gtest/gtest.h>

namespace tp::cli {
namespace {

TEST(RunNotice, EachEndHasItsHeadlineAndUrgency) {
  const std::string summary = "4 collected, 1 applied for before, 2 succeeded, 1 failed";
  const std::string not_logged_in =
      "not logged in at http://trial.test: log in once with trialpilot, then run this again";
  const struct {
    const char* what;
    int status;
    std::string summary_line;
    std::string reason;
    const char* headline;
    std::string body;
    Urgency urgency;
  } cases[] = {
      {"every application succeeded", 0, summary, "", "The run is done", summary, Urgency::normal},
      // A line said on the way that did not decide the end is not repeated.
      {"a success after a passing word", 0, summary, "something said earlier", "The run is done", summary,
       Urgency::normal},
      {"some refused", 1, summary, "", "The run is done; some applications failed", summary, Urgency::normal},
      {"all refused alike", 1, "2 collected, 0 applied for before, 0 succeeded, 2 failed",
       "every application failed: HTTP 503", "The run is done; some applications failed",
       "2 collected, 0 applied for before, 0 succeeded, 2 failed\nevery application failed: HTTP 503",
       Urgency::normal},
      // Ended before the run proper: there is no summary, only the reason.
      {"no session in the store", 3, "", not_logged_in, "Not logged in", not_logged_in, Urgency::critical},
      {"the site forgot the session", 3, summary, "the site at http://trial.test no longer knows the session",
       "Not logged in", summary + "\nthe site at http://trial.test no longer knows the session", Urgency::critical},
      {"a history that is none", 4, "", "/h/history.sqlite3 is not a readable application history",
       "The history cannot be used", "/h/history.sqlite3 is not a readable application history", Urgency::critical},
      {"unreachable", 5, "0 collected, 0 applied for before, 0 succeeded, 0 failed",
       "the site could not be reached: no answer from list.trial.test",
       "The site could not be reached",
       "0 collected, 0 applied for before, 0 succeeded, 0 failed\nthe site could not be reached: no answer from "
       "list.trial.test",
       Urgency::critical},
      {"output lost", 6, summary, "the output could not be written: No space left on device",
       "The output could not be written", summary + "\nthe output could not be written: No space left on device",
       Urgency::critical},
      {"the site changed", 7, summary, "the site's pages no longer look as expected", "The site has changed",
       summary + "\nthe site's pages no longer look as expected", Urgency::critical},
      // A status the program may come to have is a failure too.
      {"a status of its own", 9, summary, "something new", "The run failed", summary + "\nsomething new",
       Urgency::critical},
      {"stopped by SIGTERM", 143, "1 collected, 0 applied for before, 0 succeeded, 0 failed, stopped", "",
       "The run was stopped", "1 collected, 0 applied for before, 0 succeeded, 0 failed, stopped", Urgency::critical},
      {"no words at all", 4, "", "", "The history cannot be used", "", Urgency::critical},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const RunNotice notice = run_notice(k.status, k.summary_line, k.reason);
    EXPECT_EQ(notice.summary, k.headline);
    EXPECT_EQ(notice.body, k.body);
    EXPECT_EQ(notice.urgency, k.urgency);
  }
}

// The reason may carry what another program or the site wrote: no control
// character reaches the desktop, and the lines stay the notice's own.
TEST(RunNotice, ControlCharactersAreShownNotObeyed) {
  const RunNotice notice = run_notice(5, "0 collected\r", "no answer from \x1b[31mhost\nsecond line\x7f");
  EXPECT_EQ(notice.body,
            "0 collected\xEF\xBF\xBD\n"
            "no answer from \xEF\xBF\xBD[31mhost\xEF\xBF\xBDsecond line\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tp::cli

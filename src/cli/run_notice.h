// What the desktop is told when a run ends: a headline, why it failed and the
// run's summary, and how urgent it is; and whether it takes the place of the
// notice the last run left. No bus here: the program hands this to the
// desktop's notification service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tp::cli {

// The notification service's urgency levels.
enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

struct RunNotice {
  std::string summary;  // the headline
  std::string body;     // why it failed, then the summary line, one a line
  Urgency urgency = Urgency::normal;
  // What went wrong, as one notice to the next names it; empty for a run
  // that went well.
  std::string trouble;
};

// How a run ended, as the notice tells it. `summary_line` is the run's
// summary as printed, empty when it ended before the run proper (not logged
// in, the history refused); `reason` is the last line it printed on why it
// ended so, empty when none.
struct RunEnd {
  int status = 0;
  std::string_view summary_line;
  std::string_view reason;
  int succeeded = 0;
  int failed = 0;
};

// The notice for a run that ended so. Control characters never reach the
// desktop.
RunNotice run_notice(const RunEnd& end);

// The notice the last run left on the desktop: the id the service gave it
// and its trouble.
struct ShownNotice {
  std::uint32_t id = 0;
  std::string trouble;
};

// The id of the notice `notice` takes the place of: the last one, when it
// told of the same trouble, so that a timer's retries do not pile up one
// notice each; 0 for a new notice.
std::uint32_t replaced_notice(const std::optional<ShownNotice>& last, const RunNotice& notice);

// Where the last notice is kept: a file in the member's runtime directory
// ($XDG_RUNTIME_DIR, which ends with the member's session, as the notices
// do); empty without one.
std::string shown_notice_path();
// The last notice as kept at `path`; nullopt when there is none that reads
// as one (a link, a file of someone else's, or anything else is none).
std::optional<ShownNotice> read_shown_notice(const std::string& path);
// Keeps `notice` at `path`, readable by the member alone, replacing the file
// whole and never writing through a link. False when it could not.
bool keep_shown_notice(const std::string& path, const ShownNotice& notice);

}  // namespace tp::cli

// What the desktop is told when a run ends: a headline, the run's summary and
// why it failed, and how urgent it is. No bus here: the program hands this to
// the desktop's notification service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tp::cli {

// The notification service's urgency levels.
enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

struct RunNotice {
  std::string summary;  // the headline
  std::string body;     // the summary line, then the reason, one a line
  Urgency urgency = Urgency::normal;
};

// The notice for a run that ended with `status`. `summary_line` is the run's
// summary as printed, empty when it ended before the run proper (not logged
// in, the history refused); `reason` is the last line it printed on why it
// ended so, empty when none. Control characters never reach the desktop.
RunNotice run_notice(int status, std::string_view summary_line, std::string_view reason);

}  // namespace tp::cli

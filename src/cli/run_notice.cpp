#include "cli/run_notice.h"

#include "cli/outcome_output.h"

namespace tp::cli {
namespace {

// The statuses trialpilot-run ends with (its usage text lists them).
constexpr int status_some_failed = 1;
constexpr int status_no_session = 3;
constexpr int status_history = 4;
constexpr int status_unreachable = 5;
constexpr int status_output = 6;
constexpr int status_signalled = 128;

std::string headline(int status) {
  switch (status) {
    case 0: return "The run is done";
    case status_some_failed: return "The run is done; some applications failed";
    case status_no_session: return "Not logged in";
    case status_history: return "The history cannot be used";
    case status_unreachable: return "The site could not be reached";
    case status_output: return "The output could not be written";
    default: return status > status_signalled ? "The run was stopped" : "The run failed";
  }
}

}  // namespace

RunNotice run_notice(int status, std::string_view summary_line, std::string_view reason) {
  RunNotice notice;
  notice.summary = headline(status);
  notice.body = printable(summary_line);
  if (status != 0 && !reason.empty()) notice.body += (notice.body.empty() ? "" : "\n") + printable(reason);
  // Some applications refused is the site's answer to a run that worked:
  // nothing the member has to mend. Every other end that is not a success
  // needs them (a session to renew, a site that moved, a stopped timer).
  notice.urgency = status == 0 || status == status_some_failed ? Urgency::normal : Urgency::critical;
  return notice;
}

}  // namespace tp::cli

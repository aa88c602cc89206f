#include "cli/run_notice.h"

#include "cli/exit_status.h"
#include "cli/outcome_output.h"

namespace tp::cli {
namespace {

std::string headline(int status) {
  switch (status) {
    case exit_status::done: return "The run is done";
    case exit_status::some_failed: return "The run is done; some applications failed";
    case exit_status::no_session: return "Not logged in";
    case exit_status::history: return "The history cannot be used";
    case exit_status::unreachable: return "The site could not be reached";
    case exit_status::output: return "The output could not be written";
    case exit_status::site_changed: return "The site has changed";
    default: return status > exit_status::signalled ? "The run was stopped" : "The run failed";
  }
}

}  // namespace

RunNotice run_notice(int status, std::string_view summary_line, std::string_view reason) {
  RunNotice notice;
  notice.summary = headline(status);
  notice.body = printable(summary_line);
  if (status != 0 && !reason.empty()) {
    // Piece by piece: GCC 12 at -O3 warns falsely on "lit" + string.
    if (!notice.body.empty()) notice.body += '\n';
    notice.body += printable(reason);
  }
  // Some applications refused is the site's answer to a run that worked:
  // nothing the member has to mend. Every other end that is not a success
  // needs them (a session to renew, a site that moved, a stopped timer).
  notice.urgency =
      status == exit_status::done || status == exit_status::some_failed ? Urgency::normal : Urgency::critical;
  return notice;
}

}  // namespace tp::cli

// One run of trialpilot-run: the collection the options choose, then an
// application for every row collected, through the same site runs as the
// main window's buttons.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "cli/progress_bar.h"
#include "cli/run_options.h"
#include "history/application_history.h"
#include "platform/run.h"
#include "site/site_settings.h"

namespace tp::cli {

struct RunOutput {
  std::FILE* lines = stdout;  // one line per outcome
  bool json = false;
  ProgressBar* progress = nullptr;
};

struct RunReport {
  int collected = 0;
  int skipped = 0;  // applied for with success before
  int succeeded = 0;
  int failed = 0;
  int left_out = 0;     // skipped by the rules
  int would_apply = 0;  // a dry run's rows that would have been applied for
  // The run ended once it had made as many applications as the rules allow
  // (a dry run: would have made), with rows still to go.
  bool reached_max = false;
  // Rows held back without their item page (the rules could not read it, or
  // a dry run): the run could not tell what became of them.
  int pages_missing = 0;
  // Why list page 1 did not come (no answer, an HTTP error); nothing was
  // then applied for.
  std::string unreachable;
  // An http site's list page 1 came from its https address.
  bool moved_to_https = false;
  // The site answered an application that it no longer knows the session;
  // the run stopped there.
  bool session_refused = false;
  // Why the site's pages no longer look as the program reads them: list page
  // 1 as list_page_changed tells it, no item page applied for held its cache
  // key, or no answer to an application said either success or failure.
  // Empty when they look as expected.
  std::string site_changed;
  // The change is in the answers, which the check never asks for: the first
  // of them as received, and the address it came from, for the member.
  bool answers_unread = false;
  std::string unread_answer;
  std::string unread_answer_url;
  // Why the applications failed, and how often each.
  std::map<std::string, int> failure_reasons;
  std::string history_error;  // the history could not take an outcome; the run stopped
  std::string output_error;   // an outcome could not be written out; the run stopped
};

// Why list page 1 from `host` says the site cannot be reached, by the
// answer's status (0: none came, and `failure` says why when the transport
// could tell); empty for a 2xx answer.
std::string unreachable_reason(const std::string& host, int status, const std::string& failure = {});

// Why list page 1 (GBK text, as the reader reads it) says the site's pages
// no longer look as the program reads them; empty when it reads as a list.
// Blocks with a page count are a list, and so is a page without blocks
// whose count is 0: the query selects nothing. Whatever else holds no block,
// or blocks none of which names an item page, is not; nor are blocks
// without a count to read, which leave every page after the first unread.
std::string list_page_changed(std::string_view page, const site::Settings& settings);

// The line that tells a member the http site they named now lives on https.
std::string moved_to_https_hint(const site::Settings& settings);

// Rows applied for with success before (by either program) are left unticked
// unless the options say --again; the rules leave out more. Every outcome is
// written to the history, then printed; a row the rules leave out, or a dry
// run holds, is printed only. A stop through `run` ends the run at once.
// Without a history (a dry run before any was made) nothing counts as
// applied for before.
RunReport unattended_run(const RunOptions& options, const site::ApplyRules& rules, const site::Settings& settings,
                         tp::history::ApplicationHistory* history, platform::Run& run, const RunOutput& output);

}  // namespace tp::cli

// The command line of trialpilot-run: which run, which site, and the choices
// the main window offers for a collection and an apply run.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/run_rules.h"
#include "site/collect_query.h"

namespace tp::cli {

enum class Command { run, history, check };

struct RunOptions {
  Command command = Command::run;
  bool help = false;
  bool version = false;
  bool json = false;
  bool again = false;  // apply also for items applied for with success before
  bool notify = false;  // a notice on the desktop when the run ends
  bool failed_only = false;  // the history's failed rows only
  // The run's (or the check's) site; for the history, the site whose rows it lists.
  std::optional<std::string> site;
  std::optional<std::string> config;
  // Unset: as the window starts. Indices follow the window's controls
  // (site::QueryChoices).
  std::optional<int> catalogue;   // 0 newest, 1 recent
  std::optional<int> category;    // a row of the category radios
  std::optional<int> order;       // a row of the sort radios
  std::optional<int> direction;   // the order's combo: 0 first item, 1 second
  std::optional<int> postage;     // the postage combo's item
  std::optional<int> pages;       // only the first so many pages
  std::optional<int> min_copies;  // only items with at least so many copies
  std::optional<int> max_applicants;
  std::optional<int> interval_ms;
  // The rules the command line gives; the settings file's [run] section
  // gives the rest.
  GivenRules rules;
  bool dry_run = false;  // everything but the applications themselves
};

// The options, or what is wrong with them in one line.
std::variant<RunOptions, std::string> parse_run_options(const std::vector<std::string>& args);

// The site whose rows `history --site VALUE` lists, as the history keys
// sites (tp::history::site_key): the domain of VALUE when it is an address, in
// either scheme, else of the address a run at --site VALUE records under.
// None without --site: every row.
std::optional<std::string> history_site(const RunOptions& options);

// The choices of a collection and an apply run, those left out as the
// window starts.
site::QueryChoices query_choices(const RunOptions& options);
site::ListFilters list_filters(const RunOptions& options);
int interval_ms(const RunOptions& options);

std::string run_usage_text();

}  // namespace tp::cli

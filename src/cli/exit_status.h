// How trialpilot-run ends: each exit status once, with the words --help
// lists it by (the manual page and the README say the same, which a test
// holds them to) and the headline of the desktop notice for a run that ends
// so.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tp::cli::exit_status {

struct ExitStatus {
  int number;
  std::string_view name;
  std::string_view words;     // after the number, as --help lists it
  std::string_view headline;  // the desktop notice's
  // The number is a base: the status is number + N after signal N.
  bool plus_signal = false;

  // So that a status is returned, compared and switched on as the number
  // the program ends with.
  constexpr operator int() const { return number; }
};

// The headline of a status the program may come to have without a row here.
inline constexpr std::string_view failed_headline = "The run failed";

inline constexpr ExitStatus done{0, "done", "every application succeeded", "The run is done"};
inline constexpr ExitStatus some_failed{1, "some_failed", "some failed", "The run is done; some applications failed"};
inline constexpr ExitStatus usage{2, "usage", "bad usage", failed_headline};
inline constexpr ExitStatus no_session{3, "no_session", "not logged in (no session, or the site no longer knows it)",
                                       "Not logged in"};
inline constexpr ExitStatus history{4, "history", "the history cannot be used", "The history cannot be used"};
inline constexpr ExitStatus unreachable{
    5, "unreachable",
    "the site could not be reached (list page 1 did not come: no answer, an HTTP error, a refused certificate, an "
    "answer cut short)",
    "The site could not be reached"};
inline constexpr ExitStatus output{6, "output", "the output could not be written", "The output could not be written"};
inline constexpr ExitStatus site_changed{
    7, "site_changed",
    "the site's pages no longer look as this program reads them (see trialpilot-run check, or the answer the run "
    "kept)",
    "The site has changed"};
inline constexpr ExitStatus signalled{128, "signalled", "stopped by signal N", "The run was stopped", true};

// Every status, in the order --help lists them.
inline constexpr std::array table{done, some_failed, usage, no_session, history, unreachable, output, site_changed,
                                  signalled};

constexpr bool numbers_ascend() {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i - 1].number >= table[i].number) return false;
  }
  return true;
}
static_assert(numbers_ascend(), "each status has a number of its own, in the table's order");

// The status after signal N stopped the program.
constexpr int after_signal(int signal) { return signalled.number + signal; }

// The row a status is, nullptr for none: 128 + N is `signalled` for any N
// from 1.
constexpr const ExitStatus* find(int status) {
  for (const ExitStatus& row : table) {
    if (row.plus_signal ? status > row.number : status == row.number) return &row;
  }
  return nullptr;
}

// The number as --help shows it: "7", or "128+N".
inline std::string shown_number(const ExitStatus& status) {
  return std::to_string(status.number) + (status.plus_signal ? "+N" : "");
}

}  // namespace tp::cli::exit_status

// What an apply run asks of the member's front end, and what it hands it:
// the window, or trialpilot-run's options and output. Called on the run's
// thread; every text is UTF-8.
#pragma once

#include <optional>
#include <string>

#include "site/apply_result.h"

namespace tp::site {

// A row as the run reads it when it reaches it: whether it is ticked, and
// the item's texts; a row not ticked, or gone, has none.
struct RowToApply {
  bool ticked = false;
  std::string id = {};
  std::string name = {};
  std::string address = {};
};

// What a run did with one row; never told after a stop.
struct RowOutcome {
  int row = 0;
  int rows = 0;  // the list's rows when the run began
  RowToApply item = {};
  // Empty for a row not ticked, which was not applied for. For a row held
  // once its item page was asked for, what the page showed: whether it
  // came (and when not, why, as the reason), held its key, and whether the
  // site still knew the session.
  ApplyResult result = {};
  // Why the run's rules left a ticked row out (UTF-8): by the row itself,
  // before any request, or by its item page. Empty when they did not.
  std::string skipped = {};
  // A dry run held the row once its item page came: it would be applied for.
  bool would_apply = false;
  bool applied() const { return item.ticked && skipped.empty() && !would_apply; }
};

// What the front says once it has a row's outcome, read in the same step.
struct AfterOutcome {
  int pause_ms = 0;  // read when asked for; 0: none
  // The next row, read in the same step when there is no pause: the run
  // reaches it at once.
  std::optional<RowToApply> next = {};
};

class ApplyFront {
 public:
  virtual ~ApplyFront() = default;
  // The list's rows as the run begins.
  virtual int rows() = 0;
  // Row `row` (from 0) as it stands now.
  virtual RowToApply row(int row) = 0;
  // Takes the row's outcome (with the totals it moves) and, when
  // `read_pause`, reads the pause afresh, so a change takes effect at the
  // next one: all in one step, or after a stop not at all.
  virtual AfterOutcome outcome(const RowOutcome& outcome, bool read_pause) = 0;
};

}  // namespace tp::site

// The window's side of an apply run: the ticked rows read from the list
// when the run reaches them, each outcome shown with the totals in one
// window operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "controls/controls.h"
#include "platform/run.h"
#include "site/apply_front.h"
#include "site/site_settings.h"

namespace tp::shell {

// Totals of every run in this process; nothing resets them. They change only
// inside the window operation that also writes the row's outcome.
extern std::atomic<std::int32_t> apply_ok_count;
extern std::atomic<std::int32_t> apply_fail_count;

// Told on the run's thread once a row is done and before the window shows
// it; never after a stop.
using OutcomeRecorder = std::function<void(const site::RowOutcome&)>;

class WindowApplyFront final : public site::ApplyFront {
 public:
  explicit WindowApplyFront(platform::Controls& controls, OutcomeRecorder record = {})
      : controls_(controls), record_(std::move(record)) {}

  int rows() override;
  // The check state and the item's cells, read in one operation: what the
  // row holds when the run reaches it.
  site::RowToApply row(int row) override;
  // Outcome, reason, counter step and totals land together or, after a
  // stop, not at all; the interval edit is read in the same operation.
  site::AfterOutcome outcome(const site::RowOutcome& outcome, bool read_pause) override;

 private:
  platform::Controls& controls_;
  OutcomeRecorder record_;
};

// An apply run in the window against the site at `settings`.
void apply_in_window(platform::Controls& controls, platform::Run& run, const site::Settings& settings,
                     OutcomeRecorder record = {});

}  // namespace tp::shell

// An application a run made, as the history keeps it: UTF-8 texts and the
// time it was made.
#pragma once

#include <cstdint>

#include "platform/history/application_history.h"
#include "site/auto_apply.h"

namespace tp::site {

// For a row the run applied for; `time` in seconds since the epoch.
platform::ApplicationRecord history_record(const RowOutcome& outcome, std::int64_t time);

}  // namespace tp::site

// An application a run made, as the history keeps it: UTF-8 texts and the
// time it was made.
#pragma once

#include <cstdint>
#include <string>

#include "platform/history/application_history.h"
#include "site/auto_apply.h"

namespace tp::site {

// For a row the run applied for; `time` in seconds since the epoch; `site`
// the settings' cookie_site_url, which names the site the row belongs to.
platform::ApplicationRecord history_record(const RowOutcome& outcome, std::int64_t time, const std::string& site);

}  // namespace tp::site

// An application a run made, as the history keeps it: UTF-8 texts and the
// time it was made.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "history/application_history.h"
#include "site/apply_front.h"

namespace tp::site {

// For a row the run applied for; `time` in seconds since the epoch; `site`
// the settings' cookie_site_url, which names the site the row belongs to.
tp::history::ApplicationRecord history_record(const RowOutcome& outcome, std::int64_t time, const std::string& site);

// The tooltip of a row applied for successfully at `time` (seconds since
// the epoch), in local time to the minute: "已于 2026-12-17 09:53 申请成功".
std::string remembered_tip(std::int64_t time);
// Items applied for before: item ID → the row's tooltip.
using RememberedItems = std::unordered_map<std::string, std::string>;
// The items of ApplicationHistory::latest_successes as a collection marks them.
RememberedItems remembered_items(const std::unordered_map<std::string, std::int64_t>& latest_successes);

}  // namespace tp::site

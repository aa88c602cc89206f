#include "site/history_record.h"

#include <ctime>

#include "site/list_schema.h"

namespace tp::site {

tp::history::ApplicationRecord history_record(const RowOutcome& outcome, std::int64_t time, const std::string& site) {
  return {
      .time = time,
      .item_id = outcome.item.id,
      .name = outcome.item.name,
      .address = outcome.item.address,
      .succeeded = outcome.result.succeeded,
      .site = site,
      .reason = failure_text(outcome.result),
  };
}

std::string remembered_tip(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  char text[32] = "?";
  if (localtime_r(&t, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return std::string(texts::remembered_prefix) + " " + text + " " + texts::applied_ok;
}

RememberedItems remembered_items(const std::unordered_map<std::string, std::int64_t>& latest_successes) {
  RememberedItems items;
  items.reserve(latest_successes.size());
  for (const auto& [id, time] : latest_successes) items.emplace(id, remembered_tip(time));
  return items;
}

}  // namespace tp::site

#include "site/history_record.h"

#include <ctime>

#include "codepage/codepage.h"
#include "codepage/gbk_literal.h"
#include "codepage/printable_text.h"
#include "codepage/utf8_to_gbk.h"
#include "site/list_schema.h"

namespace tp::site {

platform::ApplicationRecord history_record(const RowOutcome& outcome, std::int64_t time, const std::string& site) {
  platform::ApplicationRecord record;
  record.time = time;
  record.item_id = codepage::gbk_to_utf8(outcome.item_id);
  record.name = codepage::gbk_to_utf8(outcome.name);
  record.address = codepage::gbk_to_utf8(outcome.address);
  record.succeeded = outcome.succeeded;
  record.site = site;
  // UTF-8 whatever a message held: the history keeps what it is given.
  if (!outcome.succeeded) record.reason = codepage::well_formed_utf8(reason_text(outcome.reason, outcome.message));
  return record;
}

std::string remembered_tip(std::int64_t time) {
  const auto t = static_cast<std::time_t>(time);
  std::tm parts{};
  char text[32] = "?";
  if (localtime_r(&t, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
  return codepage::gbk(texts::remembered_prefix) + " " + text + " " + codepage::gbk(texts::applied_ok);
}

RememberedItems remembered_items(const std::unordered_map<std::string, std::int64_t>& latest_successes) {
  RememberedItems items;
  items.reserve(latest_successes.size());
  for (const auto& [id, time] : latest_successes) items.emplace(codepage::utf8_to_gbk(id), remembered_tip(time));
  return items;
}

}  // namespace tp::site

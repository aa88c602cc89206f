#include "site/history_record.h"

#include "codepage/codepage.h"

namespace tp::site {

platform::ApplicationRecord history_record(const RowOutcome& outcome, std::int64_t time, const std::string& site) {
  platform::ApplicationRecord record;
  record.time = time;
  record.item_id = codepage::gbk_to_utf8(outcome.item_id);
  record.name = codepage::gbk_to_utf8(outcome.name);
  record.address = codepage::gbk_to_utf8(outcome.address);
  record.succeeded = outcome.succeeded;
  record.site = site;
  return record;
}

}  // namespace tp::site

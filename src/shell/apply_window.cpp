#include "shell/apply_window.h"

#include "codepage/codepage.h"
#include "codepage/gbk_literal.h"
#include "site/auto_apply.h"
#include "site/list_schema.h"
#include "web/text/number_text.h"

namespace tp::shell {

namespace names = site::names;
namespace column = site::column;
namespace texts = site::texts;
using codepage::gbk;

std::atomic<std::int32_t> apply_ok_count{0};
std::atomic<std::int32_t> apply_fail_count{0};

namespace {

// A row that is gone reads as unticked.
site::RowToApply row_to_apply(platform::Controls& c, int row) {
  site::RowToApply r;
  r.ticked = c.row_checked(names::item_list, row);
  if (!r.ticked) return r;
  r.id = codepage::gbk_to_utf8(c.cell(names::item_list, row, column::item_id));
  r.name = codepage::gbk_to_utf8(c.cell(names::item_list, row, column::name));
  r.address = codepage::gbk_to_utf8(c.cell(names::item_list, row, column::item_address));
  return r;
}

std::string count_text(const char* label, std::int32_t count) {
  return gbk(label) + web::int_to_text(count) + gbk(texts::count_unit);
}

void show_totals(platform::Controls& c) {
  c.set_status(site::status_part::applied_ok, count_text(texts::ok_total_label, apply_ok_count.load()));
  c.set_status(site::status_part::applied_failed, count_text(texts::failed_total_label, apply_fail_count.load()));
}

}  // namespace

int WindowApplyFront::rows() { return controls_.row_count(names::item_list); }

site::RowToApply WindowApplyFront::row(int row) {
  site::RowToApply r;
  controls_.atomically([&](platform::Controls& c) { r = row_to_apply(c, row); });
  return r;
}

site::AfterOutcome WindowApplyFront::outcome(const site::RowOutcome& o, bool read_pause) {
  if (record_) record_(o);
  const bool ok = o.result.succeeded;
  // Plain text straight to the tooltip: a character GBK lacks survives.
  const std::string tip = o.applied() ? site::failure_text(o.result) : std::string();
  site::AfterOutcome after;
  controls_.atomically([&](platform::Controls& c) {
    if (o.applied()) {
      c.set_cell(names::item_list, o.row, column::outcome, gbk(ok ? texts::applied_ok : texts::applied_failed));
      // A success clears the reason an earlier run left.
      c.set_cell_tip(names::item_list, o.row, column::outcome, tip);
      (ok ? apply_ok_count : apply_fail_count).fetch_add(1);
    }
    show_totals(c);
    if (read_pause) after.pause_ms = web::text_to_int(c.text(names::interval_edit));
    // Without a pause the run reaches the next row at once, so it is read
    // now rather than in a trip of its own.
    if (after.pause_ms <= 0 && o.row + 1 < o.rows) after.next = row_to_apply(c, o.row + 1);
  });
  return after;
}

void apply_in_window(platform::Controls& controls, platform::Run& run, const site::Settings& settings,
                     OutcomeRecorder record) {
  WindowApplyFront front(controls, std::move(record));
  site::apply_from_site(front, run, settings);
}

}  // namespace tp::shell

#include "site/auto_apply.h"

#include <optional>

#include "site/list_schema.h"
#include "web/page_request.h"
#include "web/text/clock_text.h"
#include "codepage/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"

namespace tp::site {

using codepage::gbk;

std::atomic<std::int32_t> apply_ok_count{0};
std::atomic<std::int32_t> apply_fail_count{0};

namespace {

struct RowToApply {
  bool checked = false;
  std::string id;
  std::string name;
  std::string address;
};

// Check state and both columns, read within one operation: what the row
// holds when the worker reaches it. A row that is gone reads as unticked.
RowToApply row_to_apply(platform::Controls& c, int row) {
  RowToApply r;
  r.checked = c.row_checked(names::item_list, row);
  if (!r.checked) return r;
  r.id = c.cell(names::item_list, row, column::item_id);
  r.name = c.cell(names::item_list, row, column::name);
  r.address = c.cell(names::item_list, row, column::item_address);
  return r;
}

std::string count_text(const char* label, std::int32_t count) {
  return gbk(label) + web::int_to_text(count) + gbk(texts::count_unit);
}

void show_totals(platform::Controls& c) {
  c.set_status(status_part::applied_ok, count_text(texts::ok_total_label, apply_ok_count.load()));
  c.set_status(status_part::applied_failed, count_text(texts::failed_total_label, apply_fail_count.load()));
}

}  // namespace

std::string apply_url(const Settings& settings, std::string_view item_id, std::string_view timestamp) {
  std::string url = "http://" + settings.platinum_host + "/detail/apply/";
  url += item_id;
  url += "/?callback=jQuery1102039009670963786924_";
  url += timestamp;
  return url;
}

std::string cache_key_of(std::string_view page) {
  return web::text_between(page, "id='cache_key' value=\"", "\"");
}

bool apply_succeeded(std::string_view answer) { return web::text_find(answer, "success\":true") != -1; }

bool apply_answer_known(std::string_view answer) {
  return apply_succeeded(answer) || web::text_find(answer, "success\":false") != -1;
}

std::string refusal_reason(std::string_view answer, int status, bool page_had_key) {
  if (apply_succeeded(answer)) return {};
  if (status == 0) return "no answer";
  // The code is the site's text: only the characters a code is made of.
  std::string code;
  for (const char c : web::text_between(answer, "\"code\":\"", "\"")) {
    if (code.size() == 40) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') code += c;
  }
  if (!code.empty()) return code;
  if (status < 200 || status > 299) return "HTTP " + std::to_string(status);
  if (!page_had_key) return "no cache key on the item page";
  if (apply_answer_known(answer)) return "refused without a reason";
  return "an answer that says neither success nor failure";
}

ApplyResult apply_item(std::string_view item_id, std::string_view item_address, const Settings& settings,
                       std::stop_token stop) {
  web::CookieTextRef cookies(&web::session_cookies());
  const std::string page = web::text_of_bytes(web::fetch_page(web::get(item_address, cookies), stop).body);
  // Abandoned: the application is not made at all.
  if (stop.stop_requested()) return {false, "stopped", false, false};
  const std::string key = cache_key_of(page);
  const std::string body = "cache_key=" + key;
  const std::string url = apply_url(settings, item_id, web::timestamp_text(false));
  const web::Response reply = web::fetch_page(web::post(url, body, cookies), stop);
  const std::string answer = web::text_of_bytes(reply.body);
  const bool ok = apply_succeeded(answer);
  return {ok, ok ? std::string() : refusal_reason(answer, reply.status(), !key.empty()), !key.empty(),
          apply_answer_known(answer)};
}

bool apply_for_item(std::string_view item_id, std::string_view item_address, const Settings& settings,
                    std::stop_token stop) {
  return apply_item(item_id, item_address, settings, std::move(stop)).succeeded;
}

void apply_from_site(platform::Controls& controls, platform::Run& run, const Settings& settings,
                     const RowOutcomeSink& done) {
  const int n = controls.row_count(names::item_list);
  std::optional<RowToApply> next;
  for (int row = 0; row < n; ++row) {
    if (run.stop_requested()) return;
    RowToApply r;
    if (next) {
      r = std::move(*next);
      next.reset();
    } else {
      controls.atomically([&](platform::Controls& c) { r = row_to_apply(c, row); });
    }
    ApplyResult result;
    if (r.checked) result = apply_item(r.id, r.address, settings, run.token());
    const bool ok = result.succeeded;
    if (run.stop_requested()) return;
    if (done) {
      done(RowOutcome{row, n, r.checked, ok, r.id, r.name, r.address, std::move(result.reason), result.page_had_key,
                      result.answer_known});
    }
    int pause = 0;
    // Outcome, counter step and totals land together or, after a stop, not at all.
    controls.atomically([&](platform::Controls& c) {
      if (r.checked) {
        c.set_cell(names::item_list, row, column::outcome, gbk(ok ? texts::applied_ok : texts::applied_failed));
        (ok ? apply_ok_count : apply_fail_count).fetch_add(1);
      }
      show_totals(c);
      // Read afresh for every pause, so a change takes effect at the next one.
      pause = web::text_to_int(c.text(names::interval_edit));
      // Without a pause the worker reaches the next row at once, so it is
      // read now rather than in a trip of its own.
      if (pause <= 0 && row + 1 < n) next = row_to_apply(c, row + 1);
    });
    if (run.stop_requested()) return;
    if (pause > 0 && !run.wait_for(std::chrono::milliseconds(pause))) return;
  }
}

}  // namespace tp::site

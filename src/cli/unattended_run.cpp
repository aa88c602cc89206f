#include "cli/unattended_run.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "cli/outcome_output.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/history_record.h"
#include "site/list_page.h"
#include "site/list_schema.h"
#include "web/page_request.h"
#include "web/text/url.h"

namespace tp::cli {

std::string unreachable_reason(const std::string& host, int status, const std::string& failure) {
  if (status == 0) return failure.empty() ? "no answer from " + host : failure;
  if (status < 200 || status > 299) return host + " answered HTTP " + std::to_string(status);
  return {};
}

std::string list_page_changed(std::string_view page, const site::Settings& settings) {
  const std::string count = site::page_count_text(page);
  const auto first_block = site::next_item_block(page, 0);
  if (!first_block) {
    if (count.empty()) return "list page 1 held neither a page count nor an item block";
    return count == "0" ? std::string() : "list page 1 held no item block";
  }
  const site::ItemBlockReader reader(settings);
  bool named = false;
  for (auto at = first_block; at && !named; at = site::next_item_block(page, at->next)) {
    named = !reader.read(at->block).address.empty();
  }
  if (!named) return "no item block on list page 1 named an item page";
  if (site::page_count(page) < 1) return "list page 1 held no usable page count, so only its own items were read";
  return {};
}

std::string moved_to_https_hint(const site::Settings& settings) {
  const std::string domain = web::url_host(settings.cookie_site_url, true);
  return "the site moved to https: set scheme = https (site.conf) or --site https://" + domain;
}

namespace {

// The collection as the options choose it, its rows kept in UTF-8.
class OptionsCollectFront final : public site::CollectFront {
 public:
  explicit OptionsCollectFront(const RunOptions& options) : options_(options) {}
  site::CollectQuery query() override { return site::query_of(query_choices(options_)); }
  site::PageLimitAnswer page_limit() override {
    auto answer = std::make_shared<site::PageLimitAnswer::element_type>();
    answer->set(options_.pages);
    return answer;
  }
  void list(site::ListedPage page) override {
    const site::ListFilters filters = list_filters(options_);
    for (site::ListItem& item : page.items) {
      if (filters.keep(item)) rows.push_back(std::move(item));
    }
  }
  site::ListPage rows;

 private:
  const RunOptions& options_;
};

// The rows collected, each ticked unless applied for before; every outcome
// goes to the history, then to the output.
class OptionsApplyFront final : public site::ApplyFront {
 public:
  using Told = std::function<void(const site::RowOutcome&)>;
  OptionsApplyFront(const site::ListPage& rows, std::vector<bool> ticked, int interval_ms, Told told)
      : rows_(rows), ticked_(std::move(ticked)), interval_ms_(interval_ms), told_(std::move(told)) {}
  int rows() override { return static_cast<int>(rows_.size()); }
  site::RowToApply row(int row) override {
    const auto at = static_cast<std::size_t>(row);
    if (at >= rows_.size() || !ticked_[at]) return {};
    const site::ListItem& item = rows_[at];
    return {.ticked = true, .id = item.id, .name = item.name, .address = item.address};
  }
  // The next row is read when the run reaches it: there is no trip to save.
  site::AfterOutcome outcome(const site::RowOutcome& outcome, bool read_pause) override {
    told_(outcome);
    return {.pause_ms = read_pause ? interval_ms_ : 0};
  }

 private:
  const site::ListPage& rows_;
  std::vector<bool> ticked_;
  int interval_ms_;
  Told told_;
};

}  // namespace

RunReport unattended_run(const RunOptions& options, const site::ApplyRules& rules, const site::Settings& settings,
                         tp::history::ApplicationHistory* history, platform::Run& run, const RunOutput& output) {
  RunReport report;

  // The pages as the collection fetches them; the count comes with page 1,
  // and whether the site can be reached at all.
  int pages_fetched = 0;
  int pages = 0;
  const auto fetch = [&](const std::string& url, const std::string& extra_headers, std::stop_token stop) {
    web::Response answer;
    std::string body = site::fetch_list_page(url, extra_headers, stop, &answer);
    if (pages_fetched++ == 0 && !stop.stop_requested()) {
      report.unreachable = unreachable_reason(settings.list_host, answer.status(), answer.failure);
      report.moved_to_https = web::is_secure_url(answer.final_url) && !web::is_secure_url(url);
      if (!report.unreachable.empty()) {
        // Nothing more can come of this run.
        run.request_stop();
        return std::string();
      }
      const std::string text = site::page_text(body);
      pages = site::page_count(text);
      report.site_changed = list_page_changed(text, settings);
      if (options.pages && pages > *options.pages) pages = *options.pages;
    }
    if (output.progress) output.progress->show("pages", pages_fetched > 1 ? pages_fetched - 1 : 0, pages);
    return body;
  };
  OptionsCollectFront collection(options);
  site::collect_pages(collection, run, settings, fetch);
  if (run.stop_requested()) {
    if (output.progress) output.progress->clear();
    return report;
  }

  const site::ListPage& rows = collection.rows;
  report.collected = static_cast<int>(rows.size());
  const std::unordered_set<std::string> done_before = options.again || history == nullptr
                                                          ? std::unordered_set<std::string>{}
                                                          : history->succeeded_items(settings.cookie_site_url);
  std::vector<bool> ticked;
  ticked.reserve(rows.size());
  for (const site::ListItem& item : rows) {
    const bool skip = done_before.contains(item.id);
    report.skipped += skip;
    ticked.push_back(!skip);
  }
  if (output.progress) output.progress->show("items", 0, report.collected);

  // The applications whose answer came (not an HTTP error, not a session
  // the site forgot): how many said success or failure, and of those whose
  // item page came, how many pages held the key.
  int answered = 0;
  int pages_read = 0;
  int with_key = 0;
  int known = 0;
  // Writes a line out; false (the run stopped) when it could not be.
  const auto print = [&](const std::string& line) {
    if (output.progress) output.progress->clear();
    std::fputs(line.c_str(), output.lines);
    if (std::fflush(output.lines) == 0 && !std::ferror(output.lines)) return true;
    report.output_error = std::strerror(errno);
    run.request_stop();
    return false;
  };
  const auto told = [&](const site::RowOutcome& o) {
    const site::ApplyResult& r = o.result;
    // Held once its item page came: the page says what it says of the site.
    if (!o.applied() && r.page_arrived && !r.session_unknown) {
      ++pages_read;
      with_key += r.page_had_key;
    }
    if (o.applied() && r.answer_status >= 200 && r.answer_status <= 299 && !r.session_unknown) {
      ++answered;
      known += r.answer_known;
      if (r.page_arrived) {
        ++pages_read;
        with_key += r.page_had_key;
      }
      if (!r.answer_known && report.unread_answer_url.empty()) {
        report.unread_answer = r.unread_answer;
        report.unread_answer_url = r.answer_url;
      }
    }
    if (!o.skipped.empty() || o.would_apply) {
      // Its page says the site forgot the session: what the row would have
      // come to is not known, and nothing after it would go through.
      if (r.session_unknown) {
        report.session_refused = true;
        run.request_stop();
        return;
      }
      (o.would_apply ? report.would_apply : report.left_out) += 1;
      report.pages_missing += !r.reason.empty();
      const HeldRow line{.time = std::time(nullptr),
                         .item_id = o.item.id,
                         .name = o.item.name,
                         .address = o.item.address,
                         .site = settings.cookie_site_url,
                         .skipped = o.skipped};
      if (!print(output.json ? json_line(line) : text_line(line))) return;
    }
    if (o.applied()) {
      const tp::history::ApplicationRecord record = site::history_record(o, std::time(nullptr), settings.cookie_site_url);
      // Written before it is told: a line on the output is in the history.
      try {
        history->record(record);
      } catch (const tp::history::HistoryError& e) {
        report.history_error = e.what();
        run.request_stop();
        return;
      }
      (r.succeeded ? report.succeeded : report.failed) += 1;
      if (!r.succeeded) ++report.failure_reasons[r.reason];
      if (!print(output.json ? json_line(record) : text_line(record))) return;
      // The session is gone: every further application would be refused too.
      if (r.session_unknown) {
        report.session_refused = true;
        run.request_stop();
        return;
      }
    }
    if (output.progress) output.progress->show("items", o.row + 1, o.rows);
  };
  OptionsApplyFront applications(rows, std::move(ticked), interval_ms(options), told);
  // Only a row that sent the site something is followed by the pause.
  const site::ApplyEnd end =
      site::apply_from_site(applications, run, settings, {.after = site::PauseAfter::each_application}, rules);
  report.reached_max = end == site::ApplyEnd::max_applications;
  if (output.progress) output.progress->clear();
  // One row that reads as before says the site is as expected; a stopped run
  // says nothing either way. What list page 1 said comes first.
  if (!run.stop_requested() && report.site_changed.empty()) {
    if (pages_read > 0 && with_key == 0) {
      report.site_changed = "no item page held its cache key";
    } else if (answered > 0 && known == 0) {
      report.site_changed = "no answer to an application said success or failure";
      report.answers_unread = true;
    }
  }
  return report;
}

}  // namespace tp::cli

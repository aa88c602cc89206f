#include "site/collect.h"

#include <memory>

#include "platform/one_shot.h"
#include "site/list_schema.h"
#include "web/page_request.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::site {

using web::text_to_int;

namespace {

// Both filters, as the controls stand.
struct Filters {
  bool copies_on = false;
  int copies_limit = 0;
  bool applicants_on = false;
  int applicants_limit = 0;

  static Filters read(platform::Controls& c) {
    Filters f;
    f.copies_on = c.checked(names::copies_filter_check);
    if (f.copies_on) f.copies_limit = text_to_int(c.text(names::copies_edit));
    f.applicants_on = c.checked(names::applicants_filter_check);
    if (f.applicants_on) f.applicants_limit = text_to_int(c.text(names::applicants_edit));
    return f;
  }
  bool keep(const ListItem& item) const {
    if (copies_on && !(text_to_int(item.copies) > copies_limit)) return false;
    if (applicants_on && !(text_to_int(item.applicants) < applicants_limit)) return false;
    return true;
  }
};

// Appends and fills the row of one kept item.
void append_item(platform::Controls& c, const ListItem& item, bool narrow, const RememberedItems* remembered) {
  const int row = c.append_row(names::item_list);
  if (row < 0) return;
  if (remembered != nullptr) {
    if (const auto found = remembered->find(item.id); found != remembered->end()) {
      c.set_cell_tip(names::item_list, row, platform::Controls::whole_row, found->second);
      c.set_row_muted(names::item_list, row, true);
    }
  }
  c.set_cell(names::item_list, row, column::number, web::int_to_text(c.row_count(names::item_list)));
  c.set_cell(names::item_list, row, column::name, item.name);
  c.set_cell(names::item_list, row, column::copies, item.copies);
  c.set_cell(names::item_list, row, column::applicants, item.applicants);
  c.set_cell(names::item_list, row, column::postage, item.postage);
  c.set_cell(names::item_list, row, column::item_id, item.id);
  c.set_cell(names::item_list, row, column::item_address, item.address);
  if (narrow && c.row_count(names::item_list) > rows_before_narrowing &&
      c.column_width(names::item_list, column::name) == name_column_width) {
    c.set_column_width(names::item_list, column::name, narrow_name_column_width);
  }
}

// The items of one page, read on the worker's thread.
ListPage read_page(platform::Run& run, const std::string& page, const ItemBlockReader& reader) {
  return read_list_page(page, reader, [&run] { return run.stop_requested(); });
}

// Lists a page's items as one operation on the window, so a stop drops the
// page whole rather than leaving it half listed; one operation per page, not
// per row, keeps a long run from waiting on the window thousands of times.
// It is queued, not waited for: the window lists the rows while the worker
// goes on to the next page.
void list_items(platform::Controls& controls, ListPage items, bool narrow,
                const std::shared_ptr<const RememberedItems>& remembered) {
  if (items.empty()) return;
  auto shared = std::make_shared<const ListPage>(std::move(items));
  controls.post_atomically([shared, narrow, remembered](platform::Controls& c) {
    // Read for every item, the filters could not change between two items
    // of one operation: nothing else runs on the window meanwhile.
    const Filters filters = Filters::read(c);
    for (const ListItem& item : *shared) {
      if (filters.keep(item)) append_item(c, item, narrow, remembered.get());
    }
  });
}

// Whether the page limit ends the run after a page, read anew after each
// page. The read is queued for the window at once and its answer waited for
// later, so the window reads the two controls while the worker converts and
// reads the page.
class LimitRead {
 public:
  LimitRead(platform::Controls& controls, int page) : answer_(std::make_shared<Answer>()) {
    // The guard answers "not reached" when the operation goes without running
    // (window closed), so a waiting worker never hangs on it.
    auto guard = std::make_shared<Guard>(answer_);
    controls.post_atomically([guard, page](platform::Controls& c) {
      guard->answer->set(c.checked(names::page_limit_check) && page >= text_to_int(c.text(names::page_limit_edit)));
    });
  }
  // False when the run was stopped first.
  bool reached(const platform::Run& run) { return answer_->wait(run.token()).value_or(false); }

 private:
  using Answer = platform::OneShot<bool>;
  struct Guard {
    explicit Guard(std::shared_ptr<Answer> a) : answer(std::move(a)) {}
    ~Guard() { answer->set(false); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    std::shared_ptr<Answer> answer;
  };
  std::shared_ptr<Answer> answer_;
};

}  // namespace

void collect_pages(platform::Controls& controls, platform::Run& run, const CollectQuery& query,
                   const Settings& settings, const ListPageFetch& fetch,
                   std::shared_ptr<const RememberedItems> remembered) {
  const std::string host_line = "Host: " + settings.list_host;
  const ItemBlockReader reader(settings);
  auto fetch_body = [&](int page) -> std::string {
    if (run.stop_requested()) return {};
    return fetch(list_page_url(settings, query, page), host_line, run.token());
  };
  auto get = [&](int page) { return page_text(fetch_body(page)); };

  const int count = page_count(get(1));
  if (run.stop_requested()) return;
  if (count < 1) {
    // No count announced: one pass over page 1, and the page limit unread.
    ListPage items = read_page(run, get(1), reader);
    if (run.stop_requested()) return;
    list_items(controls, std::move(items), false, remembered);
    return;
  }
  for (int page = 1; page <= count; ++page) {
    const std::string body = fetch_body(page);
    if (run.stop_requested()) return;
    // The limit is read before the page's rows are listed: the worker needs
    // only that answer before it may ask for the next page. The window reads
    // it while the page is read here, and lists the rows while the next page
    // is fetched.
    LimitRead limit(controls, page);
    ListPage items = read_page(run, page_text(body), reader);
    const bool at_limit = limit.reached(run);
    if (run.stop_requested()) return;
    list_items(controls, std::move(items), true, remembered);
    if (at_limit || run.stop_requested()) break;
  }
}

std::string page_text(const std::string& body) { return codepage::utf8_to_gbk(web::text_of_bytes(body)); }

std::string fetch_list_page(const std::string& url, const std::string& extra_headers, std::stop_token stop,
                            web::Response* answer) {
  web::Response page = web::fetch_page(web::get(url, {}, extra_headers), std::move(stop));
  std::string body = std::move(page.body);
  if (answer) *answer = std::move(page);
  return body;
}

void collect_from_site(platform::Controls& controls, platform::Run& run, const Settings& settings,
                       std::shared_ptr<const RememberedItems> remembered) {
  const CollectQuery query = read_query(controls);
  if (run.stop_requested()) return;
  collect_pages(
      controls, run, query, settings,
      [](const std::string& url, const std::string& extra_headers, std::stop_token stop) {
        return fetch_list_page(url, extra_headers, std::move(stop));
      },
      std::move(remembered));
}

}  // namespace tp::site

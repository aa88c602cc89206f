#include "shell/collect_window.h"

#include <iterator>

#include "codepage/utf8_to_gbk.h"
#include "site/collect.h"
#include "site/list_schema.h"
#include "web/text/number_text.h"

namespace tp::shell {

namespace names = site::names;
namespace column = site::column;
using web::text_to_int;

namespace {

// The row of the first of `radios` that is checked; -1 for none.
template <typename Rows, typename Radio>
int checked_row(platform::Controls& c, const Rows& rows, Radio radio) {
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (c.checked(radio(rows[i]))) return static_cast<int>(i);
  }
  return -1;
}

// Appends and fills the row of one kept item, its texts UTF-8.
void append_item(platform::Controls& c, const site::ListItem& item, bool narrow,
                 const site::RememberedItems* remembered) {
  const int row = c.append_row(names::item_list);
  if (row < 0) return;
  if (remembered != nullptr) {
    if (const auto found = remembered->find(item.id); found != remembered->end()) {
      c.set_cell_tip(names::item_list, row, platform::Controls::whole_row, found->second);
      c.set_row_muted(names::item_list, row, true);
    }
  }
  const auto cell = [&](int at, const std::string& utf8) {
    c.set_cell(names::item_list, row, at, codepage::utf8_to_gbk(utf8));
  };
  c.set_cell(names::item_list, row, column::number, web::int_to_text(c.row_count(names::item_list)));
  cell(column::name, item.name);
  cell(column::copies, item.copies);
  cell(column::applicants, item.applicants);
  cell(column::postage, item.postage);
  cell(column::item_id, item.id);
  cell(column::item_address, item.address);
  if (narrow && c.row_count(names::item_list) > site::rows_before_narrowing &&
      c.column_width(names::item_list, column::name) == site::name_column_width) {
    c.set_column_width(names::item_list, column::name, site::narrow_name_column_width);
  }
}

// Answers "no limit" when the operation goes without running (the window
// closed, the run stopped), so a waiting run never hangs on it.
struct LimitGuard {
  explicit LimitGuard(site::PageLimitAnswer a) : answer(std::move(a)) {}
  ~LimitGuard() { answer->set(std::nullopt); }
  LimitGuard(const LimitGuard&) = delete;
  LimitGuard& operator=(const LimitGuard&) = delete;
  site::PageLimitAnswer answer;
};

}  // namespace

site::QueryChoices query_choices(platform::Controls& c) {
  site::QueryChoices q;
  q.catalogue = c.checked(names::newest_radio) ? 0 : c.checked(names::recent_radio) ? 1 : -1;
  q.category = checked_row(c, site::category_rows, [](const site::CategoryRow& r) { return r.radio; });
  q.order = checked_row(c, site::sort_rows, [](const site::SortRow& r) { return r.radio; });
  q.direction = q.order < 0 ? -1 : c.combo_index(site::sort_rows[q.order].combo);
  q.postage = c.combo_index(names::postage_combo);
  return q;
}

site::ListFilters list_filters(platform::Controls& c) {
  site::ListFilters f;
  if (c.checked(names::copies_filter_check)) f.copies_above = text_to_int(c.text(names::copies_edit));
  if (c.checked(names::applicants_filter_check)) f.applicants_below = text_to_int(c.text(names::applicants_edit));
  return f;
}

site::CollectQuery WindowCollectFront::query() {
  site::QueryChoices choices;
  controls_.atomically([&choices](platform::Controls& c) { choices = query_choices(c); });
  return site::query_of(choices);
}

site::PageLimitAnswer WindowCollectFront::page_limit() {
  auto answer = std::make_shared<site::PageLimitAnswer::element_type>();
  auto guard = std::make_shared<LimitGuard>(answer);
  controls_.post_atomically([guard](platform::Controls& c) {
    guard->answer->set(c.checked(names::page_limit_check)
                           ? std::optional<int>(text_to_int(c.text(names::page_limit_edit)))
                           : std::nullopt);
  });
  return answer;
}

void WindowCollectFront::list(site::ListedPage page) {
  auto shared = std::make_shared<const site::ListedPage>(std::move(page));
  controls_.post_atomically([shared, remembered = remembered_](platform::Controls& c) {
    // Read once for the page: nothing else runs on the window meanwhile, so
    // the filters cannot change between two of its items.
    const site::ListFilters filters = list_filters(c);
    for (const site::ListItem& item : shared->items) {
      if (filters.keep(item)) append_item(c, item, shared->counted, remembered.get());
    }
  });
}

void collect_in_window(platform::Controls& controls, platform::Run& run, const site::Settings& settings,
                       std::shared_ptr<const site::RememberedItems> remembered) {
  WindowCollectFront front(controls, std::move(remembered));
  site::collect_from_site(front, run, settings);
}

}  // namespace tp::shell

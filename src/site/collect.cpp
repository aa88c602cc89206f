#include "site/collect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/one_shot.h"
#include "site/list_schema.h"
#include "web/page_request.h"
#include "web/text/first_occurrences.h"
#include "web/text/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/text_search.h"
#include "web/text/utf8_to_gbk.h"

namespace tp::site {

using web::gbk;
using web::text_between;
using web::text_to_int;

namespace {

constexpr int name_width = 206;
constexpr int narrow_name_width = 189;
constexpr int rows_before_narrowing = 22;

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

std::string page_text(const std::string& body) { return web::utf8_to_gbk(web::text_of_bytes(body)); }

// Appends and fills the row of one kept item.
void append_item(platform::Controls& c, const ListItem& item, bool narrow) {
  const int row = c.append_row(names::item_list);
  if (row < 0) return;
  c.set_cell(names::item_list, row, column::number, web::int_to_text(c.row_count(names::item_list)));
  c.set_cell(names::item_list, row, column::name, item.name);
  c.set_cell(names::item_list, row, column::copies, item.copies);
  c.set_cell(names::item_list, row, column::applicants, item.applicants);
  c.set_cell(names::item_list, row, column::postage, item.postage);
  c.set_cell(names::item_list, row, column::item_id, item.id);
  c.set_cell(names::item_list, row, column::item_address, item.address);
  if (narrow && c.row_count(names::item_list) > rows_before_narrowing &&
      c.column_width(names::item_list, column::name) == name_width) {
    c.set_column_width(names::item_list, column::name, narrow_name_width);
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
void list_items(platform::Controls& controls, ListPage items, bool narrow) {
  if (items.empty()) return;
  auto shared = std::make_shared<const ListPage>(std::move(items));
  controls.post_atomically([shared, narrow](platform::Controls& c) {
    // Read for every item, the filters could not change between two items
    // of one operation: nothing else runs on the window meanwhile.
    const Filters filters = Filters::read(c);
    for (const ListItem& item : *shared) {
      if (filters.keep(item)) append_item(c, item, narrow);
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

CollectQuery build_query(platform::Controls& c) {
  CollectQuery q;
  // Whole strings assigned, not literals: GCC 12 at -O3 warns falsely about
  // overlapping copies in an assignment from a literal here.
  if (c.checked(names::newest_radio)) {
    q.type = std::string("1");
  } else if (c.checked(names::recent_radio)) {
    q.type = std::string("2");
  }
  q.posfree = web::int_to_text(c.combo_index(names::postage_combo));
  for (const CategoryRow& category : category_rows) {
    if (c.checked(category.radio)) {
      q.cate = category.value;
      break;
    }
  }
  for (const SortRow& order : sort_rows) {
    if (!c.checked(order.radio)) continue;
    q.try_order = order.try_order;
    const int direction = c.combo_index(order.combo);
    if (direction == 0) q.sort = std::string("desc");
    if (direction == 1) q.sort = std::string("asc");
    break;
  }
  return q;
}

std::string list_page_url(const Settings& settings, const CollectQuery& q, int page) {
  return "http://" + settings.list_host + "/list-" + std::to_string(page) + ".html?type=" + q.type +
         "&posfree=" + q.posfree + "&try_order=" + q.try_order + "&cate=" + q.cate + "&sort=" + q.sort +
         "&keyword=" + q.keyword;
}

namespace {

// Calls `take` with every trimmed, non-empty text between successive markers
// (found whatever their case), as views into `text`; ends at the first empty one.
template <class Take>
void for_each_between(std::string_view text, std::string_view left, std::string_view right, Take take) {
  // An empty marker is found everywhere and would never move the scan on.
  if (left.empty() || right.empty()) return;
  // One scanner per marker for the whole page: each search goes on from the
  // last instead of walking the page's characters again from its start.
  web::TextScanner lefts(text, left, true);
  web::TextScanner rights(text, right, true);
  std::size_t start = 0;
  for (;;) {
    const std::size_t a = lefts.next(start);
    if (a == web::TextScanner::none) break;
    const std::size_t inner = a + left.size();
    const std::size_t b = rights.next(inner);
    if (b == web::TextScanner::none) break;
    const std::string_view middle = web::text_trim_view(text.substr(inner, b - inner));
    if (middle.empty()) break;
    if (!take(middle)) break;
    start = b;
  }
}

}  // namespace

std::vector<std::string> text_between_all(std::string_view text, std::string_view left,
                                          std::string_view right) {
  std::vector<std::string> blocks;
  for_each_between(text, left, right, [&](std::string_view middle) {
    blocks.emplace_back(middle);
    return true;
  });
  return blocks;
}

ListPage read_list_page(std::string_view page, const ItemBlockReader& reader, const std::function<bool()>& stopped) {
  static const std::string& block_start = gbk("<dd class=\"item\">");
  static const std::string& block_end = gbk("</dd>");
  ListPage items;
  const char* first_block = nullptr;
  std::size_t blocks = 0;
  for_each_between(page, block_start, block_end, [&](std::string_view block) {
    if (stopped && stopped()) return false;
    // Room for the page's items at once, guessed from the distance between
    // the first two blocks, so a long page's items are not moved again and
    // again; at most one item per 256 bytes of the page, and a quarter of
    // the page for their texts.
    if (++blocks == 1) first_block = block.data();
    if (blocks == 2) {
      const auto stride = static_cast<std::size_t>(block.data() - first_block);
      const auto rest = static_cast<std::size_t>(page.data() + page.size() - first_block);
      items.reserve(std::min(rest / stride + 1, page.size() / 256 + 1), rest / 4);
    }
    // A block that names no item page cannot be shown or applied for; it
    // must not borrow the address of another block either.
    reader.append_item(block, items);
    return true;
  });
  return items;
}

int page_count(std::string_view page) {
  return text_to_int(web::text_remove_spaces(text_between(page, gbk("共"), gbk("页"))));
}

namespace {

enum Field { name_field, copies_field, applicants_field, postage_field, field_count };
constexpr std::size_t none = web::FirstOccurrences::none;

// The applicants text without its CR LF pairs, then without its spaces,
// written at `out`; returns its length. The pairs go first, so a space that
// they split counts as one. A CR never trails, so every pair stands on a
// character.
std::size_t clean_applicants(std::string_view text, char* out) {
  // Mostly digits and blanks: in ASCII every byte is a character and the
  // only space is 0x20, so one pass without a branch on the bytes will do;
  // a text with a double-byte character is done again the long way.
  std::size_t kept = 0;
  unsigned high = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool pair = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                      (c == '\n' && i > 0 && text[i - 1] == '\r');
    out[kept] = c;
    kept += !(pair || c == ' ');
    high |= static_cast<unsigned char>(c);
  }
  if (high < 0x80) return kept;
  std::size_t used = 0, run = 0;  // run: start of the bytes not yet copied
  const auto copy = [&](std::size_t end) {
    if (end == run) return;
    std::memcpy(out + used, text.data() + run, end - run);
    used += end - run;
  };
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\r' || text[i + 1] != '\n') continue;
    copy(i);
    run = ++i + 1;
  }
  copy(text.size());
  return web::text_remove_spaces_in_place(out, used);
}

}  // namespace

// Where the fields of one block stand, as views into it.
struct ItemBlockReader::Fields {
  std::string_view text[field_count];
  std::string_view id;
  int prefix = -1;  // none: the block names no item page
};

// Each field ends at the first of one byte after its left marker; none of
// these bytes can trail, so the first one is where the field ends.
constexpr char field_end[field_count] = {'"', '<', '<', '<'};

ItemBlockReader::ItemBlockReader(const Settings& settings)
    : prefixes_{"http://" + settings.platinum_host + "/", "http://" + settings.brand_host + "/",
                "http://" + settings.detail_host + "/"},
      lefts_({"title=\"", "<strong class=\"fc-red\">", "fc_green\">", "<em class=\"fc-red\">", prefixes_[0],
              prefixes_[1], prefixes_[2]}) {}

void ItemBlockReader::find_fields(std::string_view block, Fields& f) const {
  std::size_t at[web::FirstOccurrences::max_needles];
  lefts_.find(block, at);
  // Each field between the first occurrence of its left marker and the next
  // occurrence of its right marker after it.
  for (int k = 0; k < field_count; ++k) {
    f.text[k] = {};
    if (at[k] == none) continue;
    const std::size_t inner = at[k] + lefts_.needle_size(k);
    const std::size_t b = web::find_byte(block, inner, field_end[k]);
    if (b != none) f.text[k] = block.substr(inner, b - inner);
  }
  f.prefix = -1;
  f.id = {};
  for (int j = 0; j < 3; ++j) {
    const std::size_t a = at[field_count + j];
    if (a == none) continue;
    // The ID runs from the prefix's first occurrence to the next '.'.
    const std::size_t id_start = a + prefixes_[j].size();
    const std::size_t dot = web::find_byte(block, id_start, '.');
    if (dot != none) f.id = block.substr(id_start, dot - id_start);
    f.prefix = j;
    break;
  }
}

void ListPage::reserve(std::size_t items, std::size_t bytes) {
  items_.reserve(items);
  room(bytes);
}

char* ListPage::room(std::size_t n) {
  if (capacity_ - used_ >= n) return text_.get() + used_;
  const std::size_t capacity = std::max({capacity_ * 2, used_ + n, std::size_t{256}});
  auto text = std::make_unique_for_overwrite<char[]>(capacity);
  if (used_ != 0) std::memcpy(text.get(), text_.get(), used_);
  // Each view moves by its offset in the old buffer.
  const auto moved = [&](std::string_view& v) {
    if (!v.empty()) v = {text.get() + (v.data() - text_.get()), v.size()};
  };
  for (ListItem& item : items_) {
    for (std::string_view* v : {&item.name, &item.copies, &item.applicants, &item.postage, &item.id, &item.address}) {
      moved(*v);
    }
  }
  text_ = std::move(text);
  capacity_ = capacity;
  return text_.get() + used_;
}

namespace {

// Copies `n` bytes: the item's texts are mostly a few bytes long, where two
// overlapping moves cost less than a call.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  const auto move = [&]<class Unit>(Unit) {
    Unit head, tail;
    std::memcpy(&head, from, sizeof(Unit));
    std::memcpy(&tail, from + n - sizeof(Unit), sizeof(Unit));
    std::memcpy(to, &head, sizeof(Unit));
    std::memcpy(to + n - sizeof(Unit), &tail, sizeof(Unit));
  };
  if (n >= 8 && n <= 16) return move(std::uint64_t{});
  if (n >= 4 && n < 8) return move(std::uint32_t{});
  if (n > 0 && n < 4) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
    return;
  }
  if (n > 16) std::memcpy(to, from, n);
}

}  // namespace

// The item's texts back to back in the page's buffer, each copied once.
void ItemBlockReader::add(const Fields& f, ListPage& page) const {
  constexpr std::string_view page_suffix = ".html";
  const std::string_view prefix = f.prefix < 0 ? std::string_view() : prefixes_[f.prefix];
  std::size_t need = f.id.size();
  for (std::string_view text : f.text) need += text.size();
  if (f.prefix >= 0) need += prefix.size() + f.id.size() + page_suffix.size();
  char* const start = page.room(need);
  char* out = start;
  const auto put = [&out](std::string_view text) {
    if (text.empty()) return std::string_view();
    copy_bytes(out, text.data(), text.size());
    const std::string_view copied(out, text.size());
    out += text.size();
    return copied;
  };
  ListItem item;
  item.name = put(f.text[name_field]);
  item.copies = put(f.text[copies_field]);
  const std::size_t applicants = clean_applicants(f.text[applicants_field], out);
  if (applicants != 0) item.applicants = {out, applicants};
  out += applicants;
  item.postage = put(f.text[postage_field]);
  item.id = put(f.id);
  if (f.prefix >= 0) {
    char* const address = out;
    put(prefix);
    put(f.id);
    put(page_suffix);
    item.address = {address, static_cast<std::size_t>(out - address)};
  }
  page.used_ += static_cast<std::size_t>(out - start);
  page.items_.push_back(item);
}

ListPage ItemBlockReader::read(std::string_view block) const {
  Fields f;
  find_fields(block, f);
  ListPage page;
  add(f, page);
  return page;
}

bool ItemBlockReader::append_item(std::string_view block, ListPage& page) const {
  Fields f;
  find_fields(block, f);
  // Nothing is copied for a block without an address.
  if (f.prefix < 0) return false;
  add(f, page);
  return true;
}

ListPage read_item_block(std::string_view block, const Settings& settings) {
  return ItemBlockReader(settings).read(block);
}

void collect_pages(platform::Controls& controls, platform::Run& run, const CollectQuery& query,
                   const Settings& settings, const ListPageFetch& fetch) {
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
    list_items(controls, std::move(items), false);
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
    list_items(controls, std::move(items), true);
    if (at_limit || run.stop_requested()) break;
  }
}

void collect_worker(platform::Controls& controls, platform::Run& run) {
  collect_from_site(controls, run, built_in_settings());
}

void collect_from_site(platform::Controls& controls, platform::Run& run, const Settings& settings) {
  const CollectQuery query = build_query(controls);
  if (run.stop_requested()) return;
  collect_pages(controls, run, query, settings,
                [](const std::string& url, const std::string& extra_headers, std::stop_token stop) {
                  return web::fetch_page(std::move(stop), url, 0, {}, {}, nullptr, extra_headers);
                });
}

}  // namespace tp::site

// Trial list collection: the site's list pages turned into rows of the list.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/controls.h"
#include "platform/run.h"
#include "site/site_settings.h"
#include "web/text/first_occurrences.h"

namespace tp::site {

// Six query values, read once from the controls at the start of a run.
struct CollectQuery {
  std::string type;
  std::string posfree;
  std::string cate;
  std::string try_order;
  std::string sort;
  std::string keyword;
};

CollectQuery build_query(platform::Controls& controls);

// Address of list page `page` (from 1): keys in a fixed order, values as they are.
std::string list_page_url(const Settings& settings, const CollectQuery& query, int page);

// Every trimmed text between successive markers (found whatever their case),
// in order; the scan ends at the first empty one.
std::vector<std::string> text_between_all(std::string_view text, std::string_view left,
                                          std::string_view right);

// The page count a list page announces; 0 when it announces none.
int page_count(std::string_view page);

// The fields of one item block, GBK: views into the ListPage that holds it.
struct ListItem {
  std::string_view name;
  std::string_view copies;
  std::string_view applicants;  // CR LF and spaces removed
  std::string_view postage;
  std::string_view id;
  std::string_view address;  // empty when the block names no item page
};

// Items read from a list page. Their texts are copied into one buffer of
// the page's own rather than six strings each: a long page has thousands.
// Moving a page keeps its items' views valid; it cannot be copied.
class ListPage {
 public:
  ListPage() = default;
  ListPage(ListPage&& other) noexcept { *this = std::move(other); }
  ListPage& operator=(ListPage&& other) noexcept {
    text_ = std::move(other.text_);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    items_ = std::move(other.items_);
    other.items_.clear();
    return *this;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const ListItem& operator[](std::size_t i) const { return items_[i]; }
  std::vector<ListItem>::const_iterator begin() const { return items_.begin(); }
  std::vector<ListItem>::const_iterator end() const { return items_.end(); }
  // Room for `items` items and `bytes` bytes of their text at once.
  void reserve(std::size_t items, std::size_t bytes);

 private:
  friend class ItemBlockReader;
  // Room for `n` more bytes of text; the items' views follow the buffer
  // when it moves.
  char* room(std::size_t n);

  std::unique_ptr<char[]> text_;
  std::size_t used_ = 0, capacity_ = 0;
  std::vector<ListItem> items_;
};

// Reads item blocks for one set of hosts; the address prefixes and the
// marker searches are built once.
class ItemBlockReader {
 public:
  explicit ItemBlockReader(const Settings& settings);
  // The fields of `block`, as the one item of a page.
  ListPage read(std::string_view block) const;
  // Appends the item of `block` to `page` when the block names an item
  // page; false when it names none.
  bool append_item(std::string_view block, ListPage& page) const;

 private:
  struct Fields;
  void find_fields(std::string_view block, Fields& fields) const;
  void add(const Fields& fields, ListPage& page) const;

  std::string prefixes_[3];  // in the order they are tested
  // The left markers of the four fields and the three address prefixes,
  // looked for together in one pass over a block.
  web::FirstOccurrences lefts_;
};

ListPage read_item_block(std::string_view block, const Settings& settings);

// The items of a list page (GBK) that name an item page, block by block, as
// the collection lists them; stops early when `stopped` says so.
ListPage read_list_page(std::string_view page, const ItemBlockReader& reader,
                        const std::function<bool()>& stopped = {});

// A list page's body for `url`; empty on failure or after a stop.
using ListPageFetch =
    std::function<std::string(const std::string& url, const std::string& extra_headers, std::stop_token stop)>;

// One whole run over the pages of `query`, appending rows to the list. Ends
// at once, without a further request or row, when `run` is stopped.
void collect_pages(platform::Controls& controls, platform::Run& run, const CollectQuery& query,
                   const Settings& settings, const ListPageFetch& fetch);

// A collection run against the site at `settings`: reads the query from the
// controls and collects its pages through the page request.
void collect_from_site(platform::Controls& controls, platform::Run& run, const Settings& settings);

// The collection worker: the same against the built-in site.
void collect_worker(platform::Controls& controls, platform::Run& run);

}  // namespace tp::site

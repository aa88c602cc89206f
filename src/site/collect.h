// Trial list collection: the site's list pages turned into rows of the list.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.h"
#include "platform/run.h"
#include "site/site_settings.h"
#include "web/text_util.h"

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

// The fields of one item block, GBK.
struct ListItem {
  std::string name;
  std::string copies;
  std::string applicants;  // CR LF and spaces removed
  std::string postage;
  std::string id;
  std::string address;  // empty when the block names no item page
};

// Reads item blocks for one set of hosts; the address prefixes and the
// marker searches are built once.
class ItemBlockReader {
 public:
  explicit ItemBlockReader(const Settings& settings);
  ListItem read(std::string_view block) const;
  // Appends the item of `block` to `items` when the block names an item
  // page; false when it names none.
  bool append_item(std::string_view block, std::vector<ListItem>& items) const;

 private:
  struct Fields;
  void find_fields(std::string_view block, Fields& fields) const;
  void fill(const Fields& fields, ListItem& item) const;

  // The searches of text_between(block, left, right) for one field.
  struct Marker {
    web::TextFinder left, right;
  };
  Marker markers_[4];  // name, copies, applicants, postage
  web::TextFinder scheme_, dot_;
  std::string prefixes_[3];  // in the order they are tested
};

ListItem read_item_block(std::string_view block, const Settings& settings);

// The items of a list page (GBK) that name an item page, block by block, as
// the collection lists them; stops early when `stopped` says so.
std::vector<ListItem> read_list_page(std::string_view page, const ItemBlockReader& reader,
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

// A list page read: its page count, its item blocks cut out, and the
// fields of each item. Pure parsing over GBK text, no network.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "site/site_settings.h"

namespace tp::site {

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

using ListPage = std::vector<ListItem>;

// Reads item blocks for one set of hosts: the address prefixes are built once.
class ItemBlockReader {
 public:
  explicit ItemBlockReader(const Settings& settings);
  // The fields of `block`; the address is empty when it names no item page.
  ListItem read(std::string_view block) const;

 private:
  std::string prefixes_[3];  // in the order they are tested
};

// The items of a list page (GBK) that name an item page, block by block, as
// the collection lists them; stops early when `stopped` says so.
ListPage read_list_page(std::string_view page, const ItemBlockReader& reader,
                        const std::function<bool()>& stopped = {});

}  // namespace tp::site

// A list page read: its page count, its item blocks cut out, and the
// fields of each item. Pure parsing over GBK text, no network.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/site_settings.h"

namespace tp::site {

// The markers the reader looks for, as UTF-8 literals (gbk() of them is what
// a page holds). The site check looks for the same ones.
namespace list_marker {
inline constexpr char page_count_left[] = "共";
inline constexpr char page_count_right[] = "页";
inline constexpr char block_start[] = "<dd class=\"item\">";
inline constexpr char block_end[] = "</dd>";
inline constexpr char name[] = "title=\"";
inline constexpr char copies[] = "<strong class=\"fc-red\">";
inline constexpr char applicants[] = "fc_green\">";
inline constexpr char postage[] = "<em class=\"fc-red\">";
}  // namespace list_marker

// The page count a list page announces, spaces removed; empty when it
// announces none.
std::string page_count_text(std::string_view page);
// The same as a number; 0 when it announces none.
int page_count(std::string_view page);

// One item block of a page, trimmed, and where the search for the next one
// goes on.
struct BlockAt {
  std::string_view block;
  std::size_t next = 0;
};
// The first block at or after `from`; none when there is no further one, or
// it is empty (the first empty block ends the page).
std::optional<BlockAt> next_item_block(std::string_view page, std::size_t from);

// The fields of one item block, GBK.
struct ListItem {
  std::string name;
  std::string copies;
  std::string applicants;  // CR LF and spaces removed
  std::string postage;
  std::string id;
  std::string address;  // empty when the block names no item page
};

// Every text of an item, for what goes over them all (the conversion a
// collection hands its rows over in); a field left out does not compile.
inline constexpr std::string ListItem::*list_item_texts[] = {
    &ListItem::name, &ListItem::copies, &ListItem::applicants, &ListItem::postage, &ListItem::id, &ListItem::address,
};
static_assert(sizeof(ListItem) == std::size(list_item_texts) * sizeof(std::string));

using ListPage = std::vector<ListItem>;

// Reads item blocks for one set of hosts: the address prefixes are built once.
class ItemBlockReader {
 public:
  explicit ItemBlockReader(const Settings& settings);
  // The fields of `block`; the address is empty when it names no item page.
  ListItem read(std::string_view block) const;

 private:
  // Per kind, in the order they are tested: "://HOST/", the address's start
  // as a page may write it (http, https), and as the site's scheme gives it.
  struct Kind {
    std::string after_scheme;
    std::string written[2];
    std::string kept;
  };
  struct Found {
    std::size_t at;
    std::size_t length;
  };
  static std::optional<Found> address_in(std::string_view block, const Kind& kind);
  Kind kinds_[3];
};

// The items of a list page (GBK) that name an item page, block by block, as
// the collection lists them; stops early when `stopped` says so.
ListPage read_list_page(std::string_view page, const ItemBlockReader& reader,
                        const std::function<bool()>& stopped = {});

}  // namespace tp::site

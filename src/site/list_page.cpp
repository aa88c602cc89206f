#include "site/list_page.h"

#include "codepage/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/text_search.h"

namespace tp::site {

using codepage::gbk;
using web::text_search;

namespace {

constexpr std::size_t none = std::string_view::npos;

// The start of an item page's address on `host`.
std::string address_prefix(const std::string& host) {
  std::string prefix = "http://";  // appended piece by piece: GCC 12 at -O3 warns falsely on "lit" + string
  prefix += host;
  prefix += '/';
  return prefix;
}

// The text from the first occurrence of `left` to the next `end` after it;
// empty when either is missing. None of the end bytes can trail, so the
// first one found is where the field ends.
std::string_view field(std::string_view block, std::string_view left, char end) {
  const std::size_t a = text_search(block, left);
  if (a == none) return {};
  const std::size_t inner = a + left.size();
  const std::size_t b = block.find(end, inner);
  return b == none ? std::string_view() : block.substr(inner, b - inner);
}

}  // namespace

ItemBlockReader::ItemBlockReader(const Settings& settings)
    : prefixes_{address_prefix(settings.platinum_host), address_prefix(settings.brand_host),
                address_prefix(settings.detail_host)} {}

ListItem ItemBlockReader::read(std::string_view block) const {
  ListItem item;
  item.name = field(block, list_marker::name, '"');
  item.copies = field(block, list_marker::copies, '<');
  // CR LF pairs go before the spaces, so a space they split counts as one.
  item.applicants =
      web::text_remove_spaces(web::text_replace(field(block, list_marker::applicants, '<'), "\r\n", ""));
  item.postage = field(block, list_marker::postage, '<');
  // The first prefix the block holds names the item page; the ID runs from
  // there to the next '.'.
  for (const std::string& prefix : prefixes_) {
    const std::size_t a = text_search(block, prefix);
    if (a == none) continue;
    const std::size_t id_start = a + prefix.size();
    const std::size_t dot = block.find('.', id_start);
    if (dot != none) item.id = block.substr(id_start, dot - id_start);
    item.address = prefix;
    item.address += item.id;
    item.address += ".html";
    break;
  }
  return item;
}

std::optional<BlockAt> next_item_block(std::string_view page, std::size_t from) {
  static const std::string& block_start = gbk(list_marker::block_start);
  static const std::string& block_end = gbk(list_marker::block_end);
  // A block runs from its start marker to the next end marker, both found
  // whatever their case; the next block is looked for from that end marker on.
  const std::size_t a = text_search(page, block_start, from, true);
  if (a == none) return std::nullopt;
  const std::size_t inner = a + block_start.size();
  const std::size_t b = text_search(page, block_end, inner, true);
  if (b == none) return std::nullopt;
  const std::string_view block = web::text_trim_view(page.substr(inner, b - inner));
  if (block.empty()) return std::nullopt;
  return BlockAt{block, b};
}

ListPage read_list_page(std::string_view page, const ItemBlockReader& reader, const std::function<bool()>& stopped) {
  ListPage items;
  for (auto at = next_item_block(page, 0); at; at = next_item_block(page, at->next)) {
    if (stopped && stopped()) break;
    // A block that names no item page cannot be shown or applied for.
    ListItem item = reader.read(at->block);
    if (!item.address.empty()) items.push_back(std::move(item));
  }
  return items;
}

std::string page_count_text(std::string_view page) {
  return web::text_remove_spaces(
      web::text_between(page, gbk(list_marker::page_count_left), gbk(list_marker::page_count_right)));
}

int page_count(std::string_view page) { return web::text_to_int(page_count_text(page)); }

}  // namespace tp::site

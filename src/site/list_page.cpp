#include "site/list_page.h"

#include "codepage/gbk_literal.h"
#include "site/site_address.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/text_search.h"

namespace tp::site {

using codepage::gbk;
using web::text_search;

namespace {

constexpr std::size_t none = std::string_view::npos;

// What follows the scheme in an item page's address on `host`.
std::string after_scheme(const std::string& host) {
  std::string rest = "://";  // appended piece by piece: GCC 12 at -O3 warns falsely on "lit" + string
  rest += host;
  rest += '/';
  return rest;
}

std::string written_prefix(std::string_view scheme, const std::string& host) {
  std::string prefix(scheme);
  prefix += after_scheme(host);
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

ItemBlockReader::ItemBlockReader(const Settings& settings) {
  const std::string* hosts[] = {&settings.platinum_host, &settings.brand_host, &settings.detail_host};
  for (std::size_t k = 0; k < std::size(hosts); ++k) {
    kinds_[k].after_scheme = after_scheme(*hosts[k]);
    kinds_[k].written[0] = written_prefix("http", *hosts[k]);
    kinds_[k].written[1] = written_prefix("https", *hosts[k]);
    kinds_[k].kept = site_url(settings, *hosts[k], "/");
  }
}

std::optional<ItemBlockReader::Found> ItemBlockReader::address_in(std::string_view block, const Kind& kind) {
  // One search for what both schemes share rules the kind out. The whole
  // prefixes, found character by character, are looked for up to its first
  // place, which is where the earliest of them ends unless that place
  // follows neither scheme; only then in the whole block.
  const std::size_t rest = text_search(block, kind.after_scheme);
  if (rest == none) return std::nullopt;
  const auto earliest = [&](std::string_view within) {
    std::optional<Found> first;
    for (const std::string& prefix : kind.written) {
      const std::size_t at = text_search(within, prefix);
      if (at != none && (!first || at < first->at)) first = Found{at, prefix.size()};
    }
    return first;
  };
  if (std::optional<Found> found = earliest(block.substr(0, rest + kind.after_scheme.size()))) return found;
  return earliest(block);
}

ListItem ItemBlockReader::read(std::string_view block) const {
  ListItem item;
  item.name = field(block, list_marker::name, '"');
  item.copies = field(block, list_marker::copies, '<');
  // CR LF pairs go before the spaces, so a space they split counts as one.
  item.applicants =
      web::text_remove_spaces(web::text_replace(field(block, list_marker::applicants, '<'), "\r\n", ""));
  item.postage = field(block, list_marker::postage, '<');
  // The first host the block holds an address on names the item page,
  // written in either scheme; the ID runs from there to the next '.'. The
  // address kept is in the site's scheme, which is what gets fetched.
  for (const Kind& kind : kinds_) {
    const std::optional<Found> found = address_in(block, kind);
    if (!found) continue;
    const std::size_t id_start = found->at + found->length;
    const std::size_t dot = block.find('.', id_start);
    if (dot != none) item.id = block.substr(id_start, dot - id_start);
    item.address = kind.kept;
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

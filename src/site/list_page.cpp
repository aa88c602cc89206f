#include "site/list_page.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "web/text/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/text_search.h"

namespace tp::site {

using web::gbk;
using web::text_between;
using web::text_to_int;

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

namespace {

// Each field's left marker, and the one byte after it where the field ends;
// none of these bytes can trail, so the first one is where the field ends.
constexpr std::string_view field_left[field_count] = {"title=\"", "<strong class=\"fc-red\">", "fc_green\">",
                                                 "<em class=\"fc-red\">"};
constexpr char field_end[field_count] = {'"', '<', '<', '<'};

// The fields' markers, then the three address prefixes.
constexpr std::size_t marker_count = field_count + 3;
constexpr std::size_t group_size = web::FirstOccurrences::max_needles;
constexpr std::size_t group_count = (marker_count + group_size - 1) / group_size;

std::vector<web::FirstOccurrences> marker_groups(const std::string (&prefixes)[3]) {
  std::vector<std::string> markers(std::begin(field_left), std::end(field_left));
  markers.insert(markers.end(), std::begin(prefixes), std::end(prefixes));
  // A search takes a few needles at once; more markers take more groups.
  std::vector<web::FirstOccurrences> groups;
  for (std::size_t at = 0; at < markers.size(); at += group_size) {
    const auto end = markers.begin() + static_cast<std::ptrdiff_t>(std::min(markers.size(), at + group_size));
    groups.emplace_back(std::vector<std::string>(markers.begin() + static_cast<std::ptrdiff_t>(at), end));
  }
  return groups;
}

}  // namespace

ItemBlockReader::ItemBlockReader(const Settings& settings)
    : prefixes_{"http://" + settings.platinum_host + "/", "http://" + settings.brand_host + "/",
                "http://" + settings.detail_host + "/"},
      lefts_(marker_groups(prefixes_)) {}

void ItemBlockReader::find_fields(std::string_view block, Fields& f) const {
  // Each group's places follow the last group's: marker k's at at[k].
  std::size_t at[group_count * group_size];
  for (std::size_t g = 0; g < group_count; ++g) {
    lefts_[g].find(block, std::span<std::size_t, group_size>(at + g * group_size, group_size));
  }
  // Each field between the first occurrence of its left marker and the next
  // occurrence of its right marker after it.
  for (int k = 0; k < field_count; ++k) {
    f.text[k] = {};
    if (at[k] == none) continue;
    const std::size_t inner = at[k] + field_left[k].size();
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
  text_.reserve(text_.size() + bytes);
}

ListItem ListPage::operator[](std::size_t i) const {
  const Stored& s = items_[i];
  return {view(s.name), view(s.copies), view(s.applicants), view(s.postage), view(s.id), view(s.address)};
}

// The item's texts back to back in the page's buffer, each copied once.
void ItemBlockReader::add(const Fields& f, ListPage& page) const {
  constexpr std::string_view page_suffix = ".html";
  std::string& out = page.text_;
  const auto put = [&out](std::string_view text) {
    const ListPage::Span span{out.size(), text.size()};
    out += text;
    return span;
  };
  ListPage::Stored item;
  item.name = put(f.text[name_field]);
  item.copies = put(f.text[copies_field]);
  const std::string_view applicants = f.text[applicants_field];
  const std::size_t at = out.size();
  out.resize(at + applicants.size());
  item.applicants = {at, clean_applicants(applicants, out.data() + at)};
  out.resize(at + item.applicants.size);
  item.postage = put(f.text[postage_field]);
  item.id = put(f.id);
  if (f.prefix >= 0) {
    const std::size_t address = out.size();
    put(prefixes_[f.prefix]);
    put(f.id);
    put(page_suffix);
    item.address = {address, out.size() - address};
  }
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

}  // namespace tp::site

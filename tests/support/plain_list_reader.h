// A list page read the plainest way, one operation per rule: the blocks by
// case-blind finds and a trim, each field from the first occurrence of its
// marker in the block. The finds are the character-by-character reference
// of the text tests, not the search the program runs, so tests and the list
// page fuzz target hold the collection's reader against a second reading.
#pragma once

#include <string>
#include <vector>

#include "site/collect.h"
#include "unit/text_reference.h"
#include "web/text/text_ops.h"

namespace tp::testing {

// The text between the first `left` (from `start` on, 1-based) and the next
// `right` after it; empty when either is missing.
inline std::string plain_between(const std::string& text, const std::string& left, const std::string& right,
                                 int start = 1, bool ignore_case = false) {
  const int a = ref_find(text, left, start, ignore_case);
  if (a == -1) return {};
  const int inner = a + static_cast<int>(left.size());
  const int b = ref_find(text, right, inner, ignore_case);
  if (b == -1) return {};
  return text.substr(static_cast<std::size_t>(inner - 1), static_cast<std::size_t>(b - inner));
}

inline std::vector<std::string> plain_blocks(const std::string& page) {
  const std::string left = "<dd class=\"item\">", right = "</dd>";
  const int left_length = static_cast<int>(left.size());
  std::vector<std::string> blocks;
  for (int start = 1;;) {
    const int a = ref_find(page, left, start, true);
    if (a == -1) break;
    const int b = ref_find(page, right, a + left_length, true);
    if (b == -1) break;
    const std::string middle = web::text_trim(web::text_mid(page, a + left_length, b - a - left_length));
    if (middle.empty()) break;
    blocks.push_back(middle);
    start = b;
  }
  return blocks;
}

// An item's six texts, read the plain way.
struct PlainItem {
  std::string name, copies, applicants, postage, id, address;
};

inline PlainItem plain_item(const std::string& block, const site::Settings& settings) {
  PlainItem item;
  item.name = plain_between(block, "title=\"", "\"");
  item.copies = plain_between(block, "<strong class=\"fc-red\">", "<");
  item.applicants =
      web::text_remove_spaces(ref_replace(plain_between(block, "fc_green\">", "<"), "\r\n", "", false));
  item.postage = plain_between(block, "<em class=\"fc-red\">", "<");
  for (const std::string& host : {settings.platinum_host, settings.brand_host, settings.detail_host}) {
    // The earlier of the two schemes a page may write.
    const std::string http = "http://" + host + "/", https = "https://" + host + "/";
    const int at_http = ref_find(block, http, 1, false), at_https = ref_find(block, https, 1, false);
    if (at_http == -1 && at_https == -1) continue;
    const std::string& prefix = at_https == -1 || (at_http != -1 && at_http < at_https) ? http : https;
    item.id = plain_between(block, prefix, ".");
    item.address = settings.scheme + "://" + host + "/";
    item.address += item.id;
    item.address += ".html";
    break;
  }
  return item;
}

// The items the collection lists from `page`: those that name an item page.
inline std::vector<PlainItem> plain_items(const std::string& page, const site::Settings& settings) {
  std::vector<PlainItem> items;
  for (const std::string& block : plain_blocks(page)) {
    PlainItem item = plain_item(block, settings);
    if (!item.address.empty()) items.push_back(std::move(item));
  }
  return items;
}

// An item's six texts, for comparing and printing.
inline std::vector<std::string> texts_of(const PlainItem& item) {
  return {item.name, item.copies, item.applicants, item.postage, item.id, item.address};
}
inline std::vector<std::string> texts_of(const site::ListItem& item) {
  return {item.name, item.copies, item.applicants, item.postage, item.id, item.address};
}

}  // namespace tp::testing

// A list page read the plainest way, one text operation per rule: the blocks
// by case-blind finds and a trim, each field by text_between from the block's
// start. Tests and the list page fuzz target hold the collection's reader
// against it.
#pragma once

#include <string>
#include <vector>

#include "site/collect.h"
#include "web/text/text_ops.h"

namespace tp::testing {

inline std::vector<std::string> plain_blocks(const std::string& page) {
  const std::string left = "<dd class=\"item\">", right = "</dd>";
  const int left_length = static_cast<int>(left.size());
  std::vector<std::string> blocks;
  for (int start = 1;;) {
    const int a = web::text_find(page, left, start, true);
    if (a == -1) break;
    const int b = web::text_find(page, right, a + left_length, true);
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
  item.name = web::text_between(block, "title=\"", "\"");
  item.copies = web::text_between(block, "<strong class=\"fc-red\">", "<");
  item.applicants =
      web::text_remove_spaces(web::text_replace(web::text_between(block, "fc_green\">", "<"), "\r\n", ""));
  item.postage = web::text_between(block, "<em class=\"fc-red\">", "<");
  for (const std::string& host : {settings.platinum_host, settings.brand_host, settings.detail_host}) {
    const std::string prefix = "http://" + host + "/";
    if (web::text_find(block, prefix) == -1) continue;
    item.id = web::text_between(block, prefix, ".");
    item.address = prefix + item.id + ".html";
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
  return {std::string(item.name),     std::string(item.copies), std::string(item.applicants),
          std::string(item.postage), std::string(item.id),     std::string(item.address)};
}
// The one item of a block read on its own.
inline std::vector<std::string> texts_of(const site::ListPage& one) { return texts_of(one[0]); }

}  // namespace tp::testing

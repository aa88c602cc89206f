// Item detail: one trial's values and picture, fetched for a row of the
// list. Texts are GBK, as the window's panel shows them.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "platform/picture.h"
#include "site/site_settings.h"

namespace tp::site {

enum class ItemKind { ordinary, brand, platinum };

// Told by the words "detail" and "brand" in the item address.
ItemKind item_kind(std::string_view address);
// "ordinary", "brand", "platinum": the kinds by name, in their order.
inline constexpr const char* kind_names[] = {"ordinary", "brand", "platinum"};
inline const char* kind_name(ItemKind kind) { return kind_names[static_cast<int>(kind)]; }

// What the item page gives, with units appended (GBK).
struct PageValues {
  std::string picture_url;
  std::string copies;
  std::string advance;
  std::string deposit;  // spaces of both widths removed
  std::string postage;
};
PageValues read_item_page(std::string_view page, ItemKind kind);

// The same values as the page holds them, without units; each empty where
// the page lacks its marker. The postage is a value either way: "免邮" when
// that word is anywhere on the page, "收邮" when it is not.
PageValues read_item_page_fields(std::string_view page, ItemKind kind);

std::string data_url(const Settings& settings, ItemKind kind, std::string_view item_id);
// The quoted values of a data record the status line is made of; each empty
// when the record lacks it.
struct StatusFields {
  std::string applied;
  std::string passed;
  std::string remaining;
};
StatusFields read_status_fields(std::string_view data);
// '共…人申请，已审核…人， 剩余…份' from the quoted values of a data record.
std::string status_line(std::string_view data);
// 点击查看"NAME"详情
std::string link_line(std::string_view name);

// The row a click shows, read when the click happens.
struct DetailRow {
  std::string name;
  std::string id;
  std::string address;
};

// Everything the panel shows for one row.
struct ItemDetail {
  PageValues values;
  std::string status_line;
  std::string link_line;
  std::string address;
  platform::Picture picture;
};

// The three requests, without a cookie text, and what they give; a stop
// ends the request in flight.
ItemDetail fetch_item_detail(const DetailRow& row, const Settings& settings, std::stop_token stop = {});

}  // namespace tp::site

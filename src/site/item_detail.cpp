#include "site/item_detail.h"

#include "site/site_address.h"

#include "site/list_schema.h"
#include "web/page_request.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::site {

using codepage::gbk;
using web::text_between;

namespace {

// The words that lead to each field on one sort of item page. The first three find the field,
// while value is the end of the tag in front of the number and is shared by all three fields.
struct Markers {
  const char* copies;
  const char* advance;
  const char* deposit;
  const char* value;
};

constexpr Markers ordinary_markers{"tryNum", "单品试用担保金", "nxGold", "fc-red\">"};
constexpr Markers special_markers{"tryGoodsNum", "tryGuaranteeMoney", "allTryGuaranteeMoney", "specialFont\">"};
constexpr char free_postage[] = "免邮";
constexpr char paid_postage[] = "收邮";

// The segment from `field` to the next "</li>", then the text from `value`
// to the next "<" inside it.
std::string field_value(std::string_view page, const char* field, const char* value) {
  // Two cuts are needed because the value marker is the same for each field. Closing the segment
  // at "</li>" first keeps a field without a value from picking up the next field's. For example,
  // tryNum, then fc-red">5< before the "</li>", gives "5".
  const std::string segment = text_between(page, gbk(field), "</li>");
  return text_between(segment, gbk(value), "<");
}

}  // namespace

// The whole address is searched, host included, and "detail" is tested first, so an address with
// both words is ordinary. Whatever holds neither word, an empty address too, counts as platinum.
ItemKind item_kind(std::string_view address) {
  if (web::text_find(address, "detail") != -1) return ItemKind::ordinary;
  if (web::text_find(address, "brand") != -1) return ItemKind::brand;
  return ItemKind::platinum;
}

PageValues read_item_page_fields(std::string_view page, ItemKind kind) {
  const Markers& m = kind == ItemKind::ordinary ? ordinary_markers : special_markers;
  PageValues v;
  v.picture_url = text_between(page, "\"pro-img\" src=\"", "\"");
  v.copies = field_value(page, m.copies, m.value);
  v.advance = field_value(page, m.advance, m.value);
  v.deposit = field_value(page, m.deposit, m.value);
  // Only the free word is looked for: a page without it is one with postage,
  // whatever words it uses for that.
  v.postage = gbk(web::text_find(page, gbk(free_postage)) != -1 ? free_postage : paid_postage);
  return v;
}

PageValues read_item_page(std::string_view page, ItemKind kind) {
  PageValues v = read_item_page_fields(page, kind);
  v.copies += gbk("份");
  v.advance += gbk("元");
  v.deposit = web::text_remove_spaces(v.deposit + gbk("元"));
  return v;
}

std::string data_url(const Settings& settings, ItemKind kind, std::string_view item_id) {
  const std::string& host = kind == ItemKind::ordinary ? settings.detail_host
                            : kind == ItemKind::brand  ? settings.brand_host
                                                       : settings.platinum_host;
  std::string path = "/data/";
  path += item_id;
  path += "/";
  return site_url(settings, host, path);
}

StatusFields read_status_fields(std::string_view data) {
  // The markers include the quote that opens the value, so total_apply":"12" gives "12", while a
  // number written without quotes is not found.
  return {text_between(data, "total_apply\":\"", "\""), text_between(data, "total_passed\":\"", "\""),
          text_between(data, "quantity_remain\":\"", "\"")};
}

std::string status_line(std::string_view data) {
  const StatusFields f = read_status_fields(data);
  return gbk("共") + f.applied + gbk("人申请，已审核") + f.passed + gbk("人， 剩余") + f.remaining + gbk("份");
}

std::string link_line(std::string_view name) {
  std::string line = gbk("点击查看") + "\"";
  line += name;
  return line + "\"" + gbk("详情");
}

ItemDetail fetch_item_detail(const DetailRow& row, const Settings& settings, std::stop_token stop) {
  ItemDetail detail;
  const ItemKind kind = item_kind(row.address);
  const std::string page = codepage::utf8_to_gbk(web::text_of_bytes(web::fetch_page(web::get(row.address), stop).body));
  detail.values = read_item_page(page, kind);
  const std::string data =
      web::text_of_bytes(web::fetch_page(web::get(data_url(settings, kind, row.id)), stop).body);
  detail.status_line = status_line(data);
  // Kept encoded: the window's backend decodes it on the thread that
  // prepares the picture, so the window thread only shows pixels.
  detail.picture = platform::received_picture(
      web::fetch_page(web::get(in_site_scheme(settings, detail.values.picture_url)), stop).body);
  detail.link_line = link_line(row.name);
  detail.address = row.address;
  return detail;
}

}  // namespace tp::site

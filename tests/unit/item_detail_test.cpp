#include "site/item_detail.h"

#include <gtest/gtest.h>

#include "shell/detail_panel.h"

#include "support/memory_controls.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::site {
namespace {

using testing::MemoryControls;
using codepage::gbk;

const Settings settings = Settings::for_domain("trial.test:8080");

// Platinum is the fallback, not a match: an address with neither "detail" nor "brand" in it gets
// that kind, even an empty one.
TEST(ItemDetailKind, ToldByTheWordsInTheAddress) {
  const struct {
    const char* address;
    ItemKind kind;
  } cases[] = {
      {"http://detail.trial.test:8080/1.html", ItemKind::ordinary},
      {"http://brand.trial.test:8080/1.html", ItemKind::brand},
      {"http://vip.trial.test:8080/1.html", ItemKind::platinum},
      {"http://brand.trial.test/detail-1.html", ItemKind::ordinary},  // "detail" wins
      {"http://DETAIL.trial.test/1.html", ItemKind::platinum},        // case counts
      {"", ItemKind::platinum},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(item_kind(c.address), c.kind);
  }
}

// The port of the configured domain is kept in the address. The id goes in as it stands, so an
// empty one leaves two slashes in a row.
TEST(ItemDetailKind, DataRecordOnTheKindsHost) {
  EXPECT_EQ(data_url(settings, ItemKind::ordinary, "7"), "http://detail.trial.test:8080/data/7/");
  EXPECT_EQ(data_url(settings, ItemKind::brand, "7"), "http://brand.trial.test:8080/data/7/");
  EXPECT_EQ(data_url(settings, ItemKind::platinum, ""), "http://vip.trial.test:8080/data//");
}

// Item pages as the site writes them, already in GBK.
std::string ordinary_page(const std::string& extra = "") {
  // The page is joined in UTF-8 and converted as a whole, so extra has to be UTF-8 as well; text
  // already in GBK would be converted twice.
  return gbk(("<img class=\"pro-img\" src=\"http://detail.trial.test:8080/pic/7.png\" alt=\"x\">"
              "<ul><li class=\"tryNum\">试用份数：<span class=\"fc-red\">20</span>份</li>"
              "<li class=\"tryPrice\">单品试用担保金：<span class=\"fc-red\">12.50</span>元</li>"
              "<li class=\"nxGold\">商家担保金：<span class=\"fc-red\">1 250.00</span>元</li></ul>" +
              extra)
                 .c_str());
}
// Brand and platinum pages share this markup. The total stands before the single deposit, so a
// search that took the total's marker for the single one would report 1250.00 as the advance. The
// full-width space inside the total has to disappear on reading.
std::string special_page(const std::string& extra = "") {
  return gbk(("<img class=\"pro-img\" src=\"/pic/8.jpg\">"
              "<li class=\"tryGoodsNum\">份数<b class=\"specialFont\">5</b>份</li>"
              "<li class=\"allTryGuaranteeMoney\">总<b class=\"specialFont\">1　250.00</b>元</li>"
              "<li class=\"tryGuaranteeMoney\">单<b class=\"specialFont\">250.00</b>元</li>" +
              extra)
                 .c_str());
}

// The unit is appended whether or not a number was found, so a missing field reads as the bare
// unit, not as an empty text. Postage falls back to 收邮 unless the page contains 免邮.
TEST(ItemDetailPage, ValuesByKindWithTheirUnits) {
  const struct {
    const char* name;
    std::string page;
    ItemKind kind;
    const char* picture;
    const char* copies;
    const char* advance;
    const char* deposit;
    const char* postage;
  } cases[] = {
      {"ordinary", ordinary_page(), ItemKind::ordinary, "http://detail.trial.test:8080/pic/7.png", "20份",
       "12.50元", "1250.00元", "收邮"},
      // The single deposit's marker does not match inside the total's.
      {"brand", special_page(), ItemKind::brand, "/pic/8.jpg", "5份", "250.00元", "1250.00元", "收邮"},
      {"platinum", special_page("<p>本商品免邮</p>"), ItemKind::platinum, "/pic/8.jpg", "5份", "250.00元",
       "1250.00元", "免邮"},
      // Free postage anywhere on the page counts, also outside the item.
      {"free postage in a footer", ordinary_page("<footer>全场免邮活动</footer>"), ItemKind::ordinary,
       "http://detail.trial.test:8080/pic/7.png", "20份", "12.50元", "1250.00元", "免邮"},
      // Markers of the other kind give the fixed parts only.
      {"ordinary page read as brand", ordinary_page(), ItemKind::brand,
       "http://detail.trial.test:8080/pic/7.png", "份", "元", "元", "收邮"},
      {"empty page", "", ItemKind::ordinary, "", "份", "元", "元", "收邮"},
      // A field without its "</li>" has no segment to read from.
      {"unclosed field", gbk("<li class=\"tryNum\"><span class=\"fc-red\">20</span>份"), ItemKind::ordinary, "",
       "份", "元", "元", "收邮"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PageValues v = read_item_page(c.page, c.kind);
    // The picture address is plain ASCII, which is the same in GBK, so it is compared without
    // conversion.
    EXPECT_EQ(v.picture_url, c.picture);
    EXPECT_EQ(v.copies, gbk(c.copies));
    EXPECT_EQ(v.advance, gbk(c.advance));
    EXPECT_EQ(v.deposit, gbk(c.deposit));
    EXPECT_EQ(v.postage, gbk(c.postage));
  }
}

TEST(ItemDetailPage, OnlyTheDepositLosesItsSpaces) {
  const std::string page = gbk(
      "<li class=\"tryNum\"><span class=\"fc-red\"> 2 0 </span></li>"
      "<li>单品试用担保金<span class=\"fc-red\">1 2　</span></li>"
      "<li class=\"nxGold\"><span class=\"fc-red\"> 1　0 0 0 </span></li>");
  const PageValues v = read_item_page(page, ItemKind::ordinary);
  EXPECT_EQ(v.copies, gbk(" 2 0 份"));
  EXPECT_EQ(v.advance, gbk("1 2　元"));
  EXPECT_EQ(v.deposit, gbk("1000元"));
}

// A bare number counts as missing: "total_apply":1523 leaves its place blank, just like an absent
// key or empty data. The surrounding sentence is still produced in full.
TEST(ItemDetailData, StatusLineFromQuotedValuesOnly) {
  const struct {
    const char* data;
    const char* line;
  } cases[] = {
      {R"({"status":1,"total_apply":"1523","total_passed":"10","quantity_remain":"5"})",
       "共1523人申请，已审核10人， 剩余5份"},
      {R"({"total_apply":1523,"total_passed":10,"quantity_remain":5})", "共人申请，已审核人， 剩余份"},
      {R"({"total_apply":"7"})", "共7人申请，已审核人， 剩余份"},
      {"", "共人申请，已审核人， 剩余份"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(status_line(c.data), gbk(c.line));
  }
  // The name comes from the list already in GBK and is put between the quotes unconverted.
  EXPECT_EQ(link_line(gbk("好物")), gbk("点击查看\"好物\"详情"));
  EXPECT_EQ(link_line(""), gbk("点击查看\"\"详情"));
}

// Both visibility loops below walk this list, so a control that joins the panel must be added here
// too, or its hiding and showing goes unchecked.
constexpr const char* panel[] = {names::deposit_caption,      names::copies_caption,      names::postage_caption,        names::advance_caption,         names::state_caption,
                                 names::detail_caption,     names::advance_label, names::postage_label, names::copies_label, names::deposit_label,
                                 names::detail_link, names::state_label, names::picture_box};

TEST(ItemDetailPanel, HiddenAtTheClickThenFilledAndShown) {
  MemoryControls c;
  const int row = c.append_row("");
  c.set_cell("", row, column::name, gbk("好物"));
  c.set_cell("", row, column::item_id, "7");
  c.set_cell("", row, column::item_address, "http://brand.trial.test:8080/7.html");
  c.select(row);

  const DetailRow read = shell::hide_detail_and_read_row(c);
  EXPECT_EQ(read.name, gbk("好物"));
  EXPECT_EQ(read.id, "7");
  EXPECT_EQ(read.address, "http://brand.trial.test:8080/7.html");
  for (const char* name : panel) EXPECT_FALSE(c[name].visible) << name;
  EXPECT_TRUE(c["标签_商品地址"].visible);  // not one of the panel's thirteen

  c.select(-1);
  EXPECT_EQ(shell::hide_detail_and_read_row(c).address, "");

  ItemDetail detail;
  detail.values = read_item_page(special_page(), ItemKind::brand);
  detail.status_line = gbk("共1人申请，已审核0人， 剩余5份");
  detail.link_line = link_line(read.name);
  detail.address = read.address;
  detail.picture = platform::Picture{1, 1, {1, 2, 3, 4}};
  shell::fill_detail(c, detail);
  for (const char* name : panel) EXPECT_TRUE(c[name].visible) << name;
  EXPECT_EQ(c["标签_份数"].text, gbk("5份"));
  EXPECT_EQ(c["标签_垫付"].text, gbk("250.00元"));
  EXPECT_EQ(c["标签_担保金"].text, gbk("1250.00元"));
  EXPECT_EQ(c["标签_邮费"].text, gbk("收邮"));
  EXPECT_EQ(c["标签_申请状态"].text, detail.status_line);
  EXPECT_EQ(c["标签_商品详情"].text, gbk("点击查看\"好物\"详情"));
  EXPECT_EQ(c[names::item_address].text, read.address);
  EXPECT_EQ(c[names::picture_box].pixels.rgba, detail.picture.rgba);
}

}  // namespace
}  // namespace tp::site

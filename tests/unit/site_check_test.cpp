// The site check's markers: which of the readers' markers a page holds, told
// one by one, over pages as the site writes them and as a changed site might.
#include "site/site_check.h"

#include <gtest/gtest.h>

#include "codepage/utf8_to_gbk.h"

namespace tp::site {
namespace {

using codepage::utf8_to_gbk;

// The domain decides which item addresses count: the link in whole_block is on detail.trial.test,
// the detail host built from trial.test, so changing one without the other makes the item address
// marker go missing.
const Settings settings = Settings::for_domain("trial.test");

// The names of the markers not found, in the check's order.
std::vector<std::string> missing(const std::vector<MarkerCheck>& markers) {
  std::vector<std::string> names;
  for (const MarkerCheck& m : markers) {
    if (!m.found) names.push_back(m.name);
  }
  return names;
}

std::string block(const std::string& inner) { return "<dd class=\"item\">" + inner + "</dd>\r\n"; }

// Holds one of each field a list block is read for. The postage comes last because a test below
// cuts from the em tag to the end and must lose nothing else. The 12 has line breaks and spaces
// around it and still counts as found.
const std::string whole_block =
    "<a href=\"http://detail.trial.test/7.html\" title=\"Tea\">x</a>"
    "<strong class=\"fc-red\">5</strong>份<span class=\"fc_green\">\r\n   12\r\n </span>"
    "<em class=\"fc-red\">免邮</em>";

TEST(SiteCheckMarkers, ListPageFieldsInEveryBlock) {
  const std::string pager = "<span class=\"total\">共 3 页</span>";
  std::string without_postage = whole_block;
  without_postage.erase(without_postage.find("<em"));
  std::string other_host = whole_block;
  other_host.replace(other_host.find("detail.trial.test"), 17, "shop.other.test");
  const struct {
    const char* what;
    std::string page;
    // A field must be in every block to count as found: with postage in one block of two, postage
    // is listed here.
    std::vector<std::string> missing;
    int blocks;
  } cases[] = {
      {"as the site writes it", pager + block(whole_block) + block(whole_block), {}, 2},
      {"one block without postage", pager + block(whole_block) + block(without_postage), {"postage"}, 2},
      {"an address on no host of the site", pager + block(other_host), {"item address"}, 1},
      {"no pager", block(whole_block), {"page count"}, 1},
      // Without a block there is no field to find either.
      {"blocks renamed", pager + "<dd class=\"goods\">" + whole_block + "</dd>",
       {"item block", "name", "copies", "applicants", "postage", "item address"}, 0},
      {"nothing", "", {"page count", "item block", "name", "copies", "applicants", "postage", "item address"}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // No case expects -1, so a call that left the count unwritten would fail even on the empty
    // page, whose count is 0.
    int blocks = -1;
    const auto markers = list_page_markers(utf8_to_gbk(k.page), settings, &blocks);
    EXPECT_EQ(missing(markers), k.missing);
    EXPECT_EQ(blocks, k.blocks);
  }
  // The counts it tells.
  std::string two = pager + block(whole_block) + block(without_postage);
  const auto markers = list_page_markers(utf8_to_gbk(two), settings);
  EXPECT_EQ(markers[0].value, "3");
  EXPECT_EQ(markers[1].value, "2 read");
  // Index 5 is postage in the full order shown by the empty page's case. The first block has it
  // and the second lost it, hence 1 of 2.
  EXPECT_EQ(markers[5].value, "1 of 2 blocks");
}

TEST(SiteCheckMarkers, ItemPageAsItsKindHasThem) {
  const std::string ordinary =
      "<img class=\"pro-img\" src=\"http://detail.trial.test/pic/7.png\">"
      "<li class=\"tryNum\">份数<span class=\"fc-red\">20</span>份</li>"
      "<li class=\"tryPrice\">单品试用担保金：<span class=\"fc-red\">12.50</span>元</li>"
      "<li class=\"nxGold\">金<span class=\"fc-red\">250.00</span>元</li>收邮"
      "<input type=\"hidden\" id='cache_key' value=\"0123abcd\">";
  const std::string special =
      "<img class=\"pro-img\" src=\"/pic/8.jpg\">"
      "<li class=\"tryGoodsNum\">份数<b class=\"specialFont\">5</b>份</li>"
      "<li class=\"allTryGuaranteeMoney\">总<b class=\"specialFont\">1　250.00</b>元</li>"
      "<li class=\"tryGuaranteeMoney\">单<b class=\"specialFont\">250.00</b>元</li>本商品免邮"
      "<input type=\"hidden\" id='cache_key' value=\"0123abcd\">";
  const auto without = [](std::string page, const std::string& part) {
    page.erase(page.find(part), part.size());
    return page;
  };
  const struct {
    const char* what;
    std::string page;
    ItemKind kind;
    std::vector<std::string> missing;
  } cases[] = {
      {"ordinary", ordinary, ItemKind::ordinary, {}},
      {"brand", special, ItemKind::brand, {}},
      {"platinum", special, ItemKind::platinum, {}},
      // Read with the other kind's markers: the values are not where it looks.
      {"ordinary read as brand", ordinary, ItemKind::brand, {"copies", "advance", "deposit"}},
      {"brand read as ordinary", special, ItemKind::ordinary, {"copies", "advance", "deposit"}},
      {"an empty key", without(ordinary, "0123abcd"), ItemKind::ordinary, {"cache key"}},
      {"the key's field renamed", without(special, "id='cache_key' "), ItemKind::brand, {"cache key"}},
      // Without the free word the postage is paid, whatever the page calls it.
      {"no postage word", without(ordinary, "收邮"), ItemKind::ordinary, {}},
      {"no picture", without(special, "class=\"pro-img\" "), ItemKind::platinum, {"picture address"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(missing(item_page_markers(utf8_to_gbk(k.page), k.kind)), k.missing);
  }
  // The key is not told; the values are, in UTF-8.
  const auto markers = item_page_markers(utf8_to_gbk(special), ItemKind::brand);
  EXPECT_EQ(markers[0].value, "");
  EXPECT_EQ(markers[4].value, "1　250.00");
  EXPECT_EQ(markers[5].value, "免邮");
}

TEST(SiteCheckMarkers, DataRecordAndPicture) {
  const struct {
    const char* data;
    // The second record gives total_apply as a bare 12 without quotes, and that alone makes
    // applicants missing. Renamed keys lose all three names, as does an empty record.
    std::vector<std::string> missing;
  } cases[] = {
      {R"({"status":1,"total_apply":"12","total_passed":"3","quantity_remain":"2"})", {}},
      {R"({"total_apply":12,"total_passed":"3","quantity_remain":"2"})", {"applicants"}},
      {R"({"applied":"12","passed":"3","remain":"2"})", {"applicants", "passed", "remaining"}},
      {"", {"applicants", "passed", "remaining"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.data);
    EXPECT_EQ(missing(data_record_markers(k.data)), k.missing);
  }
  // The length 5 is needed because the bytes end in a zero; built from the literal alone, the
  // string would stop before it at four bytes.
  EXPECT_EQ(missing(picture_markers(std::string("\x89PNG\0", 5))), std::vector<std::string>{});
  EXPECT_EQ(missing(picture_markers("")), std::vector<std::string>{"picture bytes"});
}

// A page that did not come is no changed page; one that came without a
// marker is.
TEST(SiteCheckMarkers, WhatTheWholeCheckSays) {
  const auto page = [](int status, bool found) {
    PageCheck p;
    p.page = CheckedPage::item_page;
    p.status = status;
    p.markers = {{"cache key", found, ""}};
    return p;
  };
  const struct {
    const char* what;
    std::vector<PageCheck> pages;
    // Markers of a page that did not come are left out of all_found: a 200 page with its marker
    // plus a page of status 0 gives all_found and some_page_missing together. When no page came at
    // all, all_found is false and unreachable is true. An empty list is unreachable too, yet has
    // no missing page.
    bool unreachable, all_found, some_page_missing;
  } cases[] = {
      {"no page", {}, true, false, false},
      {"list page 1 an error", {page(503, false)}, true, false, true},
      {"all found", {page(200, true), page(204, true)}, false, true, false},
      {"one missing", {page(200, true), page(200, false)}, false, false, false},
      {"one did not come", {page(200, true), page(0, false)}, false, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    SiteCheck check;
    check.pages = k.pages;
    EXPECT_EQ(check.unreachable(), k.unreachable);
    EXPECT_EQ(check.all_found(), k.all_found);
    EXPECT_EQ(check.some_page_missing(), k.some_page_missing);
  }
}

}  // namespace
}  // namespace tp::site

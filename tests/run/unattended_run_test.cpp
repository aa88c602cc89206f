// What list page 1 tells a run of the site: a list to read, or pages that no
// longer look as the program reads them.
#include "cli/unattended_run.h"

#include <gtest/gtest.h>

#include "codepage/utf8_to_gbk.h"

namespace tp::cli {
namespace {

const site::Settings settings = site::Settings::for_domain("trial.test");

std::string block(const std::string& address) {
  return "<dd class=\"item\"><a href=\"" + address +
         "\" title=\"Tea\">x</a><strong class=\"fc-red\">5</strong>份</dd>\r\n";
}

TEST(ListPageOne, ReadsAsAListOrAsAChangedSite) {
  const std::string item = block("http://detail.trial.test/7.html");
  const std::string elsewhere = block("http://detail.other.test/7.html");
  const std::string renamed = "<dd class=\"goods-item\"><a href=\"http://detail.trial.test/7.html\">x</a></dd>\r\n";
  const struct {
    const char* what;
    std::string page;  // UTF-8
    std::string says;  // empty: a list
  } cases[] = {
      {"a count and blocks", "<span class=\"total\">共 3 页</span>" + item + item, ""},
      {"a count and one block of several that names an item page",
       "<span class=\"total\">共 3 页</span>" + elsewhere + item + elsewhere, ""},
      {"a query that selects nothing", "<span class=\"total\">共 0 页</span>", ""},
      {"blocks renamed", "<span class=\"total\">共 3 页</span>" + renamed, "list page 1 held no item block"},
      {"no block at all", "<span class=\"total\">共 3 页</span><p>maintenance</p>", "list page 1 held no item block"},
      {"neither", "<html>maintenance</html>", "list page 1 held neither a page count nor an item block"},
      {"an empty page", "", "list page 1 held neither a page count nor an item block"},
      {"blocks naming no item page", "<span class=\"total\">共 3 页</span>" + elsewhere + elsewhere,
       "no item block on list page 1 named an item page"},
      {"blocks naming no item page and no count", elsewhere,
       "no item block on list page 1 named an item page"},
      {"the pager renamed", "<span class=\"total\">合计 3 页</span>" + item,
       "list page 1 held no usable page count, so only its own items were read"},
      {"a count of 0 beside blocks", "<span class=\"total\">共 0 页</span>" + item,
       "list page 1 held no usable page count, so only its own items were read"},
      {"a count that is no number", "<span class=\"total\">共 many 页</span>" + item,
       "list page 1 held no usable page count, so only its own items were read"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(list_page_changed(codepage::utf8_to_gbk(k.page), settings), k.says);
  }
}

}  // namespace
}  // namespace tp::cli

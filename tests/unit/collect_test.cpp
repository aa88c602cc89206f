#include "site/collect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <random>

#include "support/memory_controls.h"
#include "site/history_record.h"
#include "support/plain_list_reader.h"
#include "support/window_runs.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::site {
namespace {

using testing::MemoryControls;
using codepage::gbk;

const Settings settings = Settings::for_domain("trial.test:8080");
const std::string detail = "http://detail.trial.test:8080/";
const std::string brand = "http://brand.trial.test:8080/";
const std::string vip = "http://vip.trial.test:8080/";

// The main window's controls as they start.
void initial_controls(MemoryControls& c) {
  // Together with the combos at 0 these radios give type=1, try_order=0, cate=0 and sort=desc. The
  // query cases untick one radio and tick another themselves to choose something else.
  c[names::newest_radio].checked = true;
  c["单选框_全部商品"].checked = true;
  c["单选框_最新"].checked = true;
  for (const char* combo : {"组合框_最新上线", "组合框_价格", "组合框_人气", "组合框_份数", "组合框_剩余份数",
                            names::postage_combo}) {
    c[combo].combo = 0;
  }
  // The limits are filled in, but no box that switches them on is ticked here. A test that wants a
  // limit to act ticks its box and may keep these numbers, as the filter test does with 100 and
  // 1000.
  c[names::page_limit_edit].text = "10";
  c[names::copies_edit].text = "100";
  c[names::applicants_edit].text = "1000";
  // The narrowing test sees 206 become 189 and a width of 200 left as it is, so this has to stay
  // the width from which a run narrows.
  c.set_column_width("", column::name, 206);
}

// The values go into the markup as they stand. The default applicants carry line breaks and spaces
// so that an ordinary page already exercises the clean-up, which makes 523 of them, and the
// default address yields the ID 100.
struct Item {
  std::string name = "商品";
  std::string copies = "20";
  std::string applicants = "\r\n   523  \r\n";
  std::string postage = "包邮";
  std::string address = "http://detail.trial.test:8080/100.html";
};

// A list page as the site writes it (UTF-8).
std::string page(const std::vector<Item>& items, const std::string& pager = " 共 3 页 ") {
  std::string html = "<html><body><div class=\"pager\">" + pager + "</div><dl>\n";
  for (const Item& item : items) {
    // Copies and postage share the class fc-red and differ in their tag, strong against em, so a
    // reader that went by the class alone would mix them up. The values are not escaped; a quote
    // in a name would end the title early.
    html += "<dd class=\"item\">\n<a href=\"" + item.address + "\" title=\"" + item.name + "\">img</a>\n" +
            "<span>份数<strong class=\"fc-red\">" + item.copies + "</strong></span>\n" +
            "<span class=\"fc_green\">" + item.applicants + "</span>\n<em class=\"fc-red\">" + item.postage +
            "</em>\n</dd>\n";
  }
  return html + "</dl></body></html>";
}

TEST(CollectQuery, ComesFromTheControls) {
  MemoryControls c;
  initial_controls(c);
  EXPECT_EQ(list_page_url(settings, test::window_query(c), 1),
            "http://list.trial.test:8080/list-1.html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword=");

  const struct {
    const char* what;
    std::function<void(MemoryControls&)> change;
    const char* url_query;
  } cases[] = {
      {"recent", [](auto& c) { c["单选框_最新试用"].checked = false, c["单选框_近期试用"].checked = true; },
       "type=2&posfree=0&try_order=0&cate=0&sort=desc"},
      {"no catalogue", [](auto& c) { c["单选框_最新试用"].checked = false; },
       "type=&posfree=0&try_order=0&cate=0&sort=desc"},
      {"postage 2", [](auto& c) { c["组合框_是否免邮"].combo = 2; }, "type=1&posfree=2&try_order=0&cate=0&sort=desc"},
      {"postage none", [](auto& c) { c["组合框_是否免邮"].combo = -1; },
       "type=1&posfree=-1&try_order=0&cate=0&sort=desc"},
      {"category", [](auto& c) { c["单选框_全部商品"].checked = false, c["单选框_美食特产"].checked = true; },
       "type=1&posfree=0&try_order=0&cate=5&sort=desc"},
      {"no category", [](auto& c) { c["单选框_全部商品"].checked = false; },
       "type=1&posfree=0&try_order=0&cate=&sort=desc"},
      {"price ascending",
       [](auto& c) {
         c["单选框_最新"].checked = false, c["单选框_价格"].checked = true, c["组合框_价格"].combo = 1;
       },
       "type=1&posfree=0&try_order=1&cate=0&sort=asc"},
      {"remaining, other combos ignored",
       [](auto& c) {
         c["单选框_最新"].checked = false, c["单选框_剩余份数"].checked = true, c["组合框_最新上线"].combo = 1;
       },
       "type=1&posfree=0&try_order=4&cate=0&sort=desc"},
      {"popularity ascending",
       [](auto& c) {
         c["单选框_最新"].checked = false, c["单选框_人气"].checked = true, c["组合框_人气"].combo = 1;
       },
       "type=1&posfree=0&try_order=2&cate=0&sort=asc"},
      {"copies descending",
       [](auto& c) { c["单选框_最新"].checked = false, c["单选框_份数"].checked = true; },
       "type=1&posfree=0&try_order=3&cate=0&sort=desc"},
      {"odd selection", [](auto& c) { c["组合框_最新上线"].combo = 3; }, "type=1&posfree=0&try_order=0&cate=0&sort="},
      {"no sort radio", [](auto& c) { c["单选框_最新"].checked = false; },
       "type=1&posfree=0&try_order=&cate=0&sort="},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    MemoryControls m;
    initial_controls(m);
    k.change(m);
    EXPECT_EQ(list_page_url(settings, test::window_query(m), 7),
              std::string("http://list.trial.test:8080/list-7.html?") + k.url_query + "&keyword=");
  }
}

// The IDs of the items read from a page, in order.
std::vector<std::string> ids_of(const std::string& text) {
  std::vector<std::string> ids;
  for (const ListItem& item : read_list_page(text, ItemBlockReader(settings))) ids.push_back(item.id);
  return ids;
}

TEST(ListPage, BlocksAreCutWhateverTheCaseOfTheirMarkersAndEndAtAnEmptyOne) {
  using Ids = std::vector<std::string>;
  const auto at = [](const char* id) { return "<a href=\"" + detail + id + ".html\">"; };
  const std::string open = "<dd class=\"item\">";
  // In the first case the upper-case block and the one after it give 1 and 2. The third block
  // holds a space and nothing else, which ends the page, so item 3 is not read although its block
  // is complete.
  const struct {
    std::string text;
    Ids want;
  } cases[] = {
      {"x<DD CLASS=\"item\"> " + at("1") + " </dd>" + open + at("2") + "</DD>" + open + "  </dd>" + open + at("3") +
           "</dd>",
       {"1", "2"}},
      {open + at("1"), {}},  // no end marker
      // Tabs and CR LF are no spaces: a block of them does not end the page,
      // a block of spaces does, full-width ones too.
      {open + "\t\r\n</dd>" + open + at("2") + "</dd>", {"2"}},
      {open + " \xA1\xA1 </dd>" + open + at("2") + "</dd>", {}},
      // The next block is looked for from the end marker on: a start marker
      // inside a block is not one.
      {open + at("1") + open + at("2") + "</dd>" + open + at("3") + "</dd>", {"1", "3"}},
      // A stray lead byte before a marker does not swallow it: '<' cannot trail.
      {open + at("1") + "\xB0</dd>\xE6\x9D\x8E" + open + at("2") + "\xB0</DD>", {"1", "2"}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(ids_of(k.text), k.want) << k.text;
  }
}

// Spaces between the two markers are dropped before the number is read, so "共1 2页" counts 12 pages
// and full-width spaces do no harm. Missing markers, nothing between them or a text that is no
// number all give 0.
TEST(ListPage, PageCountIgnoresSpacesAndNeedsItsMarkers) {
  const struct {
    const char* pager;
    int count;
  } cases[] = {{" 共 3 页 ", 3}, {"共1 2页", 12}, {"共　7　页", 7}, {"共页", 0}, {"no pager", 0}, {"共x页", 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pager);
    EXPECT_EQ(page_count(codepage::utf8_to_gbk(page({}, k.pager))), k.count);
  }
}

TEST(ListPage, FieldsOfABlock) {
  const ItemBlockReader reader(settings);
  Item item;
  item.name = "保湿 面膜 ";
  item.copies = "101份";
  const ListItem read = reader.read(codepage::utf8_to_gbk(page({item})));
  EXPECT_EQ(read.name, gbk("保湿 面膜 "));
  EXPECT_EQ(read.copies, gbk("101份"));
  EXPECT_EQ(read.applicants, "523");
  EXPECT_EQ(read.postage, gbk("包邮"));
  EXPECT_EQ(read.id, "100");
  EXPECT_EQ(read.address, detail + "100.html");

  const struct {
    std::string block;
    std::string id;
    std::string address;
  } prefixes[] = {
      {"<a href=\"" + detail + "1.html\"></a><a href=\"" + vip + "2.html\"></a>", "2", vip + "2.html"},
      {"<a href=\"" + brand + "3.html\"></a><a href=\"" + detail + "4.html\"></a>", "3", brand + "3.html"},
      {"<a href=\"" + detail + "123.html\">", "123", detail + "123.html"},
      {"<a href=\"" + detail + "55\">", "", detail + ".html"},
      {"<a href=\"HTTP://DETAIL.TRIAL.TEST:8080/9.html\">", "", ""},
      {"<a href=\"http://other.test/9.html\">", "", ""},
      // B0 68 is one character: the prefix after it is not one.
      {"\xB0" + detail + "5.html " + detail + "6.html", "6", detail + "6.html"},
      {"\xB0" + detail + "5.html", "", ""},
      // A site moving to https writes both schemes; the site's own is kept.
      {"<a href=\"https://detail.trial.test:8080/7.html\">", "7", detail + "7.html"},
      {"https://detail.trial.test:8080/8.html " + detail + "9.html", "8", detail + "8.html"},
      {detail + "10.html https://detail.trial.test:8080/11.html", "10", detail + "10.html"},
      {"ftp://detail.trial.test:8080/12.html", "", ""},
      {"\xB0https://detail.trial.test:8080/13.html", "", ""},
  };
  for (const auto& k : prefixes) {
    SCOPED_TRACE(k.block);
    const ListItem p = reader.read(k.block);
    EXPECT_EQ(p.id, k.id);
    EXPECT_EQ(p.address, k.address);
  }

  // On an https site an address written in http is fetched over https.
  Settings secure = settings;
  secure.scheme = "https";
  const ItemBlockReader secure_reader(secure);
  for (const std::string& block : {detail + "14.html", std::string("https://detail.trial.test:8080/14.html")}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(secure_reader.read(block).address, "https://detail.trial.test:8080/14.html");
  }

  // Markers on characters only, fields up to their end byte whatever stands
  // before it, and the applicants' CR LF pairs removed before their spaces.
  const struct {
    std::string block;
    std::string name, applicants;
  } fields[] = {
      {"\xB0title=\"a\" title=\"b\"", "b", ""},
      {"title=\"x\xB0\" fc_green\">1\xB0<", "x\xB0", "1\xB0"},
      {"\xB0" "fc_green\">7< fc_green\">8<", "", "8"},
      {"fc_green\">\r\n 5 2\xA1\xA1" "3 \r\n</span>", "", "523"},
      {"fc_green\">\xA1\r\n\xA1" "9<", "", "9"},
      {"fc_green\">\r\r\n\n<", "", "\r\n"},
      {"fc_green\">4 title=\"x", "", ""},
  };
  for (const auto& k : fields) {
    SCOPED_TRACE(k.block);
    const ListItem p = reader.read(k.block);
    EXPECT_EQ(p.name, k.name);
    EXPECT_EQ(p.applicants, k.applicants);
  }
}

TEST(ListPage, LongItemsAreReadWhole) {
  std::vector<Item> items(6);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first two names are one byte long and the others 3002 to 3005 bytes, a different letter
    // for each, so text cut short or taken from a neighbouring item would show. The names are
    // ASCII and keep their bytes in GBK, which lets them be compared with the input directly
    // below.
    items[i].name = i < 2 ? "n" : std::string(3000 + i, static_cast<char>('a' + i));
    items[i].address = "http://detail.trial.test:8080/" + std::to_string(100 + i) + ".html";
  }
  const std::string text = codepage::utf8_to_gbk(page(items));
  const ListPage read = read_list_page(text, ItemBlockReader(settings));
  const std::vector<testing::PlainItem> want = testing::plain_items(text, settings);
  ASSERT_EQ(read.size(), items.size());
  ASSERT_EQ(want.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(testing::texts_of(read[i]), testing::texts_of(want[i])) << i;
    EXPECT_EQ(read[i].name, items[i].name) << i;
  }
}

// Pieces of hostile list pages: every marker the reader looks for in both
// cases, markers cut short, the three prefixes and near misses, spaces, CR LF,
// double-byte text, and lead bytes that swallow the byte after them when it
// can trail ('t', 'f', 'h', 'A1') or stand alone before one that cannot ('<',
// '"', '.').
std::vector<std::string> hostile_pieces(const Settings& s) {
  std::vector<std::string> pieces = {
      "<dd class=\"item\">", "<DD Class=\"ITEM\">", "</dd>", "</DD>", "<dd class=\"item\"", "</d",
      "title=\"", "\"", "<strong class=\"fc-red\">", "<", "fc_green\">", "<em class=\"fc-red\">",
      "<EM class=\"fc-red\">", "title=", "fc_green", "http://", "http:/", "HTTP://" + s.detail_host + "/",
      "http://" + s.brand_host, ".", ".html", "\r\n", "\r", "\n", " ", "  ", "\xA1\xA1", "\t", "1", "523",
      "x", "=", ":", "-", "_", gbk("中文"), gbk("免邮"), "\x81", "\xB0", "\xFE", "\xA1", "\xB0t", "\xB0" "f",
      "\xB0h", "\xB0<", "\xB0\"", "\xB0.", "\x81\xA1", "\xD6\xD0",
  };
  for (const std::string& host : {s.platinum_host, s.brand_host, s.detail_host}) {
    pieces.push_back("http://" + host + "/");
    pieces.push_back("http://" + host + "/12.html");
    pieces.push_back("https://" + host + "/12.html");
    pieces.push_back("s://" + host + "/");
  }
  return pieces;
}

TEST(ListPage, ReadsHostilePagesAsThePlainTextOperationsDo) {
  Settings nested = settings;  // one prefix inside another
  nested.platinum_host = "shop.test";
  nested.brand_host = "shop.test/brand";
  nested.detail_host = "shop.test/brand/detail";
  std::mt19937 rng(20240611);
  Settings secure = settings;
  secure.scheme = "https";
  for (const Settings& hosts : {settings, nested, secure}) {
    const ItemBlockReader reader(hosts);
    const std::vector<std::string> pieces = hostile_pieces(hosts);
    // Field texts made of what their clean-up and their right marker meet.
    const std::vector<std::string> tiny = {"\r\n", "\r", "\n", " ", "\xA1", "\xA1\xA1", "\xB0", "7", "<", "\""};
    const std::vector<std::string> lefts = {"title=\"", "<strong class=\"fc-red\">", "fc_green\">",
                                            "<em class=\"fc-red\">"};
    for (int round = 0; round < 2000; ++round) {
      std::string text;
      for (std::size_t k = rng() % 80; k > 0; --k) {
        switch (rng() % 8) {
          case 0:
            text.push_back(static_cast<char>(1 + rng() % 255));
            break;
          case 1:
            text += lefts[rng() % lefts.size()];
            for (std::size_t t = rng() % 6; t > 0; --t) text += tiny[rng() % tiny.size()];
            break;
          default:
            text += pieces[rng() % pieces.size()];
        }
      }
      std::string bytes;
      for (unsigned char c : text) bytes += web::byte_hex(c) + " ";
      SCOPED_TRACE(bytes);
      // The text as a page, and as one block of its own.
      const ListPage listed = read_list_page(text, reader);
      const std::vector<testing::PlainItem> want = testing::plain_items(text, hosts);
      ASSERT_EQ(listed.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(testing::texts_of(listed[i]), testing::texts_of(want[i])) << "item " << i;
      }
      ASSERT_EQ(testing::texts_of(reader.read(text)), testing::texts_of(testing::plain_item(text, hosts)));
    }
  }
}

// A site of list pages that records what was asked of it.
struct FakeSite {
  std::map<int, std::string> pages;  // page number -> body
  std::vector<std::string> urls;
  std::vector<std::string> headers;
  std::function<void(int)> on_request;

  // The returned function refers to this object, so the FakeSite has to stay alive and in place
  // for as long as the run may call it.
  ListPageFetch fetch() {
    return [this](const std::string& url, const std::string& extra, std::stop_token) {
      // The request is recorded before on_request runs, so a callback that looks at urls already
      // finds its own request there. The test that stops a run counts on this.
      urls.push_back(url);
      headers.push_back(extra);
      // The host starts with "list." and not with "list-", so the first match is the page number
      // in the path: "/list-7.html" gives 7.
      const int n = web::text_to_int(web::text_between(url, "list-", ".html"));
      if (on_request) on_request(n);
      auto it = pages.find(n);
      // A page the site does not have comes back as an empty body, which the runs treat as a
      // failed request.
      return it == pages.end() ? std::string() : it->second;
    };
  }
  std::vector<int> requested_pages() const {
    std::vector<int> out;
    for (const auto& url : urls) out.push_back(web::text_to_int(web::text_between(url, "list-", ".html")));
    return out;
  }
  // `count` pages announcing `announce`, each with `per_page` items named by
  // page and position.
  static FakeSite with_pages(int count, int per_page, const std::string& announce) {
    FakeSite site;
    for (int p = 1; p <= count; ++p) {
      std::vector<Item> items;
      for (int i = 0; i < per_page; ++i) {
        Item item;
        // Appended piece by piece: GCC 12 at -O3 warns falsely on "p" + std::to_string(p).
        item.name = std::string(1, 'p').append(std::to_string(p)).append(1, 'i').append(std::to_string(i));
        // Page 2, item 1 gets the ID 201. The IDs stay distinct as long as a page has at most 100
        // items.
        item.address = "http://detail.trial.test:8080/" + std::to_string(p * 100 + i) + ".html";
        items.push_back(item);
      }
      site.pages[p] = page(items, announce);
    }
    return site;
  }
};

struct RunCase {
  MemoryControls controls;
  platform::Run run;
  RunCase() { initial_controls(controls); }
  void collect(FakeSite& site) { test::collect_in_window(controls, run, settings, site.fetch()); }
  std::vector<std::string> column(int col) {
    std::vector<std::string> out;
    for (const auto& row : controls.rows()) out.push_back(row.cells[static_cast<std::size_t>(col)]);
    return out;
  }
};

TEST(CollectRun, RequestsTheProbeThenEveryPageUpToTheLimit) {
  // Page 1 is asked for twice, first as the probe that tells the page count and then to be listed.
  // The lower of the count and a switched-on limit ends the run: 5 pages with limit 2 give 1, 1,
  // 2. A limit of 0 or one that is no number still lets page 1 be listed.
  const struct {
    int site_pages;
    bool limit_on;
    const char* limit;
    std::vector<int> requested;
  } cases[] = {
      {3, false, "", {1, 1, 2, 3}},
      {5, true, "2", {1, 1, 2}},
      {3, true, "10", {1, 1, 2, 3}},
      {3, true, "0", {1, 1}},
      {3, true, "abc", {1, 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.site_pages);
    SCOPED_TRACE(k.limit);
    FakeSite site = FakeSite::with_pages(k.site_pages, 2, " 共 " + std::to_string(k.site_pages) + " 页");
    RunCase r;
    r.controls["选择框_采集页数"].checked = k.limit_on;
    r.controls["编辑框_页数"].text = k.limit;
    r.collect(site);
    EXPECT_EQ(site.requested_pages(), k.requested);
    // Two items per page, and the probe adds no rows, hence one request fewer than were made.
    EXPECT_EQ(r.controls.rows().size(), 2 * (k.requested.size() - 1));
    for (const auto& h : site.headers) EXPECT_EQ(h, "Host: list.trial.test:8080");
  }
  // Page 1's rows appear once, in page order.
  FakeSite site = FakeSite::with_pages(2, 2, "共2页");
  RunCase r;
  r.collect(site);
  EXPECT_EQ(r.column(1), (std::vector<std::string>{"p1i0", "p1i1", "p2i0", "p2i1"}));
  EXPECT_EQ(r.column(5), (std::vector<std::string>{"100", "101", "200", "201"}));
}

// The limit set while the run is under way counts from the next page on.
TEST(CollectRun, ThePageLimitIsReadAnewAfterEveryPage) {
  FakeSite site = FakeSite::with_pages(6, 2, "共6页");
  RunCase r;
  // The callback acts while page 3 is being fetched, when the run has started without a limit on a
  // site of 6 pages. The new limit of 4 therefore lets one more page through, and four pages of
  // two items make 8 rows.
  site.on_request = [&](int page) {
    if (page != 3) return;
    r.controls["选择框_采集页数"].checked = true;
    r.controls["编辑框_页数"].text = "4";
  };
  r.collect(site);
  EXPECT_EQ(site.requested_pages(), (std::vector<int>{1, 1, 2, 3, 4}));
  EXPECT_EQ(r.controls.rows().size(), 8u);
}

TEST(CollectRun, WithoutACountItListsPage1OnceAndNeverNarrows) {
  // Thirty items are more than the 23 rows at which a run with a page count narrows the name
  // column, so the unchanged width below is due to the missing count and not to too few rows.
  FakeSite site = FakeSite::with_pages(3, 30, "no count here");
  RunCase r;
  r.collect(site);
  EXPECT_EQ(site.requested_pages(), (std::vector<int>{1, 1}));
  EXPECT_EQ(r.controls.rows().size(), 30u);
  EXPECT_EQ(r.controls.column_width("", column::name), 206);

  // The empty body of the probe does not end the run early: page 1 is requested once more and
  // lists nothing.
  FakeSite dead;  // every request fails
  RunCase empty;
  empty.collect(dead);
  EXPECT_EQ(dead.requested_pages(), (std::vector<int>{1, 1}));
  EXPECT_TRUE(empty.controls.rows().empty());
}

TEST(CollectRun, RowsAreNumberedOnAndTheNameColumnNarrowsOnceAt23Rows) {
  FakeSite site = FakeSite::with_pages(2, 10, "共2页");
  RunCase r;
  // These five rows are there before the run. Its first row is therefore number 6, and the 20
  // collected ones end at 25.
  for (int i = 0; i < 5; ++i) r.controls.append_row("");
  int narrowed_at = -1;
  // The row count is taken at the first width change. The rows from before count too: 5 and the 10
  // of page 1 make 15, so the 23rd row is the eighth of page 2. The name is compared as a
  // string_view because comparing two char pointers would compare addresses.
  r.controls.on_operation = [&](const char* op) {
    if (std::string_view(op) == "set_column_width" && narrowed_at == -1) {
      narrowed_at = static_cast<int>(r.controls.rows().size());
    }
  };
  r.collect(site);
  r.controls.on_operation = nullptr;
  const auto numbers = r.column(0);
  EXPECT_EQ(numbers[5], "6");
  EXPECT_EQ(numbers[7], "8");
  EXPECT_EQ(numbers.back(), "25");
  EXPECT_EQ(narrowed_at, 23);
  EXPECT_EQ(r.controls.column_width("", column::name), 189);

  // The 40 rows are well past the mark, but the width is no longer the 206 the controls start
  // with, so the run leaves it alone.
  RunCase user_set;
  user_set.controls.set_column_width("", column::name, 200);
  FakeSite again = FakeSite::with_pages(2, 20, "共2页");
  user_set.collect(again);
  EXPECT_EQ(user_set.controls.column_width("", column::name), 200);
}

// Rows of items applied for before get the tooltip and the muted colour in
// the operation that lists them, whatever page they are on; the others,
// and items the filters leave out, nothing. Texts and ticks stay as ever.
TEST(CollectRun, RowsOfRememberedItemsAreMarkedAsTheyAreListed) {
  FakeSite site = FakeSite::with_pages(2, 4, "共2页");
  site.pages[2] = page({Item{"a", "20", "1", "包邮", "http://detail.trial.test:8080/201.html"},
                        Item{"b", "1", "1", "包邮", "http://detail.trial.test:8080/202.html"},
                        Item{"c", "20", "1", "包邮", "http://detail.trial.test:8080/203.html"}},
                       "共2页");
  const auto remembered = std::make_shared<const RememberedItems>(RememberedItems{
      {"101", "已于 2026-12-17 09:53 申请成功"}, {"202", "filtered"}, {"203", "tip 203"}, {"999", "absent"}});
  RunCase plain;
  plain.collect(site);
  RunCase r;
  r.controls["选择框_份数过滤"].checked = true;
  r.controls["编辑框_份数"].text = "5";  // leaves out item 202
  plain.controls["选择框_份数过滤"].checked = true;
  plain.controls["编辑框_份数"].text = "5";
  plain.controls.clear_rows("");
  plain.collect(site);
  // Each mark lands before the next row is appended: with its own row.
  std::vector<std::string> ops;
  r.controls.on_operation = [&](const char* op) {
    const std::string_view o(op);
    if (o == "append_row" || o == "set_cell_tip" || o == "set_row_muted") ops.emplace_back(op);
  };
  test::collect_in_window(r.controls, r.run, settings, site.fetch(), remembered);
  r.controls.on_operation = nullptr;

  const auto ids = r.column(column::item_id);
  ASSERT_EQ(ids, (std::vector<std::string>{"100", "101", "102", "103", "201", "203"}));
  const std::map<std::string, std::string> marked = {{"101", "已于 2026-12-17 09:53 申请成功"},
                                                     {"203", "tip 203"}};
  for (std::size_t row = 0; row < ids.size(); ++row) {
    SCOPED_TRACE(ids[row]);
    const auto found = marked.find(ids[row]);
    const int n = static_cast<int>(row);
    EXPECT_EQ(r.controls.row_muted(n), found != marked.end());
    for (int col = 0; col < column::count; ++col) {
      EXPECT_EQ(r.controls.cell_tip(n, col), found != marked.end() ? found->second : "") << col;
    }
    EXPECT_EQ(r.controls.rows()[row].cells, plain.controls.rows()[row].cells);
    EXPECT_FALSE(r.controls.row_checked("", n));
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"append_row", "append_row", "set_cell_tip", "set_row_muted", "append_row",
                                           "append_row", "append_row", "append_row", "set_cell_tip",
                                           "set_row_muted"}));
}

// The tooltip says when in the member's own time, to the minute; the IDs
// are the history's.
TEST(RememberedItems, TheTipSaysWhenInLocalTime) {
  const char* before = std::getenv("TZ");
  const std::string kept = before ? before : "";
  const struct {
    const char* zone;
    std::int64_t time;
    const char* tip;
  } cases[] = {
      {"UTC", 1797500000, "已于 2026-12-17 09:33 申请成功"},
      {"UTC", 1797500039, "已于 2026-12-17 09:33 申请成功"},  // 09:33:59: seconds are not rounded up
      {"CST-8", 1797500000, "已于 2026-12-17 17:33 申请成功"},
      {"CST-8", 1798732799, "已于 2026-12-31 23:59 申请成功"},
      {"CST-8", 1798732800, "已于 2027-01-01 00:00 申请成功"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.zone) + " " + std::to_string(k.time));
    ::setenv("TZ", k.zone, 1);
    ::tzset();
    EXPECT_EQ(remembered_tip(k.time), k.tip);
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const RememberedItems items = remembered_items({{"101", 1797500000}, {"7", 0}});
  EXPECT_EQ(items, (RememberedItems{{"101", "已于 2026-12-17 09:33 申请成功"},
                                    {"7", "已于 1970-01-01 00:00 申请成功"}}));
  if (before) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// What the history keeps of an application: the reason of a failure, the
// site's message with it, in UTF-8; nothing for a success.
TEST(HistoryRecord, AFailureKeepsItsReason) {
  const struct {
    bool succeeded;
    std::string reason, message, kept;
  } cases[] = {
      {false, "BAD_CACHE_KEY", "页面已过期", "BAD_CACHE_KEY: 页面已过期"},
      {false, "no answer", "", "no answer"},
      {false, "HTTP 503", "系统维护", "HTTP 503: 系统维护"},
      {true, "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.kept);
    const RowOutcome o{.item = {.ticked = true, .id = "12", .name = "好物"},
                       .result = {.succeeded = k.succeeded, .reason = k.reason, .message = k.message}};
    const tp::history::ApplicationRecord r = history_record(o, 5, "http://trial.test");
    EXPECT_EQ(r.reason, k.kept);
    EXPECT_EQ(r.name, "好物");
    EXPECT_EQ(r.succeeded, k.succeeded);
  }
}

// Whatever bytes the site's answer held, the history gets UTF-8: a byte
// that starts no character is U+FFFD, also in a message handed over as is.
TEST(HistoryRecord, TheReasonIsAlwaysUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* what;
    std::string bytes;
    std::string kept;
  } cases[] = {
      {"an encoded surrogate", "a\xED\xA0\x80", "a" + fffd + fffd + fffd},
      {"an overlong form", "\xC0\xAF", fffd + fffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"a character cut short", "a\xE4\xBE", "a" + fffd + fffd},
      {"a byte that never starts one", "\xFF" "b", fffd + "b"},
      {"GBK", "\xB2\xE2", fffd + fffd},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    RowOutcome o{.item = {.ticked = true, .id = "12"}, .result = {.reason = "X"}};
    // From the site's answer, and as a message that came some other way.
    for (const std::string& message :
         {refusal_message("{\"success\":false,\"code\":\"X\",\"msg\":\"" + k.bytes + "\"}"), k.bytes}) {
      o.result.message = message;
      EXPECT_EQ(history_record(o, 5, "http://trial.test").reason, "X: " + k.kept);
    }
  }
}

TEST(CollectRun, FiltersAreStrictAtTheirLimits) {
  // Copies have to be above 100 and applicants below 1000, so the limits themselves are left out.
  // "101份" counts as 101, and "1 000" loses its space and is 1000. Empty copies are left out and
  // empty applicants kept, as a value of 0 would be on either side.
  const struct {
    const char* copies;
    const char* applicants;
    bool copies_on, applicants_on;
    bool kept;
  } cases[] = {
      {"100", "5", true, false, false},   {"101", "5", true, false, true},
      {"101份", "5", true, false, true},  {"", "5", true, false, false},
      {"5", "999", false, true, true},    {"5", "1000", false, true, false},
      {"5", "1 000", false, true, false}, {"5", "\r\n  523  \r\n", false, true, true},
      {"5", "", false, true, true},       {"100", "1000", false, false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.copies) + " / " + k.applicants);
    Item item;
    item.copies = k.copies;
    item.applicants = k.applicants;
    FakeSite site;
    site.pages[1] = page({item}, "共1页");
    RunCase r;
    r.controls["选择框_份数过滤"].checked = k.copies_on;
    r.controls["选择框_人数过滤"].checked = k.applicants_on;
    r.collect(site);
    ASSERT_EQ(r.controls.rows().size(), k.kept ? 1u : 0u);
  }
}

TEST(CollectRun, AnEmptyBlockEndsThePageAndABlockWithoutAddressIsNotListed) {
  FakeSite site;
  Item a, b, nowhere, after;
  a.name = "a";
  b.name = "b";
  nowhere.name = "nowhere";
  nowhere.address = "http://elsewhere.test/1.html";
  after.name = "after";
  std::string html = page({a, nowhere, b}, "共1页");
  // The block of one space goes in after the last item, with a further page behind it. The reader
  // stops at that block, so "after" is not listed. "nowhere" is skipped for lack of a known prefix
  // without ending the page, which is why b still follows.
  html.insert(html.rfind("</dl>"), "<dd class=\"item\"> </dd>" + page({after}, "").substr(0));
  site.pages[1] = html;
  RunCase r;
  r.collect(site);
  EXPECT_EQ(r.column(1), (std::vector<std::string>{"a", "b"}));
  // Both items have the default address, and both are listed: a repeated address is not dropped.
  EXPECT_EQ(r.column(6), (std::vector<std::string>{detail + "100.html", detail + "100.html"}));
}

TEST(CollectRun, AStopEndsTheRunWithoutAnotherRequestOrRow) {
  FakeSite site = FakeSite::with_pages(5, 3, "共5页");
  RunCase r;
  site.on_request = [&](int page) {
    // The third request is page 2, after the probe and page 1. Its body is still returned, but the
    // run looks at the stop before listing it, so the 3 rows of page 1 are all there are.
    if (site.urls.size() == 3) r.run.request_stop();  // while page 2 is in flight
    (void)page;
  };
  r.collect(site);
  EXPECT_EQ(site.requested_pages(), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(r.controls.rows().size(), 3u);
}

}  // namespace
}  // namespace tp::site

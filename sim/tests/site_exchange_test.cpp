// The site's side of every exchange, driven over HTTP with libcurl and raw
// sockets against a running trialsim.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "curl_client.h"
#include "sim_fixture.h"
#include "site_reading.h"

namespace trialsim::test {
namespace {

using testing::LoggedRequest;
using testing::raw_exchange;
using testing::RawConnection;

// Plays the visitor and the member against the suite's shared simulator and checks pages, cookies,
// scripted answers, the request log and connection handling. The fixture's helpers form a chain:
// list pages are parsed into items, an item's page viewed with login cookies yields a cache key
// and its cookie, and an application sends both back. Tests depend on the reset before each of
// them, since they compare log entries and applications exactly. Curl carries the ordinary
// traffic, and raw sockets are used where exact bytes or the life of a connection matter.
const char* kSuccess = "success\":true";

class SiteExchange : public SimSuite {
 protected:
  CurlReply get(const std::string& label, const std::string& path,
                std::vector<std::string> headers = {}) {
    return curl_fetch({sim().url(label, path), "GET", "", std::move(headers)});
  }

  // Returns the items in page order, or an empty vector for a page without items. The status is
  // checked with EXPECT because gtest's ASSERT macros need a function that returns void.
  std::vector<ListedItem> list(int page, const std::string& keys) {
    CurlReply r = get("list", list_path(page, keys), {"Host: " + sim().host("list")});
    EXPECT_EQ(r.status, 200);
    std::vector<ListedItem> out;
    for (const std::string& block : text_between_all(r.body, "<dd class=\"item\">", "</dd>")) {
      out.push_back(read_block(block, sim()));
    }
    return out;
  }

  // Keeps the order, so comparing two results notices a different sorting as well as different
  // items.
  static std::vector<std::string> ids(const std::vector<ListedItem>& items) {
    std::vector<std::string> out;
    for (const ListedItem& i : items) out.push_back(i.id);
    return out;
  }

  // The query is an underscore followed directly by thirteen digits, with no equals sign; other
  // shapes are refused with 400.
  std::string check_url() { return sim().url("login", "/check/?_1420070400042"); }

  // Values are inserted as they are, so callers must percent-encode them first. The default
  // address is already encoded in that way.
  static std::string check_body(const std::string& user, const std::string& password,
                                const std::string& to = "http%3A%2F%2Fwww.trial.localhost%2F") {
    return "username=" + user + "&password=" + password + "&vcode=&remember=1&to=" + to;
  }

  // The content type is a parameter because the site reads the form fields only under the right
  // one; text/plain makes a correct login fail.
  CurlReply login_check(const std::string& body,
                        std::string type = "application/x-www-form-urlencoded; charset=UTF-8") {
    return curl_fetch({check_url(), "POST", body, {"Content-Type: " + type}});
  }

  // Logs demo in and gives the cookie text the program would then hold.
  std::string login_cookies() {
    // Each call logs in anew and so opens its own session, which tests use to get two sessions for
    // the same account. The attributes of each Set-Cookie are dropped and the pairs joined with ";
    // ", giving the form of a Cookie header.
    CurlReply r = login_check(check_body("demo", "demo"));
    std::string text;
    for (const std::string& c : set_cookies(r.head))
      text += (text.empty() ? "" : "; ") + cookie_pair(c);
    EXPECT_NE(text.find("trial_sid="), std::string::npos);
    return text;
  }

  // One listed item of each kind, found on the list pages.
  std::map<std::string, ListedItem> one_of_each_kind() {
    // emplace keeps the first item found for a host label and ignores later ones. The search stops
    // before the next page once three labels are known, so the map normally holds detail, brand
    // and vip.
    std::map<std::string, ListedItem> found;
    for (int page = 1; page <= 3 && found.size() < 3; ++page) {
      for (const ListedItem& item :
           list(page, "type=&posfree=0&try_order=0&cate=0&sort=desc&keyword=")) {
        found.emplace(item.host_label, item);
      }
    }
    EXPECT_EQ(found.size(), 3u) << "the default mix should list all three kinds";
    return found;
  }

  // Both fields belong to one item and one session, and an application has to send both back. For
  // a visitor who is not logged in they stay empty.
  struct Viewed {
    std::string key;
    std::string key_cookie;  // the Set-Cookie pair the page gave
  };
  // Opens the item page as the holder of the given cookies. The key comes from the hidden field in
  // the body, and the cookie from the response head.
  Viewed view(const std::string& address, const std::string& cookies) {
    CurlReply r = curl_fetch({address, "GET", "", {"Cookie: " + cookies}});
    EXPECT_EQ(r.status, 200) << address;
    Viewed v{text_between(r.body, "id='cache_key' value=\"", "\""), ""};
    for (const std::string& c : set_cookies(r.head)) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      if (c.rfind("trial_ck=", 0) == 0) v.key_cookie = cookie_pair(c);
    }
    return v;
  }

  // Sends the application to the vip host whatever the item's kind. The default callback has the
  // accepted shape: jQuery, digits, an underscore and a thirteen-digit number.
  CurlReply apply(const std::string& id, const std::string& cookies, const std::string& body,
                  std::string callback = "jQuery1102039009670963786924_1420070400042",
                  std::string method = "POST") {
    std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded"};
    // An empty string leaves the Cookie header out altogether, which is how the case of a visitor
    // without cookies is made.
    if (!cookies.empty()) headers.push_back("Cookie: " + cookies);
    return curl_fetch({sim().url("vip", "/detail/apply/" + id + "/?callback=" + callback), method,
                       body, headers});
  }
};

// ---- list pages -----------------------------------------------------------

TEST_F(SiteExchange, ListPageCarriesTheMarkersTheCollectionReads) {
  CurlReply r = get("list", list_path(1, kDefaultKeys), {"Host: " + sim().host("list")});
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // The page count stands between the two characters with a space on each side, and readers of the
  // page have to cope with those spaces.
  EXPECT_EQ(text_between(r.body, "共", "页"), " 3 ");
  auto blocks = text_between_all(r.body, "<dd class=\"item\">", "</dd>");
  ASSERT_EQ(blocks.size(), 8u);
  for (const std::string& block : blocks) {
    ListedItem item = read_block(block, sim());
    EXPECT_FALSE(item.name.empty());
    EXPECT_TRUE(digits_only(item.copies)) << item.copies;
    // The raw text keeps the line break and spaces around the number, while applicants holds the
    // digits alone.
    EXPECT_EQ(item.applicants_raw.substr(0, 2), "\r\n") << "CR LF before the number";
    EXPECT_NE(item.applicants_raw.find(' '), std::string::npos) << "spaces around the number";
    EXPECT_TRUE(digits_only(item.applicants)) << item.applicants;
    EXPECT_TRUE(item.postage == "免邮" || item.postage == "收邮") << item.postage;
    EXPECT_TRUE(digits_only(item.id)) << block;
    // The address must stand in the block in full, host and port included, so that it can be
    // followed without being completed.
    EXPECT_NE(block.find(item.address), std::string::npos);
  }
}

TEST_F(SiteExchange, QueryKeysChangeTheList) {
  auto base = ids(list(1, kDefaultKeys));
  ASSERT_EQ(base.size(), 8u);
  // Each variant differs from the default keys in one value, so an unchanged list points to the
  // key that was ignored.
  const char* variants[] = {
      "type=2&posfree=0&try_order=0&cate=0&sort=desc&keyword=",
      "type=1&posfree=1&try_order=0&cate=0&sort=desc&keyword=",
      "type=1&posfree=2&try_order=0&cate=0&sort=desc&keyword=",
      "type=1&posfree=0&try_order=1&cate=0&sort=desc&keyword=",
      "type=1&posfree=0&try_order=2&cate=0&sort=desc&keyword=",
      "type=1&posfree=0&try_order=0&cate=5&sort=desc&keyword=",
      "type=1&posfree=0&try_order=0&cate=0&sort=asc&keyword=",
  };
  // The comparison is on the sequence of ids, so a key that merely reorders the page counts as a
  // change too.
  for (const char* keys : variants) EXPECT_NE(ids(list(1, keys)), base) << keys;
  // A misspelt key is ignored, as a site ignores unknown parameters.
  EXPECT_NE(ids(list(1, "type=1&posfree=0&try_order=0&category=5&sort=desc&keyword=")),
            ids(list(1, "type=1&posfree=0&try_order=0&cate=5&sort=desc&keyword=")));
}

TEST_F(SiteExchange, SelectingAndOrderingKeysShowOnThePage) {
  for (const ListedItem& i : list(1, "type=1&posfree=1&try_order=0&cate=0&sort=desc&keyword=")) {
    EXPECT_EQ(i.postage, "免邮");
  }
  for (const ListedItem& i : list(2, "type=1&posfree=2&try_order=0&cate=0&sort=desc&keyword=")) {
    EXPECT_EQ(i.postage, "收邮");
  }
  auto by_copies = list(1, "type=1&posfree=0&try_order=3&cate=0&sort=asc&keyword=");
  // Starting at 1 compares each item with the one before it and leaves lists of zero or one item
  // alone. Equal neighbours are allowed, since several items may have the same number of copies.
  for (std::size_t i = 1; i < by_copies.size(); ++i) {
    EXPECT_LE(std::stol(by_copies[i - 1].copies), std::stol(by_copies[i].copies));
  }
  auto by_applicants = list(1, "type=1&posfree=0&try_order=2&cate=0&sort=desc&keyword=");
  for (std::size_t i = 1; i < by_applicants.size(); ++i) {
    EXPECT_GE(std::stol(by_applicants[i - 1].applicants), std::stol(by_applicants[i].applicants));
  }
}

TEST_F(SiteExchange, PagesPastTheLastHaveNoItems) {
  // Page 4 is just past the end and page 0 just before the start; both still report three pages.
  // The last case selects a category without items, so even page 1 is empty and the count is 0.
  struct Case {
    int page;
    const char* keys;
    const char* count;
  } cases[] = {
      {4, kDefaultKeys, " 3 "},
      {0, kDefaultKeys, " 3 "},
      {1, "type=1&posfree=0&try_order=0&cate=12&sort=desc&keyword=", " 0 "},
  };
  for (const Case& c : cases) {
    CurlReply r = get("list", list_path(c.page, c.keys));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text_between(r.body, "共", "页"), c.count) << c.page;
    EXPECT_TRUE(text_between_all(r.body, "<dd class=\"item\">", "</dd>").empty()) << c.page;
  }
  // The last page is full, which places the boundary exactly between pages 3 and 4.
  EXPECT_EQ(list(3, kDefaultKeys).size(), 8u);
}

// ---- item pages, data records, pictures ----------------------------------

TEST_F(SiteExchange, ListedItemsMatchTheirPagesDataAndPictures) {
  for (const auto& [label, item] : one_of_each_kind()) {
    SCOPED_TRACE(label);
    CurlReply page = curl_fetch({item.address});
    ASSERT_EQ(page.status, 200);
    ItemFacts facts = read_item_page(page.body, label == "detail");
    EXPECT_EQ(facts.copies, item.copies);
    EXPECT_EQ(facts.free_postage, item.postage == "免邮");
    // Some items ask no advance: 0.00 is one the page writes too.
    EXPECT_EQ(facts.advance, item.price);
    long advance = cents_of(facts.advance);
    ASSERT_GE(advance, 0) << facts.advance;
    EXPECT_EQ(cents_of(facts.deposit), advance * std::stol(item.copies)) << facts.deposit;

    CurlReply data = curl_fetch({"http://" + sim().host(label) + "/data/" + item.id + "/"});
    ASSERT_EQ(data.status, 200);
    EXPECT_EQ(text_between(data.body, "total_apply\":\"", "\""), item.applicants);
    std::string passed = text_between(data.body, "total_passed\":\"", "\"");
    std::string remain = text_between(data.body, "quantity_remain\":\"", "\"");
    ASSERT_TRUE(digits_only(passed) && digits_only(remain)) << data.body;
    EXPECT_EQ(std::stol(passed) + std::stol(remain), std::stol(item.copies));

    ASSERT_EQ(facts.picture.rfind("http://" + sim().host(label) + "/pic/" + item.id + ".", 0), 0u)
        << facts.picture;
    CurlReply picture = curl_fetch({facts.picture});
    ASSERT_EQ(picture.status, 200);
    std::string ext = facts.picture.substr(facts.picture.rfind('.') + 1);
    std::map<std::string, std::string> magic = {
        {"png", "\x89PNG"}, {"jpg", "\xFF\xD8\xFF"}, {"gif", "GIF8"}, {"bmp", "BM"}};
    ASSERT_EQ(magic.count(ext), 1u) << ext;
    EXPECT_EQ(picture.body.rfind(magic[ext], 0), 0u) << ext;
  }
}

// "1234.50" written with its thousands grouped by sep.
std::string grouped(const std::string& plain, const std::string& sep) {
  std::size_t dot = plain.find('.');
  if (dot == std::string::npos) return plain;
  std::string out;
  for (std::size_t i = 0; i < dot; ++i) {
    if (i > 0 && (dot - i) % 3 == 0) out += sep;
    out += plain[i];
  }
  return out + plain.substr(dot);
}

// The default seed's small list of newest trials holds, on each kind, an
// item that asks no advance, one that asks less than a thousand and one
// that asks more: each page form writes its advance with the grouping of
// its deposit, checked against the list's plain price.
TEST_F(SiteExchange, AdvanceIsGroupedAsThatFormsDeposit) {
  testing::SimProcess small({"--pages", "1", "--per-page", "20"});
  CurlReply r = curl_fetch({small.url("list", list_path(1, kDefaultKeys))});
  ASSERT_EQ(r.status, 200);
  std::set<std::string> seen;
  for (const std::string& block : text_between_all(r.body, "<dd class=\"item\">", "</dd>")) {
    const ListedItem item = read_block(block, small);
    SCOPED_TRACE(item.host_label + " " + item.id);
    CurlReply page = curl_fetch({item.address});
    ASSERT_EQ(page.status, 200);
    const bool ordinary = item.host_label == "detail";
    const ItemFacts facts = read_item_page(page.body, ordinary);
    const long price = cents_of(item.price);
    ASSERT_GE(price, 0) << item.price;
    EXPECT_EQ(facts.advance_written, grouped(item.price, ordinary ? " " : "\xE3\x80\x80"));
    EXPECT_EQ(cents_of(facts.deposit), price * std::stol(item.copies)) << facts.deposit;
    seen.insert(item.host_label + (price == 0 ? " none" : price < 100000 ? " below" : " above"));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"detail none", "detail below", "detail above",
                                         "brand none", "brand below", "brand above",
                                         "vip none", "vip below", "vip above"}));
}

TEST_F(SiteExchange, DepositGroupsDigitsWithSpacesWhenLarge) {
  // The ordinary template groups with ASCII spaces, the others with U+3000.
  std::set<std::string> separators;
  // A small amount has no digit groups and so shows no separator. The items are ordered and all
  // three pages read until the end, to collect both kinds of separator from the larger amounts.
  for (int page = 1; page <= 3; ++page) {
    for (const ListedItem& item :
         list(page, "type=&posfree=0&try_order=1&cate=0&sort=desc&keyword=")) {
      CurlReply r = curl_fetch({item.address});
      // Each template marks the deposit with its own pair of strings, a first one to find the
      // place and a second one just before the value.
      std::string raw = item.host_label == "detail"
                            ? two_step(r.body, "nxGold", "fc-red\">")
                            : two_step(r.body, "allTryGuaranteeMoney", "specialFont\">");
      if (raw.find(' ') != std::string::npos) separators.insert("ascii:" + item.host_label);
      // These three bytes are U+3000 in UTF-8.
      if (raw.find("\xE3\x80\x80") != std::string::npos) separators.insert("wide");
    }
  }
  EXPECT_TRUE(separators.count("ascii:detail") == 1 && separators.count("wide") == 1)
      << "expected both groupings among the dearest items";
}

TEST_F(SiteExchange, ResourcesLiveOnlyOnTheirItemsHost) {
  // The map is kept in a local variable because the two references below point into it.
  auto kinds = one_of_each_kind();
  const ListedItem& ordinary = kinds["detail"];
  const ListedItem& brand = kinds["brand"];
  // Right ids on the wrong host, a missing slash, an empty id, an unknown picture type and an
  // unknown id are refused. The last case asks for the same id correctly, which shows that the
  // refusals come from the address and not from the item.
  struct Case {
    std::string url;
    long status;
  } cases[] = {
      {"http://" + sim().host("brand") + "/" + ordinary.id + ".html", 404},
      {"http://" + sim().host("vip") + "/" + ordinary.id + ".html", 404},
      {"http://" + sim().host("detail") + "/" + brand.id + ".html", 404},
      {"http://" + sim().host("vip") + "/data/" + ordinary.id + "/", 404},
      {"http://" + sim().host("detail") + "/data/" + ordinary.id, 404},
      {"http://" + sim().host("detail") + "/data//", 404},
      {"http://" + sim().host("detail") + "/pic/" + ordinary.id + ".tif", 404},
      {"http://" + sim().host("detail") + "/99.html", 404},
      {"http://" + sim().host("detail") + "/data/" + ordinary.id + "/", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(curl_fetch({c.url}).status, c.status) << c.url;
}

TEST_F(SiteExchange, VisitorsGetAnEmptyCacheKeyAndNoKeyCookie) {
  // The item is copied out, since the map it comes from is a temporary that is gone after this
  // statement.
  const ListedItem item = one_of_each_kind()["brand"];
  CurlReply r = curl_fetch({item.address});
  EXPECT_NE(r.body.find("id='cache_key' value=\"\""), std::string::npos);
  EXPECT_TRUE(set_cookies(r.head).empty());
}

// Both sessions belong to demo, so the differing keys show that a key is bound to the session and
// not to the account. Viewing the page again in one session must not replace the key, or one
// already sent to the program would stop working.
TEST_F(SiteExchange, CacheKeysAreFreshPerSessionAndStableWithinOne) {
  const ListedItem item = one_of_each_kind()["detail"];
  std::string first = login_cookies(), second = login_cookies();
  Viewed a1 = view(item.address, first), a2 = view(item.address, first),
         b = view(item.address, second);
  EXPECT_EQ(a1.key.size(), 32u);
  EXPECT_EQ(a1.key, a2.key);
  EXPECT_NE(a1.key, b.key);
  EXPECT_EQ(a1.key_cookie, "trial_ck=" + a1.key);
}

// ---- login ----------------------------------------------------------------

TEST_F(SiteExchange, LoginPageIsARealForm) {
  CurlReply r = get("login", "/");
  ASSERT_EQ(r.status, 200);
  for (const char* part :
       {"<form id=\"loginForm\" method=\"post\" action=\"/login/\">", "name=\"username\"",
        "type=\"password\" name=\"password\"", "type=\"submit\"", "演示账号：demo 密码：demo"}) {
    EXPECT_NE(r.body.find(part), std::string::npos) << part;
  }
}

TEST_F(SiteExchange, FormLoginSetsSessionAndUserCookiesAndLeadsHome) {
  // One session object keeps the cookies from the login and sends them with the later requests to
  // other hosts.
  CurlSession browser;
  CurlReply r = browser.fetch({sim().url("login", "/login/"),
                               "POST",
                               "username=demo&password=demo&remember=1",
                               {"Content-Type: application/x-www-form-urlencoded"}});
  // The redirect is not followed here, so its own headers can be examined.
  ASSERT_EQ(r.status, 302);
  EXPECT_NE(r.head.find("\r\nLocation: http://" + sim().host("www") + "/\r\n"), std::string::npos);
  auto cookies = set_cookies(r.head);
  ASSERT_EQ(cookies.size(), 2u);
  // The order is fixed, session cookie first. It is HttpOnly and so hidden from page scripts,
  // while the user cookie is readable by them.
  EXPECT_EQ(cookies[0].rfind("trial_sid=", 0), 0u);
  EXPECT_NE(cookies[0].find("; HttpOnly"), std::string::npos);
  // The semicolon in the prefix makes sure the value is exactly demo and not a longer name.
  EXPECT_EQ(cookies[1].rfind("trial_user=demo;", 0), 0u);
  EXPECT_EQ(cookies[1].find("HttpOnly"), std::string::npos);
  for (const std::string& c : cookies) {
    EXPECT_NE(c.find("; Domain=trial.localhost; Path=/"), std::string::npos) << c;
  }
  // The cookie engine sends them to the other hosts: the home page knows the member.
  CurlReply home = browser.fetch({sim().url("www", "/")});
  EXPECT_NE(home.body.find("<span class=\"user\">demo</span>"), std::string::npos);
  // The item is looked up without cookies, and then its page is opened with them. A key of 32
  // characters shows that this host recognises the member too, where a visitor would get an empty
  // one.
  CurlReply item = browser.fetch({one_of_each_kind()["vip"].address});
  EXPECT_EQ(text_between(item.body, "id='cache_key' value=\"", "\"").size(), 32u);
}

TEST_F(SiteExchange, WrongAccountShowsTheFormAgainWithAMessage) {
  // A wrong password, an unknown user, empty fields and an empty body are treated alike: status
  // 200 with the form again, and no cookies.
  for (const char* body : {"username=demo&password=nope", "username=nobody&password=demo",
                           "username=&password=", ""}) {
    CurlReply r = curl_fetch({sim().url("login", "/login/"),
                              "POST",
                              body,
                              {"Content-Type: application/x-www-form-urlencoded"}});
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_NE(r.body.find("<form id=\"loginForm\""), std::string::npos) << body;
    EXPECT_NE(r.body.find("class=\"error\""), std::string::npos) << body;
    EXPECT_TRUE(set_cookies(r.head).empty()) << body;
  }
}

TEST_F(SiteExchange, LoginCheckAnswers) {
  // The two encoded successes send the same password with its space written as %20 and as +, and
  // both must decode to the account's. WRONG_PASSWORD appears just for a known user; an unknown
  // user, a missing "to" field and a wrong content type fail without it.
  struct Case {
    std::string body;
    std::string type;
    bool success;
    bool wrong_password;
  } cases[] = {
      {check_body("demo", "demo"), "application/x-www-form-urlencoded; charset=UTF-8", true, false},
      {check_body("%E8%AF%95%E5%AE%A2", "%E5%AF%86%20%E7%A0%81%261"),
       "application/x-www-form-urlencoded; charset=UTF-8", true, false},
      {check_body("demo", "demo2"), "application/x-www-form-urlencoded; charset=UTF-8", false,
       true},
      {check_body("%E8%AF%95%E5%AE%A2", "%E5%AF%86+%E7%A0%81%261"),
       "application/x-www-form-urlencoded", true, false},
      {check_body("nobody", "demo"), "application/x-www-form-urlencoded", false, false},
      {"username=demo&password=demo&vcode=&remember=1", "application/x-www-form-urlencoded", false,
       false},
      {check_body("demo", "demo"), "text/plain", false, false},
  };
  for (const Case& c : cases) {
    CurlReply r = login_check(c.body, c.type);
    EXPECT_EQ(r.status, 200) << c.body;
    // Comparing the two truth values catches a success that should have been refused as well as
    // the reverse.
    EXPECT_EQ(r.body.find(kSuccess) != std::string::npos, c.success) << c.body << " -> " << r.body;
    EXPECT_EQ(r.body.find("WRONG_PASSWORD") != std::string::npos, c.wrong_password) << c.body;
    auto cookies = set_cookies(r.head);
    EXPECT_EQ(cookies.size(), c.success ? 2u : 0u) << c.body;
  }
}

TEST_F(SiteExchange, LoginCheckWantsThirteenDigitTimestamp) {
  // In order: no query, no digits, 12 digits, 14 digits, 13 characters with a letter among them,
  // and 13 digits under another name.
  for (const char* query :
       {"", "?_", "?_142007040004", "?_14200704000421", "?_14200704000x2", "?t=1420070400042"}) {
    CurlReply r = curl_fetch({sim().url("login", std::string("/check/") + query),
                              "POST",
                              check_body("demo", "demo"),
                              {"Content-Type: application/x-www-form-urlencoded"}});
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_EQ(r.body.find(kSuccess), std::string::npos) << query;
  }
  // The query is right here, so 405 comes from the method, as curl_fetch sends a GET by default.
  EXPECT_EQ(curl_fetch({check_url()}).status, 405);
}

// ---- apply ----------------------------------------------------------------

TEST_F(SiteExchange, ApplySucceedsOnceForEveryKindAtThePlatinumHost) {
  std::string cookies = login_cookies();
  std::string applied;
  for (const auto& [label, item] : one_of_each_kind()) {
    Viewed v = view(item.address, cookies);
    CurlReply first = apply(item.id, v.key_cookie + "; " + cookies, "cache_key=" + v.key);
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.head.find("Content-Type: application/javascript"), std::string::npos);
    // The answer is a script that calls the given callback with an object, so the body starts with
    // its name followed by "({".
    EXPECT_EQ(first.body.rfind("jQuery1102039009670963786924_1420070400042({", 0), 0u)
        << first.body;
    EXPECT_NE(first.body.find(kSuccess), std::string::npos) << label << ": " << first.body;
    CurlReply again = apply(item.id, v.key_cookie + "; " + cookies, "cache_key=" + v.key);
    EXPECT_EQ(again.body.find(kSuccess), std::string::npos) << label;
    EXPECT_NE(again.body.find("ALREADY_APPLIED"), std::string::npos) << label;
    applied += "demo\t" + item.id + "\n";
  }
  // Sets are compared because the order in which the simulator lists applications is not part of
  // the check.
  std::set<std::string> expected_lines, listed_lines;
  // Splits at line feeds and drops whatever follows the last one: "a\nb\n" gives a and b, with no
  // empty entry at the end.
  auto lines = [](const std::string& text, std::set<std::string>& out) {
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      out.insert(text.substr(at, nl - at));
    }
  };
  lines(applied, expected_lines);
  lines(sim().control("GET", "/__sim/applications").body, listed_lines);
  EXPECT_EQ(listed_lines, expected_lines);
}

TEST_F(SiteExchange, ApplyRefusesWhatTheSiteWouldRefuse) {
  auto kinds = one_of_each_kind();
  const ListedItem& item = kinds["detail"];
  const ListedItem& other = kinds["brand"];
  std::string cookies = login_cookies();
  // A second session of the same account, not another member, so its key must be refused purely
  // for belonging to another session.
  std::string stranger = login_cookies();
  Viewed v = view(item.address, cookies);
  Viewed other_item = view(other.address, cookies);
  Viewed strangers_view = view(item.address, stranger);
  // The correct cookies and body from which the cases start. Most replace one part, which ties the
  // error code to that part.
  std::string good_cookies = v.key_cookie + "; " + cookies;
  std::string good_body = "cache_key=" + v.key;

  // An empty callback stands for the usual valid one, so the word none is needed to ask for a
  // callback that is really empty. The short callback ends in 12 digits instead of 13.
  struct Case {
    const char* what;
    std::string id, cookies, body, callback, method;
    long status;
    const char* code;
  } cases[] = {
      {"no cookies", item.id, "", good_body, "", "POST", 200, "NOT_LOGIN"},
      {"unknown session", item.id, v.key_cookie + "; trial_sid=0123456789abcdef0123456789abcdef",
       good_body, "", "POST", 200, "NOT_LOGIN"},
      {"empty key", item.id, good_cookies, "cache_key=", "", "POST", 200, "BAD_CACHE_KEY"},
      {"no key field", item.id, good_cookies, "", "", "POST", 200, "BAD_CACHE_KEY"},
      {"another item's key", item.id, good_cookies, "cache_key=" + other_item.key, "", "POST", 200,
       "BAD_CACHE_KEY"},
      {"another session's key", item.id, good_cookies, "cache_key=" + strangers_view.key, "",
       "POST", 200, "BAD_CACHE_KEY"},
      {"no key cookie", item.id, cookies, good_body, "", "POST", 200, "BAD_KEY_COOKIE"},
      {"unknown item", "99", good_cookies, good_body, "", "POST", 200, "NO_SUCH_ITEM"},
      {"no callback", item.id, good_cookies, good_body, "none", "POST", 400, "BAD_CALLBACK"},
      {"short callback", item.id, good_cookies, good_body,
       "jQuery1102039009670963786924_142007040004", "POST", 400, "BAD_CALLBACK"},
      {"GET", item.id, good_cookies, good_body, "", "GET", 405, ""},
  };
  for (const Case& c : cases) {
    std::string callback = c.callback.empty()     ? "jQuery1102039009670963786924_1420070400042"
                           : c.callback == "none" ? ""
                                                  : c.callback;
    CurlReply r = apply(c.id, c.cookies, c.body, callback, c.method);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.body.find(kSuccess), std::string::npos) << c.what;
    // The GET case has an empty code, which is found in every body, so that case is decided by its
    // status.
    EXPECT_NE(r.body.find(c.code), std::string::npos) << c.what << ": " << r.body;
  }
  // None of the refusals counted as the member's application.
  EXPECT_NE(apply(item.id, good_cookies, good_body).body.find(kSuccess), std::string::npos);
}

TEST_F(SiteExchange, LogoutEndsTheSession) {
  std::string cookies = login_cookies();
  CurlReply out = curl_fetch({sim().url("login", "/logout/"), "GET", "", {"Cookie: " + cookies}});
  EXPECT_EQ(out.status, 302);
  // Both login cookies are replaced, the session one with the value deleted.
  auto gone = set_cookies(out.head);
  ASSERT_EQ(gone.size(), 2u);
  EXPECT_EQ(gone[0].rfind("trial_sid=deleted;", 0), 0u);
  // The old cookies are sent again by hand, as a client that ignored the deletion would. The empty
  // key shows that the session has ended on the server and not merely in the browser.
  CurlReply page =
      curl_fetch({one_of_each_kind()["detail"].address, "GET", "", {"Cookie: " + cookies}});
  EXPECT_NE(page.body.find("id='cache_key' value=\"\""), std::string::npos);
}

// The bare domain has no label in front, so its host is put together here instead of coming from
// host().
TEST_F(SiteExchange, HomePageOnWwwAndTheBareDomain) {
  for (const std::string& host :
       {sim().host("www"), "trial.localhost:" + std::to_string(sim().port())}) {
    CurlReply r = curl_fetch({"http://" + host + "/"});
    EXPECT_EQ(r.status, 200) << host;
    // The ampersand is escaped because the address stands inside HTML; a reader has to turn it
    // back before using the link.
    EXPECT_NE(r.body.find("http://" + sim().host("list") + "/list-1.html?type=1&amp;posfree=0"),
              std::string::npos);
  }
}

// ---- the request log ------------------------------------------------------

TEST_F(SiteExchange, LogShowsEachRequestByteForByte) {
  // The body holds a zero byte, a line break and bytes of UTF-8. Its length is given explicitly,
  // less the final terminator, because a string built from the pointer alone would stop after
  // "cache_key=a".
  static const char kBody[] = "cache_key=a\0b\r\n\xE4\xB8\xAD&x=%20";
  std::string body(kBody, sizeof kBody - 1);
  // Lower-case and upper-case header names and extra spaces are sent on purpose, since a log that
  // tidied them up would hide what a client really sent.
  std::string sent =
      "POST /detail/apply/1/?callback=jQuery1_1420070400042 HTTP/1.1\r\n"
      "x-lower: one\r\nHOST: " +
      sim().host("vip") +
      "\r\nAccept:   */*\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  raw_exchange(sim().port(), sent);
  sim().control("GET", "/__sim/info");  // control requests stay out of the log
  CurlReply curl = get("list", list_path(2, kDefaultKeys), {"Cookie: a=1"});

  auto logged = sim().requests();
  // Two entries, not three, as the control request between them is left out.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].raw, sent);
  EXPECT_EQ(logged[0].body(), body);
  auto headers = logged[0].headers();
  ASSERT_GE(headers.size(), 3u);
  // headers() gives names in the case they were sent and values without the space after the colon;
  // the untouched spacing is still found in the header block.
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"x-lower", "one"}));
  EXPECT_EQ(headers[1].first, "HOST");
  EXPECT_NE(logged[0].header_block().find("Accept:   */*\r\n"), std::string::npos);
  EXPECT_EQ(logged[1].request_line(), "GET " + list_path(2, kDefaultKeys) + " HTTP/1.1");
  // The header was sent as Cookie, so this lookup does not depend on case.
  EXPECT_EQ(logged[1].header("cookie"), "a=1");
  EXPECT_GT(logged[1].seq, logged[0].seq);

  // The since value is exclusive: giving the first entry's number returns the second one alone.
  auto later = testing::parse_request_log(
      sim().control("GET", "/__sim/log?since=" + std::to_string(logged[0].seq)).body);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].raw, logged[1].raw);

  sim().clear_log();
  EXPECT_TRUE(sim().requests().empty());
}

// ---- connections and bad input --------------------------------------------

TEST_F(SiteExchange, KeepAliveServesManyRequestsOnOneConnection) {
  // The same connection object is used throughout, so a server that closed after an answer would
  // make the next exchange fail.
  RawConnection conn(sim().port());
  std::string request = "GET /list-1.html?" + std::string(kDefaultKeys) +
                        " HTTP/1.1\r\nHost: " + sim().host("list") + "\r\n\r\n";
  std::string first_body;
  for (int i = 0; i < 3; ++i) {
    auto r = conn.exchange(request);
    ASSERT_TRUE(r.complete) << i;
    EXPECT_EQ(r.status, 200);
    if (i == 0) first_body = r.body;
    EXPECT_EQ(r.body, first_body);
  }
  // Two requests in one write are answered in order.
  auto pipelined =
      conn.exchange(request + "GET / HTTP/1.1\r\nHost: " + sim().host("www") + "\r\n\r\n");
  EXPECT_EQ(pipelined.body, first_body);
  // Sends nothing and reads the answer that is still due for the second request.
  auto home = conn.exchange("");
  EXPECT_NE(home.body.find("<h1>"), std::string::npos);
  auto logged = sim().requests();
  // Three single requests and the pair make five, and the equal connection numbers show that they
  // shared one connection.
  ASSERT_EQ(logged.size(), 5u);
  for (const LoggedRequest& l : logged) EXPECT_EQ(l.conn, logged[0].conn);

  auto last = conn.exchange("GET / HTTP/1.1\r\nHost: " + sim().host("www") +
                            "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(last.header("Connection"), "close");
  // The Connection header alone is a promise; this waits up to 2000 for the server to really
  // close.
  EXPECT_TRUE(conn.closed_by_peer(2000));
}

TEST_F(SiteExchange, Http10ClosesUnlessAskedToKeepAlive) {
  // HTTP/1.0 closes after an answer unless the client asks otherwise, the reverse of HTTP/1.1.
  RawConnection plain(sim().port());
  plain.exchange("GET / HTTP/1.0\r\nHost: " + sim().host("www") + "\r\n\r\n");
  EXPECT_TRUE(plain.closed_by_peer(2000));
  RawConnection kept(sim().port());
  auto r = kept.exchange("GET / HTTP/1.0\r\nHost: " + sim().host("www") +
                         "\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(r.header("Connection"), "keep-alive");
  // A connection that stays open uses up the whole wait, so this one is kept short.
  EXPECT_FALSE(kept.closed_by_peer(100));
}

TEST_F(SiteExchange, HeadGivesTheLengthWithoutTheBody) {
  CurlReply get_reply = get("www", "/");
  auto head = raw_exchange(sim().port(), "HEAD / HTTP/1.1\r\nHost: " + sim().host("www") +
                                             "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  // The length must be the one a GET of the same page would have, although no body follows it.
  EXPECT_EQ(head.header("Content-Length"), std::to_string(get_reply.body.size()));
  EXPECT_TRUE(head.body.empty());
}

TEST_F(SiteExchange, ExpectContinueIsAnswered) {
  RawConnection conn(sim().port());
  std::string body = check_body("demo", "demo");
  // Just the head is sent at first. The server has to answer 100 before it has seen the body, or a
  // client that waits for permission would be stuck.
  auto interim =
      conn.exchange("POST /check/?_1420070400042 HTTP/1.1\r\nHost: " + sim().host("login") +
                    "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Expect: 100-continue\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(interim.status, 100);
  // The body alone completes the same request, and the reply to it is the final one.
  auto final_reply = conn.exchange(body);
  EXPECT_EQ(final_reply.status, 200);
  EXPECT_NE(final_reply.body.find(kSuccess), std::string::npos);
}

TEST_F(SiteExchange, BadInputGetsAClearRefusalAndTheServerGoesOn) {
  std::string www = "Host: " + sim().host("www") + "\r\n";
  // Unknown hosts and paths give 404, and a disallowed method 405. Malformed requests give 400,
  // including an HTTP/1.1 request without Host. Chunked bodies give 411 for want of a length, and
  // an oversized header gives 431. The 413 case sends no body, so the declared length alone must
  // trigger the refusal.
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: elsewhere.test\r\n\r\n", 404},
      {"GET / HTTP/1.1\r\nHost: img.trial.localhost\r\n\r\n", 404},
      {"GET /nothing-here HTTP/1.1\r\n" + www + "\r\n", 404},
      {"DELETE / HTTP/1.1\r\n" + www + "\r\n", 405},
      {"THIS IS NOT HTTP\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + www + "NoColon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n" + www + "Content-Length: 12x\r\n\r\n", 400},
      {"GET / HTTP/9.9\r\n" + www + "\r\n", 400},
      {"POST /check/ HTTP/1.1\r\n" + www + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411},
      {"POST / HTTP/1.1\r\n" + www + "Content-Length: 99999999\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\n" + www + "X-Big: " + std::string(40000, 'x') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    // Each case is sent by its own raw_exchange call, so a refusal that closes the connection does
    // not disturb the next case.
    auto r = raw_exchange(sim().port(), c.request, 3000);
    EXPECT_EQ(r.status, c.status) << c.request.substr(0, 60);
    EXPECT_FALSE(r.body.empty()) << "a short text says why";
    EXPECT_EQ(r.body.find(kSuccess), std::string::npos);
  }
  // An ordinary request after the refusals shows that none of them stopped the server.
  EXPECT_EQ(get("www", "/").status, 200);
  // Refused requests are logged too, as received.
  bool found = false;
  // Earlier cases are in the log as well, so the entries are searched for this one instead of
  // being counted.
  for (const LoggedRequest& l : sim().requests())
    found = found || l.raw == "THIS IS NOT HTTP\r\n\r\n";
  EXPECT_TRUE(found);
}

TEST_F(SiteExchange, ControlHostAnswersOnlyItsOwnPaths) {
  auto info = sim().control("GET", "/__sim/info");
  EXPECT_EQ(info.status, 200);
  EXPECT_NE(info.body.find("\"detail\":\"" + sim().host("detail") + "\""), std::string::npos);
  EXPECT_EQ(sim().control("GET", "/").status, 404);
  EXPECT_EQ(sim().control("GET", "/__sim/nothing").status, 404);
  // The since value has to be a number, and a malformed one is refused rather than treated as a
  // request for the full log.
  EXPECT_EQ(sim().control("GET", "/__sim/log?since=x").status, 400);
  // Site hosts do not answer control paths.
  EXPECT_EQ(get("www", "/__sim/info").status, 404);
}

}  // namespace
}  // namespace trialsim::test

// Each fault, set through the control host, as a client sees it on the wire.
#include <gtest/gtest.h>

#include <chrono>

#include "curl_client.h"
#include "sim_fixture.h"
#include "site_reading.h"

namespace trialsim::test {
namespace {

using testing::raw_exchange;
using testing::RawReply;

// Checks what a client receives while a fault is active. A test adds a rule through the control
// host, written like a query string (kind, an optional host and path, options such as times), then
// asks the site over a raw socket or through curl and compares status, headers and body. A rule
// with times=N is gone after N uses; one without it stays until clear_faults, so a test that needs
// a normal answer afterwards must limit or clear its rule. Pages fetched before a rule is added
// serve as the baseline for those fetched under it.
class SiteFaults : public SimSuite {
 protected:
  // The connection goes to the simulator's one port whatever the label; the Host header alone
  // picks the site. The timeout bounds the wait, so tests of faults that withhold the answer pass
  // a short one and tests of large bodies a long one.
  RawReply raw_get(const std::string& label, const std::string& path, int timeout_ms = 5000) {
    return raw_exchange(sim().port(),
                        "GET " + path + " HTTP/1.1\r\nHost: " + sim().host(label) + "\r\n\r\n",
                        timeout_ms);
  }

  RawReply login_check() {
    // Content-Length is computed from this string (49 bytes as it stands), so the form can be
    // edited without breaking the request.
    std::string body = "username=demo&password=demo&vcode=&remember=1&to=";
    return raw_exchange(sim().port(),
                        "POST /check/?_1420070400042 HTTP/1.1\r\nHost: " + sim().host("login") +
                            "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  std::string list_page() { return list_path(1, kDefaultKeys); }
};

TEST_F(SiteFaults, DelayHoldsTheAnswerBack) {
  sim().add_fault("kind=delay&ms=300&host=list");
  auto start = std::chrono::steady_clock::now();
  RawReply r = raw_get("list", list_page());
  // The clock starts before the connection is made, so the measured time includes connecting and
  // reading. The test therefore sets just a lower bound, which a slow machine cannot break.
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.complete);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST_F(SiteFaults, ResetCutsTheBodyShort) {
  sim().add_fault("kind=reset&host=list&times=1");
  RawReply r = raw_get("list", list_page());
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.reset);
  EXPECT_FALSE(r.complete);
  // The header still announces the full length although the body is cut, which is how a client can
  // tell the page is incomplete. stoul throws if the header is absent.
  std::size_t promised = std::stoul(r.header("Content-Length"));
  EXPECT_GT(r.body.size(), 0u);
  EXPECT_LT(r.body.size(), promised);

  // Without after, some body bytes arrive before the cut; after=0 cuts before the first of them.
  // The rule above is already spent, so the two do not mix.
  sim().add_fault("kind=reset&host=list&times=1&after=0");
  CurlReply c = curl_fetch({sim().url("list", list_page())});
  EXPECT_NE(c.code, CURLE_OK);
  EXPECT_TRUE(c.body.empty());
  EXPECT_EQ(raw_get("list", list_page()).status, 200) << "spent after one use";
}

TEST_F(SiteFaults, ErrorStatusReplacesTheAnswer) {
  for (int code : {500, 404, 503}) {
    // times=1 lets each rule run out within its own pass, so the next code meets no leftover and
    // the request after the loop gets the normal page.
    sim().add_fault("kind=status&host=www&times=1&code=" + std::to_string(code));
    CurlReply r = curl_fetch({sim().url("www", "/")});
    EXPECT_EQ(r.status, code);
    EXPECT_NE(r.body.find("<h1>" + std::to_string(code) + " "), std::string::npos);
    EXPECT_EQ(r.body.find("list-1.html"), std::string::npos) << "no page content";
  }
  EXPECT_EQ(curl_fetch({sim().url("www", "/")}).status, 200);
}

TEST_F(SiteFaults, ErrorStatusOnLoginLeavesNoSession) {
  // The path is matched as a prefix, so /check/ covers the login address with its query string.
  sim().add_fault("kind=status&host=login&path=/check/&code=500");
  RawReply r = login_check();
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(set_cookies(r.head).empty());
  EXPECT_EQ(r.body.find("success\":true"), std::string::npos);
}

TEST_F(SiteFaults, HeaderBlockBeyondEightKilobytes) {
  sim().add_fault("kind=big-headers&host=login");
  RawReply r = login_check();
  EXPECT_EQ(r.status, 200);
  // The bound lies above 8192 bytes, so a client with an 8 KiB header buffer could not hold this
  // head.
  EXPECT_GT(r.head.size() + 2, 9000u);
  // The login's own two cookies and its success text must survive the padding: the fault enlarges
  // the real answer, it does not replace it.
  EXPECT_EQ(set_cookies(r.head).size(), 2u);
  EXPECT_NE(r.body.find("success\":true"), std::string::npos);
  CurlReply c = curl_fetch({sim().url("login", "/")});
  EXPECT_EQ(c.code, CURLE_OK) << "a valid answer, only large";
}

TEST_F(SiteFaults, SetCookieInOddLetterCase) {
  sim().add_fault("kind=cookie-case&host=login");
  RawReply r = login_check();
  // These searches are case-sensitive on purpose. set_cookies lowers the head before it looks, so
  // it would find the lines but hide the spelling under test.
  EXPECT_EQ(r.head.find("Set-Cookie:"), std::string::npos);
  EXPECT_NE(r.head.find("\r\nset-COOKIE: trial_sid="), std::string::npos);
  EXPECT_NE(r.head.find("\r\nset-COOKIE: trial_user=demo"), std::string::npos);

  sim().clear_faults();
  sim().add_fault("kind=cookie-case&host=www&name=SET-cookie");
  RawReply home = raw_get("www", "/");
  EXPECT_NE(home.head.find("\r\nSET-cookie: trial_case=1; Path=/\r\n"), std::string::npos)
      << "an answer without cookies gets one to show the case";
}

TEST_F(SiteFaults, SeveralSetCookieLinesWithAttributes) {
  sim().add_fault("kind=cookies&host=www&times=1");
  // The order of the cookies is part of the check. The first has a comma inside its Expires date,
  // which a client that splits cookies at commas would get wrong.
  auto cookies = set_cookies(raw_get("www", "/").head);
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0], "trial_a=1; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT");
  EXPECT_EQ(cookies[1], "trial_b=two; Path=/; HttpOnly");
  EXPECT_EQ(cookies[2], "trial_c=3; Max-Age=3600; Path=/; SameSite=Lax");

  // Cookie text is percent-encoded because it holds characters the rule syntax uses itself:
  // x%3D1%3B%20Path%3D%2F arrives as "x=1; Path=/". Given cookies take the place of the three
  // default ones, so the total is 2 + 2 and not 2 + 3.
  sim().add_fault("kind=cookies&host=login&cookie=x%3D1%3B%20Path%3D%2F&cookie=y%3Ddeleted");
  auto added = set_cookies(login_check().head);
  ASSERT_EQ(added.size(), 4u) << "the login's two, then the fault's two";
  EXPECT_EQ(added[2], "x=1; Path=/");
  EXPECT_EQ(added[3], "y=deleted");
}

TEST_F(SiteFaults, EmptyBody) {
  sim().add_fault("kind=empty&host=detail&path=/data/");
  const std::string first_item = text_between(curl_fetch({sim().url("list", list_page())}).body,
                                              "http://" + sim().host("detail") + "/", ".");
  ASSERT_FALSE(first_item.empty());
  RawReply r = raw_get("detail", "/data/" + first_item + "/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(r.complete);
}

TEST_F(SiteFaults, BigBodyPadsTheRealPage) {
  // Fetched before the fault is added, as the reference for both size checks below. They hold only
  // while the same list address gives the same page.
  const RawReply plain = raw_get("list", list_page());
  ASSERT_EQ(plain.status, 200);
  sim().add_fault("kind=big-body&host=list&times=1&bytes=3000000");
  const RawReply big = raw_get("list", list_page(), 20000);
  EXPECT_EQ(big.status, 200);
  EXPECT_TRUE(big.complete);
  ASSERT_EQ(big.body.size(), plain.body.size() + 3000000);
  EXPECT_EQ(big.header("Content-Length"), std::to_string(big.body.size()));
  EXPECT_EQ(big.body.compare(0, plain.body.size(), plain.body), 0);
  // The search starts where the real page ends, so it proves that all 3000000 added bytes are
  // spaces or line breaks, which leave the markup's meaning as it was.
  EXPECT_EQ(big.body.find_first_not_of(" \r\n", plain.body.size()), std::string::npos);

  sim().add_fault("kind=big-body&host=list&times=1");
  EXPECT_EQ(curl_fetch({sim().url("list", list_page())}).body.size(), plain.body.size() + (10u << 20))
      << "10 MiB by default";
}

TEST_F(SiteFaults, PictureSizeRewritesOnlyThePicturesHeader) {
  const std::string list = curl_fetch({sim().url("list", list_page())}).body;
  const std::string item = text_between(list, "http://" + sim().host("detail") + "/", ".");
  ASSERT_FALSE(item.empty());
  const std::string page = curl_fetch({sim().url("detail", "/" + item + ".html")}).body;
  // The left marker stops right after the host, so the text found starts with a slash and can be
  // used as a request path as it is.
  const std::string pic = text_between(page, "class=\"pro-img\" src=\"http://" + sim().host("detail"), "\"");
  ASSERT_FALSE(pic.empty());
  const RawReply truthful = raw_get("detail", pic);
  sim().add_fault("kind=picture-size&host=detail&path=/pic/&width=50000&height=40000");
  const RawReply lying = raw_get("detail", pic);
  ASSERT_EQ(lying.status, 200);
  // Equal length with different bytes shows that the size is overwritten in place inside the
  // picture, with nothing added or cut.
  ASSERT_EQ(lying.body.size(), truthful.body.size());
  EXPECT_NE(lying.body, truthful.body);
  const RawReply page_again = raw_get("detail", "/" + item + ".html");
  EXPECT_EQ(page_again.status, 200);
  EXPECT_NE(page_again.body.find("pro-img"), std::string::npos) << "other answers pass unchanged";
}

// The advance's field renamed on each page form, and nothing else: a reader
// no longer finds the advance, and still finds the copies and the deposit.
TEST_F(SiteFaults, MarkupAdvanceRenamesOnlyTheAdvancesField) {
  // For each page form, the text that marks the advance and what the fault turns it into.
  struct Form {
    const char* label;
    const char* marker;
    const char* renamed;
  } forms[] = {
      {"detail", "单品试用担保金", "单品试用押金"},
      {"brand", "class=\"tryGuaranteeMoney\"", "class=\"tryAdvanceMoney\""},
      {"vip", "class=\"tryGuaranteeMoney\"", "class=\"tryAdvanceMoney\""},
  };
  constexpr const char* kAllKeys = "type=&posfree=0&try_order=0&cate=0&sort=desc&keyword=";
  const std::string list = curl_fetch({sim().url("list", list_path(1, kAllKeys))}).body;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    // The rule added below names neither host nor times, so it would still be active in the next
    // pass and spoil that form's plain page.
    sim().clear_faults();
    const std::string item = text_between(list, "http://" + sim().host(form.label) + "/", ".");
    ASSERT_FALSE(item.empty());
    const std::string url = sim().url(form.label, "/" + item + ".html");
    const std::string plain = curl_fetch({url}).body;
    const bool ordinary = std::string_view(form.label) == "detail";
    const ItemFacts before = read_item_page(plain, ordinary);
    // Both must be present beforehand; otherwise the comparisons after the change could hold with
    // nothing read at all.
    ASSERT_FALSE(before.advance.empty());
    ASSERT_FALSE(before.deposit.empty());

    sim().add_fault("kind=markup&change=advance");
    const CurlReply changed = curl_fetch({url});
    EXPECT_EQ(changed.status, 200);
    const ItemFacts after = read_item_page(changed.body, ordinary);
    // On brand and vip pages the deposit's marker is allTryGuaranteeMoney. Its capital T keeps the
    // case-sensitive search for tryGuaranteeMoney from taking the deposit for the advance.
    EXPECT_EQ(after.advance_written, "");
    EXPECT_EQ(after.copies, before.copies);
    EXPECT_EQ(after.deposit, before.deposit);
    // The expected page is the plain one with the first marker swapped. The lengths may differ: on
    // brand pages 25 bytes become 23, so everything after the marker moves up by two.
    std::string expected = plain;
    const std::size_t at = expected.find(form.marker);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, std::string_view(form.marker).size(), form.renamed);
    EXPECT_EQ(changed.body, expected) << "the one field renamed, nothing else";
    EXPECT_EQ(curl_fetch({sim().url("list", list_path(1, kAllKeys))}).body, list)
        << "a page without the field passes as it is";
  }
}

TEST_F(SiteFaults, RedirectThatSetsACookieOnTheWay) {
  // The rule names /index.html alone, so the target "/" is answered normally and a following
  // client does not loop. With no location or code given, the answer is a 302 to the root of the
  // same host.
  sim().add_fault(
      "kind=redirect&host=www&path=/"
      "index.html&cookie=trial_hop%3D1%3B%20Domain%3Dtrial.localhost%3B%20Path%3D%2F");
  RawReply raw = raw_get("www", "/index.html");
  EXPECT_EQ(raw.status, 302);
  EXPECT_EQ(raw.header("Location"), "http://" + sim().host("www") + "/");
  EXPECT_EQ(set_cookies(raw.head),
            std::vector<std::string>{"trial_hop=1; Domain=trial.localhost; Path=/"});

  CurlSession browser;
  CurlRequest follow{sim().url("www", "/index.html")};
  follow.follow = true;
  CurlReply r = browser.fetch(follow);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.redirects, 1);
  EXPECT_EQ(r.effective_url, "http://" + sim().host("www") + "/");
  bool kept = false;
  // curl lists its cookies as tab-separated lines with the name just before the value, hence the
  // tab in the search text.
  for (const std::string& line : browser.cookies())
    kept = kept || line.find("trial_hop\t1") != std::string::npos;
  EXPECT_TRUE(kept);
}

TEST_F(SiteFaults, RedirectToAGivenPlaceWithAGivenCode) {
  sim().add_fault(
      "kind=redirect&host=list&code=301&location=http%3A%2F%2Fwww.trial.localhost%2Fmoved");
  RawReply r = raw_get("list", list_page());
  EXPECT_EQ(r.status, 301);
  EXPECT_EQ(r.header("Location"), "http://www.trial.localhost/moved");
}

TEST_F(SiteFaults, HangNeverAnswersButIsLogged) {
  sim().add_fault("kind=hang&host=list");
  RawReply r = raw_get("list", list_page(), 300);
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.raw.empty());
  CurlRequest request{sim().url("list", list_page())};
  request.timeout_ms = 300;
  EXPECT_EQ(curl_fetch(request).code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(curl_fetch({sim().url("www", "/")}).status, 200) << "other hosts still answer";
  // Two hung requests and the answered one make three, so a request is logged without waiting for
  // its answer. The control request that added the fault is not counted.
  EXPECT_EQ(sim().requests().size(), 3u);
}

TEST_F(SiteFaults, DropClosesWithoutAWord) {
  sim().add_fault("kind=drop&host=vip");
  RawReply r = raw_get("vip", "/");
  EXPECT_TRUE(r.raw.empty());
  // This tells a drop from a hang: the server closes the connection itself, so the client ends
  // before its timeout. curl reports the same as CURLE_GOT_NOTHING.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(curl_fetch({sim().url("vip", "/")}).code, CURLE_GOT_NOTHING);
}

TEST_F(SiteFaults, FaultsCombineInOneAnswer) {
  // Each rule touches another part of the answer: its time, its status and its cookies. The 500
  // page must therefore come late and still carry the three default cookies.
  sim().add_fault("kind=delay&ms=100&host=www");
  sim().add_fault("kind=status&code=500&host=www");
  sim().add_fault("kind=cookies&host=www");
  auto start = std::chrono::steady_clock::now();
  RawReply r = raw_get("www", "/");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(set_cookies(r.head).size(), 3u);
}

TEST_F(SiteFaults, FaultsAreListedSpentAndCleared) {
  sim().add_fault("kind=status&code=404&host=www&times=2");
  std::string listed = sim().control("GET", "/__sim/faults").body;
  // The listing repeats the rule as it was given and adds a use count. After the second 404 the
  // rule has reached times=2 and vanishes from the listing.
  EXPECT_NE(listed.find("kind=status&code=404&host=www&times=2 used=0"), std::string::npos)
      << listed;
  EXPECT_EQ(raw_get("www", "/").status, 404);
  EXPECT_EQ(raw_get("www", "/").status, 404);
  EXPECT_EQ(raw_get("www", "/").status, 200);
  EXPECT_TRUE(sim().control("GET", "/__sim/faults").body.empty());

  sim().add_fault("kind=status&host=www");
  sim().clear_faults();
  EXPECT_EQ(raw_get("www", "/").status, 200);
}

TEST_F(SiteFaults, ABadFaultIsRefusedWithAReason) {
  // An unknown kind, a delay that is not a number and a host the simulator does not have. The
  // empty listing after the loop shows that a refused rule leaves nothing behind.
  for (const char* rule : {"kind=nope", "kind=delay&ms=x", "kind=status&host=nowhere"}) {
    RawReply r = sim().control("POST", "/__sim/faults", rule);
    EXPECT_EQ(r.status, 400) << rule;
    EXPECT_FALSE(r.body.empty());
  }
  EXPECT_TRUE(sim().control("GET", "/__sim/faults").body.empty());
  EXPECT_EQ(sim().control("POST", "/__sim/faults?kind=empty&host=www").status, 200)
      << "the query string works as well as the body";
}

}  // namespace
}  // namespace trialsim::test

// fetch_page against the trial site simulator: the exchanges of the program
// as the site receives them, and the site's misbehaviours.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "transport/cookie_store.h"
#include "transport/curl_transport.h"
#include "support/memory_cookie_store.h"
#include "testing/sim_process.h"
#include "web/page_request.h"
#include "web/text/text_ops.h"
#include "web/text/url.h"

namespace tp::web {
using codepage::Bytes;
namespace {

using trialsim::testing::SimProcess;

// Sends requests through fetch_page to one simulator process shared by the suite, then compares
// the simulator's log with the reply and the cookies kept on this side. Cookies live in one of two
// places: a text passed with the request, or the in-memory store that SetUp registers as the
// system store. Faults added to the simulator make a chosen host misbehave, and the reset in SetUp
// keeps tests apart.
class SiteExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = std::make_unique<SimProcess>(std::vector<std::string>{"--pages", "3", "--per-page", "8"});
  }
  static void TearDownTestSuite() { sim_.reset(); }
  void SetUp() override {
    sim_->reset();
    platform::install_curl_transport();
    platform::set_system_cookie_store(&store);
  }
  // The platform was given the address of a fixture member, so it must let go before the fixture
  // is destroyed.
  void TearDown() override { platform::set_system_cookie_store(nullptr); }

  static SimProcess& sim() { return *sim_; }
  static std::string list_url(int page) {
    return sim().url("list", "/list-" + std::to_string(page) +
                                 ".html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword=");
  }

  tp::testing::MemoryCookieStore store;

 private:
  static inline std::unique_ptr<SimProcess> sim_;
};

TEST_F(SiteExchange, ListPageAsTheSiteReceivesIt) {
  const std::string url = list_url(1);
  const std::string host_line = "Host: " + sim().host("list");
  const Bytes page = fetch_page(get(url, {}, host_line)).body;
  EXPECT_NE(page.find("\xE5\x85\xB1 3 \xE9\xA1\xB5"), std::string::npos) << "the pager, in UTF-8";

  const auto requests = sim().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line(),
            "GET /list-1.html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword= HTTP/1.1");
  // The Referer is the requested address itself. There is no Cookie line, because no cookie text
  // is given and the store is empty.
  EXPECT_EQ(requests[0].header_block(), "Host: " + sim().host("list") + "\r\nUser-Agent: " +
                                            default_user_agent + "\r\nAccept: */*\r\nReferer: " + url +
                                            "\r\nAccept-Language: zh-cn\r\n"
                                            "Content-Type: application/x-www-form-urlencoded\r\n");
}

TEST_F(SiteExchange, ScriptLoginFillsTheCookieText) {
  SharedCookieText session;
  const Bytes answer =
      fetch_page(post(sim().url("login", "/check/?_1420070400042"),
                      "username=demo&password=demo&vcode=&remember=1&to=", &session))
          .body;
  EXPECT_NE(answer.find("\"success\":true"), std::string::npos);
  const std::string cookies = session.copy_for(true);
  EXPECT_EQ(text_find(cookies, "trial_sid="), 1) << "the session cookie comes first, as the answer set it";
  EXPECT_NE(text_find(cookies, "; trial_user=demo"), -1);
  EXPECT_TRUE(store.stored().empty());

  // The session now opens the member's view of the home page.
  const Bytes home = fetch_page(get(sim().url("www", "/"), &session)).body;
  EXPECT_NE(home.find("demo"), std::string::npos);
  EXPECT_EQ(sim().requests().back().header("Cookie"), cookies);
}

TEST_F(SiteExchange, AnswersThatBendTheRules) {
  const struct {
    // Each fault is written like a query string, so values are escaped: k%3D1%3B%20Path%3D%2F
    // stands for "k=1; Path=/", of which only k=1 ends up in the text.
    std::vector<std::string> faults;
    const char* cookies;
    std::size_t min_header_bytes;
  } cases[] = {
      // Cookies after a header block far over the old 5000-byte buffer.
      {{"kind=cookies", "kind=big-headers&bytes=20000"}, "trial_a=1; trial_b=two; trial_c=3", 20000},
      {{"kind=cookie-case&name=SET-cookie&cookie=k%3D1%3B%20Path%3D%2F"}, "k=1", 0},
      {{"kind=status&code=503"}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults.front());
    sim().clear_faults();
    // The faults of one row act together, here on the list host only; clearing first keeps those
    // of the row before out.
    for (const std::string& fault : c.faults) sim().add_fault(fault + "&host=list");
    std::string text;
    const Response reply = fetch_page(get(list_url(2), &text));
    EXPECT_EQ(text, c.cookies);
    EXPECT_GE(reply.headers.size(), c.min_header_bytes);
    EXPECT_FALSE(reply.body.empty()) << "an error page's body is returned too";
  }
}

TEST_F(SiteExchange, RedirectSettingCookies) {
  // The location is an address inside a query-style string, so it is escaped before being
  // appended.
  sim().add_fault(
      "kind=redirect&host=www&path=/index.html&code=302&cookie=hop%3D1%3B%20Path%3D%2F&location=" +
      url_encode(sim().url("www", "/"), true));
  const std::string url = sim().url("www", "/index.html");

  // Without a cookie text the store learns the redirect's cookie and sends
  // it on the next hop.
  const Response reply = fetch_page(get(url));
  EXPECT_FALSE(reply.body.empty());
  // The block starts with the final status line, so the 302's headers are not in front of it.
  EXPECT_EQ(reply.headers.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(store.held(sim().host("www")), "hop=1");
  auto requests = sim().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].request_line(), "GET / HTTP/1.1");
  EXPECT_EQ(requests[1].header("Cookie"), "hop=1");

  // With a cookie text, every hop carries it and only the final answer's
  // cookies are merged in.
  sim().clear_log();
  std::string text = "mine=1";
  fetch_page(get(url, &text));
  EXPECT_EQ(text, "mine=1");
  requests = sim().requests();
  ASSERT_EQ(requests.size(), 2u);
  // The store still holds hop=1 from the first half, yet it is not sent beside the text.
  for (const auto& r : requests) EXPECT_EQ(r.header("Cookie"), "mine=1");
}

TEST_F(SiteExchange, AStopEndsARequestTheSiteNeverAnswers) {
  sim().add_fault("kind=hang&host=detail");
  std::stop_source source;
  // Filled in beforehand, so that empty fields at the end prove that fetch_page returned an empty
  // reply.
  Response reply{"untouched", "untouched"};
  std::thread caller([&] { reply = fetch_page(get(sim().url("detail", "/1.html")), source.get_token()); });
  // Waits up to 2000 times 5 ms, about 10 seconds, for the request to arrive; an earlier stop
  // would not test a request under way.
  for (int i = 0; i < 2000 && sim().requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(sim().requests().empty());
  source.request_stop();
  // The thread writes reply, so it may be read only after the join.
  caller.join();
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.headers, "");
}

}  // namespace
// A POST on a kept connection that the site closes without an answer, after
// reading it: libcurl would send it again on a new connection. It goes out
// once, fails with its reason, and the next POST still reuses a connection.
TEST_F(SiteExchange, APostIsSentOnceWhateverBecomesOfItsConnection) {
  const std::string item = sim().url("vip", "/1.html");
  const std::string apply = sim().url("vip", "/detail/apply/1/?callback=jQuery1_1234567890123");
  const struct {
    const char* what;
    const char* fault;
  } cases[] = {
      {"closed without a byte", "kind=drop&path=/detail/apply/1/"},
      {"reset mid-answer", "kind=reset&after=3&path=/detail/apply/1/"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    sim().reset();
    ASSERT_EQ(sim().control("POST", "/__sim/faults", k.fault).status, 200);
    ASSERT_EQ(fetch_page(get(item)).status(), 404);  // the connection that the POST then reuses
    const Response answer = fetch_page(post(apply, "cache_key=x"));
    EXPECT_EQ(answer.status(), 0);
    EXPECT_FALSE(answer.failure.empty());
    int posts = 0;
    for (const auto& r : sim().requests()) posts += r.method() == "POST";
    EXPECT_EQ(posts, 1);
  }
  // Without a fault, POSTs after a GET share its connection.
  sim().reset();
  ASSERT_EQ(fetch_page(get(item)).status(), 404);
  ASSERT_NE(fetch_page(post(apply, "cache_key=x")).status(), 0);
  ASSERT_NE(fetch_page(post(apply, "cache_key=y")).status(), 0);
  const auto requests = sim().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].conn, requests[0].conn);
  EXPECT_EQ(requests[2].conn, requests[0].conn);
  EXPECT_EQ(requests[2].body(), "cache_key=y");
}

}  // namespace tp::web

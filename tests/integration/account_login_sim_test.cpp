// The account login against the trial site simulator: the exact request the
// site receives, the three outcomes, and the session it leaves behind.
#include "site/account_login.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "transport/curl_transport.h"
#include "testing/sim_process.h"
#include "web/cookies.h"
#include "web/page_request.h"
#include "codepage/gbk_literal.h"

namespace tp::site {
namespace {

using trialsim::testing::SimProcess;
using codepage::gbk;

// Drives post_login with GBK text and checks it from both ends: the request log of the simulator,
// and the returned message with the cookies left in web::session_cookies(). One simulator process
// serves the whole suite and is reset before each test. The session text is shared state that
// outlives a test, so it is emptied both before and after.
class AccountLoginSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Name and password are split at the colon. Both hold characters that a form body must escape.
    // The demo account used below works without being listed here.
    sim_ = std::make_unique<SimProcess>(std::vector<std::string>{"--pages", "1", "--per-page", "2",
                                                                 "--account", "张三 x:a&b=c d_e"});
  }
  static void TearDownTestSuite() { sim_.reset(); }
  void SetUp() override {
    sim_->reset();
    platform::install_curl_transport();
    // The port is part of the domain given here, so login_host can stand unchanged in the Host and
    // Origin lines.
    settings = Settings::for_domain(sim_->domain() + ":" + std::to_string(sim_->port()));
    web::session_cookies().set("");
  }
  void TearDown() override { web::session_cookies().set(""); }

  static SimProcess& sim() { return *sim_; }
  Settings settings;

 private:
  static inline std::unique_ptr<SimProcess> sim_;
};

TEST_F(AccountLoginSim, TheRequestAsTheSiteReceivesIt) {
  const std::string home = "http%3A%2F%2Fwww." + sim().domain() + "%3A" + std::to_string(sim().port()) + "%2F";
  const struct {
    const char* name;  // UTF-8
    const char* password;
    // Expected in UTF-8 although post_login is given GBK: 张 becomes %E5%BC%A0. A space becomes
    // %20, not a plus, and the underscore %5F, while hyphen and dot stay as they are.
    std::string body;
  } cases[] = {
      {"", "", "username=&password=&vcode=&remember=1&to=" + home},
      {"张三 x", "a&b=c d_e",
       "username=%E5%BC%A0%E4%B8%89%20x&password=a%26b%3Dc%20d%5Fe&vcode=&remember=1&to=" + home},
      {"a-b.c", "p", "username=a-b.c&password=p&vcode=&remember=1&to=" + home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim().clear_log();
    // Resets what the previous row's login left behind; otherwise its trial_sid would show up in
    // this row's Cookie line.
    web::session_cookies().set("pre=1");
    post_login(gbk(c.name), gbk(c.password), settings);
    const auto requests = sim().requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_TRUE(std::regex_match(r.request_line(), std::regex("POST /check/\\?_[0-9]{13} HTTP/1\\.1")))
        << r.request_line();
    const std::string url = "http://" + settings.login_host + r.target();
    // Compared as one string, so the order and spelling of the lines count and an extra line
    // fails. Content-Length counts the escaped body.
    EXPECT_EQ(r.header_block(), "Host: " + settings.login_host +
                                    "\r\nUser-Agent: " + web::default_user_agent +
                                    "\r\nConnection: keep-alive\r\nAccept: */*\r\nOrigin: http://" +
                                    settings.login_host +
                                    "\r\nX-Requested-With: XMLHttpRequest\r\n"
                                    "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n"
                                    "Referer: http://" +
                                    settings.login_host +
                                    "/\r\nAccept-Language: zh-cn\r\nCookie: pre=1\r\nContent-Length: " +
                                    std::to_string(c.body.size()) + "\r\n");
    EXPECT_EQ(r.body(), c.body);
  }
}

TEST_F(AccountLoginSim, OutcomesFromTheSiteAndTheSessionTheyLeave) {
  const struct {
    const char* name;
    const char* password;
    const char* outcome;
    bool session;
  } cases[] = {
      {"demo", "wrong", "密码错误", false},
      {"nobody", "demo", "登陆失败", false},
      {"张三 x", "a&b=c d_e", "登陆成功", true},
      {"demo", "demo", "登陆成功", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web::session_cookies().set("keep=1");
    EXPECT_EQ(post_login(gbk(c.name), gbk(c.password), settings), gbk(c.outcome));
    const std::string cookies = web::session_cookies().copy_for(true);
    EXPECT_EQ(cookies.find("trial_sid=") != std::string::npos, c.session) << cookies;
    EXPECT_NE(cookies.find("keep=1"), std::string::npos) << cookies;
  }

  // The next request that acts as the member carries the new session.
  sim().clear_log();
  web::fetch_page(
      web::get("http://www." + sim().domain() + ":" + std::to_string(sim().port()) + "/", &web::session_cookies()));
  const auto requests = sim().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].header("Cookie").find("trial_sid="), std::string::npos);
}

TEST_F(AccountLoginSim, AFailedRequestIsAFailedLogin) {
  sim().add_fault("kind=drop&host=login");
  EXPECT_EQ(post_login(gbk("demo"), gbk("demo"), settings), gbk("登陆失败"));
  sim().clear_faults();
  sim().add_fault("kind=status&code=500&host=login");
  EXPECT_EQ(post_login(gbk("demo"), gbk("demo"), settings), gbk("登陆失败"));
  EXPECT_EQ(web::session_cookies().copy_for(true), "");
}

}  // namespace
}  // namespace tp::site

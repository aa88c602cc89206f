// The account login's exchange against a transport that answers at once.
#include "site/account_login.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http_transport.h"
#include "web/cookies.h"
#include "web/text/gbk_literal.h"

namespace tp::site {
namespace {

const Settings settings = Settings::for_domain("trial.test:8080");

// One answer for every request.
class OneAnswer : public platform::HttpTransport {
 public:
  explicit OneAnswer(platform::HttpResponse answer) : answer_(std::move(answer)) {}
  platform::HttpResponse perform(const platform::HttpRequest&) override { return answer_; }

 private:
  platform::HttpResponse answer_;
};

// The answer's cookies join the session whatever the outcome: a refused
// login's cookies too.
TEST(AccountLoginExchange, AFailedLoginsCookiesAreStillMerged) {
  OneAnswer transport({true, "HTTP/1.1 200 OK\r\nSet-Cookie: fresh=1; Path=/\r\n\r\n",
                       "{\"success\":false,\"code\":\"WRONG_PASSWORD\"}"});
  platform::set_http_transport(&transport);
  web::session_cookies().set("old=1");
  EXPECT_EQ(post_login("demo", "wrong", settings), web::gbk("密码错误"));
  EXPECT_EQ(web::session_cookies().copy(), "fresh=1; old=1");
  platform::set_http_transport(nullptr);
  web::session_cookies().set("");
}

}  // namespace
}  // namespace tp::site

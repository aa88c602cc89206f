// The account login: the caption of each answer, and the exchange against a
// transport that answers at once.
#include "site/account_login.h"

#include <gtest/gtest.h>

#include <string>

#include "transport/http_transport.h"
#include "web/cookies.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"

namespace tp::site {
namespace {

using codepage::gbk;

const Settings settings = Settings::for_domain("trial.test:8080");

TEST(LoginOutcome, FromTheAnswerUpToItsFirstNul) {
  using namespace std::string_literals;
  const struct {
    std::string answer;
    const char* outcome;
  } cases[] = {
      {R"({"success":true,"msg":"ok"})", "登陆成功"},
      {R"({"success":false,"code":"WRONG_PASSWORD"})", "密码错误"},
      {R"({"success":false,"code":"NO_SUCH_USER"})", "登陆失败"},
      {R"({"code":"WRONG_PASSWORD","success":true})", "登陆成功"},  // both: success first
      {R"({"Success":true})", "登陆失败"},
      {R"({"success":false,"code":"wrong_password"})", "登陆失败"},
      {"{\"x\":1}\0\"success\":true"s, "登陆失败"},
      {"", "登陆失败"},
      {"<html>500 Internal Server Error</html>", "登陆失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(login_outcome(web::text_of_bytes(c.answer)), gbk(c.outcome));
  }
}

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
  EXPECT_EQ(post_login("demo", "wrong", settings), gbk("密码错误"));
  EXPECT_EQ(web::session_cookies().copy_for(true), "fresh=1; old=1");
  platform::set_http_transport(nullptr);
  web::session_cookies().set("");
}

}  // namespace
}  // namespace tp::site

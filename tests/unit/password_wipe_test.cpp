// Where the account login's password goes in this program's own memory: every
// heap block that held it is overwritten before it is freed. Every block the
// process frees is watched, by malloc or by new (freed_blocks.h), so this test
// is a program of its own; a freed block that still holds a copy is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "freed_blocks.h"
#include "transport/http_transport.h"
#include "platform/run.h"
#include "platform/secret.h"
#include "shell/login_group.h"
#include "site/account_login.h"
#include "site/list_schema.h"
#include "support/memory_controls.h"
#include "web/cookies.h"
#include "codepage/gbk_literal.h"
#include "web/text/url.h"

namespace {

namespace freed_blocks = tp::testing::freed_blocks;

// Long enough to live on the heap in every copy; "密码" makes its UTF-8 and
// encoded forms differ from the typed GBK one. Every form holds the letters.
constexpr char kPassword[] = "hunter2-and-some-more-letters-\xC3\xDC\xC2\xEB";
constexpr char kLetters[] = "hunter2-and-some-more-letters-";
constexpr char kPasswordEncoded[] = "hunter2-and-some-more-letters-%E5%AF%86%E7%A0%81";

}  // namespace

namespace tp::site {
namespace {

// Answers a refusal after checking that the password did go out.
class Refuses : public platform::HttpTransport {
 public:
  platform::HttpResponse perform(const platform::HttpRequest& request) override {
    sent_password = request.body.find(kPasswordEncoded) != std::string::npos;
    return {true, "HTTP/1.1 200 OK\r\n\r\n", "{\"success\":false,\"code\":\"WRONG_PASSWORD\"}"};
  }
  bool sent_password = false;
};

// The watch itself: a block freed with the letters in it is counted, one
// freed after a wipe is not, whether it came from malloc or from new.
TEST(PasswordWipe, TheWatchCountsABlockFreedUnwiped) {
  freed_blocks::watch(kLetters, sizeof kLetters - 1);
  char* volatile kept = static_cast<char*>(std::malloc(64));
  std::memcpy(kept, kPassword, sizeof kPassword);
  std::free(kept);
  const auto on_heap = [] {
    auto* text = new std::string;
    text->reserve(64);
    text->append(kPassword);
    return text;
  };
  delete on_heap();
  std::string* wiped = on_heap();
  platform::wipe(*wiped);
  delete wiped;
  EXPECT_EQ(freed_blocks::stop(), 2);
}

TEST(PasswordWipe, NoFreedBlockOfTheLoginHoldsThePassword) {
  const Settings settings = Settings::for_domain("trial.test:8080");
  Refuses transport;
  platform::set_http_transport(&transport);
  int unwiped = 0;
  {
    testing::MemoryControls controls;
    controls[std::string(names::user_edit)].text = "demo";
    controls[std::string(names::password_edit)].text = kPassword;
    freed_blocks::watch(kLetters, sizeof kLetters - 1);
    {
      platform::Run run;
      auto task = shell::account_login(controls, settings);
      task(controls, run);
    }
    unwiped = freed_blocks::stop();
    EXPECT_EQ(controls[std::string(names::login_state_label)].text,
              codepage::gbk(texts::login_state_prefix) + codepage::gbk(texts::login_wrong_password));
  }
  platform::set_http_transport(nullptr);
  web::session_cookies().set("");
  EXPECT_TRUE(transport.sent_password);
  EXPECT_EQ(unwiped, 0) << "freed blocks that still held the password";
}

}  // namespace
}  // namespace tp::site

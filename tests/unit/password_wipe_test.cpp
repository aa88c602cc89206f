// Where the account login's password goes in this program's own memory: every
// heap block that held it is overwritten before it is freed. The process's
// operator new and delete are replaced here, so this test is a program of its
// own; a freed block that still holds a copy is remembered.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/http_transport.h"
#include "platform/run.h"
#include "site/account_login.h"
#include "site/list_schema.h"
#include "platform/memory_controls.h"
#include "web/cookies.h"
#include "web/text/gbk_literal.h"
#include "web/text/url.h"

namespace {

// Long enough to live on the heap in every copy; "密码" makes its UTF-8 and
// encoded forms differ from the typed GBK one. Every form holds the letters.
constexpr char kPassword[] = "hunter2-and-some-more-letters-\xC3\xDC\xC2\xEB";
constexpr char kLetters[] = "hunter2-and-some-more-letters-";
constexpr char kPasswordEncoded[] = "hunter2-and-some-more-letters-%E5%AF%86%E7%A0%81";

std::atomic<bool> watching{false};
std::atomic<int> unwiped{0};

void check_freed(void* block, std::size_t size) {
  if (block && watching.load(std::memory_order_relaxed) &&
      memmem(block, size, kLetters, sizeof kLetters - 1) != nullptr)
    unwiped.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// GCC sees malloc in new and free in delete once they are inlined, and takes
// that pairing for a mismatch; it is the replacement's whole point.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  check_freed(p, p ? malloc_usable_size(p) : 0);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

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

TEST(PasswordWipe, NoFreedBlockOfTheLoginHoldsThePassword) {
  const Settings settings = Settings::for_domain("trial.test:8080");
  Refuses transport;
  platform::set_http_transport(&transport);
  {
    platform::MemoryControls controls;
    controls[std::string(names::user_edit)].text = "demo";
    controls[std::string(names::password_edit)].text = kPassword;
    watching = true;
    {
      platform::Run run;
      auto task = account_login(controls, settings);
      task(controls, run);
    }
    watching = false;
    EXPECT_EQ(controls[std::string(names::login_state_label)].text,
              web::gbk(texts::login_state_prefix) + web::gbk(texts::login_wrong_password));
  }
  platform::set_http_transport(nullptr);
  web::session_cookies().set("");
  EXPECT_TRUE(transport.sent_password);
  EXPECT_EQ(unwiped.load(), 0) << "freed blocks that still held the password";
}

}  // namespace
}  // namespace tp::site

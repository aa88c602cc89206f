// The password typed into the window's password field goes through the
// toolkit's UTF-8 copy and the program's own copies on its way to the site;
// every heap block that held it is overwritten before it is freed. All of
// this program's free() is watched (see freed_blocks.h): this file is the one
// of tp_gui_tests that includes it.
#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/login_group.h"
#include "freed_blocks.h"
#include "gui_support.h"
#include "transport/http_transport.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "site/account_login.h"
#include "site/list_schema.h"
#include "web/cookies.h"
#include "codepage/gbk_literal.h"

namespace tp::shell {
namespace {

namespace freed_blocks = testing::freed_blocks;
using codepage::gbk;

// Typed as letters, then "密码" committed by an input method, as a member
// types it. Every form of it (UTF-8, GBK, encoded) holds the letters.
constexpr char kLetters[] = "hunter2-and-some-more-letters-";
constexpr char kEncoded[] = "hunter2-and-some-more-letters-%E5%AF%86%E7%A0%81";

// Answers a refusal after checking that the password did go out.
class Refuses : public platform::HttpTransport {
 public:
  platform::HttpResponse perform(const platform::HttpRequest& request) override {
    if (request.body.find(kEncoded) != std::string::npos) sent_password = true;
    return {true, "HTTP/1.1 200 OK\r\n\r\n", "{\"success\":false,\"code\":\"WRONG_PASSWORD\"}"};
  }
  std::atomic<bool> sent_password{false};
};

// The watch in this program: a toolkit buffer freed with the letters in it
// is counted, one freed after a wipe is not.
TEST(LoginPasswordWipe, TheWatchCountsAToolkitBufferFreedUnwiped) {
  freed_blocks::watch(kLetters, sizeof kLetters - 1);
  {
    QByteArray kept = QString::fromUtf8(kLetters).toUtf8();
    QByteArray wiped = QString::fromUtf8(kLetters).toUtf8();
    explicit_bzero(wiped.data(), static_cast<std::size_t>(wiped.size()));
  }
  EXPECT_EQ(freed_blocks::stop(), 1);
}

TEST(LoginPasswordWipe, NoFreedBlockHoldsThePasswordTypedIntoTheWindow) {
  Refuses transport;
  platform::set_http_transport(&transport);
  const site::Settings settings = site::Settings::for_domain("trial.test:8080");
  MainWindowHooks hooks;
  hooks.open = [](const std::string&) {};
  hooks.account_login = [settings](platform::Controls& c) { return shell::account_login(c, settings); };
  auto* window = new MainWindow(std::move(hooks));
  window->show();
  // The window keeps the login group disabled; enabled here only to use it.
  window->control("分组框5")->setEnabled(true);
  for (const char* name : {site::names::user_edit, site::names::password_edit, site::names::login_button}) {
    window->control(name)->setEnabled(true);
  }
  auto* user = qobject_cast<QLineEdit*>(window->control(site::names::user_edit));
  auto* password = qobject_cast<QLineEdit*>(window->control(site::names::password_edit));
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  QTest::keyClicks(user, QStringLiteral("demo"));
  password->setFocus();
  QTest::keyClicks(password, QString::fromLatin1(kLetters));
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("密码"));
  QApplication::sendEvent(password, &commit);
  ASSERT_EQ(password->text(), QString::fromUtf8(kLetters) + QString::fromUtf8("密码"));

  freed_blocks::watch(kLetters, sizeof kLetters - 1);
  qobject_cast<QAbstractButton*>(window->control(site::names::login_button))->click();
  const bool over = testing::wait_until([&] { return !window->login_running(); });
  const int unwiped = freed_blocks::stop();

  EXPECT_TRUE(over);
  EXPECT_TRUE(transport.sent_password);
  EXPECT_EQ(window->controls().text(site::names::login_state_label),
            gbk(site::texts::login_state_prefix) + gbk(site::texts::login_wrong_password));
  EXPECT_EQ(unwiped, 0) << "freed blocks that still held the password";
  delete window;
  platform::set_http_transport(nullptr);
  web::session_cookies().set("");
}

}  // namespace
}  // namespace tp::shell

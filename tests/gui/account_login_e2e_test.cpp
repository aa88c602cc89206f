// The login button in the window against the simulator. The window keeps the
// login group disabled; this test enables the button only to press it.
#include <gtest/gtest.h>

#include "shell/login_group.h"
#include "sim_window.h"
#include "site/account_login.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::testing {
namespace {

using codepage::gbk;

class AccountLoginE2eTest : public SimWindowTest {
 protected:
  void open() {
    start({"--pages", "1", "--per-page", "1"}, [](shell::MainWindowHooks& hooks, const site::Settings& s) {
      hooks.account_login = [s](platform::Controls& c) { return shell::account_login(c, s); };
    });
  }
};

TEST_F(AccountLoginE2eTest, TheButtonShowsTheLoginUnderWayThenItsOutcome) {
  open();
  for (const char* name : {"分组框5", site::names::user_edit, site::names::password_edit, site::names::login_button, site::names::login_state_label}) {
    EXPECT_FALSE(window->control(name)->isEnabled()) << name;
  }
  EXPECT_EQ(c().text(site::names::login_state_label), gbk("状态：未登陆"));
  window->control("分组框5")->setEnabled(true);
  for (const char* name : {site::names::user_edit, site::names::password_edit, site::names::login_button}) window->control(name)->setEnabled(true);

  const struct {
    const char* password;
    const char* caption;
  } cases[] = {{"nope", "状态：密码错误"}, {"demo", "状态：登陆成功"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.password);
    sim->add_fault("kind=delay&ms=300&host=login&times=1");
    c().set_text(site::names::user_edit, "demo");
    c().set_text(site::names::password_edit, k.password);
    press(shell::names::login_button);
    // At once, while the site has not answered.
    EXPECT_EQ(c().text(site::names::login_state_label), gbk("状态：正在登陆"));
    ASSERT_TRUE(wait_until([&] { return !window->login_running(); }, 10000));
    EXPECT_EQ(c().text(site::names::login_state_label), gbk(k.caption));
  }
  EXPECT_NE(web::session_cookies().copy_for(true).find("trial_sid="), std::string::npos);
}

}  // namespace
}  // namespace tp::testing

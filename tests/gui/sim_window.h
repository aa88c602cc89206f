// The real main window wired to a simulator of the site on a free port: the
// fixture of the end-to-end tests.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gui_support.h"
#include "transport/curl_transport.h"
#include "toolkit/persistent_cookie_store.h"
#include "toolkit/part_status_bar.h"
#include "shell/main_window.h"
#include "shell/trust_notices.h"
#include "shell/window_layout.h"
#include "site/account_login.h"
#include "site/site_settings.h"
#include "testing/sim_process.h"
#include "web/cookies.h"
#include "web/page_request.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::testing {

using trialsim::testing::LoggedRequest;

// One request with what differs between two runs of the same steps masked:
// the scheme, the port, session values and cache keys (32 hex digits), time
// stamps, and the length of a body compared whole.
inline std::string masked_request(const LoggedRequest& r, int port) {
  std::string text = r.request_line() + "\n" + r.header_block() + "\n" + r.body();
  text = std::regex_replace(text, std::regex("https?(://|%3A%2F%2F)"), "SCHEME$1");
  text = std::regex_replace(text, std::regex("(:|%3A)" + std::to_string(port) + "\\b"), "$1PORT");
  text = std::regex_replace(text, std::regex("Content-Length: [0-9]+"), "Content-Length: N");
  text = std::regex_replace(text, std::regex("[0-9a-f]{32}"), "KEY");
  text = std::regex_replace(text, std::regex("_[0-9]{13}"), "_TIME");
  return text;
}

class SimWindowTest : public ::testing::Test {
 protected:
  // Starts the simulator with `sim_args` and opens the window; `hooks` gets
  // the site's settings to bind its handlers to.
  void start(std::vector<std::string> sim_args,
             const std::function<void(shell::MainWindowHooks&, const site::Settings&)>& bind) {
    sim = std::make_unique<trialsim::testing::SimProcess>(std::move(sim_args));
    // A simulator behind TLS is an https site; `ca_file`, when set, is the
    // authority the test trusts.
    settings = site::Settings::for_domain(sim->scheme() + "://" + sim->domain() + ":" + std::to_string(sim->port()));
    settings.ca_file = ca_file;
    store = std::make_unique<platform::qt::PersistentCookieStore>(dir.filePath(QStringLiteral("cookies")));
    platform::set_system_cookie_store(store.get());
    platform::install_curl_transport();
    platform::set_trusted_authorities(settings.ca_file);
    shell::install_trust_notices();
    web::session_cookies().set("");
    shell::MainWindowHooks hooks;
    hooks.open = [](const std::string&) {};
    bind(hooks, settings);
    window = new shell::MainWindow(std::move(hooks));
    window->show();
  }
  void TearDown() override {
    delete window.data();
    EXPECT_TRUE(platform::LiveWorkers::wait_all(std::chrono::seconds(10)));
    platform::set_system_cookie_store(nullptr);
    platform::set_trusted_authorities("");
    platform::set_trust_failure_listener({});
    web::session_cookies().set("");
  }

  platform::Controls& c() { return window->controls(); }
  void press(const char* button) { qobject_cast<QAbstractButton*>(window->control(button))->click(); }
  std::string status(int part) {
    auto* bar = static_cast<platform::qt::PartStatusBar*>(window->control(shell::names::status_bar));
    return codepage::utf8_to_gbk(bar->part(part)->text().toStdString());
  }

  // Logs the member in by the site's script login, as the login window would
  // leave the session: its cookies in the session text.
  void log_in(const std::string& user = "demo", const std::string& password = "demo") {
    site::post_login(codepage::utf8_to_gbk(user), codepage::utf8_to_gbk(password), settings);
    ASSERT_NE(web::session_cookies().copy_for(true).find("trial_sid="), std::string::npos);
  }

  // Collects with the window's settings as they stand; the rows collected.
  int collect() {
    press(shell::names::collect_button);
    EXPECT_TRUE(wait_until([&] { return !window->collect_running(); }, 60000));
    return c().row_count(shell::names::item_list);
  }

  // The whole header block of a request made without extra headers: the
  // default lines in their order, then the cookies it carried, if any.
  std::string default_header_block(const LoggedRequest& r) const {
    const std::string host = r.header("Host");
    const std::string cookie = r.header("Cookie");
    std::string block = "Host: " + host + "\r\nUser-Agent: " + web::default_user_agent +
                        "\r\nAccept: */*\r\nReferer: " + sim->scheme() + "://" + host + r.target() +
                        "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    if (!cookie.empty()) block += "Cookie: " + cookie + "\r\n";
    if (r.method() == "POST") block += "Content-Length: " + std::to_string(r.body().size()) + "\r\n";
    return block;
  }

  std::vector<LoggedRequest> requests_since(long seq) const {
    std::vector<LoggedRequest> out;
    for (auto& r : sim->requests()) {
      if (r.seq > seq) out.push_back(std::move(r));
    }
    return out;
  }
  long last_seq() const {
    const auto all = sim->requests();
    return all.empty() ? 0 : all.back().seq;
  }

  QTemporaryDir dir;
  std::string ca_file;  // set before start() to trust a test authority
  std::unique_ptr<trialsim::testing::SimProcess> sim;
  site::Settings settings;
  std::unique_ptr<platform::qt::PersistentCookieStore> store;
  QPointer<shell::MainWindow> window;
};

}  // namespace tp::testing

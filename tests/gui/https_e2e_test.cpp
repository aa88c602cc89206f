// The window on a site served over https, against the simulator behind TLS:
// the same requests as on the http site apart from the scheme, every
// certificate verified, a refused one told, and no Secure cookie over http.
#include <gtest/gtest.h>

#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "toolkit/item_list_view.h"
#include "shell/site_hooks.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/list_schema.h"
#include "site/site_address.h"
#include "sim_window.h"
#include "testing/test_pki.h"

namespace tp::testing {
namespace {

constexpr const char* list = shell::names::item_list;

class HttpsE2eTest : public SimWindowTest {
 protected:
  void SetUp() override { pki = trialsim::testing::make_test_pki(dir.path().toStdString()); }

  // The window's own handlers on the site, over TLS with `cert` when given.
  void open(const trialsim::testing::CertFiles* cert, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--pages", "1", "--per-page", "6", "--seed", "3"};
    if (cert) args.insert(args.end(), {"--tls", cert->cert, cert->key});
    args.insert(args.end(), extra.begin(), extra.end());
    ca_file = pki.ca;
    start(args, [](shell::MainWindowHooks& hooks, const site::Settings& s) {
      shell::MainWindowHooks bound = shell::site_hooks(s);
      hooks.collect = bound.collect;
      hooks.apply = bound.apply;
      hooks.show_item_detail = bound.show_item_detail;
    });
  }

  auto* view() { return qobject_cast<platform::qt::ItemListView*>(window->control(list)); }
  void show_detail(int row) {
    ASSERT_TRUE(wait_until([&] { return view()->model()->rowCount() == c().row_count(list); }));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {},
                      view()->visualRect(view()->model()->index(row, 1)).center());
    ASSERT_TRUE(wait_until([&] { return !window->detail_running(); }, 30000));
  }
  void apply_all() {
    for (int row = 0; row < c().row_count(list); ++row) c().set_row_checked(list, row, true);
    c().set_text(shell::names::interval_edit, "0");
    press(shell::names::apply_button);
    ASSERT_TRUE(wait_until([&] { return !window->apply_running(); }, 60000));
  }
  // The member's steps: the account login, a collection, one detail, and an
  // application for every row.
  std::vector<std::string> member_steps() {
    log_in();
    EXPECT_EQ(collect(), 6);
    show_detail(2);
    apply_all();
    const std::string applications = sim->control("GET", "/__sim/applications").body;
    EXPECT_EQ(std::count(applications.begin(), applications.end(), '\n'), 6) << applications;
    std::vector<std::string> out;
    for (const LoggedRequest& r : sim->requests()) out.push_back(masked_request(r, sim->port()));
    return out;
  }
  std::string status_message() {
    return qobject_cast<QStatusBar*>(window->control(shell::names::status_bar))->currentMessage().toStdString();
  }

  trialsim::testing::TestPki pki;
};

TEST_F(HttpsE2eTest, TheSameRequestsAsOverHttpApartFromTheScheme) {
  open(nullptr);
  const std::vector<std::string> plain = member_steps();
  TearDown();
  window.clear();

  open(&pki.good);
  EXPECT_EQ(settings.scheme, "https");
  const std::vector<std::string> secure = member_steps();
  ASSERT_EQ(secure.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(secure[i], plain[i]) << "request " << i;
  for (const LoggedRequest& r : sim->requests()) EXPECT_TRUE(r.tls) << r.request_line();
  // The session cookie came Secure over https, and went along all the same.
  EXPECT_NE(web::session_cookies().copy_for(true).find("trial_sid="), std::string::npos);
  EXPECT_EQ(web::session_cookies().copy_for(false).find("trial_sid="), std::string::npos);
}

// Each certificate the program must not trust: refused before a request,
// the member told which host and why, no row listed.
TEST_F(HttpsE2eTest, ACertificateNotToTrustIsRefusedAndSaid) {
  const struct {
    const char* what;
    const trialsim::testing::CertFiles& cert;
    const char* says;
  } cases[] = {
      {"expired", pki.expired, "has expired"},
      {"not yet valid", pki.not_yet_valid, "is not yet valid"},
      {"another host's", pki.other_name, "is another host's"},
      {"an unknown authority's", pki.unknown_authority, "is from an unknown authority"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    open(&k.cert);
    EXPECT_EQ(collect(), 0);
    const std::string said = status_message();
    EXPECT_NE(said.find("the certificate of list." + sim->domain()), std::string::npos) << said;
    EXPECT_NE(said.find(k.says), std::string::npos) << said;
    EXPECT_TRUE(sim->requests().empty());
    // Refused in the handshake, or right after it by the host name's match:
    // either way no request.
    const std::string info = sim->control("GET", "/__sim/info").body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("\"failed_handshakes\":([0-9]+),\"handshakes_without_request\":([0-9]+)")));
    EXPECT_GT(std::stoi(m[1]) + std::stoi(m[2]), 0) << info;
    TearDown();
    window.clear();
  }
}

// An http site that answers from https: what the window fetches follows,
// and not one plain-http request carries the Secure session cookie.
TEST_F(HttpsE2eTest, AnHttpSiteMovedToHttpsGetsNoSecureCookieInTheClear) {
  open(&pki.good);
  log_in();  // over https: the session cookie is Secure
  ASSERT_EQ(sim->control("POST", "/__sim/faults?kind=to_https").status, 200);
  site::Settings plain = settings;
  plain.derive("http", sim->domain() + ":" + std::to_string(sim->port()));
  const long before = last_seq();
  EXPECT_EQ(site::fetch_list_page(site::list_page_url(plain, {}, 1), "Host: " + plain.list_host, {}).empty(), false);
  const site::ApplyResult result =
      site::apply_item("1", site::site_url(plain, plain.platinum_host, "/1.html"), plain, {});
  EXPECT_FALSE(result.succeeded);
  EXPECT_NE(result.reason.find("the site redirected the application to https://"), std::string::npos)
      << result.reason;
  int plain_requests = 0;
  for (const LoggedRequest& r : requests_since(before)) {
    if (r.tls) continue;
    ++plain_requests;
    EXPECT_EQ(r.header("Cookie").find("trial_sid"), std::string::npos) << r.request_line();
  }
  EXPECT_GE(plain_requests, 3);  // the list page, the item page, the application
}

}  // namespace
}  // namespace tp::testing

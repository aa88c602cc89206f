// What a setting's value may be: hosts, addresses, and the words that tell
// the item kinds apart.
#include <gtest/gtest.h>

#include <string>

#include "site/site_settings.h"

namespace tp::site {
namespace {

TEST(SettingProblem, HostsAndAddresses) {
  struct Case {
    const char* key;
    std::string value;
    const char* problem;  // a part of the problem's text; nullptr when the value will do
  };
  const Case cases[] = {
      {"list_host", "list.example.com", nullptr},
      {"list_host", "list.example.com:8080", nullptr},
      {"list_host", "list.example.com:1", nullptr},
      {"list_host", "list.example.com:65535", nullptr},
      {"list_host", "[::1]:8080", nullptr},
      {"list_host", "", "is empty"},
      {"list_host", "list.example.com/", "\"/\""},
      {"list_host", "list.example.com/path", "\"/\""},
      {"list_host", "list example.com", "space"},
      {"list_host", "list.example.com\t", "control"},
      {"list_host", std::string("list\x7f.com"), "control"},
      {"list_host", "list.example.com:0", "port"},
      {"list_host", "list.example.com:65536", "port"},
      {"list_host", "list.example.com:", "port"},
      {"list_host", "list.example.com:80a", "port"},
      {"list_host", "list.example.com:-1", "port"},
      {"list_host", "list.example.com:000080", "port"},
      {"list_host", ":8080", "no host name"},
      {"list_host", "[::1", "\"[\""},
      {"login_host", "login.example.com:99999", "port"},
      {"detail_host", "detail.example.com", nullptr},
      {"detail_host", "item.example.com", "\"detail\""},
      {"brand_host", "brand.example.com", nullptr},
      {"brand_host", "shop.example.com", "\"brand\""},
      {"platinum_host", "vip.example.com", nullptr},
      {"platinum_host", "vip.detail.example.com", "\"detail\" or \"brand\""},
      {"platinum_host", "brandvip.example.com", "\"detail\" or \"brand\""},
      {"site_home_url", "http://www.example.com/", nullptr},
      {"site_home_url", "https://www.example.com:8443/a?b#c", nullptr},
      {"cookie_site_url", "HTTP://example.com", nullptr},
      {"cookie_site_url", "http://example.com", nullptr},
      {"home_page_url", "ftp://www.example.com/", "http"},
      {"home_page_url", "www.example.com", "http"},
      {"home_page_url", "javascript:alert(1)", "http"},
      {"session_cookie", "trial_sid", nullptr},
      {"session_cookie", "", "is empty"},
      {"session_cookie", "a b", "space"},
      {"session_cookie", "sid=1", "="},
      {"session_cookie", "sid;", "="},
      {"home_page_url", "http://", "empty"},
      {"home_page_url", "http:///path", "empty"},
      {"home_page_url", "http://www.example.com:0/", "port"},
      {"home_page_url", "http://www.example.com/a b", "space"},
      {"home_page_url", "http://www.example.com/\r\nX: 1", "control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    const std::string problem = setting_problem(c.key, c.value);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(SettingProblem, EveryDomainsSettingsWillDo) {
  for (const char* domain : {"trial.localhost:18731", "example.com", "shop.example.test:8080"}) {
    const Settings settings = Settings::for_domain(domain);
    for (const auto& key : setting_keys) {
      EXPECT_EQ(setting_problem(key.key, settings.*key.member), "") << domain << " " << key.key;
    }
  }
}

}  // namespace
}  // namespace tp::site

// What a setting's value may be: hosts, addresses, and the words that tell
// the item kinds apart.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "transport/redirect_policy.h"
#include "site/site_settings.h"
#include "web/text/url.h"

namespace tp::site {
namespace {

// setting_problem gives an empty text for a value that will do and otherwise a text naming what is
// wrong. The key matters as much as the value: detail_host has to contain the word detail, so
// item.example.com is refused there, while platinum_host may contain neither detail nor brand,
// even inside a longer label such as brandvip.
TEST(SettingProblem, HostsAndAddresses) {
  struct Case {
    const char* key;
    std::string value;
    const char* problem;  // a part of the problem's text; nullptr when the value will do
  };
  // The 253 byte limit is on the name without its port: 253 letters pass with :65535 behind them,
  // 254 letters fail alone. Port 08080 passes with its leading zero, while the six digits of
  // 000080 do not. The home address before the long run of letters is 23 bytes, so 2025 letters
  // make it 2048. Some literals are split after a hex escape because the next letter, such as the
  // c of cher, is a hex digit too and would be read as part of the escape.
  const Case cases[] = {
      {"list_host", "list.example.com", nullptr},
      {"list_host", "list.example.com:8080", nullptr},
      {"list_host", "list.example.com:1", nullptr},
      {"list_host", "list.example.com:65535", nullptr},
      {"list_host", "a_b-c.Example.COM:08080", nullptr},
      {"list_host", "127.0.0.1:8080", nullptr},
      {"list_host", std::string(253, 'a'), nullptr},
      {"list_host", std::string(253, 'a') + ":65535", nullptr},
      {"list_host", std::string(254, 'a'), "longer than 253 bytes"},
      {"login_host", "login." + std::string(140000, 'a'), "longer than 253 bytes"},
      // The transport connects to names and IPv4 addresses only.
      {"list_host", "[::1]:8080", "IPv6"},
      {"list_host", "[::1]", "IPv6"},
      {"list_host", "[]", "IPv6"},
      {"list_host", "[]:80", "IPv6"},
      {"list_host", "::1", "no host name"},
      {"list_host", "user@list.example.com", "\"@\""},
      {"list_host", "list.example.com#", "\"#\""},
      {"list_host", "list.example.com,x", "\",\""},
      {"list_host", "list.example.com?x", "\"?\""},
      {"list_host", "list\\example.com", "\"\\\""},
      {"list_host", "list.example.com:80:81", "port"},
      {"list_host", "list\x85.example.com", "not ASCII"},
      {"list_host", "b\xC3\xBC" "cher.example.com", "not ASCII"},
      {"list_host", "list..example.com", "empty label"},
      {"list_host", ".list.example.com", "empty label"},
      {"list_host", "list.example.com.", "empty label"},
      {"list_host", ".", "empty label"},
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
      {"session_cookie", "s\xC3\xAD" "d", "not ASCII"},
      {"session_cookie", std::string(300, 's'), "longer than"},
      {"session_cookie", std::string(256, 's'), nullptr},
      {"session_cookie", std::string(257, 's'), "longer than 256 bytes"},
      {"session_cookie", "sid,2", ","},
      {"session_cookie", "\"sid\"", "\""},
      {"site_home_url", "http://user@www.example.com/", "\"@\""},
      {"site_home_url", "http://[::1]:8080/", "IPv6"},
      {"site_home_url", "http://www.example.com?x=1", "\"?\""},
      {"site_home_url", "http://www.example.com/\xE4\xB8\xAD", "not ASCII"},
      {"site_home_url", "http://www.example.com/" + std::string(3000, 'a'), "longer than"},
      // 2048 bytes in all, then one more.
      {"site_home_url", "http://www.example.com/" + std::string(2025, 'a'), nullptr},
      {"site_home_url", "http://www.example.com/" + std::string(2026, 'a'), "longer than 2048 bytes"},
      {"cookie_site_url", "http://" + std::string(254, 'a'), "longer than 253 bytes"},
      {"home_page_url", "http://", "empty"},
      {"home_page_url", "http:///path", "empty"},
      {"home_page_url", "http://www.example.com:0/", "port"},
      {"home_page_url", "http://www.example.com/a b", "space"},
      {"home_page_url", "http://www.example.com/\r\nX: 1", "control"},
      {"home_page_url", "http://www.example.com/a\x7f", "control"},
  };
  for (const Case& c : cases) {
    // One value here is over 140000 bytes long, so the trace shows its first 80 bytes and tells
    // the full size beside them.
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.substr(0, 80) + " (" + std::to_string(c.value.size()) +
                 " bytes)");
    const std::string problem = setting_problem(c.key, c.value);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      // A value wrongly let through fails here as well: its problem text is empty, and no part
      // from the table can be found in an empty text.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

// What a domain gives is what naming one replaces: every host and address,
// never the session cookie's name.
TEST(SettingKeys, FromDomainMarksWhatADomainGives) {
  const Settings derived = Settings::for_domain("other.test");
  for (const auto& key : setting_keys) {
    // key.member is a pointer to a string member of Settings. The parentheses are needed because
    // the call to find binds tighter than .* does. Comparing two bools catches both mistakes: a
    // key marked from_domain whose value lacks the domain, and an unmarked key whose value holds
    // it.
    EXPECT_EQ((derived.*key.member).find("other.test") != std::string::npos, key.from_domain) << key.key;
  }
}

// Ties two rules together: what for_domain builds has to pass setting_problem under the same key,
// in its form and in the words the item hosts need. Two of the domains carry a port, which must
// end up where a host or an address may have one.
TEST(SettingProblem, EveryDomainsSettingsWillDo) {
  for (const char* domain : {"trial.localhost:18731", "example.com", "shop.example.test:8080"}) {
    const Settings settings = Settings::for_domain(domain);
    for (const auto& key : setting_keys) {
      EXPECT_EQ(setting_problem(key.key, settings.*key.member), "") << domain << " " << key.key;
    }
  }
}

// A host the settings take is one the transport connects to: the address
// the site code builds from it splits back into the same host and port, and
// both the request's host and a redirect to it are usable.
TEST(SettingProblem, AHostTheSettingsTakeIsOneTheTransportUses) {
  struct Case {
    std::string host;
    bool accepted;
  };
  const Case cases[] = {
      {"list.example.com", true},
      {"List.Example.COM:8080", true},
      {"a_b-c.example", true},
      {"127.0.0.1:1", true},
      {"localhost:65535", true},
      {std::string(253, 'x'), true},
      {std::string(250, 'x') + ".yz:80", true},
      {std::string(254, 'x'), false},
      {"[::1]:8080", false},
      {"[::1]", false},
      {"[]", false},
      {"user@list.example.com", false},
      {"list.example.com#", false},
      {"list.example.com,x", false},
      {"list.example.com?x=1", false},
      {"list.example.com;x", false},
      {"list.example.com%41", false},
      {"list\x85.example.com", false},
      {"list.\xE4\xB8\xAD.example.com", false},
      {"list..example.com", false},
      {"list.example.com:", false},
      {"list.example.com:0", false},
      {"list.example.com:65536", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.substr(0, 80) + " (" + std::to_string(c.host.size()) + " bytes)");
    const std::string problem = setting_problem("list_host", c.host);
    EXPECT_EQ(problem.empty(), c.accepted) << problem;
    // A refused host ends its case here; the steps below rely on an accepted one, which has no
    // IPv6 address, so that its first colon, if there is one, starts the port.
    if (!problem.empty()) continue;

    const std::size_t colon = c.host.find(':');
    std::string name = c.host.substr(0, colon);
    // The splitters are expected to give the host in lower case, so List.Example.COM:8080 becomes
    // list.example.com. Folding A to Z by hand keeps the expected name free of the locale.
    for (char& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    // Port 80 is the default for http when the host names none. stoi does not throw here, as an
    // accepted port is digits no greater than 65535.
    const int port = colon == std::string::npos ? 80 : std::stoi(c.host.substr(colon + 1));

    // As the site's requests are split for the transport.
    const std::string url = "http://" + c.host + "/list-1.html?type=1";
    EXPECT_EQ(web::url_host(url, false), name);
    EXPECT_EQ(web::url_port(url), port);
    EXPECT_TRUE(platform::usable_host(web::url_host(url, false)));
    EXPECT_TRUE(platform::usable_path(web::url_path(url)));

    // As a redirect to it is followed.
    platform::Target from;
    // The redirect starts from a different host, so a target that kept the old host instead of
    // taking the one in the address would be noticed.
    from.host = "other.example.com";
    const std::optional<platform::Target> to = platform::resolve_location(from, url);
    // An ASSERT, not an EXPECT, as the lines after it dereference the optional.
    ASSERT_TRUE(to.has_value());
    EXPECT_EQ(to->host, name);
    EXPECT_EQ(to->port, port);
    EXPECT_TRUE(platform::usable_host(to->host));
  }
}

// One rule turns a domain into every host and address, for the build's own
// settings and for a domain named at run time alike; the cookie name is not
// the domain's.
TEST(SiteSettings, EveryHostAndAddressDerivesFromTheDomain) {
  // The domain carries a port to show that the prefix goes in front of the name and the port stays
  // behind it, before the closing slash where there is one: example.com:81 gives
  // login.example.com:81 and, for platinum_host, vip.example.com:81. cookie_site_url gets neither
  // www nor a slash.
  const Settings s = Settings::for_domain("example.com:81");
  const struct {
    std::string Settings::*member;
    const char* value;
  } cases[] = {
      {&Settings::login_host, "login.example.com:81"},
      {&Settings::list_host, "list.example.com:81"},
      {&Settings::detail_host, "detail.example.com:81"},
      {&Settings::brand_host, "brand.example.com:81"},
      {&Settings::platinum_host, "vip.example.com:81"},
      {&Settings::site_home_url, "http://www.example.com:81/"},
      {&Settings::cookie_site_url, "http://example.com:81"},
      {&Settings::home_page_url, "http://www.example.com:81/"},
      {&Settings::session_cookie, session_cookie},
  };
  for (const auto& c : cases) EXPECT_EQ(s.*c.member, c.value);
  EXPECT_EQ(Settings().session_cookie, session_cookie);

  // The build's own settings come from its domain by the same rule, but for
  // what it set apart.
  const Settings built = Settings::for_domain(site_domain);
  for (const SettingKey& k : setting_keys) {
    SCOPED_TRACE(std::string(k.key));
    // An empty k.built means the build set nothing apart for this key, so the default must equal
    // what site_domain gives; otherwise it must equal k.built itself. The std::string around it
    // gives both arms of the choice one type.
    EXPECT_EQ(Settings().*k.member, k.built.empty() ? built.*k.member : std::string(k.built));
  }
}

}  // namespace
}  // namespace tp::site

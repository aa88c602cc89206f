#include "web/text/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/gbk_literal.h"

namespace tp::web {
using codepage::gbk;
namespace {

TEST(UrlEncode, BytesAndOptions) {
  struct Case {
    std::string text;
    bool keep_unreserved, as_utf8;
    std::string want;
  };
  const std::vector<Case> cases = {
      {gbk("中"), true, true, "%E4%B8%AD"},
      {gbk("中"), true, false, "%D6%D0"},
      {"a b/c", true, false, "a%20b%2Fc"},
      {"a-b", false, false, "%61%2D%62"},
      {"", true, true, ""},
      {"Az09-._~*+", true, false, "Az09-.%5F%7E%2A%2B"},
      {"\n", true, false, "%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_encode(c.text, c.keep_unreserved, c.as_utf8), c.want) << c.text;
  }
}

TEST(UrlSplitters, Table) {
  const struct {
    const char* url;
    const char* host;
    const char* host_and_port;
    int port;
    const char* path;
    bool secure;
  } cases[] = {
      {"https://detail.trial.localhost:8443/x?y=1", "detail.trial.localhost", "detail.trial.localhost:8443",
       8443, "/x?y=1", true},
      {"http://detail.trial.localhost", "detail.trial.localhost", "detail.trial.localhost", 80, "/", false},
      // The port follows the last colon of the host.
      {"http://[::1]:8080/x", "[", "[::1]:8080", 8080, "/x", false},
      {"http://a:b:8080/x", "a", "a:b:8080", 8080, "/x", false},
      {"https://detail.trial.localhost", "detail.trial.localhost", "detail.trial.localhost", 443, "/", true},
      {"HTTPS://Detail.Trial.LOCALHOST/Item/A.html", "detail.trial.localhost", "detail.trial.localhost", 443,
       "/Item/A.html", true},
      {"http://DETAIL.trial.localhost:81/a", "detail.trial.localhost", "detail.trial.localhost:81", 81, "/a",
       false},
      // A query straight after the host belongs to the host.
      {"http://detail.trial.localhost?x=1", "detail.trial.localhost?x=1", "detail.trial.localhost?x=1", 80,
       "/", false},
      // ... unless a port comes first: the host is cut at the colon, the port
      // read up to the first non-digit.
      {"http://127.0.0.1:8080?x=1", "127.0.0.1", "127.0.0.1:8080?x=1", 8080, "/", false},
      {"detail.trial.localhost/a", "detail.trial.localhost", "detail.trial.localhost", 80, "/a", false},
      {"http://web.localhost:abc/x", "web.localhost", "web.localhost:abc", 0, "/x", false},
      {"http://web.localhost/a/b?c=/d#f", "web.localhost", "web.localhost", 80, "/a/b?c=/d#f", false},
      // The host is searched from the start of the address, so a host that
      // occurs inside the scheme finds the scheme's "//".
      {"http://h/", "h", "h", 80, "//h/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_host(c.url, false), c.host);
    EXPECT_EQ(url_host(c.url, true), c.host_and_port);
    EXPECT_EQ(url_port(c.url), c.port);
    EXPECT_EQ(url_path(c.url), c.path);
    EXPECT_EQ(is_secure_url(c.url), c.secure);
  }
}

TEST(UrlSplitters, PathIsFoundAfterTheHostWhateverItsCase) {
  // The host is searched in the address with case ignored, so the path's own
  // "/" before it cannot be taken.
  EXPECT_EQ(url_path("http://SITE.trial.localhost/site/x"), "/site/x");
  EXPECT_EQ(url_path("http://a.localhost:8080/P?q=A/B"), "/P?q=A/B");
}

}  // namespace
}  // namespace tp::web

// Where a redirect goes and what goes along, decided without a server.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/curl/redirect_policy.h"

namespace tp::platform {
namespace {

// Leaves url unset; the addresses expected from resolve_location below follow from scheme, host,
// port and path alone.
Target target(std::string host, int port, std::string path, bool secure = false) {
  Target t;
  t.secure = secure;
  t.host = std::move(host);
  t.port = port;
  t.path = std::move(path);
  return t;
}

TEST(RedirectPolicy, TheTargetALocationNames) {
  const Target from = target("list.trial.test", 8080, "/a/list-1.html?x=1");
  struct Case {
    const char* location;
    std::optional<std::string> url;  // nullopt: not compared
    bool secure = false;
    const char* host = "";
    int port = 0;
    const char* path = "";
  };
  // A relative name replaces the last segment of the base path and drops its query: from
  // "/a/list-1.html?x=1", "list-2.html?y=2" leads to "/a/list-2.html?y=2". A location starting
  // with two slashes keeps the scheme but not the port. The fragment is cut off, and the host is
  // lowered while url keeps its capitals. Schemes other than http and https give no target.
  const Case cases[] = {
      {"/list-2.html", "http://list.trial.test:8080/list-2.html", false, "list.trial.test", 8080, "/list-2.html"},
      {"list-2.html?y=2", "http://list.trial.test:8080/a/list-2.html?y=2", false, "list.trial.test", 8080,
       "/a/list-2.html?y=2"},
      {"http://WWW.Trial.Test/", "http://WWW.Trial.Test/", false, "www.trial.test", 80, "/"},
      {"https://vip.trial.test/x#frag", "https://vip.trial.test/x", true, "vip.trial.test", 443, "/x"},
      {"//detail.trial.test:81/7.html", "http://detail.trial.test:81/7.html", false, "detail.trial.test", 81,
       "/7.html"},
      {"/a b.html", std::nullopt, false, "list.trial.test", 8080, "/a%20b.html"},
      {"ftp://files.trial.test/x", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const std::optional<Target> to = resolve_location(from, c.location);
    // No host expected: the location names no hop.
    if (c.host[0] == '\0') {
      EXPECT_FALSE(to.has_value());
      continue;
    }
    ASSERT_TRUE(to.has_value());
    // The path is still compared when the url is not, so the escaped blank is checked either way.
    if (c.url) {
      EXPECT_EQ(to->url, *c.url);
    }
    EXPECT_EQ(to->secure, c.secure);
    EXPECT_EQ(to->host, c.host);
    EXPECT_EQ(to->port, c.port);
    EXPECT_EQ(to->path, c.path);
  }
}

// Host names one server, so it is kept only when both host and port match. Cookie and
// Authorization follow the host alone: going from port 8080 to 8081 drops Host but keeps these
// two. Another host gets neither, and only X-A goes along.
TEST(RedirectPolicy, HostAndCookiesGoToTheFirstServerAndHostOnly) {
  const std::string headers = "Host: list.trial.test:8080\r\nCookie: sid=1\r\nAuthorization: Basic eA==\r\nX-A: 1";
  const Target first = target("list.trial.test", 8080, "/");
  struct Case {
    const char* what;
    Target to;
    const char* kept;
  };
  const Case cases[] = {
      {"the same server", target("list.trial.test", 8080, "/b"), "Host: list.trial.test:8080\r\nCookie: sid=1\r\n"
                                                                   "Authorization: Basic eA==\r\nX-A: 1"},
      {"the same host on another port", target("list.trial.test", 8081, "/"),
       "Cookie: sid=1\r\nAuthorization: Basic eA==\r\nX-A: 1"},
      {"another host", target("evil.test", 8080, "/"), "X-A: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(header_text_for(headers, first, c.to), c.kept);
  }
}

// These texts end up in the request's own lines, where a line break would start a new header. A
// host is also refused for carrying a port, user part or brackets, or for an empty label, as in
// "a..test".
TEST(RedirectPolicy, OnlyHostsAndPathsThatCannotBendTheRequestLine) {
  for (const std::string host : {"list.trial.test", "a-b_c.example", "127.0.0.1", "LIST.Trial.Test"}) {
    EXPECT_TRUE(usable_host(host)) << host;
  }
  // The longest name accepted; one byte more is refused below. The limit is on the whole name,
  // since this one is a single label.
  EXPECT_TRUE(usable_host(std::string(253, 'a')));
  // Also what the settings refuse: a name the settings take is one this takes.
  for (const std::string host : {"", "a b", "a\r\nb", "a/b", "a:80", "[::1]", "user@a.test", "a.test#", "a..test",
                                 ".a.test", "a.test.", "a\x85.test"}) {
    EXPECT_FALSE(usable_host(host)) << host;
  }
  EXPECT_FALSE(usable_host(std::string(254, 'a')));
  // A path has to start with a slash and may hold neither line breaks nor the delete byte.
  for (const char* path : {"/", "/a?b=c d"}) EXPECT_TRUE(usable_path(path)) << path;
  for (const char* path : {"", "a", "/a\r\nX: 1", "/a\x7f"}) EXPECT_FALSE(usable_path(path)) << path;
}

}  // namespace
}  // namespace tp::platform

// Where a redirect goes and what goes along, decided without a server.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "transport/redirect_policy.h"
#include "transport/transfer_failure.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace tp::platform {
namespace {

// Leaves `url` unset, so a function given such a target has to work from the separate parts.
Target target(std::string host, int port, std::string path, bool secure = false) {
  Target t;
  t.secure = secure;
  t.host = std::move(host);
  t.port = port;
  t.path = std::move(path);
  return t;
}

// A relative location is resolved against the directory of `from`: "list-2.html?y=2" seen from
// "/a/list-1.html?x=1" gives "/a/list-2.html?y=2", and the old query is gone. One that starts with
// "//" keeps the scheme but takes its own host and port. A fragment is dropped, a space is
// encoded, and schemes other than http and https give no target.
TEST(RedirectPolicy, TheTargetALocationNames) {
  const Target from = target("list.trial.test", 8080, "/a/list-1.html?x=1");
  struct Case {
    const char* location;
    std::optional<std::string> url;  // nullopt: not compared
    // The defaults from here on serve the refused locations, which list no further values; an
    // empty host marks them.
    bool secure = false;
    const char* host = "";
    int port = 0;
    const char* path = "";
  };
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
    // The location with a space leaves the address open and is checked by its parts alone.
    if (c.url) {
      EXPECT_EQ(to->url, *c.url);
    }
    EXPECT_EQ(to->secure, c.secure);
    EXPECT_EQ(to->host, c.host);
    EXPECT_EQ(to->port, c.port);
    EXPECT_EQ(to->path, c.path);
  }
}

// Host is kept only when both host and port match, since its value names the port: on 8081 the
// line for 8080 would be wrong. Cookie and Authorization depend on the host alone, so they survive
// a change of port but not of host. Other lines, such as X-A, go along everywhere.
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

// Host and path end up in the text of the request, where a line break would start a new header.
// The host is held to a narrow set of characters with no empty label, which also rules out a port,
// a user part and brackets. The path must begin with "/" and hold no control characters, but may
// contain a space or a query.
TEST(RedirectPolicy, OnlyHostsAndPathsThatCannotBendTheRequestLine) {
  for (const std::string host : {"list.trial.test", "a-b_c.example", "127.0.0.1", "LIST.Trial.Test"}) {
    EXPECT_TRUE(usable_host(host)) << host;
  }
  // 253 characters is the longest host accepted; the 254 tried below are one too many.
  EXPECT_TRUE(usable_host(std::string(253, 'a')));
  // Also what the settings refuse: a name the settings take is one this takes.
  for (const std::string host : {"", "a b", "a\r\nb", "a/b", "a:80", "[::1]", "user@a.test", "a.test#", "a..test",
                                 ".a.test", "a.test.", "a\x85.test"}) {
    EXPECT_FALSE(usable_host(host)) << host;
  }
  EXPECT_FALSE(usable_host(std::string(254, 'a')));
  for (const char* path : {"/", "/a?b=c d"}) EXPECT_TRUE(usable_path(path)) << path;
  for (const char* path : {"", "a", "/a\r\nX: 1", "/a\x7f"}) EXPECT_FALSE(usable_path(path)) << path;
}

// A POST goes on only where it stays what it was: 307 and 308 on the same
// host, and never from https down to http.
TEST(RedirectPolicy, APostFollowsOnlyARedirectThatKeepsIt) {
  // Two starting points, one on each scheme. The 301, 302 and 303 cases stay on the same host and
  // port, so the status alone refuses them; the 307 and 308 cases then vary port, scheme and host
  // one after the other.
  const Target plain = target("vip.trial.test", 80, "/apply");
  const Target secure = target("vip.trial.test", 443, "/apply", true);
  const struct {
    const char* what;
    long status;
    Target from, to;
    bool follows;
  } cases[] = {
      {"301", 301, plain, target("vip.trial.test", 80, "/x"), false},
      {"302", 302, plain, target("vip.trial.test", 80, "/x"), false},
      {"303", 303, plain, target("vip.trial.test", 80, "/x"), false},
      {"307 on the same host", 307, plain, target("vip.trial.test", 80, "/x"), true},
      {"308 on the same host, another port", 308, plain, target("vip.trial.test", 8443, "/x"), true},
      {"307 up to https", 307, plain, target("vip.trial.test", 443, "/x", true), true},
      {"308 within https", 308, secure, target("vip.trial.test", 443, "/x", true), true},
      {"307 down to http", 307, secure, target("vip.trial.test", 80, "/x"), false},
      {"307 to another host", 307, plain, target("elsewhere.test", 80, "/x"), false},
      {"308 to another host on https", 308, secure, target("elsewhere.test", 443, "/x", true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Port and scheme may change, but only upwards: 80 to 8443 or to https is followed, https to
    // http is not. Another host is refused even when both ends are https.
    EXPECT_EQ(post_follows(c.status, c.from, c.to), c.follows);
  }
}

TEST(RedirectPolicy, DownToHttpNoCookieOrAuthorizationGoesAlong) {
  // Names match in any case, so "cookie: x=2" goes too. The remaining lines keep their order, and
  // no line break is left at the end.
  EXPECT_EQ(without_cookies("Host: a\r\nCookie: sid=1\r\nAccept: */*\r\ncookie: x=2\r\nAuthorization: Basic y"),
            "Host: a\r\nAccept: */*");
  // Nothing remains when the only line is removed, not even a line break.
  EXPECT_EQ(without_cookies("Cookie: sid=1"), "");
}

// What the member reads when no whole answer came: the host, and a reason
// they can act on.
TEST(TransferFailure, NamesTheHostAndWhy) {
  const struct {
    const char* what;
    // Holds, in order, libcurl's result, the certificate check's result, libcurl's error text, the
    // host, the bytes received and whether the answer was too large. Cases that leave out the last
    // two get their defaults.
    TransferEnd end;
    // A part of the message, not the whole of it, so the wording around it may change without
    // breaking the case.
    const char* says;
    // True for the certificate failures and the failed TLS connection, false where the host could
    // not be reached or the transfer broke off.
    bool untrusted;
  } cases[] = {
      {"expired", {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, "", "list.a.test"},
       "the certificate of list.a.test has expired; nothing was sent to it", true},
      {"not yet valid", {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, "", "list.a.test"},
       "the certificate of list.a.test is not yet valid", true},
      {"another host's, by the chain", {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, "", "h"},
       "the certificate of h is another host's", true},
      {"another host's, by libcurl's own match",
       {CURLE_PEER_FAILED_VERIFICATION, X509_V_OK,
        "SSL: no alternative certificate subject name matches target host name 'h'", "h"},
       "the certificate of h is another host's", true},
      {"unknown authority", {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "", "h"},
       "the certificate of h is from an unknown authority", true},
      {"self-signed", {CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "", "h"},
       "is from an unknown authority", true},
      {"no TLS spoken", {CURLE_SSL_CONNECT_ERROR, 0, "wrong version number", "h:80"},
       "no secure connection could be made with h:80 (wrong version number)", true},
      {"refused", {CURLE_COULDNT_CONNECT, 0, "", "list.a.test:1"}, "no answer from list.a.test:1: the connection", false},
      {"unknown name", {CURLE_COULDNT_RESOLVE_HOST, 0, "", "h"}, "no answer from h: its name could not be found", false},
      {"silent", {CURLE_OPERATION_TIMEDOUT, 0, "Operation too slow", "h"}, "no answer from h: it sent nothing for 60 s",
       false},
      {"too long in all", {CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out after 300000 milliseconds", "h"},
       "no whole answer from h within 300 s", false},
      {"cut mid-body", {CURLE_PARTIAL_FILE, 0, "", "h", 812}, "the connection to h broke after 812 bytes", false},
      {"reset mid-body", {CURLE_RECV_ERROR, 0, "Connection reset by peer", "h", 5}, "broke after 5 bytes", false},
      {"too large", {CURLE_WRITE_ERROR, 0, "", "h", 0, true}, "the answer from h was larger than 16 MiB", false},
  };
  // The result code does not always decide. Both timeouts carry CURLE_OPERATION_TIMEDOUT, and only
  // the error text separates a silent host from a transfer that took too long. Likewise a name
  // mismatch found by libcurl arrives with X509_V_OK and is recognised by its text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TransferFailure failure = transfer_failure(c.end);
    EXPECT_NE(failure.why.find(c.says), std::string::npos) << failure.why;
    EXPECT_EQ(failure.untrusted, c.untrusted);
  }
}

}  // namespace
}  // namespace tp::platform

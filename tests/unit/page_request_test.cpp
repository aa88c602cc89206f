/*
 * Checks how a page request becomes what the transport is given, and how the answer becomes a
 * body, headers, a status and cookies, all without a network. The first tests run tables through
 * the text helpers for the agent, the request headers, the cookies and the status. The
 * FetchPageLogic tests install a recording transport, call fetch_page, and then look both at the
 * request that was recorded and at the cookie text the caller handed in. That transport has to be
 * installed before fetch_page is called and removed before it is destroyed, which the fixture sees
 * to.
 */
#include "web/page_request.h"

#include <gtest/gtest.h>

#include <optional>

#include "transport/http_transport.h"

namespace tp::web {
namespace {

using namespace std::string_literals;

// The default lines in the order they are appended, without a line break at the end, so the cases
// can join further text to them. The Referer is the address that RequestHeaderText passes as
// `url`.
const std::string kDefaults =
    "Accept: */*\r\nReferer: http://detail.trial.localhost/item-1.html\r\nAccept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded";

// The name is found in either case and the value is trimmed. The search does not insist on the
// start of a line, so "X-User-Agent: p" supplies the agent ahead of the real line. A header that
// is present but empty gives an empty agent, not the default.
TEST(UserAgent, TakenFromTheExtraHeadersOrTheDefault) {
  const struct {
    const char* extra;
    const char* agent;
  } cases[] = {
      {"", default_user_agent},
      {"Host: x", default_user_agent},
      {"User-Agent: Probe/1.0", "Probe/1.0"},
      {"Host: a\r\nuser-agent:   Probe 2  \r\nAccept: x", "Probe 2"},
      {"X-User-Agent: p\r\nUser-Agent: q", "p"},
      {"User-Agent:", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(user_agent_of(c.extra), c.agent);
  }
}

// The caller's lines come first, then each default that is missing, then the Cookie line. Presence
// is a plain search that respects case: "accept:" does not count, so a second Accept is added,
// while "X-Accept:" contains "Accept:" and keeps the default out.
TEST(RequestHeaderText, DefaultsTheCallerLeftOut) {
  const std::string url = "http://detail.trial.localhost/item-1.html";
  // Begins with its own line break so that it can follow another header directly.
  const std::string referer = "\r\nReferer: " + url;
  const struct {
    std::string extra;
    std::string cookies;
    std::string text;
  } cases[] = {
      {"", "", kDefaults},
      {"Host: list.trial.localhost", "", "Host: list.trial.localhost\r\n" + kDefaults},
      {"", "a=1; b=2", kDefaults + "\r\nCookie: a=1; b=2"},
      // The presence test wants "Accept:" with its colon, in this case.
      {"Accept-Language: en", "",
       "Accept-Language: en\r\nAccept: */*" + referer +
           "\r\nContent-Type: application/x-www-form-urlencoded"},
      {"accept: text/html", "", "accept: text/html\r\n" + kDefaults},
      {"X-Accept: 1", "",
       "X-Accept: 1" + referer +
           "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded"},
      {"Accept: text/html\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: text/plain", "",
       "Accept: text/html\r\nReferer: r\r\nAccept-Language: en\r\nContent-Type: text/plain"},
      // A caller's own Cookie line does not stop the cookie text's.
      {"Cookie: x=1", "a=1", "Cookie: x=1\r\n" + kDefaults + "\r\nCookie: a=1"},
      // Line breaks and NULs of the site's cookies never reach the request.
      {"Accept: */*\r\nReferer: r\r\nAccept-Language: zh-cn\r\nContent-Type: x",
       std::string("u=\xE6\x9D\x8E\r\nSet-Cookie:b=2\n\r\0; a=1", 29),
       "Accept: */*\r\nReferer: r\r\nAccept-Language: zh-cn\r\nContent-Type: x"
       "\r\nCookie: u=\xE6\x9D\x8ESet-Cookie:b=2; a=1"},
  };
  // The two strings built with a length, 29 here and 27 below, hold a NUL in the middle; without
  // the length they would end at it and the rest would go untested.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(request_header_text(c.extra, url, c.cookies), c.text);
  }
  // An item address read from a list page is the Referer of its requests.
  EXPECT_EQ(request_header_text("Accept: */*", std::string("http://h/1\r\nX-Evil: 1\0.html", 27), ""),
            "Accept: */*\r\nReferer: http://h/1X-Evil: 1.html"
            "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
}

// From each line everything up to the first semicolon is kept, trimmed at its ends only, and the
// pieces are joined with "; ". So "sid = x ; HttpOnly" gives "sid = x" with its inner spaces, and
// a value may itself contain "=" or be missing.
TEST(HarvestCookies, NameAndValueOfEverySetCookieLine) {
  const struct {
    const char* block;
    const char* cookies;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2; path=/\r\n\r\n", "a=1; b=2"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
      {"", ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie:   sid = x ; HttpOnly\r\n\r\n", "sid = x"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: flag\r\nSet-Cookie: e=; Max-Age=0\r\n\r\n", "flag; e="},
      {"HTTP/1.1 302 Found\r\nSet-Cookie: k=v=w; Path=/; Domain=x\r\nLocation: /\r\n\r\n", "k=v=w"},
      // The harvest respects case: the name must be normalised first.
      {"HTTP/1.1 200 OK\r\nset-cookie: b=2\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\r\nX-Note: see Set-Cookie; later\r\n\r\n", ""},
      // Only lines whose header name is Set-Cookie.
      {"HTTP/1.1 200 OK\r\nCache-Control: no-cache=\"Set-Cookie\"\r\nSet-Cookie: a=1\r\n\r\n", "a=1"},
      {"HTTP/1.1 200 OK\r\nX-Set-Cookie: a=1\r\n Set-Cookie: b=2\r\n\r\n", ""},
      // A raw UTF-8 value (u=\u674e, E6 9D 8E) ends an odd run of high bytes:
      // the line still ends at its CR LF and the next cookie is its own.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: u=\xE6\x9D\x8E\r\nSet-Cookie:b=2; path=/\r\n\r\n", "u=\xE6\x9D\x8E; b=2"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: u=\xE6\x9D\x8E; path=/\r\nSet-Cookie: b=2\r\n\r\n", "u=\xE6\x9D\x8E; b=2"},
      // A bare CR or LF ends a line too.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rX-Evil: 1\r\n\r\n", "a=1"},
      {"HTTP/1.1 200 OK\nSet-Cookie: a=1\nSet-Cookie: b=2\n\n", "a=1; b=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(harvest_cookies(c.block), c.cookies);
  }
}

// The code must be exactly three digits after the version on the first line; the reason phrase may
// be absent. Both 20 and 2000 give 0, the same as an empty block.
TEST(StatusCode, OfTheStatusLineOrNoneWithoutAnswer) {
  const struct {
    const char* block;
    int code;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", 503},
      {"HTTP/1.0 404\r\n\r\n", 404},
      {"", 0},
      {"HTTP/1.1 20\r\n\r\n", 0},
      {"HTTP/1.1 2000 OK\r\n\r\n", 0},
      {"HTTP/1.1 2x0 OK\r\n\r\n", 0},
      {"X-Status: HTTP/1.1 200\r\n\r\n", 0},
      {"HTTP/1.1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(status_code(c.block), c.code);
  }
}

// Records what fetch_page asks of the transport and gives a set answer.
class RecordingTransport : public platform::HttpTransport {
 public:
  // Keeps a copy, so a test can examine the request after fetch_page has returned.
  platform::HttpResponse perform(const platform::HttpRequest& request) override {
    seen = request;
    ++calls;
    return reply;
  }
  // Empty until perform is called, which lets a test tell "no request was made" from a request
  // with wrong fields.
  std::optional<platform::HttpRequest> seen;
  // The first value says whether the request could be opened; the header block and the body
  // follow.
  platform::HttpResponse reply{true, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "ok"};
  int calls = 0;
};

class FetchPageLogic : public ::testing::Test {
 protected:
  // Only the address is handed over, so the fixture keeps ownership and TearDown must clear it
  // before `transport` is destroyed.
  void SetUp() override { platform::set_http_transport(&transport); }
  void TearDown() override { platform::set_http_transport(nullptr); }
  RecordingTransport transport;
};

// A GET that was handed a body all the same.
Request get_with_body(std::string_view url, std::string_view body) {
  Request r = get(url);
  // Only the body is set; the verb stays GET, and fetch_page is expected to leave the body out.
  r.body = body;
  return r;
}

TEST_F(FetchPageLogic, VerbAndBodyFromTheRequest) {
  // The s suffix keeps all three characters; a plain literal would be cut at the NUL.
  const std::string with_nul = "b\0y"s;  // the request only views it
  const struct {
    Request request;
    const char* verb;
    bool has_body;
    std::string body;
  } cases[] = {
      {get("http://h/x"), "GET", false, ""},
      {get_with_body("http://h/x", "p=1"), "GET", false, ""},
      {post("http://h/x", "p=1"), "POST", true, "p=1"},
      {post("http://h/x", ""), "POST", true, ""},
      {post("http://h/x", with_nul), "POST", true, with_nul},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Cleared for each case, so that one cannot pass on the request recorded for the case before
    // it.
    transport.seen.reset();
    EXPECT_EQ(fetch_page(c.request).body, "ok");
    ASSERT_TRUE(transport.seen);
    EXPECT_EQ(transport.seen->verb, c.verb);
    // Follows the verb and not the length: a POST with an empty body still has one, a GET given
    // "p=1" has none.
    EXPECT_EQ(transport.seen->has_body, c.has_body);
    EXPECT_EQ(transport.seen->body, c.body);
  }
}

// The host is lowered, the port falls back to 80 or 443 by scheme, and a missing path becomes "/".
TEST_F(FetchPageLogic, TargetAndAgent) {
  const struct {
    const char* url;
    const char* extra;
    bool secure;
    const char* host;
    int port;
    const char* path;
    const char* agent;
  } cases[] = {
      {"https://Detail.trial.localhost:8443/x?y=1", "", true, "detail.trial.localhost", 8443, "/x?y=1",
       default_user_agent},
      {"http://detail.trial.localhost", "", false, "detail.trial.localhost", 80, "/", default_user_agent},
      {"https://web.localhost/a", "User-Agent: Probe", true, "web.localhost", 443, "/a", "Probe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    fetch_page(get(c.url, {}, c.extra));
    ASSERT_TRUE(transport.seen);
    EXPECT_EQ(transport.seen->secure, c.secure);
    EXPECT_EQ(transport.seen->host, c.host);
    EXPECT_EQ(transport.seen->port, c.port);
    EXPECT_EQ(transport.seen->path, c.path);
    // The address itself is passed on as written: "Detail" keeps its capital here although `host`
    // does not.
    EXPECT_EQ(transport.seen->url, c.url);
    EXPECT_EQ(transport.seen->user_agent, c.agent);
  }
}

TEST_F(FetchPageLogic, CookieTextModes) {
  // Upper case on purpose: the harvest alone would miss this name, so a cookie in the caller's
  // text shows that the header names were normalised first.
  transport.reply.headers = "HTTP/1.1 200 OK\r\nSET-COOKIE: b=2; path=/\r\n\r\n";

  // Absent: the store does the cookies.
  fetch_page(get("http://h/"));
  EXPECT_TRUE(transport.seen->use_cookie_store);
  EXPECT_EQ(transport.seen->header_text.find("Cookie"), std::string::npos);

  // Present but empty: no Cookie line, the store stays out, the variable
  // comes back with the answer's cookies.
  std::string local;
  fetch_page(get("http://h/", &local));
  EXPECT_FALSE(transport.seen->use_cookie_store);
  EXPECT_EQ(transport.seen->header_text.find("Cookie"), std::string::npos);
  EXPECT_EQ(local, "b=2");

  // Shared: its copy is sent, the answer merged into it.
  SharedCookieText shared;
  shared.set("a=1; b=1");
  fetch_page(post("http://h/", "x", &shared));
  EXPECT_FALSE(transport.seen->use_cookie_store);
  EXPECT_EQ(transport.seen->header_text, request_header_text("", "http://h/", "a=1; b=1"));
  // The answer's cookies go in front and replace older ones of the same name: b=1 gives way to
  // b=2, and a=1 is kept behind it.
  EXPECT_EQ(shared.copy_for(true), "b=2; a=1");
}

TEST_F(FetchPageLogic, AnOpenedRequestGivesTheAnswerAndMergesItsCookies) {
  transport.reply.headers = "HTTP/1.1 404 Not Found\r\nsEt-cOOkie: a=1\r\nSet-Cookie: c=3; HttpOnly\r\n\r\n";
  transport.reply.body = "missing\0page"s;
  // The spaces around "=" test the name matching: "a = 0" must still be recognised as cookie a and
  // replaced by a=1, while z, which the answer does not mention, stays at the end.
  std::string text = "a = 0; z=9";
  Response answer = fetch_page(get("http://h/", &text));
  EXPECT_EQ(answer.body, "missing\0page"s);
  // Only the spelling of the cookie header's name changes; the values and the other lines come
  // back as they were.
  EXPECT_EQ(answer.headers, "HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1\r\nSet-Cookie: c=3; HttpOnly\r\n\r\n");
  EXPECT_EQ(answer.status(), 404);
  EXPECT_EQ(text, "a=1; c=3; z=9");

  // A failed exchange still counts as opened: an empty answer, the text
  // normalised.
  transport.reply = platform::HttpResponse{true, "", ""};
  // There is no cookie to merge this time, so losing the spaces shows that the merge ran all the
  // same.
  text = "q = 1";
  answer = fetch_page(get("http://h/", &text));
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.headers, "");
  EXPECT_EQ(answer.status(), 0);
  EXPECT_EQ(text, "q=1");
}

TEST_F(FetchPageLogic, ARequestNotOpenedLeavesTheCookieTextAlone) {
  // The false outweighs the rest: the headers and body set here must not come through.
  transport.reply = platform::HttpResponse{false, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n", "x"};
  // Any merge would have turned this into "t=0", so the spaces reveal whether the text was
  // touched.
  std::string text = "t = 0";
  Response answer = fetch_page(get("http://h/", &text));
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.headers, "");
  EXPECT_EQ(text, "t = 0");

  // Having no transport at all counts as a request that was not opened.
  platform::set_http_transport(nullptr);
  answer = fetch_page(get("http://h/", &text));
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.headers, "");
  EXPECT_EQ(text, "t = 0");
}

TEST_F(FetchPageLogic, TheRunsStopTokenReachesTheTransport) {
  std::stop_source source;
  fetch_page(get("http://h/"), source.get_token());
  ASSERT_TRUE(transport.seen);
  // A default token can never be stopped, so this tells the caller's token from one that was left
  // unset.
  EXPECT_TRUE(transport.seen->stop.stop_possible());
  EXPECT_FALSE(transport.seen->stop.stop_requested());
  // The recorded token shares its state with the source, so a stop made after the call still shows
  // in it.
  source.request_stop();
  EXPECT_TRUE(transport.seen->stop.stop_requested());
}

}  // namespace
}  // namespace tp::web

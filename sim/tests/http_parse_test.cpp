// The request parser, answer head writer and text helpers.
#include <gtest/gtest.h>

#include "trialsim/http_server.h"
#include "trialsim/text.h"

namespace trialsim {
namespace {

// Feeds literal request heads to the parser and compares its fields, the written answer heads and
// the text helpers' results with exact expected values. parse_request_head() fills the Request it
// is given and returns an error only when it refuses the head, so a false result means success. No
// server or socket is involved, and the tests share no state.
TEST(ParseRequestHead, KeepsHeaderOrderAndCaseAndSplitsTarget) {
  Request r;
  auto error = parse_request_head(
      "POST /check/?_1420070400042 HTTP/1.1\r\nhost: Login.Trial.Localhost:18731\r\n"
      "X-Requested-With: XMLHttpRequest\r\naccept: */*\r\n\r\n",
      r);
  ASSERT_FALSE(error) << *error;
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/check/");
  // The query leaves out the question mark and need not have the form name=value.
  EXPECT_EQ(r.query, "_1420070400042");
  ASSERT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.headers[0].name, "host");
  EXPECT_EQ(r.headers[1].name, "X-Requested-With");
  EXPECT_EQ(r.headers[2].name, "accept");
  // host_name() drops the port and lowers the case, while the header names above stay as they were
  // sent.
  EXPECT_EQ(r.host_name(), "login.trial.localhost");
}

TEST(ParseRequestHead, AbsoluteTargetNamesTheHost) {
  Request r;
  // HTTP/1.1 normally requires a Host header. Here the absolute target supplies the host, so the
  // head is accepted without one.
  ASSERT_FALSE(
      parse_request_head("GET http://list.trial.localhost:1/list-2.html?a=1 HTTP/1.1\r\n\r\n", r));
  EXPECT_EQ(r.host_name(), "list.trial.localhost");
  EXPECT_EQ(r.path, "/list-2.html");
  EXPECT_EQ(r.query, "a=1");
}

TEST(ParseRequestHead, RefusesMalformedHeads) {
  // Each head breaks one rule, among them a missing version, a doubled space, a Host that is
  // absent or repeated, a folded line and a control byte. In "\x01z" the escape ends before the z,
  // which is not a hex digit.
  const char* cases[] = {
      "GARBAGE\r\n\r\n",
      "GET /\r\nHost: a\r\n\r\n",
      "GET / HTTP/1.1 extra\r\nHost: a\r\n\r\n",
      "GET  / HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET / HTTP/2.0\r\nHost: a\r\n\r\n",
      "GET nopath HTTP/1.1\r\nHost: a\r\n\r\n",
      "G(T / HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nNoColonHere\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nBad Name: x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01z\r\n\r\n",
  };
  for (const char* head : cases) {
    // A new Request for each head keeps fields from an earlier, partly parsed one out of the next
    // case.
    Request r;
    EXPECT_TRUE(parse_request_head(head, r)) << head;
  }
}

TEST(ParseRequestHead, Http10NeedsNoHost) {
  Request r;
  EXPECT_FALSE(parse_request_head("GET / HTTP/1.0\r\n\r\n", r));
  EXPECT_EQ(r.host_name(), "");
}

TEST(SerializeHead, AddsLengthAndConnectionOnlyWhenMissing) {
  Response r;
  r.add("Content-Type", "text/plain");
  r.body = "hello";
  // The two flags decide the Connection line: true and false write none, a false second argument
  // writes close, and true for both writes keep-alive.
  EXPECT_EQ(serialize_head(r, true, false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(serialize_head(r, false, false),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(serialize_head(r, true, true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n"
            "Connection: keep-alive\r\n\r\n");
  r.add("set-COOKIE", "a=1");
  // Header names go out in the case they were added with.
  EXPECT_NE(serialize_head(r, true, false).find("\r\nset-COOKIE: a=1\r\n"), std::string::npos);
}

TEST(TextHelpers, PercentDecoding) {
  // An incomplete or invalid escape stays as it is, as in "100%" and "%zz%4". The flag affects
  // only whether a plus sign becomes a space.
  struct Case {
    const char* in;
    bool plus;
    const char* out;
  } cases[] = {
      {"a%20b", false, "a b"},    {"a+b", true, "a b"},   {"a+b", false, "a+b"},
      {"%E4%B8%AD", true, "中"},  {"100%", true, "100%"}, {"%zz%4", true, "%zz%4"},
      {"%3A%2F%2F", true, "://"}, {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(TextHelpers, FormAndCookieParsing) {
  // Splitting comes before decoding, so the %26 and %3D in the password end up as data, "a&b=c",
  // and start no new field. The empty piece between the two ampersands is skipped, which leaves
  // five pairs.
  Pairs form = parse_form("username=%E8%AF%95&password=a%26b%3Dc&vcode=&flag&&remember=1");
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"username", "试"}));
  EXPECT_EQ(form[1].second, "a&b=c");
  EXPECT_EQ(form[2], (std::pair<std::string, std::string>{"vcode", ""}));
  EXPECT_EQ(form[3], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(find_value(form, "remember"), "1");
  // A missing name gives no value at all, which differs from a field that is present but empty,
  // such as vcode.
  EXPECT_FALSE(find_value(form, "to"));

  // Spaces around names and values are trimmed, a part without = becomes a name with no value, and
  // the closing semicolon adds no entry.
  Pairs cookies = parse_cookie_header("a=1;b=2;  c = 3 ; flag;");
  ASSERT_EQ(cookies.size(), 4u);
  EXPECT_EQ(cookies[1], (std::pair<std::string, std::string>{"b", "2"}));
  EXPECT_EQ(cookies[2], (std::pair<std::string, std::string>{"c", "3"}));
  EXPECT_EQ(cookies[3].first, "flag");
}

TEST(TextHelpers, HttpDateAndEscapes) {
  EXPECT_EQ(http_date(1420070400), "Thu, 01 Jan 2015 00:00:00 GMT");
  EXPECT_EQ(html_escape("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  EXPECT_EQ(json_escape("a\"b\\c\n"), "a\\\"b\\\\c\\u000a");
  // Encoding works on UTF-8 bytes, so this one character gives three escapes. A space becomes %20,
  // not a plus sign.
  EXPECT_EQ(percent_encode("试 a-b_c.d~"), "%E8%AF%95%20a-b_c.d~");
}

}  // namespace
}  // namespace trialsim

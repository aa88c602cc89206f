// fetch_page on real libcurl against a loopback server that records every
// byte it receives.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>

#include "transport/cookie_store.h"
#include "transport/curl_transport.h"
#include "transport/http_transport.h"
#include "support/capture_server.h"
#include "support/memory_cookie_store.h"
#include "web/page_request.h"
#include "web/text/text_ops.h"

// Points fetch_page at small local servers whose handlers return the raw answer, then compares the
// recorded request bytes, the reply and the cookies with exact expectations. The Wire fixture
// installs the curl transport and registers its own in-memory store as the system cookie store.
// Two cookie paths run through the tests: without a cookie text the store is asked and updated,
// with one the text is sent and merged into while the store stays out. Handlers that return
// nullopt leave a request unanswered for the stop tests. Certificate checks use a TLS server
// spawned from the openssl tool and are skipped where it cannot run.
extern char** environ;

namespace tp::web {
namespace {

using namespace std::string_literals;
using tp::testing::answer;
using tp::testing::CapturedRequest;
using tp::testing::CaptureServer;

// Ends with its own line break, unlike kFormType and kDefaults. Expected requests therefore append
// "\r\n\r\n" after kDefaults: the end of its last line and the blank line that closes the header
// block.
const std::string kAgentLine = "User-Agent: "s + default_user_agent + "\r\n";
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded";
// The default lines of a request for "$U", none of them given by the caller.
const std::string kDefaults = "Accept: */*\r\nReferer: $U\r\nAccept-Language: zh-cn\r\n" + kFormType;

// "$H" becomes 127.0.0.1:<port>, "$P" the port, "$U" the requested address.
std::string fill(std::string text, int port, const std::string& url = {}) {
  text = text_replace(text, "$U", url);
  text = text_replace(text, "$H", "127.0.0.1:$P");
  return text_replace(text, "$P", std::to_string(port));
}

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_curl_transport();
    platform::set_system_cookie_store(&store);
  }
  // The registered pointer leads to a member of this fixture, so it is withdrawn before the member
  // goes away.
  void TearDown() override { platform::set_system_cookie_store(nullptr); }

  tp::testing::MemoryCookieStore store;
};

// Answers each path from a table; unknown paths get a 404.
CaptureServer routed(std::map<std::string, std::string> routes) {
  // The handler owns the table, because it is called long after routed has returned.
  return CaptureServer([routes = std::move(routes)](const CapturedRequest& r) -> std::optional<std::string> {
    std::string path = r.target();
    // Drops the query, so "/start?x=1" finds "/start". Without a question mark find gives npos and
    // the whole path stays.
    path = path.substr(0, path.find('?'));
    auto it = routes.find(path);
    return it != routes.end() ? it->second : answer("404 Not Found", {}, "no such page");
  });
}

TEST_F(Wire, RequestBytes) {
  CaptureServer server([](const CapturedRequest&) { return answer("200 OK", {}, "ok"); });
  const struct {
    const char* what;
    std::string url;
    Method method;
    // Given for one GET as well, to show that it is not sent. As a std::string it can hold a zero
    // byte: the row with a\0b sends three bytes and says Content-Length: 3.
    std::string body;
    // nullopt passes no cookie text at all, so the store is asked; an empty string passes a text
    // that happens to hold nothing.
    std::optional<std::string> cookie_text;
    std::string extra;
    // The whole request, body included, with the placeholders of fill. In the row whose query
    // follows the port directly, the request target is a bare "/" without the query.
    std::string expected;
  } cases[] = {
      {"item page GET", "http://$H/item-1.html", Method::get, "", std::nullopt, "",
       "GET /item-1.html HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults + "\r\n\r\n"},
      {"apply POST with the cookie text", "http://$H/apply.php?id=7", Method::post, "k=v&x=1", "a=1; b=2", "",
       "POST /apply.php?id=7 HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults +
           "\r\nCookie: a=1; b=2\r\nContent-Length: 7\r\n\r\nk=v&x=1"},
      {"list page with its Host line",
       "http://list.trial.localhost:$P/list-1.html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword=",
       Method::get, "", std::nullopt, "Host: list.trial.localhost:$P",
       "GET /list-1.html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword= HTTP/1.1\r\n"
       "Host: list.trial.localhost:$P\r\n" +
           kAgentLine + kDefaults + "\r\n\r\n"},
      {"a GET sends no body", "http://$H/", Method::get, "p=1", std::nullopt, "",
       "GET / HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults + "\r\n\r\n"},
      {"empty cookie text: no Cookie line", "http://$H/a", Method::post, "p=1", "", "",
       "POST /a HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults + "\r\nContent-Length: 3\r\n\r\np=1"},
      {"Accept-Language alone", "http://$H/", Method::get, "", std::nullopt, "Accept-Language: en",
       "GET / HTTP/1.1\r\nHost: $H\r\n" + kAgentLine +
           "Accept-Language: en\r\nAccept: */*\r\nReferer: $U\r\n" + kFormType + "\r\n\r\n"},
      {"accept in lower case", "http://$H/", Method::get, "", std::nullopt, "accept: text/html",
       "GET / HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + "accept: text/html\r\n" + kDefaults + "\r\n\r\n"},
      {"the caller's agent, once", "http://$H/", Method::get, "", std::nullopt, "User-Agent: Probe/1.0",
       "GET / HTTP/1.1\r\nHost: $H\r\nUser-Agent: Probe/1.0\r\n" + kDefaults + "\r\n\r\n"},
      {"host in capitals goes out lower-cased", "http://LOCALHOST:$P/Item?ID=A", Method::get, "", std::nullopt,
       "",
       "GET /Item?ID=A HTTP/1.1\r\nHost: localhost:$P\r\n" + kAgentLine + kDefaults + "\r\n\r\n"},
      {"query straight after host and port", "http://$H?x=1", Method::get, "", std::nullopt, "",
       "GET / HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults + "\r\n\r\n"},
      {"a body goes byte for byte", "http://$H/b", Method::post, "a\0b"s, std::nullopt, "",
       "POST /b HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults + "\r\nContent-Length: 3\r\n\r\na\0b"s},
      {"a long body goes without Expect", "http://$H/big", Method::post, std::string(3000, 'x'), std::nullopt, "",
       "POST /big HTTP/1.1\r\nHost: $H\r\n" + kAgentLine + kDefaults + "\r\nContent-Length: 3000\r\n\r\n" +
           std::string(3000, 'x')},
      {"the caller's Content-Type only", "http://$H/t", Method::post, "{}", std::nullopt,
       "Content-Type: text/plain\r\nX-Empty:",
       "POST /t HTTP/1.1\r\nHost: $H\r\n" + kAgentLine +
           "Content-Type: text/plain\r\nX-Empty:\r\nAccept: */*\r\nReferer: $U\r\nAccept-Language: zh-cn\r\n"
           "Content-Length: 2\r\n\r\n{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = fill(c.url, server.port());
    std::string cookie_text = c.cookie_text.value_or("");
    // One server takes the requests of all rows and its log keeps growing, so each row counts from
    // here.
    const std::size_t before = server.requests().size();
    const std::string extra = fill(c.extra, server.port());
    // The request gets a pointer to a local copy, since fetch_page may write to the text and the
    // table is const.
    const Request request{c.method, url, c.body, c.cookie_text ? &cookie_text : nullptr, extra};
    EXPECT_EQ(fetch_page(request).body, "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().raw, fill(c.expected, server.port(), url));
  }
  // The answers here set no cookie, so even the rows that go through the store leave nothing in
  // it.
  EXPECT_TRUE(store.stored().empty());
}

TEST_F(Wire, AnswerHeadersCookiesAndBody) {
  std::string padding;
  // A line with a one-digit number has 9 + 100 + 2 = 111 bytes. The loop stops after 110 lines
  // with 12320 bytes, the first size not below 12288.
  for (int i = 0; padding.size() < 12 * 1024; ++i)
    padding += "X-Pad-" + std::to_string(i) + ": " + std::string(100, 'p') + "\r\n";
  const struct {
    const char* what;
    std::string raw;
    // What the caller gets is tidied, not raw: Set-Cookie has one spelling whatever the server
    // wrote, and line ends are CR LF. Other names keep their spelling.
    std::string headers;
    // Only the part before the first semicolon of each Set-Cookie value is kept, joined by "; " in
    // the order received: "a=1" and "b=2; path=/" give "a=1; b=2".
    std::string cookies;
    std::string body;
  } cases[] = {
      {"two Set-Cookie lines",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nset-cookie: b=2; path=/\r\nContent-Length: 2\r\n\r\nhi",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2; path=/\r\nContent-Length: 2\r\n\r\n",
       "a=1; b=2", "hi"},
      {"no Set-Cookie", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n", "", "hi"},
      {"a 404 body is returned", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", "", "not found"},
      {"names in odd case",
       "HTTP/1.1 200 OK\r\nSET-COOKIE: Sid=x; HttpOnly\r\nsEt-CoOkIe: u=1\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nSet-Cookie: Sid=x; HttpOnly\r\nSet-Cookie: u=1\r\nContent-Length: 0\r\n\r\n",
       "Sid=x; u=1", ""},
      {"a header block over 8 KiB keeps its cookies",
       "HTTP/1.1 200 OK\r\nSet-Cookie: early=1\r\n" + padding +
           "Set-Cookie: late=2; Path=/\r\nContent-Length: 1\r\n\r\nz",
       "HTTP/1.1 200 OK\r\nSet-Cookie: early=1\r\n" + padding +
           "Set-Cookie: late=2; Path=/\r\nContent-Length: 1\r\n\r\n",
       "early=1; late=2", "z"},
      {"bare line feeds come back as CR LF", "HTTP/1.1 200 OK\nSet-Cookie: a=1\nContent-Length: 2\n\nhi",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 2\r\n\r\n", "a=1", "hi"},
      {"only the final block after a 1xx",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 2\r\n\r\nhi",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 2\r\n\r\n", "a=1", "hi"},
      {"a chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "", "abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each row, as the handler can return only that row's bytes.
    CaptureServer server([&](const CapturedRequest&) { return c.raw; });
    std::string cookie_text;
    const Response reply = fetch_page(get(server.url("/"), &cookie_text));
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.headers, c.headers);
    EXPECT_EQ(cookie_text, c.cookies);
  }
}

TEST_F(Wire, WithoutCookieTextTheStoreIsUsedAndUpdated) {
  CaptureServer server(
      [](const CapturedRequest&) { return answer("200 OK", {"Set-Cookie: n=2; path=/"}, "ok"); });
  // The port belongs to the key under which this store holds cookies.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  store.put(host, "sid", "s1");

  const std::string url = server.url("/item-1.html");
  EXPECT_EQ(fetch_page(get(url)).body, "ok");

  const CapturedRequest sent = server.requests().at(0);
  EXPECT_EQ(sent.count_of("Cookie"), 1);
  EXPECT_EQ(sent.header("Cookie"), "sid=s1");
  ASSERT_EQ(store.asked().size(), 1u);
  // The store is asked with the full address, not just the host, so that it can judge paths.
  EXPECT_EQ(store.asked()[0].first, url);
  EXPECT_TRUE(store.asked()[0].second) << "HttpOnly cookies belong to HTTP requests";
  ASSERT_EQ(store.stored().size(), 1u);
  EXPECT_EQ(store.stored()[0].first, url);
  // The store gets the Set-Cookie value with its attributes. Cutting it down to name and value is
  // done only for a cookie text.
  EXPECT_EQ(store.stored()[0].second, std::vector<std::string>{"n=2; path=/"});
  EXPECT_EQ(store.held(host), "n=2; sid=s1");

  // A Cookie line of the caller's own takes the stored cookies in: one line.
  fetch_page(get(url, {}, "Cookie: own=1"));
  EXPECT_EQ(server.requests().at(1).count_of("Cookie"), 1);
  // The caller's cookie comes first. The stored part already includes n=2, which the first answer
  // set.
  EXPECT_EQ(server.requests().at(1).header("Cookie"), "own=1; n=2; sid=s1");
}

TEST_F(Wire, ACookieTextKeepsTheStoreOut) {
  CaptureServer server(
      [](const CapturedRequest&) { return answer("200 OK", {"Set-Cookie: n=2; path=/"}, "ok"); });
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  store.put(host, "sid", "s1");

  // The empty text matters: passing a text is what shuts the store out, even if it holds nothing.
  for (const char* text : {"", "c=0"}) {
    SCOPED_TRACE(text);
    std::string cookie_text = text;
    fetch_page(get(server.url("/"), &cookie_text));
    const CapturedRequest sent = server.requests().back();
    // *text looks at the first character, which is zero for the empty string. In that case no
    // Cookie line may appear at all, not even an empty one.
    EXPECT_EQ(sent.header("Cookie"), *text ? std::optional<std::string>(text) : std::nullopt);
    // A new cookie goes in front of those already in the text.
    EXPECT_EQ(cookie_text, *text ? "n=2; c=0" : "n=2");
  }
  EXPECT_TRUE(store.asked().empty());
  EXPECT_TRUE(store.stored().empty());
  // The cookie put in at the start is neither sent nor changed.
  EXPECT_EQ(store.held(host), "sid=s1");
}

// Both hops set a cookie under a different name, so a test can tell which answer a kept cookie
// came from. The Location is relative and leads back to the same server.
CaptureServer redirecting_server() {
  return routed({
      {"/start", answer("302 Found", {"Set-Cookie: hop=1; path=/", "Location: /next"}, "moved")},
      {"/next", answer("200 OK", {"Set-Cookie: final=2"}, "done")},
  });
}

TEST_F(Wire, RedirectCookiesGoThroughTheStore) {
  CaptureServer server = redirecting_server();
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const Response reply = fetch_page(get(server.url("/start")));
  EXPECT_EQ(reply.body, "done");
  EXPECT_EQ(reply.headers.substr(0, 15), "HTTP/1.1 200 OK");
  // If the redirect's block were still in the headers, hop=1 would be harvested too.
  EXPECT_EQ(harvest_cookies(reply.headers), "final=2") << "the final answer's header block";

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target(), "/next");
  EXPECT_EQ(requests[1].header("Cookie"), "hop=1") << "the redirect's cookie goes out on the next hop";
  ASSERT_EQ(store.stored().size(), 2u);
  // Each answer's cookies are stored under the address of its own hop, not under the one first
  // asked for.
  EXPECT_EQ(store.stored()[0].first, server.url("/start"));
  EXPECT_EQ(store.stored()[1].first, server.url("/next"));
  EXPECT_EQ(store.held(host), "final=2; hop=1");
}

TEST_F(Wire, RedirectWithACookieTextKeepsOnlyTheFinalCookies) {
  CaptureServer server = redirecting_server();
  SharedCookieText text;
  text.set("c=0");
  EXPECT_EQ(fetch_page(get(server.url("/start"), &text)).body, "done");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const CapturedRequest& r : requests) EXPECT_EQ(r.header("Cookie"), "c=0");
  EXPECT_EQ(text.copy_for(true), "final=2; c=0");
  EXPECT_TRUE(store.asked().empty());
  EXPECT_TRUE(store.stored().empty());
}

// One bound on an answer's size for every request: one byte past it and the
// request fails with its reason, nothing of the answer kept; at the bound it
// comes whole.
TEST_F(Wire, AnAnswerPastTheBoundIsAFailedRequest) {
  const std::size_t bound = platform::max_answer_bytes;
  CaptureServer server = routed({{"/over", answer("200 OK", {}, std::string(bound + 1, 'x'))},
                                 {"/at", answer("200 OK", {}, std::string(bound, 'y'))}});
  const Response over = fetch_page(get(server.url("/over")));
  EXPECT_EQ(over.status(), 0);
  EXPECT_TRUE(over.body.empty());
  EXPECT_NE(over.failure.find("was larger than 16 MiB"), std::string::npos) << over.failure;
  const Response at = fetch_page(get(server.url("/at")));
  EXPECT_EQ(at.status(), 200);
  EXPECT_EQ(at.body.size(), bound);
  EXPECT_EQ(at.failure, "");
}

// A POST is never turned into a GET behind the caller's back: a 301, 302 or
// 303 to it is the answer, and only 307 and 308 (which keep the method) go
// on, with the body.
TEST_F(Wire, VerbAndBodyAcrossARedirect) {
  const struct {
    const char* status;
    Method method;
    const char* next_verb;  // null: not followed
    bool keeps_body;
  } cases[] = {
      {"301 Moved Permanently", Method::post, nullptr, false},
      {"302 Found", Method::post, nullptr, false},
      {"303 See Other", Method::post, nullptr, false},
      {"307 Temporary Redirect", Method::post, "POST", true},
      {"308 Permanent Redirect", Method::post, "POST", true},
      {"302 Found", Method::get, "GET", false},
      {"303 See Other", Method::get, "GET", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.method == Method::post ? " after a POST" : " after a GET"));
    CaptureServer server =
        routed({{"/from", answer(c.status, {"Location: /to"}, "")}, {"/to", answer("200 OK", {}, "landed")}});
    const std::string url = server.url("/from");
    const Response response = fetch_page(c.method == Method::post ? post(url, "k=v") : get(url));
    const auto requests = server.requests();
    if (!c.next_verb) {
      EXPECT_EQ(response.status(), std::atoi(c.status));
      EXPECT_EQ(response.body, "");
      EXPECT_EQ(requests.size(), 1u);
      continue;
    }
    EXPECT_EQ(response.body, "landed");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method(), c.next_verb);
    EXPECT_EQ(requests[1].body, c.keeps_body ? "k=v" : "");
    EXPECT_EQ(requests[1].header("Content-Length").has_value(), c.keeps_body);
  }
}

TEST_F(Wire, ARedirectElsewhereLeavesTheFirstServersLinesBehind) {
  // Lives outside the loop because the second row needs its port while the table is built. Its log
  // therefore spans the rows.
  CaptureServer other([](const CapturedRequest&) { return answer("200 OK", {}, "there"); });
  const struct {
    const char* what;
    std::string next_host;  // "$P": the first server's port
    bool cookie_follows;
  } cases[] = {
      // A Host line names the first server; the cookie text goes to its host
      // on any port, and to no other host.
      {"another host", "localhost:$P", false},
      {"the same host on another port", "127.0.0.1:" + std::to_string(other.port()), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler needs the port of the very server it belongs to. It captures the optional by
    // reference and reads the port only when a request comes in, after emplace has finished.
    std::optional<CaptureServer> first;
    first.emplace([&](const CapturedRequest& r) {
      // In the first row the redirect leads back to this server under the name localhost, so it
      // must answer /next as well.
      if (r.target() != "/start") return answer("200 OK", {}, "there");
      return answer("302 Found", {"Location: http://" + fill(c.next_host, first->port()) + "/next"}, "");
    });
    const std::size_t before = other.requests().size();
    const std::string url = first->url("/start");
    std::string cookie_text = "c=0";
    const std::string host_line = "Host: 127.0.0.1:" + std::to_string(first->port());
    EXPECT_EQ(fetch_page(get(url, &cookie_text, host_line)).body, "there");

    // The second hop lands on this server in the first row and on the other one in the second.
    // Appending the other's new entries gives both hops in order either way.
    std::vector<CapturedRequest> hops = first->requests();
    const std::vector<CapturedRequest> elsewhere = other.requests();
    hops.insert(hops.end(), elsewhere.begin() + static_cast<std::ptrdiff_t>(before), elsewhere.end());
    ASSERT_EQ(hops.size(), 2u);
    EXPECT_EQ(hops[0].header("Cookie"), "c=0");
    // The caller's Host line was meant for the first server. The next hop must name its own host,
    // and once only.
    EXPECT_EQ(hops[1].header("Host"), fill(c.next_host, first->port()));
    EXPECT_EQ(hops[1].count_of("Host"), 1);
    EXPECT_EQ(hops[1].header("Cookie"), c.cookie_follows ? std::optional<std::string>("c=0") : std::nullopt);
    // The default Referer keeps the address first asked for, even on the second hop.
    EXPECT_EQ(hops[1].header("Referer"), url);
  }
}

// A Location naming a host the host rule refuses is not followed: the answer
// that named it is the answer, and nothing more is sent anywhere. The hosts
// under .localhost would reach this server if the transport went there.
TEST_F(Wire, ARedirectToAHostTheRuleRefusesEndsThere) {
  const char* const locations[] = {
      "http://bad host/next",
      "http://bad|host.localhost:$P/next",
      "http://b\xC3\xA4" "d.localhost:$P/next",
      "http://a..b.localhost:$P/next",
      "http://.localhost:$P/next",
  };
  for (const char* location : locations) {
    SCOPED_TRACE(location);
    std::optional<CaptureServer> server;
    server.emplace([&](const CapturedRequest& r) {
      if (r.target() != "/start") return answer("200 OK", {}, "followed");
      return answer("302 Found", {"Location: " + fill(location, server->port())}, "moved");
    });
    const std::string url = server->url("/start");
    const Response response = fetch_page(get(url));
    EXPECT_EQ(response.status(), 302);
    EXPECT_EQ(response.body, "moved");
    EXPECT_EQ(response.final_url, url);
    EXPECT_EQ(server->requests().size(), 1u);
  }
}

TEST_F(Wire, EndlessRedirectsEndWithTheLastAnswer) {
  CaptureServer server = routed({{"/loop", answer("302 Found", {"Location: /loop"}, "again")}});
  const Response reply = fetch_page(get(server.url("/loop")));
  // Giving up is not treated as a failure: the last 302 is returned with its body and headers.
  EXPECT_EQ(reply.body, "again");
  EXPECT_EQ(reply.status(), 302);
  // The first request and 20 followed redirects.
  EXPECT_EQ(server.requests().size(), 21u);
}

TEST_F(Wire, ConcurrentMergesIntoOneSharedTextLoseNothing) {
  CaptureServer server([](const CapturedRequest& r) {
    const std::string name = r.target().substr(r.target().find('=') + 1);
    return answer("200 OK", {"Set-Cookie: " + name + "=1; path=/"}, "ok");
  });
  SharedCookieText shared;
  shared.set("start=1");
  constexpr int kEach = 100;
  auto worker = [&](char who) {
    for (int i = 0; i < kEach; ++i) {
      fetch_page(post(server.url("/set?name=" + std::string(1, who) + std::to_string(i)), "x", &shared));
    }
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();

  const std::vector<std::string> entries = text_split(shared.copy_for(true), "; ");
  EXPECT_EQ(entries.size(), 2u * kEach + 1);
  for (char who : {'a', 'b'}) {
    for (int i = 0; i < kEach; ++i) {
      const std::string entry = who + std::to_string(i) + "=1";
      EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;
    }
  }
  EXPECT_NE(std::find(entries.begin(), entries.end(), "start=1"), entries.end());
}

TEST_F(Wire, AStopEndsARequestToASilentServerAndWritesNothing) {
  CaptureServer server([](const CapturedRequest&) { return std::nullopt; });
  const std::string url = server.url("/silent");
  for (Method method : {Method::get, Method::post}) {
    SCOPED_TRACE(method == Method::post ? "POST" : "GET");
    std::stop_source source;
    SharedCookieText text;
    text.set("a = 1");
    Response reply{"untouched", "untouched"};
    const std::size_t before = server.requests().size();
    std::thread caller([&] {
      reply = fetch_page(method == Method::post ? post(url, "p=1", &text) : get(url, &text), source.get_token());
    });
    ASSERT_TRUE(server.wait_for_requests(before + 1));
    source.request_stop();
    caller.join();
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.headers, "");
    EXPECT_EQ(text.copy_for(true), "a = 1");
  }
}

TEST_F(Wire, AStoppedRunSendsNothing) {
  CaptureServer server([](const CapturedRequest& r) { return answer("200 OK", {}, r.target()); });
  std::stop_source source;
  source.request_stop();
  std::string text = "a = 1";
  // The token is already stopped when the call starts, so nothing may reach the server and the
  // text keeps its spaces.
  EXPECT_EQ(fetch_page(get(server.url("/stopped"), &text), source.get_token()).body, "");
  EXPECT_EQ(text, "a = 1");
  // Shows that the server does answer, and gives the log a known entry: had /stopped been sent,
  // there would be two.
  EXPECT_EQ(fetch_page(get(server.url("/live"))).body, "/live");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target(), "/live");
}

TEST_F(Wire, FailedExchanges) {
  int closed_port = 0;
  {
    CaptureServer gone([](const CapturedRequest&) { return std::nullopt; });
    // The server ends with this block. Its port is then one on which nobody listens, so the
    // connection is refused at once.
    closed_port = gone.port();
  }
  // Refused: the request was opened, so the outputs are written, empty, and
  // the cookie text comes back in normal form.
  std::string text = "a = 1";
  Response reply = fetch_page(get("http://127.0.0.1:" + std::to_string(closed_port) + "/", &text));
  EXPECT_EQ(reply.body, "");
  // With no answer there is no status line, which status() reports as 0.
  EXPECT_EQ(reply.status(), 0);
  EXPECT_EQ(text, "a=1");

  // A query straight after a host without port leaves no host to connect
  // to: the cookie text is left as it was.
  text = "a = 1";
  reply = fetch_page(get("http://localhost?x=1", &text));
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.headers, "");
  EXPECT_EQ(text, "a = 1");
}

// Item addresses come from the site's pages: whatever they hold, they add no
// line to the request and split no request in two.
TEST_F(Wire, AnAddressFromTheSiteAddsNoRequestLine) {
  CaptureServer server([](const CapturedRequest&) { return answer("200 OK", {}, "ok"); });
  // A line break in each form, and a tail that would finish the first request and begin a second
  // one.
  for (const char* tail : {"\r\nX-Injected: 1", "\nX-Injected: 1", "\rX-Injected: 1",
                           " HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /second"}) {
    SCOPED_TRACE(tail);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/item-1.html" + tail;
    (void)fetch_page(get(url));
    // Goes through the whole log, as the server is shared by the tails. It does not matter whether
    // such an address is refused or sent in another form, so the number of requests is not
    // checked.
    for (const CapturedRequest& r : server.requests()) {
      EXPECT_EQ(r.raw.find("X-Injected"), std::string::npos) << r.raw;
      EXPECT_EQ(r.raw.find("/second"), std::string::npos) << r.raw;
    }
  }
}

TEST_F(Wire, SequentialRequestsShareOneConnection) {
  CaptureServer server([](const CapturedRequest&) { return answer("200 OK", {}, "ok"); });
  // One after the other: a request starts only when the one before has been read to its end, which
  // leaves its connection free for reuse. The transport has to keep it open between calls of
  // fetch_page.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fetch_page(get(server.url("/k?i=" + std::to_string(i)))).body, "ok");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const CapturedRequest& r : requests) EXPECT_EQ(r.connection, requests[0].connection);
}

// A TLS server with a self-signed certificate, run by the openssl tool.
class SelfSignedServer {
 public:
  // Works in steps, any of which may fail: a directory, a certificate, a free port, the process,
  // and the wait for it. A failure leaves ready_ false, and the destructor cleans up only what was
  // reached.
  SelfSignedServer() {
    // mkdtemp writes the final name over the X characters, so this must be an array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tp_tls_XXXXXX";
    if (!mkdtemp(dir)) return;
    // Kept before anything else can fail, so that the destructor removes the directory in every
    // later case.
    dir_ = dir;
    // -nodes leaves the key without a passphrase; otherwise openssl would stop to ask for one.
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " + dir_ +
        "/k.pem -out " + dir_ + "/c.pem >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) return;
    {
      // A free port: taken from a closed capture server.
      CaptureServer probe(nullptr);
      // The probe closes at the end of this block, before openssl binds the port. It needs no
      // handler, since no request is sent to it.
      port_ = probe.port();
    }
    // Named strings, because argv holds bare pointers into them until the spawn is done.
    const std::string accept = "127.0.0.1:" + std::to_string(port_), cert = dir_ + "/c.pem",
                      key = dir_ + "/k.pem";
    // -www makes s_server answer requests with a status page, which gives the curl tool something
    // to read. The list must end with a null pointer.
    const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", accept.c_str(),
                          "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applies to the child only: its standard output and error go to /dev/null and stay out of the
    // test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Looks openssl up in PATH and hands on this process's environment. Errors come back as the
    // return value, not as -1 with errno.
    const int rc = posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the content of pid_ is not defined. With -1 both the wait below and the
    // destructor leave it alone.
    if (rc != 0) pid_ = -1;
    // Tries up to 200 times with pauses of 25 ms, about 5 seconds in all, since the process needs
    // time before it listens.
    for (int i = 0; pid_ > 0 && i < 200 && !ready_; ++i) {
      ready_ = accepts(port_);
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~SelfSignedServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Collects the ended child, so that no zombie remains, and makes sure it is gone before its
      // files are deleted.
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  bool ready() const { return ready_; }
  int port() const { return port_; }

 private:
  // Tests only whether a TCP connection can be made, without a TLS handshake. If no socket could
  // be opened, connect fails on -1 and the answer is false.
  static bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

// The curl tool, told to skip verification, reads a page from the server.
std::string fetched_without_verification(const std::string& url) {
  std::string page;
  // -k accepts any certificate and -s keeps progress and errors quiet. If the tool cannot run or
  // reads nothing, the page stays empty, which the caller takes as a reason to skip.
  if (FILE* out = popen(("curl -sk " + url).c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) page.append(buffer, n);
    pclose(out);
  }
  return page;
}

TEST_F(Wire, CertificatesAreVerifiedAlsoAfterARedirectFromPlainHttp) {
  SelfSignedServer tls;
  if (!tls.ready()) GTEST_SKIP() << "the openssl tool could not start a TLS server";
  const std::string secure_url = "https://localhost:" + std::to_string(tls.port()) + "/";
  // Proves that the server can deliver a page once verification is off. Only then does the empty
  // reply below point to the certificate and not to a server that does not work.
  if (fetched_without_verification(secure_url).empty())
    GTEST_SKIP() << "the curl tool could not read the server";

  // Opened, refused for its certificate: the cookie text comes back in
  // normal form, with nothing from the server.
  std::string text = "a = 1";
  Response refused = fetch_page(get(secure_url, &text));
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(refused.headers, "");
  EXPECT_EQ(text, "a=1");

  CaptureServer plain(
      [&](const CapturedRequest&) { return answer("302 Found", {"Location: " + secure_url}, "moved"); });
  refused = fetch_page(get(plain.url("/")));
  // Had the redirect not been followed, the body would be "moved".
  EXPECT_EQ(refused.body, "") << "the redirect was followed";
  EXPECT_EQ(refused.headers, "");
  // The plain server is asked once: after the refusal there is no second try from the start.
  ASSERT_EQ(plain.requests().size(), 1u);
}

}  // namespace
}  // namespace tp::web

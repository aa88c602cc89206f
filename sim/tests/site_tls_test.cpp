// The site over https on the port that serves plain http too: certificates
// verified against the tests' own authority, addresses and cookies as a site
// served over https writes them, faults alike over both, the move to https,
// and the bad certificates a verifying client refuses.
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "curl_client.h"
#include "site_reading.h"
#include "temp_dir.h"
#include "testing/sim_process.h"
#include "testing/test_pki.h"

namespace trialsim::test {
namespace {

using testing::CertFiles;
using testing::LoggedRequest;
using testing::raw_exchange;
using testing::RawReply;
using testing::SimProcess;
using testing::TestPki;

// The login request as the tests send it over both schemes. kFormType is a whole header line
// because it goes into curl's header list in some tests and straight into a hand-written request
// in another.
constexpr const char* kCheck = "/check/?_1420070400042";
constexpr const char* kLoginForm = "username=demo&password=demo&vcode=&remember=1&to=";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded";

// The type key is left empty, which lists items of all three kinds; one_of_each_kind relies on
// that. The site's own start page redirects to type=1 instead.
std::string list_path(int page) {
  return "/list-" + std::to_string(page) +
         ".html?type=&posfree=0&try_order=0&cate=0&sort=desc&keyword=";
}

std::string https_of(std::string text) {
  for (std::size_t at = 0; (at = text.find("http://", at)) != std::string::npos; at += 8) {
    text.replace(at, 7, "https://");
  }
  return text;
}

// The first header of that name in a curl head, any case; empty when none.
std::string header_of(const std::string& head, const std::string& name) {
  std::string low = ascii_lower(head);
  // The leading line break ties the name to the start of a line, so asking for Location does not
  // match the end of Content-Location.
  std::size_t at = low.find("\r\n" + ascii_lower(name) + ":");
  if (at == std::string::npos) return {};
  // Skips the two line-break characters, the name and the colon: for Location that is 11 past the
  // match. Lowering the head keeps its length, so a position found in the lowered copy fits the
  // original too.
  std::size_t start = at + 3 + name.size();
  return trim_spaces(head.substr(start, head.find("\r\n", start) - start));
}


// The server counts a connection's end after the client has moved on, so
// the count is read until it shows want or a few seconds have passed.
long settled_info_number(const SimProcess& sim, const std::string& key, long want) {
  long seen = sim.info_number(key);
  // Waits at most 300 times 10 ms, about three seconds plus the time of the reads. It returns the
  // last number seen even when that is not want, so a failing check prints the real count.
  for (int i = 0; i < 300 && seen != want; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = sim.info_number(key);
  }
  return seen;
}

// A Set-Cookie value with its value and expiry date blotted out: what is
// left is the attributes, which must not depend on chance or the clock.
std::string cookie_shape(const std::string& cookie) {
  std::size_t semi = cookie.find(';');
  // Keeps the name and everything from the first semicolon on: "trial_sid=abc; Path=/; HttpOnly"
  // becomes "trial_sid=*; Path=/; HttpOnly". Without a semicolon, just the name and the star
  // remain.
  std::string out = cookie.substr(0, cookie.find('=') + 1) + "*" +
                    (semi == std::string::npos ? std::string{} : cookie.substr(semi));
  if (std::size_t at = out.find("Expires="); at != std::string::npos) {
    std::size_t end = out.find(';', at);
    // The 8 is the length of "Expires=". The date is replaced up to the next semicolon, or to the
    // end when it is the last attribute.
    out.replace(at + 8, (end == std::string::npos ? out.size() : end) - at - 8, "*");
  }
  return out;
}

// The tests share one simulator process that answers https and plain http on the same port,
// started once with the good certificate. Tests that need another certificate, or no TLS at all,
// start a process of their own. url() gives the https address here and plain_url() the http one
// for the same page.
class SiteTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the certificates are written into the directory, and the simulator is
    // then started with their paths. PlainHttpBesideTlsServesAndLogsAsWithoutIt repeats the page
    // and seed arguments to compare answers byte for byte, so change them in both places.
    dir_ = std::make_unique<TempDir>();
    pki_ = testing::make_test_pki(dir_->path());
    sim_ = std::make_unique<SimProcess>(std::vector<std::string>{
        "--tls", pki_.good.cert, pki_.good.key, "--pages", "3", "--per-page", "8", "--seed", "11"});
  }
  static void TearDownTestSuite() {
    // The process ends before the directory that holds its certificate and key goes away.
    sim_.reset();
    dir_.reset();
  }
  // Tests compare handshake counts and log sizes with fixed numbers and leave faults behind, so
  // each must start from a reset simulator.
  void SetUp() override { sim_->reset(); }

  static SimProcess& sim() { return *sim_; }
  static const TestPki& pki() { return pki_; }

  // Over https, trusting the tests' authority and nothing else.
  static CurlReply secure(CurlRequest request) {
    // The request is taken by value, so the caller's copy keeps its own settings.
    request.ca_file = pki_.ca;
    return curl_fetch(request);
  }

  // The item of each kind listed first on the https list pages.
  static std::map<std::string, ListedItem> one_of_each_kind() {
    std::map<std::string, ListedItem> found;
    // Stops as soon as all three kinds are found or page 3 is read. A kind that never turned up is
    // simply absent from the map, so callers check before they rely on one.
    for (int page = 1; page <= 3 && found.size() < 3; ++page) {
      CurlReply r = secure({sim().url("list", list_path(page))});
      for (const std::string& block : text_between_all(r.body, "<dd class=\"item\">", "</dd>")) {
        ListedItem item = read_block(block, sim());
        // Blocks without a known item address are skipped. emplace does not overwrite, so the
        // first item of a kind stays, and with it the choice for a given listing.
        if (!item.id.empty()) found.emplace(item.host_label, item);
      }
    }
    return found;
  }

  // Logs demo in over https or plain http; the cookie text a client then sends.
  static std::string login_cookies(bool over_tls) {
    CurlRequest login{over_tls ? sim().url("login", kCheck) : sim().plain_url("login", kCheck),
                      "POST", kLoginForm, {kFormType}};
    CurlReply r = over_tls ? secure(login) : curl_fetch(login);
    std::string text;
    for (const std::string& c : set_cookies(r.head)) {
      // Joins the bare pairs as in "a=1; b=2". cookie_pair drops the attributes, Secure among
      // them, because a Cookie header carries names and values only.
      text += (text.empty() ? "" : "; ") + cookie_pair(c);
    }
    return text;
  }

 private:
  // These are static because gtest builds a new fixture object for each test, while the process
  // and certificates must outlive them all.
  static inline std::unique_ptr<TempDir> dir_;
  static inline TestPki pki_;
  static inline std::unique_ptr<SimProcess> sim_;
};

// ---- what the site writes over https -----------------------------------

TEST_F(SiteTls, PagesOverTlsAreThePlainPagesWithHttpsAddresses) {
  // Item ids come from the live list rather than being written into the table, so the cases do not
  // depend on what the seed produces.
  auto kinds = one_of_each_kind();
  ASSERT_EQ(kinds.size(), 3u) << "the default mix lists all three kinds";
  // The marker ends after the host, which leaves a bare path. The table below can then ask for the
  // same picture over both schemes.
  const std::string picture = text_between(
      secure({kinds["brand"].address}).body, "class=\"pro-img\" src=\"https://" + sim().host("brand"),
      "\"");
  ASSERT_FALSE(picture.empty()) << "the picture's address is https too";
  struct Case {
    std::string label, path;
    // Where this is false the two bodies must match as they stand; where it is true they must
    // match after https_of has rewritten the plain one.
    bool addresses;  // whether the answer writes any
  } cases[] = {
      {"www", "/", true},
      {"login", "/", true},
      {"list", list_path(1), true},
      {"list", list_path(3), true},
      {"list", "/", true},  // the redirect to page 1
      {"detail", "/" + kinds["detail"].id + ".html", true},
      {"brand", "/" + kinds["brand"].id + ".html", true},
      {"vip", "/" + kinds["vip"].id + ".html", true},
      {"vip", "/data/" + kinds["vip"].id + "/", false},
      {"brand", picture, false},
      {"www", "/nothing-here", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + c.path);
    CurlReply over_tls = secure({sim().url(c.label, c.path)});
    CurlReply over_plain = curl_fetch({sim().plain_url(c.label, c.path)});
    ASSERT_EQ(over_tls.code, CURLE_OK) << over_tls.error;
    ASSERT_EQ(over_plain.code, CURLE_OK);
    EXPECT_EQ(over_tls.status, over_plain.status);
    EXPECT_EQ(over_tls.body.find("http://"), std::string::npos);
    // For answers that do not redirect, both sides are empty and equal, so the check can run on
    // all cases.
    EXPECT_EQ(header_of(over_tls.head, "Location"), https_of(header_of(over_plain.head, "Location")));
    if (c.addresses) {
      EXPECT_NE(over_tls.body.find("https://"), std::string::npos);
      // Stronger than finding an https address: the whole page must equal the plain one with the
      // scheme changed, so any other difference between the two fails.
      EXPECT_EQ(over_tls.body, https_of(over_plain.body));
    } else {
      EXPECT_EQ(over_tls.body, over_plain.body);
    }
  }
  EXPECT_EQ(header_of(secure({sim().url("list", "/")}).head, "Location"),
            sim().url("list", "/list-1.html?type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword="))
      << "the list's start moves to page 1 over https";
}

TEST_F(SiteTls, ControlHostAnswersOverTlsByAddressToo) {
  // The certificate names 127.0.0.1, so a verifying client may use it.
  CurlReply info = secure({"https://127.0.0.1:" + std::to_string(sim().port()) + "/__sim/info",
                           "GET", "", {"Host: control.localhost"}});
  ASSERT_EQ(info.code, CURLE_OK) << info.error;
  EXPECT_EQ(info.status, 200);
  EXPECT_NE(info.body.find("\"tls\":true"), std::string::npos) << info.body;
  // The count is the one handshake of the request above. Reading the counter does not add to it,
  // which the other handshake tests rely on as well.
  EXPECT_EQ(sim().info_number("handshakes"), 1);
  EXPECT_TRUE(sim().requests().empty()) << "control requests stay out of the log over TLS too";
}

TEST_F(SiteTls, HandshakesCountTheSessionsTakenUpAgain) {
  CurlSession client;
  CurlRequest page{sim().url("list", list_path(1))};
  page.ca_file = pki().ca;
  ASSERT_EQ(client.fetch(page).code, CURLE_OK);
  ASSERT_EQ(client.fetch(page).code, CURLE_OK);
  EXPECT_EQ(sim().info_number("handshakes"), 1) << "a kept connection needs no second handshake";
  // Forces a new connection while the client keeps its TLS session, so the second handshake can
  // resume the first. The totals go from 1 handshake and 0 resumed to 2 and 1.
  page.fresh_connect = true;
  ASSERT_EQ(client.fetch(page).code, CURLE_OK);
  EXPECT_EQ(sim().info_number("handshakes"), 2);
  EXPECT_EQ(sim().info_number("resumed_handshakes"), 1) << "the client's session taken up on a new connection";
  // A separate client makes a full handshake: the total rises to 3 while the resumed count stays
  // at 1.
  ASSERT_EQ(secure({sim().url("list", list_path(1))}).code, CURLE_OK);
  EXPECT_EQ(sim().info_number("handshakes"), 3);
  EXPECT_EQ(sim().info_number("resumed_handshakes"), 1) << "a new client has no session to resume";
}

TEST_F(SiteTls, CookiesSetOverTlsAreSecureAndOtherwiseAsOverPlain) {
  auto kinds = one_of_each_kind();
  ASSERT_FALSE(kinds["detail"].id.empty());
  // Each way is one request that makes the site set cookies. It is sent once per scheme and the
  // two answers are compared.
  struct Way {
    const char* name;
    std::string label, method, path, body;
    bool member;  // sent with the cookies of a login over the same scheme
    bool address;  // the answer names where to go next, in Location or "url"
  } ways[] = {
      {"script login", "login", "POST", kCheck, kLoginForm, false, true},
      {"form login", "login", "POST", "/login/", kLoginForm, false, true},
      {"item page of a member", "detail", "GET", "/" + kinds["detail"].id + ".html", "", true,
       false},
      {"logout", "login", "GET", "/logout/", "", true, true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Both maps are keyed by over_tls: [false] holds the plain answer and [true] the one over TLS.
    std::map<bool, std::vector<std::string>> cookies;
    std::map<bool, std::string> next;
    for (bool over_tls : {false, true}) {
      std::vector<std::string> headers = {kFormType};
      // The login happens over the same scheme as the request, in an exchange of its own, so its
      // Set-Cookie lines are not mixed into the answer compared here.
      if (way.member) headers.push_back("Cookie: " + login_cookies(over_tls));
      CurlRequest request{over_tls ? sim().url(way.label, way.path)
                                   : sim().plain_url(way.label, way.path),
                          way.method, way.body, headers};
      CurlReply r = over_tls ? secure(request) : curl_fetch(request);
      ASSERT_EQ(r.code, CURLE_OK) << r.error;
      cookies[over_tls] = set_cookies(r.head);
      next[over_tls] = header_of(r.head, "Location");
      // The script login names its target in the "url" field of its body, the others in Location.
      if (next[over_tls].empty()) next[over_tls] = text_between(r.body, "\"url\":\"", "\"");
    }
    // An empty list would let the loops below pass without checking anything, and unequal sizes
    // would make the shared index run past the end.
    ASSERT_FALSE(cookies[false].empty());
    ASSERT_EQ(cookies[true].size(), cookies[false].size());
    for (std::size_t i = 0; i < cookies[false].size(); ++i) {
      EXPECT_EQ(cookies[false][i].find("Secure"), std::string::npos) << cookies[false][i];
      // Secure must come last and be the sole difference. Values and dates are starred out because
      // the two answers come from separate requests.
      EXPECT_EQ(cookie_shape(cookies[true][i]), cookie_shape(cookies[false][i]) + "; Secure");
    }
    for (const std::string& c : cookies[true]) {
      if (c.rfind("trial_sid=", 0) == 0) {
        // The 18 characters are "; HttpOnly" (10) and "; Secure" (8), so the session cookie must
        // end with both in this order.
        EXPECT_EQ(c.substr(c.size() - 18), "; HttpOnly; Secure") << c;
      }
    }
    if (way.address) {
      EXPECT_EQ(next[false], "http://" + sim().host("www") + "/");
      EXPECT_EQ(next[true], "https://" + sim().host("www") + "/");
    }
  }
}

// What the Secure mark means to a browser: the session goes back over https only.
TEST_F(SiteTls, ABrowserSendsTheSessionBackOverHttpsOnly) {
  // All four pairings of login and home page. The session is held back in one of them: set over
  // https, then a page asked for over plain http.
  struct Case {
    bool login_over_tls, home_over_tls, member_shown;
  } cases[] = {
      {true, true, true},
      {true, false, false},
      {false, false, true},
      {false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "login over TLS " << c.login_over_tls
                                      << ", home over TLS " << c.home_over_tls);
    // Clears the log so that it holds just this pass's login and home page, in that order, when it
    // is read below.
    sim().reset();
    CurlSession browser;
    CurlRequest login{c.login_over_tls ? sim().url("login", kCheck)
                                       : sim().plain_url("login", kCheck),
                      "POST", kLoginForm, {kFormType}};
    // Set whichever scheme the case uses; a plain request makes no use of it.
    login.ca_file = pki().ca;
    ASSERT_EQ(browser.fetch(login).status, 200);
    CurlRequest home{c.home_over_tls ? sim().url("www", "/") : sim().plain_url("www", "/")};
    home.ca_file = pki().ca;
    CurlReply r = browser.fetch(home);
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.body.find("<span class=\"user\">demo</span>") != std::string::npos, c.member_shown);
    auto logged = sim().requests();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].tls, c.login_over_tls);
    EXPECT_EQ(logged[1].tls, c.home_over_tls);
    // Checks the Cookie header as it was received, so a missing name on the page is traced to the
    // browser holding the cookie back.
    EXPECT_EQ(logged[1].header("Cookie").find("trial_sid=") != std::string::npos, c.member_shown);
  }
}

// ---- plain http beside it ----------------------------------------------

TEST_F(SiteTls, PlainHttpBesideTlsServesAndLogsAsWithoutIt) {
  // The same pages and seed without --tls, so the two processes should differ in nothing but port
  // and time.
  SimProcess without({"--pages", "3", "--per-page", "8", "--seed", "11"});
  ASSERT_EQ(without.scheme(), "http");
  // An answer or a log with its own port and the Date line taken out.
  auto comparable = [](std::string text, int port) {
    // Each process has its own port, which shows up in addresses and Host lines. The loop ends
    // because ":PORT" has no digits and cannot match again.
    std::string own = ":" + std::to_string(port);
    for (std::size_t at; (at = text.find(own)) != std::string::npos;) text.replace(at, own.size(), ":PORT");
    if (std::size_t at = text.find("\r\nDate: "); at != std::string::npos) {
      // Removes the line break before Date together with the line, up to the next line break, so
      // the neighbouring headers stay properly separated.
      text.erase(at, text.find("\r\n", at + 2) - at);
    }
    return text;
  };
  // Covers a kept and a closed connection, HTTP/1.0, an unknown page, an empty login and a line
  // that is not HTTP. {host} is filled in per process because the host text depends on the port.
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"list", "GET " + list_path(2) + " HTTP/1.1\r\nHost: {host}\r\n\r\n"},
      {"www", "GET / HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n"},
      {"login", "GET /login/ HTTP/1.0\r\nHost: {host}\r\n\r\n"},
      {"www", "GET /nothing-here HTTP/1.1\r\nHost: {host}\r\n\r\n"},
      {"login", "POST /check/?_1 HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n"},
      {"www", "GARBAGE\r\n\r\n"},
  };
  for (const auto& [label, pattern] : requests) {
    SCOPED_TRACE(pattern.substr(0, 40));
    std::map<const SimProcess*, std::string> answers;
    for (const SimProcess* s : {&sim(), &without}) {
      std::string request = pattern;
      // The last request has no {host} and is sent as it stands.
      if (std::size_t at = request.find("{host}"); at != std::string::npos) {
        request.replace(at, 6, s->host(label));
      }
      RawReply r = raw_exchange(s->port(), request);
      // Even the malformed request must get an HTTP answer; two missing answers would compare as
      // equal and prove nothing.
      ASSERT_GT(r.status, 0);
      answers[s] = comparable(r.raw, s->port());
    }
    EXPECT_EQ(answers[&sim()], answers[&without]);
  }
  auto with_tls = sim().requests();
  auto plain_only = without.requests();
  ASSERT_EQ(with_tls.size(), requests.size());
  ASSERT_EQ(plain_only.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_FALSE(with_tls[i].tls);
    // The logged requests hold different ports in their Host lines, so they go through the same
    // clean-up as the answers.
    EXPECT_EQ(comparable(with_tls[i].raw, sim().port()), comparable(plain_only[i].raw, without.port()));
  }
  EXPECT_EQ(sim().control("GET", "/__sim/log").body.find(" tls="), std::string::npos)
      << "plain requests are framed as they always were";
  EXPECT_EQ(sim().info_number("handshakes"), 0);
  EXPECT_EQ(sim().info_number("failed_handshakes"), 0);
}

// ---- the move to https -------------------------------------------------

TEST_F(SiteTls, ToHttpsMovesPlainRequestsAndLetsTlsOnesThrough) {
  sim().add_fault("kind=to_https");
  // status_over_tls is what the site itself says. The unknown item gives 404 there but 301 over
  // plain http, so the move is decided before the item is looked up.
  struct Case {
    std::string label, method, target, body;
    long status_over_tls;
  } cases[] = {
      {"www", "GET", "/", "", 200},
      {"list", "GET", list_path(2), "", 200},
      {"detail", "GET", "/1.html", "", 404},
      {"login", "POST", kCheck, kLoginForm, 200},
  };
  std::vector<std::string> sent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + c.target);
    // Written by hand rather than sent by curl, so that the exact bytes are known and can be
    // compared with the log at the end.
    std::string request = c.method + " " + c.target + " HTTP/1.1\r\nHost: " + sim().host(c.label) +
                          "\r\n" +
                          (c.body.empty() ? std::string{}
                                          : std::string(kFormType) + "\r\nContent-Length: " +
                                                std::to_string(c.body.size()) + "\r\n") +
                          "\r\n" + c.body;
    sent.push_back(request);
    RawReply moved = raw_exchange(sim().port(), request);
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.head.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u);
    EXPECT_EQ(moved.header("Location"), "https://" + sim().host(c.label) + c.target);
    EXPECT_EQ(moved.header("Content-Length"), "0");
    EXPECT_TRUE(moved.body.empty());
    // The login case gives this its point: the same form over TLS is accepted, while the moved one
    // must not open a session.
    EXPECT_TRUE(set_cookies(moved.head).empty()) << "no site logic ran";

    std::vector<std::string> headers;
    if (!c.body.empty()) headers.push_back(kFormType);
    CurlReply over_tls = secure({sim().url(c.label, c.target), c.method, c.body, headers});
    ASSERT_EQ(over_tls.code, CURLE_OK) << over_tls.error;
    EXPECT_EQ(over_tls.status, c.status_over_tls);
  }
  auto logged = sim().requests();
  // Each case logs its plain request and then its TLS one: entry 2i is plain and 2i + 1 is TLS,
  // eight in all for four cases.
  ASSERT_EQ(logged.size(), 2 * sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_FALSE(logged[2 * i].tls);
    EXPECT_EQ(logged[2 * i].raw, sent[i]) << "a moved request is logged as received";
    EXPECT_TRUE(logged[2 * i + 1].tls);
  }
  // One hit for each of the four plain requests; the four over TLS leave the count alone.
  EXPECT_NE(sim().control("GET", "/__sim/faults").body.find("kind=to_https used=4"),
            std::string::npos)
      << "requests over TLS do not count as hits";
}

TEST_F(SiteTls, ToHttpsKeepsTheHostPortAndTargetAsAsked) {
  const std::string port = std::to_string(sim().port());
  // The new address is built from what the client wrote. A Host without a port stays without one,
  // its letter case is kept, an empty query keeps its question mark, and an address in the request
  // line wins over the Host header. The rows expecting 200 have a rule whose host or method does
  // not match.
  struct Case {
    const char* fault;
    std::string request;
    int status;
    std::string location;
  } cases[] = {
      {"kind=to_https", "GET /index.html?a=1&b= HTTP/1.1\r\nHost: www.trial.localhost\r\n\r\n", 301,
       "https://www.trial.localhost/index.html?a=1&b="},
      {"kind=to_https", "GET / HTTP/1.1\r\nHost: WWW.Trial.Localhost:" + port + "\r\n\r\n", 301,
       "https://WWW.Trial.Localhost:" + port + "/"},
      {"kind=to_https",
       "GET http://list.trial.localhost:" + port + "/list-1.html?x=1 HTTP/1.1\r\nHost: list\r\n\r\n",
       301, "https://list.trial.localhost:" + port + "/list-1.html?x=1"},
      {"kind=to_https", "GET http://www.trial.localhost:" + port + "/? HTTP/1.1\r\n\r\n", 301,
       "https://www.trial.localhost:" + port + "/?"},
      {"kind=to_https", "GET / HTTP/1.0\r\nHost: trial.localhost:" + port + "\r\n\r\n", 301,
       "https://trial.localhost:" + port + "/"},
      {"kind=to_https&host=list", "GET / HTTP/1.1\r\nHost: www.trial.localhost:" + port + "\r\n\r\n",
       200, ""},
      {"kind=to_https&host=list&path=/list-2",
       "GET /list-2.html HTTP/1.1\r\nHost: list.trial.localhost:" + port + "\r\n\r\n", 301,
       "https://list.trial.localhost:" + port + "/list-2.html"},
      {"kind=to_https&method=POST", "GET / HTTP/1.1\r\nHost: www.trial.localhost:" + port + "\r\n\r\n",
       200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault + std::string(" ") + c.request.substr(0, 50));
    // Rules without times pile up, so an earlier unfiltered to_https would move the requests that
    // a later filtered rule should let through.
    sim().clear_faults();
    sim().add_fault(c.fault);
    RawReply r = raw_exchange(sim().port(), c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Location"), c.location);
  }
  EXPECT_EQ(sim().control("GET", "/__sim/info").status, 200) << "the control host is never moved";
}

TEST_F(SiteTls, AClientFollowsTheMoveToTheVerifiedSite) {
  sim().add_fault("kind=to_https&host=list");
  CurlRequest follow{sim().plain_url("list", list_path(1))};
  follow.follow = true;
  // Needed although the first address is plain http: the second step goes over https and is
  // verified.
  follow.ca_file = pki().ca;
  CurlReply r = curl_fetch(follow);
  ASSERT_EQ(r.code, CURLE_OK) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.redirects, 1);
  EXPECT_EQ(r.effective_url, sim().url("list", list_path(1)));
  // An https link to the next page shows that the final answer was written for TLS, not just
  // fetched from an https address.
  EXPECT_NE(r.body.find("https://" + sim().host("list") + "/list-2.html"), std::string::npos);
}

// ---- certificates a verifying client refuses --------------------------

TEST_F(SiteTls, AVerifyingClientRefusesEachBadCertificate) {
  struct Case {
    const char* name;
    // A pointer to a member of TestPki, so the table can name a certificate before the suite's set
    // is looked up; pki().*c.files below joins the two.
    CertFiles TestPki::*files;
    CURLcode code;
    // OpenSSL's verdict on the chain; none where curl checks the name itself
    // after the chain, and so after the handshake.
    std::optional<long> chain_error;
    const char* words;  // of curl's message
    // The server's view of the visit. A bad chain makes the client break off inside the handshake,
    // giving 0, 1, 0. With other_name the chain is good, so the handshake completes and the client
    // leaves before sending a request, giving 1, 0, 1.
    long handshakes, failed_handshakes, without_request;
  } cases[] = {
      {"good", &TestPki::good, CURLE_OK, X509_V_OK, "", 1, 0, 0},
      {"expired", &TestPki::expired, CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED,
       "certificate has expired", 0, 1, 0},
      {"not_yet_valid", &TestPki::not_yet_valid, CURLE_PEER_FAILED_VERIFICATION,
       X509_V_ERR_CERT_NOT_YET_VALID, "certificate is not yet valid", 0, 1, 0},
      {"unknown_authority", &TestPki::unknown_authority, CURLE_PEER_FAILED_VERIFICATION,
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unable to get local issuer certificate", 0, 1,
       0},
      {"other_name", &TestPki::other_name, CURLE_PEER_FAILED_VERIFICATION, std::nullopt,
       "subject name", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CertFiles& files = pki().*c.files;
    // A process per case, because the certificate is given at start and the counts must begin at
    // zero.
    SimProcess site({"--tls", files.cert, files.key});
    CurlReply r = secure({site.url("www", "/")});
    EXPECT_EQ(r.code, c.code) << r.error;
    if (c.chain_error) {
      EXPECT_EQ(r.verify_result, *c.chain_error);
    }
    // The good case has empty words, which are found in any message, so it needs no branch of its
    // own.
    EXPECT_NE(r.error.find(c.words), std::string::npos) << r.error;
    // Both polled counts are read before the plain one below, so the server has had time to notice
    // that the client left.
    EXPECT_EQ(settled_info_number(site, "failed_handshakes", c.failed_handshakes),
              c.failed_handshakes);
    EXPECT_EQ(settled_info_number(site, "handshakes_without_request", c.without_request),
              c.without_request);
    EXPECT_EQ(site.info_number("handshakes"), c.handshakes);
    // A refusing client never gets as far as sending its request, so the log stays empty in all
    // cases but the good one.
    EXPECT_EQ(site.requests().size(), c.code == CURLE_OK ? 1u : 0u);

    // The same certificate unchecked still serves: the refusal was the client's.
    CurlRequest unchecked{site.url("www", "/")};
    unchecked.verify = false;
    CurlReply anyway = curl_fetch(unchecked);
    EXPECT_EQ(anyway.code, CURLE_OK) << anyway.error;
    EXPECT_EQ(anyway.status, 200);
    // The log may already hold the good case's first request, so the last entry is the one that
    // belongs to the unchecked client.
    auto logged = site.requests();
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged.back().tls);
  }
}

TEST_F(SiteTls, WhatIsNoHandshakeAfterTheTlsByteEndsQuietly) {
  // Each case opens with the same first byte and then breaks off or goes wrong. Lengths are given
  // where a string holds zero bytes, since a plain literal would end at the first of them.
  const std::string cases[] = {
      std::string("\x16", 1),
      std::string("\x16\x03\x01\x00\x05hello", 10),
      std::string("\x16\x03\x03\xff\xff", 5) + std::string(300, '\0'),
      "\x16GET / HTTP/1.1\r\nHost: " + sim().host("www") + "\r\n\r\n",
      std::string("\x16\x03\x01\x00\x04\x01\x00\x00\xff", 9),  // a hello longer than its record
  };
  // Serves as the number of cases tried and as the expected total: the server is not reset between
  // cases, so each must add exactly one failed handshake.
  long failed = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << failed + 1);
    // The client gives up first where the bytes leave the server waiting.
    RawReply r = raw_exchange(sim().port(), bytes, 300);
    EXPECT_EQ(r.status, 0) << "no HTTP answer: " << r.raw;
    ++failed;
    EXPECT_EQ(settled_info_number(sim(), "failed_handshakes", failed), failed);
  }
  EXPECT_EQ(sim().info_number("handshakes"), 0);
  EXPECT_TRUE(sim().requests().empty());
  EXPECT_EQ(secure({sim().url("www", "/")}).status, 200) << "the server goes on";
  EXPECT_EQ(curl_fetch({sim().plain_url("www", "/")}).status, 200);
}

// ---- faults over TLS ---------------------------------------------------

TEST_F(SiteTls, FaultsShowAlikeOverTlsAndPlain) {
  // What the client holds at the end: a body as long as Content-Length says, a part of it, or
  // nothing. With none the length is not checked, because an answer cut at after=0 may still
  // announce one.
  enum class Body { complete, partial, none };
  struct Case {
    const char* rule;
    // Short where the answer never comes or comes too late: a 4000 ms delay against 300 ms must
    // end in the client's timeout, while a 200 ms delay fits well within 10000.
    long timeout_ms;
    CURLcode code;
    long status;  // 0: no answer
    Body body;
    std::size_t head_beyond = 0;  // header bytes received, at least
  } cases[] = {
      {"kind=reset", 5000, CURLE_RECV_ERROR, 200, Body::partial},
      {"kind=reset&after=0", 5000, CURLE_RECV_ERROR, 200, Body::none},
      {"kind=delay&ms=200", 10000, CURLE_OK, 200, Body::complete},
      {"kind=delay&ms=4000", 300, CURLE_OPERATION_TIMEDOUT, 0, Body::none},
      {"kind=hang", 300, CURLE_OPERATION_TIMEDOUT, 0, Body::none},
      {"kind=drop", 5000, CURLE_GOT_NOTHING, 0, Body::none},
      {"kind=status&code=503", 5000, CURLE_OK, 503, Body::complete},
      {"kind=empty", 5000, CURLE_OK, 200, Body::none},
      {"kind=big-headers&bytes=20000", 5000, CURLE_OK, 200, Body::complete, 20000},
      {"kind=big-body&bytes=3000000", 20000, CURLE_OK, 200, Body::complete},
  };
  for (const Case& c : cases) {
    for (bool over_tls : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.rule << (over_tls ? " over TLS" : " over plain"));
      // Added anew for each scheme with times=1, so both runs meet a fresh rule. The empty listing
      // at the end also covers hang and the long delay, where the client left without an answer.
      sim().add_fault(std::string(c.rule) + "&host=list&times=1");
      CurlRequest request{over_tls ? sim().url("list", list_path(1))
                                   : sim().plain_url("list", list_path(1))};
      request.timeout_ms = c.timeout_ms;
      CurlReply r = over_tls ? secure(request) : curl_fetch(request);
      EXPECT_EQ(r.code, c.code) << r.error;
      EXPECT_EQ(r.status, c.status);
      std::string length = header_of(r.head, "Content-Length");
      switch (c.body) {
        case Body::complete:
          EXPECT_FALSE(r.body.empty());
          EXPECT_EQ(length, std::to_string(r.body.size()));
          break;
        case Body::partial:
          // Stops here if the header is missing, since stoul below would throw on an empty string.
          ASSERT_FALSE(length.empty());
          EXPECT_GT(r.body.size(), 0u);
          EXPECT_LT(r.body.size(), std::stoul(length));
          break;
        case Body::none:
          EXPECT_TRUE(r.body.empty());
          break;
      }
      // The default of 0 means the case makes no claim about the size of the head.
      if (c.head_beyond > 0) {
        EXPECT_GT(r.head.size(), c.head_beyond);
      }
    }
  }
  EXPECT_TRUE(sim().control("GET", "/__sim/faults").body.empty()) << "every fault hit once";
}

// ---- the request log ---------------------------------------------------

TEST_F(SiteTls, LogMarksWhatCameOverTls) {
  ASSERT_EQ(curl_fetch({sim().plain_url("www", "/")}).status, 200);
  ASSERT_EQ(secure({sim().url("www", "/")}).status, 200);
  // A request refused as malformed is logged, and marked, too.
  CurlReply refused = secure({sim().url("www", "/"), "GET", "", {"Content-Length: 1", "Content-Length: 2"}});
  // Two Content-Length lines that disagree leave the body's length undecided, so the request is
  // refused.
  EXPECT_EQ(refused.status, 400);

  std::string text = sim().control("GET", "/__sim/log").body;
  // Parsed from the same text that is searched below, so the parsed fields and the raw frames
  // describe one and the same log.
  auto logged = testing::parse_request_log(text);
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_FALSE(logged[0].tls);
  EXPECT_TRUE(logged[1].tls);
  EXPECT_TRUE(logged[2].tls);
  EXPECT_NE(logged[2].raw.find("Content-Length: 2\r\n"), std::string::npos);
  // A connection has its own number, so requests from separate clients can be told apart in the
  // log.
  EXPECT_NE(logged[0].conn, logged[1].conn);
  for (const LoggedRequest& l : logged) {
    // Rebuilds each frame from the parsed fields and looks for it in the raw text, as in "#2 t=15
    // conn=2 tls=1 bytes=80" followed by the request. The tls mark is left out for plain requests
    // rather than written as 0, and bytes must equal the length of the request that follows.
    std::string frame = "#" + std::to_string(l.seq) + " t=" + std::to_string(l.ms) +
                        " conn=" + std::to_string(l.conn) + (l.tls ? " tls=1" : "") +
                        " bytes=" + std::to_string(l.raw.size()) + "\n";
    EXPECT_NE(text.find(frame + l.raw + "\n"), std::string::npos) << frame;
  }
}

}  // namespace
}  // namespace trialsim::test

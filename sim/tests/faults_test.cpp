// Fault rules and which requests a fault hits; command-line flags.
#include "trialsim/faults.h"

#include <gtest/gtest.h>

#include "trialsim/options.h"

namespace trialsim {
namespace {

// Returns the parsed fault, or records a failure and returns a default one so the test can go on.
// ASSERT macros do not work here because they return without a value.
Fault must_parse(const char* rule) {
  auto parsed = parse_fault(rule);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    ADD_FAILURE() << rule << ": " << *error;
    return {};
  }
  return std::get<Fault>(parsed);
}

TEST(ParseFault, ReadsEachKindWithItsParameters) {
  Fault delay = must_parse("kind=delay&ms=250&host=list&path=/list-2&times=3");
  EXPECT_EQ(delay.kind, FaultKind::delay);
  EXPECT_EQ(delay.ms, 250);
  EXPECT_EQ(delay.host, "list");
  EXPECT_EQ(delay.path, "/list-2");
  EXPECT_EQ(delay.times, 3);

  EXPECT_EQ(must_parse("kind=status&code=404").code, 404);
  // Without a code, a status fault answers 500.
  EXPECT_EQ(must_parse("kind=status").code, 500);
  EXPECT_EQ(must_parse("kind=reset&after=10").after, 10);
  EXPECT_EQ(must_parse("kind=big-headers&bytes=20000").bytes, 20000u);
  EXPECT_EQ(must_parse("kind=cookie-case&name=SET-cookie").name, "SET-cookie");
  // Without a cookie parameter the rule brings its own three cookies.
  EXPECT_EQ(must_parse("kind=cookies").cookies.size(), 3u);
  // Values are percent-encoded because "&" and "=" separate the parameters of a rule.
  // "a%3D1%3B%20Path%3D%2F" decodes to "a=1; Path=/", which stays a single cookie.
  Fault redirect = must_parse(
      "kind=redirect&code=301&location=http%3A%2F%2Fwww.trial.localhost%2F&cookie=a%3D1%3B%20Path%"
      "3D%2F");
  EXPECT_EQ(redirect.code, 301);
  EXPECT_EQ(redirect.location, "http://www.trial.localhost/");
  EXPECT_EQ(redirect.cookies, std::vector<std::string>{"a=1; Path=/"});
  EXPECT_EQ(must_parse("kind=hang&host=*").host, "");
  // Tells faults that take the place of the site's answer, such as drop and to_https, from those
  // that do not, such as empty.
  EXPECT_TRUE(must_parse("kind=drop").replaces_answer());
  EXPECT_FALSE(must_parse("kind=empty").replaces_answer());
  const std::pair<const char*, MarkupChange> changes[] = {
      {"kind=markup&change=block", MarkupChange::block},
      {"kind=markup&change=count", MarkupChange::count},
      {"kind=markup&change=cache_key", MarkupChange::cache_key},
      {"kind=markup&change=advance", MarkupChange::advance},
      {"kind=markup&change=answer", MarkupChange::answer},
  };
  for (const auto& [rule, change] : changes) {
    Fault markup = must_parse(rule);
    EXPECT_EQ(markup.kind, FaultKind::markup) << rule;
    EXPECT_EQ(markup.change, change) << rule;
  }
  Fault to_https = must_parse("kind=to_https&host=login&path=/login/");
  EXPECT_EQ(to_https.kind, FaultKind::to_https);
  EXPECT_EQ(to_https.host, "login");
  EXPECT_TRUE(to_https.replaces_answer());
}

// Covers missing and unknown kinds, numbers that are malformed or out of range, and parameters
// that belong to another kind, such as code on a delay. Encoded line breaks are refused in
// locations and cookies because they would split a header line. Names must match exactly:
// "Advance" and "to-https" are not accepted for "advance" and "to_https".
TEST(ParseFault, RefusesWhatItCannotDo) {
  const char* cases[] = {
      "",
      "ms=10",
      "kind=slow",
      "kind=delay&ms=abc",
      "kind=delay&ms=-1",
      "kind=delay&code=500",
      "kind=status&code=200",
      "kind=status&code=700",
      "kind=redirect&code=304",
      "kind=redirect&location=",
      "kind=redirect&location=a%0D%0Ab",
      "kind=cookie-case&name=X-Cookie",
      "kind=cookies&cookie=a%0Ab",
      "kind=empty&host=img",
      "kind=empty&times=x",
      "kind=to_https&code=302",
      "kind=to_https&location=https%3A%2F%2Fx%2F",
      "kind=to-https",
      "kind=markup",
      "kind=markup&change=Advance",
      "kind=markup&change=advance_money",
      "kind=delay&change=advance",
  };
  for (const char* rule : cases) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_fault(rule))) << rule;
  }
}

// The first rule has no limit; the second matches POST on any host, twice. The GET requests in
// between do not use up the second rule, since only a hit counts.
TEST(FaultSet, MatchesHostMethodAndPathPrefixAndSpendsTimes) {
  FaultSet set;
  set.add(must_parse("kind=empty&host=list&path=/list-2"));
  set.add(must_parse("kind=delay&ms=5&method=POST&times=2"));

  // The path is a prefix, so "/list-2" also covers "/list-2.html" with its query string.
  EXPECT_EQ(set.take("list", "GET", "/list-2.html?type=1").size(), 1u);
  EXPECT_TRUE(set.take("list", "GET", "/list-1.html").empty());
  EXPECT_TRUE(set.take("detail", "GET", "/list-2.html").empty());

  // Two different hosts draw on the same count, because the rule names none.
  EXPECT_EQ(set.take("vip", "POST", "/detail/apply/1/").size(), 1u);
  EXPECT_EQ(set.take("login", "POST", "/check/").size(), 1u);
  EXPECT_TRUE(set.take("login", "POST", "/check/").empty()) << "times=2 is spent";
  EXPECT_EQ(set.take("list", "GET", "/list-2.html").size(), 1u) << "no times: stays";

  set.clear();
  EXPECT_TRUE(set.take("list", "GET", "/list-2.html").empty());
}

// The limits run down separately. Step 1 is over TLS, so only delay is used. Step 2 uses both, and
// step 3 spends the third and last delay. Step 4 spends the second to_https, which is still there
// because steps 1 and 3 did not count against it. Step 5 finds nothing left.
TEST(FaultSet, ToHttpsHitsPlainRequestsOnlyAndCountsThemOnly) {
  FaultSet set;
  set.add(must_parse("kind=to_https&times=2"));
  set.add(must_parse("kind=delay&ms=1&times=3"));
  struct Step {
    bool tls;
    std::vector<FaultKind> hits;
  } steps[] = {
      {true, {FaultKind::delay}},
      {false, {FaultKind::to_https, FaultKind::delay}},
      {true, {FaultKind::delay}},
      {false, {FaultKind::to_https}},
      {false, {}},
  };
  for (const Step& step : steps) {
    std::vector<FaultKind> kinds;
    for (const Fault& f : set.take("www", "GET", "/", step.tls)) kinds.push_back(f.kind);
    EXPECT_EQ(kinds, step.hits) << (step.tls ? "over TLS" : "over plain");
  }
}

// One request can be hit by several rules, and take returns them in the order they were added.
TEST(FaultSet, HitsComeInTheOrderAdded) {
  FaultSet set;
  set.add(must_parse("kind=delay&ms=1"));
  set.add(must_parse("kind=status&code=503"));
  auto hits = set.take("www", "GET", "/");
  // Must stop the test on failure, since the lines below index both hits.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].kind, FaultKind::delay);
  EXPECT_EQ(hits[1].kind, FaultKind::status);
  // The description repeats the rule's text and adds how often it was used, here by the single
  // take above.
  EXPECT_NE(set.describe().find("kind=status&code=503 used=1"), std::string::npos);
}

// Flags take their value either as the next argument or after "=".
TEST(ParseOptions, ReadsEveryFlag) {
  auto parsed = parse_options({"--port", "0", "--domain=Site.Test", "--seed", "42", "--pages", "7",
                               "--per-page", "3", "--mix", "0:1:2", "--account", "试客:p:w",
                               "--log", "/tmp/x.log", "--fault", "kind=delay&ms=1", "--verbose"});
  // The message is only evaluated when the assertion fails, and then the variant does hold the
  // error string.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const Options& o = std::get<Options>(parsed);
  EXPECT_EQ(o.port, 0);
  // The domain is stored in lower case whatever the flag's spelling.
  EXPECT_EQ(o.site.domain, "site.test");
  EXPECT_EQ(o.site.catalog.seed, 42u);
  EXPECT_EQ(o.site.catalog.pages, 7);
  EXPECT_EQ(o.site.catalog.per_page, 3);
  EXPECT_EQ(o.site.catalog.mix.ordinary, 0u);
  EXPECT_EQ(o.site.catalog.mix.platinum, 2u);
  // The flag adds to the built-in demo account and does not replace it.
  ASSERT_EQ(o.site.accounts.size(), 2u);
  EXPECT_EQ(o.site.accounts[0].name, "demo");
  EXPECT_EQ(o.site.accounts[1].name, "试客");
  // Only the first colon separates name from password, so "试客:p:w" keeps "p:w" as its password.
  EXPECT_EQ(o.site.accounts[1].password, "p:w");
  EXPECT_EQ(o.log_path, "/tmp/x.log");
  EXPECT_EQ(o.faults.size(), 1u);
  EXPECT_TRUE(o.verbose);
  EXPECT_TRUE(o.tls_cert.empty());
  EXPECT_FALSE(o.site.tls);

  // This flag takes two values, the certificate and then the key, and reading goes on correctly
  // with the flag after them.
  auto tls = parse_options({"--tls", "site.pem", "site.key", "--seed", "3"});
  ASSERT_TRUE(std::holds_alternative<Options>(tls)) << std::get<std::string>(tls);
  EXPECT_EQ(std::get<Options>(tls).tls_cert, "site.pem");
  EXPECT_EQ(std::get<Options>(tls).tls_key, "site.key");
  EXPECT_TRUE(std::get<Options>(tls).site.tls);
  EXPECT_EQ(std::get<Options>(tls).site.catalog.seed, 3u);
}

// Besides malformed values this covers limits and combinations: 70000 is above the highest port,
// 65535; a mix of 0:0:0 leaves no kind to choose; 10000 pages of 200 ask for two million places in
// a list; and --no-log contradicts --log. The form with "=" is refused for --tls because it needs
// two values.
TEST(ParseOptions, RefusesBadValues) {
  std::vector<std::vector<std::string>> cases = {
      {"--port", "70000"},
      {"--port"},
      {"--pages", "0"},
      {"--per-page", "x"},
      {"--mix", "0:0:0"},
      {"--mix", "1:2"},
      {"--domain", "a..b"},
      {"--domain", "x:80"},
      {"--domain", "control.test"},
      {"--account", "nopassword"},
      {"--fault", "kind=nothing"},
      {"--frobnicate"},
      {"--pages", "10000", "--per-page", "200"},
      {"--no-log", "--log", "requests.log"},
      {"--tls"},
      {"--tls", "site.pem"},
      {"--tls=site.pem", "site.key"},
      {"--tls", "", "site.key"},
  };
  for (const auto& args : cases) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_options(args))) << args[0];
  }
}

}  // namespace
}  // namespace trialsim

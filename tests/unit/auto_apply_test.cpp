#include "site/auto_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "transport/http_transport.h"
#include "support/memory_controls.h"
#include "web/cookies.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"
#include "support/printable_cases.h"
#include "support/window_runs.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::site {
namespace {

using testing::MemoryControls;
using shell::apply_fail_count;
using shell::apply_ok_count;
using codepage::gbk;

const Settings settings = Settings::for_domain("trial.test:8080");

// Known: the answer says one or the other, by the exact markers.
TEST(ApplyExchange, SuccessIsTheExactMarkerAnywhere) {
  const struct {
    std::string answer;
    bool ok;
    bool known;
  } cases[] = {
      {"jQuery1_1({\"success\":true,\"msg\":\"ok\"})", true, true},
      {"{\"code\":\"X\"} trailing \"success\":true", true, true},
      {"{\"success\":false,\"code\":\"BAD_CACHE_KEY\"}", false, true},
      {"{\"Success\":true}", false, false},
      {"{\"success\": true}", false, false},
      {"{\"success\": false}", false, false},
      {"{\"success\":TRUE}", false, false},
      {"{\"ok\":1}", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(apply_succeeded(c.answer), c.ok);
    EXPECT_EQ(apply_answer_known(c.answer), c.known);
  }
}

// The outcome stays the marker's; the reason only says why it failed, and
// with the site's message, what the site said: plain UTF-8 text whatever it
// sent, the code still the first word.
TEST(ApplyExchange, ARefusalSaysWhy) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string fffd = "\xEF\xBF\xBD";
  std::string many_chars;  // the bound's worth of characters of three bytes
  for (std::size_t i = 0; i < max_message_chars; ++i) many_chars += "页";
  std::string huge_escaped;
  for (int i = 0; i < 20000; ++i) huge_escaped += "\\u9875";
  const struct {
    std::string answer;
    int status;
    bool key;
    std::string reason;  // refusal_reason
    std::string said;    // reason_text of it and refusal_message
  } cases[] = {
      {"cb({\"success\":true})", 200, true, "", ""},
      {"cb({\"success\":true})", 500, false, "", ""},
      {"cb({\"success\":true,\"msg\":\"ok\"})", 200, true, "", ""},
      {"cb({\"success\":false,\"code\":\"NOT_LOGIN\",\"msg\":\"x\"})", 200, true, not_logged_in_code, "NOT_LOGIN: x"},
      {"cb({\"success\":false,\"code\":\"ALREADY_APPLIED\"})", 200, false, "ALREADY_APPLIED", "ALREADY_APPLIED"},
      // The site's code is hostile text: only a code's characters, and not many.
      {"{\"success\":false,\"code\":\"A\x1b]0;T\x07<b>B\"}", 200, true, "A0TbB", "A0TbB"},
      {"{\"success\":false,\"code\":\"" + std::string(300, 'C') + "\"}", 200, true, std::string(40, 'C'),
       std::string(40, 'C')},
      {"", 0, true, "no answer", "no answer"},
      {"<html>busy</html>", 503, true, "HTTP 503", "HTTP 503"},
      {"{\"success\":false,\"code\":\"BUSY\"}", 503, true, "BUSY", "BUSY"},
      {"cb({\"success\":false})", 200, false, "no cache key on the item page", "no cache key on the item page"},
      {"cb({\"success\":false})", 200, true, "refused without a reason", "refused without a reason"},
      {"<html>maintenance</html>", 200, true, "an answer that says neither success nor failure",
       "an answer that says neither success nor failure"},
      // The message as the site sends it: raw UTF-8, or escaped.
      {"cb({\"success\":false,\"code\":\"BAD_CACHE_KEY\",\"msg\":\"页面已过期，请刷新后重试\"})", 200, true,
       "BAD_CACHE_KEY", "BAD_CACHE_KEY: 页面已过期，请刷新后重试"},
      {"cb({\"success\":false,\"code\":\"BAD_CACHE_KEY\",\"msg\":\"\\u9875\\u9762\\u5DF2\\u8fc7\\u671f\"})", 200,
       true, "BAD_CACHE_KEY", "BAD_CACHE_KEY: 页面已过期"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"say \\\"no\\\" \\\\ a\\/b\"}", 200, true, "X",
       "X: say \"no\" \\ a/b"},
      {"{\"success\":false,\"code\":\"X\", \"msg\" : \"spaced\"}", 200, true, "X", "X: spaced"},
      // A pair of surrogates is one character; half of one, or a broken
      // escape, is U+FFFD, and what follows is read on its own.
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"\\ud83d\\ude00!\"}", 200, true, "X", "X: \xF0\x9F\x98\x80!"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"a\\ud83db\"}", 200, true, "X", "X: a" + fffd + "b"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"a\\ud83d\\u0041\"}", 200, true, "X", "X: a" + fffd + "A"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"a\\ude00b\"}", 200, true, "X", "X: a" + fffd + "b"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"a\\u12g4b\"}", 200, true, "X", "X: a" + fffd + "12g4b"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"a\\qb\"}", 200, true, "X", "X: a" + fffd + "b"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"a\\u00\"}", 200, true, "X", "X: a" + fffd + "00"},
      // Bytes that are not UTF-8 (GBK, a cut character, an overlong form).
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"\xB2\xE2\xCA\xD4|\xE9\xA1|\xC0\xAF\"}", 200, true, "X",
       "X: " + fffd + fffd + fffd + fffd + "|" + fffd + fffd + "|" + fffd + fffd},
      // Markup stays text; controls are shown, not obeyed, escaped or raw; a
      // break is a space, and direction marks go.
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"<b>x</b>\\u001b[2J\x07\\n\\t\xC2\x9B\xE2\x80\xAEz\\u202e\"}", 200,
       true, "X", "X: <b>x</b>" + fffd + "[2J" + fffd + " " + fffd + "z"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\" \\n \\u0000 \"}", 200, true, "X", "X: " + fffd},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\" \\n\\u200b \"}", 200, true, "X", "X"},
      // Long: the bound's worth of whole characters, and an ellipsis.
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"" + many_chars + "\"}", 200, true, "X", "X: " + many_chars},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"" + many_chars + "a\"}", 200, true, "X",
       "X: " + many_chars + ellipsis},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"" + huge_escaped + "\"}", 200, true, "X",
       "X: " + many_chars + ellipsis},
      // A message cut short by the end of the answer, or by a backslash there.
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"cut", 200, true, "X", "X: cut"},
      {"{\"success\":false,\"code\":\"X\",\"msg\":\"cut\\", 200, true, "X", "X: cut"},
      // Without a code, the program's reason leads.
      {"cb({\"success\":false,\"msg\":\"系统繁忙\"})", 200, true, "refused", "refused: 系统繁忙"},
      {"{\"success\":false,\"msg\":\"系统维护\"}", 503, true, "HTTP 503", "HTTP 503: 系统维护"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 200));
    const std::string reason = refusal_reason(c.answer, c.status, c.key);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(reason_text(reason, refusal_message(c.answer)), c.said);
  }
}

// The message shows as every text from the site shows: breaks one space,
// controls as U+FFFD, the invisible characters gone; sent raw or escaped.
TEST(ApplyExchange, TheMessageIsPrintableText) {
  // Each code point as \uXXXX (a pair above U+FFFF); bytes that are not
  // UTF-8 stay raw, as no escape can say them.
  const auto escaped = [](const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
      const unsigned char b = byte(0);
      const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
      bool whole = n > 0 && i + n <= text.size();
      if (whole && n > 1) {
        const unsigned char least = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        const unsigned char most = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        whole = byte(1) >= least && byte(1) <= most;
        for (std::size_t k = 2; k < n; ++k) whole = whole && (byte(k) & 0xC0) == 0x80;
      }
      if (!whole) {
        out += text[i++];
        continue;
      }
      char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(k) & 0x3F);
      const auto put = [&out](unsigned unit) {
        char e[16];
        std::snprintf(e, sizeof e, "\\u%04x", unit);
        out += e;
      };
      if (c >= 0x10000) {
        put(0xD800 + ((c - 0x10000) >> 10));
        put(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        put(c);
      }
      i += n;
    }
    return out;
  };
  const auto trimmed = [](const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
  };
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    const std::string said = trimmed(k.shown);
    EXPECT_EQ(refusal_message("cb({\"success\":false,\"code\":\"X\",\"msg\":\"" + k.in + "\"})"), said);
    EXPECT_EQ(refusal_message("cb({\"success\":false,\"code\":\"X\",\"msg\":\"" + escaped(k.in) + "\"})"), said);
  }
}

// The message is the object's own member called "msg", wherever it stands
// among the others, and whatever the other members' values hold.
TEST(ApplyExchange, TheMessageIsTheObjectsMsgMember) {
  const struct {
    std::string answer;
    std::string message;
  } cases[] = {
      {R"(cb({"success":false,"msg":"real"}))", "real"},
      {R"({"type":"msg","msg":"real"})", "real"},
      {R"({"type":"msg"})", ""},
      {R"({"data":{"msg":"inner"},"msg":"outer"})", "outer"},
      {R"({"data":{"msg":"inner"}})", ""},
      {R"({"list":["msg",{"msg":"x"},"]"],"msg":"real"})", "real"},
      {R"({"note":"say \"msg\":\"fake\"","msg":"real"})", "real"},
      {R"({"note":"ends in a backslash\\","msg":"real"})", "real"},
      {R"({"note":"}","msg":"real"})", "real"},
      {R"({"msgs":"no","Msg":"no","msg":"yes"})", "yes"},
      {R"({"\u006dsg":"escaped name"})", "escaped name"},
      {R"({"count":12,"ok":false,"none":null,"msg":"after literals"})", "after literals"},
      {R"({ "msg" : "spaced" })", "spaced"},
      {R"({"msg":12})", ""},
      {R"({"msg":{"msg":"nested"}})", ""},
      {R"({"msg":"first","msg":"second"})", "first"},
      // Cut short or broken: what can be read, and nothing past a break.
      {R"({"note":"never closed)", ""},
      {R"({"data":{"msg":"x")", ""},
      {R"({"note" "msg":"no colon"})", ""},
      {R"({"msg":"cut)", "cut"},
      {R"(["msg","x"])", ""},
      {"", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.answer);
    EXPECT_EQ(refusal_message(k.answer), k.message);
  }
}

TEST(ApplyExchange, CacheKeyIsTakenAsFound) {
  const struct {
    std::string page;
    std::string key;
  } cases[] = {
      {"<input type=\"hidden\" id='cache_key' value=\"0a1b\">", "0a1b"},
      {"id='cache_key' value=\"a&b=c d\" id='cache_key' value=\"second\"", "a&b=c d"},
      {"<input id=\"cache_key\" value=\"x\">", ""},         // other quoting: not the marker
      {"<input ID='CACHE_KEY' value=\"x\">", ""},           // case counts
      {"id='cache_key' value=\"unterminated", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(cache_key_of(c.page), c.key);
  }
}

// The one test of a session the site forgot, as a run and the check make
// it: the refusal's code when there is one, else an item page that went with
// the session cookie and came back with the key's field empty.
TEST(ApplyExchange, ASessionTheSiteNoLongerKnows) {
  const std::string visitor = "<input type=\"hidden\" id='cache_key' value=\"\">";
  const std::string member = "<input type=\"hidden\" id='cache_key' value=\"0a1b\">";
  const std::string renamed = "<input type=\"hidden\" id='form_token' value=\"\">";
  const struct {
    const char* what;
    std::string page;
    bool session_sent;
    std::string code;
    bool unknown;
  } cases[] = {
      {"the field empty, the cookie sent", visitor, true, "", true},
      {"the field empty, no cookie sent", visitor, false, "", false},
      {"a key", member, true, "", false},
      {"the field renamed: a changed page", renamed, true, "", false},
      {"no page", "", true, "", false},
      {"the site's refusal says so", member, true, not_logged_in_code, true},
      {"the site's refusal says so, no cookie sent", "", false, not_logged_in_code, true},
      {"another refusal decides against the page", visitor, true, "BAD_CACHE_KEY", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(session_unknown(k.page, k.session_sent, k.code), k.unknown);
  }
  EXPECT_EQ(refusal_code("cb({\"success\":false,\"code\":\"NOT_LOGIN\",\"msg\":\"x\"})"), not_logged_in_code);
  EXPECT_EQ(refusal_code("cb({\"success\":false})"), "");
}

TEST(ApplyExchange, AddressIsOnThePlatinumHostForEveryKind) {
  EXPECT_EQ(apply_url(settings, "123", "1700000000123"),
            "http://vip.trial.test:8080/detail/apply/123/?callback=jQuery1102039009670963786924_1700000000123");
}

// Answers by address and records every request, from any thread.
class SiteTransport : public platform::HttpTransport {
 public:
  platform::HttpResponse perform(const platform::HttpRequest& request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    if (during) during();
    for (const auto& [prefix, why] : failures) {
      if (request.url.rfind(prefix, 0) == 0) return {true, "", "", why, request.url};
    }
    for (const auto& [prefix, status_line] : statuses) {
      if (request.url.rfind(prefix, 0) == 0) return {true, status_line + "\r\n\r\n", "<html>error</html>"};
    }
    for (const auto& [prefix, body] : answers) {
      if (request.url.rfind(prefix, 0) == 0) return {true, "HTTP/1.1 200 OK\r\n\r\n", body};
    }
    return {true, "HTTP/1.1 404 Not Found\r\n\r\n", ""};
  }
  std::mutex mutex;
  std::function<void()> during;  // runs inside each request
  std::map<std::string, std::string> answers;
  std::map<std::string, std::string> failures;  // no answer, and why
  std::map<std::string, std::string> statuses;  // an error page's status line, and header lines
  std::vector<platform::HttpRequest> requests;
};

class ApplyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_http_transport(&transport);
    web::session_cookies().set("sid=1");
    c["编辑框_间隔"].text = "0";
  }
  void TearDown() override {
    platform::set_http_transport(nullptr);
    web::session_cookies().set("");
  }
  void add_row(const std::string& id, bool checked, const std::string& host = "detail") {
    const int row = c.append_row("");
    c.set_cell("", row, column::item_id, id);
    c.set_cell("", row, column::item_address, "http://" + host + ".trial.test:8080/" + id + ".html");
    c.set_row_checked("", row, checked);
  }
  void run_once() {
    platform::Run run;
    test::apply_in_window(c, run, settings, [this](const RowOutcome& o) { outcomes.push_back(o); });
  }

  SiteTransport transport;
  MemoryControls c;
  std::vector<RowOutcome> outcomes;  // as the run told them
};

TEST_F(ApplyRun, AppliesForTickedRowsOnlyInOrderAndCountsOn) {
  transport.answers["http://detail.trial.test:8080/1.html"] = "<input id='cache_key' value=\"k1\">";
  transport.answers["http://brand.trial.test:8080/3.html"] = "<input id='cache_key' value=\"k3\">";
  transport.answers["http://vip.trial.test:8080/detail/apply/1/"] = "cb({\"success\":true})";
  transport.answers["http://vip.trial.test:8080/detail/apply/3/"] = "cb({\"success\":false})";
  add_row("1", true);
  add_row("2", false);
  add_row("3", true, "brand");
  c.set_cell("", 2, column::name, gbk("好物"));
  const int ok = apply_ok_count.load(), fail = apply_fail_count.load();

  run_once();

  ASSERT_EQ(transport.requests.size(), 4u);
  const char* urls[] = {"http://detail.trial.test:8080/1.html", "http://vip.trial.test:8080/detail/apply/1/",
                        "http://brand.trial.test:8080/3.html", "http://vip.trial.test:8080/detail/apply/3/"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& r = transport.requests[i];
    EXPECT_EQ(r.url.substr(0, std::string(urls[i]).size()), urls[i]);
    EXPECT_EQ(r.verb, i % 2 == 0 ? "GET" : "POST");
    EXPECT_FALSE(r.use_cookie_store);
    EXPECT_NE(r.header_text.find("\r\nCookie: sid=1"), std::string::npos);
  }
  EXPECT_EQ(transport.requests[1].body, "cache_key=k1");
  EXPECT_EQ(transport.requests[3].body, "cache_key=k3");
  EXPECT_EQ(c.rows()[0].cells[column::outcome], gbk("申请成功"));
  EXPECT_EQ(c.rows()[1].cells[column::outcome], "");
  EXPECT_EQ(c.rows()[2].cells[column::outcome], gbk("申请失败"));
  EXPECT_EQ(apply_ok_count.load(), ok + 1);
  EXPECT_EQ(apply_fail_count.load(), fail + 1);
  EXPECT_EQ(c.status()[1], gbk("申请成功：") + std::to_string(ok + 1) + gbk("个"));
  EXPECT_EQ(c.status()[2], gbk("申请失败：") + std::to_string(fail + 1) + gbk("个"));
  // Every row is told of, with what it applied for and how that went.
  ASSERT_EQ(outcomes.size(), 3u);
  const struct {
    bool applied, succeeded;
    std::string id, name, address, reason;
  } told[] = {{true, true, "1", "", "http://detail.trial.test:8080/1.html", ""},
              {false, false, "", "", "", ""},
              {true, false, "3", "好物", "http://brand.trial.test:8080/3.html", "refused without a reason"}};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const RowOutcome& o = outcomes[static_cast<std::size_t>(row)];
    const auto& want = told[row];
    EXPECT_EQ(o.row, row);
    EXPECT_EQ(o.rows, 3);
    EXPECT_EQ(o.applied(), want.applied);
    EXPECT_EQ(o.result.succeeded, want.succeeded);
    EXPECT_EQ(o.item.id, want.id);
    EXPECT_EQ(o.item.name, want.name);
    EXPECT_EQ(o.item.address, want.address);
    EXPECT_EQ(o.result.reason, want.reason);
  }

  // A second run counts on, and applies again whatever column 7 says.
  transport.requests.clear();
  run_once();
  EXPECT_EQ(transport.requests.size(), 4u);
  EXPECT_EQ(apply_ok_count.load(), ok + 2);
  EXPECT_EQ(c.status()[1], gbk("申请成功：") + std::to_string(ok + 2) + gbk("个"));
}

// The reason shows over the row's outcome, in the window's code page, put
// there by the operation that writes the outcome; a later success takes it
// away. The outcome's text is the window's as before.
TEST_F(ApplyRun, AFailedRowsOutcomeCarriesItsReason) {
  // Counts the window operations, so that what lands together shows.
  class Batches : public MemoryControls {
   public:
    using MemoryControls::MemoryControls;
    void atomically(const std::function<void(Controls&)>& ops) override {
      ++batch;
      MemoryControls::atomically(ops);
    }
    int batch = 0;
  } window;
  window["编辑框_间隔"].text = "0";
  for (const char* id : {"1", "2"}) {
    const int row = window.append_row("");
    window.set_cell("", row, column::item_id, id);
    window.set_cell("", row, column::item_address, std::string("http://detail.trial.test:8080/") + id + ".html");
    window.set_row_checked("", row, true);
    transport.answers[std::string("http://detail.trial.test:8080/") + id + ".html"] =
        "<input id='cache_key' value=\"k\">";
  }
  transport.answers["http://vip.trial.test:8080/detail/apply/1/"] =
      "cb({\"success\":false,\"code\":\"BAD_CACHE_KEY\",\"msg\":\"\\u9875\\u9762<b>\\u5df2</b>\\u8fc7\\u671f\"})";
  transport.answers["http://vip.trial.test:8080/detail/apply/2/"] = "cb({\"success\":true})";
  std::vector<std::pair<int, std::string>> ops;
  window.on_operation = [&](const char* op) { ops.emplace_back(window.batch, op); };
  platform::Run run;
  test::apply_in_window(window, run, settings, [this](const RowOutcome& o) { outcomes.push_back(o); });
  window.on_operation = nullptr;

  EXPECT_EQ(window.rows()[0].cells[column::outcome], gbk("申请失败"));
  EXPECT_EQ(window.cell_tip(0, column::outcome), "BAD_CACHE_KEY: 页面<b>已</b>过期");
  EXPECT_EQ(window.cell_tip(1, column::outcome), "");
  for (int col = 0; col < column::count; ++col) {
    if (col != column::outcome) {
      EXPECT_EQ(window.cell_tip(0, col), "") << col;
    }
  }
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].result.reason, "BAD_CACHE_KEY");
  EXPECT_EQ(outcomes[0].result.message, "页面<b>已</b>过期");
  EXPECT_EQ(outcomes[1].result.message, "");
  int outcome_batch = -1, tip_batch = -2;
  for (const auto& [batch, op] : ops) {
    if (op == "set_cell_tip" && tip_batch < 0) tip_batch = batch;
    if (op == "set_cell" && outcome_batch < 0 && batch > 0) outcome_batch = batch;
  }
  EXPECT_EQ(tip_batch, outcome_batch);

  transport.answers["http://vip.trial.test:8080/detail/apply/1/"] = "cb({\"success\":true})";
  test::apply_in_window(window, run, settings, {});
  EXPECT_EQ(window.rows()[0].cells[column::outcome], gbk("申请成功"));
  EXPECT_EQ(window.cell_tip(0, column::outcome), "");
}

TEST_F(ApplyRun, APageWithoutKeyStillPostsAnEmptyKeyAndFails) {
  add_row("9", true);
  const int ok = apply_ok_count.load(), fail = apply_fail_count.load();
  run_once();
  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[1].body, "cache_key=");
  EXPECT_EQ(c.rows()[0].cells[column::outcome], gbk("申请失败"));
  // The failure is counted as one, and only as one.
  EXPECT_EQ(c.status()[status_part::applied_ok], gbk("申请成功：") + std::to_string(ok) + gbk("个"));
  EXPECT_EQ(c.status()[status_part::applied_failed], gbk("申请失败：") + std::to_string(fail + 1) + gbk("个"));
}

// A stop while the item page is fetched: the application is not made.
TEST_F(ApplyRun, AStopDuringTheItemPageMakesNoApplication) {
  transport.answers["http://detail.trial.test:8080/4.html"] = "<input id='cache_key' value=\"k4\">";
  add_row("4", true);
  platform::Run run;
  transport.during = [&run] { run.request_stop(); };
  test::apply_in_window(c, run, settings, [this](const RowOutcome& o) { outcomes.push_back(o); });
  transport.during = nullptr;
  EXPECT_TRUE(outcomes.empty());
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].verb, "GET");
}

TEST_F(ApplyRun, AnAnswerIsReadUpToItsFirstNul) {
  transport.answers["http://detail.trial.test:8080/5.html"] = "<input id='cache_key' value=\"k5\">";
  transport.answers["http://vip.trial.test:8080/detail/apply/5/"] = std::string("cb({\"x\":1}\0\"success\":true})", 27);
  add_row("5", true);
  run_once();
  EXPECT_EQ(c.rows()[0].cells[column::outcome], gbk("申请失败"));
}

TEST_F(ApplyRun, TotalsAreRewrittenAfterEveryRowTickedOrNot) {
  const struct {
    int rows;
    int ticked;
    int status_writes;
  } cases[] = {{0, 0, 0}, {3, 0, 3}, {4, 2, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rows);
    c.clear_rows("");
    transport.requests.clear();
    for (int i = 0; i < k.rows; ++i) add_row(std::to_string(i), i < k.ticked);
    int writes = 0;
    c.on_operation = [&](const char* op) { writes += std::string_view(op) == "set_status"; };
    c.status()[1] = c.status()[2] = "untouched";
    run_once();
    c.on_operation = nullptr;
    EXPECT_EQ(writes, 2 * k.status_writes);
    EXPECT_EQ(transport.requests.size(), static_cast<std::size_t>(2 * k.ticked));
    if (k.rows == 0) {
      EXPECT_EQ(c.status()[1], "untouched");
    }
  }
}

TEST_F(ApplyRun, IntervalsWithoutAPositiveLeadingNumberDoNotPause) {
  // A pause of ten minutes per row would outlast the test's time limit.
  for (const char* interval : {"０", "0", "-600000", "abc600000", ""}) {
    SCOPED_TRACE(interval);
    c.clear_rows("");
    for (int i = 0; i < 3; ++i) add_row(std::to_string(i), false);
    c["编辑框_间隔"].text = gbk(interval);
    run_once();
  }
}

// Every row is followed by the pause, ticked or not, the last one too. Only a
// lower bound is checked: a pause never ends early, however loaded the machine.
TEST_F(ApplyRun, EveryRowIsFollowedByThePauseTheLastToo) {
  constexpr int interval_ms = 40;
  const struct {
    const char* rows;  // 't' ticked, '-' not
  } cases[] = {{"---"}, {"t"}, {"-t"}};
  c["编辑框_间隔"].text = std::to_string(interval_ms);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rows);
    c.clear_rows("");
    const std::string rows = k.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) add_row(std::to_string(i), rows[i] == 't');
    const auto start = std::chrono::steady_clock::now();
    run_once();
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(interval_ms * static_cast<int>(rows.size())));
  }
}

// Where the run pauses: the window after every row, ticked or not, the last
// one too; trialpilot-run's pace only after a row that sent the site its
// requests. The interval is read for each pause it makes.
TEST_F(ApplyRun, WhichRowsArePausedAfter) {
  const struct {
    PauseAfter after;
    const char* rows;            // 't' ticked, '-' not
    std::vector<int> paused_after;  // rows, in order
  } cases[] = {
      {PauseAfter::every_row, "---", {0, 1, 2}},
      {PauseAfter::every_row, "-t-t", {0, 1, 2, 3}},
      {PauseAfter::every_row, "t", {0}},
      {PauseAfter::each_application, "---", {}},
      {PauseAfter::each_application, "-t-t", {1, 3}},
      {PauseAfter::each_application, "tt--", {0, 1}},
      {PauseAfter::each_application, "t", {0}},
  };
  c["编辑框_间隔"].text = "250";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rows);
    SCOPED_TRACE(k.after == PauseAfter::every_row ? "every row" : "each application");
    c.clear_rows("");
    transport.requests.clear();
    const std::string rows = k.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) add_row(std::to_string(i), rows[i] == 't');
    std::vector<int> paused_after;
    int told = 0;  // rows told of so far: the pause follows the last of them
    int interval_reads = 0;
    c.on_operation = [&](const char* op) { interval_reads += std::string_view(op) == "text"; };
    ApplyPace pace{k.after, [&](platform::Run&, std::chrono::milliseconds interval) {
                     EXPECT_EQ(interval, std::chrono::milliseconds(250));
                     paused_after.push_back(told - 1);
                     return true;
                   }};
    platform::Run run;
    test::apply_in_window(c, run, settings, [&](const RowOutcome&) { ++told; }, pace);
    c.on_operation = nullptr;
    EXPECT_EQ(paused_after, k.paused_after);
    EXPECT_EQ(interval_reads, static_cast<int>(k.paused_after.size()));
    EXPECT_EQ(told, static_cast<int>(rows.size()));
    EXPECT_EQ(transport.requests.size(), 2 * static_cast<std::size_t>(std::count(rows.begin(), rows.end(), 't')));
  }
}

// An item page or an answer that did not come: the post still goes out
// once for the row, and the reason says what did not come, in the
// transport's words; only an answer that came may be kept as unread.
TEST_F(ApplyRun, WhatDidNotComeIsTheReason) {
  const std::string page = "http://detail.trial.test:8080/1.html";
  const std::string post = "http://vip.trial.test:8080/detail/apply/1/";
  const std::string bad_key = "cb({\"success\":false,\"code\":\"BAD_CACHE_KEY\",\"msg\":\"m\"})";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string reason;  // reason_text of the outcome
    bool page_arrived;
    std::string unread;  // the answer kept as unread
  } cases[] = {
      {"the answer cut", [&] {
         transport.answers[page] = "<input id='cache_key' value=\"k\">";
         transport.failures[post] = "the connection to vip.trial.test:8080 broke after 12 bytes";
       }, "the connection to vip.trial.test:8080 broke after 12 bytes", true, ""},
      {"the item page cut", [&] {
         transport.failures[page] = "the connection to detail.trial.test:8080 broke after 0 bytes";
         transport.answers[post] = bad_key;
       }, "the item page did not come: the connection to detail.trial.test:8080 broke after 0 bytes", false, ""},
      {"the item page and the answer cut", [&] {
         transport.failures[page] = "no answer from detail.trial.test:8080: it closed the connection without one";
         transport.failures[post] = "no answer from vip.trial.test:8080: it closed the connection without one";
       }, "the item page did not come: no answer from detail.trial.test:8080: it closed the connection without one",
       false, ""},
      {"the item page an error page", [&] {
         transport.statuses[page] = "HTTP/1.1 503 Busy";
         transport.answers[post] = bad_key;
       }, "the item page answered HTTP 503", false, ""},
      // Sent elsewhere, the application would have failed whatever its key.
      {"the item page an error page, the application redirected", [&] {
         transport.statuses[page] = "HTTP/1.1 404 Not Found";
         transport.statuses[post] = "HTTP/1.1 301 Moved Permanently\r\nLocation: https://vip.trial.test:8080/x";
       }, "the site redirected the application to https://vip.trial.test:8080/x", false, ""},
      {"both came", [&] {
         transport.answers[page] = "<input id='cache_key' value=\"k\">";
         transport.answers[post] = bad_key;
       }, "BAD_CACHE_KEY: m", true, ""},
      {"an answer in a form of its own", [&] {
         transport.answers[page] = "<input id='cache_key' value=\"k\">";
         transport.answers[post] = "cb({\"result\":\"fail\"})";
       }, "an answer that says neither success nor failure", true, "cb({\"result\":\"fail\"})"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    transport.answers.clear();
    transport.failures.clear();
    transport.statuses.clear();
    transport.requests.clear();
    outcomes.clear();
    c.clear_rows("");
    add_row("1", true);
    k.arrange();
    run_once();
    ASSERT_EQ(transport.requests.size(), 2u);
    EXPECT_EQ(transport.requests[1].verb, "POST");
    ASSERT_EQ(outcomes.size(), 1u);
    const ApplyResult& o = outcomes.front().result;
    EXPECT_FALSE(o.succeeded);
    EXPECT_EQ(reason_text(o.reason, o.message), k.reason);
    EXPECT_EQ(o.page_arrived, k.page_arrived);
    EXPECT_FALSE(o.session_unknown);
    EXPECT_EQ(o.unread_answer, k.unread);
    EXPECT_EQ(o.answer_url.rfind(k.unread.empty() ? "" : post, 0), 0u) << o.answer_url;
    EXPECT_EQ(o.answer_url.empty(), k.unread.empty());
    EXPECT_EQ(k.reason, c.cell_tip(0, column::outcome));
  }
}

// A row the site no longer knows the session of, told as a run tells it.
TEST_F(ApplyRun, ASessionTheSiteForgotIsToldOnTheRow) {
  const std::string page = "http://detail.trial.test:8080/1.html";
  const std::string post = "http://vip.trial.test:8080/detail/apply/1/";
  const struct {
    const char* what;
    std::string cookies;
    std::string page;
    std::string answer;  // none: no answer came
    bool unknown;
  } cases[] = {
      {"refused as not logged in", settings.session_cookie + "=1",
       "<input id='cache_key' value=\"\">", "cb({\"success\":false,\"code\":\"NOT_LOGIN\"})", true},
      {"no answer after an empty key", settings.session_cookie + "=1", "<input id='cache_key' value=\"\">", "",
       true},
      {"no answer after an empty key, no session sent", "other=1", "<input id='cache_key' value=\"\">", "", false},
      {"no answer after a key", settings.session_cookie + "=1", "<input id='cache_key' value=\"k\">", "", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    web::session_cookies().set(k.cookies);
    transport.answers.clear();
    transport.failures.clear();
    outcomes.clear();
    c.clear_rows("");
    add_row("1", true);
    transport.answers[page] = k.page;
    if (k.answer.empty()) {
      transport.failures[post] = "the connection to vip.trial.test:8080 broke after 3 bytes";
    } else {
      transport.answers[post] = k.answer;
    }
    run_once();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front().result.session_unknown, k.unknown);
  }
}

TEST_F(ApplyRun, AStopAtThePauseEndsTheRunWithNoFurtherRequest) {
  for (int i = 0; i < 3; ++i) add_row(std::to_string(i), true);
  c["编辑框_间隔"].text = "600000";
  platform::Run run;
  int interval_reads = 0;
  c.on_operation = [&](const char* op) {
    // Stopped as the first pause begins: a ten-minute pause must not be slept.
    if (std::string_view(op) == "text") {
      ++interval_reads;
      run.request_stop();
    }
  };
  test::apply_in_window(c, run, settings, {});
  c.on_operation = nullptr;
  EXPECT_EQ(interval_reads, 1);
  EXPECT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(c.rows()[1].cells[column::outcome], "");
}

}  // namespace
}  // namespace tp::site

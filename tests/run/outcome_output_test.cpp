// Outcome lines and the history table: the site's texts reach neither the
// terminal nor a JSON reader as anything but text.
#include "cli/outcome_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string_view>

#include "codepage/printable_text.h"
#include "support/printable_cases.h"

namespace tp::cli {
namespace {

// The table as trialpilot-run writes it into a pipe or a file.
std::string piped_table(const std::vector<tp::history::ApplicationRecord>& records) {
  return history_table(records, table_width(0, nullptr), false);
}

// The site's texts in a line and in both tables as every place shows them:
// control characters never reach the terminal.
TEST(OutcomeOutput, ControlCharactersNeverReachTheTerminal) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    const tp::history::ApplicationRecord r{1797500000, "1", k.in, "a", false, "s", "X: " + k.in};
    EXPECT_EQ(text_line(r), "2026-12-17 09:33:20  failed     1  a  " + k.shown + "  (X: " + k.shown + ")\n");
    const std::string whole = piped_table({r});
    EXPECT_TRUE(whole.ends_with("  " + k.shown + "\n")) << whole;
    EXPECT_NE(whole.find("  X: " + k.shown), std::string::npos) << whole;
    const std::string fitted = history_table({r}, 200, true);
    EXPECT_TRUE(fitted.ends_with("  " + k.shown + "\n")) << fitted;
  }
}

// JSON keeps the text, but what a terminal must not get raw, escaped; and
// bytes that are not UTF-8 never make the line something no reader takes.
TEST(OutcomeOutput, JsonStringsEscapeWhatIsNotShownAsItIs) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\xE2\x80\xAE" "b", "\"a\\u202eb\""},
      {"\xEF\xBB\xBF" "a\xE2\x81\xA6", "\"\\ufeffa\\u2066\""},
      {"a\xE2\x80\xA8" "b", "\"a\\u2028b\""},
      {"\xC2\x9B" "31m", "\"\\u009b31m\""},
      {"tag\xF3\xA0\x80\x81", "\"tag\\udb40\\udc01\""},
      {"a\xED\xA0\x80", "\"a" + fffd + fffd + fffd + "\""},
      {"\xFF\xE4\xBE", "\"" + fffd + fffd + fffd + "\""},
      {"纯棉\xF0\x9F\x98\x80", "\"纯棉\xF0\x9F\x98\x80\""},
  };
  for (const auto& k : cases) EXPECT_EQ(json_string(k.in), k.out) << k.in;
}

// A JSON string as a script reads it: escapes decoded, other bytes as they are.
std::string read_json_string(std::string_view json) {
  std::string out;
  const auto hex4 = [&](std::size_t at) { return static_cast<char32_t>(std::stoul(std::string(json.substr(at, 4)), nullptr, 16)); };
  for (std::size_t i = 1; i + 1 < json.size();) {
    if (json[i] != '\\') {
      out += json[i++];
      continue;
    }
    const char e = json[i + 1];
    if (e != 'u') {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
      i += 2;
      continue;
    }
    char32_t code = hex4(i + 2);
    i += 6;
    if (code >= 0xD800 && code <= 0xDBFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (hex4(i + 2) - 0xDC00);
      i += 6;
    }
    codepage::append_utf8(out, code);
  }
  return out;
}

// The shared cases in a JSON line: nothing the one rule would not show as it
// is stands raw in the line, and a reader gets the text back whole, bytes
// that are not UTF-8 as U+FFFD each, which it shows as every line does.
TEST(OutcomeOutput, JsonStringsOfTheSharedCases) {
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    const std::string json = json_string(k.in);
    EXPECT_EQ(codepage::printable_text(json), json);
    const std::string read = read_json_string(json);
    EXPECT_EQ(read, codepage::well_formed_utf8(k.in));
    EXPECT_EQ(codepage::printable_text(read), k.shown);
  }
}

TEST(OutcomeOutput, JsonStringsEscapeWhatTheyMust) {
  EXPECT_EQ(json_string("纯棉 \"x\" \\ /"), "\"纯棉 \\\"x\\\" \\\\ /\"");
  EXPECT_EQ(json_string(std::string("a\nb\x01\x1f\x7f", 6)), "\"a\\nb\\u0001\\u001f\\u007f\"");
  EXPECT_EQ(json_string("a\rb\tc"), "\"a\\rb\\tc\"");
}

TEST(OutcomeOutput, LinesAndTable) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  tp::history::ApplicationRecord ok{1797500000, "123", "好物\x1b]0;x\x07", "http://detail.trial.test/123.html", true,
                                 "http://trial.test"};
  tp::history::ApplicationRecord no{1797500001, "45", "两件", "http://vip.trial.test/45.html", false,
                                 "http://trial.localhost:18731", "BAD_CACHE_KEY: 页面已过期"};
  EXPECT_EQ(json_line(ok),
            "{\"time\":\"2026-12-17T09:33:20Z\",\"item_id\":\"123\",\"name\":\"好物\\u001b]0;x\\u0007\","
            "\"address\":\"http://detail.trial.test/123.html\",\"reason\":\"\",\"site\":\"http://trial.test\","
            "\"outcome\":\"succeeded\"}\n");
  EXPECT_EQ(json_line(no),
            "{\"time\":\"2026-12-17T09:33:21Z\",\"item_id\":\"45\",\"name\":\"两件\","
            "\"address\":\"http://vip.trial.test/45.html\",\"reason\":\"BAD_CACHE_KEY: 页面已过期\","
            "\"site\":\"http://trial.localhost:18731\",\"outcome\":\"failed\"}\n");
  EXPECT_EQ(text_line(no),
            "2026-12-17 09:33:21  failed     45  http://vip.trial.test/45.html  两件  (BAD_CACHE_KEY: 页面已过期)\n");
  EXPECT_EQ(text_line(ok), "2026-12-17 09:33:20  succeeded  123  http://detail.trial.test/123.html  好物\xEF\xBF\xBD]0;x\xEF\xBF\xBD\n");
  // Short texts: each column as wide as its title.
  const tp::history::ApplicationRecord narrow{1797500000, "1", "n", "a", true, "s"};
  EXPECT_EQ(piped_table({narrow}),
            "time                 outcome    site  item ID  address  reason  name\n"
            "2026-12-17 09:33:20  succeeded  s     1        a                n\n");
  // Each row's site and reason as wide as the widest; a Chinese character
  // takes two columns of the terminal.
  EXPECT_EQ(piped_table({ok, no}),
            "time                 outcome    site                          item ID  address                            reason                     name\n"
            "2026-12-17 09:33:20  succeeded  http://trial.test             123      http://detail.trial.test/123.html                             好物\xEF\xBF\xBD]0;x\xEF\xBF\xBD\n"
            "2026-12-17 09:33:21  failed     http://trial.localhost:18731  45       http://vip.trial.test/45.html      BAD_CACHE_KEY: 页面已过期  两件\n");
}

// The JSON time is UTC whatever the zone the program runs in; the text
// line's is the member's own.
TEST(OutcomeOutput, JsonTimeIsUtcInAnyZone) {
  const char* before = std::getenv("TZ");
  const std::string kept = before ? before : "";
  ::setenv("TZ", "CST-8", 1);  // UTC+8, needing no zone files
  ::tzset();
  const tp::history::ApplicationRecord r{1797500000, "1", "n", "a", true, "s"};
  const std::string json = json_line(r);
  const std::string text = text_line(r);
  if (before) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(json.rfind("{\"time\":\"2026-12-17T09:33:20Z\"", 0), 0u) << json;
  EXPECT_EQ(text.rfind("2026-12-17 17:33:20  ", 0), 0u) << text;
}

// The site comes from the settings, a file the member edits: it reaches the
// terminal and a JSON reader as text, like the site's own texts.
// A reason (the site's message within it) reaches the terminal and a JSON
// reader as text too.
TEST(OutcomeOutput, TheReasonIsShownAsText) {
  tp::history::ApplicationRecord r{0, "1", "n", "a", false, "s", "X: a\x1b[2J\"b\\\n"};
  const std::string json = json_line(r);
  EXPECT_NE(json.find(",\"reason\":\"X: a\\u001b[2J\\\"b\\\\\\n\",\"site\""), std::string::npos) << json;
  const std::string line = text_line(r);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_NE(line.find("  n  (X: a\xEF\xBF\xBD[2J\"b\\ )\n"), std::string::npos) << line;
  const std::string table = piped_table({r});
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find("  X: a\xEF\xBF\xBD[2J\"b\\   n\n"), std::string::npos) << table;
}

TEST(OutcomeOutput, TheSiteIsShownAsText) {
  tp::history::ApplicationRecord r{0, "1", "n", "a", true, "http://a\x1b[2J\"b\\"};
  const std::string json = json_line(r);
  EXPECT_NE(json.find(",\"site\":\"http://a\\u001b[2J\\\"b\\\\\",\"outcome\""), std::string::npos) << json;
  const std::string table = piped_table({r});
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
  EXPECT_NE(table.find("  http://a\xEF\xBF\xBD[2J\"b\\  1  "), std::string::npos) << table;
}


// Columns a terminal gives a line of the tests' texts: ASCII one, the CJK
// characters and full-width forms two, "…" one.
std::size_t columns_of(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    columns += n == 3 && line.substr(i, 3) != "…" ? 2 : 1;
    i += n;
  }
  return columns;
}

// The history on a terminal fits its width: the name gives way first, then
// the address, the reason last; the site shows only when the rows are of
// more than one. Not on a terminal, every field is whole whatever the width.
TEST(OutcomeOutput, TheHistoryTableFitsATerminal) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const tp::history::ApplicationRecord ok{1797500000, "123", "纯棉毛巾加厚款三条装礼盒包装",
                                       "http://detail.trial.test/123.html", true, "trial.test"};
  const tp::history::ApplicationRecord no{1797500001, "45", "两件", "http://vip.trial.test/45.html", false, "trial.test",
                                       "BAD_CACHE_KEY: 页面已过期"};
  tp::history::ApplicationRecord elsewhere = no;
  elsewhere.site = "trial.localhost:18731";
  const struct {
    const char* what;
    std::vector<tp::history::ApplicationRecord> rows;
    std::size_t width;
    bool on_terminal;
    std::string table;
  } cases[] = {
      {"a wide terminal, one site: no site column", {ok, no}, 200, true,
       "time                 outcome    item ID  address                            reason                     name\n"
       "2026-12-17 09:33:20  succeeded  123      http://detail.trial.test/123.html                             纯棉毛巾加厚款三条装礼盒包装\n"
       "2026-12-17 09:33:21  failed     45       http://vip.trial.test/45.html      BAD_CACHE_KEY: 页面已过期  两件\n"},
      {"a wide terminal, two sites", {ok, elsewhere}, 200, true,
       "time                 outcome    site                   item ID  address                            reason                     name\n"
       "2026-12-17 09:33:20  succeeded  trial.test             123      http://detail.trial.test/123.html                             纯棉毛巾加厚款三条装礼盒包装\n"
       "2026-12-17 09:33:21  failed     trial.localhost:18731  45       http://vip.trial.test/45.html      BAD_CACHE_KEY: 页面已过期  两件\n"},
      {"one column short: the name is cut, the address stays", {ok, no}, 128, true,
       "time                 outcome    item ID  address                            reason                     name\n"
       "2026-12-17 09:33:20  succeeded  123      http://detail.trial.test/123.html                             纯棉毛巾加厚款三条装礼盒…\n"
       "2026-12-17 09:33:21  failed     45       http://vip.trial.test/45.html      BAD_CACHE_KEY: 页面已过期  两件\n"},
      {"a cut on an odd column leaves no half character", {ok, no}, 127, true,
       "time                 outcome    item ID  address                            reason                     name\n"
       "2026-12-17 09:33:20  succeeded  123      http://detail.trial.test/123.html                             纯棉毛巾加厚款三条装礼…\n"
       "2026-12-17 09:33:21  failed     45       http://vip.trial.test/45.html      BAD_CACHE_KEY: 页面已过期  两件\n"},
      {"80 columns: the address goes, the reason stays whole", {ok, no}, 80, true,
       "time                 outcome    item ID  reason                     name\n"
       "2026-12-17 09:33:20  succeeded  123                                 纯棉毛巾加…\n"
       "2026-12-17 09:33:21  failed     45       BAD_CACHE_KEY: 页面已过期  两件\n"},
      {"70 columns: the reason is cut last", {ok, no}, 70, true,
       "time                 outcome    item ID  reason             name\n"
       "2026-12-17 09:33:20  succeeded  123                         纯棉毛巾…\n"
       "2026-12-17 09:33:21  failed     45       BAD_CACHE_KEY: …   两件\n"},
      {"two sites at 80 columns: below the floors, name and reason share what is left", {ok, elsewhere}, 80, true,
       "time                 outcome    site                   item ID  reason      name\n"
       "2026-12-17 09:33:20  succeeded  trial.test             123                  纯…\n"
       "2026-12-17 09:33:21  failed     trial.localhost:18731  45       BAD_CACHE…  两件\n"},
      {"no row with a reason: no reason column, the name whole", {ok}, 80, true,
       "time                 outcome    item ID  name\n"
       "2026-12-17 09:33:20  succeeded  123      纯棉毛巾加厚款三条装礼盒包装\n"},
      {"a pipe: every field whole at any width", {ok, elsewhere}, 40, false,
       "time                 outcome    site                   item ID  address                            reason                     name\n"
       "2026-12-17 09:33:20  succeeded  trial.test             123      http://detail.trial.test/123.html                             纯棉毛巾加厚款三条装礼盒包装\n"
       "2026-12-17 09:33:21  failed     trial.localhost:18731  45       http://vip.trial.test/45.html      BAD_CACHE_KEY: 页面已过期  两件\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = history_table(c.rows, c.width, c.on_terminal);
    EXPECT_EQ(table, c.table);
    if (!c.on_terminal) continue;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(columns_of(line), c.width) << line;
  }
}

// Control characters are shown as U+FFFD before a cut, so that a cut never
// leaves half of an escape sequence, and the replacement counts one column.
TEST(OutcomeOutput, ATerminalsCutComesAfterControlsAreShown) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const tp::history::ApplicationRecord r{1797500000, "1", "\x1b[2J好物\x1b]0;title\x07 and more", "a", true, "s"};
  EXPECT_EQ(history_table({r}, 52, true),
            "time                 outcome    item ID  name\n"
            "2026-12-17 09:33:20  succeeded  1        \xEF\xBF\xBD[2J好物\xEF\xBF\xBD]…\n");
}

TEST(OutcomeOutput, TheTablesWidthIsTheTerminalsThenColumnsThen80) {
  const struct {
    int terminal;
    const char* columns;
    std::size_t width;
  } cases[] = {
      {132, nullptr, 132}, {132, "60", 132}, {0, "60", 60},   {0, nullptr, 80}, {0, "", 80},
      {0, "0", 80},        {0, "-5", 80},    {0, "60x", 80}, {0, " 60", 80},   {-1, "100", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_width(c.terminal, c.columns), c.width) << c.terminal << " " << (c.columns ? c.columns : "(unset)");
  }
}

}  // namespace
}  // namespace tp::cli

// trialpilot-run's options: the choices each one makes, the same as the
// window's as it starts when left out, and the line that tells what is
// wrong with a bad one.
#include "cli/run_options.h"

#include <gtest/gtest.h>

#include "support/memory_controls.h"
#include "shell/start_options.h"
#include "shell/window_layout.h"
#include "site/collect_query.h"
#include "site/list_schema.h"
#include "site/site_settings.h"
#include "support/window_runs.h"
#include "web/text/number_text.h"

namespace tp::cli {
namespace {

// The braces reach the iterator-range constructor of the vector: a pointer into the list does not
// convert to std::string, so the two iterators cannot be taken for two elements. The strings are
// copied, so the result may outlive the list.
std::vector<std::string> words(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// The choices make the query of the first list page, the limit, the
// filters and the pause.
TEST(RunOptions, ChoicesAreTheWindowsChoices) {
  // The domain has to match the host in the address expected below: trial.test becomes
  // list.trial.test there.
  const site::Settings settings = site::Settings::for_domain("trial.test");
  const struct {
    std::vector<std::string> args;
    // Only the part between the "?" and "&keyword=" stands here. For `--category digital --postage
    // paid` the row wants cate=6 and posfree=2, while type=1, try_order=0 and sort=desc stay as
    // with no options at all.
    const char* query;  // of page 1
  } cases[] = {
      {{}, "type=1&posfree=0&try_order=0&cate=0&sort=desc"},
      {{"--catalogue", "recent"}, "type=2&posfree=0&try_order=0&cate=0&sort=desc"},
      {{"--category", "digital", "--postage", "paid"}, "type=1&posfree=2&try_order=0&cate=6&sort=desc"},
      {{"--order", "price", "--direction", "asc"}, "type=1&posfree=0&try_order=1&cate=0&sort=asc"},
      {{"--direction=asc"}, "type=1&posfree=0&try_order=0&cate=0&sort=asc"},
      {{"run", "--order", "remaining", "--category", "general"}, "type=1&posfree=0&try_order=4&cate=9&sort=desc"},
      {{"--order", "popularity", "--direction", "asc"}, "type=1&posfree=0&try_order=2&cate=0&sort=asc"},
      {{"--order", "copies"}, "type=1&posfree=0&try_order=3&cate=0&sort=desc"},
  };
  for (const auto& k : cases) {
    // The rows share the same assertion lines, so a failure tells which row it was only through
    // this trace of its arguments.
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    // The message on the right is evaluated only when the assertion fails. That is why
    // std::get<std::string> does not throw here while the variant holds options.
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    // The options go the whole way to an address: query_choices, then query_of, then list_page_url
    // for page 1. Comparing the full text also catches a parameter added, dropped or moved, not
    // just one with a wrong value.
    EXPECT_EQ(site::list_page_url(settings, site::query_of(query_choices(std::get<RunOptions>(parsed))), 1),
              std::string("http://list.trial.test/list-1.html?") + k.query + "&keyword=");
  }

  // A refused option would make this std::get throw, since nothing checks the variant first. The
  // values 0 and 100 are the least that --min-copies and --interval take.
  const auto limits = std::get<RunOptions>(
      parse_run_options(words({"--pages", "3", "--min-copies", "0", "--max-applicants", "50", "--interval", "100"})));
  EXPECT_EQ(limits.pages, 3);
  // Zero is a filter that was given, and must stay apart from std::nullopt, which stands for no
  // filter. A test of the value's truth instead of its presence would lose it.
  EXPECT_EQ(list_filters(limits).copies_above, 0);
  EXPECT_EQ(list_filters(limits).applicants_below, 50);
  EXPECT_EQ(interval_ms(limits), 100);
  // The two ends of the range for pages; the refused neighbours 0 and 1000 are in the next test.
  for (const char* pages : {"1", "999"}) {
    EXPECT_TRUE(std::holds_alternative<RunOptions>(parse_run_options({"--pages", pages}))) << pages;
  }

  // Left out, as the window starts: its query, no limit or filter, its pause.
  testing::MemoryControls window(shell::main_window_table);
  // Both sides end as an address for page 1, one from the controls in memory and one from options
  // left at their defaults. A start value changed on one side only makes them differ.
  EXPECT_EQ(site::list_page_url(settings, test::window_query(window), 1),
            site::list_page_url(settings, site::query_of(query_choices(RunOptions{})), 1));
  // An unchecked box in the window corresponds to an empty optional in the options, here and for
  // both filters below.
  EXPECT_FALSE(window[site::names::page_limit_check].checked);
  EXPECT_EQ(RunOptions{}.pages, std::nullopt);
  EXPECT_FALSE(window[site::names::copies_filter_check].checked);
  EXPECT_FALSE(window[site::names::applicants_filter_check].checked);
  EXPECT_EQ(list_filters(RunOptions{}).copies_above, std::nullopt);
  EXPECT_EQ(list_filters(RunOptions{}).applicants_below, std::nullopt);
  // The window holds its pause as text, so it is turned into a number before the two are compared.
  EXPECT_EQ(interval_ms(RunOptions{}), web::text_to_int(window[site::names::interval_edit].text));
  // The comparison above would still hold if both defaults moved together; this one fixes the
  // value itself at 500.
  EXPECT_EQ(interval_ms(RunOptions{}), 500);
}

TEST(RunOptions, ABadOneIsNamedInOneLine) {
  // The text expected is the whole message, with the value quoted as given: '5 ' keeps its
  // trailing space. A number too large is refused in the same words as one too small: 99999999999
  // is beyond a 32-bit int's 2147483647 and gets the message that 99 gets. A second --pages is
  // refused though 2 and 3 are both in range.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      // The window's bounds, at both ends.
      {{"--pages", "0"}, "--pages needs a whole number from 1 to 999, not '0'"},
      {{"--pages", "1000"}, "--pages needs a whole number from 1 to 999, not '1000'"},
      {{"--pages", "x"}, "--pages needs a whole number from 1 to 999, not 'x'"},
      {{"--interval", "99"}, "--interval needs a whole number of 100 or more, not '99'"},
      {{"--interval", "0"}, "--interval needs a whole number of 100 or more, not '0'"},
      {{"--interval", "-1"}, "--interval needs a whole number of 100 or more, not '-1'"},
      {{"--interval", "99999999999"}, "--interval needs a whole number of 100 or more, not '99999999999'"},
      {{"--min-copies", "5 "}, "--min-copies needs a whole number of 0 or more, not '5 '"},
      {{"--min-copies", "-1"}, "--min-copies needs a whole number of 0 or more, not '-1'"},
      {{"--max-applicants", "-1"}, "--max-applicants needs a whole number of 0 or more, not '-1'"},
      {{"--order", "cheapest"}, "--order is one of newest, price, popularity, copies, remaining, not 'cheapest'"},
      {{"--postage"}, "--postage needs a value"},
      {{"--pages"}, "--pages needs a value"},
      {{"--pages", "2", "--pages", "3"}, "--pages is given twice"},
      {{"--order", "price", "--order", "copies"}, "--order is given twice"},
      {{"--again=yes"}, "--again takes no value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"history", "--again"}, "unknown option '--again'"},
      {{"history", "--config", "x"}, "unknown option '--config'"},
      {{"--notify=yes"}, "--notify takes no value"},
      {{"--no-notify=1"}, "--no-notify takes no value"},
      // The site of a history's rows, named as for a run or as the listing shows it.
      {{"history", "--site", ""}, "--site: the domain is empty"},
      {{"history", "--site", "a", "--site", "b"}, "--site is given twice"},
      {{"apply"}, "unknown option 'apply'"},
      // Only the history has failed rows to show.
      {{"--failed"}, "unknown option '--failed'"},
      {{"check", "--failed"}, "unknown option '--failed'"},
      {{"history", "--failed=yes"}, "--failed takes no value"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    // An assertion that fails leaves the whole test, so the std::get below is reached only with a
    // message in the variant, and the rows after a failing one are not tried.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), k.message);
  }
  // A run's options are no history's.
  for (const char* flag : {"--again", "--config", "--catalogue", "--category", "--order", "--direction", "--postage",
                           "--pages", "--min-copies", "--max-applicants", "--interval", "--notify", "--no-notify"}) {
    SCOPED_TRACE(flag);
    // The "1" gives the options that need a value one, so that none can fail for lack of it. The
    // message must name the flag and not the "1", so the flag is refused before the word after it
    // matters.
    const auto parsed = parse_run_options(words({"history", flag, "1"}));
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "unknown option '" + std::string(flag) + "'");
  }
}

// `check` talks to a site as a run does, with the window's start choices: it
// takes the site, the settings file and --json, and nothing that chooses or
// paces a run.
TEST(RunOptions, TheCheckTakesTheSiteAndNoRunsChoices) {
  const struct {
    std::vector<std::string> args;
    // Empty when the command line names no site or no settings file, so a default is not mistaken
    // for something the user gave.
    std::optional<std::string> site;
    std::optional<std::string> config;
    bool json;
  } accepted[] = {
      {{"check"}, std::nullopt, std::nullopt, false},
      {{"check", "--json"}, std::nullopt, std::nullopt, true},
      // A domain as for a run, not read as a history's site.
      {{"check", "--site", "trial.test:8080", "--config", "/x/site.conf"}, "trial.test:8080", "/x/site.conf", false},
      {{"check", "--site=trial.test/x"}, "trial.test/x", std::nullopt, false},
  };
  for (const auto& k : accepted) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    const RunOptions& options = std::get<RunOptions>(parsed);
    EXPECT_EQ(options.command, Command::check);
    // The site comes through as typed, its port or path included. `trial.test/x` is accepted here,
    // while `history --site` refuses the same text when parsing.
    EXPECT_EQ(options.site, k.site);
    EXPECT_EQ(options.config, k.config);
    EXPECT_EQ(options.json, k.json);
  }
  // --config is not in this list, because the check takes it, as the rows above show. The "1"
  // after each flag again serves as its value.
  for (const char* flag : {"--again", "--catalogue", "--category", "--order", "--direction", "--postage", "--pages",
                           "--min-copies", "--max-applicants", "--interval"}) {
    SCOPED_TRACE(flag);
    const auto parsed = parse_run_options(words({"check", flag, "1"}));
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "unknown option '" + std::string(flag) + "'");
  }
  // A command is recognised as the first word only. In `check history` and `run check` the second
  // word is read as an option and refused as unknown, so two commands cannot be combined.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {
      {{"check", "--json=yes"}, "--json takes no value"},
      {{"check", "--site"}, "--site needs a value"},
      {{"check", "history"}, "unknown option 'history'"},
      {{"run", "check"}, "unknown option 'check'"},
  };
  for (const auto& k : refused) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), k.message);
  }
}

// A notice is asked for, or not; of the two, the later on the line counts, so
// an override can turn off what the service's command line turned on.
TEST(RunOptions, TheLaterOfNotifyAndNoNotifyCounts) {
  // Unlike --pages or --order, these two may be repeated without being refused. In the row with
  // three of them the value goes on with --notify, off with --no-notify and on again with the last
  // --notify, so true is expected; the --interval between them changes nothing.
  const struct {
    std::vector<std::string> args;
    bool notify;
  } cases[] = {
      {{}, false},
      {{"--notify"}, true},
      {{"run", "--pages", "2", "--notify"}, true},
      {{"--notify", "--no-notify"}, false},
      {{"--no-notify", "--notify"}, true},
      {{"--notify", "--interval", "200", "--no-notify", "--notify"}, true},
      {{"--notify", "--notify"}, true},
      {{"--no-notify"}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<RunOptions>(parsed).notify, k.notify);
  }
}

// Each number is taken from its least on, and lands in its edit as given.
TEST(RunOptions, EachNumberFromItsLeast) {
  const struct {
    const char* flag;
    int least;
    // Lambdas without captures convert to this plain function pointer. It lets a row read its
    // number where it ends up: pages straight from the options, the other two through
    // list_filters.
    std::optional<int> (*chosen)(const RunOptions&);
  } cases[] = {
      {"--pages", 1, [](const RunOptions& o) { return o.pages; }},
      {"--min-copies", 0, [](const RunOptions& o) { return list_filters(o).copies_above; }},
      {"--max-applicants", 0, [](const RunOptions& o) { return list_filters(o).applicants_below; }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.flag);
    // The least value is written out as text and parsed back, so the row's one number is both the
    // input and the expected result.
    const auto parsed = parse_run_options({k.flag, std::to_string(k.least)});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    // An optional equals a number only when it holds one. A least value of 0 that was taken for
    // "not given" would leave std::nullopt and fail here.
    EXPECT_EQ(k.chosen(std::get<RunOptions>(parsed)), k.least);
  }
}

// `history --site` lists the rows a run at that site recorded: the site's
// domain, whether given as a domain or as an address in either scheme.
TEST(RunOptions, HistorySiteIsTheDomainRowsAreKeptUnder) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> site;
  } cases[] = {
      {{"history"}, std::nullopt},
      {{"history", "--json"}, std::nullopt},
      {{"history", "--site", "trial.localhost:18731"}, "trial.localhost:18731"},
      {{"history", "--json", "--site=trial.test"}, "trial.test"},
      {{"history", "--site", "Trial.Test"}, "trial.test"},
      {{"history", "--site", "http://trial.localhost:18731"}, "trial.localhost:18731"},
      {{"history", "--site", "https://trial.localhost:18731/"}, "trial.localhost:18731"},
      {{"history", "--site", "https://trial.test/"}, "trial.test"},
      {{"history", "--site", "HTTP://Trial.test"}, "trial.test"},
      {{"history", "--site", "http://trial.test/a/"}, "trial.test"},
      {{"history", "--site", "http://trial.test:8080"}, "trial.test:8080"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    const RunOptions& options = std::get<RunOptions>(parsed);
    EXPECT_EQ(options.command, Command::history);
    EXPECT_EQ(history_site(options), k.site);
  }
  // What a run would refuse for its site, the listing refuses too, in the
  // settings' words; so an address that is none.
  for (const char* bad : {"trial test", "trial.test/x", "trial.test:0", "http://", "https://a b"}) {
    SCOPED_TRACE(bad);
    const auto refused = parse_run_options(words({"history", "--site", bad}));
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    const std::string& message = std::get<std::string>(refused);
    // Only the start of the message is fixed, in two forms: the site followed by a space, or by ":
    // its ". Either way the text the user gave must come first, unchanged.
    EXPECT_TRUE(message.starts_with("--site " + std::string(bad) + " ") ||
                message.starts_with("--site " + std::string(bad) + ": its "))
        << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  // --failed beside the site and --json, in any order.
  for (const auto& args : {words({"history", "--failed"}), words({"history", "--json", "--failed", "--site", "trial.test"})}) {
    // The list in the loop's head holds finished vectors, because a braced list of bare words
    // would not give the loop a type to deduce.
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto parsed = parse_run_options(args);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    EXPECT_TRUE(std::get<RunOptions>(parsed).failed_only);
  }
  // Without the flag the listing is not narrowed to failed rows, so the option must start as
  // false.
  EXPECT_FALSE(std::get<RunOptions>(parse_run_options(words({"history"}))).failed_only);
  // A run's site stays a domain, read as it always was.
  const auto run = parse_run_options(words({"--site", "trial.test:8080"}));
  ASSERT_TRUE(std::holds_alternative<RunOptions>(run));
  // For a run the domain is read from options.site itself, with its port, and does not pass
  // through history_site.
  EXPECT_EQ(std::get<RunOptions>(run).site, "trial.test:8080");
}

// Both programs' --help, on a terminal of 80 columns: no line wraps.
// The rules, from the command line and from the settings file's [run]
// section: the command line over the file, rule by rule.
using Section = std::vector<std::pair<std::string, std::string>>;
// Handed to file_rules as the place the section came from. Messages repeat it as it stands, quotes
// included, so the texts expected further down contain this same string.
constexpr const char* origin = "\"/c/site.conf\" [run]";

// Comparing field by field lets a failure name the rule that differs, and EXPECT goes on to report
// the others too. A field added to ApplyRules needs a line here, or a difference in it goes
// unnoticed.
void expect_rules(const site::ApplyRules& got, const site::ApplyRules& want) {
  EXPECT_EQ(got.max_advance, want.max_advance);
  EXPECT_EQ(got.kinds, want.kinds);
  EXPECT_EQ(got.name_has, want.name_has);
  EXPECT_EQ(got.name_lacks, want.name_lacks);
  EXPECT_EQ(got.max_applications, want.max_applications);
  EXPECT_EQ(got.dry_run, want.dry_run);
}

TEST(RunRules, TheCommandLineOverTheFileRuleByRule) {
  using site::ItemKind;
  const struct {
    // The section as key and value pairs, already split, so these rows need no file on disk.
    Section file;
    // A word list given by flag replaces the file's list and is not added to it: with 面膜 in the
    // file and two --name-has flags, only the two flag words remain, while name_lacks still comes
    // from the file. The file's text is split at commas and trimmed, but a flag's word is kept
    // whole, so "礼盒, 装" stays one word.
    std::vector<std::string> args;
    // max_advance counts hundredths of a yuan: "12.5" becomes 1250 and "1,250.00" becomes 125000,
    // its comma only grouping digits. A limit of 0 is a rule of its own and differs from none. A
    // kind named twice is kept once.
    site::ApplyRules want;
  } cases[] = {
      {{}, {}, {}},
      {{}, {"--dry-run"}, {.dry_run = true}},
      {{{"max_advance", "0"}, {"max_applications", "30"}}, {}, {.max_advance = 0, .max_applications = 30}},
      {{{"max_advance", "50"}}, {"--max-advance", "12.5"}, {.max_advance = 1250}},
      {{}, {"--max-advance=1,250.00"}, {.max_advance = 125000}},
      {{{"kinds", "ordinary, brand"}}, {}, {.kinds = {ItemKind::ordinary, ItemKind::brand}}},
      {{{"kinds", "ordinary,brand"}}, {"--kinds", "platinum"}, {.kinds = {ItemKind::platinum}}},
      {{}, {"--kinds", "brand,brand,ordinary"}, {.kinds = {ItemKind::brand, ItemKind::ordinary}}},
      // A list in the file; one word a flag, which may repeat.
      {{{"name_has", "面膜, 洗面奶"}, {"name_lacks", "XL码"}},
       {},
       {.name_has = {"面膜", "洗面奶"}, .name_lacks = {"XL码"}}},
      {{{"name_has", "面膜"}, {"name_lacks", "XL码"}},
       {"--name-has", "礼盒, 装", "--name-has", "USB"},
       {.name_has = {"礼盒, 装", "USB"}, .name_lacks = {"XL码"}}},
      {{{"max_applications", "30"}}, {"--max-applications", "1"}, {.max_applications = 1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed)) << std::get<std::string>(parsed);
    const RunOptions& options = std::get<RunOptions>(parsed);
    const auto file = file_rules(k.file, origin);
    ASSERT_TRUE(std::holds_alternative<GivenRules>(file)) << std::get<std::string>(file);
    // The order of the arguments matters: the file's rules come first and the command line's
    // second, and the second win where both give a rule. The dry run is passed apart from them,
    // since it has no key in the file.
    expect_rules(rules_of(std::get<GivenRules>(file), options.rules, options.dry_run), k.want);
  }
}

TEST(RunRules, ABadValueNamesItsKeyAndWhereItCameFrom) {
  // An amount takes at most two decimals, so 12.345 is refused and not rounded. A comma at the end
  // of --kinds leaves an empty last kind, which is refused, and a word made only of spaces counts
  // as no word, though the message still shows the spaces.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } flags[] = {
      {{"--max-advance", "-5"}, "--max-advance needs an amount in yuan, such as 0, 50 or 12.50, not '-5'"},
      {{"--max-advance", "12.345"}, "--max-advance needs an amount in yuan, such as 0, 50 or 12.50, not '12.345'"},
      {{"--max-advance", "五十"}, "--max-advance needs an amount in yuan, such as 0, 50 or 12.50, not '五十'"},
      {{"--max-advance"}, "--max-advance needs a value"},
      {{"--max-advance", "1", "--max-advance", "2"}, "--max-advance is given twice"},
      {{"--kinds", "vip"}, "--kinds needs kinds among ordinary, brand, platinum, between commas, not 'vip'"},
      {{"--kinds", "brand,"}, "--kinds needs kinds among ordinary, brand, platinum, between commas, not 'brand,'"},
      {{"--kinds", "brand", "--kinds", "ordinary"}, "--kinds is given twice"},
      {{"--name-has", ""}, "--name-has needs a word, not ''"},
      {{"--name-lacks", "  "}, "--name-lacks needs a word, not '  '"},
      {{"--max-applications", "0"}, "--max-applications needs a whole number of 1 or more, not '0'"},
      {{"--max-applications", "3x"}, "--max-applications needs a whole number of 1 or more, not '3x'"},
      {{"--dry-run=yes"}, "--dry-run takes no value"},
  };
  for (const auto& k : flags) {
    SCOPED_TRACE(::testing::PrintToString(k.args));
    const auto parsed = parse_run_options(k.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), k.message);
  }
  // Only a run has rules.
  for (const char* command : {"check", "history"}) {
    for (const char* flag : {"--max-advance", "--kinds", "--name-has", "--name-lacks", "--max-applications"}) {
      SCOPED_TRACE(std::string(command) + " " + flag);
      // As a value, "1" would be fine for --max-applications and wrong for --kinds. Both must give
      // the same message, so the option is refused before its value is judged.
      const auto parsed = parse_run_options(words({command, flag, "1"}));
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_EQ(std::get<std::string>(parsed), "unknown option '" + std::string(flag) + "'");
    }
  }
  // Here a message starts with the key, the value and the origin, where a flag's message ends with
  // the value. A good pair does not hide a bad one after it: max_applications is 30 in the second
  // row, and the error is about kinds. An unknown key is an error too, so a misspelt rule cannot
  // pass as no rule.
  const struct {
    Section file;
    const char* message;
  } files[] = {
      {{{"max_advance", "lots"}},
       "max_advance \"lots\" from \"/c/site.conf\" [run] needs an amount in yuan, such as 0, 50 or 12.50"},
      {{{"max_applications", "30"}, {"kinds", "ordinary,vip"}},
       "kinds \"ordinary,vip\" from \"/c/site.conf\" [run] needs kinds among ordinary, brand, platinum, between "
       "commas"},
      {{{"name_lacks", "XL码,,礼盒"}},
       "name_lacks \"XL码,,礼盒\" from \"/c/site.conf\" [run] needs words between commas, none empty"},
      {{{"max_applications", "-1"}},
       "max_applications \"-1\" from \"/c/site.conf\" [run] needs a whole number of 1 or more"},
      // What a message shows of the file's text is escaped.
      {{{"max_advance", "1\x1b[2J"}},
       "max_advance \"1\\x1B[2J\" from \"/c/site.conf\" [run] needs an amount in yuan, such as 0, 50 or 12.50"},
      {{{"max_advanse", "0"}},
       "\"/c/site.conf\" [run]: unknown key \"max_advanse\" (known: max_advance, kinds, name_has, name_lacks, "
       "max_applications)"},
      // A dry run is asked for each time, never kept in the file.
      {{{"dry_run", "true"}},
       "\"/c/site.conf\" [run]: unknown key \"dry_run\" (known: max_advance, kinds, name_has, name_lacks, "
       "max_applications)"},
  };
  for (const auto& k : files) {
    SCOPED_TRACE(k.message);
    // The section is judged alone, without any command line, so a bad value is reported by
    // file_rules itself and not when the rules are merged.
    const auto file = file_rules(k.file, origin);
    ASSERT_TRUE(std::holds_alternative<std::string>(file));
    EXPECT_EQ(std::get<std::string>(file), k.message);
  }
}

TEST(HelpText, EveryLineOfBothProgramsFitsEightyColumns) {
  const struct {
    const char* program;
    std::string text;
  } helps[] = {{"trialpilot", shell::usage_text()}, {"trialpilot-run", run_usage_text()}};
  for (const auto& help : helps) {
    SCOPED_TRACE(help.program);
    ASSERT_FALSE(help.text.empty());
    // The loop below measures only text that ends in a line feed. Without this check a last line
    // left open would go unmeasured.
    EXPECT_EQ(help.text.back(), '\n');
    std::size_t start = 0;
    // Each turn takes the text from start up to the next line feed, then moves start one past it.
    // An empty line gives an empty string and passes.
    for (std::size_t end; (end = help.text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = help.text.substr(start, end - start);
      std::size_t columns = 0;
      // Counts characters, not bytes: in UTF-8 each byte after a character's first has the form
      // 10xxxxxx, which the mask 0xC0 turns into 0x80. For "é", the bytes C3 A9, the first counts
      // and the second does not, so it adds one column.
      for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(columns, 80u) << line;
      // A tab would count as one column above, yet a terminal moves on to its next tab stop, so
      // the sum holds only for lines without tabs.
      EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace tp::cli

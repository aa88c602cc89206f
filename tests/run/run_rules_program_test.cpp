// trialpilot-run's rules against the simulator: which rows a run applies
// for, which it skips and why, what the site is asked for each, a dry run
// and a cap. What is expected comes from the simulator's own items: their
// kind, name and advance payment as it keeps them, not as its pages write
// them.
#include <QFile>

#include <cstdio>
#include <functional>
#include <map>

#include "run_program_fixture.h"
#include "trialsim/catalog.h"

namespace tp::testing {
namespace {

constexpr std::uint64_t seed = 1;
constexpr int per_page = 20;

// What a run does with one row: applies for it ('a'), skips it by the row
// ('r') or by its item page ('p') with `why`, would apply for it in a dry
// run ('w'), or never reaches it ('.').
struct Expected {
  char done = 'a';
  std::string why = {};
};

std::string yuan(long fen) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", fen / 100, fen % 100);
  return text;
}

const char* kind_word(trialsim::Kind kind) {
  return kind == trialsim::Kind::ordinary ? "ordinary" : kind == trialsim::Kind::brand ? "brand" : "platinum";
}

class RunRulesTest : public RunProgramTest {
 protected:
  void SetUp() override {
    start_site({"--seed", std::to_string(seed), "--pages", "1", "--per-page", std::to_string(per_page)});
    const std::string body = site::fetch_list_page(
        site::list_page_url(settings, site::query_of(cli::query_choices(cli::RunOptions{})), 1),
        "Host: " + settings.list_host, {});
    listed = site::read_list_page(site::page_text(body), site::ItemBlockReader(settings));
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(per_page));
    const trialsim::Catalog catalog({seed, 1, per_page, {}});
    for (const site::ListItem& row : listed) items.push_back(*catalog.item(std::stol(row.id)));
  }
  // A run as the first of the day: the site has forgotten every
  // application and the history is empty.
  void fresh_day() {
    sim->reset();
    QFile::remove(QString::fromStdString(history_path()));
    log_in_for_program();
  }
  // Item pages fetched and applications posted, by item ID.
  struct Asked {
    int pages = 0;
    int posts = 0;
  };
  std::map<std::string, Asked> asked() const {
    std::map<std::string, Asked> by_id;
    for (const LoggedRequest& r : sim->requests()) {
      const std::string target = r.target();
      if (r.method() == "GET" && target.ends_with(".html") && target.find("/list-") == std::string::npos) {
        ++by_id[target.substr(1, target.size() - 6)].pages;
      } else if (r.method() == "POST" && target.starts_with("/detail/apply/")) {
        ++by_id[target.substr(14, target.find('/', 14) - 14)].posts;
      }
    }
    return by_id;
  }
  // The run's lines and the site's log against what was expected of each row.
  void expect_rows(const Finished& run, const std::vector<Expected>& want) {
    const std::vector<std::string> printed = lines(run.out);
    const std::map<std::string, Asked> got = asked();
    std::size_t line = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i) + " " + listed[i].id + " " + items[i].name);
      const Expected& w = want[i];
      const auto it = got.find(listed[i].id);
      const Asked a = it == got.end() ? Asked{} : it->second;
      // A row skipped by itself costs nothing; one skipped by its page, or
      // held by a dry run, costs its page and no post.
      EXPECT_EQ(a.pages, w.done == 'a' || w.done == 'p' || w.done == 'w' ? 1 : 0);
      EXPECT_EQ(a.posts, w.done == 'a' ? 1 : 0);
      if (w.done == '.') continue;
      ASSERT_LT(line, printed.size());
      const std::string& text = printed[line++];
      switch (w.done) {
        case 'a':
          EXPECT_NE(text.find("  succeeded  " + listed[i].id + "  "), std::string::npos) << text;
          break;
        case 'w':
          EXPECT_EQ(text, "would apply  " + items[i].name);
          break;
        default:
          EXPECT_EQ(text, "skipped  " + items[i].name + "  (" + w.why + ")");
      }
    }
    EXPECT_EQ(line, printed.size()) << run.out;
  }
  // Each row by a rule over the simulator's item.
  std::vector<Expected> each(const std::function<Expected(const trialsim::Item&)>& rule) const {
    std::vector<Expected> out;
    for (const trialsim::Item& item : items) out.push_back(rule(item));
    return out;
  }
  static int count(const std::vector<Expected>& rows, char done) {
    return static_cast<int>(std::ranges::count(rows, done, &Expected::done));
  }
  void write_config(const std::string& text) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("config/TrialPilot"))));
    QFile conf(dir.filePath(QStringLiteral("config/TrialPilot/site.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(QByteArray::fromStdString(text));
  }

  site::ListPage listed;
  std::vector<trialsim::Item> items;
};

// For each rule set: the rows applied for, those skipped with their reason,
// and what the site was asked for each; the summary counts what the rules
// skipped apart.
TEST_F(RunRulesTest, EachRuleSetAppliesForWhatItLetsThrough) {
  // A word of the first row's name, between its brackets: some names hold
  // it, others do not.
  const std::string& first = items.front().name;
  const std::string word = first.substr(3, first.find("】") - 3);
  const auto holds = [&](const trialsim::Item& item) { return item.name.find(word) != std::string::npos; };
  const auto over = [](long limit) {
    return [limit](const trialsim::Item& item) {
      if (item.price_cents <= limit) return Expected{};
      const std::string shown_limit = limit % 100 == 0 ? std::to_string(limit / 100) : yuan(limit);
      return Expected{'p', "advance " + yuan(item.price_cents) + " over " + shown_limit};
    };
  };
  const struct {
    const char* what;
    std::string config;  // the settings file's text
    std::vector<std::string> args;
    std::function<Expected(const trialsim::Item&)> rule;
    const char* fault = nullptr;
  } cases[] = {
      {"no advance payment", "", {"--max-advance", "0"}, over(0)},
      {"an advance of at most 99.90", "", {"--max-advance", "99.9"}, over(9990)},
      {"brand and platinum",
       "",
       {"--kinds", "brand,platinum"},
       [](const trialsim::Item& item) {
         if (item.kind != trialsim::Kind::ordinary) return Expected{};
         return Expected{'r', "kind ordinary not among brand,platinum"};
       }},
      {"a word the name holds",
       "",
       {"--name-has", word},
       [&](const trialsim::Item& item) {
         return holds(item) ? Expected{} : Expected{'r', "name without \"" + word + "\""};
       }},
      {"a word the name lacks",
       "",
       {"--name-lacks", word},
       [&](const trialsim::Item& item) {
         return holds(item) ? Expected{'r', "name with \"" + word + "\""} : Expected{};
       }},
      // Grouped thousands, read on both page forms: ordinary pages group
      // with spaces, brand and platinum ones with full-width spaces.
      {"an advance of at most 5000", "", {"--max-advance", "5,000"}, over(500000)},
      {"an advance the brand pages no longer show",
       "",
       {"--max-advance", "5000"},
       [&](const trialsim::Item& item) {
         if (item.kind == trialsim::Kind::brand) return Expected{'p', "advance unknown, max 5000"};
         return over(500000)(item);
       },
       "kind=markup&change=advance&host=brand"},
      {"the file's rules, a flag over one of them",
       "[run]\nmax_advance = 0\nkinds = ordinary, platinum\n",
       {"--max-advance", "1000"},
       [&](const trialsim::Item& item) {
         if (item.kind == trialsim::Kind::brand) return Expected{'r', "kind brand not among ordinary,platinum"};
         return over(100000)(item);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    write_config(k.config);
    fresh_day();
    if (k.fault) sim->add_fault(k.fault);
    std::vector<std::string> args = {"--interval", "100"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    const Finished run = run_program(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<Expected> want = each(k.rule);
    // A rule set that skips nothing, or everything, shows nothing of it.
    EXPECT_GT(count(want, 'a'), 0);
    EXPECT_LT(count(want, 'a'), per_page);
    expect_rows(run, want);
    const int skipped = per_page - count(want, 'a');
    EXPECT_NE(run.err.find(std::to_string(per_page) + " collected, 0 applied for before, " + std::to_string(skipped) +
                           " skipped by rules, " + std::to_string(count(want, 'a')) + " succeeded, 0 failed"),
              std::string::npos)
        << run.err;
    // Only what was applied for is in the history.
    std::set<std::string> recorded, applied;
    for (const auto& r : history()) recorded.insert(r.item_id);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (want[i].done == 'a') applied.insert(listed[i].id);
    }
    EXPECT_EQ(recorded, applied);
  }
}

// A dry run asks the site for everything a run asks for but the
// applications, prints what it would apply for and what it skips, and
// leaves the history as it was; the same rules then make the run it showed.
TEST_F(RunRulesTest, ADryRunShowsTheRunAndChangesNothing) {
  fresh_day();
  // One row applied for before, which both leave out.
  ASSERT_EQ(run_program({"--interval", "100", "--max-applications", "1"}).status, 0);
  QFile file(QString::fromStdString(history_path()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray history_before = file.readAll();
  file.close();
  sim->clear_log();

  const std::vector<std::string> rules = {"--interval", "100", "--max-advance", "99.9"};
  std::vector<std::string> dry = rules;
  dry.push_back("--dry-run");
  const Finished shown = run_program(dry);
  EXPECT_EQ(shown.status, 0) << shown.err;
  std::vector<Expected> want = each([](const trialsim::Item& item) {
    if (item.price_cents <= 9990) return Expected{'w'};
    return Expected{'p', "advance " + yuan(item.price_cents) + " over 99.90"};
  });
  want.front() = {'.'};  // applied for before: neither asked for nor told
  expect_rows(shown, want);
  for (const LoggedRequest& r : sim->requests()) EXPECT_NE(r.method(), "POST") << r.target();
  EXPECT_NE(shown.err.find(std::to_string(per_page) + " collected, 1 applied for before, " +
                           std::to_string(count(want, 'p')) + " skipped by rules, " +
                           std::to_string(count(want, 'w')) + " would be applied for (dry run)"),
            std::string::npos)
      << shown.err;
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), history_before);
  file.close();

  // The run it showed.
  sim->clear_log();
  const Finished made = run_program(rules);
  EXPECT_EQ(made.status, 0) << made.err;
  for (Expected& e : want) e.done = e.done == 'w' ? 'a' : e.done;
  expect_rows(made, want);
  EXPECT_EQ(history().size(), static_cast<std::size_t>(1 + count(want, 'a')));

  // Without a history, a dry run makes none.
  QFile::remove(QString::fromStdString(history_path()));
  EXPECT_EQ(run_program(dry).status, 0);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(history_path())));
}

// The cap ends the run after so many applications, rows skipped by rules or
// applied for before not counted, and says so; a dry run counts those it
// would make.
TEST_F(RunRulesTest, MaxApplicationsEndsTheRunAfterSoMany) {
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "a dry run" : "a run");
    fresh_day();
    std::vector<std::string> args = {"--interval", "100", "--kinds", "brand", "--max-applications", "2", "--json"};
    if (dry_run) args.push_back("--dry-run");
    const Finished run = run_program(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Up to the second brand row; every ordinary or platinum one before it
    // skipped.
    std::vector<Expected> want;
    int made = 0;
    for (const trialsim::Item& item : items) {
      if (made == 2) {
        want.push_back({'.'});
      } else if (item.kind != trialsim::Kind::brand) {
        want.push_back({'r', std::string("kind ") + kind_word(item.kind) + " not among brand"});
      } else {
        want.push_back({dry_run ? 'w' : 'a'});
        ++made;
      }
    }
    ASSERT_EQ(made, 2);
    const std::map<std::string, Asked> got = asked();
    const std::vector<std::string> printed = lines(run.out);
    std::size_t line = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      SCOPED_TRACE(listed[i].id);
      const auto it = got.find(listed[i].id);
      const Asked a = it == got.end() ? Asked{} : it->second;
      EXPECT_EQ(a.pages, want[i].done == 'a' || want[i].done == 'w' ? 1 : 0);
      EXPECT_EQ(a.posts, want[i].done == 'a' ? 1 : 0);
      if (want[i].done == '.') continue;
      ASSERT_LT(line, printed.size());
      const std::string& json = printed[line++];
      EXPECT_NE(json.find("\"item_id\":\"" + listed[i].id + "\""), std::string::npos) << json;
      const std::string outcome = want[i].done == 'a' ? "\"outcome\":\"succeeded\"}"
                                  : want[i].done == 'w'
                                      ? "\"outcome\":\"would_apply\"}"
                                      : "\"outcome\":\"skipped\",\"skipped\":\"" + want[i].why + "\"}";
      EXPECT_TRUE(json.ends_with(outcome)) << json;
    }
    EXPECT_EQ(line, printed.size());
    EXPECT_NE(run.err.find(dry_run ? "the dry run ended after 2 items to apply for, as max_applications says"
                                   : "the run ended after 2 applications, as max_applications says"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(history().size(), dry_run ? 0u : 2u);
  }
}

// A dry run reads the site as a run does, so it ends as a run would when
// the site says it cannot be used: 3 for a session it no longer knows (told
// by the item pages alone, as no application is sent), 5 when it cannot be
// reached, 7 when its item pages no longer hold their key.
TEST_F(RunRulesTest, ADryRunEndsAsARunWouldWhenTheSiteCannotBeUsed) {
  const struct {
    const char* what;
    std::function<void()> arrange;
    int status;
    const char* says;
    bool rows_told;  // what the rows would come to is known
  } cases[] = {
      {"a session the site forgot", [this] { sim->reset(); }, 3, "no longer knows the session", false},
      {"list page 1 did not come", [this] { sim->add_fault("kind=status&code=503&host=list"); }, 5,
       "the site could not be reached", false},
      {"item pages without their key", [this] { sim->add_fault("kind=markup&change=cache_key"); }, 7,
       "no item page held its cache key", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fresh_day();
    k.arrange();
    const Finished run = run_program({"--interval", "100", "--dry-run"});
    EXPECT_EQ(run.status, k.status) << run.err;
    EXPECT_NE(run.err.find(k.says), std::string::npos) << run.err;
    EXPECT_EQ(!run.out.empty(), k.rows_told) << run.out;
    for (const auto& [id, asked_of] : asked()) EXPECT_EQ(asked_of.posts, 0) << id;
  }
}

// Rows held back without their item page are no work done: a run whose
// rule could not read the advance, or a dry run that cannot tell what an
// application would come to, ends 1 and says so, each such row's line
// saying why.
TEST_F(RunRulesTest, ItemPagesThatDidNotComeAreNoSuccess) {
  const struct {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{"--max-advance", "10000"}, "advance unknown, max 10000: the item page did not come"},
      {{"--dry-run"}, "the item page answered HTTP 503"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    fresh_day();
    sim->add_fault("kind=status&code=503&host=brand");
    std::vector<std::string> args = {"--interval", "100"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    const Finished run = run_program(args);
    EXPECT_EQ(run.status, 1) << run.err;
    const int brand = static_cast<int>(std::ranges::count(items, trialsim::Kind::brand, &trialsim::Item::kind));
    ASSERT_GT(brand, 0);
    EXPECT_NE(run.err.find(std::to_string(brand) + " item pages did not come, so nothing is known of those items"),
              std::string::npos)
        << run.err;
    const bool dry = k.args.front() == "--dry-run";
    expect_rows(run, each([&](const trialsim::Item& item) {
                  if (item.kind == trialsim::Kind::brand) return Expected{'p', k.why};
                  return Expected{dry ? 'w' : 'a'};
                }));
  }
}

// A rule from the file with a bad value stops the run before it asks the
// site anything, naming the key, the value and the file.
TEST_F(RunRulesTest, ABadRuleInTheFileStopsTheRunAndSaysWhere) {
  write_config("[run]\nmax_advance = fifty\n");
  fresh_day();
  sim->clear_log();
  const Finished run = run_program({"--interval", "100"});
  EXPECT_EQ(run.status, 2);
  const std::string file = dir.filePath(QStringLiteral("config/TrialPilot/site.conf")).toStdString();
  EXPECT_NE(run.err.find("trialpilot-run: max_advance \"fifty\" from \"" + file +
                         "\" [run] needs an amount in yuan, such as 0, 50 or 12.50"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(sim->requests().empty());
  // The command line does not mend the file: the file is wrong either way.
  EXPECT_EQ(run_program({"--interval", "100", "--max-advance", "50"}).status, 2);
}

}  // namespace
}  // namespace tp::testing

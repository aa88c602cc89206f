// The pages a check keeps: which of the directory's files pruning takes, and
// the directory itself on disk, where a link, a plain file or a member's own
// files are found at or in it, and where two checks save at the same time.
#include "cli/check_output.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "codepage/utf8_to_gbk.h"
#include "support/printable_cases.h"

namespace tp::cli {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kMember = 1000;
constexpr uid_t kOther = 1001;

std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return timegm(&parts);
}

CheckDirectoryEntry mine(const char* name) { return {name, kMember, true}; }

// An item page as the check fetched it, its markers read as the check reads them.
site::PageCheck item_page(site::ItemKind kind, const std::string& utf8_page) {
  site::PageCheck page;
  page.page = site::CheckedPage::item_page;
  page.kind = kind;
  page.address = codepage::utf8_to_gbk("http://item.trial.test/1.html");
  page.status = 200;
  page.body = utf8_page;
  page.markers = site::item_page_markers(codepage::utf8_to_gbk(utf8_page), kind);
  return page;
}

// The check's line of one marker: "  found    NAME" (or MISSING) and the value in a column.
std::string marker_line(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string rest = line.size() > 11 ? line.substr(11) : std::string();
    if (rest == name || rest.starts_with(name + " ")) return line;
  }
  return {};
}

// Postage is a value on every item page: the free word anywhere on it says
// free, and a page without it is one with postage, whatever else it says.
TEST(CheckOutput, PostageIsAValueOfEveryItemPage) {
  const std::string ordinary =
      "<img class=\"pro-img\" src=\"http://detail.trial.test/pic/7.png\">"
      "<li class=\"tryNum\">份数<span class=\"fc-red\">20</span>份</li>"
      "<li class=\"tryPrice\">单品试用担保金：<span class=\"fc-red\">12.50</span>元</li>"
      "<li class=\"nxGold\">金<span class=\"fc-red\">250.00</span>元</li>"
      "<li class=\"postage\">POSTAGE</li><input type=\"hidden\" id='cache_key' value=\"0123abcd\">";
  const std::string special =
      "<img class=\"pro-img\" src=\"/pic/8.jpg\">"
      "<li class=\"tryGoodsNum\">份数<b class=\"specialFont\">5</b>份</li>"
      "<li class=\"allTryGuaranteeMoney\">总<b class=\"specialFont\">1　250.00</b>元</li>"
      "<li class=\"tryGuaranteeMoney\">单<b class=\"specialFont\">250.00</b>元</li>"
      "<li class=\"postage\">POSTAGE</li><input type=\"hidden\" id='cache_key' value=\"0123abcd\">";
  const struct {
    const char* what;
    const char* says;  // in place of POSTAGE
    const char* postage;
  } postages[] = {
      {"free", "本商品免邮", "免邮"},
      {"paid, said so", "收邮，运费由试客承担", "收邮"},
      {"paid, said otherwise", "运费由试客承担", "收邮"},
      {"paid, said nowhere", "", "收邮"},
      {"both words", "收邮 免邮", "免邮"},
  };
  const std::string free_elsewhere = "<p>本商品免邮</p>";
  for (const site::ItemKind kind : {site::ItemKind::ordinary, site::ItemKind::brand, site::ItemKind::platinum}) {
    for (const auto& p : postages) {
      SCOPED_TRACE(std::string(site::kind_name(kind)) + ", " + p.what);
      std::string page = kind == site::ItemKind::ordinary ? ordinary : special;
      page.replace(page.find("POSTAGE"), 7, p.says);
      site::SiteCheck check;
      check.pages.push_back(item_page(kind, page));
      const std::string text = check_text(check, {});
      EXPECT_EQ(marker_line(text, "postage"), std::string("  found    postage           ") + p.postage) << text;
      EXPECT_TRUE(text.ends_with("every marker found: the site's pages look as this program reads them\n")) << text;
      EXPECT_NE(check_json(check, {}).find("{\"name\":\"postage\",\"found\":true,\"value\":\"" +
                                           std::string(p.postage) + "\"}"),
                std::string::npos);
      // The free word anywhere on the page: the site's own word is only a hint.
      check.pages = {item_page(kind, page + free_elsewhere)};
      EXPECT_EQ(marker_line(check_text(check, {}), "postage"), "  found    postage           免邮");
    }
  }
}

// The site's texts in the check's lines as every place shows them.
TEST(CheckOutput, SiteTextIsShownAsPrintableText) {
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    site::SiteCheck check;
    check.pages.push_back(item_page(site::ItemKind::ordinary, ""));
    check.pages.back().markers = {{"copies", true, k.in}};
    EXPECT_EQ(marker_line(check_text(check, {}), "copies"), "  found    copies            " + k.shown);
  }
}

TEST(CheckOutput, PruningTakesOnlyOldPagesOfItsOwn) {
  const std::time_t now = utc(2027, 1, 4, 12, 0, 0);
  const struct {
    const char* what;
    std::vector<CheckDirectoryEntry> entries;
    std::vector<std::string> printed;
    int keep;
    std::set<std::string> removed;
  } cases[] = {
      {"beyond the newest, the oldest go with their address files",
       {mine("tp-check-20270104T100003Z-7-00-list-page.html"), mine("tp-check-20270104T100003Z-7-00-list-page.html.address"),
        mine("tp-check-20270104T100001Z-5-00-list-page.html"), mine("tp-check-20270104T100001Z-5-00-list-page.html.address"),
        mine("tp-check-20270104T100002Z-6-04-item-page-brand.html"),
        mine("tp-check-20270104T100002Z-6-04-item-page-brand.html.address")},
       {},
       2,
       {"tp-check-20270104T100001Z-5-00-list-page.html", "tp-check-20270104T100001Z-5-00-list-page.html.address"}},
      {"by time across a year's end, then process, then page",
       {mine("tp-check-20270101T000000Z-12-00-list-page.html"), mine("tp-check-20261231T235959Z-99-00-list-page.html"),
        mine("tp-check-20261231T235959Z-100-03-data-record-ordinary.json"),
        mine("tp-check-20261231T235959Z-100-02-item-page-ordinary.html")},
       {},
       2,
       {"tp-check-20261231T235959Z-99-00-list-page.html", "tp-check-20261231T235959Z-100-02-item-page-ordinary.html"}},
      {"a member's files are never taken, however they are named",
       {mine("20000101-000000-1-00-list-page.html"), mine("20000101-000000-1-00-list-page.html.address"),
        mine("notes.txt"), mine("tp-check-notes.txt"), mine("TP-CHECK-20000101T000000Z-1-00-x.html"),
        mine("tp-check-20000101T000000Z-1-00-"), mine("tp-check-20001301T000000Z-1-00-x.html"),
        mine("tp-check-20000101T000000-1-00-x.html"), mine("tp-check-20000101T000000Z--00-x.html"),
        mine("tp-check-20000101T000000Z-1-x.html"), mine("tp-check-2000011T000000Z-1-00-x.html"),
        mine("tp-check-20000101T000000Z-1-00-x.html.address")},
       {},
       0,
       {}},
      {"another user's page, or anything but a plain file, stays",
       {{"tp-check-20000101T000000Z-1-00-list-page.html", kOther, true},
        {"tp-check-20000101T000001Z-1-00-list-page.html", kMember, false},
        mine("tp-check-20000101T000002Z-1-00-list-page.html"),
        {"tp-check-20000101T000002Z-1-00-list-page.html.address", kOther, true}},
       {},
       0,
       {"tp-check-20000101T000002Z-1-00-list-page.html"}},
      {"pages younger than the grace stay beyond the count",
       {mine("tp-check-20270104T115955Z-1-00-list-page.html"), mine("tp-check-20270104T115950Z-2-00-list-page.html"),
        mine("tp-check-20270104T115901Z-3-00-list-page.html"), mine("tp-check-20270104T115900Z-4-00-list-page.html"),
        mine("tp-check-20270104T110000Z-5-00-list-page.html")},
       {},
       1,
       {"tp-check-20270104T115900Z-4-00-list-page.html", "tp-check-20270104T110000Z-5-00-list-page.html"}},
      {"a page from a clock set ahead is young, not gone",
       {mine("tp-check-20270105T000000Z-1-00-list-page.html"), mine("tp-check-20270104T110000Z-2-00-list-page.html")},
       {},
       0,
       {"tp-check-20270104T110000Z-2-00-list-page.html"}},
      {"what this run printed stays, however old its time says it is",
       {mine("tp-check-19990101T000000Z-8-00-list-page.html"), mine("tp-check-20270104T110000Z-2-00-list-page.html")},
       {"tp-check-19990101T000000Z-8-00-list-page.html"},
       0,
       {"tp-check-20270104T110000Z-2-00-list-page.html"}},
      {"four checks of the same moment, three pages each: all stay", {}, {}, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CheckDirectoryEntry> entries = c.entries;
    if (entries.empty()) {
      for (int check = 0; check < 4; ++check) {
        for (const char* page : {"00-list-page.html", "04-item-page-brand.html", "05-data-record-brand.json"}) {
          entries.push_back(mine(""));
          entries.back().name = "tp-check-20270104T115958Z-" + std::to_string(4100 + check) + "-" + page;
        }
      }
    }
    const std::vector<std::string> removed = saved_pages_to_remove(entries, kMember, now, c.printed, c.keep);
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), c.removed);
    EXPECT_EQ(removed.size(), c.removed.size()) << "a name given twice";
  }
}

// Pages after list page 1 that did not come are told, each with why: the
// transport's words, or the status of an error page; in JSON too, where
// a page that came has no failure.
TEST(CheckOutput, APageThatDidNotComeIsToldWithWhy) {
  site::SiteCheck check;
  const auto add = [&](site::CheckedPage what, int status, std::string failure) {
    site::PageCheck& page = check.pages.emplace_back();
    page.page = what;
    page.status = status;
    page.failure = std::move(failure);
    page.address = "http://detail.trial.test/7.html";
    page.markers.push_back({"copies", true, "5"});
  };
  add(site::CheckedPage::list_page, 200, "");
  add(site::CheckedPage::item_page, 0, "the connection to detail.trial.test broke after 5 bytes");
  add(site::CheckedPage::data_record, 503, "");
  add(site::CheckedPage::picture, 0, "");
  add(site::CheckedPage::picture, 200, "");
  EXPECT_EQ(pages_not_come(check),
            (std::vector<std::string>{
                "the item page, ordinary did not come (the connection to detail.trial.test broke after 5 bytes)",
                "the data record, ordinary did not come (HTTP 503)", "the picture, ordinary did not come (no answer)"}));
  const std::string json = check_json(check, {});
  EXPECT_EQ(json.rfind("{\"outcome\":\"incomplete\",", 0), 0u) << json;
  for (const char* failure :
       {"\"failure\":\"the connection to detail.trial.test broke after 5 bytes\"", "\"failure\":\"HTTP 503\"",
        "\"failure\":\"no answer\""}) {
    EXPECT_NE(json.find(failure), std::string::npos) << failure << "\n" << json;
  }
  std::size_t nulls = 0;
  for (std::size_t at = 0; (at = json.find("\"failure\":null", at)) != std::string::npos; ++at) ++nulls;
  EXPECT_EQ(nulls, 2u) << json;
  // List page 1 that did not come is the unreachable site, told on its own.
  check.pages.front().status = 0;
  EXPECT_EQ(pages_not_come(check).size(), 3u);
}

// A check that found `pages` pages missing a marker.
site::SiteCheck changed_check(int pages) {
  site::SiteCheck check;
  for (int i = 0; i < pages; ++i) {
    site::PageCheck& page = check.pages.emplace_back();
    page.page = i == 0 ? site::CheckedPage::list_page : site::CheckedPage::item_page;
    page.address = "http://list.trial.test/list-" + std::to_string(i) + ".html";
    page.status = 200;
    page.body = "<html>page " + std::to_string(i) + "</html>";
    page.markers.push_back({"item block", false, ""});
  }
  return check;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class CheckDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tp_check_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root_ = dir;
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  static std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  static mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
  }

  std::string root_;
};

// A link, a plain file, or another user's directory at the check's place: one
// line naming it, nothing saved, nothing there or behind it changed.
TEST_F(CheckDirectory, WhatIsNotTheMembersDirectoryIsRefusedAndLeftAsItIs) {
  const std::string at = path("check");
  const std::string behind = path("members-own");
  const struct {
    const char* what;
    std::function<bool()> make;  // false: cannot be arranged here (errno says why)
    const char* says;
  } cases[] = {
      {"a symbolic link to a member's directory",
       [&] {
         fs::create_directory(behind);
         chmod(behind.c_str(), 0755);
         write_bytes(behind + "/photo.jpg", "member's");
         return symlink(behind.c_str(), at.c_str()) == 0;
       },
       " is a symbolic link, not a directory"},
      {"a symbolic link to a member's plain file",
       [&] {
         write_bytes(behind, "member's");
         chmod(behind.c_str(), 0644);
         return symlink(behind.c_str(), at.c_str()) == 0;
       },
       " is a symbolic link, not a directory"},
      {"a dangling symbolic link", [&] { return symlink(behind.c_str(), at.c_str()) == 0; },
       " is a symbolic link, not a directory"},
      {"a plain file",
       [&] {
         write_bytes(at, "member's");
         return chmod(at.c_str(), 0644) == 0;
       },
       " is not a directory"},
      {"another user's directory",
       [&] {
         fs::create_directory(at);
         chmod(at.c_str(), 0755);
         // Only root can give a directory away.
         return chown(at.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0;
       },
       " is not your own directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make()) {
      // Giving a directory away takes root; any other failure is the test's.
      if (errno == EPERM && geteuid() != 0) {
        std::cerr << "not run as root: \"" << c.what << "\" left out\n";
      } else {
        ADD_FAILURE() << "cannot arrange: " << std::strerror(errno);
      }
      fs::remove_all(at);
      fs::remove_all(behind);
      continue;
    }
    const auto state = [&] {
      std::string s;
      for (const std::string& p : {at, behind}) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) continue;
        s += p + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + "\n";
        if (S_ISDIR(st.st_mode)) {
          for (const std::string& name : listing(p)) s += "  " + name + "\n";
        } else if (S_ISREG(st.st_mode)) {
          s += "  " + read_bytes(p) + "\n";
        }
      }
      return s;
    };
    const std::string before = state();
    const SavedPages saved = save_changed_pages(changed_check(2), at, std::time(nullptr));
    EXPECT_EQ(saved.error.rfind(at + c.says, 0), 0u) << saved.error;
    EXPECT_EQ(saved.error.find('\n'), std::string::npos) << saved.error;
    EXPECT_EQ(saved.paths, std::vector<std::string>(2));
    EXPECT_EQ(state(), before);
    fs::remove_all(at);
    fs::remove_all(behind);
  }
}

// Into a directory of the member's with files of their own among older
// pages: the new pages are saved private, the member's files stay whatever
// their names, and only the oldest of this program's pages go.
TEST_F(CheckDirectory, SavesPrivatelyAndPrunesOnlyItsOwnOldPages) {
  const std::string at = path("cache/TrialPilot/check");
  fs::create_directories(at);
  chmod(at.c_str(), 0755);
  const std::vector<std::string> members = {"20000101-000000-1-00-list-page.html",
                                            "20000101-000000-1-00-list-page.html.address", "notes.txt"};
  for (const std::string& name : members) write_bytes(at + "/" + name, "member's");
  std::vector<std::string> older;
  for (int i = 0; i < 12; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tp-check-20000101T0000%02dZ-1-00-list-page.html", i);
    older.push_back(name);
    write_bytes(at + "/" + older.back(), "old");
    write_bytes(at + "/" + older.back() + ".address", "old");
  }
  const std::time_t now = utc(2027, 1, 4, 11, 53, 20);
  const SavedPages saved = save_changed_pages(changed_check(2), at, now);
  EXPECT_EQ(saved.error, "");
  ASSERT_EQ(saved.paths.size(), 2u);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(saved.paths[0], at + "/tp-check-20270104T115320Z-" + pid + "-00-list-page.html");
  EXPECT_EQ(saved.paths[1], at + "/tp-check-20270104T115320Z-" + pid + "-01-item-page-ordinary.html");
  for (const std::string& p : saved.paths) {
    EXPECT_EQ(mode_of(p) & 07777, 0600u) << p;
    EXPECT_EQ(mode_of(p + ".address") & 07777, 0600u) << p;
  }
  EXPECT_EQ(read_bytes(saved.paths[1]), "<html>page 1</html>");
  EXPECT_EQ(read_bytes(saved.paths[1] + ".address"), "http://list.trial.test/list-1.html\n");
  EXPECT_EQ(mode_of(at) & 07777, 0700u);
  // Ten kept: the two new ones and the eight newest old ones.
  std::set<std::string> expected(members.begin(), members.end());
  for (std::size_t i = 4; i < older.size(); ++i) expected.insert({older[i], older[i] + ".address"});
  for (const std::string& p : saved.paths) {
    const std::string name = fs::path(p).filename().string();
    expected.insert({name, name + ".address"});
  }
  EXPECT_EQ(listing(at), expected);
  for (const std::string& name : members) EXPECT_EQ(read_bytes(at + "/" + name), "member's") << name;
}

// What a run keeps (the answer it could not read) goes where the check's
// pages go, named and pruned by the same rule: among the newest ten, it
// pushes the oldest page out; older than the grace and past the count, a
// later check takes it with its address file.
TEST_F(CheckDirectory, ARunsAnswerIsKeptAsACheckPage) {
  const std::string at = path("check");
  fs::create_directories(at);
  std::vector<std::string> older;
  for (int i = 0; i < 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tp-check-20000101T0000%02dZ-1-00-list-page.html", i);
    older.push_back(name);
    write_bytes(at + "/" + older.back(), "old");
  }
  const std::time_t now = utc(2027, 1, 4, 11, 53, 20);
  const std::string answer = std::string("cb({\"result\":\"ok\"})\0tail", 25);
  const SavedPages saved = save_pages({{}, {answer, "http://vip.trial.test/detail/apply/7/?callback=cb", "apply-answer", ".js"}},
                                      at, now);
  EXPECT_EQ(saved.error, "");
  const std::string pid = std::to_string(getpid());
  ASSERT_EQ(saved.paths.size(), 2u);
  EXPECT_EQ(saved.paths[0], "");
  EXPECT_EQ(saved.paths[1], at + "/tp-check-20270104T115320Z-" + pid + "-01-apply-answer.js");
  EXPECT_EQ(read_bytes(saved.paths[1]), answer);
  EXPECT_EQ(read_bytes(saved.paths[1] + ".address"), "http://vip.trial.test/detail/apply/7/?callback=cb\n");
  EXPECT_EQ(mode_of(saved.paths[1]) & 07777, 0600u);
  EXPECT_EQ(mode_of(saved.paths[1] + ".address") & 07777, 0600u);
  EXPECT_FALSE(fs::exists(at + "/" + older.front()));
  EXPECT_TRUE(fs::exists(at + "/" + older[1]));

  const SavedPages later = save_changed_pages(changed_check(1), at, now + 120, 1);
  EXPECT_EQ(later.error, "");
  const std::string kept = fs::path(later.paths.at(0)).filename().string();
  EXPECT_EQ(listing(at), (std::set<std::string>{kept, kept + ".address"}));
}

// Two checks saving at the same moment, the second pruning to one page after
// the first has saved and printed: each keeps every page it printed. The
// first runs in a process of its own and is waited for, so the second's
// pruning always finds the first's pages there.
TEST_F(CheckDirectory, TwoChecksAtOnceEachKeepWhatTheyPrinted) {
  const std::string at = path("check");
  const std::time_t now = std::time(nullptr);
  int printed[2];
  ASSERT_EQ(pipe(printed), 0);
  const pid_t first = fork();
  ASSERT_NE(first, -1);
  if (first == 0) {
    close(printed[0]);
    const SavedPages saved = save_changed_pages(changed_check(3), at, now, 1);
    std::string names;
    for (const std::string& p : saved.paths) names += p + "\n";
    const bool written = write(printed[1], names.data(), names.size()) == static_cast<ssize_t>(names.size());
    _exit(saved.error.empty() && written ? 0 : 1);
  }
  close(printed[1]);
  std::string first_paths;
  char buffer[4096];
  for (ssize_t n; (n = read(printed[0], buffer, sizeof buffer)) > 0;) first_paths.append(buffer, static_cast<std::size_t>(n));
  close(printed[0]);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const SavedPages second = save_changed_pages(changed_check(3), at, now, 1);
  EXPECT_EQ(second.error, "");
  std::vector<std::string> all = second.paths;
  for (std::size_t start = 0, end; (end = first_paths.find('\n', start)) != std::string::npos; start = end + 1) {
    all.push_back(first_paths.substr(start, end - start));
  }
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 6u) << "two checks saved under one name";
  for (const std::string& p : all) {
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_TRUE(fs::is_regular_file(p + ".address")) << p;
  }
  EXPECT_EQ(listing(at).size(), 12u);
}

}  // namespace
}  // namespace tp::cli

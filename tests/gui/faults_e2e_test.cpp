// Every flow against a site that misbehaves: a reset mid-body, error pages,
// a huge header block, a redirect loop, an answer that never comes, a 10 MB
// page and a picture that lies about its size. Nothing crashes or hangs, a
// stop still ends the run, rows already shown stay, and a lost answer shows
// as the flow's failure.
#include <QLabel>
#include <cctype>
#include <cstdio>
#include <gtest/gtest.h>

#include "shell/collect_window.h"
#include "shell/apply_window.h"
#include "shell/detail_panel.h"
#include "shell/login_group.h"
#include "toolkit/item_list_model.h"
#include "toolkit/item_list_view.h"
#include "toolkit/picture_box.h"
#include "sim_window.h"
#include "site/account_login.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/item_detail.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::testing {
namespace {

using codepage::gbk;

constexpr const char* list = shell::names::item_list;
constexpr int kPerPage = 4;

struct FaultCase {
  const char* name;
  std::string rule;  // without host= and path=
  bool answer_lost;  // false: the real answer still arrives whole
  bool hangs;
};

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", ch);
    out += std::isalnum(ch) ? std::string(1, static_cast<char>(ch)) : std::string(hex);
  }
  return out;
}

// `loop` is the address the redirect loop keeps sending the client to.
std::vector<FaultCase> fault_cases(const std::string& loop) {
  return {
      {"reset mid-body", "kind=reset&after=5", true, false},
      {"500 page", "kind=status&code=500", true, false},
      {"404 page", "kind=status&code=404", true, false},
      {"20 KB header block", "kind=big-headers&bytes=20480", false, false},
      {"redirect loop", "kind=redirect&location=" + percent_encoded(loop), true, false},
      {"no answer", "kind=hang", true, true},
      {"10 MB page", "kind=big-body", false, false},
      {"picture lies about its size", "kind=picture-size", false, false},
  };
}

class FaultsE2eTest : public SimWindowTest {
 protected:
  void SetUp() override {
    start({"--pages", "3", "--per-page", std::to_string(kPerPage), "--seed", "9"},
          [](shell::MainWindowHooks& hooks, const site::Settings& s) {
            hooks.collect = [s](platform::Controls& c, platform::Run& run) { shell::collect_in_window(c, run, s); };
            hooks.apply = [s](platform::Controls& c, platform::Run& run) { shell::apply_in_window(c, run, s); };
            hooks.show_item_detail = [s](platform::Controls& c) { return shell::show_item_detail(c, s); };
            hooks.account_login = [s](platform::Controls& c) { return shell::account_login(c, s); };
          });
  }
  void fault(const FaultCase& k, const std::string& where) { sim->add_fault(k.rule + "&" + where); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (int row = 0; row < c().row_count(list); ++row) out.push_back(c().cell(list, row, site::column::item_id));
    return out;
  }
  // A run that cannot end by itself is stopped with its button.
  void finish(const char* button, const std::function<bool()>& running, bool hangs) {
    if (hangs) {
      ASSERT_TRUE(wait_until([&] { return sim->requests().size() > 0 && !requests_since(mark).empty(); }, 20000));
      pump(50);
      EXPECT_TRUE(running()) << "a run against a silent site goes on until stopped";
      press(button);
    }
    ASSERT_TRUE(wait_until([&] { return !running(); }, 60000));
  }
  long mark = 0;
};

TEST_F(FaultsE2eTest, CollectionKeepsTheRowsItHasAndEnds) {
  ASSERT_EQ(collect(), 3 * kPerPage);
  const std::vector<std::string> clean = ids();
  const std::string loop = "http://" + settings.list_host + "/loop";
  for (const FaultCase& k : fault_cases(loop)) {
    SCOPED_TRACE(k.name);
    sim->clear_faults();
    press(shell::names::clear_button);
    ASSERT_EQ(c().row_count(list), 0);
    // Page 2 misbehaves; page 1's rows are in the list by then.
    fault(k, "host=list&path=/list-2.html");
    if (k.rule.find("redirect") != std::string::npos) fault(k, "host=list&path=/loop");
    mark = last_seq();
    press(shell::names::collect_button);
    finish(shell::names::collect_button, [&] { return window->collect_running(); }, k.hangs);
    const std::vector<std::string> got = ids();
    ASSERT_GE(got.size(), std::size_t{kPerPage});
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + kPerPage, clean.begin()));
    if (!k.answer_lost) {
      EXPECT_EQ(got, clean);
    }
    if (k.answer_lost && !k.hangs) {
      EXPECT_EQ(got.size(), std::size_t{2 * kPerPage}) << "page 3 still comes";
    }
    EXPECT_EQ(c().text(shell::names::collect_button), gbk("开始采集"));
  }
}

TEST_F(FaultsE2eTest, ApplyMarksEachLostAnswerAsFailed) {
  ASSERT_EQ(collect(), 3 * kPerPage);
  log_in();
  c().set_text(shell::names::interval_edit, "0");
  const std::string loop = "http://" + settings.platinum_host + "/loop";
  const int rows = 3;
  for (const FaultCase& k : fault_cases(loop)) {
    SCOPED_TRACE(k.name);
    sim->clear_faults();
    for (int row = 0; row < c().row_count(list); ++row) {
      c().set_row_checked(list, row, row < rows);
      c().set_cell(list, row, site::column::outcome, "");
    }
    fault(k, "host=vip&path=/detail/apply/");
    if (k.rule.find("redirect") != std::string::npos) fault(k, "host=vip&path=/loop");
    mark = last_seq();
    press(shell::names::apply_button);
    finish(shell::names::apply_button, [&] { return window->apply_running(); }, k.hangs);
    for (int row = 0; row < rows; ++row) {
      SCOPED_TRACE(row);
      const std::string outcome = c().cell(list, row, site::column::outcome);
      if (k.hangs) {
        EXPECT_TRUE(outcome.empty()) << "the stopped row is left as it was";
      } else if (k.answer_lost) {
        EXPECT_EQ(outcome, gbk("申请失败"));
      } else {
        // The whole answer came: the site took the first application, and
        // refuses a repeat of it.
        EXPECT_TRUE(outcome == gbk("申请成功") || outcome == gbk("申请失败")) << outcome;
      }
    }
    for (int row = rows; row < c().row_count(list); ++row) EXPECT_TRUE(c().cell(list, row, site::column::outcome).empty());
  }
}

TEST_F(FaultsE2eTest, DetailShowsTheFixedPartsWhenItsAnswersAreLost) {
  ASSERT_EQ(collect(), 3 * kPerPage);
  auto* view = static_cast<platform::qt::ItemListView*>(window->control(list));
  ASSERT_TRUE(wait_until([&] { return view->model()->rowCount() == c().row_count(list); }));
  auto* picture = static_cast<platform::qt::PictureBox*>(window->control("图片框_商品图片"));
  int row = 0;
  for (const FaultCase& k : fault_cases("http://" + settings.detail_host + "/loop")) {
    SCOPED_TRACE(k.name);
    sim->clear_faults();
    // Every item host misbehaves, for the page, the record and the picture.
    for (const char* host : {"detail", "brand", "vip"}) fault(k, std::string("host=") + host);
    row = (row + 1) % c().row_count(list);
    mark = last_seq();
    const QRect cell = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    if (k.hangs) {
      ASSERT_TRUE(wait_until([&] { return !requests_since(mark).empty(); }, 20000));
      EXPECT_TRUE(window->detail_running());
      // The window answers meanwhile, and a newer click stops the waiting task.
      sim->clear_faults();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    ASSERT_TRUE(wait_until([&] { return !window->detail_running(); }, 60000));
    EXPECT_EQ(c().text("标签_商品地址"), c().cell(list, row, site::column::item_address));
    const std::string copies = c().text("标签_份数");
    if (k.answer_lost && !k.hangs) {
      EXPECT_EQ(copies, gbk("份"));
      EXPECT_FALSE(picture->has_picture());
    } else {
      EXPECT_NE(copies, gbk("份"));
    }
    if (k.rule.find("picture-size") != std::string::npos) {
      EXPECT_FALSE(picture->has_picture());
    }
    if (k.rule.find("big-") != std::string::npos) {
      EXPECT_TRUE(picture->has_picture());
    }
  }
}

TEST_F(FaultsE2eTest, AccountLoginShowsAFailedLogin) {
  window->control("分组框5")->setEnabled(true);
  for (const char* name : {"编辑框_用户名", "编辑框_密码", "按钮_登陆"}) window->control(name)->setEnabled(true);
  for (const FaultCase& k : fault_cases("http://" + settings.login_host + "/loop")) {
    if (k.hangs) continue;  // below: only a closed window ends it
    SCOPED_TRACE(k.name);
    sim->clear_faults();
    fault(k, "host=login&path=/check/");
    if (k.rule.find("redirect") != std::string::npos) fault(k, "host=login&path=/loop");
    c().set_text("编辑框_用户名", "demo");
    c().set_text("编辑框_密码", "demo");
    press(shell::names::login_button);
    ASSERT_TRUE(wait_until([&] { return !window->login_running(); }, 60000));
    EXPECT_EQ(c().text("标签_登陆状态"), gbk(k.answer_lost ? "状态：登陆失败" : "状态：登陆成功"));
  }
  // A login the site never answers: the window stays usable and closing it
  // ends the task (the fixture waits for every worker).
  sim->clear_faults();
  sim->add_fault("kind=hang&host=login");
  mark = last_seq();
  press(shell::names::login_button);
  ASSERT_TRUE(wait_until([&] { return !requests_since(mark).empty(); }, 20000));
  EXPECT_TRUE(window->login_running());
  EXPECT_EQ(c().text("标签_登陆状态"), gbk("状态：正在登陆"));
  window->close();
  delete window.data();
  EXPECT_TRUE(platform::LiveWorkers::wait_all(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tp::testing

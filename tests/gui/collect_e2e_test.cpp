// A collection run in the real window against the simulator: the list fills
// with exactly the site's items for the chosen query, and a stop ends the run
// with nothing asked of the site afterwards.
#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "shell/collect_window.h"
#include "gui_support.h"
#include "transport/curl_transport.h"
#include "toolkit/persistent_cookie_store.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "site/collect.h"
#include "testing/sim_process.h"
#include "trialsim/catalog.h"
#include "site/list_schema.h"
#include "codepage/codepage.h"
#include "codepage/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"

namespace tp::shell {
namespace {

using testing::q;
using testing::wait_until;

constexpr const char* list = names::item_list;

class CollectE2eTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> sim_args) {
    sim = std::make_unique<trialsim::testing::SimProcess>(std::move(sim_args));
    settings = site::Settings::for_domain(sim->domain() + ":" + std::to_string(sim->port()));
    store = std::make_unique<platform::qt::PersistentCookieStore>(dir.filePath(QStringLiteral("cookies")));
    platform::set_system_cookie_store(store.get());
    platform::install_curl_transport();
    MainWindowHooks hooks;
    hooks.open = [](const std::string&) {};
    hooks.collect = [this](platform::Controls& c, platform::Run& run) {
      shell::collect_in_window(c, run, settings);
    };
    window = new MainWindow(std::move(hooks));
    window->show();
  }
  void TearDown() override {
    delete window.data();
    EXPECT_TRUE(platform::LiveWorkers::wait_all(std::chrono::seconds(10)));
    platform::set_system_cookie_store(nullptr);
  }
  platform::Controls& c() { return window->controls(); }
  void click(const char* name) {
    QTest::mouseClick(window->control(name), Qt::LeftButton, {}, QPoint(6, 6));
  }
  std::vector<int> list_pages_requested() {
    std::vector<int> pages;
    for (const auto& r : sim->requests()) {
      if (r.header("Host") == settings.list_host) {
        pages.push_back(web::text_to_int(web::text_between(r.target(), "/list-", ".html")));
      }
    }
    return pages;
  }

  // Declared before the store so that it is destroyed after it; a store going away may still save
  // into this directory.
  QTemporaryDir dir;
  std::unique_ptr<trialsim::testing::SimProcess> sim;
  site::Settings settings;
  std::unique_ptr<platform::qt::PersistentCookieStore> store;
  QPointer<MainWindow> window;
};

TEST_F(CollectE2eTest, TheListHoldsExactlyTheSitesItemsForTheChosenQuery) {
  start({"--seed", "7", "--pages", "3", "--per-page", "8"});
  // Recent trials, digital goods, price from low to high, free postage only.
  click(site::names::recent_radio);
  click("单选框_数码家电");
  click("单选框_价格");
  qobject_cast<QComboBox*>(window->control("组合框_价格"))->setCurrentIndex(1);
  qobject_cast<QComboBox*>(window->control(site::names::postage_combo))->setCurrentIndex(1);

  qobject_cast<QAbstractButton*>(window->control(names::collect_button))->click();
  // The caption must already have changed when click() returns, or this wait would pass at once.
  ASSERT_TRUE(wait_until([&] { return c().text(names::collect_button) == codepage::gbk("开始采集"); }, 60000));

  // Seed, pages and items per page must equal the simulator's arguments above, or the two
  // catalogues differ.
  trialsim::Catalog catalog({7, 3, 8, {}});
  // The same choices as the clicks, as in the address checked below: type 2, free postage,
  // category 6, ascending.
  const trialsim::ListQuery query{"2", "1", "1", "6", "asc", ""};
  std::vector<trialsim::Item> expected;
  for (int page = 1; page <= 3; ++page) {
    for (const auto& item : catalog.page(query, page).items) expected.push_back(item);
  }
  ASSERT_FALSE(expected.empty());
  // Fatal, because the loop indexes the expected items by row and a surplus row would read past
  // their end.
  ASSERT_EQ(c().row_count(list), static_cast<int>(expected.size()));
  for (int row = 0; row < c().row_count(list); ++row) {
    SCOPED_TRACE(row);
    const auto& item = expected[static_cast<std::size_t>(row)];
    EXPECT_EQ(c().cell(list, row, site::column::number), std::to_string(row + 1));
    EXPECT_EQ(codepage::gbk_to_utf8(c().cell(list, row, site::column::name)), item.name);
    EXPECT_EQ(c().cell(list, row, site::column::copies), std::to_string(item.copies));
    EXPECT_EQ(c().cell(list, row, site::column::applicants), std::to_string(item.applicants));
    EXPECT_EQ(c().cell(list, row, site::column::postage), codepage::gbk("免邮"));
    EXPECT_EQ(c().cell(list, row, site::column::item_id), std::to_string(item.id));
    const char* label = item.kind == trialsim::Kind::platinum ? "vip"
                        : item.kind == trialsim::Kind::brand  ? "brand"
                                                              : "detail";
    // Appended, not "/" + …: GCC 12 at -O3 warns falsely about the latter.
    std::string page = std::to_string(item.id);
    page.insert(0, 1, '/');
    page += ".html";
    EXPECT_EQ(c().cell(list, row, site::column::item_address), sim->url(label, page));
    EXPECT_FALSE(c().row_checked(list, row));
  }
  // Page 1 is asked for twice, so three pages make four requests.
  EXPECT_EQ(list_pages_requested(), (std::vector<int>{1, 1, 2, 3}));
  const auto requests = sim->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().request_line(),
            "GET /list-1.html?type=2&posfree=1&try_order=1&cate=6&sort=asc&keyword= HTTP/1.1");
  // Six characters for "Host: " and two for the line end, so Host must be the first header.
  EXPECT_EQ(requests.front().header_block().substr(0, 6 + settings.list_host.size() + 2),
            "Host: " + settings.list_host + "\r\n");
}

TEST_F(CollectE2eTest, AStopLeavesTheRowsSoFarAndTheSiteHearsNothingMore) {
  // The 20 second delay outlasts the 10 second wait below, so the run has to end without page 2's
  // answer.
  start({"--pages", "4", "--per-page", "5", "--fault", "kind=delay&ms=20000&host=list&path=/list-2.html"});
  qobject_cast<QAbstractButton*>(window->control(names::collect_button))->click();
  // Page 2 in flight; page 1's rows reach the window while it is.
  ASSERT_TRUE(wait_until([&] { return list_pages_requested().size() == 3 && c().row_count(list) == 5; }, 30000));
  const int rows = c().row_count(list);
  qobject_cast<QAbstractButton*>(window->control(names::collect_button))->click();
  // Checked without waiting: the caption changes within the click, while the worker may end later.
  EXPECT_EQ(c().text(names::collect_button), codepage::gbk("开始采集"));
  EXPECT_TRUE(wait_until([&] { return !window->collect_running(); }, 10000));
  // Gives a late row or request time to show itself before the counts are compared.
  testing::pump(300);
  EXPECT_EQ(c().row_count(list), rows);
  EXPECT_EQ(list_pages_requested(), (std::vector<int>{1, 1, 2}));
}

}  // namespace
}  // namespace tp::shell

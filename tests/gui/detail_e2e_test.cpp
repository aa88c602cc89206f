// A click in the list shows the row's detail from the simulator: the three
// requests, every value of the panel and the picture; the window stays
// usable while they are under way, and a newer click wins over an older one.
#include <QLabel>
#include <gtest/gtest.h>

#include "shell/collect_window.h"
#include "shell/detail_panel.h"
#include "toolkit/item_list_model.h"
#include "toolkit/item_list_view.h"
#include "toolkit/picture_box.h"
#include "sim_window.h"
#include "site/collect.h"
#include "site/item_detail.h"
#include "trialsim/catalog.h"
#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::testing {
namespace {

using codepage::gbk;

// Drives the real window with mouse clicks against a simulated site and checks the result from two
// sides: the text in the panel's labels and the requests the simulator logged. Each test first
// calls open, which wires the hooks and, unless told otherwise, collects nine rows. After a click,
// wait_for_panel has to see the background task finish before any label is read. Expected values
// come from a catalog built with the simulator's own numbers, and a last_seq mark taken before a
// click separates its requests from earlier ones.
constexpr const char* list = shell::names::item_list;
// The controls that must all be visible once a detail is shown. The item address label is left out
// on purpose: it is filled too, but stays hidden.
constexpr const char* panel[] = {
    site::names::deposit_caption, site::names::copies_caption, site::names::postage_caption,
    site::names::advance_caption, site::names::state_caption,  site::names::detail_caption,
    site::names::advance_label,   site::names::postage_label,  site::names::copies_label,
    site::names::deposit_label,   site::names::detail_link,    site::names::state_label,
    site::names::picture_box};

// "1234.50", or with its thousands grouped by `group`: "1 234.50".
std::string money(long cents, const std::string& group = "") {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", cents / 100);
  const std::string whole = text;
  std::string out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += group;
    out += whole[i];
  }
  std::snprintf(text, sizeof text, ".%02ld", cents % 100);
  return out + text;
}

// A seed whose first ordinary and platinum rows ask an advance of four
// digits and whose first brand row one of three, so the panel shows both
// groupings and an ungrouped advance.
constexpr int kSeed = 21;

class DetailE2eTest : public SimWindowTest {
 protected:
  void open(bool with_rows = true) {
    start({"--seed", std::to_string(kSeed), "--pages", "1", "--per-page", "9", "--mix", "1:1:1"},
          [](shell::MainWindowHooks& hooks, const site::Settings& s) {
            hooks.collect = [s](platform::Controls& c, platform::Run& run) { shell::collect_in_window(c, run, s); };
            hooks.show_item_detail = [s](platform::Controls& c) { return shell::show_item_detail(c, s); };
          });
    if (with_rows) {
      ASSERT_EQ(collect(), 9);
    }
  }
  platform::qt::ItemListView* view() {
    return static_cast<platform::qt::ItemListView*>(window->control(list));
  }
  // A left click on `row`, or below the rows with -1; `column` 0 is the check box's.
  void click_row(int row, int column = 1) {
    // The view learns of appended rows a moment later.
    ASSERT_TRUE(wait_until([&] { return view()->model()->rowCount() == c().row_count(list); }));
    QPoint at(40, view()->viewport()->height() - 3);
    if (row >= 0) {
      const QRect cell = view()->visualRect(view()->model()->index(row, column));
      at = column == 0 ? QPoint(cell.left() + 10, cell.center().y()) : cell.center();
    }
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
  }
  bool panel_shown() {
    for (const char* name : panel) {
      if (!c().visible(name)) return false;
    }
    return true;
  }
  void wait_for_panel() {
    ASSERT_TRUE(wait_until([&] { return !window->detail_running(); }, 30000));
    ASSERT_TRUE(panel_shown());
  }
  std::string label(const char* name) { return c().text(name); }
  platform::qt::PictureBox* picture() {
    return static_cast<platform::qt::PictureBox*>(window->control(site::names::picture_box));
  }
  // The row's item as the site holds it.
  trialsim::Item item_of(int row) {
    trialsim::Catalog catalog({kSeed, 1, 9, {1, 1, 1}});
    return *catalog.item(std::stol(c().cell(list, row, site::column::item_id)));
  }
};

TEST_F(DetailE2eTest, EachKindShowsItsValuesFromItsOwnHostsWithoutTheSessionCookies) {
  open();
  log_in();
  for (trialsim::Kind kind : {trialsim::Kind::ordinary, trialsim::Kind::brand, trialsim::Kind::platinum}) {
    int row = 0;
    while (row < 9 && item_of(row).kind != kind) ++row;
    ASSERT_LT(row, 9);
    const trialsim::Item item = item_of(row);
    const char* host = kind == trialsim::Kind::ordinary ? "detail" : kind == trialsim::Kind::brand ? "brand" : "vip";
    SCOPED_TRACE(host);

    const long before = last_seq();
    click_row(row);
    wait_for_panel();
    const std::string id = std::to_string(item.id);
    const auto requests = requests_since(before);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].request_line(), "GET /" + id + ".html HTTP/1.1");
    EXPECT_EQ(requests[1].request_line(), "GET /data/" + id + "/ HTTP/1.1");
    EXPECT_EQ(requests[2].target().rfind("/pic/" + id + ".", 0), 0u) << requests[2].target();
    for (const auto& r : requests) {
      EXPECT_EQ(r.header("Host"), sim->host(host));
      EXPECT_EQ(r.header("Cookie").find("trial_sid"), std::string::npos);
      EXPECT_EQ(r.header_block(), default_header_block(r));
    }

    EXPECT_EQ(label(site::names::copies_label), std::to_string(item.copies) + gbk("份"));
    EXPECT_EQ(label(site::names::postage_label), gbk(item.free_postage ? "免邮" : "收邮"));
    // The advance as the page writes it, grouped as that form's deposit.
    const std::string group = kind == trialsim::Kind::ordinary ? " " : gbk("　");
    EXPECT_EQ(label(site::names::advance_label), money(item.price_cents, group) + gbk("元"));
    EXPECT_EQ(label(site::names::deposit_label), money(item.deposit_cents()) + gbk("元"));
    EXPECT_EQ(label(site::names::state_label), gbk("共") + std::to_string(item.applicants) + gbk("人申请，已审核") +
                                            std::to_string(item.passed) + gbk("人， 剩余") +
                                            std::to_string(item.remaining()) + gbk("份"));
    EXPECT_EQ(label(site::names::detail_link), gbk("点击查看\"") + c().cell(list, row, site::column::name) + gbk("\"详情"));
    EXPECT_EQ(label(site::names::item_address), c().cell(list, row, site::column::item_address));
    EXPECT_FALSE(c().visible(site::names::item_address));
    EXPECT_TRUE(picture()->has_picture());
    EXPECT_EQ(picture()->picture_size(), QSize(160, 120));
  }
  // Whatever the site sends is shown as text.
  for (const char* name : panel) {
    if (auto* l = qobject_cast<QLabel*>(window->control(name)); l != nullptr && l != picture()) {
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << name;
    }
  }
}

TEST_F(DetailE2eTest, AClickWithNoRowSelectedShowsTheFixedParts) {
  open(false);
  const long before = last_seq();
  click_row(-1);
  wait_for_panel();
  // The item page and the picture have no address to go to.
  const auto requests = requests_since(before);
  ASSERT_EQ(requests.size(), 1u);
  // With no row the id is empty, so "/data/" + id + "/" shrinks to "/data//".
  EXPECT_EQ(requests[0].request_line(), "GET /data// HTTP/1.1");
  EXPECT_EQ(requests[0].header("Host"), settings.platinum_host);
  EXPECT_EQ(requests[0].header_block(), default_header_block(requests[0]));
  EXPECT_EQ(label(site::names::copies_label), gbk("份"));
  EXPECT_EQ(label(site::names::postage_label), gbk("收邮"));
  EXPECT_EQ(label(site::names::advance_label), gbk("元"));
  EXPECT_EQ(label(site::names::deposit_label), gbk("元"));
  EXPECT_EQ(label(site::names::state_label), gbk("共人申请，已审核人， 剩余份"));
  EXPECT_EQ(label(site::names::detail_link), gbk("点击查看\"\"详情"));
  EXPECT_EQ(label(site::names::item_address), "");
  EXPECT_FALSE(picture()->has_picture());
}

TEST_F(DetailE2eTest, AClickOnACheckBoxShowsTheSelectedRow) {
  open();
  click_row(1);
  wait_for_panel();
  const long before = last_seq();
  click_row(2, 0);
  wait_for_panel();
  EXPECT_TRUE(c().row_checked(list, 2));
  // The selection is read back, not assumed, so the test holds whether or not a check box click
  // moves it.
  const int selected = c().selected_row(list);
  EXPECT_EQ(label("标签_商品地址"), c().cell(list, selected, site::column::item_address));
  EXPECT_EQ(requests_since(before).size(), 3u);  // asked for again, nothing cached
}

TEST_F(DetailE2eTest, FailedRequestsLeaveTheFixedPartsAndClearThePicture) {
  open();
  click_row(0);
  wait_for_panel();
  // A picture must be there first, or its absence after the failed click would show nothing.
  ASSERT_TRUE(picture()->has_picture());
  sim->add_fault("kind=status&code=500");
  click_row(1);
  wait_for_panel();
  EXPECT_EQ(label("标签_份数"), gbk("份"));
  EXPECT_EQ(label("标签_申请状态"), gbk("共人申请，已审核人， 剩余份"));
  // The address comes from the list's cell and not from an answer, so it survives the failure.
  EXPECT_EQ(label("标签_商品地址"), c().cell(list, 1, site::column::item_address));
  EXPECT_FALSE(picture()->has_picture());

  // A picture that is no picture clears the box too; the values still show.
  sim->clear_faults();
  // The path limits the fault to the picture; the item's record still arrives and fills the
  // labels.
  sim->add_fault("kind=reset&after=40&path=/pic/");
  click_row(2);
  wait_for_panel();
  EXPECT_FALSE(picture()->has_picture());
  EXPECT_EQ(label("标签_份数"), std::to_string(item_of(2).copies) + gbk("份"));
}

TEST_F(DetailE2eTest, ANewerClickWinsOverOneStillWaitingForTheSite) {
  open();
  // The item page is the first of the three requests, so holding it back stops the task before it
  // asks for the record.
  sim->add_fault("kind=hang&path=/" + c().cell(list, 0, site::column::item_id) + ".html");
  const long before = last_seq();
  click_row(0);
  // Hidden at once, while the site has not answered.
  EXPECT_FALSE(c().visible("标签_份数"));
  ASSERT_TRUE(wait_until([&] { return requests_since(before).size() == 1; }, 10000));
  EXPECT_TRUE(window->detail_running());
  click_row(1);
  wait_for_panel();
  EXPECT_EQ(label("标签_商品地址"), c().cell(list, 1, site::column::item_address));
  // Gives a late result of the first click time to overwrite the panel before the address is
  // compared again.
  pump(300);
  EXPECT_EQ(label("标签_商品地址"), c().cell(list, 1, site::column::item_address));
  // The abandoned click asked for nothing more.
  for (const auto& r : requests_since(before)) {
    EXPECT_EQ(r.target().find("/data/" + c().cell(list, 0, site::column::item_id)), std::string::npos);
  }
}

}  // namespace
}  // namespace tp::testing

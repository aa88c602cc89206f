// Renders the main window to a PNG so its layout can be looked at:
//   tp_render_window OUT.png         three sample rows
//   tp_render_window --site OUT.png  as a member sees it: rows collected from
//                                    the simulator, some ticked and applied
//                                    for, one item's detail shown
//   tp_render_window --https OUT.png as --site, on the simulator behind TLS
//                                    with a test authority the program trusts
//   tp_render_window --remembered OUT.png
//                                    rows of items the history holds a success
//                                    for, muted, and a refused row with its
//                                    reason's tooltip shown; on a display the
//                                    whole screen, tooltip included
// QT_SCALE_FACTOR renders it for a denser screen.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <functional>

#include "gui_support.h"
#include "toolkit/app_style.h"
#include "toolkit/item_list_view.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"

#ifdef TP_RENDER_WITH_SITE
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolTip>
#include <memory>

#include "history/application_history.h"
#include "toolkit/item_list_model.h"
#include "site/list_schema.h"

#include "transport/curl_transport.h"
#include "toolkit/persistent_cookie_store.h"
#include "site/account_login.h"
#include "site_hooks.h"
#include "testing/sim_process.h"
#include "testing/test_pki.h"
#include "transport/curl_transport.h"
#include "web/cookies.h"
#include "codepage/gbk_literal.h"
#endif

namespace {

using tp::codepage::gbk;
namespace names = tp::shell::names;

using tp::testing::pump;
using tp::testing::wait_until;

// Fills the list through the same Controls calls for each row: append_row gives the new row's
// index, and the five texts go into columns 0 to 4, each through gbk() first. The inner loop's
// bound and the width of sample must stay equal.
void fill_samples(tp::platform::Controls& c) {
  const char* sample[][5] = {{"1", "保湿补水面膜 10片装", "20", "1532", "包邮"},
                             {"2", "不锈钢保温杯 500ml", "5", "877", "不包邮"},
                             {"3", "纯棉四件套", "3", "2210", "包邮"}};
  for (const auto& row : sample) {
    const int r = c.append_row(names::item_list);
    for (int col = 0; col < 5; ++col) c.set_cell(names::item_list, r, col, gbk(row[col]));
  }
  // Rows count from 0, so this ticks the second sample.
  c.set_row_checked(names::item_list, 1, true);
}

// grab() paints the widget and its children into a pixmap, so no real display is needed, but
// separate top-level windows such as tooltips are left out. Qt picks the image format from the
// path's suffix.
bool save(QWidget& window, const char* path) {
  if (!window.grab().save(QString::fromLocal8Bit(path))) {
    std::fprintf(stderr, "could not write %s\n", path);
    return false;
  }
  return true;
}

int render_samples(const char* out) {
  tp::shell::MainWindowHooks hooks;
  hooks.open = [](const std::string&) {};
  tp::shell::MainWindow window(std::move(hooks));
  fill_samples(window.controls());
  window.show();
  // Let the list show its rows (it learns of appended rows a moment later).
  pump(300);
  return save(window, out) ? 0 : 1;
}

#ifdef TP_RENDER_WITH_SITE
// The simulator with `pages` list pages, and the member signed in as the
// login window would leave it: the session in the cookie text.
struct SignedIn {
  explicit SignedIn(const char* pages, bool tls = false)
      : pki(tls ? trialsim::testing::make_test_pki(dir.path().toStdString()) : trialsim::testing::TestPki{}),
        sim(sim_flags(pages, tls)),
        settings(site_settings()),
        store(dir.filePath(QStringLiteral("cookies"))) {
    tp::platform::set_system_cookie_store(&store);
    tp::platform::install_curl_transport();
    tp::platform::set_trusted_authorities(settings.ca_file);
    tp::site::post_login(gbk("demo"), gbk("demo"), settings);
  }
  std::vector<std::string> sim_flags(const char* pages, bool tls) const {
    std::vector<std::string> flags = {"--seed", "7", "--pages", pages, "--per-page", "12", "--mix", "2:1:1"};
    if (tls) flags.insert(flags.end(), {"--tls", pki.good.cert, pki.good.key});
    return flags;
  }
  tp::site::Settings site_settings() const {
    tp::site::Settings s =
        tp::site::Settings::for_domain(sim.scheme() + "://" + sim.domain() + ":" + std::to_string(sim.port()));
    s.ca_file = pki.ca;
    return s;
  }
  ~SignedIn() {
    tp::platform::set_system_cookie_store(nullptr);
    tp::web::session_cookies().set("");
  }
  QTemporaryDir dir;
  const trialsim::testing::TestPki pki;
  trialsim::testing::SimProcess sim;
  const tp::site::Settings settings;
  tp::platform::qt::PersistentCookieStore store;
};

int render_site(const char* out, bool tls) {
  const SignedIn site("2", tls);
  const tp::site::Settings& settings = site.settings;
  tp::shell::MainWindowHooks hooks = tp::testing::site_hooks(settings);
  int status = 1;
  {
    tp::shell::MainWindow window(std::move(hooks));
    auto& c = window.controls();
    window.show();
    auto press = [&](const char* name) { static_cast<QAbstractButton*>(window.control(name))->click(); };
    press(names::collect_button);
    if (!wait_until([&] { return !window.collect_running(); }, 60000)) {
      std::fprintf(stderr, "the collection did not end\n");
      return 1;
    }
    for (int row : {0, 2, 3, 6}) c.set_row_checked(names::item_list, row, true);
    c.set_text(names::interval_edit, "100");
    press(names::apply_button);
    if (!wait_until([&] { return !window.apply_running(); }, 60000)) {
      std::fprintf(stderr, "the apply run did not end\n");
      return 1;
    }
    c.set_row_checked(names::item_list, 7, true);
    auto* view = static_cast<tp::platform::qt::ItemListView*>(window.control(names::item_list));
    wait_until([&] { return view->model()->rowCount() == c.row_count(names::item_list); }, 5000);
    view->selectRow(2);
    emit view->leftClicked();
    if (!wait_until([&] { return !window.detail_running(); }, 30000)) {
      std::fprintf(stderr, "the detail did not arrive\n");
      return 1;
    }
    pump(300);
    status = save(window, out) ? 0 : 1;
  }
  return status;
}

int render_remembered(const char* out) {
  const SignedIn site("1");
  const tp::site::Settings& settings = site.settings;
  tp::history::ApplicationHistory history(site.dir.filePath(QStringLiteral("history")).toStdString());

  tp::shell::MainWindowHooks hooks = tp::testing::site_hooks(settings);
  const tp::shell::MainWindowHooks bound = tp::shell::site_hooks(settings, &history);
  hooks.collect = bound.collect;
  hooks.apply = bound.apply;
  int status = 1;
  {
    tp::shell::MainWindow window(std::move(hooks));
    auto& c = window.controls();
    window.show();
    auto press = [&](const char* name) { static_cast<QAbstractButton*>(window.control(name))->click(); };
    auto collect = [&] {
      press(names::collect_button);
      return wait_until([&] { return !window.collect_running(); }, 60000);
    };
    if (!collect()) return 1;
    namespace column = tp::site::column;
    for (int row : {1, 4, 5}) {
      history.record({1797500000 + row * 3000, c.cell(names::item_list, row, column::item_id), "", "", true,
                      settings.cookie_site_url});
    }
    press(names::clear_button);
    if (!collect()) return 1;
    // A page that is not there: the site refuses the application.
    c.set_cell(names::item_list, 2, column::item_address, c.cell(names::item_list, 2, column::item_address) + "x");
    for (int row : {0, 2}) c.set_row_checked(names::item_list, row, true);
    c.set_text(names::interval_edit, "100");
    press(names::apply_button);
    if (!wait_until([&] { return !window.apply_running(); }, 60000)) return 1;
    auto* view = static_cast<tp::platform::qt::ItemListView*>(window.control(names::item_list));
    view->items()->announce_rows();
    pump(300);
    const QModelIndex failed = view->model()->index(2, column::outcome);
    QToolTip::showText(view->viewport()->mapToGlobal(view->visualRect(failed).center()),
                       view->model()->data(failed, Qt::ToolTipRole).toString(), view);
    pump(500);
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
      status = save(window, out) ? 0 : 1;
    } else {
      status = QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(out)) ? 0 : 1;
    }
  }
  return status;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool https = argc == 3 && std::strcmp(argv[1], "--https") == 0;
  const bool site = argc == 3 && (std::strcmp(argv[1], "--site") == 0 || https);
  const bool remembered = argc == 3 && std::strcmp(argv[1], "--remembered") == 0;
  if (argc != 2 && !site && !remembered) {
    std::fprintf(stderr, "usage: %s [--site | --https | --remembered] OUT.png\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  if (!site && !remembered) return render_samples(argv[1]);
#ifdef TP_RENDER_WITH_SITE
  if (remembered) return render_remembered(argv[2]);
  return render_site(argv[2], https);
#else
  std::fprintf(stderr, "built without the simulator: --site is not available\n");
  return 2;
#endif
}

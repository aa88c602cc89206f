// The window thread while the detail panel fills: clicks on rows of every
// kind against the simulator, and a panel filled with a 1920x1080 picture;
// the longest time the window thread is busy with one event.
#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/curl/curl_transport.h"
#include "platform/marshal.h"
#include "platform/qt/app_style.h"
#include "platform/qt/persistent_cookie_store.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_dispatcher.h"
#include "shell/window_layout.h"
#include "site/collect.h"
#include "site/item_detail.h"
#include "testing/sim_process.h"
#include "timing_app.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  trialsim::testing::SimProcess sim({"--pages", "1", "--per-page", "60"});
  const auto settings = tp::site::Settings::for_domain(sim.domain() + ":" + std::to_string(sim.port()));

  tp::bench::TimingApp app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  QTemporaryDir dir;
  tp::platform::qt::PersistentCookieStore store(dir.filePath(QStringLiteral("cookies")));
  tp::platform::set_system_cookie_store(&store);
  tp::platform::install_curl_transport();

  QWidget window;
  tp::platform::qt::QtControls controls(&window, tp::shell::main_window_table);
  window.resize(677, 605);
  if (!std::getenv("TP_BENCH_HIDDEN")) window.show();
  {
    tp::platform::Run setup;
    tp::site::collect_from_site(controls, setup, settings);
  }
  const int rows = controls.row_count(tp::shell::names::item_list);
  for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);

  auto bridge = std::make_shared<tp::platform::ControlBridge>(
      controls, std::make_unique<tp::platform::qt::QtDispatcher>(&window));
  bridge->set_picture_preparer(controls.picture_preparer());
  auto run = std::make_shared<tp::platform::Run>();

  // A photo-sized picture, already decoded as the task would have it.
  tp::platform::Picture big{1920, 1080, {}};
  big.rgba.resize(1920u * 1080u * 4u);
  std::mt19937 noise(7);
  for (auto& byte : big.rgba) byte = static_cast<std::uint8_t>(noise());

  Clock::duration clicks{};
  Clock::duration big_fill{};
  app.measuring = true;
  std::thread worker([&] {
    tp::platform::RunControls c(bridge, run);
    const auto begin = Clock::now();
    for (int row = 0; row < rows; ++row) {
      const tp::site::DetailRow r{"name", c.cell(tp::shell::names::item_list, row, 5),
                                  c.cell(tp::shell::names::item_list, row, 6)};
      tp::site::ItemDetail detail = tp::site::fetch_item_detail(r, settings, run->token());
      detail.picture = c.prepare_picture("图片框_商品图片", std::move(detail.picture));
      tp::site::fill_detail(c, detail);
    }
    clicks = Clock::now() - begin;
    tp::site::ItemDetail detail;
    const auto t = Clock::now();
    detail.picture = c.prepare_picture("图片框_商品图片", big);
    tp::site::fill_detail(c, detail);
    big_fill = Clock::now() - t;
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  bridge->close();

  std::printf("rows shown:                   %d, %.2f ms each (three requests, decode, fill)\n", rows,
              ms(clicks) / rows);
  std::printf("fill with a 1920x1080 picture: %.2f ms\n", ms(big_fill));
  std::printf("longest window-thread event:  %.2f ms (target <= 16)\n", ms(app.longest));
  tp::platform::set_system_cookie_store(nullptr);
  return rows == 60 ? 0 : 1;
}

// The window thread while the detail panel fills: clicks on rows of every
// kind against the simulator, and a panel filled with a 1920x1080 picture;
// the longest time the window thread is busy with one event.
#include <random>
#include <thread>

#include "shell/collect_window.h"
#include "shell/detail_panel.h"
#include "bench_window.h"
#include "toolkit/app_style.h"
#include "site/collect.h"
#include "site/item_detail.h"
#include "timing_app.h"
#include "site/list_schema.h"

int main(int argc, char** argv) {
  using tp::bench::Clock;
  using tp::bench::ms;
  constexpr const char* picture_box = tp::site::names::picture_box;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tp::bench::TimingApp app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  tp::bench::BenchWindow w({"--pages", "1", "--per-page", "60"});
  {
    tp::platform::Run setup;
    tp::shell::collect_in_window(w.controls, setup, w.settings);
  }
  const int rows = w.controls.row_count(tp::shell::names::item_list);
  tp::bench::BenchWindow::settle();

  // A photo-sized picture, decoded as the task would have it.
  tp::platform::Picture big{1920, 1080, {}};
  big.rgba.resize(1920u * 1080u * 4u);
  std::mt19937 noise(7);
  for (auto& byte : big.rgba) byte = static_cast<std::uint8_t>(noise());

  auto run = std::make_shared<tp::platform::Run>();
  Clock::duration clicks{};
  Clock::duration big_fill{};
  app.measuring = true;
  std::thread worker([&] {
    tp::platform::RunControls c(w.bridge, run);
    const auto begin = Clock::now();
    for (int row = 0; row < rows; ++row) {
      const tp::site::DetailRow r{"name", c.cell(tp::shell::names::item_list, row, tp::site::column::item_id),
                                  c.cell(tp::shell::names::item_list, row, tp::site::column::item_address)};
      tp::site::ItemDetail detail = tp::site::fetch_item_detail(r, w.settings, run->token());
      detail.picture = c.prepare_picture(picture_box, std::move(detail.picture));
      tp::shell::fill_detail(c, detail);
    }
    clicks = Clock::now() - begin;
    tp::site::ItemDetail detail;
    const auto t = Clock::now();
    detail.picture = c.prepare_picture(picture_box, big);
    tp::shell::fill_detail(c, detail);
    big_fill = Clock::now() - t;
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();

  std::printf("rows shown:                   %d, %.2f ms each (three requests, decode, fill)\n", rows,
              ms(clicks) / rows);
  std::printf("fill with a 1920x1080 picture: %.2f ms (scaled off the window thread)\n", ms(big_fill));
  std::printf("longest window-thread event:  %.2f ms (target <= 16), %s\n", ms(app.longest),
              app.longest_what.c_str());
  return rows == 60 ? 0 : 1;
}

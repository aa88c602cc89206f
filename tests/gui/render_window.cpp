// Renders the main window to a PNG so its layout can be looked at:
//   tp_render_window OUT.png
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <cstdio>

#include "platform/qt/app_style.h"
#include "shell/main_window.h"
#include "shell/window_layout.h"
#include "web/text_util.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  tp::shell::MainWindowHooks hooks;
  hooks.open = [](const std::string&) {};
  tp::shell::MainWindow window(std::move(hooks));
  auto& c = window.controls();
  using tp::web::gbk;
  const char* list = tp::shell::names::item_list;
  const char* sample[][5] = {{"1", "保湿补水面膜 10片装", "20", "1532", "包邮"},
                             {"2", "不锈钢保温杯 500ml", "5", "877", "不包邮"},
                             {"3", "纯棉四件套", "3", "2210", "包邮"}};
  for (const auto& row : sample) {
    const int r = c.append_row(list);
    for (int col = 0; col < 5; ++col) c.set_cell(list, r, col, gbk(row[col]));
  }
  c.set_row_checked(list, 1, true);
  window.show();
  // Let the list show its rows (it learns of appended rows a moment later).
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

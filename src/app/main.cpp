#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/qt/app_style.h"
#include "platform/run.h"
#include "shell/main_window.h"

namespace {

bool have_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!have_display()) {
    std::fprintf(stderr,
                 "trialpilot: no display found (DISPLAY is not set).\n"
                 "Run it on a desktop, or under a virtual display:\n"
                 "  xvfb-run -a %s\n",
                 argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  tp::platform::qt::apply_app_style(app);

  auto* window = new tp::shell::MainWindow();
  window->show();
  const int status = app.exec();

  // Stopped workers wind down on their own; give them a moment, then leave
  // without running static destructors under a thread that still lives.
  if (!tp::platform::LiveWorkers::wait_all(std::chrono::seconds(2))) {
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}

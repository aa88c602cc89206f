#include "platform/qt/program_identity.h"

#include <QApplication>
#include <QIcon>

// In a static library: registered by hand, outside any namespace.
static void load_program_icons() { Q_INIT_RESOURCE(program_icons); }

namespace tp::platform::qt {

void set_program_identity(QApplication& app) {
  load_program_icons();
  QCoreApplication::setApplicationName(QStringLiteral("TrialPilot"));
  QGuiApplication::setDesktopFileName(QStringLiteral(TP_APP_ID));
  // The theme's icon once the package is installed, the built-in one before.
  QIcon built_in;
  for (const char* size : {"48", "128"}) {
    built_in.addFile(QStringLiteral(":/icons/" TP_APP_ID "-") + QLatin1String(size) + QStringLiteral(".png"));
  }
  app.setWindowIcon(QIcon::fromTheme(QStringLiteral(TP_APP_ID), built_in));
}

}  // namespace tp::platform::qt

#include "toolkit/program_identity.h"

#include <QApplication>
#include <QIcon>

// In a static library: registered by hand, outside any namespace.
static void load_program_icons() { Q_INIT_RESOURCE(program_icons); }

namespace tp::platform::qt {

void set_program_identity(QApplication& app) {
  load_program_icons();
  QCoreApplication::setApplicationName(QStringLiteral("TrialPilot"));
  QGuiApplication::setDesktopFileName(QStringLiteral(TP_APP_ID));
  // The pictures the package puts in the icon theme, built in: looking the
  // theme up costs the start several milliseconds for the same pictures.
  QIcon icon;
  for (const char* size : {"48", "128"}) {
    icon.addFile(QStringLiteral(":/icons/" TP_APP_ID "-") + QLatin1String(size) + QStringLiteral(".png"));
  }
  app.setWindowIcon(icon);
}

}  // namespace tp::platform::qt

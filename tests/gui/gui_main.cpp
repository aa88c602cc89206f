// GoogleTest with a QApplication; offscreen unless told otherwise.
#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

#include "toolkit/app_style.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The embedded browser's sandbox cannot run as root, as tests here may.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // for the embedded browser
  QApplication app(argc, argv);
  tp::platform::qt::apply_app_style(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

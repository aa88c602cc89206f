// A web view for a login page needs no graphics card: the engine and Qt
// Quick draw it in software and no OpenGL is set up at all, which spares its
// start (a software OpenGL alone took a tenth of a second) and its memory.
// What the member set in the environment stays. Called before the
// QApplication.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tp::platform::qt {

inline void draw_web_views_in_software() {
  const auto set_unless_given = [](const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
  };
  set_unless_given("QT_QUICK_BACKEND", "software");
  set_unless_given("QT_XCB_GL_INTEGRATION", "none");
  // Without a GPU process and with the network service inside the browser
  // process (Qt's default), no helper needs the zygote for unsandboxed
  // processes; the renderers keep their sandboxed one.
  QByteArray engine_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!engine_flags.contains("-gpu")) engine_flags += " --disable-gpu --no-unsandboxed-zygote";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engine_flags.trimmed());
}

}  // namespace tp::platform::qt

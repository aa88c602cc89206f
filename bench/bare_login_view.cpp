// The floor of the program's start: one bare web view of the login page in
// one process, drawn as the login window's process draws it (no GPU process,
// no OpenGL), and nothing else. bench/program_start.sh times it against the
// program. Usage: tp_bench_bare_login_view ADDRESS
#include <QApplication>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
    return 2;
  }
  const QUrl address(QString::fromLocal8Bit(argv[1]));
  // As src/app/login_main.cpp sets them before its QApplication.
  const auto set_unless_given = [](const char* name, const char* value) {
    if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
  };
  set_unless_given("QT_QUICK_BACKEND", "software");
  set_unless_given("QT_XCB_GL_INTEGRATION", "none");
  QByteArray engine_flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!engine_flags.contains("-gpu")) engine_flags += " --disable-gpu --no-unsandboxed-zygote";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engine_flags.trimmed());
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  // An off-the-record profile with a memory cache, as the login window's.
  QWebEngineProfile profile;
  profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  QWebEngineView view;
  view.setPage(new QWebEnginePage(&profile, &view));
  view.setWindowTitle(QStringLiteral("bare login view"));
  view.resize(664, 336);
  view.setUrl(address);
  view.show();
  const int status = app.exec();
  // The page goes before its profile.
  view.setPage(nullptr);
  return status;
}

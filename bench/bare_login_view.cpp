// The floor of the program's start: one bare web view of the login page in
// one process, drawn as the login window's process draws it (no GPU process,
// no OpenGL), and nothing else. bench/program_start.sh times it against the
// program. Usage: tp_bench_bare_login_view ADDRESS
#include <QApplication>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

#include "toolkit/software_web_view.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
    return 2;
  }
  const QUrl address(QString::fromLocal8Bit(argv[1]));
  // Drawn as the login window is.
  tp::platform::qt::draw_web_views_in_software();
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

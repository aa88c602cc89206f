/*
 * Works out where the cookie store and the history live. Both paths go through data_directory(),
 * which takes its base from data_home() and creates the directory when asked. data_files_problem()
 * tests the same base, so a caller that asks it first learns of a missing base without an
 * exception.
 */
#include "shell/data_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <stdexcept>
#include <sys/stat.h>

namespace tp::shell {

namespace {

// An absolute directory named by an environment variable, else empty.
QString absolute_directory(const char* name) {
  const QString value = qEnvironmentVariable(name);
  // An unset variable reads as an empty string, which is not absolute, so it is treated like a
  // relative path.
  return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString data_home() { return xdg_base_directory("XDG_DATA_HOME", "/.local/share"); }

}  // namespace

QString xdg_base_directory(const char* variable, const char* under_home) {
  if (QString dir = absolute_directory(variable); !dir.isEmpty()) return dir;
  const QString home = absolute_directory("HOME");
  // cleanPath has dropped a trailing slash: HOME=/home/u/ gives /home/u/.local/share.
  return home.isEmpty() ? QString() : home + QLatin1String(under_home);
}

std::optional<std::string> data_files_problem() {
  if (!data_home().isEmpty()) return std::nullopt;
  return "the cookie store and the history have no place: set HOME (or XDG_DATA_HOME) to an absolute directory";
}

QString data_directory() {
  const QString base = data_home();
  if (base.isEmpty()) throw std::runtime_error(*data_files_problem());
  // As Qt names an application's data directory.
  QString dir = base;
  for (const QString& part : {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
    // An empty name adds no segment, so the path gets no doubled slash.
    if (!part.isEmpty()) dir += QLatin1Char('/') + part;
  }
  QDir().mkpath(dir);
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  return dir;
}

QString cookie_store_path() { return QDir(data_directory()).filePath(QStringLiteral("cookies")); }

std::string history_path() {
  return QFile::encodeName(QDir(data_directory()).filePath(QStringLiteral("history.sqlite3"))).toStdString();
}

}  // namespace tp::shell

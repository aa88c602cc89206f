#include "shell/data_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

namespace tp::shell {

QString data_directory() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  ::chmod(QFile::encodeName(dir).constData(), 0700);
  return dir;
}

QString cookie_store_path() { return QDir(data_directory()).filePath(QStringLiteral("cookies")); }

std::string history_path() {
  return QFile::encodeName(QDir(data_directory()).filePath(QStringLiteral("history.sqlite3"))).toStdString();
}

}  // namespace tp::shell

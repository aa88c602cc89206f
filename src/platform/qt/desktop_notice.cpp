#include "platform/qt/desktop_notice.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariantMap>
#include <sys/stat.h>

namespace tp::platform::qt {
namespace {

QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// With no address in the environment, the bus library falls back to the
// user's bus socket, and failing that to starting a bus of its own, which
// would outlive the run: a bus is only used when one is there.
bool session_bus_named() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty()) return false;
  // As the bus library looks: the socket itself, not a link to one.
  struct stat status {};
  return ::lstat(QFile::encodeName(QDir(runtime).filePath(QStringLiteral("bus"))).constData(), &status) == 0 &&
         S_ISSOCK(status.st_mode);
}

}  // namespace

bool show_desktop_notice(const DesktopNotice& notice, std::chrono::milliseconds timeout) {
  if (!session_bus_named()) return false;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const auto method = [](const QString& name) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), name);
  };
  // The body holds the site's words: a service that reads markup in it gets
  // them escaped, so they show as the text they are.
  const QDBusMessage capabilities = bus.call(method(QStringLiteral("GetCapabilities")), QDBus::Block,
                                             static_cast<int>(timeout.count()));
  if (capabilities.type() != QDBusMessage::ReplyMessage) return false;
  const bool markup = !capabilities.arguments().isEmpty() &&
                      capabilities.arguments().front().toStringList().contains(QStringLiteral("body-markup"));
  QDBusMessage call = method(QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.urgency)));
  hints.insert(QStringLiteral("desktop-entry"), text(notice.desktop_entry));
  const QString body = markup ? text(notice.body).toHtmlEscaped() : text(notice.body);
  call << text(notice.app_name) << 0u << text(notice.desktop_entry) << text(notice.summary) << body
       << QStringList() << hints << -1;
  const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace tp::platform::qt

#include "toolkit/desktop_notice.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QVariantMap>
#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tp::platform::qt {
namespace {

using Clock = std::chrono::steady_clock;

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

// What is left until `deadline`, in whole milliseconds; 0 when it has passed.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The exchange itself, each call waiting at most for what is left of the
// bound. The connection has no timeout of its own: that is why this runs
// where it can be left behind.
std::optional<std::uint32_t> send(const DesktopNotice& notice, Clock::time_point deadline) {
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  const auto method = [](const QString& name) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), name);
  };
  int left = left_ms(deadline);
  if (left == 0) return std::nullopt;
  // The body holds the site's words: a service that reads markup in it gets
  // them escaped, so they show as the text they are.
  const QDBusMessage capabilities = bus.call(method(QStringLiteral("GetCapabilities")), QDBus::Block, left);
  if (capabilities.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  const bool markup = !capabilities.arguments().isEmpty() &&
                      capabilities.arguments().front().toStringList().contains(QStringLiteral("body-markup"));
  QDBusMessage call = method(QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(notice.urgency)));
  hints.insert(QStringLiteral("desktop-entry"), text(notice.desktop_entry));
  const QString body = markup ? text(notice.body).toHtmlEscaped() : text(notice.body);
  call << text(notice.app_name) << static_cast<uint>(notice.replaces) << text(notice.desktop_entry)
       << text(notice.summary) << body << QStringList() << hints << -1;
  left = left_ms(deadline);
  if (left == 0) return std::nullopt;
  const QDBusMessage reply = bus.call(call, QDBus::Block, left);
  if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
  // The service's id for the notice, which a later one may replace; a reply
  // without one still means it was shown.
  const QVariantList values = reply.arguments();
  bool is_number = false;
  const uint id = values.isEmpty() ? 0 : values.front().toUInt(&is_number);
  return is_number ? id : 0;
}

// What the notice's thread hands back, shared with it for as long as
// either side holds it.
struct Outcome {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::optional<std::uint32_t> id;
};

}  // namespace

std::optional<std::uint32_t> show_desktop_notice(const DesktopNotice& notice, std::chrono::milliseconds bound) {
  if (!session_bus_named()) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + bound;
  const auto outcome = std::make_shared<Outcome>();
  try {
    std::thread([outcome, notice, deadline] {
      const std::optional<std::uint32_t> id = send(notice, deadline);
      const std::lock_guard lock(outcome->mutex);
      outcome->id = id;
      outcome->done = true;
      outcome->done_changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had: no notice rather than no bound
  }
  std::unique_lock lock(outcome->mutex);
  if (!outcome->done_changed.wait_until(lock, deadline, [&] { return outcome->done; })) return std::nullopt;
  return outcome->id;
}

}  // namespace tp::platform::qt

// A desktop's notification service for the tests, on the bus at argv[1]: it
// owns the service's name, writes each call it gets as one JSON line on
// standard output ("ready" first, once the name is owned), and answers it.
// With --silent it takes a Notify call and never answers, as a service that
// hangs would; with --silent-capabilities the same for GetCapabilities. With
// --markup it says it reads markup in a body.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

class Notifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Notifications(bool answer, bool answer_capabilities, bool markup)
      : answer_(answer), answer_capabilities_(answer_capabilities), markup_(markup) {}

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    // Each hint as its D-Bus type and value: the urgency must be a byte.
    QJsonObject hint_values;
    for (auto it = hints.begin(); it != hints.end(); ++it) {
      const char* signature = QDBusMetaType::typeToSignature(it.value().metaType());
      const QVariant& value = it.value();
      hint_values.insert(it.key(), QString::fromLatin1(signature ? signature : "?") + QLatin1Char(' ') +
                                       (value.metaType().id() == QMetaType::QString
                                            ? value.toString()
                                            : QString::number(value.toLongLong())));
    }
    const QJsonObject call{{QStringLiteral("method"), QStringLiteral("Notify")},
                           {QStringLiteral("app_name"), app_name},
                           {QStringLiteral("replaces_id"), static_cast<qint64>(replaces_id)},
                           {QStringLiteral("app_icon"), app_icon},
                           {QStringLiteral("summary"), summary},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
                           {QStringLiteral("hints"), hint_values},
                           {QStringLiteral("expire_timeout"), expire_timeout}};
    std::printf("%s\n", QJsonDocument(call).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    if (!answer_) setDelayedReply(true);
    return ++last_id_;
  }
  QStringList GetCapabilities() {
    std::printf("{\"method\":\"GetCapabilities\"}\n");
    std::fflush(stdout);
    if (!answer_capabilities_) setDelayedReply(true);
    if (markup_) return {QStringLiteral("body"), QStringLiteral("body-markup")};
    return {QStringLiteral("body")};
  }

 private:
  bool answer_;
  bool answer_capabilities_;
  bool markup_;
  uint last_id_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) return 2;
  QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("stand-in"));
  if (!bus.isConnected()) return 1;
  Notifications service(!args.contains(QStringLiteral("--silent")),
                        !args.contains(QStringLiteral("--silent-capabilities")),
                        args.contains(QStringLiteral("--markup")));
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "notice_stand_in.moc"

// A session bus of the test's own, and a stand-in for the desktop's
// notification service on it that records every notice it is sent. The bus
// has no service files, so a call to a name nobody owns fails at once
// instead of starting a real service.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/gui_support.h"

namespace tp::testing {

class PrivateBus {
 public:
  PrivateBus() {
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=%1/bus</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              // A session bus's usual policy: with less, even the
                              // bus's own answers are held back.
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(dir_.path())
                   .toUtf8());
    file.close();
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                  QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    EXPECT_TRUE(daemon_.waitForStarted(10000)) << "dbus-daemon (Debian: dbus-daemon) is not installed";
    EXPECT_TRUE(wait_until([&] { return daemon_.canReadLine(); }, 20000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    EXPECT_TRUE(address_.startsWith(QStringLiteral("unix:path="))) << address_.toStdString();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  // "unix:path=…,guid=…"
  const QString& address() const { return address_; }
  // Its socket is "bus" in here, where a user's bus is kept in their
  // runtime directory.
  QString runtime_dir() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

// The notification service, answering each call or (silent) never; with
// markup, one that reads markup in a notice's body.
class NoticeStandIn {
 public:
  NoticeStandIn(const PrivateBus& bus, bool silent = false, bool markup = false) {
    QStringList args{bus.address()};
    if (silent) args << QStringLiteral("--silent");
    if (markup) args << QStringLiteral("--markup");
    process_.start(QStringLiteral(TP_NOTICE_STAND_IN), args);
    EXPECT_TRUE(process_.waitForStarted(10000));
    EXPECT_TRUE(wait_until([&] { return process_.canReadLine(); }, 20000));
    EXPECT_EQ(process_.readLine(), QByteArray("ready\n")) << process_.readAllStandardError().toStdString();
  }
  ~NoticeStandIn() {
    process_.kill();
    process_.waitForFinished();
  }
  // The calls recorded so far, oldest first. Each is recorded before it is
  // answered, so a run that waited for its answer finds its call here.
  std::vector<QJsonObject> calls() {
    while (process_.canReadLine() || process_.waitForReadyRead(0)) {
      if (!process_.canReadLine()) continue;
      calls_.push_back(QJsonDocument::fromJson(process_.readLine()).object());
    }
    return calls_;
  }

 private:
  QProcess process_;
  std::vector<QJsonObject> calls_;
};

}  // namespace tp::testing

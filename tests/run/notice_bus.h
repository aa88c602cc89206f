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

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A bus that takes every connection and never says a word, as one that
// hangs before it has authenticated anyone.
class SilentBus {
 public:
  SilentBus() {
    path_ = QFile::encodeName(dir_.filePath(QStringLiteral("bus"))).toStdString();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    EXPECT_LT(path_.size(), sizeof where.sun_path);
    std::memcpy(where.sun_path, path_.c_str(), std::min(path_.size(), sizeof where.sun_path - 1));
    EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(listener_, 16), 0);
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    taker_ = std::thread([this] {
      for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0) return;
        const int held = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (held < 0) continue;
        const std::lock_guard lock(mutex_);
        held_.push_back(held);
      }
    });
  }
  ~SilentBus() {
    (void)!::write(stop_[1], "x", 1);
    taker_.join();
    for (int fd : held_) ::close(fd);
    for (int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
  }
  QString address() const { return QStringLiteral("unix:path=") + QFile::decodeName(path_.c_str()); }
  // The connections taken so far.
  std::size_t taken() {
    const std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  QTemporaryDir dir_;
  std::string path_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread taker_;
  std::mutex mutex_;
  std::vector<int> held_;
};

// The notification service, answering each call, or leaving one kind of
// call without an answer for ever (as a service that hangs would); with
// markup, one that reads markup in a notice's body.
class NoticeStandIn {
 public:
  enum class Silent { never, at_capabilities, at_call };

  NoticeStandIn(const PrivateBus& bus, Silent silent = Silent::never, bool markup = false) {
    QStringList args{bus.address()};
    if (silent == Silent::at_call) args << QStringLiteral("--silent");
    if (silent == Silent::at_capabilities) args << QStringLiteral("--silent-capabilities");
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
  // The Notify calls recorded so far, oldest first. Each is recorded before
  // it is answered, so a run that waited for its answer finds its call here
  // once the line has come through the pipe.
  std::vector<QJsonObject> calls() {
    read();
    return calls_;
  }
  // How often it was asked what it can show.
  std::size_t capability_questions() {
    read();
    return capability_questions_;
  }

 private:
  void read() {
    while (process_.canReadLine() || process_.waitForReadyRead(0)) {
      if (!process_.canReadLine()) continue;
      const QJsonObject line = QJsonDocument::fromJson(process_.readLine()).object();
      if (line[QStringLiteral("method")].toString() == QStringLiteral("GetCapabilities")) {
        ++capability_questions_;
      } else {
        calls_.push_back(line);
      }
    }
  }

  QProcess process_;
  std::vector<QJsonObject> calls_;
  std::size_t capability_questions_ = 0;
};

}  // namespace tp::testing

#include "shell/login_process.h"

#include <QFileInfo>

#include "platform/qt/persistent_cookie_store.h"
#include "web/cookies.h"

namespace tp::shell {

namespace handover = platform::qt::handover;

void take_over_site_cookies(platform::CookieStore* store, const site::Settings& settings) {
  web::session_cookies().set(web::read_site_cookies(store, settings.cookie_site_url));
}

QStringList settings_arguments(const site::Settings& settings) {
  QStringList arguments;
  for (const auto& key : site::setting_keys) {
    arguments << QStringLiteral("--%1=%2").arg(QLatin1String(key.key.data(), static_cast<qsizetype>(key.key.size())),
                                             QString::fromStdString(settings.*key.member));
  }
  return arguments;
}

std::optional<site::Settings> settings_from_arguments(const QStringList& arguments) {
  site::Settings settings = site::built_in_settings();
  for (const QString& argument : arguments) {
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    if (!argument.startsWith(QLatin1String("--")) || eq < 0) return std::nullopt;
    const std::string key = argument.mid(2, eq - 2).toStdString();
    const std::string value = argument.mid(eq + 1).toStdString();
    const site::SettingKey* known = site::find_setting_key(key);
    if (known == nullptr || !site::setting_problem(key, value).empty()) return std::nullopt;
    settings.*known->member = value;
  }
  return settings;
}

LoginProcess::LoginProcess(platform::qt::PersistentCookieStore& store, const site::Settings& settings,
                           Hooks hooks, QObject* parent)
    : QObject(parent), store_(store), settings_(settings), hooks_(std::move(hooks)) {
  // The browser engine's own messages go where ours would.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  connect(&process_, &QProcess::readyReadStandardOutput, this, &LoginProcess::read_messages);
  connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    read_messages();
    const std::string program = "the login window's program (" + program_name_ + ")";
    if (status == QProcess::CrashExit) {
      on_gone(program + " crashed");
    } else if (code != 0) {
      on_gone(program + " ended with status " + std::to_string(code));
    } else {
      on_gone({});
    }
  });
  // Whatever kept it from starting: the program is missing or not
  // executable, execve refused its arguments, no process could be made.
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    on_gone("the login window's program (" + program_name_ + ") did not start: " +
            process_.errorString().toStdString());
  });
}

LoginProcess::~LoginProcess() {
  if (process_.state() == QProcess::NotRunning) return;
  // The program is ending: the login window goes with it, which is no
  // failure to report.
  gone_ = true;
  process_.kill();
  process_.waitForFinished(1000);
}

void LoginProcess::start(const QString& program, const QStringList& arguments) {
  program_name_ = QFileInfo(program).fileName().toStdString();
  process_.start(program, arguments + settings_arguments(settings_));
  if (process_.state() == QProcess::NotRunning) return;  // already reported as gone
  QByteArray cookies;
  for (const QNetworkCookie& cookie : store_.all()) cookies += handover::cookie_line(true, cookie);
  cookies += '\n';
  process_.write(cookies);
}

void LoginProcess::read_messages() {
  const QByteArray data = process_.readAllStandardOutput();
  reader_.feed(data, [this](QByteArrayView line) { on_line(line); });
}

void LoginProcess::on_line(QByteArrayView line) {
  if (line == handover::button) {
    on_button();
  } else if (const auto change = handover::read_cookie_line(line)) {
    if (change->added) {
      store_.insert(change->cookie);
    } else {
      store_.remove(change->cookie);
    }
  }
}

void LoginProcess::on_button() {
  if (logged_in_ || gone_) return;
  logged_in_ = true;
  take_over_site_cookies(&store_, settings_);
  if (hooks_.open_main_window) hooks_.open_main_window();
  process_.write(QByteArray(handover::close.data(), handover::close.size()) + '\n');
  process_.closeWriteChannel();
}

void LoginProcess::on_gone(const std::string& failure) {
  if (gone_) return;
  gone_ = true;
  if (!logged_in_ && hooks_.ended_without_login) hooks_.ended_without_login(failure);
}

}  // namespace tp::shell

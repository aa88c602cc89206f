#include "shell/login_process.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "toolkit/persistent_cookie_store.h"
#include "web/cookies.h"

extern char** environ;

namespace tp::shell {

namespace handover = platform::qt::handover;

void take_over_site_cookies(platform::CookieStore* store, const site::Settings& settings) {
  web::session_cookies().set(web::read_site_cookies(store, settings.cookie_site_url),
                             web::read_secure_cookie_names(store, settings.cookie_site_url));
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

namespace {

std::string program_text(const std::string& name) { return "the login window's program (" + name + ")"; }

// What the browser engine prints when it will not start, and what the
// member can do about it. The engine's words are matched as printed; a
// cause that only holds for root is taken only when we are root.
struct KnownCause {
  std::string_view printed;
  bool root_only;
  std::string_view told;
};
constexpr KnownCause known_causes[] = {
    {"Running as root without --no-sandbox is not supported", true,
     "the login window's browser does not run as root: start trialpilot as the member's own user (on a test "
     "machine only, QTWEBENGINE_DISABLE_SANDBOX=1 lets it run as root)"},
    {"could not connect to display", false,
     "the login window could not open on the display: check DISPLAY, or run the program under xvfb-run -a"},
};

// Kept of what the login window's process printed: enough for any line a
// cause is told by.
constexpr std::size_t kept_output = 64 * 1024;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A notifier may be the one whose signal is being handled: it stops at once
// and is deleted once that is over.
void drop(std::unique_ptr<QSocketNotifier>& notifier) {
  if (!notifier) return;
  notifier->setEnabled(false);
  notifier.release()->deleteLater();
}

// Hands `take` what the non-blocking `fd` holds now; false once it has
// ended (or failed), true while more may come.
template <typename Take>
bool read_now(int fd, const Take& take) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      take(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && errno == EAGAIN;
    }
  }
}

}  // namespace

std::string login_failure(const std::string& how_it_ended, std::string_view output, bool output_shown,
                          bool as_root) {
  for (const KnownCause& cause : known_causes) {
    if ((as_root || !cause.root_only) && output.find(cause.printed) != std::string_view::npos) {
      return std::string(cause.told);
    }
  }
  if (output_shown || output.empty()) return how_it_ended;
  return how_it_ended + "; trialpilot --verbose shows what it printed";
}

LoginChild::LoginChild(LoginChild&& other) noexcept { *this = std::move(other); }

LoginChild& LoginChild::operator=(LoginChild&& other) noexcept {
  if (this == &other) return *this;
  end();
  pid = std::exchange(other.pid, -1);
  to_child = std::exchange(other.to_child, -1);
  from_child = std::exchange(other.from_child, -1);
  errors_from_child = std::exchange(other.errors_from_child, -1);
  pid_fd = std::exchange(other.pid_fd, -1);
  name = std::move(other.name);
  failure = std::move(other.failure);
  return *this;
}

LoginChild::~LoginChild() { end(); }

void LoginChild::end() {
  close_fd(to_child);
  close_fd(from_child);
  close_fd(errors_from_child);
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    // A killed process ends at once; a second bounds it all the same.
    for (int i = 0; i < 200 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) ::usleep(5000);
    pid = -1;
  }
  close_fd(pid_fd);
}

LoginChild start_login_child(const QString& program, const QStringList& arguments) {
  LoginChild child;
  child.name = QFileInfo(program).fileName().toStdString();
  std::vector<std::string> texts{program.toLocal8Bit().toStdString()};
  for (const QString& argument : arguments) texts.push_back(argument.toLocal8Bit().toStdString());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  // Close-on-exec: the child gets its ends as its standard input and output
  // only, and nothing started later gets ours.
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    child.failure = program_text(child.name) + " did not start: " + std::strerror(errno);
    for (int fd : {input[0], input[1], output[0], output[1], errors[0], errors[1]}) close_fd(fd);
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  // The browser engine prints some thirty lines at every start: they are
  // the program's to show (--verbose) or to read a cause from.
  posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
  // The program ignores SIGPIPE (its writes to a gone login window fail
  // instead); the login window's process gets the default and no mask.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t set;
  sigemptyset(&set);
  posix_spawnattr_setsigmask(&attributes, &set);
  sigaddset(&set, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &set);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The exec's own failure (missing, not executable, arguments too long)
  // comes back here.
  const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  if (error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    ::close(errors[0]);
    child.failure = program_text(child.name) + " did not start: " + std::strerror(error);
    return child;
  }
  child.pid = pid;
  child.to_child = input[1];
  child.from_child = output[0];
  child.errors_from_child = errors[0];
  for (int fd : {child.to_child, child.from_child, child.errors_from_child}) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
#ifdef SYS_pidfd_open
  child.pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
  return child;
}

LoginProcess::LoginProcess(platform::qt::PersistentCookieStore& store, const site::Settings& settings,
                           Hooks hooks, QObject* parent)
    : QObject(parent), store_(store), settings_(settings), hooks_(std::move(hooks)) {}

LoginProcess::~LoginProcess() {
  output_.reset();
  errors_.reset();
  input_.reset();
  ended_.reset();
  // The program is ending: the login window goes with it (child_ ends it),
  // which is no failure to report.
  gone_ = true;
}

void LoginProcess::adopt(LoginChild child) {
  if (!child.started()) {
    on_gone(child.failure);
    return;
  }
  // Once, as Qt's own process and socket classes do: a write to a login
  // window that has gone fails with EPIPE instead of ending the program.
  static const bool sigpipe_ignored = [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
  }();
  (void)sigpipe_ignored;
  child_ = std::move(child);
  output_ = std::make_unique<QSocketNotifier>(child_.from_child, QSocketNotifier::Read);
  connect(output_.get(), &QSocketNotifier::activated, this, &LoginProcess::read_messages);
  // Read for as long as anyone writes it, the browser's helper processes
  // after the login window too: a full pipe would stop them.
  if (child_.errors_from_child >= 0) {
    errors_ = std::make_unique<QSocketNotifier>(child_.errors_from_child, QSocketNotifier::Read);
    connect(errors_.get(), &QSocketNotifier::activated, this, &LoginProcess::read_errors);
  }
  input_ = std::make_unique<QSocketNotifier>(child_.to_child, QSocketNotifier::Write);
  input_->setEnabled(false);
  connect(input_.get(), &QSocketNotifier::activated, this, &LoginProcess::write_pending);
  if (child_.pid_fd >= 0) {
    ended_ = std::make_unique<QSocketNotifier>(child_.pid_fd, QSocketNotifier::Read);
    connect(ended_.get(), &QSocketNotifier::activated, this, [this] { on_ended(false); });
  }
  QByteArray cookies;
  for (const QNetworkCookie& cookie : store_.all()) cookies += handover::cookie_line(true, cookie);
  cookies += '\n';
  send(cookies);
}

void LoginProcess::send(const QByteArray& data) {
  if (child_.to_child < 0) return;
  pending_ += data;
  write_pending();
}

void LoginProcess::write_pending() {
  while (!pending_.isEmpty()) {
    const ssize_t n = ::write(child_.to_child, pending_.constData(), static_cast<size_t>(pending_.size()));
    if (n > 0) {
      pending_.remove(0, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      input_->setEnabled(true);
      return;
    } else {
      // The login window no longer reads: nothing more is for it.
      pending_.clear();
    }
  }
  input_->setEnabled(false);
  if (close_input_) {
    drop(input_);
    close_fd(child_.to_child);
  }
}

void LoginProcess::read_messages() {
  if (child_.from_child < 0) return;
  const bool open = read_now(child_.from_child, [this](std::string_view piece) {
    reader_.feed(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size())),
                 [this](QByteArrayView line) { on_line(line); });
  });
  if (open) return;
  // Its end: the process has ended, or is ending.
  drop(output_);
  close_fd(child_.from_child);
  if (!ended_) on_ended(true);
}

void LoginProcess::read_errors() {
  if (child_.errors_from_child < 0) return;
  const bool open = read_now(child_.errors_from_child, [this](std::string_view piece) {
    for (std::string_view left = piece; show_output_on_ >= 0 && !left.empty();) {
      const ssize_t w = ::write(show_output_on_, left.data(), left.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;  // nowhere to show it: it is only kept
      left.remove_prefix(static_cast<std::size_t>(w));
    }
    errors_seen_ += piece;
    if (errors_seen_.size() > kept_output) errors_seen_.erase(0, errors_seen_.size() - kept_output);
  });
  if (open) return;
  // Everyone who had it has gone.
  drop(errors_);
  close_fd(child_.errors_from_child);
}

void LoginProcess::on_ended(bool wait) {
  if (child_.pid <= 0) return;
  int status = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(child_.pid, &status, wait ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return;
  // Reaped elsewhere (done < 0) it has ended all the same, how is unknown;
  // the notifier must not go on firing.
  if (done < 0) status = 0;
  child_.pid = -1;
  drop(ended_);
  // What it said before it ended.
  read_messages();
  read_errors();
  const std::string program = program_text(child_.name);
  const bool shown = show_output_on_ >= 0;
  const bool as_root = ::geteuid() == 0;
  if (WIFSIGNALED(status)) {
    on_gone(login_failure(program + " crashed", errors_seen_, shown, as_root));
  } else if (WEXITSTATUS(status) != 0) {
    on_gone(login_failure(program + " ended with status " + std::to_string(WEXITSTATUS(status)), errors_seen_,
                          shown, as_root));
  } else {
    on_gone({});
  }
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
  close_input_ = true;
  send(QByteArray(handover::close.data(), handover::close.size()) + '\n');
}

void LoginProcess::on_gone(const std::string& failure) {
  if (gone_) return;
  gone_ = true;
  if (!logged_in_ && hooks_.ended_without_login) hooks_.ended_without_login(failure);
}

}  // namespace tp::shell

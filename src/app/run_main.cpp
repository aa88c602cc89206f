// trialpilot-run: a collection and an apply run without a window, for a
// timer. It uses the session the member left in the cookie store with
// trialpilot, and records every application in the history.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "codepage/printable_text.h"
#include "cli/check_output.h"
#include "cli/exit_status.h"
#include "cli/outcome_output.h"
#include "cli/run_notice.h"
#include "cli/run_options.h"
#include "cli/unattended_run.h"
#include "transport/cookie_store.h"
#include "transport/curl_transport.h"
#include "history/application_history.h"
#include "toolkit/desktop_notice.h"
#include "toolkit/persistent_cookie_store.h"
#include "shell/data_files.h"
#include "shell/site_config.h"
#include "site/collect_query.h"
#include "site/site_check.h"
#include "site/site_settings.h"
#include "web/cookies.h"

namespace {

namespace exit_status = tp::cli::exit_status;

// The run's summary line and the last line on why it ended so, as printed,
// and its counts: the desktop notice repeats them.
struct Said {
  std::string summary;
  std::string reason;
  int succeeded = 0;
  int failed = 0;
} said;

void print_error(const std::string& text) {
  std::fprintf(stderr, "trialpilot-run: %s\n", text.c_str());
  said.reason = text;
}

// A run's end, told on the desktop when the options ask for it, then the
// program's end with `status`. A desktop without a notification service, or
// with one that hangs at any step, costs the run at most the notice's bound
// and never a word on the output. A notice of the same trouble as the last
// run's takes its place.
[[noreturn]] void end_run(const tp::cli::RunOptions& options, int status) {
  std::fflush(nullptr);
  // A dry run tells nobody but its reader.
  if (options.notify && !options.dry_run) {
    const tp::cli::RunNotice notice =
        tp::cli::run_notice({status, said.summary, said.reason, said.succeeded, said.failed});
    const std::string kept = tp::cli::shown_notice_path();
    const std::uint32_t replaces = tp::cli::replaced_notice(tp::cli::read_shown_notice(kept), notice);
    // The desktop file's name without ".desktop": the desktop shows the
    // program's icon and groups its notices under it.
    const auto id = tp::platform::qt::show_desktop_notice(
        {"trialpilot-run", TP_APP_ID, notice.summary, notice.body, static_cast<std::uint8_t>(notice.urgency),
         replaces},
        std::chrono::seconds(2));
    if (id && *id != 0) (void)tp::cli::keep_shown_notice(kept, {*id, notice.trouble});
  }
  // The notice may have left a bus connection behind, stuck in a call no
  // static teardown could wait out; and a stopped transfer's name lookup may
  // still be running.
  _exit(status);
}

// SIGINT and SIGTERM, from the first instruction to the last: while a run is
// on, they stop it as the window's buttons do; at any other moment (a wait
// for the cookie store's lock, the history being listed) the program ends
// at once.
class StopSignals {
 public:
  // Blocks both before any other thread starts, so only the waiter gets them.
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    std::thread([this] { wait(); }).detach();
  }
  // The run a signal stops from now until `release`.
  void hold(tp::platform::Run* run) {
    const std::lock_guard lock(mutex_);
    run_ = run;
  }
  // From now on a signal ends the program. Returns the signal that stopped
  // the run, 0 when none did.
  int release() {
    const std::lock_guard lock(mutex_);
    run_ = nullptr;
    return received_;
  }

 private:
  void wait() {
    for (;;) {
      int signal = 0;
      if (sigwait(&set_, &signal) != 0) continue;
      const std::lock_guard lock(mutex_);
      if (run_ == nullptr) {
        constexpr char stopped[] = "trialpilot-run: stopped\n";
        (void)!::write(STDERR_FILENO, stopped, sizeof stopped - 1);
        _exit(exit_status::after_signal(signal));
      }
      received_ = signal;
      run_->request_stop();
    }
  }

  sigset_t set_;
  std::mutex mutex_;
  tp::platform::Run* run_ = nullptr;
  int received_ = 0;
};

// Standard output, written to the end: false (and said why) when a write
// failed, so that no line the member counts on went missing unnoticed.
bool output_written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  print_error(std::string("the output could not be written: ") + std::strerror(errno));
  return false;
}

// A run or a check that list page 1 did not reach: why, and what to look at.
int site_unreachable(const std::string& reason) {
  // A refused certificate or a cut answer says what to look at by itself.
  const bool network = reason.starts_with("no answer") || reason.find(" answered HTTP ") != std::string::npos;
  print_error("the site could not be reached: " + reason +
              (network ? "; check the network and the site's address (--site, or site.conf)" : ""));
  return exit_status::unreachable;
}

// A session the site no longer knows, found by a run or by the check.
int session_forgotten(const tp::site::Settings& settings) {
  print_error("the site at " + settings.cookie_site_url +
              " no longer knows the session: log in again with trialpilot, then run this again");
  return exit_status::no_session;
}

// Where the check keeps the pages it found changed, and a run the answer it
// could not read; empty when there is no cache directory.
std::string check_directory() {
  const QString cache = tp::shell::xdg_base_directory("XDG_CACHE_HOME", "/.cache");
  return cache.isEmpty() ? std::string() : QFile::encodeName(cache + QStringLiteral("/TrialPilot/check")).toStdString();
}

// Where to look at a changed site: the check fetches every page a run reads
// but the answer to an application, which is kept instead.
std::string where_to_look(const tp::cli::RunReport& report) {
  if (!report.answers_unread) return "trialpilot-run check tells which marker is missing";
  const tp::cli::SavedPages saved = tp::cli::save_pages(
      {{report.unread_answer, report.unread_answer_url, "apply-answer", ".js"}}, check_directory(), std::time(nullptr));
  if (saved.paths.front().empty()) return "the first of them could not be kept: " + saved.error;
  const std::string path = tp::codepage::printable_text(saved.paths.front());
  return "the first of them is kept in " + path + " (its address in " + path + ".address)";
}

// The summary line's words for the outcome, and the status that goes with it.
int finish_run(const tp::cli::RunReport& report, int signal, const tp::site::ApplyRules& rules,
               const tp::site::Settings& settings) {
  said.succeeded = report.succeeded;
  said.failed = report.failed;
  if (report.reached_max) {
    const std::string made = std::to_string(*rules.max_applications);
    std::fprintf(stderr, "trialpilot-run: %s\n",
                 (rules.dry_run ? "the dry run ended after " + made + " items to apply for"
                                : "the run ended after " + made + " applications")
                     .append(", as max_applications says")
                     .c_str());
  }
  said.summary = std::to_string(report.collected) + " collected, " + std::to_string(report.skipped) +
                 " applied for before, ";
  if (rules.leave_out_any()) said.summary += std::to_string(report.left_out) + " skipped by rules, ";
  said.summary += rules.dry_run ? std::to_string(report.would_apply) + " would be applied for (dry run)"
                                : std::to_string(report.succeeded) + " succeeded, " + std::to_string(report.failed) +
                                      " failed";
  if (signal) said.summary += ", stopped";
  std::fprintf(stderr, "trialpilot-run: %s\n", said.summary.c_str());
  if (report.failed > 0 && report.succeeded == 0 && report.failure_reasons.size() == 1) {
    print_error("every application failed: " + report.failure_reasons.begin()->first);
  }
  if (signal) return exit_status::after_signal(signal);
  if (!report.history_error.empty()) {
    print_error(report.history_error);
    return exit_status::history;
  }
  if (!report.output_error.empty()) {
    print_error("the output could not be written (" + report.output_error +
                "); every application made is in the history: trialpilot-run history");
    return exit_status::output;
  }
  if (report.moved_to_https) print_error(tp::cli::moved_to_https_hint(settings));
  if (!report.unreachable.empty()) return site_unreachable(report.unreachable);
  if (report.session_refused) return session_forgotten(settings);
  if (!report.site_changed.empty()) {
    print_error("the site's pages no longer look as expected (" + report.site_changed + "); " + where_to_look(report));
    return exit_status::site_changed;
  }
  // An item page that did not come is no work done, whatever the rules
  // made of it.
  if (report.pages_missing > 0) {
    print_error(std::to_string(report.pages_missing) +
                (report.pages_missing == 1 ? " item page" : " item pages") +
                " did not come, so nothing is known of those items (see their lines)");
  }
  return report.failed > 0 || report.pages_missing > 0 ? exit_status::some_failed : exit_status::done;
}

// The history opened read-write for a run; its rows from before sites were
// recorded are the built-in site's.
std::string site_of_older_rows() { return tp::site::built_in_settings().cookie_site_url; }

// The settings the options name with the file's [run] section, or an
// error line.
std::variant<tp::shell::SiteChoice, std::string> chosen_settings(const tp::cli::RunOptions& options) {
  tp::shell::StartOptions site_options;
  site_options.site = options.site;
  site_options.config = options.config;
  return tp::shell::choose_site(site_options, tp::shell::default_site_config_path());
}

int print_history(const tp::cli::RunOptions& options) {
  const std::string path = tp::shell::history_path();
  // Looking must not create one.
  if (!QFileInfo::exists(QFile::decodeName(path.c_str()))) {
    if (!options.json) std::fprintf(stderr, "trialpilot-run: no application has been made yet\n");
    return exit_status::done;
  }
  try {
    const tp::history::ApplicationHistory history(path, site_of_older_rows(), tp::history::HistoryAccess::read_only);
    auto records = history.all(tp::cli::history_site(options));
    if (options.failed_only) std::erase_if(records, [](const tp::history::ApplicationRecord& r) { return r.succeeded; });
    if (options.json) {
      for (const auto& r : records) std::fputs(tp::cli::json_line(r).c_str(), stdout);
    } else {
      // A terminal gets a table of its width; a pipe, every field whole.
      const bool on_terminal = isatty(STDOUT_FILENO) != 0;
      winsize size{};
      const int columns = on_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
      const std::size_t width = tp::cli::table_width(columns, std::getenv("COLUMNS"));
      std::fputs(tp::cli::history_table(records, width, on_terminal).c_str(), stdout);
    }
  } catch (const tp::history::HistoryError& e) {
    print_error(e.what());
    return exit_status::history;
  }
  return output_written() ? exit_status::done : exit_status::output;
}

// The member's session from the cookie store, or nullopt (and said why).
std::optional<std::string> member_session(tp::platform::CookieStore& store, const tp::site::Settings& settings) {
  std::string session = tp::web::read_site_cookies(&store, settings.cookie_site_url);
  if (tp::web::has_cookie(session, settings.session_cookie)) return session;
  // A session kept for https only: the member logged in on the site's https
  // pages, and the settings still say http.
  if (settings.cookie_site_url.starts_with("http://") &&
      tp::web::has_cookie(tp::web::read_site_cookies(&store, "https" + settings.cookie_site_url.substr(4)),
                          settings.session_cookie)) {
    print_error(tp::cli::moved_to_https_hint(settings));
  }
  print_error("not logged in at " + settings.cookie_site_url + ": log in once with trialpilot, then run this again");
  return std::nullopt;
}

// The check's pages, printed; a page missing a marker saved for the member.
int check_pages(const tp::cli::RunOptions& options, const tp::site::Settings& settings, tp::platform::Run& run) {
  const tp::site::SiteCheck check =
      tp::site::check_site(settings, tp::site::query_of(tp::cli::query_choices(options)), run.token());
  if (run.stop_requested()) return 0;
  if (check.unreachable()) {
    if (check.moved_to_https()) print_error(tp::cli::moved_to_https_hint(settings));
    return site_unreachable(check.pages.empty() ? tp::cli::unreachable_reason(settings.list_host, 0)
                                                : tp::cli::unreachable_reason(settings.list_host,
                                                                              check.pages.front().status,
                                                                              check.pages.front().failure));
  }
  if (check.moved_to_https()) print_error(tp::cli::moved_to_https_hint(settings));
  // Told first: a forgotten session empties the item pages' keys, which is
  // no changed page, and nothing is kept of them.
  if (check.session_unknown) return session_forgotten(settings);
  const tp::cli::SavedPages saved = tp::cli::save_changed_pages(check, check_directory(), std::time(nullptr));
  std::fputs((options.json ? tp::cli::check_json(check, saved) : tp::cli::check_text(check, saved)).c_str(), stdout);
  if (!saved.error.empty()) print_error("a page could not be saved: " + saved.error);
  for (const std::string& line : tp::cli::pages_not_come(check)) print_error("the check is not complete: " + line);
  if (!check.all_found()) return exit_status::site_changed;
  return check.some_page_missing() ? exit_status::unreachable : exit_status::done;
}

// `check`: list page 1 of the window's start choices and one item of each
// kind listed there, GET only; nothing is applied for or recorded.
int check_site(const tp::cli::RunOptions& options, const tp::site::Settings& settings, StopSignals& stop_signals) {
  tp::platform::qt::PersistentCookieStore store(tp::shell::cookie_store_path());
  const auto session = member_session(store, settings);
  if (!session) return exit_status::no_session;
  tp::web::session_cookies().set(*session, tp::web::read_secure_cookie_names(&store, settings.cookie_site_url));
  // The list page through the store, as a collection fetches it.
  tp::platform::set_system_cookie_store(&store);
  tp::platform::install_curl_transport();
  tp::platform::set_trusted_authorities(settings.ca_file);
  tp::platform::Run run;
  stop_signals.hold(&run);
  const int status = check_pages(options, settings, run);
  const int signal = stop_signals.release();
  tp::platform::set_system_cookie_store(nullptr);
  return signal ? exit_status::after_signal(signal) : status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone (`| head -c1`) makes a write fail, which the
  // program tells as status 6 after its summary, instead of ending it
  // silently with 141.
  std::signal(SIGPIPE, SIG_IGN);
  static StopSignals stop_signals;

  const auto parsed = tp::cli::parse_run_options(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    print_error(*error);
    std::fprintf(stderr, "Try 'trialpilot-run --help'.\n");
    return exit_status::usage;
  }
  const tp::cli::RunOptions& options = std::get<tp::cli::RunOptions>(parsed);
  if (options.help) {
    std::fputs(tp::cli::run_usage_text().c_str(), stdout);
    return output_written() ? exit_status::done : exit_status::output;
  }
  if (options.version) {
    std::printf("trialpilot-run %s\nlibcurl %s\n", TP_VERSION, tp::platform::libcurl_version());
    return output_written() ? exit_status::done : exit_status::output;
  }
  // Not a guess at a place of their own for the member's files.
  if (const auto problem = tp::shell::data_files_problem()) {
    print_error(*problem);
    return exit_status::usage;
  }
  QCoreApplication::setApplicationName(QStringLiteral("TrialPilot"));
  if (options.command == tp::cli::Command::history) return print_history(options);

  const auto chosen = chosen_settings(options);
  if (const auto* error = std::get_if<std::string>(&chosen)) {
    print_error(*error);
    return exit_status::usage;
  }
  const tp::shell::SiteChoice& choice = std::get<tp::shell::SiteChoice>(chosen);
  const tp::site::Settings& settings = choice.settings;
  if (options.command == tp::cli::Command::check) {
    int status = check_site(options, settings, stop_signals);
    if (!output_written() && status == exit_status::done) status = exit_status::output;
    std::fflush(nullptr);
    _exit(status);
  }

  const auto file_rules = tp::cli::file_rules(choice.run_section, choice.run_section_origin);
  if (const auto* error = std::get_if<std::string>(&file_rules)) {
    print_error(*error);
    end_run(options, exit_status::usage);
  }
  const tp::site::ApplyRules rules =
      tp::cli::rules_of(std::get<tp::cli::GivenRules>(file_rules), options.rules, options.dry_run);

  int status = 0;
  {
    tp::platform::qt::PersistentCookieStore store(tp::shell::cookie_store_path());
    const auto session = member_session(store, settings);
    if (!session) end_run(options, exit_status::no_session);
    std::optional<tp::history::ApplicationHistory> history;
    try {
      // A dry run records nothing: it only reads what was applied for, and
      // creates and upgrades nothing.
      const std::string path = tp::shell::history_path();
      if (!options.dry_run) {
        history.emplace(path, site_of_older_rows());
      } else if (QFileInfo::exists(QFile::decodeName(path.c_str()))) {
        history.emplace(path, site_of_older_rows(), tp::history::HistoryAccess::read_only);
      }
    } catch (const tp::history::HistoryError& e) {
      print_error(e.what());
      end_run(options, exit_status::history);
    }
    tp::web::session_cookies().set(*session, tp::web::read_secure_cookie_names(&store, settings.cookie_site_url));
    tp::platform::set_system_cookie_store(&store);
    tp::platform::install_curl_transport();
    tp::platform::set_trusted_authorities(settings.ca_file);

    tp::platform::Run run;
    stop_signals.hold(&run);
    tp::cli::ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0);
    tp::cli::RunOutput output;
    output.json = options.json;
    output.progress = &progress;
    const tp::cli::RunReport report =
        tp::cli::unattended_run(options, rules, settings, history ? &*history : nullptr, run, output);
    // From here on, the summary and the cookie store's last save (which may
    // wait for another program's lock), a signal ends the program at once.
    status = finish_run(report, stop_signals.release(), rules, settings);
    tp::platform::set_system_cookie_store(nullptr);
  }
  // A run stopped by its output has said so already; any other end says so
  // too, and only a success becomes status 6 by it.
  if (status != exit_status::output && !output_written() && status == exit_status::done) {
    status = exit_status::output;
  }
  end_run(options, status);
}

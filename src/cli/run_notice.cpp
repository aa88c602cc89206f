#include "cli/run_notice.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/exit_status.h"
#include "codepage/printable_text.h"

namespace tp::cli {
namespace {

// Every application refused is told as such: the same refusal for each says
// the account, the site or the program needs a look.
bool every_application_failed(const RunEnd& end) {
  return end.status == exit_status::some_failed && end.succeeded == 0 && end.failed > 0;
}

std::string headline(const RunEnd& end) {
  if (every_application_failed(end)) return "Every application failed";
  const exit_status::ExitStatus* status = exit_status::find(end.status);
  return std::string(status ? status->headline : exit_status::failed_headline);
}

// Whether the member has something to mend or look at.
Urgency urgency(const RunEnd& end) {
  if (end.status == exit_status::done) return Urgency::normal;
  // Some applications refused is the site's answer to a run that worked.
  // None taken is not.
  if (end.status == exit_status::some_failed && !every_application_failed(end)) return Urgency::normal;
  return Urgency::critical;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

constexpr std::size_t max_trouble = 200;

}  // namespace

RunNotice run_notice(const RunEnd& end) {
  RunNotice notice;
  notice.summary = headline(end);
  // Why first: it is what the member acts on; the counts follow. Piece by
  // piece: GCC 12 at -O3 warns falsely on "lit" + string.
  if (end.status != exit_status::done && !end.reason.empty()) notice.body = codepage::printable_text(end.reason);
  if (!end.summary_line.empty()) {
    if (!notice.body.empty()) notice.body += '\n';
    notice.body += codepage::printable_text(end.summary_line);
  }
  notice.urgency = urgency(end);
  if (end.status != exit_status::done) notice.trouble = notice.summary;
  return notice;
}

std::uint32_t replaced_notice(const std::optional<ShownNotice>& last, const RunNotice& notice) {
  if (!last || notice.trouble.empty() || last->trouble != notice.trouble) return 0;
  return last->id;
}

std::string shown_notice_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return {};
  std::string path = runtime;
  if (!path.ends_with('/')) path += '/';
  return path + "trialpilot-run.notice";
}

// "<id>\n<trouble>\n": an id of 1 to 4294967295, a trouble of printable
// ASCII.
std::optional<ShownNotice> read_shown_notice(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Not blocking on a pipe put there, not reading through a link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  char buffer[2 * max_trouble];
  ssize_t size = -1;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
    do {
      size = ::read(fd, buffer, sizeof buffer);
    } while (size < 0 && errno == EINTR);
  }
  ::close(fd);
  if (size <= 0) return std::nullopt;
  const std::string_view text(buffer, static_cast<std::size_t>(size));
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || first_end == 0 || first_end > 10) return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : text.substr(0, first_end)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id == 0 || id > 0xFFFFFFFFu) return std::nullopt;
  const std::string_view rest = text.substr(first_end + 1);
  const std::size_t second_end = rest.find('\n');
  if (second_end == std::string_view::npos || second_end > max_trouble || second_end + 1 != rest.size()) {
    return std::nullopt;
  }
  ShownNotice shown{static_cast<std::uint32_t>(id), std::string(rest.substr(0, second_end))};
  for (const char c : shown.trouble) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  }
  return shown;
}

bool keep_shown_notice(const std::string& path, const ShownNotice& notice) {
  if (path.empty() || notice.id == 0 || notice.trouble.size() > max_trouble) return false;
  for (const char c : notice.trouble) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  // A new file of our own (0600, created, never opened through a link),
  // then renamed over the old: a link in its place is replaced, not followed.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  std::string text = std::to_string(notice.id);
  text += '\n';
  text += notice.trouble;
  text += '\n';
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, text);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace tp::cli

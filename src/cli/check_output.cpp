/*
 * Turns the result of a site check into text, JSON or saved files. Saving runs in one direction:
 * the pages to keep are given a word and an extension, the check directory is opened and vetted
 * once, and each page is written together with its address file through that one descriptor. Only
 * then is the directory listed and pruned, so the new pages count towards the number kept. The
 * reports take the saved paths by page index, so saving has to come before them if the paths are
 * to show.
 */
#include "cli/check_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>

#include "cli/outcome_output.h"
#include "codepage/codepage.h"
#include "codepage/printable_text.h"

namespace tp::cli {
namespace {

using codepage::printable_text;

// The list page has no kind to name. Two places build on this wording: file names through
// file_word and the lines of pages_not_come, so a change here changes both.
std::string heading(const site::PageCheck& page) {
  std::string text = site::page_name(page.page);
  if (page.page != site::CheckedPage::list_page) text += std::string(", ") + site::kind_name(page.kind);
  return text;
}

// For a file name: "item-page-brand".
std::string file_word(const site::PageCheck& page) {
  // "item page, brand" first becomes "item-page,-brand", then loses its comma: "item-page-brand".
  std::string word = heading(page);
  std::replace(word.begin(), word.end(), ' ', '-');
  word.erase(std::remove(word.begin(), word.end(), ','), word.end());
  return word;
}

const char* extension(site::CheckedPage page) {
  switch (page) {
    case site::CheckedPage::list_page:
    case site::CheckedPage::item_page: return ".html";
    case site::CheckedPage::data_record: return ".json";
    case site::CheckedPage::picture: return ".picture";
  }
  // Reached only by a value outside the enumerators; with no default case, a compiler can warn
  // when a new kind of page is not handled above.
  return "";
}

std::string status_text(const site::PageCheck& page) {
  // Status 0 stands for no HTTP answer at all. The failure text is made printable here because
  // this string goes straight into the text report.
  if (page.status != 0) return "HTTP " + std::to_string(page.status);
  return page.failure.empty() ? "no answer" : "no answer: " + printable_text(page.failure);
}

// Why a page did not come, in the transport's words when it gave some.
std::string why_not_come(const site::PageCheck& page) {
  // Returned raw, unlike status_text: pages_not_come makes it printable and check_json escapes it,
  // so cleaning it here would do the work twice.
  if (page.status != 0) return "HTTP " + std::to_string(page.status);
  return page.failure.empty() ? "no answer" : page.failure;
}

int missing_markers(const site::SiteCheck& check) {
  int n = 0;
  for (const auto& page : check.pages) {
    // The markers of a page that did not arrive say nothing about the site, so they are not
    // counted; such a page is reported as not come instead.
    if (!page.arrived()) continue;
    for (const auto& m : page.markers) n += !m.found;
  }
  return n;
}

// Reads errno as it stands, so call it before any other system call can change the value.
std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Both the writing of names and the parsing of them for pruning use these two. With either
// changed, files saved under the old form would no longer be recognised and would stay.
constexpr std::string_view address_suffix = ".address";
constexpr std::string_view saved_prefix = "tp-check-";

// Each missing directory above `path`, private; the last one is the caller's.
bool make_parents(const std::string& path, std::string& error) {
  // The search starts at 1 to pass over the root slash. For "/home/a/.cache/x" it makes "/home",
  // "/home/a" and "/home/a/.cache" in turn. One that exists already is no error.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = error_text(part) + ": no page was saved";
      return false;
    }
  }
  return true;
}

// The check directory, opened without following a link at its place and
// refused unless it is a directory of the member's; -1 and `error` when not.
int open_check_directory(const std::string& path, std::string& error) {
  if (!make_parents(path, error)) return -1;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = error_text(path) + ": no page was saved";
    return -1;
  }
  // Everything later works relative to this descriptor, so files land in the directory that was
  // checked even if its path is renamed or replaced meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Kept aside because the lstat below may overwrite errno; it is put back before error_text
    // reads it.
    const int open_error = errno;
    struct stat st {};
    // Asked only to word the message: the open has already failed, whatever this finds.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      error = path + " is a symbolic link, not a directory: no page was saved (remove the link, and the next check "
                     "makes the directory)";
    } else if (open_error == ENOTDIR) {
      error = path + " is not a directory: no page was saved (move it away, and the next check makes the directory)";
    } else {
      errno = open_error;
      error = error_text(path) + ": no page was saved";
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = error_text(path) + ": no page was saved";
    ::close(fd);
    return -1;
  }
  // The owner is checked before the mode is touched, so another user's directory is refused
  // without being changed. For the member's own, 0755 is tightened to 0700, and a mode already
  // 0700 is left alone.
  if (st.st_uid != ::geteuid()) {
    error = path + " is not your own directory (its owner is user " + std::to_string(st.st_uid) +
            "): no page was saved";
    ::close(fd);
    return -1;
  }
  // The member's session pages: the member's alone. On the directory opened,
  // never on what a name points to.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    error = error_text(path) + ": no page was saved";
    ::close(fd);
    return -1;
  }
  return fd;
}

// A new file of the member's only in `dir`, never one that was there nor
// through a link; on failure none is left.
bool write_new_file(int dir, const std::string& directory, const std::string& name, std::string_view bytes,
                    std::string& error) {
  // O_EXCL makes the call fail if the name exists in any form. That is also why the unlink at the
  // end can remove only a file created here.
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = error_text(directory + "/" + name);
    return false;
  }
  // The umask can take bits away from the mode given to openat; this sets exactly 0600.
  bool ok = ::fchmod(fd, 0600) == 0;
  // A write may take only part of the bytes: of 10, if 4 go out, the view shrinks to the last 6
  // and the loop goes on. Empty input writes nothing and still leaves a valid empty file.
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) error = error_text(directory + "/" + name);
  // Some file systems report a failed write only at close, so this counts as a failure too. An
  // earlier error keeps its own message.
  if (::close(fd) != 0 && ok) {
    error = error_text(directory + "/" + name);
    ok = false;
  }
  if (!ok) ::unlinkat(dir, name.c_str(), 0);
  return ok;
}

// Any failure to open the listing gives an empty list, which makes pruning remove nothing.
std::vector<CheckDirectoryEntry> list_directory(int dir) {
  std::vector<CheckDirectoryEntry> entries;
  // closedir closes the descriptor its stream owns, so the stream gets a duplicate and the
  // caller's `dir` stays usable for the removals.
  const int listed = ::dup(dir);
  if (listed < 0) return entries;
  DIR* stream = ::fdopendir(listed);
  if (!stream) {
    ::close(listed);
    return entries;
  }
  while (const dirent* entry = ::readdir(stream)) {
    struct stat st {};
    // An entry that vanished since it was read is passed over. A link is described as itself, so
    // it is not a regular file even when it points to one.
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({entry->d_name, st.st_uid, S_ISREG(st.st_mode)});
  }
  ::closedir(stream);
  return entries;
}

// A page's name parsed for its age and its order among pages of the same second.
struct SavedName {
  std::time_t time;
  unsigned long pid;
  unsigned long number;
  bool operator<(const SavedName& other) const {
    return std::tie(time, pid, number) < std::tie(other.time, other.pid, other.number);
  }
};

// Reads `count` digits (or, count 0, one or more) at `at` into `value`.
bool digits(std::string_view name, std::size_t& at, std::size_t count, unsigned long& value) {
  const std::size_t start = at;
  value = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && (count == 0 || at - start < count)) {
    // Stopping at a tenth digit keeps the value at 999999999 or less, which fits an unsigned long
    // of any size.
    if (at - start >= 9) return false;  // no number of ours is that long
    value = value * 10 + static_cast<unsigned long>(name[at] - '0');
    ++at;
  }
  // `at` may have moved even when this is false, so a caller must give up on the name, as
  // saved_name does. With count 4, "202T" fails after three digits.
  return count == 0 ? at > start : at - start == count;
}

bool expect(std::string_view name, std::size_t& at, char c) {
  if (at >= name.size() || name[at] != c) return false;
  ++at;
  return true;
}

// "tp-check-YYYYmmddTHHMMSSZ-PID-N-what": this program's, a time that is one.
std::optional<SavedName> saved_name(std::string_view name) {
  // An address file starts with the same prefix; without the second test it would be taken for a
  // page and use up a place among those kept.
  if (!name.starts_with(saved_prefix) || name.ends_with(address_suffix)) return std::nullopt;
  std::size_t at = saved_prefix.size();
  unsigned long year, month, day, hour, minute, second, pid, number;
  // The order of the calls is the format, as each moves `at` on.
  // "tp-check-20240102T030405Z-812-03-item-page-brand.html" gives process 812 and number 3. The
  // last test refuses a name with nothing after the final dash.
  if (!digits(name, at, 4, year) || !digits(name, at, 2, month) || !digits(name, at, 2, day) ||
      !expect(name, at, 'T') || !digits(name, at, 2, hour) || !digits(name, at, 2, minute) ||
      !digits(name, at, 2, second) || !expect(name, at, 'Z') || !expect(name, at, '-') || !digits(name, at, 0, pid) ||
      !expect(name, at, '-') || !digits(name, at, 0, number) || !expect(name, at, '-') || at >= name.size()) {
    return std::nullopt;
  }
  // Second 60 is allowed for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0: January 2024 is 124 and 0.
  parts.tm_year = static_cast<int>(year) - 1900;
  parts.tm_mon = static_cast<int>(month) - 1;
  parts.tm_mday = static_cast<int>(day);
  parts.tm_hour = static_cast<int>(hour);
  parts.tm_min = static_cast<int>(minute);
  parts.tm_sec = static_cast<int>(second);
  // timegm reads the parts as UTC, matching the gmtime_r stamp in save_pages; mktime would shift
  // each age by the local time zone.
  return SavedName{::timegm(&parts), pid, number};
}

}  // namespace

std::vector<std::string> saved_pages_to_remove(const std::vector<CheckDirectoryEntry>& entries, uid_t member,
                                               std::time_t now, const std::vector<std::string>& printed, int keep,
                                               std::time_t grace) {
  const auto mine = [member](const CheckDirectoryEntry& e) { return e.regular_file && e.owner == member; };
  // Holds pointers into `entries`, and the set below holds views of its names, so both are good
  // only while `entries` is unchanged.
  std::vector<std::pair<SavedName, const CheckDirectoryEntry*>> pages;
  std::set<std::string_view> addresses;
  for (const CheckDirectoryEntry& e : entries) {
    if (!mine(e)) continue;
    if (e.name.ends_with(address_suffix)) {
      addresses.insert(e.name);
    } else if (const auto parsed = saved_name(e.name)) {
      pages.emplace_back(*parsed, &e);
    }
  }
  // Newest first.
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  std::vector<std::string> remove;
  // A negative `keep` counts as 0; cast directly, it would become a huge number and nothing would
  // be removed.
  const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
  // With 12 pages and keep 10, only places 10 and 11, the two oldest, are looked at. One spared by
  // its age or by `printed` is simply passed over; no newer page goes in its stead.
  for (std::size_t i = kept; i < pages.size(); ++i) {
    const auto& [when, entry] = pages[i];
    // With a positive grace, a page stamped later than `now` has a negative age and so stays as
    // well.
    if (now - when.time < grace) continue;
    if (std::find(printed.begin(), printed.end(), entry->name) != printed.end()) continue;
    remove.push_back(entry->name);
    std::string address = entry->name + std::string(address_suffix);
    if (addresses.contains(address)) remove.push_back(std::move(address));
  }
  return remove;
}

SavedPages save_pages(const std::vector<PageToSave>& pages, const std::string& directory, std::time_t now,
                      int keep) {
  SavedPages saved;
  // Sized before any early return, so a caller can look up every page by its index; an empty path
  // means not saved.
  saved.paths.resize(pages.size());
  // With nothing to save, the directory is neither made nor pruned.
  const bool any = std::any_of(pages.begin(), pages.end(), [](const PageToSave& p) { return !p.word.empty(); });
  if (!any) return saved;
  if (directory.empty()) {
    saved.error = "there is no cache directory: set HOME (or XDG_CACHE_HOME) to an absolute directory";
    return saved;
  }
  const int dir = open_check_directory(directory, saved.error);
  if (dir < 0) return saved;
  std::tm parts{};
  // This stamp stays if the time cannot be broken into parts. Its month 00 is refused by
  // saved_name, so pages named with it are not pruned.
  char stamp[32] = "00000000T000000Z";
  if (gmtime_r(&now, &parts) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  std::vector<std::string> printed;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageToSave& page = pages[i];
    if (page.word.empty()) continue;
    std::string index = std::to_string(i);  // not "lit" + string: GCC 12 at -O3 warns falsely on it
    // Two digits at least: 3 becomes "03" and 12 stays. The index is the page's place in `pages`,
    // so skipped pages leave gaps, and it keeps two pages with the same word apart.
    if (i < 10) index.insert(0, 1, '0');
    std::string name(saved_prefix);
    name.append(stamp).append(1, '-').append(std::to_string(::getpid())).append(1, '-').append(index);
    name.append(1, '-').append(page.word).append(page.extension);
    const std::string address = name + std::string(address_suffix);
    std::string error;
    if (write_new_file(dir, directory, name, page.bytes, error)) {
      // A page and its address are kept together or not at all: if the address cannot be written,
      // the page just saved is removed, and no path is recorded.
      if (write_new_file(dir, directory, address, codepage::gbk_to_utf8(page.address) + "\n", error)) {
        saved.paths[i] = directory + "/" + name;
        printed.push_back(name);
      } else {
        ::unlinkat(dir, name.c_str(), 0);
      }
    }
    // Only the first failure is reported, and the loop goes on to the remaining pages.
    if (!error.empty() && saved.error.empty()) saved.error = error;
  }
  // `printed` shields the pages of this call even when there are more of them than `keep`.
  for (const std::string& name : saved_pages_to_remove(list_directory(dir), ::geteuid(), now, printed, keep)) {
    // Looked at again just before: only a plain file of the member's goes.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
      ::unlinkat(dir, name.c_str(), 0);
    }
  }
  ::close(dir);
  return saved;
}

SavedPages save_changed_pages(const site::SiteCheck& check, const std::string& directory, std::time_t now,
                              int keep) {
  // One slot per page of the check, so the paths returned line up with check.pages. A page that
  // misses no marker leaves its slot with an empty word, which save_pages skips.
  std::vector<PageToSave> pages(check.pages.size());
  for (std::size_t i = 0; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    if (!page.missing_marker()) continue;
    pages[i] = {page.body, page.address, file_word(page), extension(page.page)};
  }
  return save_pages(pages, directory, now, keep);
}

std::vector<std::string> pages_not_come(const site::SiteCheck& check) {
  std::vector<std::string> lines;
  // Starts at 1: the first page is left out of these lines.
  for (std::size_t i = 1; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    if (!page.arrived()) lines.push_back("the " + heading(page) + " did not come (" + printable_text(why_not_come(page)) + ")");
  }
  return lines;
}

std::string check_text(const site::SiteCheck& check, const SavedPages& saved) {
  std::string out;
  for (std::size_t i = 0; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    // The address is held in GBK, so it is converted before it is made printable.
    out += heading(page) + "  " + printable_text(codepage::gbk_to_utf8(page.address)) + "  (" + status_text(page) +
           (page.arrived() ? ")\n" : ": not checked)\n");
    for (const site::MarkerCheck& m : page.markers) {
      std::string line = std::string("  ") + (m.found ? "found  " : "MISSING") + "  " + m.name;
      if (!m.value.empty()) line += std::string(std::max<std::size_t>(2, 18 - m.name.size()), ' ') + printable_text(m.value);
      out += line + "\n";
    }
    // The bounds test lets a caller that saved nothing pass an empty SavedPages.
    if (i < saved.paths.size() && !saved.paths[i].empty()) {
      out += "  saved    " + printable_text(saved.paths[i]) + " (its address in " + printable_text(saved.paths[i]) +
             std::string(address_suffix) + ")\n";
    }
  }
  // A missing marker outranks a page that did not come: with one of each, the closing line tells
  // of the missing marker, and the absent page shows only in its own heading.
  const int missing = missing_markers(check);
  if (missing > 0) {
    out += std::to_string(missing) + (missing == 1 ? " marker" : " markers") +
           " missing: the site's pages no longer look as this program reads them\n";
  } else if (check.some_page_missing()) {
    out += "a page did not come: the check is not complete\n";
  } else {
    out += "every marker found: the site's pages look as this program reads them\n";
  }
  return out;
}

std::string check_json(const site::SiteCheck& check, const SavedPages& saved) {
  const int missing = missing_markers(check);
  // The same ranking as in check_text, so the two forms agree: one missing marker and one absent
  // page give "changed" with missing 1.
  const char* outcome = missing > 0 ? "changed" : check.some_page_missing() ? "incomplete" : "found";
  std::string out = "{\"outcome\":" + json_string(outcome) + ",\"missing\":" + std::to_string(missing) +
                    ",\"blocks\":" + std::to_string(check.blocks) + ",\"pages\":[";
  for (std::size_t i = 0; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    if (i > 0) out += ",";
    // Each key is written for every page, with null where it does not apply, such as the kind of a
    // list page or the failure of one that arrived.
    out += "{\"page\":" + json_string(site::page_name(page.page)) + ",\"kind\":" +
           (page.page == site::CheckedPage::list_page ? std::string("null") : json_string(site::kind_name(page.kind))) +
           ",\"address\":" + json_string(codepage::gbk_to_utf8(page.address)) + ",\"http\":" + std::to_string(page.status) +
           ",\"arrived\":" + (page.arrived() ? "true" : "false") +
           ",\"failure\":" + (page.arrived() ? std::string("null") : json_string(why_not_come(page))) + ",\"saved\":";
    const bool was_saved = i < saved.paths.size() && !saved.paths[i].empty();
    out += was_saved ? json_string(saved.paths[i]) : std::string("null");
    out += ",\"markers\":[";
    for (std::size_t j = 0; j < page.markers.size(); ++j) {
      const site::MarkerCheck& m = page.markers[j];
      if (j > 0) out += ",";
      // An empty value is written as "" here, while the text form leaves it out.
      out += "{\"name\":" + json_string(m.name) + ",\"found\":" + (m.found ? "true" : "false") +
             ",\"value\":" + json_string(m.value) + "}";
    }
    out += "]}";
  }
  out += "]";
  // This key is present only when saving failed, so a script must test for it rather than expect
  // null.
  if (!saved.error.empty()) out += ",\"save_error\":" + json_string(saved.error);
  return out + "}\n";
}

}  // namespace tp::cli

#include "cli/check_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/outcome_output.h"
#include "codepage/codepage.h"

namespace tp::cli {
namespace {

std::string heading(const site::PageCheck& page) {
  std::string text = site::page_name(page.page);
  if (page.page != site::CheckedPage::list_page) text += std::string(", ") + site::kind_name(page.kind);
  return text;
}

// For a file name: "item-page-brand".
std::string file_word(const site::PageCheck& page) {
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
  return "";
}

std::string status_text(const site::PageCheck& page) {
  if (page.status != 0) return "HTTP " + std::to_string(page.status);
  return page.failure.empty() ? "no answer" : "no answer: " + printable(page.failure);
}

int missing_markers(const site::SiteCheck& check) {
  int n = 0;
  for (const auto& page : check.pages) {
    if (!page.arrived()) continue;
    for (const auto& m : page.markers) n += !m.found;
  }
  return n;
}

std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Each missing directory of `path`, private.
bool make_directories(const std::string& path, std::string& error) {
  for (std::size_t at = 1;; ++at) {
    at = path.find('/', at);
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = error_text(part);
      return false;
    }
    if (at == std::string::npos) break;
  }
  if (::chmod(path.c_str(), 0700) != 0) {
    error = error_text(path);
    return false;
  }
  return true;
}

// A new file of the member's only, never one that was there.
bool write_new_file(const std::string& path, std::string_view bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = error_text(path);
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) error = error_text(path);
  if (::close(fd) != 0 && ok) {
    error = error_text(path);
    ok = false;
  }
  return ok;
}

constexpr std::string_view address_suffix = ".address";

// A page this program saved: "YYYYmmdd-HHMMSS-…", not its address file.
bool is_saved_page(std::string_view name) {
  if (name.size() < 16 || name.ends_with(address_suffix)) return false;
  for (std::size_t i = 0; i < 15; ++i) {
    const bool dash = i == 8;
    if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
  }
  return name[15] == '-';
}

void keep_newest(const std::string& directory, int keep) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return;
  std::vector<std::string> pages;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_saved_page(entry->d_name)) pages.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(pages.begin(), pages.end());
  const std::size_t kept = static_cast<std::size_t>(std::max(keep, 0));
  for (std::size_t i = 0; i + kept < pages.size(); ++i) {
    const std::string path = directory + "/" + pages[i];
    ::unlink(path.c_str());
    ::unlink((path + std::string(address_suffix)).c_str());
  }
}

}  // namespace

SavedPages save_changed_pages(const site::SiteCheck& check, const std::string& directory, std::time_t now,
                              int keep) {
  SavedPages saved;
  saved.paths.resize(check.pages.size());
  const bool any = std::any_of(check.pages.begin(), check.pages.end(),
                               [](const site::PageCheck& p) { return p.missing_marker(); });
  if (!any) return saved;
  if (directory.empty()) {
    saved.error = "there is no cache directory: set HOME (or XDG_CACHE_HOME) to an absolute directory";
    return saved;
  }
  if (!make_directories(directory, saved.error)) return saved;
  std::tm parts{};
  char stamp[32] = "00000000-000000";
  if (localtime_r(&now, &parts) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  for (std::size_t i = 0; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    if (!page.missing_marker()) continue;
    std::string index = std::to_string(i);  // not "lit" + string: GCC 12 at -O3 warns falsely on it
    if (i < 10) index.insert(0, 1, '0');
    const std::string path = directory + "/" + stamp + "-" + std::to_string(::getpid()) + "-" + index + "-" +
                             file_word(page) + extension(page.page);
    std::string error;
    if (write_new_file(path, page.body, error) &&
        write_new_file(path + std::string(address_suffix), codepage::gbk_to_utf8(page.address) + "\n", error)) {
      saved.paths[i] = path;
    } else if (saved.error.empty()) {
      saved.error = error;
    }
  }
  keep_newest(directory, keep);
  return saved;
}

std::string check_text(const site::SiteCheck& check, const SavedPages& saved) {
  std::string out;
  for (std::size_t i = 0; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    out += heading(page) + "  " + printable(codepage::gbk_to_utf8(page.address)) + "  (" + status_text(page) +
           (page.arrived() ? ")\n" : ": not checked)\n");
    for (const site::MarkerCheck& m : page.markers) {
      std::string line = std::string("  ") + (m.found ? "found  " : "MISSING") + "  " + m.name;
      if (!m.value.empty()) line += std::string(std::max<std::size_t>(2, 18 - m.name.size()), ' ') + printable(m.value);
      out += line + "\n";
    }
    if (i < saved.paths.size() && !saved.paths[i].empty()) {
      out += "  saved    " + printable(saved.paths[i]) + " (its address in " + printable(saved.paths[i]) +
             std::string(address_suffix) + ")\n";
    }
  }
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
  const char* outcome = missing > 0 ? "changed" : check.some_page_missing() ? "incomplete" : "found";
  std::string out = "{\"outcome\":" + json_string(outcome) + ",\"missing\":" + std::to_string(missing) +
                    ",\"blocks\":" + std::to_string(check.blocks) + ",\"pages\":[";
  for (std::size_t i = 0; i < check.pages.size(); ++i) {
    const site::PageCheck& page = check.pages[i];
    if (i > 0) out += ",";
    out += "{\"page\":" + json_string(site::page_name(page.page)) + ",\"kind\":" +
           (page.page == site::CheckedPage::list_page ? std::string("null") : json_string(site::kind_name(page.kind))) +
           ",\"address\":" + json_string(codepage::gbk_to_utf8(page.address)) + ",\"http\":" + std::to_string(page.status) +
           ",\"arrived\":" + (page.arrived() ? "true" : "false") + ",\"saved\":";
    const bool was_saved = i < saved.paths.size() && !saved.paths[i].empty();
    out += was_saved ? json_string(saved.paths[i]) : std::string("null");
    out += ",\"markers\":[";
    for (std::size_t j = 0; j < page.markers.size(); ++j) {
      const site::MarkerCheck& m = page.markers[j];
      if (j > 0) out += ",";
      out += "{\"name\":" + json_string(m.name) + ",\"found\":" + (m.found ? "true" : "false") +
             ",\"value\":" + json_string(m.value) + "}";
    }
    out += "]}";
  }
  out += "]";
  if (!saved.error.empty()) out += ",\"save_error\":" + json_string(saved.error);
  return out + "}\n";
}

}  // namespace tp::cli

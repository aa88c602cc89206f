// What `trialpilot-run check` tells: a line per marker as text, or one JSON
// object; and the pages missing a marker, kept for the member to look at.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "site/site_check.h"

namespace tp::cli {

// How many saved pages the check directory keeps; older ones go.
inline constexpr int saved_pages_kept = 10;
// A saved page younger than this is kept whatever the count: a check running
// at the same moment may have just printed its name. No lock is needed, and
// so no check waits for another, and none removes what another has printed
// the moment it printed it.
inline constexpr std::time_t saved_page_grace_seconds = 60;

struct SavedPages {
  // Per page of the check, the file it was saved as; empty when it was not.
  std::vector<std::string> paths;
  std::string error;  // why a page could not be saved; the rest were
};

// An entry of the check directory, as pruning sees it.
struct CheckDirectoryEntry {
  std::string name;
  uid_t owner = 0;
  bool regular_file = false;
};

// Which entries to remove, given the directory's listing: only pages this
// program saved ("tp-check-YYYYmmddTHHMMSSZ-PID-N-what.ext", the time UTC),
// plain files of `member`'s, and each with its ".address" file when that is
// one of the member's plain files too. The newest `keep` such pages stay
// (by their time, then process and number), and so does any younger than
// `grace` at `now`, and any named in `printed`. A member's own file is never
// one of them, whatever its name.
std::vector<std::string> saved_pages_to_remove(const std::vector<CheckDirectoryEntry>& entries, uid_t member,
                                               std::time_t now, const std::vector<std::string>& printed,
                                               int keep = saved_pages_kept,
                                               std::time_t grace = saved_page_grace_seconds);

// A page to keep for the member: the bytes received, the address they came
// from (GBK), and the words its file is named by ("item-page-brand",
// ".html"). One without a word is not saved.
struct PageToSave {
  std::string_view bytes;
  std::string address;
  std::string word;
  std::string extension;
};

// Saves each page of `pages` in `directory` as save_changed_pages does,
// numbered by its place in `pages`, and prunes the same way; the paths by
// that place too. A run keeps the answer it could not read by it.
SavedPages save_pages(const std::vector<PageToSave>& pages, const std::string& directory, std::time_t now,
                      int keep = saved_pages_kept);

// Saves every page of `check` that arrived and misses a marker in
// `directory`, each as the bytes received, with the address it came from in
// a companion file of the same name plus ".address"; both 0600, made new
// (never through a link, never over a file). The directory is made 0700 with
// its missing parents; one that is there is used only when it is a
// directory of the member's own, not a symbolic link to one, and nothing is
// written, removed or changed in or at it otherwise. Named
// "tp-check-YYYYmmddTHHMMSSZ-PID-NN-what.ext" by `now` in UTC; then pruned by
// saved_pages_to_remove, the pages saved here among those printed.
SavedPages save_changed_pages(const site::SiteCheck& check, const std::string& directory, std::time_t now,
                              int keep = saved_pages_kept);

// Per page after list page 1 that did not come, the line that says so and
// why: "the data record, brand did not come (HTTP 500)".
std::vector<std::string> pages_not_come(const site::SiteCheck& check);

// The check as text: a heading line per page, then one line per marker.
std::string check_text(const site::SiteCheck& check, const SavedPages& saved);
// The same facts as one JSON object, one line.
std::string check_json(const site::SiteCheck& check, const SavedPages& saved);

}  // namespace tp::cli

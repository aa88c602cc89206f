// What `trialpilot-run check` tells: a line per marker as text, or one JSON
// object; and the pages missing a marker, kept for the member to look at.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "site/site_check.h"

namespace tp::cli {

// How many saved pages the check directory keeps; older ones go.
inline constexpr int saved_pages_kept = 10;

struct SavedPages {
  // Per page of the check, the file it was saved as; empty when it was not.
  std::vector<std::string> paths;
  std::string error;  // why a page could not be saved; the rest were
};

// Saves every page of `check` that arrived and misses a marker in
// `directory` (made 0700 with its missing parents), each as the bytes
// received, with the address it came from in a companion file of the same
// name plus ".address"; both 0600. Named "YYYYmmdd-HHMMSS-PID-N-what.ext"
// in local time, so their names sort oldest first; then only the newest
// `keep` such pages (and their address files) are left. Nothing else in the
// directory is touched.
SavedPages save_changed_pages(const site::SiteCheck& check, const std::string& directory, std::time_t now,
                              int keep = saved_pages_kept);

// The check as text: a heading line per page, then one line per marker.
std::string check_text(const site::SiteCheck& check, const SavedPages& saved);
// The same facts as one JSON object, one line.
std::string check_json(const site::SiteCheck& check, const SavedPages& saved);

}  // namespace tp::cli

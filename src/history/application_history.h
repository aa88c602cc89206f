// The history of every application made for the member: one SQLite file that
// the desktop program and the command-line program may write at the same
// time. No Qt, so both can use it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tp::history {

struct ApplicationRecord {
  std::int64_t time = 0;  // seconds since the epoch, UTC
  std::string item_id;    // the site's item ID, as text
  std::string name;       // UTF-8
  std::string address;    // the item's web address
  bool succeeded = false;
  // The site it was made at: one member's history spans several sites, whose
  // item IDs may repeat. Given as the settings name it ("http://trial.test")
  // or as a domain; kept and read back as its site_key ("trial.test").
  std::string site = {};
  // Why it failed, UTF-8 plain text ("BAD_CACHE_KEY: 页面已过期"); empty for
  // a success, and for rows recorded before the history kept reasons.
  std::string reason = {};

  friend bool operator==(const ApplicationRecord&, const ApplicationRecord&) = default;
};

// The key the history keeps a site's rows under: the domain of an address
// ("http://Trial.test/", "https://trial.test" → "trial.test"), or a domain
// as it is, lower-cased ("trial.localhost:18731"); the port only when one is
// written. A site that moves from http to https keeps what it applied for.
std::string site_key(std::string_view address_or_domain);

// For tests: called in each step of bringing a file up to date (making a new
// file's table is one), once its version is read and before anything is
// written, with the lock that step holds; empty for none.
void set_history_upgrade_hook(std::function<void()> hook);

// Thrown with a message a person can read, naming the file.
class HistoryError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

enum class HistoryAccess {
  read_write,
  // Never creates, writes or brings up to date anything on disk, so that a
  // history on a read-only file system can still be listed. Rows another
  // program records meanwhile may not show.
  read_only,
};

// One open history. Any number of objects, in this process or others, may
// use the same file at once; one object may be shared by threads, whose
// calls then take turns.
class ApplicationHistory {
 public:
  // Opens the history at `path`. Read-write, creates it (and nothing else:
  // the caller makes the directory) with mode 0600 when it does not exist,
  // and brings an older one up to date one version at a time: rows of the
  // first version, which name no site, are taken as made at
  // `site_of_older_rows`; rows from before reasons were kept have none; sites
  // named by their address are keyed by their domain. Read-only, reads such
  // a history as it is, its rows taken the same way, and writes nothing.
  // Throws HistoryError when the file is not a history (not an SQLite file,
  // corrupt, another schema) or was written by a newer version, or is of the
  // first version and no `site_of_older_rows` is given: such a file is
  // never written to, truncated or replaced. Also when it cannot be made or
  // opened; read-only, when it does not exist.
  explicit ApplicationHistory(const std::string& path, std::optional<std::string> site_of_older_rows = std::nullopt,
                              HistoryAccess access = HistoryAccess::read_write);
  ~ApplicationHistory();
  ApplicationHistory(const ApplicationHistory&) = delete;
  ApplicationHistory& operator=(const ApplicationHistory&) = delete;

  // One row, in one transaction of its own: after a crash or kill at any
  // moment the row is either wholly there or not at all. Waits a few seconds
  // for another writer before giving up. Throws HistoryError on failure,
  // and always for a history opened read-only.
  void record(const ApplicationRecord& record);

  // Item ID → the time of its latest successful application at `site` (an
  // address or a domain, taken by its site_key), read in one go so that a
  // run can skip them, or a window show them, without asking the file once
  // per item. Another site's item of the same ID is another item.
  std::unordered_map<std::string, std::int64_t> latest_successes(const std::string& site) const;
  // The same items, without the times.
  std::unordered_set<std::string> succeeded_items(const std::string& site) const;

  // Every row, or only those of `site` (taken by its site_key), oldest
  // first; rows of the same second in the order recorded.
  std::vector<ApplicationRecord> all(const std::optional<std::string>& site = std::nullopt) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tp::history

// How a save of the cookie file that several processes' stores share puts
// this store's changes on top of what the others wrote. Three sides meet:
// the file as this store last read or wrote it, the store's jar, and the file
// as it is now. Plain values, no toolkit and no file: the store turns its
// cookies into these and back, and holds the locks.
#pragma once

#include <chrono>
#include <compare>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tp::platform {

using CookieTime = std::chrono::sys_time<std::chrono::milliseconds>;

// Which cookie it is, told apart as the toolkit's jar does. Domain and path
// stay in the jar's UTF-16, so that sameness and order are the jar's own.
struct CookieId {
  std::string name;
  std::u16string domain;
  std::u16string path;
  auto operator<=>(const CookieId&) const = default;
};

// A cookie as a save sees it. Two cookies with one id are the same when their
// lines are: value, Secure, HttpOnly, SameSite and the expiry to the second,
// exactly what the file keeps.
struct StoredCookie {
  CookieId id;
  std::string line;                   // its line in the file, without the line break
  std::optional<CookieTime> expires;  // none for a session cookie, which no file keeps
};

// Lines by cookie, in the order the file lists them.
using CookieLines = std::map<CookieId, std::string>;

// The cookies one side held, and when: what has expired by then is gone.
struct CookieSnapshot {
  std::vector<StoredCookie> cookies;
  CookieTime at;
};

// What the jar takes from the file the others wrote.
struct JarUpdate {
  CookieLines take_in;  // their new cookies and new values, to insert
  CookieLines drop;     // cookies they deleted, to delete
};

struct SaveMerge {
  CookieLines write;  // the file after the save, and what this store has seen of it until its next
  JarUpdate jar;      // for the jar once the file is written
};

// The cookies of `snapshot` a file keeps: no session cookie, none expired at
// its moment; of two with one id the later.
CookieLines lasting(const CookieSnapshot& snapshot);

// The save of `jar` (the jar as the save began) over `file` (the file as the
// save read it, with the lock), `seen` being the file as this store last read
// or wrote it. The file is written as it is now, with this store's changes
// since `seen` on top: where both sides changed a cookie, this store's change
// wins. The jar takes in what the others changed where it did not.
SaveMerge merge_save(const CookieLines& seen, const CookieSnapshot& jar, const CookieSnapshot& file);

// Of `update`, what still goes into the jar once the file is written: nothing
// for a cookie the jar changed after `then` (it is `now` at that point),
// session cookies included. That change is newer, and the next save writes it.
JarUpdate without_changes_since(const JarUpdate& update, const std::vector<StoredCookie>& then,
                                const std::vector<StoredCookie>& now);

}  // namespace tp::platform

#include "transport/cookie_save_merge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tp::platform {
namespace {

using namespace std::chrono_literals;

// The save takes the jar at `snapshot` and reads the file a second later.
constexpr CookieTime snapshot{std::chrono::hours(480'000)};
constexpr CookieTime reading = snapshot + 1s;

enum class Life { lasting, expired, session, ends_at_snapshot, ends_at_reading };

// A cookie of the site unless told otherwise; its name is its line's up to '='.
StoredCookie cookie(std::string line, Life life = Life::lasting, std::u16string domain = u"trial.test",
                    std::u16string path = u"/") {
  std::optional<CookieTime> expires;
  switch (life) {
    case Life::lasting: expires = snapshot + 1h; break;
    case Life::expired: expires = snapshot - 1s; break;
    case Life::session: break;
    case Life::ends_at_snapshot: expires = snapshot; break;
    case Life::ends_at_reading: expires = reading; break;
  }
  std::string name = line.substr(0, line.find('='));
  return {{std::move(name), std::move(domain), std::move(path)}, std::move(line), expires};
}

StoredCookie elsewhere(std::string line, std::u16string domain, std::u16string path = u"/") {
  return cookie(std::move(line), Life::lasting, std::move(domain), std::move(path));
}

CookieLines lines(const std::vector<StoredCookie>& cookies) {
  CookieLines all;
  for (const StoredCookie& c : cookies) all[c.id] = c.line;
  return all;
}

std::string narrow(const std::u16string& text) {
  std::string ascii;
  for (const char16_t c : text) ascii += static_cast<char>(c);
  return ascii;
}

// In the order the file and the jar get them; a cookie not of the site's
// domain and root path says where it is.
std::vector<std::string> shown(const CookieLines& cookies) {
  std::vector<std::string> texts;
  for (const auto& [id, line] : cookies) {
    const bool site = id.domain == u"trial.test" && id.path == u"/";
    texts.push_back(site ? line : line + " @" + narrow(id.domain) + narrow(id.path));
  }
  return texts;
}

TEST(CookieSaveMerge, Cases) {
  const struct {
    const char* what;
    std::vector<StoredCookie> seen{};  // the file as the store last read or wrote it
    std::vector<StoredCookie> jar{};  // the jar as the save began
    std::vector<StoredCookie> file{};  // the file as the save read it
    std::optional<std::vector<StoredCookie>> during{};  // the jar once the file is written; none: as it began
    std::vector<std::string> write{};
    std::vector<std::string> take_in{};
    std::vector<std::string> drop{};
  } cases[] = {
      {.what = "unchanged", .seen = {cookie("a=1")}, .jar = {cookie("a=1")}, .file = {cookie("a=1")},
       .write = {"a=1"}},
      {.what = "changed here only", .seen = {cookie("a=1")}, .jar = {cookie("a=2")}, .file = {cookie("a=1")},
       .write = {"a=2"}},
      {.what = "changed in the file only", .seen = {cookie("a=1")}, .jar = {cookie("a=1")},
       .file = {cookie("a=2")}, .write = {"a=2"}, .take_in = {"a=2"}},
      {.what = "changed on both sides: this store's change wins, its jar keeps it", .seen = {cookie("a=1")},
       .jar = {cookie("a=2")}, .file = {cookie("a=3")}, .write = {"a=2"}},
      {.what = "changed here, deleted in the file: the change wins", .seen = {cookie("a=1")},
       .jar = {cookie("a=2")}, .write = {"a=2"}},
      {.what = "deleted here", .seen = {cookie("a=1")}, .file = {cookie("a=1")}},
      {.what = "deleted here, changed in the file: the deletion wins", .seen = {cookie("a=1")},
       .file = {cookie("a=3")}},
      {.what = "deleted in the file", .seen = {cookie("a=1")}, .jar = {cookie("a=1")}, .drop = {"a=1"}},
      {.what = "deleted on both sides", .seen = {cookie("a=1")}},
      {.what = "added here", .jar = {cookie("b=1")}, .write = {"b=1"}},
      {.what = "added in the file", .file = {cookie("b=1")}, .write = {"b=1"}, .take_in = {"b=1"}},
      {.what = "added on both sides: this store's wins", .jar = {cookie("b=1")}, .file = {cookie("b=2")},
       .write = {"b=1"}},
      {.what = "added on both sides alike", .jar = {cookie("b=1")}, .file = {cookie("b=1")}, .write = {"b=1"}},
      {.what = "the others' cookies beside one changed here", .seen = {cookie("a=1"), cookie("b=1")},
       .jar = {cookie("a=2"), cookie("b=1")}, .file = {cookie("a=1"), cookie("b=1"), cookie("c=1")},
       .write = {"a=2", "b=1", "c=1"}, .take_in = {"c=1"}},
      {.what = "a cookie twice in the file: the later line", .file = {cookie("b=1"), cookie("b=2")},
       .write = {"b=2"}, .take_in = {"b=2"}},

      // The flags are part of a cookie: setting or clearing one is a change.
      {.what = "Secure set here", .seen = {cookie("a=1")}, .jar = {cookie("a=1; secure")},
       .file = {cookie("a=1")}, .write = {"a=1; secure"}},
      {.what = "HttpOnly cleared in the file", .seen = {cookie("a=1; HttpOnly")},
       .jar = {cookie("a=1; HttpOnly")}, .file = {cookie("a=1")}, .write = {"a=1"}, .take_in = {"a=1"}},
      {.what = "flags changed on both sides: this store's", .seen = {cookie("a=1")},
       .jar = {cookie("a=1; HttpOnly")}, .file = {cookie("a=1; secure")}, .write = {"a=1; HttpOnly"}},

      // Expired cookies and session cookies are not in the file's sense of
      // either side; each side is judged at its own moment.
      {.what = "expired in the jar: deleted here", .seen = {cookie("a=1")}, .jar = {cookie("a=1", Life::expired)},
       .file = {cookie("a=1")}},
      {.what = "expired in the file: deleted there", .seen = {cookie("a=1")}, .jar = {cookie("a=1")},
       .file = {cookie("a=1", Life::expired)}, .drop = {"a=1"}},
      {.what = "added here expired", .jar = {cookie("b=1", Life::expired)}},
      {.what = "added in the file expired", .file = {cookie("b=1", Life::expired)}},
      {.what = "ending as the save began", .jar = {cookie("b=1", Life::ends_at_snapshot)}},
      {.what = "ending while the save waited: the jar as the save began is written",
       .jar = {cookie("b=1", Life::ends_at_reading)}, .write = {"b=1"}},
      {.what = "ending as the file is read: gone from the file", .seen = {cookie("a=1")}, .jar = {cookie("a=1")},
       .file = {cookie("a=1", Life::ends_at_reading)}, .drop = {"a=1"}},
      {.what = "a session cookie is not saved", .jar = {cookie("s=1", Life::session)}},
      {.what = "a session cookie in a lasting one's place: deleted here", .seen = {cookie("a=1")},
       .jar = {cookie("a=1", Life::session)}, .file = {cookie("a=1")}},

      // A name on another domain or path is another cookie.
      {.what = "same name on another domain, added here", .seen = {cookie("a=1")},
       .jar = {cookie("a=1"), elsewhere("a=2", u"other.test")}, .file = {cookie("a=1")},
       .write = {"a=2 @other.test/", "a=1"}},
      {.what = "same name on another path, added in the file", .seen = {cookie("a=1")}, .jar = {cookie("a=1")},
       .file = {cookie("a=1"), elsewhere("a=3", u"trial.test", u"/deep")}, .write = {"a=1", "a=3 @trial.test/deep"},
       .take_in = {"a=3 @trial.test/deep"}},
      {.what = "same name on another domain, deleted in the file", .seen = {cookie("a=1"), elsewhere("a=2", u"x.test")},
       .jar = {cookie("a=1"), elsewhere("a=2", u"x.test")}, .file = {cookie("a=1")}, .write = {"a=1"},
       .drop = {"a=2 @x.test/"}},
      {.what = "same name on another domain, changed on both sides", .seen = {cookie("a=1"), elsewhere("a=1", u"x.test")},
       .jar = {cookie("a=2"), elsewhere("a=1", u"x.test")}, .file = {cookie("a=1"), elsewhere("a=3", u"x.test")},
       .write = {"a=2", "a=3 @x.test/"}, .take_in = {"a=3 @x.test/"}},

      // What the jar changes during the save is newer than the file.
      {.what = "changed in the file and in the jar during the save", .seen = {cookie("a=1")}, .jar = {cookie("a=1")},
       .file = {cookie("a=2")}, .during = {{cookie("a=5")}}, .write = {"a=2"}},
      {.what = "deleted in the file, changed in the jar during the save", .seen = {cookie("a=1")},
       .jar = {cookie("a=1")}, .during = {{cookie("a=5")}}},
      {.what = "added in the file and in the jar during the save", .file = {cookie("b=1")},
       .during = {{cookie("b=2")}}, .write = {"b=1"}},
      {.what = "added in the file, a session cookie of that name changed during the save",
       .jar = {cookie("a=1", Life::session)}, .file = {cookie("a=2")}, .during = {{cookie("a=3", Life::session)}},
       .write = {"a=2"}},
      {.what = "another cookie changed during the save holds nothing back", .seen = {cookie("a=1"), cookie("b=1")},
       .jar = {cookie("a=1"), cookie("b=1")}, .file = {cookie("a=2")}, .during = {{cookie("a=1"), cookie("b=1"), cookie("z=1")}},
       .write = {"a=2"}, .take_in = {"a=2"}, .drop = {"b=1"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const SaveMerge merge = merge_save(lines(k.seen), {k.jar, snapshot}, {k.file, reading});
    EXPECT_EQ(shown(merge.write), k.write);
    const JarUpdate update = without_changes_since(merge.jar, k.jar, k.during.value_or(k.jar));
    EXPECT_EQ(shown(update.take_in), k.take_in);
    EXPECT_EQ(shown(update.drop), k.drop);
  }
}

}  // namespace
}  // namespace tp::platform

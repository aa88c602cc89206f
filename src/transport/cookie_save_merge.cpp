#include "transport/cookie_save_merge.h"

namespace tp::platform {
namespace {

// The cookie's line, or null where `lines` has none.
const std::string* find(const CookieLines& lines, const CookieId& id) {
  const auto it = lines.find(id);
  return it == lines.end() ? nullptr : &it->second;
}

// On both sides with one line, or on neither.
bool same(const std::string* a, const std::string* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

CookieLines by_id(const std::vector<StoredCookie>& cookies) {
  CookieLines lines;
  for (const StoredCookie& cookie : cookies) lines[cookie.id] = cookie.line;
  return lines;
}

}  // namespace

CookieLines lasting(const CookieSnapshot& snapshot) {
  CookieLines lines;
  for (const StoredCookie& cookie : snapshot.cookies) {
    if (cookie.expires && *cookie.expires > snapshot.at) lines[cookie.id] = cookie.line;
  }
  return lines;
}

SaveMerge merge_save(const CookieLines& seen, const CookieSnapshot& jar, const CookieSnapshot& file) {
  const CookieLines ours = lasting(jar);
  const CookieLines theirs = lasting(file);
  // The file as it is, with this store's changes since it last looked on top.
  SaveMerge merge{theirs, {}};
  const auto put_ours = [&](const CookieId& id) {
    const std::string* mine = find(ours, id);
    if (same(mine, find(seen, id))) return;
    if (mine != nullptr) {
      merge.write[id] = *mine;
    } else {
      merge.write.erase(id);
    }
  };
  for (const auto& [id, line] : seen) put_ours(id);
  for (const auto& [id, line] : ours) put_ours(id);

  // What the others saved meanwhile comes in, not over a change of this store.
  for (const auto& [id, line] : theirs) {
    const std::string* was = find(seen, id);
    if (!same(was, &line) && same(find(ours, id), was)) merge.jar.take_in.emplace(id, line);
  }
  for (const auto& [id, line] : seen) {
    if (!theirs.contains(id) && same(find(ours, id), &line)) merge.jar.drop.emplace(id, line);
  }
  return merge;
}

JarUpdate without_changes_since(const JarUpdate& update, const std::vector<StoredCookie>& then,
                                const std::vector<StoredCookie>& now) {
  const CookieLines before = by_id(then);
  const CookieLines after = by_id(now);
  const auto unchanged = [&](const CookieId& id) { return same(find(before, id), find(after, id)); };
  JarUpdate still;
  for (const auto& [id, line] : update.take_in) {
    if (unchanged(id)) still.take_in.emplace(id, line);
  }
  for (const auto& [id, line] : update.drop) {
    if (unchanged(id)) still.drop.emplace(id, line);
  }
  return still;
}

}  // namespace tp::platform

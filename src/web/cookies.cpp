/*
 * Merges, filters and shares cookie texts. merge_cookies does the folding, both for the two
 * readings of the store and for SharedCookieText, whose mutex guards the text together with its
 * set of Secure names. copy_for uses that set to leave those cookies out of a plain http request.
 * Entries are matched by cookie_name throughout, so a change there affects merging, filtering and
 * lookup alike.
 */
#include "web/cookies.h"

#include <unordered_set>
#include <vector>

#include "transport/cookie_store.h"
#include "web/text/text_ops.h"

namespace tp::web {
namespace {

bool ends_with_deleted(std::string_view entry) {
  constexpr std::string_view marker = "=deleted";
  // The size test keeps the subtraction from wrapping round on entries shorter than the marker.
  return entry.size() >= marker.size() && entry.substr(entry.size() - marker.size()) == marker;
}

}  // namespace

std::string cookie_name(std::string_view entry) {
  const int eq = text_find(entry, "=");
  // text_find counts from 1 and gives -1 for no match: in "ab=1" it returns 3, so the name is the
  // first 2 characters.
  return text_trim(eq == -1 ? entry : entry.substr(0, static_cast<std::size_t>(eq - 1)));
}

std::string remove_duplicate_entries(std::string_view text, std::string_view separator) {
  std::string result;
  std::unordered_set<std::string> taken;
  for (std::string& piece : text_split(text, separator)) {
    // Whole entries are compared, not names: "a=1; b=2; a=1" becomes "a=1; b=2", while "a=1; a=2"
    // stays as it is.
    if (!taken.insert(piece).second) continue;
    result += piece;
    result += separator;
  }
  if (!result.empty()) result.resize(result.size() - separator.size());
  return result;
}

// New entries come first and win over old ones of the same name. Base "a=1; b=2" with update "b=3;
// c=deleted" gives "b=3; a=1".
std::string merge_cookies(std::string& base, std::string& update) {
  base = text_remove_spaces(base);
  update = text_remove_spaces(update);

  std::vector<std::string> merged = text_split(update, ";");
  std::unordered_set<std::string> names;
  // Deletions are still in the list here, so that "b=deleted" blocks the old b before it is
  // dropped itself.
  for (const std::string& entry : merged) names.insert(cookie_name(entry));
  for (std::string& entry : text_split(base, ";")) {
    // Of several old entries with one name only the first survives.
    if (names.insert(cookie_name(entry)).second) merged.push_back(std::move(entry));
  }

  std::string text;
  for (const std::string& entry : merged) {
    if (ends_with_deleted(entry)) continue;  // a deletion removes itself too
    text += entry;
    text += "; ";
  }
  if (!text.empty()) text.resize(text.size() - 2);

  base = remove_duplicate_entries(text, "; ");
  return base;
}

std::string without_secure(std::string_view text, const SecureNames& secure) {
  // With no names to leave out the text is returned unchanged; otherwise it is rebuilt with "; "
  // between entries.
  if (secure.empty()) return std::string(text);
  std::string kept;
  for (const std::string& entry : text_split(text, ";")) {
    if (secure.contains(cookie_name(entry))) continue;
    if (!kept.empty()) kept += "; ";
    kept += text_trim(entry);
  }
  return kept;
}

std::string SharedCookieText::copy_for(bool secure) const {
  std::lock_guard lock(mutex_);
  // The result is built before the lock is released, so text and names belong to the same state.
  return secure ? text_ : without_secure(text_, secure_);
}

void SharedCookieText::set(std::string text, SecureNames secure) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  secure_ = std::move(secure);
}

std::string SharedCookieText::merge(std::string update, const SecureNames& secure) {
  std::lock_guard lock(mutex_);
  // Names are only added here; set() alone replaces them. A name once marked Secure therefore
  // stays off plain http even if a later answer sets it without the mark.
  secure_.insert(secure.begin(), secure.end());
  return merge_cookies(text_, update);
}

SharedCookieText& session_cookies() {
  // Built on the first call; the language makes that initialisation thread-safe.
  static SharedCookieText instance;
  return instance;
}

bool has_cookie(std::string_view text, std::string_view name) {
  for (const std::string& entry : text_split(text, ";")) {
    const auto eq = entry.find('=');
    // A cookie with an empty value counts as absent: "sid=" gives false, "sid=x" true. Unlike
    // text_find, find counts from 0, so the value starts at eq + 1.
    if (eq != std::string::npos && cookie_name(entry) == name && !text_trim(entry.substr(eq + 1)).empty()) return true;
  }
  return false;
}

std::string read_site_cookies(platform::CookieStore* store, const std::string& url) {
  if (store == nullptr) return {};
  // Read whole, whatever the length: a fixed buffer would turn a long cookie
  // text into none and the member into a visitor.
  std::string base = store->cookies_for_url(url, false);
  // As the update, this fuller reading wins where both hold the same name.
  std::string update = store->cookies_for_url(url, true);
  return merge_cookies(base, update);
}

SecureNames read_secure_cookie_names(platform::CookieStore* store, const std::string& url) {
  if (store == nullptr) return {};
  return store->secure_cookie_names(url);
}

}  // namespace tp::web

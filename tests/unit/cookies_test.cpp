#include "web/cookies.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "codepage/gbk_literal.h"
#include "web/page_request.h"
#include "web/text/text_ops.h"

namespace tp::web {
using codepage::gbk;
namespace {

// Repeats are treated differently on the two sides. The base keeps the first entry of a name, so
// "a=1; a=2" becomes "a=1", while the update loses exact repeats only, so "x=1; x=2" stays whole.
// Names compare by case, and an entry without "=" is its own name.
TEST(MergeCookies, Cases) {
  const struct {
    const char* base;
    const char* update;
    const char* merged;
  } cases[] = {
      {"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
      {"a=1; b=2", "a=deleted", "b=2"},
      {"a=1; a=2", "", "a=1"},
      {"", "x=1; x=1", "x=1"},
      {"", "x=1; x=2", "x=1; x=2"},
      {"n = v", "", "n=v"},
      {"", "", ""},
      {"flag; a=1", "a=2", "a=2; flag"},
      {"flag; a=1", "flag", "flag; a=1"},
      {"a=1", "b=deleted", "a=1"},
      // Only the value "deleted" removes an entry, not one that ends in it.
      {"a=1; b=undeleted", "c=3", "c=3; a=1; b=undeleted"},
      {"a=x=y; b=2", "a=z", "a=z; b=2"},
      {"s=1", "s=2;", "s=2"},
      {"Name=1", "name=2", "name=2; Name=1"},
      {"  a=1 ;b=2  ", "  ", "a=1; b=2"},
      {"sid=a b c", "", "sid=abc"},
      // A value ending in an odd high byte (raw UTF-8 u=\u674e, E6 9D 8E)
      // keeps the separator after it: the entries stay apart.
      {"a=1", "u=\xE6\x9D\x8E", "u=\xE6\x9D\x8E; a=1"},
      {"u=\xE6\x9D\x8E; a=1", "a=deleted", "u=\xE6\x9D\x8E"},
      {"u=\xE6\x9D\x8E; a=1", "u=\xB0", "u=\xB0; a=1"},
      {"k=\xB0;v=\xB0\xB0;w=\xB0", "v=1", "v=1; k=\xB0; w=\xB0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string("base '") + k.base + "' update '" + k.update + "'");
    std::string base = k.base;
    std::string update = k.update;
    EXPECT_EQ(merge_cookies(base, update), k.merged);
    // The merged text is also written back into the base, so a caller can keep using that string
    // as the stored state.
    EXPECT_EQ(base, k.merged);
  }
}

// The update is left stripped of spaces but not otherwise rebuilt: its separator stays a bare ";",
// while the base gets the joined form with "; ".
TEST(MergeCookies, BothArgumentsLoseTheirSpaces) {
  std::string base = gbk("a=1;\u3000b=2");  // a full-width space
  std::string update = "c = 3 ; d=4";
  merge_cookies(base, update);
  EXPECT_EQ(update, "c=3;d=4");
  EXPECT_EQ(base, "c=3; d=4; a=1; b=2");
}

TEST(MergeCookies, ResultIsAlwaysInNormalForm) {
  // The c_str() pointer stays good after this statement because gbk returns a reference to a
  // cached string, not a temporary.
  const char* texts[] = {"a=1; b=2; a=3",      "x=deleted; y=1",       "p q=1; r=2;;s=3",
                         "flag; flag; f=1",    "k=1; k=1; k=deleted",  gbk("名=值; 名=值2").c_str(),
                         "a=1; b=deleted; c=", "=v; =w"};
  for (const char* b : texts) {
    for (const char* u : texts) {
      SCOPED_TRACE(std::string(b) + " <- " + u);
      std::string base = b, update = u;
      const std::string merged = merge_cookies(base, update);
      std::set<std::string> entries;
      std::set<std::string> base_names;
      for (const std::string& entry : text_split(merged, "; ")) {
        EXPECT_EQ(text_find(entry, " "), -1) << entry;
        EXPECT_EQ(text_find(entry, gbk("\u3000")), -1) << entry;
        // "=deleted" is 8 characters long. The size test must come first: for a shorter entry the
        // subtraction would wrap around and substr would throw.
        EXPECT_FALSE(entry.size() >= 8 && entry.substr(entry.size() - 8) == "=deleted") << entry;
        EXPECT_TRUE(entries.insert(entry).second) << "repeated " << entry;
      }
      // Names from the base stay unique.
      std::string base_only = b;
      for (const std::string& entry : text_split(text_remove_spaces(base_only), ";")) {
        base_names.insert(cookie_name(entry));
      }
      std::string update_only = text_remove_spaces(u);
      std::multiset<std::string> update_names;
      for (const std::string& entry : text_split(update_only, ";")) update_names.insert(cookie_name(entry));
      std::map<std::string, int> seen;
      for (const std::string& entry : text_split(merged, "; ")) ++seen[cookie_name(entry)];
      for (const auto& [name, count] : seen) {
        // A name that the update carries may appear twice in the result, since the update keeps
        // x=1 beside x=2. Uniqueness is therefore asked only of names found in the base alone.
        if (base_names.count(name) && !update_names.count(name)) {
          EXPECT_EQ(count, 1) << name;
        }
      }
    }
  }
}

TEST(CookieName, TrimsAndTakesTheWholeEntryWithoutEquals) {
  EXPECT_EQ(cookie_name(" sid =abc"), "sid");
  EXPECT_EQ(cookie_name("flag"), "flag");
  EXPECT_EQ(cookie_name(" flag "), "flag");
  EXPECT_EQ(cookie_name("=v"), "");
  EXPECT_EQ(cookie_name("a=b=c"), "a");
}

TEST(RemoveDuplicateEntries, KeepsTheFirstOfEachAndTheOrder) {
  EXPECT_EQ(remove_duplicate_entries("a; b; a; c; b", "; "), "a; b; c");
  EXPECT_EQ(remove_duplicate_entries("", "; "), "");
  EXPECT_EQ(remove_duplicate_entries("x", "; "), "x");
  // The empty piece after the last separator leaves no trailing "|" in the result.
  EXPECT_EQ(remove_duplicate_entries("a|a|", "|"), "a");
}

// A Secure cookie of the session goes over https only: those taken over
// from the store and those an answer over https set.
TEST(SharedCookieText, SecureCookiesStayOffPlainHttp) {
  SharedCookieText text;
  text.set("sid=1; user=demo; ck=2", {"sid"});
  EXPECT_EQ(text.copy_for(true), "sid=1; user=demo; ck=2");
  EXPECT_EQ(text.copy_for(false), "user=demo; ck=2");
  const std::string answer =
      "HTTP/1.1 200 OK\r\nSet-Cookie: ck=3; Path=/; Secure\r\nSet-Cookie: plain=4; Path=/\r\n"
      "Set-Cookie: lookalike=5; Path=/insecure\r\nSet-Cookie: sec=6;secure;HttpOnly\r\n\r\n";
  EXPECT_EQ(harvest_secure_names(answer), (SecureNames{"ck", "sec"}));
  text.merge(harvest_cookies(answer), harvest_secure_names(answer));
  EXPECT_EQ(text.copy_for(false), "plain=4; lookalike=5; user=demo");
  EXPECT_EQ(without_secure("a=1; b=2", {}), "a=1; b=2");
}

TEST(SharedCookieText, ConcurrentMergesLoseNothing) {
  SharedCookieText shared;
  shared.set("base=1");
  constexpr int per_thread = 200;
  auto writer = [&](char tag) {
    for (int i = 0; i < per_thread; ++i) {
      std::string entry(1, tag);
      entry += std::to_string(i);
      entry += "=v";
      shared.merge(entry);
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const auto entries = text_split(shared.copy_for(true), "; ");
  EXPECT_EQ(entries.size(), 2u * per_thread + 1);
}

}  // namespace
}  // namespace tp::web

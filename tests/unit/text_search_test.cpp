#include "web/text/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text_reference.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"

namespace tp::web {
using codepage::gbk;
namespace {

using namespace tp::testing;

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += piece;
  return out;
}

TEST(TextFind, PositionsStartAndIgnoreCase) {
  struct Case {
    std::string text, sub;
    int start;
    bool ignore_case;
    int want;
  };
  const std::string zhong_wen = gbk("中文");  // D6 D0 CE C4
  const std::string trail_a = raw({0x81, 0x41});  // a character whose trail byte is 'A'
  const std::vector<Case> cases = {
      {"abc", "", 1, false, 1},
      {"", "", 1, false, -1},
      {"abc", "", 4, false, -1},
      {"abcabc", "c", 4, false, 6},
      {"abcabc", "c", 1, false, 3},
      {"abcabc", "a", 0, false, 1},
      {"abcabc", "a", -7, false, 1},
      {"abcabc", "a", 7, false, -1},
      {"abcabc", "bca", 1, false, 2},
      {"abc", "abcd", 1, false, -1},
      {"set-cookie: a", "Set-Cookie", 1, true, 1},
      {"set-cookie: a", "Set-Cookie", 1, false, -1},
      {gbk("申请Set-Cookie"), "set-cookie", 1, true, 5},
      {"x" + gbk("中文") + "y", gbk("中文") + "Y", 1, true, 2},
      // A byte pair straddling two characters is not an occurrence.
      {zhong_wen, raw({0xD0, 0xCE}), 1, false, -1},
      {zhong_wen, raw({0xCE, 0xC4}), 1, false, 3},
      {zhong_wen + zhong_wen, raw({0xC4, 0xD6}), 1, false, -1},
      // A trail byte that looks like a letter is neither found nor folded.
      {trail_a + "A", "A", 1, false, 3},
      {trail_a + "a", "A", 1, true, 3},
      {raw({0x81, 0x61}), trail_a, 1, true, -1},
      {raw({0x81, 0x41}) + "x", raw({0x81, 0x61}) + "X", 1, true, -1},
      {raw({0x81, 0x61}), raw({0x81, 0x61}), 1, true, 1},
      // A start inside a character: the next character start counts.
      {raw({0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}), raw({0xB0, 0xB0}), 2, false, 3},
      {raw({0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0}), raw({0xB0, 0xB0}), 4, false, 5},
      {raw({0xB0, 0xB0, 0xB0, 0xB0, 0xB0}), raw({0xB0}), 4, false, 5},
      // A lead byte before a byte that cannot trail stands alone, so what
      // follows is still found (a UTF-8 value such as E6 9D 8E, then CR LF).
      {raw({'u', '=', 0xE6, 0x9D, 0x8E, '\r', '\n', 'x'}), "\r\n", 1, false, 6},
      {raw({'u', '=', 0xE6, 0x9D, 0x8E, ';', ' ', 'a'}), "; ", 1, false, 6},
      {raw({0xB0, '=', 0xB0, '"', 0xB0, '<', 0xB0, '>'}), "<", 1, false, 6},
      {raw({0xB0, 0x7F, 0xB0, 0x7F}), raw({0x7F}), 1, false, 2},
      {raw({0x81, 0x3F, 0x81, 0x40}), raw({0x3F}), 1, false, 2},
      {raw({0x81, 0x40, 0x40}), raw({0x40}), 1, false, 3},
      // 80 and FF never lead.
      {raw({0x80, 'A'}), "a", 1, true, 2},
      {raw({0xFF, 'A', 0xFE, 'A'}), "A", 1, false, 2},
      {raw({0xFE, 0xFE, 0xFE}), raw({0xFE}), 2, false, 3},
      // A lead byte as the last byte is a unit of its own.
      {std::string("ab") + raw({0xD6}), raw({0xD6}), 1, false, 3},
      {std::string("ab") + raw({0xD6}), std::string("b") + raw({0xD6}), 1, false, 2},
      {std::string("ab") + raw({0xD6}), raw({0xD6, 0xD0}), 1, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_find(c.text, c.sub, c.start, c.ignore_case), c.want)
        << "text " << hex_of(c.text) << "sub " << hex_of(c.sub) << "start " << c.start
        << (c.ignore_case ? " ignoring case" : "");
  }
}

TEST(TextFind, FromTheEnd) {
  struct Case {
    std::string text, sub;
    int want;
  };
  const std::vector<Case> cases = {
      {"abcabc", "c", 6},
      {"abcabc", "abc", 4},
      {"aaa", "aa", 2},
      {"abc", "x", -1},
      {"", "x", -1},
      {gbk("中中"), raw({0xD0, 0xD6}), -1},
      {gbk("中中"), gbk("中"), 3},
      {std::string("a") + raw({0xB0, 0xB0, 0xB0}), raw({0xB0}), 4},
      {std::string("ab") + raw({0xD6}), raw({0xD6}), 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_find_last(c.text, c.sub), c.want) << hex_of(c.text) << "/ " << hex_of(c.sub);
  }
  // An empty sub agrees with the forward search.
  EXPECT_EQ(text_find_last("abc", ""), text_find("abc", ""));
  EXPECT_EQ(text_find_last("", ""), text_find("", ""));
}

TEST(TextFind, LongTextWhoseEveryRawMatchIsOnATrailByte) {
  // Characters 81 B0 repeated: B0 81 B0 81 occurs at every odd offset, never
  // on a character start, until the one after the ASCII 'x'.
  std::string text;
  for (int k = 0; k < 200000; ++k) text += raw({0x81, 0xB0});
  const std::string needle = raw({0xB0, 0x81, 0xB0, 0x81});
  const int tail = static_cast<int>(text.size()) + 2;
  text += "x" + needle + raw({0xB0});
  EXPECT_EQ(text_find(text, needle), tail);
  EXPECT_EQ(text_find_last(text, needle), tail);
  EXPECT_EQ(text_replace(text, needle, "#"), text.substr(0, tail - 1) + "#" + raw({0xB0}));
  EXPECT_EQ(text_split(text, needle), (Pieces{text.substr(0, tail - 1), raw({0xB0})}));
}

TEST(TextFind, AgreesWithCharacterByCharacterReadingOnGeneratedTexts) {
  // Small alphabet with lead bytes, trail-looking letters and a space, so
  // that straddling and overlapping candidates are common.
  const std::string alphabet = raw({'a', 'A', 'b', ';', ' ', '@', 0x7F, 0x80, 0x81, 0xA1, 0xB0, 0xD6, 0xFF});
  std::mt19937 rng(12345);
  auto random_text = [&](std::size_t len) {
    std::string s;
    for (std::size_t k = 0; k < len; ++k) s.push_back(alphabet[rng() % alphabet.size()]);
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng() % 40);
    const std::string sub = random_text(1 + rng() % 3);
    const int start = static_cast<int>(rng() % 45) - 2;
    const bool ic = rng() % 2 == 0;
    SCOPED_TRACE("text " + hex_of(text) + "sub " + hex_of(sub) + "start " + std::to_string(start));
    ASSERT_EQ(text_find(text, sub, start, ic), ref_find(text, sub, start, ic)) << ic;
    ASSERT_EQ(text_find_last(text, sub), ref_find_last(text, sub));
    ASSERT_EQ(text_replace(text, sub, "<>", !ic), ref_replace(text, sub, "<>", ic)) << ic;
    if (!text.empty()) {
      ASSERT_EQ(text_split(text, sub), ref_split(text, sub));
    }
  }
}

TEST(TextFind, LongRepetitiveTextsAgreeWithTheReference) {
  // Long needles over texts of few bytes: many candidates share long
  // prefixes with the needle, so compares run long before they fail.
  // Letters as trail bytes (81 41, 81 61) must still match exactly, and lone
  // leads stand alone.
  struct Alphabet {
    std::string bytes;
  };
  const std::vector<Alphabet> alphabets = {
      {"aA"}, {raw({'a', 'A', 0x81})}, {raw({'a', 0x81, ';'})}, {raw({'A', 'b', 0xB0, 0xB0, 0xB0})}};
  std::mt19937 rng(777);
  for (const Alphabet& alpha : alphabets) {
    for (int round = 0; round < 40; ++round) {
      std::string text;
      const std::size_t len = 500 + rng() % 2500;
      for (std::size_t k = 0; k < len; ++k) text.push_back(alpha.bytes[rng() % alpha.bytes.size()]);
      // Needles cut from the text itself, so that most rounds find something.
      const std::size_t m = 1 + rng() % 60;
      const std::size_t at = rng() % (text.size() - m);
      std::string sub = text.substr(at, m);
      if (rng() % 3 == 0) sub.back() = 'b';
      const int start = static_cast<int>(rng() % 200);
      SCOPED_TRACE("sub " + hex_of(sub) + "start " + std::to_string(start));
      ASSERT_EQ(text_find(text, sub, start, true), ref_find(text, sub, start, true));
      ASSERT_EQ(text_find(text, sub, start, false), ref_find(text, sub, start, false));
      ASSERT_EQ(text_replace(text, sub, "#", false), ref_replace(text, sub, "#", true));
    }
  }
}

TEST(TextFind, NeedlesThatNearlyMatchEverywhere) {
  // Each needle almost matches at every position of its text; the answers
  // are known by construction.
  struct Case {
    std::string text, sub;
    bool ignore_case;
    int want;
  };
  const std::string many_a(200000, 'a');
  const std::string many_pairs = repeated(raw({0x81, 'A'}), 100000);
  const std::vector<Case> cases = {
      {many_a + "b", std::string(300, 'A') + "B", true, static_cast<int>(many_a.size()) - 299},
      {many_a + "b", std::string(300, 'a') + "c", true, -1},
      {many_a, std::string(5000, 'a') + "b", false, -1},
      // Trail 'A' never matches 'a'; the same pairs match.
      {many_pairs, repeated(raw({0x81, 'a'}), 200), true, -1},
      {many_pairs + "x", repeated(raw({0x81, 'A'}), 200) + "X", true,
       static_cast<int>(many_pairs.size()) - 399},
      // On a trail byte: A 81 A 81 ... never starts on a character.
      {many_pairs + "!", repeated(raw({'a', 0x81}), 200), true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_find(c.text, c.sub, 1, c.ignore_case), c.want) << c.sub.size();
  }
}

TEST(TextSearch, SearchesOnFromEachStartAndStartsOverWhenSentBack) {
  const std::string text = raw({'x', 0xB0, 'A', 'a', ';', 'A', 0xB0, 0xB0, 'a'});
  TextSearch scan(text, "a", true);
  EXPECT_EQ(scan.next(0), 3u);  // B0 41 is one character
  EXPECT_EQ(scan.next(4), 5u);
  EXPECT_EQ(scan.next(6), 8u);
  EXPECT_EQ(scan.next(9), TextSearch::none);
  EXPECT_EQ(scan.next(1), 3u);
  TextSearch empty(text, "", true);
  EXPECT_EQ(empty.next(0), TextSearch::none);
}

TEST(TextSearch, WalksAgreeWithTheReferenceOnGeneratedTexts) {
  const std::string alphabet = raw({'a', 'A', 'd', 'D', '<', '/', '>', ' ', 0x81, 0xB0, 0xA1, 0xD6, 0x7F});
  std::mt19937 rng(4242);
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    const std::size_t len = rng() % 300;
    for (std::size_t k = 0; k < len; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
    std::string sub;
    for (std::size_t k = 1 + rng() % 4; k > 0; --k) sub.push_back(alphabet[rng() % alphabet.size()]);
    const bool ic = rng() % 2 == 0;
    TextSearch scan(text, sub, ic);
    SCOPED_TRACE("text " + hex_of(text) + "sub " + hex_of(sub) + (ic ? "ignoring case" : ""));
    for (std::size_t from = rng() % 4; from <= text.size() + 1; from += 1 + rng() % 5) {
      const int want = ref_find(text, sub, static_cast<int>(from) + 1, ic);
      const std::size_t got = scan.next(from);
      ASSERT_EQ(got == TextSearch::none ? -1 : static_cast<int>(got) + 1, want) << "from " << from;
      if (got != TextSearch::none) from = got;
    }
  }
}

}  // namespace
}  // namespace tp::web

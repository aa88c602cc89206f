/*
 * Checks the helpers that search, cut, change and convert GBK text, and with them URL encoding,
 * number texts and date-times. Most tests walk a table of hand-worked cases; the search tests also
 * draw texts from generators with fixed seeds and compare the fast scans with the ref_ functions.
 * Those references all rest on char_starts, which reads a text from its front and marks where each
 * character begins, so a match on the second byte of a pair is not counted. Positions from
 * text_find and the ref_find functions are 1-based with -1 for none, while char_starts,
 * TextScanner, FirstOccurrences and find_byte work with 0-based offsets. Tests that run under both
 * scan widths change a switch that outlives the call, and both_scan_widths sets it back to wide at
 * the end.
 */
#include "web/text/clock_text.h"
#include "web/text/codepage.h"
#include "web/text/first_occurrences.h"
#include "web/text/gbk_literal.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/text_search.h"
#include "web/text/url.h"
#include "web/text/utf8_to_gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <locale.h>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tp::web {
namespace {

using Pieces = std::vector<std::string>;

// Raw bytes, for cases that must not go through a code-page conversion.
std::string raw(std::initializer_list<int> bytes) {
  std::string s;
  // A 0 in the list becomes a real NUL inside the string, which a plain C string literal would end
  // at.
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string hex_of(std::string_view s) {
  std::string out;
  // The unsigned type matters: D6 must reach byte_hex as 214 and not as a negative number. Since
  // byte_hex writes no leading zero, the space after each byte is what keeps 0A 0B ("A B ") apart
  // from AB ("AB ").
  for (unsigned char c : s) {
    out += byte_hex(c);
    out += ' ';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reference scans: the plainest possible character-by-character reading of the
// rules, used to cross-check the fast scans on generated texts.

// A lead byte 81..FE pairs with a following 40..FE other than 7F; any other
// byte, and a lead before anything else, is a character of its own.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    const auto lead = static_cast<unsigned char>(s[i]);
    // At the last byte the trail is taken as 0, which lies below 40, so a lead byte that ends the
    // text fails the pair test and counts as one character. It also keeps the read inside the
    // text.
    const auto trail = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    const bool pair = lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
    // For E6 9D 8E 0D the starts are 0, 2 and 3: E6 9D pairs, 8E cannot pair with 0D and stands
    // alone, and 0D is a character of its own.
    i += pair ? 2 : 1;
  }
  return starts;
}

// Tells whether sub stands in text at byte i, comparing byte by byte. The caller passes an i on a
// character start and not beyond the end, since the size check subtracts unsigned values. Only the
// beginning is tied to a character: a sub of D6 alone matches at the start of D6 D0.
bool ref_match_at(std::string_view text, std::size_t i, std::string_view sub, bool ignore_case) {
  if (text.size() - i < sub.size()) return false;
  const auto sub_starts = char_starts(sub);
  for (std::size_t j = 0; j < sub.size(); ++j) {
    unsigned char a = static_cast<unsigned char>(text[i + j]);
    unsigned char b = static_cast<unsigned char>(sub[j]);
    // Case is folded only for an ASCII byte of sub that is a character itself. In 81 41 the 41 is
    // at j = 1, which is not a start, so it stays 'A' and differs from the 61 of 81 61 even when
    // case is ignored.
    const bool single = b < 0x80 && std::find(sub_starts.begin(), sub_starts.end(), j) != sub_starts.end();
    if (ignore_case && single) {
      if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    }
    if (a != b) return false;
  }
  return true;
}

// Tries the character starts in order and returns the first that is not before the 1-based start.
// With six B0 bytes the starts are positions 1, 3 and 5, so a start of 2 gives 3. A start of zero
// or less admits the whole text. An empty text has no starts, so even an empty sub gives -1 there.
int ref_find(std::string_view text, std::string_view sub, int start, bool ignore_case) {
  for (std::size_t i : char_starts(text)) {
    if (static_cast<int>(i) + 1 >= start && ref_match_at(text, i, sub, ignore_case)) {
      return static_cast<int>(i) + 1;
    }
  }
  return -1;
}

// Reads forward and keeps the last hit, because character borders can be told only from the front.
// Hits may overlap: "aa" in "aaa" gives 2.
int ref_find_last(std::string_view text, std::string_view sub) {
  int last = -1;
  for (std::size_t i : char_starts(text)) {
    if (ref_match_at(text, i, sub, false)) last = static_cast<int>(i) + 1;
  }
  return last;
}

// Non-overlapping occurrences, left to right, each on a character start.
std::vector<std::size_t> ref_occurrences(std::string_view text, std::string_view sub, bool ignore_case) {
  std::vector<std::size_t> found;
  std::size_t next_allowed = 0;
  for (std::size_t i : char_starts(text)) {
    // A hit blocks the starts it covers. For "aa" in "aaa", the hit at 0 sets next_allowed to 2,
    // so offset 1 is passed over and offset 2 has too few bytes left.
    if (i >= next_allowed && ref_match_at(text, i, sub, ignore_case)) {
      found.push_back(i);
      next_allowed = i + sub.size();
    }
  }
  return found;
}

// Copies the stretch before each occurrence, then new_sub, and goes on behind the old text. The
// occurrences are all found before anything is written, so inserted text is not searched again:
// "a-b" with "-" turned into "--" gives "a--b" and stops.
std::string ref_replace(std::string_view text, std::string_view old_sub, std::string_view new_sub,
                        bool ignore_case) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t p : ref_occurrences(text, old_sub, ignore_case)) {
    out.append(text.substr(pos, p - pos)).append(new_sub);
    pos = p + old_sub.size();
  }
  return out.append(text.substr(pos));
}

Pieces ref_split(std::string_view text, std::string_view sep) {
  Pieces out;
  std::size_t pos = 0;
  for (std::size_t p : ref_occurrences(text, sep, false)) {
    out.emplace_back(text.substr(pos, p - pos));
    pos = p + sep.size();
  }
  // A separator at the very end adds no empty piece. "a;;b;" has hits at 1, 2 and 4, giving "a",
  // "" and "b"; pos is then 5, the size of the text, and nothing follows. An empty text gives an
  // empty list.
  if (pos < text.size()) out.emplace_back(text.substr(pos));
  return out;
}

// The first occurrence FirstOccurrences finds for one needle, as text_find
// gives it: 1-based, -1 for none.
int first_find(std::string_view text, std::string_view sub) {
  std::size_t at[FirstOccurrences::max_needles];
  // The array has room for the largest number of needles, but one needle was given, so only its
  // first entry is read.
  FirstOccurrences({std::string(sub)}).find(text, at);
  return at[0] == FirstOccurrences::none ? -1 : static_cast<int>(at[0]) + 1;
}

// Runs `check` with the wide scans allowed, then with only the sixteen-byte
// ones, which a machine without AVX2 runs; each way must give the same.
template <class Check>
void both_scan_widths(Check check) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide scans" : "sixteen-byte scans");
    // The setting stays in force after this call, so it has to be made before check runs and
    // undone after the loop.
    allow_wide_scans(wide);
    check();
  }
  // This is reached even when an ASSERT inside check fails, because that returns only from the
  // lambda. Later tests therefore start with wide scans allowed again.
  allow_wide_scans(true);
}

// ---------------------------------------------------------------------------

TEST(TextParts, LeftRightMidCutAtTheEdges) {
  struct Case {
    const char* op;
    std::string text;
    int start, n;
    std::string want;
  };
  // start is 1-based and is used by "mid" alone. A start below 1 gives an empty text here, whereas
  // text_find treats it as the beginning. In the row with INT_MAX twice, adding start and n as int
  // would overflow, so the end has to be worked out some other way.
  const std::vector<Case> cases = {
      {"left", "abcdef", 0, 2, "ab"},
      {"left", "abcdef", 0, 0, ""},
      {"left", "abcdef", 0, -3, ""},
      {"left", "abc", 0, 99, "abc"},
      {"left", "", 0, 2, ""},
      {"right", "abcdef", 0, 2, "ef"},
      {"right", "abcdef", 0, 0, ""},
      {"right", "abcdef", 0, -1, ""},
      {"right", "abc", 0, 99, "abc"},
      {"mid", "abcdef", 2, 3, "bcd"},
      {"mid", "abcdef", 5, 10, "ef"},
      {"mid", "abcdef", 6, 1, "f"},
      {"mid", "abcdef", 7, 1, ""},
      {"mid", "abcdef", 0, 3, ""},
      {"mid", "abcdef", -2, 3, ""},
      {"mid", "abcdef", 2, 0, ""},
      {"mid", "abcdef", 2, -1, ""},
      {"mid", "abcdef", INT_MAX, INT_MAX, ""},
      {"mid", "abcdef", 1, INT_MAX, "abcdef"},
  };
  for (const auto& c : cases) {
    std::string got;
    // Going through string_view compares the characters of op; comparing the bare pointers would
    // not.
    if (std::string_view(c.op) == "left") got = text_left(c.text, c.n);
    if (std::string_view(c.op) == "right") got = text_right(c.text, c.n);
    if (std::string_view(c.op) == "mid") got = text_mid(c.text, c.start, c.n);
    EXPECT_EQ(got, c.want) << c.op << "('" << c.text << "', " << c.start << ", " << c.n << ")";
  }
  // Length counts bytes, not characters: two for the Chinese character and one for the letter.
  EXPECT_EQ(text_length(gbk("中a")), 3);
  EXPECT_EQ(text_length(""), 0);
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
  // want is a 1-based byte position, also when characters of two bytes come first: in the
  // Set-Cookie row two of them take bytes 1 to 4, so the match is at 5. An empty sub is found at
  // the start of a text that has characters, but not in an empty text nor from a start past the
  // end.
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
    // Both texts are printed as hex because many of them hold bytes that would not show as
    // readable characters.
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
  // The last occurrence may overlap an earlier one, so "aa" in "aaa" is at 2. In the row of 'a'
  // and three B0 bytes the characters start at 1, 2 and 4, and the lone B0 at the end gives 4.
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
  // Taken before the text grows: 400000 bytes of pairs, one for the 'x' and one because positions
  // count from 1, hence 400002.
  const int tail = static_cast<int>(text.size()) + 2;
  // The 'x' is needed to shift the reading. After it the first B0 of the needle begins a
  // character, while the B0 added at the end is left as a lone lead and becomes the rest that
  // replace and split must keep.
  text += "x" + needle + raw({0xB0});
  EXPECT_EQ(text_find(text, needle), tail);
  EXPECT_EQ(text_find_last(text, needle), tail);
  // tail - 1 is the number of bytes before the needle, 'x' included.
  EXPECT_EQ(text_replace(text, needle, "#"), text.substr(0, tail - 1) + "#" + raw({0xB0}));
  EXPECT_EQ(text_split(text, needle), (Pieces{text.substr(0, tail - 1), raw({0xB0})}));
}

TEST(TextFind, AgreesWithCharacterByCharacterReadingOnGeneratedTexts) {
  // Small alphabet with lead bytes, trail-looking letters and a space, so
  // that straddling and overlapping candidates are common.
  const std::string alphabet = raw({'a', 'A', 'b', ';', ' ', '@', 0x7F, 0x80, 0x81, 0xA1, 0xB0, 0xD6, 0xFF});
  // The standard fixes the sequence of mt19937 for a given seed, and taking remainders of rng()
  // keeps the drawn texts the same with each standard library. A failing round can thus be run
  // again. Adding or moving a draw changes the texts that come after it.
  std::mt19937 rng(12345);
  auto random_text = [&](std::size_t len) {
    std::string s;
    for (std::size_t k = 0; k < len; ++k) s.push_back(alphabet[rng() % alphabet.size()]);
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(rng() % 40);
    // One to three bytes, so an empty sub is not drawn here; the tables cover it.
    const std::string sub = random_text(1 + rng() % 3);
    // Gives -2 to 42 while texts have at most 39 bytes, so starts before the text and beyond its
    // end both occur.
    const int start = static_cast<int>(rng() % 45) - 2;
    const bool ic = rng() % 2 == 0;
    SCOPED_TRACE("text " + hex_of(text) + "sub " + hex_of(sub) + "start " + std::to_string(start));
    ASSERT_EQ(text_find(text, sub, start, ic), ref_find(text, sub, start, ic)) << ic;
    ASSERT_EQ(first_find(text, sub), ref_find(text, sub, 1, false));
    ASSERT_EQ(text_find_last(text, sub), ref_find_last(text, sub));
    // The last argument of text_replace means case-sensitive, the opposite sense of the flag in
    // text_find and ref_replace, hence the negation.
    ASSERT_EQ(text_replace(text, sub, "<>", !ic), ref_replace(text, sub, "<>", ic)) << ic;
    if (!text.empty()) {
      ASSERT_EQ(text_split(text, sub), ref_split(text, sub));
    }
  }
}

TEST(TextFind, LongRepetitiveTextsAgreeWithTheReference) {
  // Long needles over texts of few bytes: many candidates share long
  // prefixes with the needle, which drives the case-blind search off its
  // candidate scan onto its fallback. Letters as trail bytes (81 41, 81 61)
  // must still match exactly there, and lone leads stand alone.
  struct Alphabet {
    std::string bytes;
  };
  // With "aA" alone each position matches each other one when case is ignored. The 81 turns a
  // letter after it into a trail byte that must not be folded. Listing B0 three times makes it
  // three of five draws, which gives long runs where the pairing depends on where the run began.
  const std::vector<Alphabet> alphabets = {{"aA"}, {raw({'a', 'A', 0x81})}, {raw({'a', 0x81, ';'})},
                                           {raw({'A', 'b', 0xB0, 0xB0, 0xB0})}};
  std::mt19937 rng(777);
  // The generator lives outside the lambda, so the second pass goes on with its sequence and
  // checks the sixteen-byte scans on other texts than the wide ones.
  both_scan_widths([&] {
    for (const Alphabet& alpha : alphabets) {
      for (int round = 0; round < 40; ++round) {
        std::string text;
        const std::size_t len = 500 + rng() % 2500;
        for (std::size_t k = 0; k < len; ++k) text.push_back(alpha.bytes[rng() % alpha.bytes.size()]);
        // Needles cut from the text itself, so that most rounds find something.
        const std::size_t m = 1 + rng() % 60;
        // The text has at least 500 bytes and m is at most 60, so the divisor cannot be zero and
        // the cut stays inside the text. The cut may begin on a trail byte, in which case the
        // needle need not be found at that place.
        const std::size_t at = rng() % (text.size() - m);
        std::string sub = text.substr(at, m);
        // About a third of the needles get a changed last byte. Three of the alphabets have no
        // 'b', so there such a needle can agree up to its last byte and still occurs nowhere.
        if (rng() % 3 == 0) sub.back() = 'b';
        const int start = static_cast<int>(rng() % 200);
        SCOPED_TRACE("sub " + hex_of(sub) + "start " + std::to_string(start));
        ASSERT_EQ(text_find(text, sub, start, true), ref_find(text, sub, start, true));
        ASSERT_EQ(text_find(text, sub, start, false), ref_find(text, sub, start, false));
        ASSERT_EQ(first_find(text, sub), ref_find(text, sub, 1, false));
        // false asks text_replace to ignore case and true asks the same of ref_replace.
        ASSERT_EQ(text_replace(text, sub, "#", false), ref_replace(text, sub, "#", true));
      }
    }
  });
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
  // 100000 pairs of 81 41, so 200000 bytes in all.
  const std::string many_pairs = repeat_text(raw({0x81, 'A'}), 100000);
  // The wanted positions come from lengths. In the first row the text has 200001 bytes and the
  // needle 301, so it begins at offset 199700, which is position 199701 or 200000 - 299. In the
  // row ending in "x" the needle has 401 bytes, which gives offset 199600 and position 199601, or
  // 200000 - 399.
  const std::vector<Case> cases = {
      {many_a + "b", std::string(300, 'A') + "B", true, static_cast<int>(many_a.size()) - 299},
      {many_a + "b", std::string(300, 'a') + "c", true, -1},
      {many_a, std::string(5000, 'a') + "b", false, -1},
      // Trail 'A' never matches 'a'; the same pairs match.
      {many_pairs, repeat_text(raw({0x81, 'a'}), 200), true, -1},
      {many_pairs + "x", repeat_text(raw({0x81, 'A'}), 200) + "X", true,
       static_cast<int>(many_pairs.size()) - 399},
      // On a trail byte: A 81 A 81 ... never starts on a character.
      {many_pairs + "!", repeat_text(raw({'a', 0x81}), 200), true, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_find(c.text, c.sub, 1, c.ignore_case), c.want) << c.sub.size();
    // first_find compares bytes exactly, so its answer can be held against want only where case
    // counts.
    if (!c.ignore_case) {
      EXPECT_EQ(first_find(c.text, c.sub), c.want) << c.sub.size();
    }
  }
}

TEST(FirstOccurrences, AgreesWithTheReferenceOnGeneratedTexts) {
  // Needles cut from the text, so that their pairs stand in it often, some
  // sharing a pair or a first byte; short texts end in the byte-by-byte
  // tail, long ones of few bytes drive needles onto the linear fallback.
  struct Kind {
    std::string alphabet;
    std::size_t min_len, max_len;
  };
  // The first kind makes short texts from many different bytes, empty ones included. The other two
  // make texts of hundreds or thousands of bytes from only three values.
  const std::vector<Kind> kinds = {
      {raw({'a', 'A', 'e', '=', '"', '-', ':', '<', ' ', 0x7F, 0x81, 0xA1, 0xB0, 0xD6, 0xFF}), 0, 120},
      {raw({'a', 'A', 0x81}), 500, 3000},
      {raw({'=', 'e', 0xB0}), 300, 1500},
  };
  std::mt19937 rng(4242);
  both_scan_widths([&] {
    for (const Kind& kind : kinds) {
      for (int round = 0; round < 1500; ++round) {
        std::string text;
        // The + 1 makes max_len itself possible, and keeps the divisor above zero should both
        // limits be equal.
        const std::size_t len = kind.min_len + rng() % (kind.max_len - kind.min_len + 1);
        for (std::size_t k = 0; k < len; ++k) text.push_back(kind.alphabet[rng() % kind.alphabet.size()]);
        std::vector<std::string> needles(1 + rng() % FirstOccurrences::max_needles);
        for (std::string& needle : needles) {
          // One needle in five is empty. The others have 1 to 4 bytes in even rounds and 1 to 40
          // in odd ones, so short needles with many hits and long ones with few both come up.
          const std::size_t m = rng() % 5 == 0 ? 0 : 1 + rng() % (round % 2 == 0 ? 4 : 40);
          // The size test comes first because the cut below divides by text.size() - m, which must
          // be above zero. Needles too long for the text, and a quarter of the rest, are drawn
          // from the alphabet and may be absent.
          if (text.size() > m && rng() % 4 != 0) {
            needle = text.substr(rng() % (text.size() - m), m);
          } else {
            for (std::size_t k = 0; k < m; ++k) needle.push_back(kind.alphabet[rng() % kind.alphabet.size()]);
          }
        }
        std::size_t at[FirstOccurrences::max_needles];
        FirstOccurrences(needles).find(text, at);
        for (std::size_t k = 0; k < needles.size(); ++k) {
          SCOPED_TRACE("text " + hex_of(text) + "needle " + hex_of(needles[k]));
          // An empty needle is reported as none, while ref_find would place it at 1 in any text
          // that is not empty, so the reference is not asked.
          const int want = needles[k].empty() ? -1 : ref_find(text, needles[k], 1, false);
          ASSERT_EQ(at[k] == FirstOccurrences::none ? -1 : static_cast<int>(at[k]) + 1, want) << k;
        }
      }
    }
  });
  // The rounds above use up to max_needles needles; one more must be refused by the constructor.
  EXPECT_THROW(FirstOccurrences(std::vector<std::string>(FirstOccurrences::max_needles + 1, "a")),
               std::invalid_argument);
}

TEST(TextScanner, SearchesOnFromEachStartAndStartsOverWhenSentBack) {
  const std::string text = raw({'x', 0xB0, 'A', 'a', ';', 'A', 0xB0, 0xB0, 'a'});
  // Offsets here count from 0. The characters of the text start at 0, 1, 3, 4, 5, 6 and 8, and
  // with case ignored the letter stands at 3, 5 and 8.
  TextScanner scan(text, "a", true);
  EXPECT_EQ(scan.next(0), 3u);  // B0 41 is one character
  EXPECT_EQ(scan.next(4), 5u);
  EXPECT_EQ(scan.next(6), 8u);
  // 9 is the size of the text: asking from the end is allowed and finds nothing.
  EXPECT_EQ(scan.next(9), TextScanner::none);
  // A smaller start than the one before must give the first hit from there again, not go on from
  // the last.
  EXPECT_EQ(scan.next(1), 3u);
  TextScanner empty(text, "", true);
  // An empty sub gives none, unlike text_find, which finds it at the first position.
  EXPECT_EQ(empty.next(0), TextScanner::none);
}

TEST(TextScanner, WalksAgreeWithTheReferenceOnGeneratedTexts) {
  const std::string alphabet = raw({'a', 'A', 'd', 'D', '<', '/', '>', ' ', 0x81, 0xB0, 0xA1, 0xD6, 0x7F});
  std::mt19937 rng(4242);
  both_scan_widths([&] {
    for (int round = 0; round < 1500; ++round) {
      std::string text;
      const std::size_t len = rng() % 300;
      for (std::size_t k = 0; k < len; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
      std::string sub;
      for (std::size_t k = 1 + rng() % 4; k > 0; --k) sub.push_back(alphabet[rng() % alphabet.size()]);
      const bool ic = rng() % 2 == 0;
      TextScanner scan(text, sub, ic);
      SCOPED_TRACE("text " + hex_of(text) + "sub " + hex_of(sub) + (ic ? "ignoring case" : ""));
      // The walk runs to one past the end of the text, so starts with nothing behind them are
      // asked for as well.
      for (std::size_t from = rng() % 4; from <= text.size() + 1; from += 1 + rng() % 5) {
        // from is an offset and ref_find wants a position, so one is added. A from inside a pair
        // has to move on to the next character start in both.
        const int want = ref_find(text, sub, static_cast<int>(from) + 1, ic);
        const std::size_t got = scan.next(from);
        ASSERT_EQ(got == TextScanner::none ? -1 : static_cast<int>(got) + 1, want) << "from " << from;
        // Moving from to the hit before the loop adds 1 to 5 means the next question starts behind
        // the hit's first byte. It may still fall inside the occurrence just found, so overlapping
        // hits are asked for too.
        if (got != TextScanner::none) from = got;
      }
    }
  });
}

TEST(FindByte, AgreesWithAByteByByteReading) {
  // Hits within the first sixteen bytes, further on and past sixty-four;
  // starts at and beyond the end; a NUL and a high byte looked for too.
  const std::string alphabet = raw({'x', '<', 0, 0xB0});
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    // The text starts as all 'x' and about one byte in forty is redrawn, which leaves long
    // stretches without a hit for the scan to cross.
    std::string text(rng() % 200, 'x');
    for (char& c : text) {
      if (rng() % 40 == 0) c = alphabet[rng() % alphabet.size()];
    }
    // Index 0 is left out since 'x' fills the text and would be found almost at once.
    const char wanted = alphabet[1 + rng() % 3];
    const std::size_t from = rng() % (text.size() + 3);
    std::size_t want = std::string_view::npos;
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == wanted) {
        want = i;
        break;
      }
    }
    // find_byte looks at bare bytes and knows no characters: B0 is found wherever it stands, also
    // behind another B0. No hit, or a start at or past the end, gives npos.
    ASSERT_EQ(find_byte(text, from, wanted), want) << "text " << hex_of(text) << "from " << from;
  }
}

TEST(TextCase, OnlySingleByteAsciiLettersChange) {
  struct Case {
    std::string text, lower, upper;
  };
  // The row "[@`{]" holds the neighbours of the letter ranges: '@' and '[' stand just outside A to
  // Z, '`' and '{' just outside a to z. A range test that is off by one would change one of them.
  const std::vector<Case> cases = {
      {"Set-Cookie: A=1", "set-cookie: a=1", "SET-COOKIE: A=1"},
      {"", "", ""},
      {gbk("中Ab文"), gbk("中ab文"), gbk("中AB文")},
      // 81 41 and 81 61 are characters whose trail bytes look like letters.
      {raw({0x81, 0x41, 'B'}), raw({0x81, 0x41, 'b'}), raw({0x81, 0x41, 'B'})},
      {raw({0x81, 0x61, 'b'}), raw({0x81, 0x61, 'b'}), raw({0x81, 0x61, 'B'})},
      {raw({'A', 0xD6}), raw({'a', 0xD6}), raw({'A', 0xD6})},
      {"[@`{]", "[@`{]", "[@`{]"},
      // Only 81..FE lead, and only before 40..FE other than 7F.
      {raw({0x80, 'A', 0xFF, 'B'}), raw({0x80, 'a', 0xFF, 'b'}), raw({0x80, 'A', 0xFF, 'B'})},
      {raw({0xB0, 0x7F, 'C'}), raw({0xB0, 0x7F, 'c'}), raw({0xB0, 0x7F, 'C'})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_lower(c.text), c.lower) << hex_of(c.text);
    EXPECT_EQ(text_upper(c.text), c.upper) << hex_of(c.text);
  }
}

TEST(TextSpaces, TrimAndRemoveKnowOnlyTheTwoSpaces) {
  struct Case {
    std::string text, trimmed, removed;
  };
  const std::string fw = gbk("　");  // A1 A1
  // Trimming works on the ends and removing works everywhere, while tabs and line ends stay in
  // both. The end cannot be judged from the last two bytes alone: B0 A1 A1 ends in A1 A1, but read
  // from the front it is B0 A1 and a lone A1, so nothing goes. In A1 A1 A1 the first two are a
  // space and the third remains.
  const std::vector<Case> cases = {
      {"  ab c  ", "ab c", "abc"},
      {"\tab ", "\tab", "\tab"},
      {"\r\n x \r\n", "\r\n x \r\n", "\r\nx\r\n"},
      {fw + "a" + fw + "b" + fw, "a" + fw + "b", "ab"},
      {" " + fw + " ", "", ""},
      {"", "", ""},
      // B0 A1 + A1 B0: the A1 A1 straddles two characters and is no space.
      {raw({0xB0, 0xA1, 0xA1, 0xB0}), raw({0xB0, 0xA1, 0xA1, 0xB0}), raw({0xB0, 0xA1, 0xA1, 0xB0})},
      // 20 cannot trail: D6 stands alone and both spaces go.
      {raw({0xD6, 0x20, 0x20}), raw({0xD6}), raw({0xD6})},
      {raw({0x20, 0xD6, 0x20, 0xB0}), raw({0xD6, 0x20, 0xB0}), raw({0xD6, 0xB0})},
      // A1 A1 after a lone lead: the lead stands alone before A1 only when
      // A1 cannot pair with it, which it can: B0 A1 | A1.
      {raw({0xB0, 0xA1, 0xA1}), raw({0xB0, 0xA1, 0xA1}), raw({0xB0, 0xA1, 0xA1})},
      {raw({';', 0xA1, 0xA1, 0xA1, 0xA1}), ";", ";"},
      // Lead byte as the last byte is kept.
      {raw({' ', 'a', 0xA1}), raw({'a', 0xA1}), raw({'a', 0xA1})},
      {raw({0xA1, 0xA1, 0xA1}), raw({0xA1}), raw({0xA1})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_trim(c.text), c.trimmed) << hex_of(c.text);
    EXPECT_EQ(text_remove_spaces(c.text), c.removed) << hex_of(c.text);
  }
}

TEST(TextReplace, LeftToRightWithoutOverlap) {
  struct Case {
    std::string text, old_sub, new_sub;
    bool case_sensitive;
    std::string want;
  };
  // An empty old_sub leaves the text as it is. In "aaa" the first two letters are replaced and the
  // one left over is kept, giving "ba".
  const std::vector<Case> cases = {
      {"a-b-c", "-", "+", true, "a+b+c"},
      {"aaaa", "aa", "b", true, "bb"},
      {"aaa", "aa", "b", true, "ba"},
      {"abab", "ab", "", true, ""},
      {"a-b", "-", "--", true, "a--b"},
      {"abc", "", "x", true, "abc"},
      {"", "a", "x", true, ""},
      {"abc", "abcd", "x", true, "abc"},
      {"Hello hello HELLO", "hello", "x", false, "x x x"},
      {"Hello hello HELLO", "hello", "x", true, "Hello x HELLO"},
      {gbk("中文中文"), raw({0xD0, 0xCE}), "x", true, gbk("中文中文")},
      {gbk("中文中文"), gbk("文"), gbk("字"), true, gbk("中字中字")},
      {raw({0x81, 0x61, 'a'}), "A", "x", false, raw({0x81, 0x61, 'x'})},
      {raw({'a', 'b', 0xD6}), raw({0xD6}), "?", true, "ab?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_replace(c.text, c.old_sub, c.new_sub, c.case_sensitive), c.want)
        << hex_of(c.text) << "/ " << hex_of(c.old_sub);
  }
}

TEST(TextSplit, PiecesBetweenSeparators) {
  struct Case {
    std::string text, sep;
    Pieces want;
  };
  // A separator at the front or two in a row give an empty piece, one at the end does not: ";a"
  // gives "" and "a", while ";" gives a single "".
  const std::vector<Case> cases = {
      {"a;;b;", ";", {"a", "", "b"}},
      {"", ";", {}},
      {";a", ";", {"", "a"}},
      {";", ";", {""}},
      {"abc", ";", {"abc"}},
      {"a<>b<>", "<>", {"a", "b"}},
      {gbk("甲，乙，丙"), gbk("，"), {gbk("甲"), gbk("乙"), gbk("丙")}},
      {gbk("中文"), raw({0xD0, 0xCE}), {gbk("中文")}},
      {raw({'a', ';', 0xD6}), ";", {"a", raw({0xD6})}},
      {raw({'a', 0xD6}), raw({0xD6}), {"a"}},
      // A value ending in an odd high byte keeps its separator.
      {raw({'u', '=', 0xE6, 0x9D, 0x8E, ';', 'a', '=', '1'}), ";", {raw({'u', '=', 0xE6, 0x9D, 0x8E}), "a=1"}},
      {raw({'k', '=', 0xB0, '\r', '\n', 'S', 0xB0, '\r', '\n'}), "\r\n", {raw({'k', '=', 0xB0}), raw({'S', 0xB0})}},
      // An empty separator does not cut.
      {"abc", "", {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_split(c.text, c.sep), c.want) << hex_of(c.text) << "/ " << hex_of(c.sep);
  }
}

TEST(TextNumbers, IntegerValueOfAText) {
  struct Case {
    std::string text;
    int want;
  };
  // Reading stops at the first character that is not a digit, and a text with no number at its
  // front gives 0. Full-width digits, signs and spaces count like the ASCII ones and may be mixed
  // with them. A sign must stand right before its digits, so "- 5" is 0. Values out of range stop
  // at INT_MAX or INT_MIN instead of wrapping.
  const std::vector<Case> cases = {
      {"12abc", 12},
      {"abc", 0},
      {"  -7", -7},
      {"+15", 15},
      {"\t\n\v\f\r 42", 42},
      {"- 5", 0},
      {"", 0},
      {"007", 7},
      {gbk("１２"), 12},
      {gbk("－３４"), -34},
      {gbk("＋５"), 5},
      {gbk("　　８９元"), 89},
      {gbk("１2３"), 123},
      {gbk("中12"), 0},
      {raw({'1', 0xD6}), 1},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(text_to_int(c.text), c.want) << hex_of(c.text);
}

TEST(TextNumbers, TextsOfNumbersAndBytes) {
  // LLONG_MIN has no positive counterpart in a long long, so code that first drops the sign by
  // negating would overflow on it.
  const std::vector<std::pair<long long, std::string>> ints = {
      {0, "0"}, {-7, "-7"}, {1420070400042LL, "1420070400042"}, {LLONG_MIN, "-9223372036854775808"}};
  for (const auto& [v, want] : ints) EXPECT_EQ(int_to_text(v), want);

  // The texts carry at most 13 significant digits. 1e12 needs exactly 13 and is written out, 1e13
  // would need 14 and takes an exponent, and 123456789012.5 just fits.
  const std::vector<std::pair<double, std::string>> doubles = {
      {0.0, "0"},          {2.5, "2.5"},       {-2.5, "-2.5"},
      {0.1, "0.1"},        {1.0 / 3, "0.3333333333333"}, {1e12, "1000000000000"},
      {1e13, "1e+13"},     {123456789012.5, "123456789012.5"}, {100.0, "100"}};
  for (const auto& [v, want] : doubles) EXPECT_EQ(double_to_text(v), want) << v;
  // Whatever the locale: a toolkit sets the C library's from the environment.
  const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  ASSERT_NE(comma, locale_t{}) << "scripts/setup.sh generates de_DE.UTF-8";
  // uselocale changes the locale of the calling thread only and returns the one it replaces, which
  // is kept to be put back below.
  const locale_t before = uselocale(comma);
  char probe[16];
  // Without this proof that a comma is in use, the loop below could pass while testing nothing
  // new.
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  EXPECT_STREQ(probe, "2,5");  // the locale is in effect
  for (const auto& [v, want] : doubles) EXPECT_EQ(double_to_text(v), want) << v;
  // The thread must leave the locale before it is freed, as freeing one still in use is undefined.
  // The checks in between are EXPECT and not ASSERT, so a failure does not skip these two calls.
  uselocale(before);
  freelocale(comma);

  // Values below 10 hex give one digit, without a leading zero.
  const std::vector<std::pair<int, std::string>> hex = {{0, "0"}, {10, "A"}, {0x0F, "F"}, {0xAB, "AB"}, {255, "FF"}};
  for (const auto& [v, want] : hex) EXPECT_EQ(byte_hex(static_cast<std::uint8_t>(v)), want);

  EXPECT_EQ(blank_text(3), "   ");
  EXPECT_EQ(blank_text(0), "");
  EXPECT_EQ(blank_text(-2), "");
  EXPECT_EQ(repeat_text("ab", 3), "ababab");
  EXPECT_EQ(repeat_text("ab", 0), "");
  EXPECT_EQ(repeat_text("ab", -1), "");
  EXPECT_EQ(char_of_code('A'), "A");
  EXPECT_EQ(char_of_code(0xD6), raw({0xD6}));
  // Code 0 gives an empty text and not one NUL byte.
  EXPECT_EQ(char_of_code(0), "");
  // The length 5 is passed so that the string really holds the NUL and the bytes behind it; built
  // from the pointer alone it would already end at "ab".
  EXPECT_EQ(text_of_bytes(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(text_of_bytes("abc"), "abc");
}

TEST(TextBetween, MarkersAndQuotes) {
  struct Case {
    std::string text, left, right;
    int start;
    bool ignore_case;
    std::string want;
  };
  // Inside a marker this token stands for a double quote. It may be the whole marker or a part of
  // it, as in the row with "name=" before it.
  const std::string q = gbk("#引号");
  // An empty left marker begins at the front of the text, so up to "]" the result is "a[b". With
  // start 3 the first "[" at 2 is behind the search and the pair around "d" is found. A missing
  // marker and two markers side by side both give an empty text, so the result does not tell them
  // apart.
  const std::vector<Case> cases = {
      {"a[b]c[d]", "[", "]", 1, false, "b"},
      {"a[b]c[d]", "[", "x", 1, false, ""},
      {"a[b]c[d]", "x", "]", 1, false, ""},
      {"a[b]c[d]", "", "]", 1, false, "a[b"},
      {"a[b]c[d]", "[", "]", 3, false, "d"},
      {"a[]c", "[", "]", 1, false, ""},
      {"ab[", "[", "]", 1, false, ""},
      {"<TD>x</td>", "<td>", "</TD>", 1, true, "x"},
      {"<TD>x</td>", "<td>", "</TD>", 1, false, ""},
      {"id=\"42\" name=\"n\"", q, q, 1, false, "42"},
      {"id=\"42\" name=\"n\"", "name=" + q, q, 1, false, "n"},
      {gbk("价格：￥12元"), gbk("￥"), gbk("元"), 1, false, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_between(c.text, c.left, c.right, c.start, c.ignore_case), c.want)
        << c.text << " / " << c.left << " / " << c.right;
  }
}

// ---------------------------------------------------------------------------
// Code pages

TEST(CodePages, KnownBytes) {
  EXPECT_EQ(utf8_to_gbk("\xE4\xB8\xAD"), raw({0xD6, 0xD0}));
  EXPECT_EQ(gbk_to_utf8(raw({0xD6, 0xD0})), "\xE4\xB8\xAD");
  EXPECT_EQ(gbk("中"), raw({0xD6, 0xD0}));
  EXPECT_EQ(gbk("　"), raw({0xA1, 0xA1}));
  // 中 is U+4E2D; the zero unit ends the result.
  const Bytes want = raw({0x2D, 0x4E, 'a', 0, 0, 0});
  // The literal is split before "a" because a hex escape takes in all hex digits that follow, and
  // a would be read as part of \xAD. The same goes for the other split literals here.
  EXPECT_EQ(to_utf16("\xE4\xB8\xAD" "a"), want);
  EXPECT_EQ(to_utf16(raw({0xD6, 0xD0, 'a'}), cp_gbk), want);
  // The zero unit at the end of want stops the conversion and leaves no NUL in the result.
  EXPECT_EQ(from_utf16(want, cp_gbk), raw({0xD6, 0xD0, 'a'}));
  EXPECT_EQ(from_utf16(want, cp_utf8), "\xE4\xB8\xAD" "a");
  // A character outside the BMP takes a surrogate pair.
  EXPECT_EQ(to_utf16("\xF0\x9F\x98\x80"), raw({0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  // The input has no zero unit this time: the end of the bytes ends the text as well. Units are
  // stored low byte first, so 3D D8 is D83D.
  EXPECT_EQ(from_utf16(raw({0x3D, 0xD8, 0x00, 0xDE}), cp_utf8), "\xF0\x9F\x98\x80");
}

TEST(CodePages, EmptyTextsAndNulBytes) {
  // An empty text gives no bytes at all, not even the zero unit that closes other results.
  EXPECT_EQ(to_utf16(""), "");
  EXPECT_EQ(to_utf16("", cp_gbk), "");
  EXPECT_EQ(from_utf16(""), "");
  EXPECT_EQ(utf8_to_gbk(""), "");
  EXPECT_EQ(gbk_to_utf8(""), "");
  // A text ends at its NUL; UTF-16 ends at its zero unit.
  EXPECT_EQ(to_utf16(std::string("a\0b", 3)), raw({'a', 0, 0, 0}));
  EXPECT_EQ(utf8_to_gbk(std::string("a\0b", 3)), "a");
  EXPECT_EQ(from_utf16(raw({'a', 0, 0, 0, 'b', 0}), cp_gbk), "a");
  EXPECT_EQ(from_utf16(raw({0, 0, 'b', 0}), cp_gbk), "");
  // A dangling odd byte is not half a unit.
  EXPECT_EQ(from_utf16(raw({'a', 0, 'b'}), cp_gbk), "a");
}

TEST(CodePages, ChineseRoundTrips) {
  const std::vector<std::string> utf8_texts = {
      "申请成功",
      "试用中心：免费申请，先到先得！",
      "价格：￥12.50元　（包邮）",
      "混合 ASCII and 中文 text, with “” and ·—…",
      std::string(5000, 'x') + "末尾",
  };
  for (const auto& u : utf8_texts) {
    const std::string g = utf8_to_gbk(u);
    // None of the texts contains an ASCII question mark, so one in the result would mean that a
    // character was lost.
    EXPECT_EQ(g.find('?'), std::string::npos) << u;
    EXPECT_EQ(gbk_to_utf8(g), u);
    // The way through UTF-16 must meet the direct conversion in both directions.
    EXPECT_EQ(from_utf16(to_utf16(g, cp_gbk), cp_utf8), u);
    EXPECT_EQ(from_utf16(to_utf16(u, cp_utf8), cp_gbk), g);
    EXPECT_EQ(gbk(u.c_str()), g);
  }
}

TEST(CodePages, BadInputIsReplacedAndTheRestSurvives) {
  struct Case {
    const char* what;
    std::string in;
    int code_page;   // of `in`
    std::string out; // in the other code page
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // What replaces bad input depends on the target: U+FFFD in UTF-8, and '?' in GBK. A sequence cut
  // short counts once, so E4 B8 before "b" gives one '?'. Bytes that can form no character count
  // singly: C0 AF gives two and ED A0 80 three. A valid character that GBK lacks gives one,
  // however many bytes it has.
  const std::vector<Case> cases = {
      {"gbk lone lead at the end", std::string("ab") + raw({0xD6}), cp_gbk, "ab" + fffd},
      {"gbk lead before ASCII", raw({'a', 0x81, '<', 'p', '>'}), cp_gbk, "a" + fffd + "<p>"},
      {"gbk bytes that cannot lead", raw({'a', 0xFF, 0xFF, 'b'}), cp_gbk, "a" + fffd + fffd + "b"},
      {"gbk only a lead", raw({0xD6}), cp_gbk, fffd},
      {"utf8 stray byte", "a\xFF" "b", cp_utf8, "a?b"},
      {"utf8 stray continuation", "a\x80\x80" "b", cp_utf8, "a??b"},
      {"utf8 truncated at the end", "a\xE4\xB8", cp_utf8, "a?"},
      {"utf8 truncated mid-text", "\xE4\xB8" "b\xE4\xB8\xAD", cp_utf8, std::string("?b") + raw({0xD6, 0xD0})},
      {"utf8 overlong", "\xC0\xAF" "a", cp_utf8, "??a"},
      {"utf8 surrogate", "\xED\xA0\x80" "a", cp_utf8, "???a"},
      {"utf8 character gbk lacks", "a\xF0\x9F\x98\x80" "b", cp_utf8, "a?b"},
      {"utf8 Thai gbk lacks", "\xE0\xB8\x81\xE4\xB8\xAD", cp_utf8, std::string("?") + raw({0xD6, 0xD0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string direct = c.code_page == cp_gbk ? gbk_to_utf8(c.in) : utf8_to_gbk(c.in);
    // code_page names the page of the input, and the other of the two is the target. Both ways
    // have to put the same replacements in the same places.
    const std::string via16 = from_utf16(to_utf16(c.in, c.code_page), c.code_page == cp_gbk ? cp_utf8 : cp_gbk);
    EXPECT_EQ(direct, c.out) << hex_of(direct);
    EXPECT_EQ(via16, c.out) << hex_of(via16);
  }
}

TEST(CodePages, Utf8ToGbkAgreesWithTheWayThroughUtf16OnGeneratedTexts) {
  // Valid and broken UTF-8 alike: lead bytes, continuations, ASCII runs long
  // enough for the eight-byte copy, characters GBK lacks.
  const std::vector<std::string> parts = {
      "abcdefgh",    "<dd>",           "\xE4\xB8\xAD", "\xE2\x82\xAC", "\xC2\xB7",     "\xF0\x9F\x98\x80",
      "\xED\xA0\x80", "\xE4\xB8",       "\x80",         "\xC0\xAF",     "\xEF\xBF\xBE", "\xE3\x80\x80",
      " ",           "\xF4\x90\x80\x80", "\xD0\x96",     "\xFF"};
  std::mt19937 rng(777);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 12);
    // Joining parts can also mend them: E4 B8 followed by the part 80 makes one valid character,
    // so the outcome depends on neighbours and not on each part alone.
    for (int k = 0; k < count; ++k) text += parts[rng() % parts.size()];
    SCOPED_TRACE(hex_of(text));
    ASSERT_EQ(utf8_to_gbk(text), from_utf16(to_utf16(text, cp_utf8), cp_gbk));
  }
}

TEST(CodePages, BadUtf16IsReplaced) {
  // D800, low byte first, followed by an 'a' where the second half of a pair should be. Only the
  // lone unit is replaced, and the 'a' must not be swallowed with it.
  const std::string lone_high = raw({0x00, 0xD8, 'a', 0});
  const std::string lone_low = raw({'a', 0, 0x00, 0xDC});
  EXPECT_EQ(from_utf16(lone_high, cp_gbk), "?a");
  EXPECT_EQ(from_utf16(lone_high, cp_utf8), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(from_utf16(lone_low, cp_gbk), "a?");
  EXPECT_EQ(from_utf16(lone_low, cp_utf8), "a\xEF\xBF\xBD");
  // U+0E01 and U+1F600 are not in GBK: one '?' each, pair included.
  EXPECT_EQ(from_utf16(raw({0x01, 0x0E, 0x3D, 0xD8, 0x00, 0xDE, 0x2D, 0x4E}), cp_gbk),
            raw({'?', '?', 0xD6, 0xD0}));
  // Bad UTF-8 becomes U+FFFD in UTF-16.
  EXPECT_EQ(to_utf16("a\xFF"), raw({'a', 0, 0xFD, 0xFF, 0, 0}));
}

TEST(CodePages, ManyReplacementsInALongText) {
  // Each "81 20" gives U+FFFD (3 bytes) and a space: twice the input size.
  std::string in;
  for (int k = 0; k < 100000; ++k) in += raw({0x81, ' '});
  // The last character marks the end, so a result cut short would show.
  const std::string out = gbk_to_utf8(in + gbk("尾"));
  // Each of the 100000 pairs becomes four bytes, which makes 400000, and the last character takes
  // three in UTF-8. The input has only 200002 bytes, so a buffer sized by the input would be too
  // small.
  ASSERT_EQ(out.size(), 400000u + 3);
  EXPECT_EQ(out.substr(0, 8), "\xEF\xBF\xBD \xEF\xBF\xBD ");
  EXPECT_EQ(out.substr(out.size() - 3), "\xE5\xB0\xBE");
}

TEST(Gbk, CachedReferenceIsStableAcrossThreads) {
  const std::string& first = gbk("申请成功");
  EXPECT_EQ(first, utf8_to_gbk("申请成功"));
  // Compares addresses: the same text must give the very same object, not just an equal one.
  EXPECT_EQ(&gbk("申请成功"), &first);
  // Same content from another buffer gives the same entry.
  const std::string copy = "申请成功";
  // copy holds its characters in another place than the literal, so the entry has to be found by
  // content and not by pointer.
  EXPECT_EQ(&gbk(copy.c_str()), &first);

  const std::vector<std::string> literals = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"};
  // Sized before the threads start and not resized afterwards. Each thread appends only to its own
  // inner vector, so the test needs no lock of its own.
  std::vector<std::vector<const std::string*>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (const auto& l : literals) seen[t].push_back(&gbk(l.c_str()));
      }
    });
  }
  // All threads must have ended before seen is read.
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < seen.size(); ++t) {
    for (std::size_t k = 0; k < seen[t].size(); ++k) {
      // Each thread stored the eight literals in order, 200 times over, so entry k belongs to
      // literal k % 8; entry 11, for example, is the fourth literal.
      const auto& l = literals[k % literals.size()];
      ASSERT_EQ(seen[t][k], &gbk(l.c_str()));
      ASSERT_EQ(*seen[t][k], utf8_to_gbk(l));
    }
  }
}

TEST(UrlEncode, BytesAndOptions) {
  struct Case {
    std::string text;
    bool keep_unreserved, as_utf8;
    std::string want;
  };
  // The text comes in as GBK. With as_utf8 it is converted first, so one character becomes three
  // escapes instead of two. With keep_unreserved letters, digits, '-' and '.' stay, but '_' and
  // '~' are escaped; without it even letters are. A space becomes %20 and not '+'.
  const std::vector<Case> cases = {
      {gbk("中"), true, true, "%E4%B8%AD"},
      {gbk("中"), true, false, "%D6%D0"},
      {"a b/c", true, false, "a%20b%2Fc"},
      {"a-b", false, false, "%61%2D%62"},
      {"", true, true, ""},
      {"Az09-._~*+", true, false, "Az09-.%5F%7E%2A%2B"},
      {"\n", true, false, "%0A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_encode(c.text, c.keep_unreserved, c.as_utf8), c.want) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Date-time

LocalTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  // The values are stored as given, without a range check; month and day count from 1.
  LocalTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.millisecond = ms;
  return t;
}

TEST(DateTime, TimestampOfAFixedTime) {
  // The time is read as eight hours ahead of UTC, so 08:00 is midnight UTC, which is 1420070400.
  // The milliseconds follow as three digits: 42 is written 042.
  EXPECT_EQ(timestamp_text(at(2015, 1, 1, 8, 0, 0, 42)), "1420070400042");
  EXPECT_EQ(timestamp_text(at(2015, 1, 1, 8, 0, 0, 42), true), "1420070400");
  EXPECT_EQ(timestamp_text(at(2015, 1, 1, 8, 0, 1, 999)), "1420070401999");
  // Seconds and milliseconds are joined as text, so zero seconds and 5 ms give "0" and "005", not
  // "5".
  EXPECT_EQ(timestamp_text(at(1970, 1, 1, 8, 0, 0, 5)), "0005");
  EXPECT_EQ(date_time_text(at(2015, 1, 1, 8, 0, 0, 42)), "2015-01-01 08:00:00");
  EXPECT_EQ(date_time_text(at(2024, 12, 31, 23, 59, 58)), "2024-12-31 23:59:58");
}

TEST(DateTime, SecondsAgreeWithTheCLibraryCalendar) {
  // The dates stand around the leap day rules: 2000 has a February 29 and 2100 has none. The time
  // in 2038 is 2147483648 seconds after the origin, one more than a signed 32-bit number holds,
  // and the one in 1969 gives a negative count.
  const std::vector<LocalTime> times = {
      at(1970, 1, 1, 0, 0, 0),   at(1999, 12, 31, 23, 59, 59), at(2000, 2, 29, 12, 0, 0),
      at(2000, 3, 1, 0, 0, 0),   at(2016, 2, 28, 8, 30, 0),    at(2016, 3, 1, 8, 30, 0),
      at(2100, 3, 1, 0, 0, 1),   at(2038, 1, 19, 11, 14, 8),   at(1969, 12, 31, 23, 0, 0),
  };
  const LocalTime origin = at(1970, 1, 1, 8, 0, 0);
  for (const auto& t : times) {
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0.
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // timegm takes the fields as UTC and ignores the machine's time zone. It counts from midnight
    // while origin is 08:00, so 28800 seconds come off: 1970-01-01 00:00 gives -28800.
    const long long want = static_cast<long long>(timegm(&parts)) - 8 * 3600;
    EXPECT_EQ(seconds_between(t, origin), want) << date_time_text(t);
    EXPECT_EQ(seconds_between(origin, t), -want) << date_time_text(t);
  }
}

TEST(DateTime, LocalNowIsTheWallClock) {
  // Taken before local_now, so the difference below is the zone offset plus the short time that
  // passed between the two calls.
  const std::time_t before = std::time(nullptr);
  const LocalTime now = local_now();
  std::tm parts{};
  localtime_r(&before, &parts);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
  // Wall-clock seconds minus Unix time is the zone offset (allow a tick).
  const long long wall = seconds_between(now, at(1970, 1, 1, 0, 0, 0));
  // tm_gmtoff is the offset the C library uses for this machine at that moment, summer time
  // included, so the test does not depend on a certain zone.
  EXPECT_NEAR(static_cast<double>(wall - before), static_cast<double>(parts.tm_gmtoff), 2.0);
  const std::string ts = timestamp_text();
  // Ten digits of seconds, which holds from 2001 until 2286, and three of milliseconds.
  EXPECT_EQ(ts.size(), 13u);
  EXPECT_EQ(ts.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(timestamp_text(true).size(), 10u);
}

}  // namespace
}  // namespace tp::web

#include "codepage/codepage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/printable_cases.h"
#include "text_reference.h"
#include "codepage/gbk_literal.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::codepage {
namespace {

using namespace tp::testing;

TEST(CodePages, KnownBytes) {
  EXPECT_EQ(utf8_to_gbk("\xE4\xB8\xAD"), raw({0xD6, 0xD0}));
  EXPECT_EQ(gbk_to_utf8(raw({0xD6, 0xD0})), "\xE4\xB8\xAD");
  EXPECT_EQ(gbk("中"), raw({0xD6, 0xD0}));
  EXPECT_EQ(gbk("　"), raw({0xA1, 0xA1}));
  // 中 is U+4E2D; the zero unit ends the result.
  const Bytes want = raw({0x2D, 0x4E, 'a', 0, 0, 0});
  EXPECT_EQ(to_utf16("\xE4\xB8\xAD" "a"), want);
  EXPECT_EQ(to_utf16(raw({0xD6, 0xD0, 'a'}), cp_gbk), want);
  EXPECT_EQ(from_utf16(want, cp_gbk), raw({0xD6, 0xD0, 'a'}));
  EXPECT_EQ(from_utf16(want, cp_utf8), "\xE4\xB8\xAD" "a");
  // A character outside the BMP takes a surrogate pair.
  EXPECT_EQ(to_utf16("\xF0\x9F\x98\x80"), raw({0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  EXPECT_EQ(from_utf16(raw({0x3D, 0xD8, 0x00, 0xDE}), cp_utf8), "\xF0\x9F\x98\x80");
}

TEST(CodePages, EmptyTextsAndNulBytes) {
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
    // None of the texts holds an ASCII question mark, so one in the result would mean a character
    // that was replaced. The full-width marks in them are characters of GBK.
    EXPECT_EQ(g.find('?'), std::string::npos) << u;
    EXPECT_EQ(gbk_to_utf8(g), u);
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
  // The number of replacements depends on how the bytes are broken. The truncated E4 B8 gives one,
  // the overlong C0 AF two and the encoded surrogate ED A0 80 three. In GBK the lead byte 81
  // before '<' is replaced alone, since '<' cannot trail, and the tag stays whole. Towards GBK the
  // replacement is '?', towards UTF-8 it is U+FFFD.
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
    const std::string via16 = from_utf16(to_utf16(c.in, c.code_page), c.code_page == cp_gbk ? cp_utf8 : cp_gbk);
    EXPECT_EQ(direct, c.out) << hex_of(direct);
    EXPECT_EQ(via16, c.out) << hex_of(via16);
  }
}

// The shared cases of printable text read by the converters, which read
// UTF-8 as the printable text does: only a cut character is one unit to them.
TEST(CodePages, TheSharedCasesOfPrintableText) {
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    const std::string round_trip = from_utf16(to_utf16(k.in, cp_utf8), cp_utf8);
    EXPECT_EQ(round_trip, k.as_converted()) << hex_of(round_trip);
    EXPECT_EQ(utf8_to_gbk(k.in), from_utf16(to_utf16(k.in, cp_utf8), cp_gbk));
  }
}

TEST(CodePages, Utf8ToGbkAgreesWithTheWayThroughUtf16OnGeneratedTexts) {
  // Valid and broken UTF-8 alike: lead bytes, continuations, ASCII runs long
  // enough for the eight-byte copy, characters GBK lacks.
  const std::vector<std::string> parts = {
      "abcdefgh",    "<dd>",           "\xE4\xB8\xAD", "\xE2\x82\xAC", "\xC2\xB7",     "\xF0\x9F\x98\x80",
      "\xED\xA0\x80", "\xE4\xB8",       "\x80",         "\xC0\xAF",     "\xEF\xBF\xBE", "\xE3\x80\x80",
      " ",           "\xF4\x90\x80\x80", "\xD0\x96",     "\xFF"};
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing round comes
  // back on the next run. A count of 0 gives the empty text.
  std::mt19937 rng(777);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) text += parts[rng() % parts.size()];
    SCOPED_TRACE(hex_of(text));
    ASSERT_EQ(utf8_to_gbk(text), from_utf16(to_utf16(text, cp_utf8), cp_gbk));
  }
}

// Every byte, every two bytes, each before ASCII and before a lead, and
// generated texts: the direct conversion is what iconv makes of them.
TEST(CodePages, GbkToUtf8AgreesWithTheWayThroughUtf16OnEveryPair) {
  const auto via16 = [](const std::string& text) { return from_utf16(to_utf16(text, cp_gbk), cp_utf8); };
  for (int a = 1; a < 0x100; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(gbk_to_utf8(one), via16(one)) << hex_of(one);
    for (int b = 1; b < 0x100; ++b) {
      for (const std::string& text : {one + static_cast<char>(b), one + static_cast<char>(b) + "a",
                                      one + static_cast<char>(b) + "\xD6"}) {
        ASSERT_EQ(gbk_to_utf8(text), via16(text)) << hex_of(text);
      }
    }
  }
  const std::vector<std::string> parts = {"abcdefgh", "<dd>", raw({0xD6, 0xD0}), raw({0x81, 0x40}), raw({0xA1, 0xA1}),
                                          raw({0x80}),  raw({0xFF}), raw({0xD6}),       raw({0xFE, 0xFE}), " "};
  std::mt19937 rng(778);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) text += parts[rng() % parts.size()];
    ASSERT_EQ(gbk_to_utf8(text), via16(text)) << hex_of(text);
  }
}

TEST(CodePages, BadUtf16IsReplaced) {
  // D800 is the first half of a pair with 'a' where the second half belongs, and DC00 is a second
  // half with no first half before it. The lone half is replaced and the 'a' beside it survives.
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
  const std::string out = gbk_to_utf8(in + gbk("尾"));
  // The 100000 pairs give 4 bytes each, 400000 in all, and 尾 adds 3. Checking the last character
  // as well shows that the end of the text was converted after all the replacements.
  ASSERT_EQ(out.size(), 400000u + 3);
  EXPECT_EQ(out.substr(0, 8), "\xEF\xBF\xBD \xEF\xBF\xBD ");
  EXPECT_EQ(out.substr(out.size() - 3), "\xE5\xB0\xBE");
}

}  // namespace
}  // namespace tp::codepage

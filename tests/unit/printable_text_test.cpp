// The one rule for showing text from outside: the shared table, each range
// of invisible characters at its ends and just past them, and the bound a
// reader that decodes text of its own writes within.
#include "codepage/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/printable_cases.h"

namespace tp::codepage {
namespace {

// "a", the character, "b"; piece by piece: GCC 12 at -O3 warns falsely on a
// literal plus a string.
std::string between(char32_t code) {
  std::string out = "a";
  append_utf8(out, code);
  out += 'b';
  return out;
}

TEST(PrintableText, TheSharedCases) {
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(printable_text(k.in), k.shown);
  }
}

// Unicode 15.0's format characters (Cf), the separators and the Tags block
// are left out, each range whole; what lies just outside them is not.
TEST(PrintableText, EveryInvisibleRangeAtItsEnds) {
  const struct {
    char32_t first, last;
  } ranges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(::testing::Message() << std::hex << "U+" << static_cast<unsigned>(r.first) << "..U+"
                                     << static_cast<unsigned>(r.last));
    for (const char32_t c : {r.first, r.last}) {
      EXPECT_EQ(shown_as(c), Shown::dropped);
      EXPECT_EQ(printable_text(between(c)), "ab");
    }
    for (const char32_t c : {r.first - 1, r.last + 1}) {
      if (c == 0x2065) continue;  // unassigned between two ranges: shown, as nothing
      EXPECT_EQ(shown_as(c), Shown::as_is);
      EXPECT_EQ(printable_text(between(c)), between(c));
    }
  }
  EXPECT_EQ(shown_as(0x2065), Shown::as_is);
}

TEST(PrintableText, ControlsAndBreaks) {
  const struct {
    char32_t code;
    Shown shown;
  } cases[] = {
      {0x00, Shown::replaced}, {0x08, Shown::replaced}, {0x09, Shown::space},    {0x0A, Shown::space},
      {0x0B, Shown::replaced}, {0x0C, Shown::replaced}, {0x0D, Shown::space},    {0x1F, Shown::replaced},
      {0x20, Shown::as_is},    {0x7E, Shown::as_is},    {0x7F, Shown::replaced}, {0x80, Shown::replaced},
      {0x85, Shown::replaced}, {0x9F, Shown::replaced}, {0xA0, Shown::as_is},    {0xFFFD, Shown::as_is},
  };
  for (const auto& k : cases) EXPECT_EQ(shown_as(k.code), k.shown) << std::hex << static_cast<unsigned>(k.code);
}

// Written within its bound: what is left out costs nothing, and the first
// character past the bound says the text was cut.
TEST(PrintableText, ABoundCountsWhatIsShown) {
  PrintableText text(3);
  for (const char32_t c : {U'a', U'\u200b', U'\n', U'\r', U'b'}) EXPECT_TRUE(text.add(c));
  EXPECT_EQ(text.text(), "a b");
  EXPECT_FALSE(text.cut());
  EXPECT_TRUE(text.add(0xFEFF));  // nothing to show, so nothing past the bound
  EXPECT_FALSE(text.cut());
  EXPECT_FALSE(text.add(U'c'));
  EXPECT_TRUE(text.cut());
  EXPECT_FALSE(text.add(U'd'));
  EXPECT_EQ(text.text(), "a b");
}

// Only what is not UTF-8 changes: controls and invisible characters stay,
// for a store that keeps the text as it came.
TEST(PrintableText, WellFormedUtf8ReplacesOnlyWhatIsNot) {
  const std::string& fffd = testing::fffd;
  const struct {
    std::string in, out;
  } cases[] = {
      {"纯棉\xF0\x9F\x98\x80", "纯棉\xF0\x9F\x98\x80"},
      {"a\n\x1b\x7f\xC2\x9B\xE2\x80\xAE", "a\n\x1b\x7f\xC2\x9B\xE2\x80\xAE"},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xC0\xAF\xF5\xF4\x90\x80\x80", fffd + fffd + fffd + fffd + fffd + fffd + fffd},
      {"a\xE4\xBE", "a" + fffd + fffd},
      {"\xE4zz", fffd + "zz"},
  };
  for (const auto& k : cases) EXPECT_EQ(well_formed_utf8(k.in), k.out) << k.in;
}

}  // namespace
}  // namespace tp::codepage

/*
 * Runs the text functions over tables of byte strings and compares each result with the one
 * written beside it. The texts are ASCII or GBK, made by gbk from a literal or by raw from single
 * bytes where a case needs an odd or broken sequence. The rule behind many cases is that a lead
 * byte and its trail byte are one character, so nothing may match or change case inside a pair.
 * Positions count bytes from 1. The tests share no state and can run in any order.
 */
#include "web/text/text_ops.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "text_reference.h"
#include "codepage/gbk_literal.h"

namespace tp::web {
using codepage::gbk;
namespace {

using namespace tp::testing;

TEST(TextParts, LeftRightMidCutAtTheEdges) {
  struct Case {
    const char* op;
    std::string text;
    int start, n;
    std::string want;
  };
  // A start below 1 gives nothing instead of being moved up to 1. A count beyond the end is cut
  // down: mid from 5 for 10 gives ef. With start and n both INT_MAX their sum does not fit an int,
  // so text_mid must not find the end by plain int addition.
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
    if (std::string_view(c.op) == "left") got = text_left(c.text, c.n);
    if (std::string_view(c.op) == "right") got = text_right(c.text, c.n);
    if (std::string_view(c.op) == "mid") got = text_mid(c.text, c.start, c.n);
    EXPECT_EQ(got, c.want) << c.op << "('" << c.text << "', " << c.start << ", " << c.n << ")";
  }
  EXPECT_EQ(text_length(gbk("中a")), 3);
  EXPECT_EQ(text_length(""), 0);
}

TEST(TextCase, OnlySingleByteAsciiLettersChange) {
  struct Case {
    std::string text, lower;
  };
  // The row of signs holds the ASCII neighbours of the letters: @ before A, [ after Z, the grave
  // accent before a and { after z. A range wrong by one would change one of them.
  const std::vector<Case> cases = {
      {"Set-Cookie: A=1", "set-cookie: a=1"},
      {"", ""},
      {gbk("中Ab文"), gbk("中ab文")},
      // 81 41 and 81 61 are characters whose trail bytes look like letters.
      {raw({0x81, 0x41, 'B'}), raw({0x81, 0x41, 'b'})},
      {raw({0x81, 0x61, 'b'}), raw({0x81, 0x61, 'b'})},
      {raw({'A', 0xD6}), raw({'a', 0xD6})},
      {"[@`{]", "[@`{]"},
      // Only 81..FE lead, and only before 40..FE other than 7F.
      {raw({0x80, 'A', 0xFF, 'B'}), raw({0x80, 'a', 0xFF, 'b'})},
      {raw({0xB0, 0x7F, 'C'}), raw({0xB0, 0x7F, 'c'})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_lower(c.text), c.lower) << hex_of(c.text);
  }
}

TEST(TextSpaces, TrimAndRemoveKnowOnlyTheTwoSpaces) {
  struct Case {
    std::string text, trimmed, removed;
  };
  const std::string fw = gbk("　");  // A1 A1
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
    // Trimming the end cannot go by the last two bytes alone: B0 A1 A1 ends in what looks like a
    // full-width space and must stay whole, so the character starts have to be known from the
    // front.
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
  // Text put in is not searched again: a-b with - turned into -- gives a--b and ends there. In aaa
  // the pair aa is taken once and the a left over stays. An empty old_sub changes nothing.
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
    // The flag here is case_sensitive, the opposite sense of the ignore_case that text_between
    // takes.
    EXPECT_EQ(text_replace(c.text, c.old_sub, c.new_sub, c.case_sensitive), c.want)
        << hex_of(c.text) << "/ " << hex_of(c.old_sub);
  }
}

TEST(TextSplit, PiecesBetweenSeparators) {
  struct Case {
    std::string text, sep;
    Pieces want;
  };
  // A separator at the end adds no empty piece, while one at the start or two in a row do: a;;b;
  // gives a, an empty piece and b. So an empty text gives no piece and a lone ; gives one.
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

TEST(TextBetween, MarkersAndQuotes) {
  struct Case {
    std::string text, left, right;
    int start;
    bool ignore_case;
    std::string want;
  };
  // Inside a marker this word stands for a double quote, as the cases that read 42 and n show.
  const std::string q = gbk("#引号");
  // The right marker is looked for after the left one, so the same quote can serve as both. From
  // start 3 the bracket at 2 is passed over and d is found. A missing marker and nothing between
  // the markers both give an empty text, so the result cannot tell them apart. An empty left
  // marker takes the text from start on.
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

}  // namespace
}  // namespace tp::web

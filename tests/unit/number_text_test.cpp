/*
 * Pins the conversions between numbers and text with tables of input and expected result: reading
 * an integer from GBK text, writing integers, doubles and hex bytes, and cutting bytes at a NUL.
 * The double table is run twice, the second time under a locale with a decimal comma.
 */
#include "web/text/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <string>
#include <utility>
#include <vector>

#include "text_reference.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"

namespace tp::web {
using codepage::gbk;
namespace {

using namespace tp::testing;

TEST(TextNumbers, IntegerValueOfAText) {
  struct Case {
    std::string text;
    int want;
  };
  // Blanks, full-width ones included, are skipped, then one sign and digits of either width are
  // read up to the first other byte. "- 5" has no digit right after its sign, so it gives 0.
  // Values out of range stop at the nearest limit: 2147483648 gives INT_MAX.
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
  // LLONG_MIN has no positive counterpart, so negating it before writing the digits would
  // overflow.
  const std::vector<std::pair<long long, std::string>> ints = {
      {0, "0"}, {-7, "-7"}, {1420070400042LL, "1420070400042"}, {LLONG_MIN, "-9223372036854775808"}};
  for (const auto& [v, want] : ints) EXPECT_EQ(int_to_text(v), want);

  // Thirteen significant digits: 1e12 has thirteen and is written out, 1e13 has fourteen and turns
  // to an exponent.
  const std::vector<std::pair<double, std::string>> doubles = {
      {0.0, "0"},          {2.5, "2.5"},       {-2.5, "-2.5"},
      {0.1, "0.1"},        {1.0 / 3, "0.3333333333333"}, {1e12, "1000000000000"},
      {1e13, "1e+13"},     {123456789012.5, "123456789012.5"}, {100.0, "100"}};
  for (const auto& [v, want] : doubles) EXPECT_EQ(double_to_text(v), want) << v;
  // Whatever the locale: a toolkit sets the C library's from the environment.
  const locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  ASSERT_NE(comma, locale_t{}) << "scripts/setup.sh generates de_DE.UTF-8";
  const locale_t before = uselocale(comma);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  EXPECT_STREQ(probe, "2,5");  // the locale is in effect
  for (const auto& [v, want] : doubles) EXPECT_EQ(double_to_text(v), want) << v;
  // The thread must leave the locale before it is freed.
  uselocale(before);
  freelocale(comma);

  const std::vector<std::pair<int, std::string>> hex = {{0, "0"}, {10, "A"}, {0x0F, "F"}, {0xAB, "AB"}, {255, "FF"}};
  for (const auto& [v, want] : hex) EXPECT_EQ(byte_hex(static_cast<std::uint8_t>(v)), want);

  EXPECT_EQ(text_of_bytes(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(text_of_bytes("abc"), "abc");
}

}  // namespace
}  // namespace tp::web

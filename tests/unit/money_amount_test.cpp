// Amounts of money as item pages write them and members give limits.
#include "site/money_amount.h"

#include <gtest/gtest.h>

#include "codepage/gbk_literal.h"

namespace tp::site {
namespace {

TEST(MoneyAmount, ReadsWhatThePagesWriteAndNothingElse) {
  const struct {
    std::string text;  // GBK
    std::optional<Fen> fen;
  } cases[] = {
      {"0", 0},
      {"0.00", 0},
      {"12.5", 1250},
      {"12.50", 1250},
      {" 50 ", 5000},
      {"1 250.00", 125000},
      {codepage::gbk("1　250.00"), 125000},
      {codepage::gbk("12　345　678.90"), 1234567890},
      {"1,250.00", 125000},
      {"12,345,678", 1234567800},
      {"9999999999999.99", 999999999999999},
      // Not an amount: nothing, a sign, a unit, words, a misplaced group,
      // three decimals, full-width digits, too many digits.
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"1.234", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12,50", std::nullopt},
      {"1,2345", std::nullopt},
      {"1234,567", std::nullopt},
      {",100", std::nullopt},
      {"1,,000", std::nullopt},
      {"1,000,", std::nullopt},
      {"1e3", std::nullopt},
      {codepage::gbk("12元"), std::nullopt},
      {codepage::gbk("待定"), std::nullopt},
      {codepage::gbk("１２"), std::nullopt},
      {"99999999999999", std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(amount_of(k.text), k.fen);
  }
}

TEST(MoneyAmount, WrittenBack) {
  EXPECT_EQ(amount_text(0), "0.00");
  EXPECT_EQ(amount_text(125005), "1250.05");
  EXPECT_EQ(amount_text(1250), "12.50");
  EXPECT_EQ(limit_text(5000), "50");
  EXPECT_EQ(limit_text(0), "0");
  EXPECT_EQ(limit_text(1250), "12.50");
}

}  // namespace
}  // namespace tp::site

#include "site/money_amount.h"

#include "web/text/text_ops.h"

namespace tp::site {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A trillion yuan has 13 digits: anything longer is no price.
constexpr std::size_t most_yuan_digits = 13;

}  // namespace

std::optional<Fen> amount_of(std::string_view text) {
  const std::string bare = web::text_remove_spaces(text);
  const std::string_view s = bare;
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() || (point != std::string_view::npos && (fraction.empty() || fraction.size() > 2))) {
    return std::nullopt;
  }
  // With commas, every group after the first holds three digits, the first
  // one to three.
  const bool grouped = whole.find(',') != std::string_view::npos;
  Fen yuan = 0;
  std::size_t digits = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const char c = whole[i];
    if (c == ',') {
      if (run == 0 || run > 3 || (digits > run && run != 3)) return std::nullopt;
      run = 0;
      continue;
    }
    if (!is_digit(c) || ++digits > most_yuan_digits) return std::nullopt;
    yuan = yuan * 10 + (c - '0');
    ++run;
  }
  if (grouped && run != 3) return std::nullopt;
  Fen fen = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (!is_digit(c)) return std::nullopt;
    fen = fen * 10 + (c - '0');
  }
  return yuan * 100 + fen;
}

std::string amount_text(Fen amount) {
  const Fen fen = amount % 100;
  return std::to_string(amount / 100) + (fen < 10 ? ".0" : ".") + std::to_string(fen);
}

std::string limit_text(Fen amount) {
  return amount % 100 == 0 ? std::to_string(amount / 100) : amount_text(amount);
}

}  // namespace tp::site

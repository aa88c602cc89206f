#include "web/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "codepage/gbk_chars.h"

namespace tp::web {

using namespace codepage;

int text_to_int(std::string_view text) {
  // One character at i as ASCII (full-width forms mapped), or -1.
  auto unit = [&](std::size_t i, std::size_t& len) -> int {
    len = char_len(text, i);
    const uchar c = byte_at(text, i);
    if (len == 1) return c < 0x80 ? c : -1;
    const uchar t = byte_at(text, i + 1);
    if (c == 0xA3 && t >= 0xA1 && t <= 0xFE) return t - 0x80;
    if (c == 0xA1 && t == 0xA1) return ' ';
    return -1;
  };
  std::size_t i = 0, len = 0;
  int c = -1;
  auto advance = [&] {
    i += len;
    c = i < text.size() ? unit(i, len) : -1;
  };
  advance();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') advance();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    advance();
  }
  // Accumulate the magnitude, stopping growth at INT_MAX + 1.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  while (c >= '0' && c <= '9') {
    value = std::min(limit, value * 10 + (c - '0'));
    advance();
  }
  if (negative) return static_cast<int>(-value);
  return static_cast<int>(std::min<long long>(value, INT_MAX));
}

std::string int_to_text(long long value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string double_to_text(double value) {
  // to_chars writes "%.13g" as the C locale does: printf would take the
  // decimal comma of whatever locale the toolkit set from the environment.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

std::string byte_hex(std::uint8_t byte) {
  char buf[4];
  const int n = std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(byte));
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace tp::web

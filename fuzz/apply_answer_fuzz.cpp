// The site's answer to an application, as it might send it: the refusal's
// code and message, read by hand from a JSON string, and the reason a person
// reads. The first two bytes choose the answer's HTTP status and whether
// the item page held its cache key; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "site/auto_apply.h"

namespace {

using namespace tp;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// The text as code points; traps on anything that is not well-formed UTF-8.
std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t more = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3, c = b & 0x07, least = 0x10000;
    } else {
      require(false);
    }
    for (std::size_t k = 1; k <= more; ++k) {
      require(i + k < s.size());
      const auto t = static_cast<unsigned char>(s[i + k]);
      require((t & 0xC0) == 0x80);
      c = (c << 6) | (t & 0x3F);
    }
    require(more == 0 || c >= least);
    require(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
    out += c;
    i += more + 1;
  }
  return out;
}

// What a message must never show: controls, line and paragraph separators,
// and the marks that reorder the text around them.
bool never_shown(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_code(std::string_view reason) {
  if (reason.empty() || reason.size() > 40) return false;
  for (const char c : reason) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The message read plainly, where that is easy: after the first "msg" key,
// spaces and colons, a quote, then printable ASCII with no backslash up to
// the closing quote or the end. False where it is not so.
bool plain_message(std::string_view answer, std::string& out) {
  const std::size_t key = answer.find("\"msg\"");
  if (key == std::string_view::npos) return false;
  std::size_t i = key + 5;
  while (i < answer.size() && (answer[i] == ' ' || answer[i] == ':')) ++i;
  if (i >= answer.size() || answer[i] != '"') return false;
  const std::size_t end = answer.find('"', i + 1);
  const std::string_view body = answer.substr(i + 1, end == std::string_view::npos ? answer.npos : end - i - 1);
  for (const char c : body) {
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  }
  std::string text(body);
  if (text.size() > site::max_message_chars) text = text.substr(0, site::max_message_chars) + "\u2026";
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    out.clear();
  } else {
    out = text.substr(first, text.find_last_not_of(' ') - first + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // 0 (no answer), and 100 to 611: every class of status and a few past them.
  const int status = data[0] == 0 ? 0 : 100 + (data[0] | ((data[1] & 1) << 8));
  const bool page_had_key = (data[1] & 2) != 0;
  const std::string_view answer(reinterpret_cast<const char*>(data + 2), size - 2);

  const bool succeeded = site::apply_succeeded(answer);
  const bool known = site::apply_answer_known(answer);
  require(!succeeded || known);

  const std::string message = site::refusal_message(answer);
  const std::string reason = site::refusal_reason(answer, status, page_had_key);
  if (succeeded) {
    require(message.empty() && reason.empty());
    return 0;
  }

  // The message: UTF-8, nothing that is not shown as text, within its bound
  // (an ellipsis past it), no space at either end.
  const std::u32string chars = code_points(message);
  require(chars.size() <= site::max_message_chars + 1);
  if (chars.size() == site::max_message_chars + 1) require(chars.back() == 0x2026);
  for (const char32_t c : chars) require(!never_shown(c));
  if (!message.empty()) require(message.front() != ' ' && message.back() != ' ');
  std::string plain;
  if (plain_message(answer, plain)) require(message == plain);

  // The reason: the site's code, or one of the program's own.
  if (status == 0) {
    require(reason == "no answer");
  } else if (is_code(reason) && reason != "refused") {
    require(answer.find("\"code\":\"") != std::string_view::npos);
  } else if (!is_code(reason)) {
    const bool http_error = status < 200 || status > 299;
    require(reason == (http_error                ? "HTTP " + std::to_string(status)
                       : !page_had_key           ? std::string("no cache key on the item page")
                       : !known                  ? std::string("an answer that says neither success nor failure")
                       : message.empty()         ? std::string("refused without a reason")
                                                 : std::string("refused")));
  }
  // What a person reads: the reason first, so the code stays its first word.
  const std::string said = site::reason_text(reason, message);
  require(said == (message.empty() ? reason : reason + ": " + message));
  return 0;
}

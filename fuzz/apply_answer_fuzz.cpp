// The site's answer to an application, as it might send it: the refusal's
// code and message, the message read by hand as the object's "msg" member
// and shown by the one rule for the site's texts, and the reason a person
// reads. The first two bytes choose the answer's HTTP status and whether
// the item page held its cache key; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/printable_text.h"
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

// What a message never shows: what the one rule for the site's texts does
// not show as it is (controls, breaks, format characters, the separators).
bool never_shown(char32_t c) { return codepage::shown_as(c) != codepage::Shown::as_is; }

bool is_code(std::string_view reason) {
  if (reason.empty() || reason.size() > 40) return false;
  for (const char c : reason) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The message read plainly, where that is easy: the answer's object is
// `{`, after a prefix without quotes or braces, then members of plain names
// ([a-z_]) with plain values (digits and letters, or a string of printable
// ASCII with no backslash), with no spaces, up to the first member "msg"
// whose value is such a string, or one that the answer's end cuts. False
// where it is not so.
bool plain_message(std::string_view answer, std::string& out) {
  const std::size_t open = answer.find('{');
  if (open == std::string_view::npos || answer.substr(0, open).find('"') != std::string_view::npos) return false;
  std::size_t i = open + 1;
  // A plain string at `i`: its body, and whether its closing quote came.
  std::string_view body;
  bool closed = false;
  const auto plain_string = [&] {
    if (i >= answer.size() || answer[i] != '"') return false;
    const std::size_t start = ++i;
    while (i < answer.size() && answer[i] != '"') {
      if (answer[i] < 0x20 || answer[i] > 0x7E || answer[i] == '\\') return false;
      ++i;
    }
    body = answer.substr(start, i - start);
    closed = i < answer.size();
    if (closed) ++i;
    return true;
  };
  for (;;) {
    if (!plain_string() || !closed || body.empty()) return false;
    for (const char c : body) {
      if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    const bool wanted = body == "msg";
    if (i >= answer.size() || answer[i] != ':') return false;
    ++i;
    if (wanted) {
      if (!plain_string()) return false;
      std::string text(body);
      if (text.size() > site::max_message_chars) text = text.substr(0, site::max_message_chars) + "\u2026";
      const std::size_t first = text.find_first_not_of(' ');
      out = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
      return true;
    }
    if (i < answer.size() && answer[i] == '"') {
      if (!plain_string() || !closed) return false;
    } else {
      const std::size_t start = i;
      while (i < answer.size() && ((answer[i] >= 'a' && answer[i] <= 'z') || (answer[i] >= '0' && answer[i] <= '9'))) {
        ++i;
      }
      if (i == start) return false;
    }
    if (i >= answer.size() || answer[i] != ',') return false;
    ++i;
  }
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

#include "codepage/codepage.h"

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "codepage/codepage_detail.h"
#include "codepage/gbk_chars.h"
#include "codepage/utf8_char.h"

namespace tp::codepage {

using namespace detail;

namespace {

Enc enc_of(int code_page) { return code_page == cp_utf8 ? kUtf8 : kGbk; }

// iconv descriptors are not thread-safe and cost a lot to open: keep one per
// direction and thread.
struct Descriptors {
  std::array<std::array<iconv_t, 3>, 3> cd;
  Descriptors() {
    for (auto& row : cd) row.fill(reinterpret_cast<iconv_t>(-1));
  }
  ~Descriptors() {
    for (auto& row : cd) {
      for (iconv_t d : row) {
        if (d != reinterpret_cast<iconv_t>(-1)) iconv_close(d);
      }
    }
  }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
};

iconv_t descriptor(Enc from, Enc to) {
  thread_local Descriptors d;
  iconv_t& cd = d.cd[from][to];
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    cd = iconv_open(iconv_name(to), iconv_name(from));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv_open failed: ") + iconv_name(from) + " -> " +
                               iconv_name(to));
    }
  } else {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return cd;
}

inline std::uint16_t load_unit(const char* p) {
  std::uint16_t u;
  std::memcpy(&u, p, 2);
  return u;
}

// How much input to skip at an iconv failure, and whether the input was
// ill-formed (as opposed to a character the target cannot write).
std::pair<std::size_t, bool> classify_failure(Enc from, const char* src, std::size_t left) {
  const auto* s = reinterpret_cast<const uchar*>(src);
  switch (from) {
    case kUtf8: {
      // A character the target lacks goes whole; a cut one as one unit.
      const Utf8Char c = utf8_char_at(std::string_view(src, left), 0);
      return c.well_formed ? std::pair{c.length, false} : std::pair{c.subpart_length, true};
    }
    case kGbk: {
      // An unmapped pair goes as one; a byte that cannot lead, or a lead
      // before a byte that cannot trail (markup, say), goes alone so that
      // the byte after it survives.
      const bool lead = s[0] >= 0x81 && s[0] <= 0xFE;
      const bool trail = left >= 2 && s[1] >= 0x40 && s[1] <= 0xFE && s[1] != 0x7F;
      return {lead && trail ? 2 : 1, true};
    }
    case kUtf16: {
      if (left < 2) return {left, true};
      const std::uint16_t u = load_unit(src);
      if (u >= 0xD800 && u <= 0xDBFF && left >= 4) {
        const std::uint16_t v = load_unit(src + 2);
        if (v >= 0xDC00 && v <= 0xDFFF) return {4, false};
      }
      if (u >= 0xD800 && u <= 0xDFFF) return {2, true};
      return {2, false};
    }
  }
  return {1, true};
}

// Ill-formed input becomes U+FFFD where the target can write it; a character
// the target lacks (U+FFFD in GBK included) becomes '?'.
std::string_view replacement(Enc to, bool ill_formed) {
  static constexpr char utf16_fffd[2] = {
      std::endian::native == std::endian::little ? '\xFD' : '\xFF',
      std::endian::native == std::endian::little ? '\xFF' : '\xFD'};
  static constexpr char utf16_question[2] = {
      std::endian::native == std::endian::little ? '?' : '\0',
      std::endian::native == std::endian::little ? '\0' : '?'};
  switch (to) {
    case kGbk: return "?";
    case kUtf8: return ill_formed ? std::string_view("\xEF\xBF\xBD") : std::string_view("?");
    case kUtf16:
      return ill_formed ? std::string_view(utf16_fffd, 2) : std::string_view(utf16_question, 2);
  }
  return "?";
}

// Output bytes per input byte that almost always suffice.
std::size_t initial_size(std::size_t in, Enc to) {
  if (to == kUtf16) return 2 * in + 2;
  if (to == kGbk) return in + 16;  // at most 1 byte per UTF-8 byte, 2 per UTF-16 unit
  return in + in / 2 + 16;  // GBK pair -> 3 bytes, UTF-16 unit -> at most 3 bytes
}

std::string convert(std::string_view in, Enc from, Enc to, std::size_t extra = 0) {
  std::string out;
  if (in.empty()) return out;
  iconv_t cd = descriptor(from, to);
  out.resize(initial_size(in.size(), to) + extra);
  char* src = const_cast<char*>(in.data());  // iconv's signature; input is not written
  std::size_t src_left = in.size();
  std::size_t used = 0;
  for (;;) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL (truncated at the end): replace and go on.
    const auto [skip, ill_formed] = classify_failure(from, src, src_left);
    const std::string_view rep = replacement(to, ill_formed);
    if (out.size() - used < rep.size()) out.resize(out.size() * 2 + rep.size());
    std::memcpy(out.data() + used, rep.data(), rep.size());
    used += rep.size();
    src += skip;
    src_left -= skip;
    if (src_left == 0) break;
  }
  out.resize(used);
  return out;
}

}  // namespace

Bytes to_utf16(std::string_view text, int code_page) {
  const std::string_view in = up_to_nul(text);
  if (in.empty()) return {};
  Bytes out = convert(in, enc_of(code_page), kUtf16, 2);
  out.append(2, '\0');
  return out;
}

std::string from_utf16(std::string_view utf16_bytes, int code_page) {
  std::size_t units = utf16_bytes.size() / 2;
  for (std::size_t k = 0; k < units; ++k) {
    if (load_unit(utf16_bytes.data() + 2 * k) == 0) {
      units = k;
      break;
    }
  }
  return convert(utf16_bytes.substr(0, 2 * units), kUtf16, enc_of(code_page));
}

}  // namespace tp::codepage

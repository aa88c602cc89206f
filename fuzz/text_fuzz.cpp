// The text operations and code-page conversions on arbitrary bytes, each
// checked against what it promises: positions inside the text and on a real
// occurrence, a search walked on that agrees with find, results built from
// the text's own pieces, conversions that round-trip.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "web/text/text_search.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"
#include "web/text/url.h"
#include "codepage/utf8_to_gbk.h"

namespace {

using namespace tp::web;
using namespace tp::codepage;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Character starts by the plainest reading of the rule, for short texts.
std::vector<bool> starts_of(std::string_view s) {
  std::vector<bool> starts(s.size() + 1, false);
  for (std::size_t i = 0; i < s.size();) {
    starts[i] = true;
    const auto lead = static_cast<unsigned char>(s[i]);
    const auto trail = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    i += (lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
  }
  starts[s.size()] = true;
  return starts;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x |= 0x20;
    if (y >= 'A' && y <= 'Z') y |= 0x20;
    if (x != y) return false;
  }
  return true;
}

// Joining the pieces of a split with the separator gives the text back,
// less a separator at its very end.
void check_split(const std::string& text, const std::string& sep) {
  const std::vector<std::string> pieces = text_split(text, sep);
  if (text.empty()) {
    require(pieces.empty());
    return;
  }
  if (sep.empty()) return;
  std::string joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) joined += sep;
    joined += pieces[k];
  }
  require(joined == text || joined + sep == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool ignore_case = in.ConsumeBool();
  const int start = in.ConsumeIntegralInRange<int>(-2, 300);
  const std::string needle = in.ConsumeRandomLengthString(80);
  const std::string text = in.ConsumeRemainingBytesAsString();
  const int n = text_length(text);

  const int at = text_find(text, needle, start, ignore_case);
  if (needle.empty()) {
    require(at == -1 || at == 1);
  } else if (at != -1) {
    require(at >= 1 && at >= start && static_cast<std::size_t>(at - 1) + needle.size() <= text.size());
    const std::string_view hit = std::string_view(text).substr(static_cast<std::size_t>(at - 1), needle.size());
    require(ignore_case ? same_ignoring_case(hit, needle) : hit == needle);
  }
  // A search walked on from each occurrence finds what text_find finds from
  // just after it.
  if (!needle.empty() && at != -1) {
    TextSearch search(text, needle, ignore_case);
    const std::size_t first = search.next(static_cast<std::size_t>(at - 1));
    require(first == static_cast<std::size_t>(at - 1));
    const std::size_t second = search.next(first + 1);
    const int again = text_find(text, needle, at + 1, ignore_case);
    require(second == (again == -1 ? TextSearch::none : static_cast<std::size_t>(again) - 1));
  }

  const int last = text_find_last(text, needle);
  require(last == -1 || (last >= 1 && last <= n));
  if (!needle.empty()) require((last == -1) == (text_find(text, needle) == -1));

  if (text.size() <= 512) {
    // Every occurrence found starts on a character.
    const std::vector<bool> starts = starts_of(text);
    if (at > 0) require(starts[static_cast<std::size_t>(at - 1)]);
    if (last > 0 && !needle.empty()) require(starts[static_cast<std::size_t>(last - 1)]);
  }

  const std::string replaced = text_replace(text, needle, "", !ignore_case);
  require(replaced.size() <= text.size());
  check_split(text, needle);

  const std::string trimmed = text_trim(text);
  require(trimmed.size() <= text.size() && text.find(trimmed) != std::string::npos);
  const std::string squeezed = text_remove_spaces(text);
  require(squeezed.size() <= text.size() && text_find(squeezed, " ") == -1);
  require(text_lower(text).size() == text.size());
  (void)text_to_int(text);
  const std::string between = text_between(text, needle, ">", start, ignore_case);
  require(between.size() <= text.size());

  // Conversions: whatever the bytes, GBK that came out of the converter goes
  // to UTF-8 and back unchanged.
  const std::string gbk_text = utf8_to_gbk(text);
  const std::string utf8_text = gbk_to_utf8(gbk_text);
  require(utf8_to_gbk(utf8_text) == gbk_text);
  const Bytes units = to_utf16(text, cp_gbk);
  require(units.size() % 2 == 0);
  // The direct conversion of any bytes read as GBK is iconv's.
  require(gbk_to_utf8(text) == from_utf16(units, cp_utf8));
  (void)url_encode(text, ignore_case, start % 2 == 0);
  return 0;
}

// Reading the site's answers the way the program reads them: fixed markers,
// first occurrences, case-sensitive fields, case-blind item blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/sim_process.h"

namespace trialsim::test {

inline std::string text_between(std::string_view text, std::string_view left,
                                std::string_view right) {
  std::size_t a = text.find(left);
  if (a == std::string_view::npos) return {};
  a += left.size();
  std::size_t b = text.find(right, a);
  return b == std::string_view::npos ? std::string{} : std::string(text.substr(a, b - a));
}

// Changes only A to Z. Bytes of multi-byte UTF-8 characters stay as they are and the length is
// kept, so an offset found in the lowered copy is valid in the original text; text_between_all and
// set_cookies depend on this.
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

// Spaces are the half-width space and the full-width one (U+3000 in UTF-8).
inline std::string remove_spaces(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') continue;
    if (s.compare(i, 3, "\xE3\x80\x80") == 0) {
      // Two here and one from the loop skip the three bytes of the full-width space.
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Strips the half-width space only; tabs, line breaks and full-width spaces stay.
inline std::string trim_spaces(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Every non-empty trimmed text between successive markers, case ignored.
inline std::vector<std::string> text_between_all(std::string_view text, std::string_view left,
                                                 std::string_view right) {
  std::string low = ascii_lower(text);
  std::string l = ascii_lower(left), r = ascii_lower(right);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t a = low.find(l, start);
    if (a == std::string::npos) break;
    std::size_t b = low.find(r, a + l.size());
    if (b == std::string::npos) break;
    // Positions come from the lowered copies but the text is cut from the original, so its letter
    // case survives.
    std::string middle = trim_spaces(std::string(text.substr(a + l.size(), b - a - l.size())));
    // An empty middle ends the search; the texts found before it are kept.
    if (middle.empty()) break;
    out.push_back(middle);
    // Goes on at the right marker, not behind it, so one marker can close a text and open the
    // next: "|a|b|" with "|" on both sides gives "a" and "b".
    start = b;
  }
  return out;
}

inline bool digits_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

struct ListedItem {
  std::string name, price, copies, applicants_raw, applicants, postage, id, address, host_label;
};

// The fields of one list block, with the item address prefixes tried in the
// program's order: platinum, brand, ordinary; in the simulator's scheme.
inline ListedItem read_block(const std::string& block, const testing::SimProcess& sim) {
  ListedItem item;
  item.name = text_between(block, "title=\"", "\"");
  item.price = text_between(block, "￥", "<");
  item.copies = text_between(block, "<strong class=\"fc-red\">", "<");
  item.applicants_raw = text_between(block, "fc_green\">", "<");
  std::string cleaned;
  for (std::size_t i = 0; i < item.applicants_raw.size(); ++i) {
    if (item.applicants_raw.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    cleaned.push_back(item.applicants_raw[i]);
  }
  item.applicants = remove_spaces(cleaned);
  item.postage = text_between(block, "<em class=\"fc-red\">", "<");
  for (const char* label : {"vip", "brand", "detail"}) {
    std::string prefix = sim.scheme() + "://" + sim.host(label) + "/";
    if (block.find(prefix) == std::string::npos) continue;
    item.id = text_between(block, prefix, ".");
    item.address = prefix + item.id + ".html";
    item.host_label = label;
    break;
  }
  return item;
}

// The advance and the deposit with their spaces removed; the advance also as
// the page writes it.
struct ItemFacts {
  std::string picture, copies, advance_written, advance, deposit, cache_key;
  bool free_postage = false;
};

// Cutting out the list entry first keeps the second marker from matching in a later entry. A
// missing first marker leaves an empty segment and so an empty result.
inline std::string two_step(const std::string& page, const char* first, const char* second) {
  std::string segment = text_between(page, first, "</li>");
  return text_between(segment, second, "<");
}

inline ItemFacts read_item_page(const std::string& page, bool ordinary) {
  ItemFacts f;
  f.picture = text_between(page, "\"pro-img\" src=\"", "\"");
  if (ordinary) {
    f.copies = two_step(page, "tryNum", "fc-red\">");
    f.advance_written = two_step(page, "单品试用担保金", "fc-red\">");
    f.deposit = remove_spaces(two_step(page, "nxGold", "fc-red\">"));
  } else {
    f.copies = two_step(page, "tryGoodsNum", "specialFont\">");
    f.advance_written = two_step(page, "tryGuaranteeMoney", "specialFont\">");
    f.deposit = remove_spaces(two_step(page, "allTryGuaranteeMoney", "specialFont\">"));
  }
  f.advance = remove_spaces(f.advance_written);
  f.free_postage = page.find("免邮") != std::string::npos;
  f.cache_key = text_between(page, "id='cache_key' value=\"", "\"");
  return f;
}

// "12.50" as cents; -1 when it is not such a number.
inline long cents_of(const std::string& money) {
  std::size_t dot = money.find('.');
  // Requires exactly two characters after the first dot: "12.50" has its dot at 2 and size 5, and
  // gives 12 * 100 + 50 = 1250.
  if (dot == std::string::npos || money.size() != dot + 3) return -1;
  std::string whole = money.substr(0, dot), frac = money.substr(dot + 1);
  if (!digits_only(whole) || !digits_only(frac)) return -1;
  return std::stol(whole) * 100 + std::stol(frac);
}

// The Set-Cookie lines of a head (any letter case of the name), their values.
inline std::vector<std::string> set_cookies(std::string_view head) {
  std::vector<std::string> out;
  std::string low = ascii_lower(head);
  std::size_t at = 0;
  while ((at = low.find("\r\nset-cookie:", at)) != std::string::npos) {
    // 13 is the length of the marker: the line break, the ten letters and hyphen of the name, and
    // the colon.
    std::size_t start = at + 13;
    std::size_t end = head.find("\r\n", start);
    out.push_back(trim_spaces(std::string(head.substr(start, end - start))));
    // Resumes on the line break that ended this value, because the next Set-Cookie line needs it
    // as its start. If the last line has no break, end is npos and the loop stops.
    at = end;
  }
  return out;
}

// "name=value" of a Set-Cookie value.
inline std::string cookie_pair(const std::string& set_cookie) {
  // Without a semicolon find returns npos, and substr then gives the whole value.
  return set_cookie.substr(0, set_cookie.find(';'));
}

}  // namespace trialsim::test

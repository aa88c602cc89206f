#include "cli/outcome_output.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

namespace tp::cli {
namespace {

std::string outcome_word(bool succeeded) { return succeeded ? "succeeded" : "failed"; }

std::string time_text(std::int64_t seconds, bool utc) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (utc ? gmtime_r(&t, &parts) == nullptr : localtime_r(&t, &parts) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The character at `i`: its length in bytes and its code point. A byte that
// starts no well-formed character is a character of its own, so that a cut
// never falls inside a sequence and never joins a stray byte to the next.
struct Utf8Char {
  std::size_t length;
  char32_t code;
};
Utf8Char utf8_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b = byte(0);
  const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 1) return {1, b};
  if (n == 0 || i + n > text.size()) return {1, 0xFFFD};
  // The second byte's range rules out overlong forms, surrogates and what lies past U+10FFFF.
  const unsigned char least = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  const unsigned char most = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < least || byte(1) > most) return {1, 0xFFFD};
  char32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
  for (std::size_t k = 1; k < n; ++k) {
    if (k > 1 && (byte(k) & 0xC0) != 0x80) return {1, 0xFFFD};
    c = (c << 6) | (byte(k) & 0x3F);
  }
  return {n, c};
}

// Columns a terminal gives the character: East Asian wide ones take two.
std::size_t char_width(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
  return wide ? 2 : 1;
}

std::size_t display_width(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = utf8_at(utf8, i);
    width += char_width(c.code);
    i += c.length;
  }
  return width;
}

std::string padded_to_display(std::string text, std::size_t width) {
  const std::size_t has = display_width(text);
  if (has < width) text.append(width - has, ' ');
  return text;
}

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // "…", one column

// The text in at most `width` columns: whole, or as many whole characters as
// leave a column for the ellipsis.
std::string cut_to_display(std::string_view utf8, std::size_t width) {
  if (display_width(utf8) <= width) return std::string(utf8);
  if (width == 0) return {};
  std::size_t used = 0, end = 0;
  while (end < utf8.size()) {
    const Utf8Char c = utf8_at(utf8, end);
    if (used + char_width(c.code) > width - 1) break;
    used += char_width(c.code);
    end += c.length;
  }
  return std::string(utf8.substr(0, end)) + std::string(ellipsis);
}

// The table for a pipe: every field whole.
std::string whole_table(const std::vector<platform::ApplicationRecord>& records) {
  std::size_t site_width = 4, id_width = 7, address_width = 7, reason_width = 6;
  for (const auto& r : records) {
    site_width = std::max(site_width, printable(r.site).size());
    id_width = std::max(id_width, printable(r.item_id).size());
    address_width = std::max(address_width, printable(r.address).size());
    reason_width = std::max(reason_width, display_width(printable(r.reason)));
  }
  std::string table = padded("time", 19) + "  " + padded("outcome", 9) + "  " + padded("site", site_width) + "  " +
                      padded("item ID", id_width) + "  " + padded("address", address_width) + "  " +
                      padded("reason", reason_width) + "  name\n";
  for (const auto& r : records) {
    table += time_text(r.time, false) + "  " + padded(outcome_word(r.succeeded), 9) + "  " +
             padded(printable(r.site), site_width) + "  " + padded(printable(r.item_id), id_width) + "  " +
             padded(printable(r.address), address_width) + "  " + padded_to_display(printable(r.reason), reason_width) +
             "  " + printable(r.name) + "\n";
  }
  return table;
}

// A column of the terminal's table: its title, each row's text (printable),
// and the columns it is given.
struct Column {
  std::string title;
  std::vector<std::string> cells;
  std::size_t natural = 0;
  std::size_t width = 0;

  Column(std::string heading, std::vector<std::string> texts) : title(std::move(heading)), cells(std::move(texts)) {
    natural = display_width(title);
    for (const std::string& cell : cells) natural = std::max(natural, display_width(cell));
    width = natural;
  }
};

// The widest a name is cut to before the address goes, and the narrowest it
// is cut to before the reason is; the narrowest a reason is cut to before
// the name is cut further.
constexpr std::size_t name_kept = 24;
constexpr std::size_t name_least = 10;
constexpr std::size_t reason_least = 10;
constexpr std::size_t gap = 2;

// The table for a terminal of `width` columns: the name cut first, then the
// address left out, the name cut further, and the reason last; the time,
// outcome, site and item ID never. The site only when the rows hold more
// than one.
std::string terminal_table(const std::vector<platform::ApplicationRecord>& records, std::size_t width) {
  std::vector<std::string> times, outcomes, sites, ids, addresses, reasons, names;
  bool one_site = true, any_reason = false;
  for (const auto& r : records) {
    times.push_back(time_text(r.time, false));
    outcomes.push_back(outcome_word(r.succeeded));
    sites.push_back(printable(r.site));
    ids.push_back(printable(r.item_id));
    addresses.push_back(printable(r.address));
    reasons.push_back(printable(r.reason));
    names.push_back(printable(r.name));
    one_site = one_site && r.site == records.front().site;
    any_reason = any_reason || !r.reason.empty();
  }
  std::vector<Column> fixed = {{"time", std::move(times)}, {"outcome", std::move(outcomes)}};
  if (!one_site) fixed.emplace_back("site", std::move(sites));
  fixed.emplace_back("item ID", std::move(ids));
  Column address("address", std::move(addresses));
  Column reason("reason", std::move(reasons));
  Column name("name", std::move(names));

  std::size_t fixed_width = 0;
  for (const Column& c : fixed) fixed_width += c.width + gap;
  bool with_address = true;
  const auto total = [&] {
    return fixed_width + (with_address ? address.width + gap : 0) + (any_reason ? reason.width + gap : 0) + name.width;
  };
  // Gives the name what is left, down to `least`; true when that is enough.
  const auto fit_name = [&](std::size_t least) {
    name.width = std::min(name.natural, least);
    if (total() > width) return false;
    name.width = std::min(name.natural, name.width + (width - total()));
    return true;
  };
  // Takes what the line is too long by from `c`, leaving it at least `least`.
  const auto shrink = [&](Column& c, std::size_t least) {
    const std::size_t over = total() > width ? total() - width : 0;
    c.width -= std::min(over, c.width > least ? c.width - least : 0);
  };
  if (!fit_name(name_kept)) {
    with_address = false;
    if (!fit_name(name_kept) && !fit_name(name_least)) {
      if (any_reason) shrink(reason, std::min(reason.natural, reason_least));
      // Narrower still: whatever is left, the ellipsis at least.
      shrink(name, 1);
      if (any_reason) shrink(reason, 1);
    }
  }

  std::vector<const Column*> shown;
  for (const Column& c : fixed) shown.push_back(&c);
  if (with_address) shown.push_back(&address);
  if (any_reason) shown.push_back(&reason);
  shown.push_back(&name);
  const auto line = [&](const auto& text_of) {
    std::string out;
    for (const Column* c : shown) {
      const std::string text = cut_to_display(text_of(*c), c->width);
      // The last column is not padded: no line ends in spaces.
      out += c == shown.back() ? text : padded_to_display(text, c->width) + std::string(gap, ' ');
    }
    while (out.ends_with(' ')) out.pop_back();
    return out + "\n";
  };
  std::string table = line([](const Column& c) -> const std::string& { return c.title; });
  for (std::size_t i = 0; i < records.size(); ++i) {
    table += line([i](const Column& c) -> const std::string& { return c.cells[i]; });
  }
  return table;
}

}  // namespace

std::string printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      out += "\xEF\xBF\xBD";
      if (c1) ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string text_line(const platform::ApplicationRecord& r) {
  std::string line = time_text(r.time, false) + "  " + padded(outcome_word(r.succeeded), 9) + "  " +
                     printable(r.item_id) + "  " + printable(r.address) + "  " + printable(r.name);
  if (!r.succeeded && !r.reason.empty()) line += "  (" + printable(r.reason) + ")";
  return line + "\n";
}

std::string json_line(const platform::ApplicationRecord& r) {
  return "{\"time\":" + json_string(time_text(r.time, true)) + ",\"item_id\":" + json_string(r.item_id) +
         ",\"name\":" + json_string(r.name) + ",\"address\":" + json_string(r.address) +
         ",\"reason\":" + json_string(r.reason) + ",\"site\":" + json_string(r.site) +
         ",\"outcome\":" + json_string(outcome_word(r.succeeded)) + "}\n";
}

std::string history_table(const std::vector<platform::ApplicationRecord>& records) { return whole_table(records); }

std::string history_table(const std::vector<platform::ApplicationRecord>& records, std::size_t width,
                          bool on_terminal) {
  return on_terminal ? terminal_table(records, width) : whole_table(records);
}

std::size_t table_width(int terminal_columns, const char* columns_variable) {
  if (terminal_columns > 0) return static_cast<std::size_t>(terminal_columns);
  if (columns_variable != nullptr) {
    std::size_t columns = 0;
    const std::string_view text = columns_variable;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), columns);
    if (error == std::errc() && end == text.data() + text.size() && columns > 0 && columns <= 100000) return columns;
  }
  return 80;
}

}  // namespace tp::cli

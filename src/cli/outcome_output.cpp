#include "cli/outcome_output.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>

#include "codepage/printable_text.h"

namespace tp::cli {
namespace {

using codepage::printable_text;

std::string outcome_word(bool succeeded) { return succeeded ? "succeeded" : "failed"; }

// Gives "?" when the time cannot be broken into calendar fields, for example when its year does
// not fit. The longer of the two forms has 20 characters, so the buffer has room.
std::string time_text(std::int64_t seconds, bool utc) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (utc ? gmtime_r(&t, &parts) == nullptr : localtime_r(&t, &parts) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Counts bytes, so it aligns only text of one column per byte. Text longer than the width is kept
// whole.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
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
    const codepage::Utf8Char c = codepage::utf8_char_at(utf8, i);
    width += char_width(c.code);
    i += c.length;
  }
  return width;
}

// As padded, but counted in terminal columns: a text of two wide characters in a width of 6 gets
// two spaces.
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
    const codepage::Utf8Char c = codepage::utf8_char_at(utf8, end);
    if (used + char_width(c.code) > width - 1) break;
    used += char_width(c.code);
    end += c.length;
  }
  return std::string(utf8.substr(0, end)) + std::string(ellipsis);
}

// The table for a pipe: every field whole.
std::string whole_table(const std::vector<tp::history::ApplicationRecord>& records) {
  std::size_t site_width = 4, id_width = 7, address_width = 7, reason_width = 6;
  for (const auto& r : records) {
    site_width = std::max(site_width, printable_text(r.site).size());
    id_width = std::max(id_width, printable_text(r.item_id).size());
    address_width = std::max(address_width, printable_text(r.address).size());
    reason_width = std::max(reason_width, display_width(printable_text(r.reason)));
  }
  std::string table = padded("time", 19) + "  " + padded("outcome", 9) + "  " + padded("site", site_width) + "  " +
                      padded("item ID", id_width) + "  " + padded("address", address_width) + "  " +
                      padded("reason", reason_width) + "  name\n";
  for (const auto& r : records) {
    table += time_text(r.time, false) + "  " + padded(outcome_word(r.succeeded), 9) + "  " +
             padded(printable_text(r.site), site_width) + "  " + padded(printable_text(r.item_id), id_width) +
             "  " + padded(printable_text(r.address), address_width) + "  " +
             padded_to_display(printable_text(r.reason), reason_width) + "  " + printable_text(r.name) + "\n";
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
std::string terminal_table(const std::vector<tp::history::ApplicationRecord>& records, std::size_t width) {
  std::vector<std::string> times, outcomes, sites, ids, addresses, reasons, names;
  bool one_site = true, any_reason = false;
  for (const auto& r : records) {
    times.push_back(time_text(r.time, false));
    outcomes.push_back(outcome_word(r.succeeded));
    sites.push_back(printable_text(r.site));
    ids.push_back(printable_text(r.item_id));
    addresses.push_back(printable_text(r.address));
    reasons.push_back(printable_text(r.reason));
    names.push_back(printable_text(r.name));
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

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const codepage::Utf8Char c = codepage::utf8_char_at(utf8, i);
    const std::string_view bytes = utf8.substr(i, c.length);
    i += c.length;
    switch (c.code) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // JSON is UTF-8: a byte that is not stays out, as U+FFFD.
    if (!c.well_formed) {
      codepage::append_utf8(out, c.code);
    } else if (codepage::shown_as(c.code) == codepage::Shown::as_is) {
      out += bytes;
    } else {
      // Kept for a script, but never raw on a terminal that shows the line.
      const auto escape = [&out](unsigned unit) {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04x", unit & 0xFFFFu);
        out += text;
      };
      if (c.code >= 0x10000) {
        escape(0xD800 + ((c.code - 0x10000) >> 10));
        escape(0xDC00 + ((c.code - 0x10000) & 0x3FF));
      } else {
        escape(c.code);
      }
    }
  }
  return out + "\"";
}

std::string text_line(const tp::history::ApplicationRecord& r) {
  std::string line = time_text(r.time, false) + "  " + padded(outcome_word(r.succeeded), 9) + "  " +
                     printable_text(r.item_id) + "  " + printable_text(r.address) + "  " +
                     printable_text(r.name);
  if (!r.succeeded && !r.reason.empty()) line += "  (" + printable_text(r.reason) + ")";
  return line + "\n";
}

std::string json_line(const tp::history::ApplicationRecord& r) {
  return "{\"time\":" + json_string(time_text(r.time, true)) + ",\"item_id\":" + json_string(r.item_id) +
         ",\"name\":" + json_string(r.name) + ",\"address\":" + json_string(r.address) +
         ",\"reason\":" + json_string(r.reason) + ",\"site\":" + json_string(r.site) +
         ",\"outcome\":" + json_string(outcome_word(r.succeeded)) + "}\n";
}

std::string text_line(const HeldRow& r) {
  if (r.skipped.empty()) return "would apply  " + printable_text(r.name) + "\n";
  return "skipped  " + printable_text(r.name) + "  (" + printable_text(r.skipped) + ")\n";
}

std::string json_line(const HeldRow& r) {
  std::string line = "{\"time\":" + json_string(time_text(r.time, true)) + ",\"item_id\":" + json_string(r.item_id) +
                     ",\"name\":" + json_string(r.name) + ",\"address\":" + json_string(r.address) +
                     ",\"site\":" + json_string(r.site) + ",\"outcome\":";
  if (r.skipped.empty()) return line + "\"would_apply\"}\n";
  return line + "\"skipped\",\"skipped\":" + json_string(r.skipped) + "}\n";
}

std::string history_table(const std::vector<tp::history::ApplicationRecord>& records, std::size_t width,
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

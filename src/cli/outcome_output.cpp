/*
 * Formats application records as text lines, JSON lines or an aligned table, and supplies the two
 * escaping functions that other output code uses as well. The text forms send the record's strings
 * through printable and show local time; the JSON form keeps the strings, escapes them with
 * json_string and gives UTC. In the table, cleaning comes before measuring, because a replacement
 * character may take more bytes than what it replaces. Everything is returned as a string and
 * nothing is written here.
 */
#include "cli/outcome_output.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tp::cli {
namespace {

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

// Columns a terminal gives the text: East Asian wide characters take two.
std::size_t display_width(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells the length of the sequence, and the mask on the next line keeps its
    // payload bits. For 页 (E9 A1 B5) the length is 3 and c goes 0x9, 0x261, 0x9875, which lies in
    // the range from 0x2E80 to 0xA4CF and so takes two columns.
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    // The second condition stops at the end of the text when its last character is cut short.
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += n;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
    width += wide ? 2 : 1;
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

}  // namespace

std::string printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // C1 controls are U+0080 to U+009F, in UTF-8 the byte C2 followed by 80 to 9F. Both bytes are
    // tested because C2 also begins ordinary characters, such as C2 A9 for ©.
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      out += "\xEF\xBF\xBD";
      // The second byte of the C1 pair is already covered by the replacement; left in, it would be
      // a stray byte.
      if (c1) ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

// Bytes from 0x80 up pass unchanged, so the result is valid JSON only for UTF-8 input.
std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    // char may be signed; without the cast, bytes of multibyte characters could be negative and be
    // taken for control characters below 0x20.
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
  // 9 is the length of "succeeded", so the item IDs line up after either outcome.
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

std::string history_table(const std::vector<platform::ApplicationRecord>& records) {
  // The widths start at the lengths of the headings, so a table of short values or no records
  // still fits its first line.
  std::size_t site_width = 4, id_width = 7, address_width = 7, reason_width = 6;
  for (const auto& r : records) {
    site_width = std::max(site_width, printable(r.site).size());
    id_width = std::max(id_width, printable(r.item_id).size());
    address_width = std::max(address_width, printable(r.address).size());
    // Only the reason is measured in columns, and it is padded with padded_to_display below. The
    // other columns are measured and padded in bytes; each pair has to use the same measure.
    reason_width = std::max(reason_width, display_width(printable(r.reason)));
  }
  // 19 is the length of the local time form, "YYYY-mm-dd HH:MM:SS".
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

}  // namespace tp::cli

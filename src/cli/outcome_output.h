// Applications as a person or a script reads them: one line each, as text or
// as JSON, and the history as a table. Names, addresses and reasons come from
// the site: they are shown as its texts are (codepage/printable_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/application_history.h"

namespace tp::cli {

// "2026-12-17 09:30:01  succeeded  12345  http://…  name\n", local time; a
// failure ends with its reason: "…  name  (BAD_CACHE_KEY: 页面已过期)\n".
std::string text_line(const tp::history::ApplicationRecord& record);
// {"time":"2026-12-17T09:30:01Z","item_id":…,"name":…,"address":…,"reason":"","site":…,
//  "outcome":"succeeded"}\n, the reason empty for a success.
std::string json_line(const tp::history::ApplicationRecord& record);
// A row the run did not apply for: one the rules left out (`skipped` says
// why, UTF-8), or one a dry run held, which it would have applied for.
struct HeldRow {
  std::int64_t time = 0;
  std::string item_id;
  std::string name;
  std::string address;
  std::string site;
  std::string skipped;  // empty: a dry run's row to apply for
};
// "skipped  NAME  (advance 120.00 over 50)\n", or "would apply  NAME\n".
std::string text_line(const HeldRow& row);
// {"time":…,"item_id":…,"name":…,"address":…,"site":…,"outcome":"skipped",
//  "skipped":"advance 120.00 over 50"}\n; a dry run's row to apply for has
// "outcome":"would_apply" and no "skipped".
std::string json_line(const HeldRow& row);

// A heading and the rows, the sites, item IDs and reasons aligned (a wide
// character takes two columns); the name, of any width, last. Every field
// whole, for a pipe or a file; on a terminal, fitted to `width` columns: the site only when the
// rows hold more than one, no reason column when no row has a reason, the
// name cut with "…" (by display width, never inside a character), then the
// address left out, then the name cut further and the reason last, each
// kept readable as long as the width allows. The time, outcome, site and
// item ID are never cut, so a terminal narrower than they are gets longer
// lines.
std::string history_table(const std::vector<tp::history::ApplicationRecord>& records, std::size_t width,
                          bool on_terminal);
// The width of the terminal the table goes to: the terminal's own column
// count when it gives one (above 0), else $COLUMNS when that is a whole
// number above 0, else 80.
std::size_t table_width(int terminal_columns, const char* columns_variable);

// The text as a JSON string, quotes included: what is not shown as it is
// (controls, format characters, the line separators) escaped, and a byte
// that is not UTF-8 as U+FFFD.
std::string json_string(std::string_view utf8);

}  // namespace tp::cli

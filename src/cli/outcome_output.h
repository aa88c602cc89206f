// Applications as a person or a script reads them: one line each, as text or
// as JSON, and the history as a table. Names and addresses come from the
// site: control characters never reach the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/history/application_history.h"

namespace tp::cli {

// "2026-12-17 09:30:01  succeeded  12345  http://…  name\n", local time.
std::string text_line(const platform::ApplicationRecord& record);
// {"time":"2026-12-17T09:30:01Z","item_id":…,"name":…,"address":…,"site":…,"outcome":"succeeded"}\n
std::string json_line(const platform::ApplicationRecord& record);
// A heading and the rows, the sites and item IDs aligned; the name, of any
// width, last.
std::string history_table(const std::vector<platform::ApplicationRecord>& records);

// The text with every control character (C0, DEL, C1) shown as U+FFFD.
std::string printable(std::string_view utf8);
// The text as a JSON string, quotes included.
std::string json_string(std::string_view utf8);

}  // namespace tp::cli

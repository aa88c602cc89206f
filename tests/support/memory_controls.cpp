#include "support/memory_controls.h"

#include "codepage/codepage.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::testing {

MemoryControls::MemoryControls(const window_table::WindowTable& table)
    : MemoryControls(static_cast<int>(table.list_columns.size())) {
  using window_table::ControlKind;
  for (const window_table::ControlRow& row : table.controls) {
    Control& control = controls_[row.name];
    const std::string text = codepage::utf8_to_gbk(row.text);
    if (row.kind == ControlKind::combo) {
      control.combo = 0;
      control.text = text.substr(0, text.find('\n'));
    } else {
      control.text = text;
    }
    control.checked = (row.flags & window_table::checked) != 0;
    control.enabled = (row.flags & window_table::disabled) == 0;
    control.visible = (row.flags & window_table::hidden) == 0;
  }
  for (std::size_t i = 0; i < table.list_columns.size(); ++i) widths_[i] = table.list_columns[i].width;
  for (std::size_t i = 0; i < table.status_parts.size() && i < status_.size(); ++i) {
    status_[i] = codepage::utf8_to_gbk(table.status_parts[i].text);
  }
}

}  // namespace tp::testing

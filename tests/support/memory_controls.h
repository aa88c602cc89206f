// A window in memory for the tests: the controls of a window table, without
// a display. Calls run on the calling thread at once; it is for one thread at
// a time.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "controls/controls.h"
#include "controls/window_table.h"
#include "site/list_schema.h"

namespace tp::testing {

using platform::Controls;
using platform::Picture;
namespace window_table = platform::window_table;

class MemoryControls : public Controls {
 public:
  struct Control {
    std::string text;
    bool checked = false;
    int combo = -1;
    bool enabled = true;
    bool visible = true;
    std::string picture;
    Picture pixels;  // as given: no decoder here, so a fetched picture keeps its bytes
  };
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
    std::vector<std::string> tips;  // of the cells that have one, by column
    std::string row_tip;
    bool muted = false;
  };

  explicit MemoryControls(int list_columns = site::column::count) : columns_(list_columns) {
    widths_.assign(static_cast<std::size_t>(list_columns), 0);
  }
  // The window's controls as the table creates them: texts (in GBK), checked
  // radios and boxes, combo item 0, disabled and hidden ones, the list's
  // columns and widths, the status bar's parts.
  explicit MemoryControls(const window_table::WindowTable& table);

  // Direct access for arranging and checking a test.
  Control& operator[](const std::string& name) { return controls_[name]; }
  std::vector<Row>& rows() { return rows_; }
  std::array<std::string, 3>& status() { return status_; }
  // Called before every operation, with the operation's name.
  std::function<void(const char*)> on_operation;

  std::string text(std::string_view name) override { return get("text", name).text; }
  void set_text(std::string_view name, const std::string& text) override { get("set_text", name).text = text; }
  bool checked(std::string_view name) override { return get("checked", name).checked; }
  int combo_index(std::string_view name) override { return get("combo_index", name).combo; }
  bool enabled(std::string_view name) override { return get("enabled", name).enabled; }
  void set_enabled(std::string_view name, bool on) override { get("set_enabled", name).enabled = on; }
  bool visible(std::string_view name) override { return get("visible", name).visible; }
  void set_visible(std::string_view name, bool on) override { get("set_visible", name).visible = on; }
  void set_picture(std::string_view name, const std::string& bytes) override {
    get("set_picture", name).picture = bytes;
  }
  void set_picture_pixels(std::string_view name, const Picture& picture) override {
    get("set_picture_pixels", name).pixels = picture;
  }

  int row_count(std::string_view) override {
    touch("row_count");
    return static_cast<int>(rows_.size());
  }
  int append_row(std::string_view) override {
    touch("append_row");
    rows_.push_back(Row{std::vector<std::string>(static_cast<std::size_t>(columns_)), false, {}, {}, false});
    return static_cast<int>(rows_.size()) - 1;
  }
  std::string cell(std::string_view, int row, int column) override {
    touch("cell");
    return valid(row, column) ? rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)]
                              : std::string();
  }
  void set_cell(std::string_view, int row, int column, std::string_view text) override {
    touch("set_cell");
    if (valid(row, column)) rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)].assign(text);
  }
  bool row_checked(std::string_view, int row) override {
    touch("row_checked");
    return valid(row, 0) && rows_[static_cast<std::size_t>(row)].checked;
  }
  void set_row_checked(std::string_view, int row, bool on) override {
    touch("set_row_checked");
    if (valid(row, 0)) rows_[static_cast<std::size_t>(row)].checked = on;
  }
  int selected_row(std::string_view) override {
    touch("selected_row");
    return selected_;
  }
  void select(int row) { selected_ = row; }
  void clear_rows(std::string_view) override {
    touch("clear_rows");
    rows_.clear();
  }
  int column_width(std::string_view, int column) override {
    touch("column_width");
    return valid_column(column) ? widths_[static_cast<std::size_t>(column)] : 0;
  }
  void set_column_width(std::string_view, int column, int width) override {
    touch("set_column_width");
    if (valid_column(column)) widths_[static_cast<std::size_t>(column)] = width;
  }
  void set_cell_tip(std::string_view, int row, int column, std::string_view text) override {
    touch("set_cell_tip");
    if (column == whole_row && valid(row, 0)) rows_[static_cast<std::size_t>(row)].row_tip.assign(text);
    if (!valid(row, column)) return;
    auto& tips = rows_[static_cast<std::size_t>(row)].tips;
    if (tips.size() <= static_cast<std::size_t>(column)) tips.resize(static_cast<std::size_t>(column) + 1);
    tips[static_cast<std::size_t>(column)].assign(text);
  }
  // What a pointer over the cell would show: its own tip, else the row's.
  std::string cell_tip(int row, int column) const {
    if (!valid(row, column)) return {};
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const auto at = static_cast<std::size_t>(column);
    return at < r.tips.size() && !r.tips[at].empty() ? r.tips[at] : r.row_tip;
  }
  void set_row_muted(std::string_view, int row, bool on) override {
    touch("set_row_muted");
    if (valid(row, 0)) rows_[static_cast<std::size_t>(row)].muted = on;
  }
  bool row_muted(int row) const { return valid(row, 0) && rows_[static_cast<std::size_t>(row)].muted; }
  void set_status(int part, const std::string& text) override {
    touch("set_status");
    if (part >= 0 && part < 3) status_[static_cast<std::size_t>(part)] = text;
  }
  void atomically(const std::function<void(Controls&)>& ops) override { ops(*this); }

 private:
  void touch(const char* op) {
    if (on_operation) on_operation(op);
  }
  Control& get(const char* op, std::string_view name) {
    touch(op);
    return controls_[std::string(name)];
  }
  bool valid_column(int column) const { return column >= 0 && column < columns_; }
  bool valid(int row, int column) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && valid_column(column);
  }

  int columns_;
  std::map<std::string, Control> controls_;
  std::vector<Row> rows_;
  std::vector<int> widths_;
  std::array<std::string, 3> status_;
  int selected_ = -1;
};

}  // namespace tp::testing

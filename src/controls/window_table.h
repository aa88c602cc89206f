// A window as data: one row per control, created by the toolkit backend.
// Names are the controls' identifiers (UTF-8); texts are UTF-8 here and GBK
// once they are read back through the control operations.
#pragma once

#include <span>

namespace tp::platform::window_table {

enum class ControlKind {
  group_box,
  label,
  link_label,  // a label that acts as a link
  edit,
  password_edit,
  integer_edit,  // typed characters other than digits and '-' are dropped
  button,
  radio,
  check_box,
  combo,       // drop-down list; items separated by '\n'; item 0 selected
  picture,
  list_view,
  status_bar,
  browser,     // embedded web browser
};

enum ControlFlag : unsigned {
  none = 0,
  checked = 1u << 0,
  disabled = 1u << 1,
  hidden = 1u << 2,
};

struct ControlRow {
  const char* name;
  ControlKind kind;
  const char* parent;  // group box the place is relative to; nullptr: client area
  int x, y, width, height;
  const char* text;
  unsigned flags;
};

enum class Align { left, right };

struct ColumnRow {
  const char* title;
  int width;
  Align align;
  // The width it gives up to the vertical scroll bar when that appears, if
  // still at `width`; 0: it keeps its width.
  int narrow_width = 0;
};

struct StatusPartRow {
  int width;  // -1: the rest of the bar
  const char* text;
};

// What assistive tools call a control whose own caption does not say it:
// the caption of the control that introduces it (`from`; for a combo box,
// its current text), or else a fixed `text`.
struct NameRow {
  const char* control;
  const char* from;
  const char* text;
};

struct WindowTable {
  const char* caption;
  int x, y;
  // Outer size on the original platform, and the client area it leaves
  // (frame 3 px each side, caption bar 26 px): window managers differ, so
  // the client area is what we reproduce.
  int outer_width, outer_height;
  int client_width, client_height;
  std::span<const ControlRow> controls;
  std::span<const ColumnRow> list_columns;  // of the window's list view
  std::span<const StatusPartRow> status_parts;
  std::span<const NameRow> accessible_names;
};

}  // namespace tp::platform::window_table

// The main window's controls as the site code sees them: addressed by control
// name (the UTF-8 identifier from the window tables), texts in GBK. Calls are
// safe from any thread; a worker's call is carried out by the window thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/picture.h"

namespace tp::platform {

class Controls {
 public:
  virtual ~Controls() = default;

  // Labels, buttons, edit boxes, group boxes.
  virtual std::string text(std::string_view name) = 0;
  virtual void set_text(std::string_view name, const std::string& text) = 0;
  // Radio buttons and check boxes.
  virtual bool checked(std::string_view name) = 0;
  // Combo boxes: -1 when nothing is selected.
  virtual int combo_index(std::string_view name) = 0;
  virtual bool enabled(std::string_view name) = 0;
  virtual void set_enabled(std::string_view name, bool on) = 0;
  virtual bool visible(std::string_view name) = 0;
  virtual void set_visible(std::string_view name, bool on) = 0;
  // Picture box: encoded picture bytes; empty clears it.
  virtual void set_picture(std::string_view name, const std::string& bytes) = 0;
  // The same with a Picture: pixels prepared off the window thread, or bytes
  // still encoded, which a backend with a display decodes here; an empty
  // picture clears it.
  virtual void set_picture_pixels(std::string_view name, const Picture& picture) = 0;
  // Readies a picture for the box `name` on the calling thread (decoded and
  // scaled to what the box can show), so the window thread only copies a few
  // pixels. Without a display the picture stays as it is.
  virtual Picture prepare_picture(std::string_view name, Picture picture) {
    (void)name;
    return picture;
  }

  // List view. A row that does not exist reads empty / unchecked and ignores writes.
  virtual int row_count(std::string_view list) = 0;
  virtual int append_row(std::string_view list) = 0;
  virtual std::string cell(std::string_view list, int row, int column) = 0;
  virtual void set_cell(std::string_view list, int row, int column, std::string_view text) = 0;
  virtual bool row_checked(std::string_view list, int row) = 0;
  virtual void set_row_checked(std::string_view list, int row, bool on) = 0;
  virtual int selected_row(std::string_view list) = 0;
  virtual void clear_rows(std::string_view list) = 0;
  virtual int column_width(std::string_view list, int column) = 0;
  virtual void set_column_width(std::string_view list, int column, int width) = 0;
  // A row's tooltip, plain text in UTF-8 (the site's words may hold what GBK
  // lacks): of one cell, or with `whole_row` of every cell that has none of
  // its own. Empty removes it.
  static constexpr int whole_row = -1;
  virtual void set_cell_tip(std::string_view list, int row, int column, std::string_view text) = 0;
  // A row drawn in the theme's muted text colour; its texts stay as they are.
  virtual void set_row_muted(std::string_view list, int row, bool on) = 0;

  // Status bar: parts 0 to 2; any other index is ignored.
  virtual void set_status(int part, const std::string& text) = 0;

  // Runs `ops` as one operation: nothing else touches the controls in
  // between, and for a worker it happens wholly or (after a stop) not at all.
  virtual void atomically(const std::function<void(Controls&)>& ops) = 0;
  // The same without waiting for it: a worker's operation is queued for the
  // window thread, in order with its other operations, and dropped after a
  // stop like any other. Controls of the calling thread carry it out at once.
  virtual void post_atomically(std::function<void(Controls&)> ops) { atomically(ops); }
};

}  // namespace tp::platform

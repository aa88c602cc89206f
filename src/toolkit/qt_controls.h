#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "controls/controls.h"
#include "controls/marshal.h"
#include "platform/string_map.h"
#include "controls/window_table.h"

namespace tp::platform::qt {

class ItemListView;
class PartStatusBar;

// Creates a window's controls from its table and carries out the control
// operations on them. Window thread only; workers go through ControlBridge.
class QtControls final : public Controls {
 public:
  // Creates the controls of kinds this backend does not make itself (the
  // embedded browser); may return nullptr to leave a row out.
  using Factory = std::function<QWidget*(const window_table::ControlRow&, QWidget* parent)>;

  QtControls(QWidget* window, const window_table::WindowTable& table, const Factory& factory = {});

  QWidget* widget(std::string_view name) const;
  // Gives `control` the caption of `from` as its accessible name; a combo
  // box names it by its current text, and goes on doing so as that changes.
  void name_after(std::string_view control, std::string_view from);
  // Scales pictures for this window's picture boxes; safe on any thread and
  // independent of the controls' lifetime.
  PicturePreparer picture_preparer() const;

  std::string text(std::string_view name) override;
  void set_text(std::string_view name, const std::string& text) override;
  bool checked(std::string_view name) override;
  int combo_index(std::string_view name) override;
  bool enabled(std::string_view name) override;
  void set_enabled(std::string_view name, bool on) override;
  bool visible(std::string_view name) override;
  void set_visible(std::string_view name, bool on) override;
  void set_picture(std::string_view name, const std::string& bytes) override;
  void set_picture_pixels(std::string_view name, const Picture& picture) override;
  Picture prepare_picture(std::string_view name, Picture picture) override;
  int row_count(std::string_view list) override;
  int append_row(std::string_view list) override;
  std::string cell(std::string_view list, int row, int column) override;
  void set_cell(std::string_view list, int row, int column, std::string_view text) override;
  bool row_checked(std::string_view list, int row) override;
  void set_row_checked(std::string_view list, int row, bool on) override;
  int selected_row(std::string_view list) override;
  void clear_rows(std::string_view list) override;
  int column_width(std::string_view list, int column) override;
  void set_column_width(std::string_view list, int column, int width) override;
  void set_cell_tip(std::string_view list, int row, int column, std::string_view text) override;
  void set_row_muted(std::string_view list, int row, bool on) override;
  void set_status(int part, const std::string& text) override;
  void atomically(const std::function<void(Controls&)>& ops) override;

 private:
  ItemListView* list(std::string_view name) const;
  StringMap<QWidget*> widgets_;
  PartStatusBar* status_bar_ = nullptr;
};

}  // namespace tp::platform::qt

#include "shell/detail_panel.h"

#include "site/list_schema.h"

namespace tp::shell {

namespace names = site::names;
namespace column = site::column;

site::DetailRow hide_detail_and_read_row(platform::Controls& controls) {
  site::DetailRow row;
  controls.atomically([&](platform::Controls& c) {
    for (const char* name : site::detail_panel) c.set_visible(name, false);
    const int selected = c.selected_row(names::item_list);
    // No selection reads as empty texts, as a row that does not exist does.
    row.name = c.cell(names::item_list, selected, column::name);
    row.id = c.cell(names::item_list, selected, column::item_id);
    row.address = c.cell(names::item_list, selected, column::item_address);
  });
  return row;
}

void fill_detail(platform::Controls& controls, const site::ItemDetail& detail) {
  controls.atomically([&](platform::Controls& c) {
    c.set_picture_pixels(names::picture_box, detail.picture);
    c.set_text(names::advance_label, detail.values.advance);
    c.set_text(names::postage_label, detail.values.postage);
    c.set_text(names::copies_label, detail.values.copies);
    c.set_text(names::deposit_label, detail.values.deposit);
    c.set_text(names::state_label, detail.status_line);
    c.set_text(names::detail_link, detail.link_line);
    c.set_text(names::item_address, detail.address);
    for (const char* name : site::detail_panel) c.set_visible(name, true);
  });
}

std::function<void(platform::Controls&, platform::Run&)> show_item_detail(platform::Controls& controls,
                                                                          const site::Settings& settings) {
  site::DetailRow row = hide_detail_and_read_row(controls);
  return [row = std::move(row), settings](platform::Controls& c, platform::Run& run) {
    site::ItemDetail detail = site::fetch_item_detail(row, settings, run.token());
    if (run.stop_requested()) return;
    detail.picture = c.prepare_picture(names::picture_box, std::move(detail.picture));
    fill_detail(c, detail);
  };
}

}  // namespace tp::shell

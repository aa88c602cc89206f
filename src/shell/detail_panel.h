// The window's side of an item detail: a click reads the selected row and
// hides the panel at once on the window thread; the three requests run on a
// task of their own, and the panel is filled and shown again in one window
// operation when all answers are in.
#pragma once

#include <functional>

#include "controls/controls.h"
#include "platform/run.h"
#include "site/item_detail.h"
#include "site/site_settings.h"

namespace tp::shell {

// Hides the panel's thirteen controls and reads the selected row.
site::DetailRow hide_detail_and_read_row(platform::Controls& controls);
// Fills the panel and shows it again, as one operation.
void fill_detail(platform::Controls& controls, const site::ItemDetail& detail);

// The click on the list, on the window thread: hides the panel, reads the row
// and returns the task that fetches and fills it.
std::function<void(platform::Controls&, platform::Run&)> show_item_detail(platform::Controls& controls,
                                                                          const site::Settings& settings);

}  // namespace tp::shell

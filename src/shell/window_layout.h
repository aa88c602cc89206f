// Windows are data: one row per control, created by the toolkit backend.
// Names are the controls' identifiers (UTF-8); texts are UTF-8 here and GBK
// once they are read back through the control operations.
#pragma once

#include "controls/window_table.h"
#include "site/list_schema.h"

namespace tp::shell {

using namespace tp::platform::window_table;

extern const WindowTable main_window_table;
extern const WindowTable login_window_table;

// The list's schema and the names the code refers to, as the site code
// knows them.
namespace names = site::names;
using site::sort_rows;
using site::SortRow;

}  // namespace tp::shell

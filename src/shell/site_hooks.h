// The main window's handlers bound to the site at `settings`.
#pragma once

#include "shell/main_window.h"
#include "site/site_settings.h"

namespace tp::shell {

MainWindowHooks site_hooks(const site::Settings& settings);

}  // namespace tp::shell

// The main window's handlers bound to the site at `settings`.
#pragma once

#include "history/application_history.h"
#include "shell/main_window.h"
#include "site/site_settings.h"

namespace tp::shell {

// With a history, every application the apply run makes is recorded in it
// too, and a collection marks the rows of items applied for successfully
// before (a tooltip saying when, a muted colour); a history that fails says
// so once on stderr and the window goes on.
MainWindowHooks site_hooks(const site::Settings& settings, tp::history::ApplicationHistory* history = nullptr);

}  // namespace tp::shell

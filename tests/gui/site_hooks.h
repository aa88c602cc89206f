// The main window's handlers bound to the site at `settings` (the
// simulator's), as the program binds them; the open action does nothing.
#pragma once

#include "shell/site_hooks.h"

namespace tp::testing {

inline shell::MainWindowHooks site_hooks(const site::Settings& settings) {
  shell::MainWindowHooks hooks = shell::site_hooks(settings);
  hooks.open = [](const std::string&) {};
  return hooks;
}

}  // namespace tp::testing

// The main window's handlers bound to the site at `settings` (the
// simulator's); the open action does nothing.
#pragma once

#include "shell/main_window.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/item_detail.h"
#include "site/site_settings.h"

namespace tp::testing {

inline shell::MainWindowHooks site_hooks(const site::Settings& settings) {
  shell::MainWindowHooks hooks;
  hooks.open = [](const std::string&) {};
  hooks.collect = [settings](platform::Controls& c, platform::Run& run) { site::collect_from_site(c, run, settings); };
  hooks.apply = [settings](platform::Controls& c, platform::Run& run) { site::apply_from_site(c, run, settings); };
  hooks.show_item_detail = [settings](platform::Controls& c) { return site::show_item_detail(c, settings); };
  return hooks;
}

}  // namespace tp::testing

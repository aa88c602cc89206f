#include "shell/site_hooks.h"

#include "site/account_login.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/item_detail.h"

namespace tp::shell {

MainWindowHooks site_hooks(const site::Settings& settings) {
  MainWindowHooks hooks;
  hooks.collect = [settings](platform::Controls& c, platform::Run& run) { site::collect_from_site(c, run, settings); };
  hooks.apply = [settings](platform::Controls& c, platform::Run& run) { site::apply_from_site(c, run, settings); };
  hooks.show_item_detail = [settings](platform::Controls& c) { return site::show_item_detail(c, settings); };
  // Bound as the window lays it out; the login group stays disabled.
  hooks.account_login = [settings](platform::Controls& c) { return site::account_login(c, settings); };
  hooks.home_page_url = settings.home_page_url;
  return hooks;
}

}  // namespace tp::shell

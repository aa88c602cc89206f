#include "shell/site_hooks.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "shell/apply_window.h"
#include "shell/collect_window.h"
#include "shell/detail_panel.h"
#include "shell/login_group.h"
#include "site/history_record.h"

namespace tp::shell {

namespace {

// Records on the worker's thread, before the window shows the outcome; each
// row as made at `site`, so that another site's items of the same IDs are
// not taken for them.
OutcomeRecorder recorder(tp::history::ApplicationHistory* history, const std::string& site) {
  if (history == nullptr) return {};
  return [history, site](const site::RowOutcome& outcome) {
    if (!outcome.applied()) return;
    static std::atomic<bool> told{false};
    try {
      history->record(site::history_record(outcome, std::time(nullptr), site));
    } catch (const tp::history::HistoryError& e) {
      if (!told.exchange(true)) std::fprintf(stderr, "trialpilot: the history keeps no more: %s\n", e.what());
    }
  };
}

// What the history holds a success for at `site`, read on the collection
// worker's thread once a run; nothing without a history or when it fails.
std::shared_ptr<const site::RememberedItems> remembered(tp::history::ApplicationHistory* history,
                                                        const std::string& site) {
  if (history == nullptr) return {};
  static std::atomic<bool> told{false};
  try {
    return std::make_shared<const site::RememberedItems>(site::remembered_items(history->latest_successes(site)));
  } catch (const tp::history::HistoryError& e) {
    if (!told.exchange(true)) std::fprintf(stderr, "trialpilot: the history cannot be read: %s\n", e.what());
    return {};
  }
}

}  // namespace

MainWindowHooks site_hooks(const site::Settings& settings, tp::history::ApplicationHistory* history) {
  MainWindowHooks hooks;
  hooks.collect = [settings, history](platform::Controls& c, platform::Run& run) {
    collect_in_window(c, run, settings, remembered(history, settings.cookie_site_url));
  };
  hooks.apply = [settings, record = recorder(history, settings.cookie_site_url)](platform::Controls& c,
                                                                                  platform::Run& run) {
    apply_in_window(c, run, settings, record);
  };
  hooks.show_item_detail = [settings](platform::Controls& c) { return show_item_detail(c, settings); };
  // Bound as the window lays it out; the login group stays disabled.
  hooks.account_login = [settings](platform::Controls& c) { return account_login(c, settings); };
  hooks.home_page_url = settings.home_page_url;
  return hooks;
}

}  // namespace tp::shell

// The program's end while a collection is inside a page that sets cookies:
// the windows and their runs go first, the cookie store last, so no worker
// writes into a store that is gone (AddressSanitizer builds see any such
// write), and what the answers set is in the file afterwards.
#include <gtest/gtest.h>

#include "shell/collect_window.h"
#include "sim_window.h"
#include "shell/program_exit.h"
#include "site/collect.h"

namespace tp::testing {
namespace {

class ShutdownE2eTest : public SimWindowTest {};

TEST_F(ShutdownE2eTest, ClosingMidCollectionLetsTheRunEndBeforeTheStoreGoes) {
  start({"--pages", "50", "--per-page", "2"}, [](shell::MainWindowHooks& hooks, const site::Settings& s) {
    hooks.collect = [s](platform::Controls& c, platform::Run& run) { shell::collect_in_window(c, run, s); };
  });
  const QString file = dir.filePath(QStringLiteral("cookies"));
  // Closes at moments around the answer's arrival: before it, while its
  // cookies go into the store, and after.
  // -1: once the first page's rows show, so its answer is surely in the store.
  for (int wait_ms : {0, 1, 3, 6, 10, 15, 25, -1}) {
    SCOPED_TRACE(wait_ms);
    if (!window) {
      store = std::make_unique<platform::qt::PersistentCookieStore>(file);
      platform::set_system_cookie_store(store.get());
      shell::MainWindowHooks hooks;
      hooks.open = [](const std::string&) {};
      hooks.collect = [s = settings](platform::Controls& c, platform::Run& run) {
        shell::collect_in_window(c, run, s);
      };
      window = new shell::MainWindow(std::move(hooks));
      window->show();
    }
    sim->clear_faults();
    sim->add_fault("kind=delay&ms=10&host=list");
    sim->add_fault("kind=cookies&host=list");
    const long before = last_seq();
    press(shell::names::collect_button);
    ASSERT_TRUE(wait_until([&] { return !requests_since(before).empty(); }, 20000));
    if (wait_ms >= 0) {
      pump(wait_ms);
    } else {
      ASSERT_TRUE(wait_until([&] { return c().row_count(shell::names::item_list) > 0; }, 20000));
    }

    ASSERT_TRUE(shell::close_windows_and_wait_for_workers(std::chrono::seconds(10)));
    EXPECT_TRUE(window.isNull());
    platform::set_system_cookie_store(nullptr);
    store.reset();
  }
  // The lasting cookie of the last round's answer was saved at the end.
  store = std::make_unique<platform::qt::PersistentCookieStore>(file);
  EXPECT_NE(store->cookies_for_url("http://" + settings.list_host + "/", true).find("trial_a=1"), std::string::npos);
}

}  // namespace
}  // namespace tp::testing

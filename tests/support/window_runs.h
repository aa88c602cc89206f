// The site runs as the window runs them, with a fetch or a pace of the
// test's own: the window's fronts over `controls`.
#pragma once

#include <memory>

#include "controls/controls.h"
#include "platform/run.h"
#include "shell/apply_window.h"
#include "shell/collect_window.h"
#include "site/auto_apply.h"
#include "site/collect.h"

namespace tp::test {

inline void collect_in_window(platform::Controls& controls, platform::Run& run, const site::Settings& settings,
                              const site::ListPageFetch& fetch,
                              std::shared_ptr<const site::RememberedItems> remembered = {}) {
  shell::WindowCollectFront front(controls, std::move(remembered));
  site::collect_pages(front, run, settings, fetch);
}

inline void apply_in_window(platform::Controls& controls, platform::Run& run, const site::Settings& settings,
                            shell::OutcomeRecorder record, const site::ApplyPace& pace = {}) {
  shell::WindowApplyFront front(controls, std::move(record));
  site::apply_from_site(front, run, settings, pace);
}

// The query as the controls stand.
inline site::CollectQuery window_query(platform::Controls& controls) {
  return site::query_of(shell::query_choices(controls));
}

}  // namespace tp::test

// The window's side of a collection run: the query and the filters read
// from its controls, each page's rows listed in one window operation.
#pragma once

#include <memory>

#include "controls/controls.h"
#include "platform/run.h"
#include "site/collect_front.h"
#include "site/collect_query.h"
#include "site/history_record.h"
#include "site/site_settings.h"

namespace tp::shell {

// The query's choices as the controls stand; on the window thread.
site::QueryChoices query_choices(platform::Controls& c);
// The filters as the controls stand; on the window thread.
site::ListFilters list_filters(platform::Controls& c);

class WindowCollectFront final : public site::CollectFront {
 public:
  // A row of a `remembered` item gets its tooltip and is muted, in the
  // operation that lists it.
  explicit WindowCollectFront(platform::Controls& controls,
                              std::shared_ptr<const site::RememberedItems> remembered = {})
      : controls_(controls), remembered_(std::move(remembered)) {}

  // Read in one operation: a query no change of the member's can split.
  site::CollectQuery query() override;
  // Queued for the window at once; the window reads the two controls while
  // the run reads the page.
  site::PageLimitAnswer page_limit() override;
  // Queued, not waited for: the window lists the rows while the run goes on
  // to the next page.
  void list(site::ListedPage page) override;

 private:
  platform::Controls& controls_;
  std::shared_ptr<const site::RememberedItems> remembered_;
};

// A collection run in the window against the site at `settings`.
void collect_in_window(platform::Controls& controls, platform::Run& run, const site::Settings& settings,
                       std::shared_ptr<const site::RememberedItems> remembered = {});

}  // namespace tp::shell

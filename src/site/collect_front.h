// What a collection run asks of the member's front end, and what it hands
// it: the window, or trialpilot-run's options and output. Called on the
// run's thread; every text is UTF-8.
#pragma once

#include <memory>
#include <optional>

#include "platform/one_shot.h"
#include "site/collect_query.h"
#include "site/list_page.h"

namespace tp::site {

// The page limit as the member has it, answered later: the window reads it
// on its own thread while the run reads the page. None: no limit, also when
// the front could not answer.
using PageLimitAnswer = std::shared_ptr<platform::OneShot<std::optional<int>>>;

// One page's items for the list, in the page's order.
struct ListedPage {
  ListPage items;
  // The run knows the page count: the list grows over pages, and the window
  // narrows its name column once it scrolls.
  bool counted = false;
};

class CollectFront {
 public:
  virtual ~CollectFront() = default;
  // The query, read once as the run starts.
  virtual CollectQuery query() = 0;
  // Asked once a page has come, before it is read; a limit reached ends the
  // run after that page.
  virtual PageLimitAnswer page_limit() = 0;
  // Lists the items the filters keep (ListFilters::keep), the filters read
  // as they stand at that moment, all in one step: after a stop, none.
  virtual void list(ListedPage page) = 0;
};

}  // namespace tp::site

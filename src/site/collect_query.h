// The query of a collection: read from the window's choices once at the
// start of a run, and the address of each of its list pages.
#pragma once

#include <string>

#include "platform/controls.h"
#include "site/site_settings.h"

namespace tp::site {

// Six query values, read once from the controls at the start of a run.
struct CollectQuery {
  std::string type;
  std::string posfree;
  std::string cate;
  std::string try_order;
  std::string sort;
  std::string keyword;
};

CollectQuery build_query(platform::Controls& controls);
// The same read in one operation on the window: one trip for a worker, and
// a query no change of the member's can split.
CollectQuery read_query(platform::Controls& c);

// Address of list page `page` (from 1): keys in a fixed order, values as they are.
std::string list_page_url(const Settings& settings, const CollectQuery& query, int page);

}  // namespace tp::site

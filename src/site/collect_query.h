// What the member chooses for a collection, as values: the query's choices,
// the query they make, the filters, and the address of each list page.
#pragma once

#include <optional>
#include <string>

#include "site/list_page.h"
#include "site/site_settings.h"

namespace tp::site {

// Six query values, sent with every list page of a run.
struct CollectQuery {
  std::string type;
  std::string posfree;
  std::string cate;
  std::string try_order;
  std::string sort;
  std::string keyword;
};

// The query's choices by row: the catalogue (0 newest, 1 recent), a row of
// category_rows, a row of sort_rows and its direction (0 first, 1 second),
// the postage (0 all, 1 free, 2 paid). -1: nothing chosen. As value-
// initialised, the choices the window starts with.
struct QueryChoices {
  int catalogue = 0;
  int category = 0;
  int order = 0;
  int direction = 0;
  int postage = 0;
};
CollectQuery query_of(const QueryChoices& choices);

// The two filters: an item is kept with more copies than `copies_above`
// and fewer applicants than `applicants_below`, each where it is set.
struct ListFilters {
  std::optional<int> copies_above;
  std::optional<int> applicants_below;
  bool keep(const ListItem& item) const;
};

// Address of list page `page` (from 1): keys in a fixed order, values as they are.
std::string list_page_url(const Settings& settings, const CollectQuery& query, int page);

}  // namespace tp::site

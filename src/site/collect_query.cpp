#include "site/collect_query.h"

#include "site/site_address.h"

#include "site/list_schema.h"
#include "web/text/number_text.h"

namespace tp::site {

CollectQuery build_query(platform::Controls& c) {
  CollectQuery q;
  // Whole strings assigned, not literals: GCC 12 at -O3 warns falsely about
  // overlapping copies in an assignment from a literal here.
  if (c.checked(names::newest_radio)) {
    q.type = std::string("1");
  } else if (c.checked(names::recent_radio)) {
    q.type = std::string("2");
  }
  q.posfree = web::int_to_text(c.combo_index(names::postage_combo));
  for (const CategoryRow& category : category_rows) {
    if (c.checked(category.radio)) {
      q.cate = category.value;
      break;
    }
  }
  for (const SortRow& order : sort_rows) {
    if (!c.checked(order.radio)) continue;
    q.try_order = order.try_order;
    const int direction = c.combo_index(order.combo);
    if (direction == 0) q.sort = std::string("desc");
    if (direction == 1) q.sort = std::string("asc");
    break;
  }
  return q;
}

CollectQuery read_query(platform::Controls& c) {
  CollectQuery query;
  c.atomically([&query](platform::Controls& window) { query = build_query(window); });
  return query;
}

std::string list_page_url(const Settings& settings, const CollectQuery& q, int page) {
  return site_url(settings, settings.list_host,
                  "/list-" + std::to_string(page) + ".html?type=" + q.type + "&posfree=" + q.posfree +
                      "&try_order=" + q.try_order + "&cate=" + q.cate + "&sort=" + q.sort + "&keyword=" + q.keyword);
}

}  // namespace tp::site

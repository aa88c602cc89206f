#include "site/collect_query.h"

#include <iterator>

#include "site/list_schema.h"
#include "site/site_address.h"
#include "web/text/number_text.h"

namespace tp::site {

namespace {
template <typename Rows>
const auto* row_at(const Rows& rows, int at) {
  return at >= 0 && static_cast<std::size_t>(at) < std::size(rows) ? &rows[at] : nullptr;
}
}  // namespace

CollectQuery query_of(const QueryChoices& c) {
  CollectQuery q;
  // Whole strings assigned, not literals: GCC 12 at -O3 warns falsely about
  // overlapping copies in an assignment from a literal here.
  if (c.catalogue == 0) {
    q.type = std::string("1");
  } else if (c.catalogue == 1) {
    q.type = std::string("2");
  }
  q.posfree = web::int_to_text(c.postage);
  if (const auto* category = row_at(category_rows, c.category)) q.cate = category->value;
  if (const auto* order = row_at(sort_rows, c.order)) {
    q.try_order = order->try_order;
    if (c.direction == 0) q.sort = std::string("desc");
    if (c.direction == 1) q.sort = std::string("asc");
  }
  return q;
}

bool ListFilters::keep(const ListItem& item) const {
  if (copies_above && !(web::text_to_int(item.copies) > *copies_above)) return false;
  if (applicants_below && !(web::text_to_int(item.applicants) < *applicants_below)) return false;
  return true;
}

std::string list_page_url(const Settings& settings, const CollectQuery& q, int page) {
  return site_url(settings, settings.list_host,
                  "/list-" + std::to_string(page) + ".html?type=" + q.type + "&posfree=" + q.posfree +
                      "&try_order=" + q.try_order + "&cate=" + q.cate + "&sort=" + q.sort + "&keyword=" + q.keyword);
}

}  // namespace tp::site

#include "trialsim/catalog.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "trialsim/text.h"

namespace trialsim {

namespace {

// Word lists for item names. None holds the characters the list and item
// pages use as markers (the page count's left marker, the free-postage
// words) nor a double quote.
constexpr std::array<std::string_view, 10> kBrands = {"悦享", "木森", "青禾", "拾光", "云朵",
                                                      "晨曦", "禾田", "北辰", "南山", "初见"};
constexpr std::array<std::string_view, 12> kAdjectives = {"新款",   "正品", "加厚", "韩版",
                                                          "纯棉",   "进口", "特级", "便携",
                                                          "多功能", "迷你", "简约", "复古"};
// One row for each category, picked by cate - 1, so the row order is tied to the category numbers.
// make() takes the noun with % 5, so the row length must change together with it.
constexpr std::array<std::array<std::string_view, 5>, 9> kNouns = {{
    {"连衣裙", "针织开衫", "雪纺衬衫", "半身裙", "羊毛大衣"},
    {"休闲裤", "格子衬衫", "夹克", "羽绒服", "牛仔裤"},
    {"帆布鞋", "双肩包", "运动鞋", "钱包", "拉杆箱"},
    {"项链", "手链", "太阳镜", "发夹", "围巾"},
    {"红枣", "坚果礼盒", "绿茶", "蜂蜜", "牛肉干"},
    {"蓝牙耳机", "移动电源", "USB数据线", "电热水壶", "剃须刀"},
    {"收纳盒", "保温杯", "毛巾", "抱枕", "衣架"},
    {"面膜", "洗面奶", "护手霜", "爽肤水", "防晒霜"},
    {"试用装礼包", "文具套装", "宠物零食", "儿童玩具", "汽车香水"},
}};
constexpr std::array<std::string_view, 6> kSuffixes = {"",        " 2件装", " 礼盒装",
                                                       " 试用装", " 500g",  " XL码"};

// Enough candidate IDs that the narrowest selection (one type, one category,
// one postage kind: about 1 in 36 items) still fills its pages.
constexpr long kSpanPerSlot = 48;

// The parsed form of a ListQuery, where zero in type, cate or postage means no filter.
struct Keys {
  int type = 0;       // 0: any
  int cate = 0;       // 0: any
  int postage = 0;    // 0: any, 1: free, 2: paid
  bool none = false;  // a value the site does not know selects nothing
  int order = 0;      // try_order 0 to 4
  bool ascending = false;
};

// An unknown type, category or postage value sets none and yields an empty list, whereas an
// unknown try_order falls back to sorting by ID and any sort other than "asc" means descending.
Keys read_keys(const ListQuery& q) {
  Keys k;
  if (q.type == "1" || q.type == "2") {
    k.type = q.type[0] - '0';
  } else if (!q.type.empty()) {
    k.none = true;
  }
  // The length is checked as well, so "12" is refused rather than read as category 1.
  if (q.cate.size() == 1 && q.cate[0] >= '1' && q.cate[0] <= '9') {
    k.cate = q.cate[0] - '0';
  } else if (!q.cate.empty() && q.cate != "0") {
    k.none = true;
  }
  if (q.posfree == "1" || q.posfree == "2") {
    k.postage = q.posfree[0] - '0';
  } else if (!q.posfree.empty() && q.posfree != "0" && q.posfree != "-1") {
    k.none = true;
  }
  if (q.try_order.size() == 1 && q.try_order[0] >= '0' && q.try_order[0] <= '4') {
    k.order = q.try_order[0] - '0';
  }
  k.ascending = q.sort == "asc";
  return k;
}

long sort_key(const Item& item, int order) {
  switch (order) {
    case 1:
      return item.price_cents;
    case 2:
      return item.applicants;
    case 3:
      return item.copies;
    case 4:
      return item.remaining();
    default:
      return item.id;  // newer items have higher IDs
  }
}

}  // namespace

// With the defaults the span is 48 * 5 * 20 = 4800 IDs and a list holds at most 5 * 20 = 100
// items. Small sites still get 1000 IDs. The first ID falls between 100000 and 899999. per_page
// must be above zero, because page() divides by it.
Catalog::Catalog(CatalogConfig config)
    : config_(config),
      salt_(mix64(config.seed ^ 0x5EEDF00DULL)),
      first_id_(100000 + static_cast<long>(mix64(config.seed) % 800000)),
      span_(std::max<long>(1000, kSpanPerSlot * config.pages * config.per_page)),
      cap_(static_cast<long>(config.pages) * config.per_page) {}

Item Catalog::make(long id, bool with_name) const {
  std::uint64_t h = mix64(salt_ ^ (static_cast<std::uint64_t>(id) * 0xD1B54A32D192ED03ULL));
  auto r = [h](std::uint64_t n) { return mix64(h + n); };
  Item item;
  item.id = id;
  const Mix& m = config_.mix;
  std::uint64_t total = m.ordinary + m.brand + m.platinum;
  std::uint64_t k = r(1) % total;
  item.kind = k < m.ordinary             ? Kind::ordinary
              : k < m.ordinary + m.brand ? Kind::brand
                                         : Kind::platinum;
  item.type = r(2) % 100 < 60 ? 1 : 2;
  item.cate = 1 + static_cast<int>(r(3) % 9);
  item.free_postage = r(4) % 100 < 55;
  std::uint64_t c = r(5) % 100;
  item.copies = static_cast<int>(c < 50   ? 1 + r(6) % 10
                                 : c < 85 ? 11 + r(6) % 40
                                          : 51 + r(6) % 250);
  // About 15 % of the items ask no advance, 15 % one of four digits (which
  // the item pages write grouped), the rest one below a thousand. The draw
  // is one of its own, so every other field stays as it was; of the unused
  // numbers, 34 is one with which the default seed's first page of newest
  // trials shows every band on every kind of item.
  std::uint64_t band = r(34) % 100;
  item.price_cents = band < 15   ? 0
                     : band < 30 ? static_cast<long>((100000 + r(7) % 900000) / 10 * 10)
                                 : static_cast<long>((990 + r(7) % 59000) / 10 * 10);
  std::uint64_t a = r(8) % 100;
  item.applicants = static_cast<long>(a < 30   ? r(9) % 200
                                      : a < 80 ? 200 + r(9) % 5000
                                               : 5200 + r(9) % 30000);
  long passed_limit = std::min<long>(item.copies, item.applicants);
  item.passed = static_cast<int>(r(10) % static_cast<std::uint64_t>(passed_limit + 1));
  std::uint64_t p = r(11) % (4 * kPictureVariants);
  item.picture_format = static_cast<PictureFormat>(p % 4);
  item.picture_variant = static_cast<int>(p / 4);
  if (with_name) {
    item.name = "【";
    item.name += kBrands[r(12) % kBrands.size()];
    item.name += "】";
    item.name += kAdjectives[r(13) % kAdjectives.size()];
    item.name += kNouns[static_cast<std::size_t>(item.cate - 1)][r(14) % 5];
    item.name += kSuffixes[r(15) % kSuffixes.size()];
  }
  return item;
}

std::optional<Item> Catalog::item(long id) const {
  if (id < first_id() || id > last_id()) return std::nullopt;
  return make(id, true);
}

std::shared_ptr<const std::vector<long>> Catalog::ordered(const ListQuery& query) const {
  // The separator keeps neighbouring fields apart, so type "1" with no category and category "1"
  // with no type get different keys.
  std::string key = query.type + '\x1f' + query.cate + '\x1f' + query.posfree + '\x1f' +
                    query.try_order + '\x1f' + query.sort + '\x1f' + query.keyword;
  {
    // The lock is released before the scan, so a slow query does not block others. Two threads may
    // build the same list at once; the results are equal and emplace keeps the first.
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  Keys keys = read_keys(query);
  std::vector<Item> chosen;
  if (!keys.none) {
    // The site shows the newest matching items, at most pages x per_page.
    for (long id = last_id(); id >= first_id() && static_cast<long>(chosen.size()) < cap_; --id) {
      // The name is built only when a keyword has to be searched in it.
      Item item = make(id, !query.keyword.empty());
      if (keys.type != 0 && item.type != keys.type) continue;
      if (keys.cate != 0 && item.cate != keys.cate) continue;
      if (keys.postage == 1 && !item.free_postage) continue;
      if (keys.postage == 2 && item.free_postage) continue;
      if (!query.keyword.empty() && item.name.find(query.keyword) == std::string::npos) continue;
      chosen.push_back(std::move(item));
    }
  }
  // Sorting comes after the cap, so a sort by price orders the newest matches and not the whole
  // catalog. Equal keys are settled by the unique ID, which fixes the order across pages.
  std::stable_sort(chosen.begin(), chosen.end(), [&](const Item& a, const Item& b) {
    long ka = sort_key(a, keys.order);
    long kb = sort_key(b, keys.order);
    if (ka != kb) return keys.ascending ? ka < kb : ka > kb;
    return keys.ascending ? a.id < b.id : a.id > b.id;
  });
  auto ids = std::make_shared<std::vector<long>>();
  ids->reserve(chosen.size());
  for (const Item& item : chosen) ids->push_back(item.id);
  std::lock_guard lock(mutex_);
  // Callers that still hold a list are unaffected, as the shared pointer keeps it alive.
  if (cache_.size() > 512) cache_.clear();  // bounds memory under many keywords
  cache_.emplace(key, ids);
  return ids;
}

ListPage Catalog::page(const ListQuery& query, long page_number) const {
  auto ids = ordered(query);
  ListPage out;
  long count = static_cast<long>(ids->size());
  // Rounds up: 41 items at 20 a page give (41 + 19) / 20 = 3 pages, and page 3 runs from index 40
  // to 41 with one item. A page number out of range still reports the page count.
  out.page_count = static_cast<int>((count + config_.per_page - 1) / config_.per_page);
  if (page_number < 1 || page_number > out.page_count) return out;
  long begin = (page_number - 1) * config_.per_page;
  long end = std::min(count, begin + config_.per_page);
  for (long i = begin; i < end; ++i)
    out.items.push_back(make((*ids)[static_cast<std::size_t>(i)], true));
  return out;
}

}  // namespace trialsim

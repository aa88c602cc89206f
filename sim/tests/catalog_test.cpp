// Which items a list query selects and in which order; determinism.
#include "trialsim/catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace trialsim {
namespace {

// The defaults give 4 pages of 10, so a query that matches anything lists 40 items.
CatalogConfig config(std::uint64_t seed = 3, int pages = 4, int per_page = 10) {
  CatalogConfig c;
  c.seed = seed;
  c.pages = pages;
  c.per_page = per_page;
  return c;
}

// Arguments follow the order of the list address's keys; the keyword is left unset for a test to
// fill in.
ListQuery query(std::string type, std::string posfree, std::string try_order, std::string cate,
                std::string sort) {
  return {std::move(type), std::move(posfree), std::move(try_order),
          std::move(cate), std::move(sort),    ""};
}

// Collects a query's whole list in page order. Page 1 is asked first just for the count; with a
// count of 0 the loop does not run and the result is empty.
std::vector<Item> all_items(const Catalog& c, const ListQuery& q) {
  std::vector<Item> out;
  ListPage first = c.page(q, 1);
  for (long p = 1; p <= first.page_count; ++p) {
    for (Item& item : c.page(q, p).items) out.push_back(std::move(item));
  }
  return out;
}

// Reduces a list to its ids, so that comparing two results checks both the selection and the
// order.
std::vector<long> ids(const std::vector<Item>& items) {
  std::vector<long> out;
  for (const Item& i : items) out.push_back(i.id);
  return out;
}

TEST(Catalog, SameSeedSameItemsOtherSeedOtherItems) {
  Catalog a(config(7)), b(config(7)), c(config(8));
  ListQuery q = query("1", "0", "0", "0", "desc");
  EXPECT_EQ(ids(all_items(a, q)), ids(all_items(b, q)));
  // Offset 17 is taken from each catalog's own first_id, so the same position is compared without
  // assuming a fixed id range.
  Item x = *a.item(a.first_id() + 17);
  Item y = *b.item(b.first_id() + 17);
  EXPECT_EQ(x.name, y.name);
  EXPECT_EQ(x.copies, y.copies);
  EXPECT_NE(ids(all_items(a, q)), ids(all_items(c, q)));
}

// The page count comes from the configuration, not from how narrow the query is. Pages are
// numbered from 1, so with 4 pages both 0 and 5 are empty rather than an error.
TEST(Catalog, EveryQueryHasThePagesItWasGiven) {
  Catalog c(config(3, 4, 10));
  for (const ListQuery& q : {query("1", "0", "0", "0", "desc"), query("2", "2", "3", "9", "asc"),
                             query("", "-1", "", "", "")}) {
    ListPage first = c.page(q, 1);
    EXPECT_EQ(first.page_count, 4);
    for (long p = 1; p <= 4; ++p) EXPECT_EQ(c.page(q, p).items.size(), 10u) << p;
    EXPECT_TRUE(c.page(q, 5).items.empty());
    EXPECT_TRUE(c.page(q, 0).items.empty());
    EXPECT_EQ(c.page(q, 99).page_count, 4) << "a page past the last still knows the count";
  }
}

// Pairs a query with the condition its items must meet. The last case combines three keys, which
// must all hold at once.
TEST(Catalog, SelectingKeysKeepOnlyMatchingItems) {
  struct Case {
    ListQuery q;
    std::function<bool(const Item&)> holds;
  } cases[] = {
      {query("1", "0", "0", "0", "desc"), [](const Item& i) { return i.type == 1; }},
      {query("2", "0", "0", "0", "desc"), [](const Item& i) { return i.type == 2; }},
      {query("1", "1", "0", "0", "desc"), [](const Item& i) { return i.free_postage; }},
      {query("1", "2", "0", "0", "desc"), [](const Item& i) { return !i.free_postage; }},
      {query("1", "0", "0", "4", "desc"), [](const Item& i) { return i.cate == 4; }},
      {query("2", "1", "0", "9", "desc"),
       [](const Item& i) { return i.type == 2 && i.free_postage && i.cate == 9; }},
  };
  Catalog c(config());
  for (const Case& k : cases) {
    auto items = all_items(c, k.q);
    // Without this an empty list would pass, since the loop below would check nothing.
    ASSERT_FALSE(items.empty());
    for (const Item& i : items) EXPECT_TRUE(k.holds(i)) << i.id;
  }
}

// Each query differs from base in one key. Only the first page is compared, and a different order
// of the same items counts as a change, which is what try_order and sort bring about.
TEST(Catalog, EachKeyChangesTheList) {
  Catalog c(config());
  ListQuery base = query("1", "0", "0", "0", "desc");
  auto base_ids = ids(c.page(base, 1).items);
  std::vector<ListQuery> others = {
      query("2", "0", "0", "0", "desc"), query("1", "1", "0", "0", "desc"),
      query("1", "2", "0", "0", "desc"), query("1", "0", "1", "0", "desc"),
      query("1", "0", "0", "3", "desc"), query("1", "0", "0", "0", "asc"),
      query("", "0", "0", "0", "desc"),
  };
  for (const ListQuery& q : others) {
    EXPECT_NE(ids(c.page(q, 1).items), base_ids)
        << q.type << "|" << q.posfree << "|" << q.try_order << "|" << q.cate << "|" << q.sort;
  }
}

// The right-hand side is the plain query each spelling must equal, item for item. An unknown
// try_order such as "7" falls back to order 0, whereas unknown values of the selecting keys match
// nothing, as the next test shows.
TEST(Catalog, WildcardsAndDefaults) {
  Catalog c(config());
  auto of = [&](ListQuery q) { return ids(all_items(c, q)); };
  EXPECT_EQ(of(query("1", "0", "0", "", "desc")), of(query("1", "0", "0", "0", "desc")));
  EXPECT_EQ(of(query("1", "-1", "0", "0", "desc")), of(query("1", "0", "0", "0", "desc")));
  EXPECT_EQ(of(query("1", "", "0", "0", "desc")), of(query("1", "0", "0", "0", "desc")));
  EXPECT_EQ(of(query("1", "0", "", "0", "")), of(query("1", "0", "0", "0", "desc")));
  EXPECT_EQ(of(query("1", "0", "7", "0", "desc")), of(query("1", "0", "0", "0", "desc")));
}

// A query that can match nothing reports 0 pages. That differs from a page past the end of a real
// list, which is empty but keeps its count.
TEST(Catalog, UnknownValuesSelectNothing) {
  Catalog c(config());
  for (const ListQuery& q : {query("3", "0", "0", "0", "desc"), query("1", "5", "0", "0", "desc"),
                             query("1", "0", "0", "10", "desc"), query("x", "0", "0", "0", "desc"),
                             query("1", "0", "0", "-1", "desc")}) {
    ListPage p = c.page(q, 1);
    EXPECT_EQ(p.page_count, 0);
    EXPECT_TRUE(p.items.empty());
  }
}

TEST(Catalog, TryOrderAndSortOrderTheWholeList) {
  using Key = std::function<long(const Item&)>;
  // The index is the try_order value: 0 sorts by id, 1 by price, 2 by applicants, 3 by copies and
  // 4 by what remains. A new order needs its entry at the same position and a higher loop bound.
  Key keys[] = {
      [](const Item& i) { return i.id; },
      [](const Item& i) { return i.price_cents; },
      [](const Item& i) { return i.applicants; },
      [](const Item& i) { return static_cast<long>(i.copies); },
      [](const Item& i) { return static_cast<long>(i.remaining()); },
  };
  Catalog c(config());
  for (int order = 0; order < 5; ++order) {
    std::string o = std::to_string(order);
    auto desc = all_items(c, query("1", "0", o, "0", "desc"));
    auto asc = all_items(c, query("1", "0", o, "0", "asc"));
    // Neighbours are compared over all pages joined together, so a break in order between two
    // pages is caught too. Equal values are allowed, hence GE.
    for (std::size_t i = 1; i < desc.size(); ++i) {
      EXPECT_GE(keys[order](desc[i - 1]), keys[order](desc[i])) << "order " << order;
    }
    // Ascending must be the exact mirror of descending, ties included: if items 5 and 9 cost the
    // same and descending lists 9 before 5, ascending must list 5 before 9.
    auto reversed = ids(desc);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(ids(asc), reversed) << "order " << order;
  }
}

TEST(Catalog, KeywordSelectsByName) {
  Catalog c(config());
  ListQuery q = query("", "0", "0", "0", "desc");
  q.keyword = "保温杯";
  auto items = all_items(c, q);
  ASSERT_FALSE(items.empty());
  for (const Item& i : items) EXPECT_NE(i.name.find("保温杯"), std::string::npos);
}

// The weights stand in the order ordinary, brand, platinum. With a single weight above zero, no
// other kind may appear.
TEST(Catalog, MixDecidesTheKinds) {
  struct Case {
    Mix mix;
    Kind only;
  } cases[] = {{{1, 0, 0}, Kind::ordinary}, {{0, 1, 0}, Kind::brand}, {{0, 0, 1}, Kind::platinum}};
  for (const Case& k : cases) {
    CatalogConfig cfg = config();
    cfg.mix = k.mix;
    Catalog c(cfg);
    for (const Item& i : c.page(query("1", "0", "0", "0", "desc"), 1).items) {
      EXPECT_EQ(i.kind, k.only);
    }
  }
  // The configuration's own mix must bring all three kinds into the 40 items of one list.
  Catalog mixed(config());
  std::set<Kind> seen;
  for (const Item& i : all_items(mixed, query("", "0", "0", "0", "desc"))) seen.insert(i.kind);
  EXPECT_EQ(seen.size(), 3u);
}

// A small list of the default seed (--pages 1 --per-page 20) holds a paid
// item of every kind, so that one page of it shows how a reader takes paid
// postage on each; newest trials, as the program asks by default, or all.
TEST(Catalog, ASmallListHoldsAPaidItemOfEveryKind) {
  // The seed stays at its default on purpose, since the promise is about that list. A change to
  // the default seed or to how items are generated can therefore fail here.
  CatalogConfig cfg;
  cfg.pages = 1;
  cfg.per_page = 20;
  Catalog c(cfg);
  for (const ListQuery& q : {query("1", "0", "0", "0", "desc"), query("", "", "", "", "")}) {
    SCOPED_TRACE(q.type);
    std::set<Kind> paid;
    for (const Item& i : c.page(q, 1).items) {
      if (!i.free_postage) paid.insert(i.kind);
    }
    EXPECT_EQ(paid, (std::set<Kind>{Kind::ordinary, Kind::brand, Kind::platinum}));
  }
}

// The same small list holds, on each kind of item, one that asks no advance,
// one that asks less than a thousand and one that asks a thousand or more, so
// that one page shows how a reader takes every advance on each page form.
TEST(Catalog, ASmallListHoldsEveryBandOfAdvanceOnEveryKind) {
  CatalogConfig cfg;
  cfg.pages = 1;
  cfg.per_page = 20;
  Catalog c(cfg);
  enum Band { none, below, above };
  std::set<std::pair<Kind, Band>> seen;
  for (const Item& i : c.page(query("1", "0", "0", "0", "desc"), 1).items) {
    // Prices are in cents, so the limit of one thousand is 100000: 99990 falls in below and 100000
    // in above.
    seen.insert({i.kind, i.price_cents == 0 ? none : i.price_cents < 100000 ? below : above});
  }
  // Three kinds times three bands make nine pairs, all of which must occur among the 20 items.
  std::set<std::pair<Kind, Band>> every;
  for (Kind k : {Kind::ordinary, Kind::brand, Kind::platinum}) {
    for (Band b : {none, below, above}) every.insert({k, b});
  }
  EXPECT_EQ(seen, every);
}

// Advances: none for about 15 % of the items, 1 000.00 to 9 999.90 for about
// 15 %, 9.90 to 599.90 for the rest; always whole tenths.
TEST(Catalog, AdvancesFallInTheirBands) {
  Catalog c(config(3, 10, 100));
  long none = 0, above = 0, count = 0;
  // Walks the ids directly, both ends included, so the shares are measured over the whole catalog
  // and not over one query's selection.
  for (long id = c.first_id(); id <= c.last_id(); ++id, ++count) {
    long p = c.item(id)->price_cents;
    EXPECT_EQ(p % 10, 0) << id;
    EXPECT_TRUE(p == 0 || (p >= 990 && p <= 59990) || (p >= 100000 && p <= 999990)) << p;
    // The comparison adds 1 or 0, which counts the matching items.
    none += p == 0;
    above += p >= 100000;
  }
  ASSERT_GE(count, 10000);
  // For 10000 independent draws at 15 % the standard deviation is about 0.0036, so a tolerance of
  // 0.02 leaves more than five of them.
  EXPECT_NEAR(static_cast<double>(none) / count, 0.15, 0.02);
  EXPECT_NEAR(static_cast<double>(above) / count, 0.15, 0.02);
}

TEST(Catalog, ItemsHoldConsistentNumbersAndSafeNames) {
  Catalog c(config());
  // The ids just outside the range yield no item, which makes first_id and last_id exact bounds.
  EXPECT_FALSE(c.item(c.first_id() - 1));
  EXPECT_FALSE(c.item(c.last_id() + 1));
  for (long id = c.first_id(); id < c.first_id() + 500; ++id) {
    Item i = *c.item(id);
    EXPECT_GE(i.copies, 1);
    EXPECT_GE(i.passed, 0);
    // Those who passed are limited twice: by the copies to give away and by the people who
    // applied.
    EXPECT_LE(i.passed, i.copies);
    EXPECT_LE(i.passed, i.applicants);
    // Names end up in pages that tests read by searching for text. A quote could end an attribute
    // early, and "共" is the mark before the page count.
    EXPECT_EQ(i.name.find('"'), std::string::npos);
    EXPECT_EQ(i.name.find("共"), std::string::npos);
    EXPECT_EQ(i.name.find("免邮"), std::string::npos);
  }
}

}  // namespace
}  // namespace trialsim

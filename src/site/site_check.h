// Whether the site's pages still hold what the program reads: list page 1 of
// a query, one item page of each kind listed there, its data record and its
// picture, each looked at with the readers the runs use. GET only: nothing
// is applied for.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "site/collect_query.h"
#include "site/item_detail.h"
#include "site/site_settings.h"

namespace tp::site {

// One marker the program relies on, and whether the page held it. Only what
// the readers cannot do without is a marker that can be missing: a value
// they read from a page either way (the item page's postage) is found.
struct MarkerCheck {
  std::string name;   // "page count", "item block", "cache key", ...
  bool found = false;
  std::string value;  // what was read, when that says something (UTF-8, from the site)
};

enum class CheckedPage { list_page, item_page, data_record, picture };

// One page fetched, and its markers.
struct PageCheck {
  CheckedPage page = CheckedPage::list_page;
  ItemKind kind = ItemKind::ordinary;  // for all but the list page
  std::string address;  // GBK, as the runs fetch it
  int status = 0;       // HTTP status; 0 when no answer came
  std::string failure;  // why no answer came, when the transport could tell
  std::string final_url;  // where the answer came from, after redirects
  std::string body;     // the bytes received, unconverted
  std::vector<MarkerCheck> markers;

  bool arrived() const { return status >= 200 && status <= 299; }
  // It arrived and a marker is missing.
  bool missing_marker() const;
};

struct SiteCheck {
  // List page 1 first; then, per kind listed, its item page, data record and
  // picture. Pages whose address no earlier page gave are left out.
  std::vector<PageCheck> pages;
  int blocks = 0;  // item blocks read on list page 1
  // The last item page showed the site no longer knows the member's session
  // (session_unknown, as a run tells it); nothing was fetched after it.
  bool session_unknown = false;

  // List page 1 did not arrive: nothing else was fetched.
  bool unreachable() const { return pages.empty() || !pages.front().arrived(); }
  bool all_found() const;
  // A page after list page 1 that did not arrive.
  bool some_page_missing() const;
  // An http site's list page came from its https address: the site moved.
  bool moved_to_https() const;
};

// "list page", "item page", "data record", "picture".
const char* page_name(CheckedPage page);

// The list page through the system cookie store, as a collection fetches it;
// the item page with the session cookies, as an application does; the data
// record and the picture with no cookie text of their own, so the system
// cookie store sends its cookies with them, as the detail panel fetches
// them. A stop ends the request in flight and fetches nothing more.
SiteCheck check_site(const Settings& settings, const CollectQuery& query, std::stop_token stop = {});

// The markers of pages already fetched; check_site's pieces, for tests.
// `page` is the text as the reader reads it (GBK).
std::vector<MarkerCheck> list_page_markers(std::string_view page, const Settings& settings, int* blocks = nullptr);
std::vector<MarkerCheck> item_page_markers(std::string_view page, ItemKind kind);
std::vector<MarkerCheck> data_record_markers(std::string_view data);
std::vector<MarkerCheck> picture_markers(std::string_view bytes);

}  // namespace tp::site

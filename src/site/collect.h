// Trial list collection: the run that turns the site's list pages into rows
// of the list.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <stop_token>
#include <string>

#include "platform/controls.h"
#include "platform/run.h"
#include "site/collect_query.h"
#include "site/list_page.h"
#include "site/site_settings.h"
#include "web/page_request.h"

namespace tp::site {

// A list page's body for `url`; empty on failure or after a stop.
using ListPageFetch =
    std::function<std::string(const std::string& url, const std::string& extra_headers, std::stop_token stop)>;

// A list page through the page request: a GET with the list host's line and
// the system cookie store. What a collection run fetches with; the rest of
// the answer (headers, why none came, where it came from) goes to `answer`
// when given, the body being what this returns.
std::string fetch_list_page(const std::string& url, const std::string& extra_headers, std::stop_token stop,
                            web::Response* answer = nullptr);

// A list page's body as the reader reads it: up to its first NUL, in GBK.
std::string page_text(const std::string& body);

// Items applied for before: item ID → the row's tooltip, both GBK.
using RememberedItems = std::unordered_map<std::string, std::string>;

// One whole run over the pages of `query`, appending rows to the list. Ends
// at once, without a further request or row, when `run` is stopped. A row
// of a `remembered` item gets its tooltip and is muted, in the operation
// that lists it.
void collect_pages(platform::Controls& controls, platform::Run& run, const CollectQuery& query,
                   const Settings& settings, const ListPageFetch& fetch,
                   std::shared_ptr<const RememberedItems> remembered = {});

// A collection run against the site at `settings`: reads the query from the
// controls and collects its pages through the page request.
void collect_from_site(platform::Controls& controls, platform::Run& run, const Settings& settings,
                       std::shared_ptr<const RememberedItems> remembered = {});

}  // namespace tp::site

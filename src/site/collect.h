// Trial list collection: the run that turns the site's list pages into rows
// of the list.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "platform/run.h"
#include "site/collect_front.h"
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

// One whole run over the pages of the front's query, each page's items
// handed to the front as they are read, in UTF-8. Ends at once, without a
// further request or page, when `run` is stopped.
void collect_pages(CollectFront& front, platform::Run& run, const Settings& settings, const ListPageFetch& fetch);

// The same through the page request.
void collect_from_site(CollectFront& front, platform::Run& run, const Settings& settings);

}  // namespace tp::site

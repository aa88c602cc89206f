#include "site/collect.h"

#include <algorithm>

#include "codepage/codepage.h"
#include "codepage/utf8_to_gbk.h"
#include "web/page_request.h"
#include "web/text/text_ops.h"

namespace tp::site {

namespace {

// The items of one page, read on the worker's thread, in UTF-8 for the front.
ListPage read_page(platform::Run& run, const std::string& page, const ItemBlockReader& reader) {
  ListPage items = read_list_page(page, reader, [&run] { return run.stop_requested(); });
  // ASCII is the same in both: only a text beyond it is converted, so most
  // of a row (IDs, counts, addresses) costs nothing.
  const auto ascii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  for (ListItem& item : items) {
    for (std::string ListItem::*text : list_item_texts) {
      if (!ascii(item.*text)) item.*text = codepage::gbk_to_utf8(item.*text);
    }
  }
  return items;
}

// Whether the page limit ends the run after `page`: the front answers
// while the page is read.
bool limit_reached(const PageLimitAnswer& limit, const platform::Run& run, int page) {
  const std::optional<std::optional<int>> answer = limit->wait(run.token());
  return answer && *answer && page >= **answer;
}

}  // namespace

void collect_pages(CollectFront& front, platform::Run& run, const Settings& settings, const ListPageFetch& fetch) {
  const CollectQuery query = front.query();
  if (run.stop_requested()) return;
  const std::string host_line = "Host: " + settings.list_host;
  const ItemBlockReader reader(settings);
  auto fetch_body = [&](int page) -> std::string {
    if (run.stop_requested()) return {};
    return fetch(list_page_url(settings, query, page), host_line, run.token());
  };
  auto get = [&](int page) { return page_text(fetch_body(page)); };
  // One step per page, not per row, so a stop drops a page whole and a long
  // run does not wait on the front thousands of times.
  auto list = [&front](ListPage items, bool counted) {
    if (!items.empty()) front.list(ListedPage{.items = std::move(items), .counted = counted});
  };

  const int count = page_count(get(1));
  if (run.stop_requested()) return;
  if (count < 1) {
    // No count announced: one pass over page 1, and the page limit unread.
    ListPage items = read_page(run, get(1), reader);
    if (run.stop_requested()) return;
    list(std::move(items), false);
    return;
  }
  for (int page = 1; page <= count; ++page) {
    const std::string body = fetch_body(page);
    if (run.stop_requested()) return;
    // The limit is asked for before the page is read: the run needs only
    // that answer before it may ask for the next page, and the front gives
    // it meanwhile. The rows are listed while the next page is fetched.
    const PageLimitAnswer limit = front.page_limit();
    ListPage items = read_page(run, page_text(body), reader);
    const bool at_limit = limit_reached(limit, run, page);
    if (run.stop_requested()) return;
    list(std::move(items), true);
    if (at_limit || run.stop_requested()) break;
  }
}

std::string page_text(const std::string& body) { return codepage::utf8_to_gbk(web::text_of_bytes(body)); }

std::string fetch_list_page(const std::string& url, const std::string& extra_headers, std::stop_token stop,
                            web::Response* answer) {
  web::Response page = web::fetch_page(web::get(url, {}, extra_headers), std::move(stop));
  std::string body = std::move(page.body);
  if (answer) *answer = std::move(page);
  return body;
}

void collect_from_site(CollectFront& front, platform::Run& run, const Settings& settings) {
  collect_pages(front, run, settings, [](const std::string& url, const std::string& extra_headers,
                                         std::stop_token stop) {
    return fetch_list_page(url, extra_headers, std::move(stop));
  });
}

}  // namespace tp::site

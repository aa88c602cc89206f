#include "site/site_check.h"

#include "site/site_address.h"
#include "web/text/url.h"

#include <algorithm>
#include <array>
#include <optional>

#include "codepage/codepage.h"
#include "codepage/utf8_to_gbk.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/list_page.h"
#include "web/cookies.h"
#include "web/page_request.h"
#include "web/text/text_ops.h"

namespace tp::site {

namespace {

// Found means not empty. The value is kept as UTF-8 for the report, whereas the readers work in
// GBK.
MarkerCheck marker(const char* name, const std::string& gbk_value) {
  return {name, !gbk_value.empty(), codepage::gbk_to_utf8(gbk_value)};
}

// A field every block read must hold: a block without it is a row the
// program cannot fill.
MarkerCheck block_field(const char* name, int holding, int blocks) {
  // With no blocks at all the field counts as missing, although 0 equals 0. With 20 blocks, 19
  // holding the field is not enough, and the text then reads "19 of 20 blocks".
  return {name, blocks > 0 && holding == blocks,
          std::to_string(holding) + " of " + std::to_string(blocks) + " blocks"};
}

PageCheck fetched(CheckedPage page, ItemKind kind, std::string address, const web::Response& response) {
  PageCheck check;
  check.page = page;
  check.kind = kind;
  check.address = std::move(address);
  check.status = response.status();
  check.failure = response.failure;
  check.final_url = response.final_url;
  check.body = response.body;
  return check;
}

}  // namespace

// A page that did not arrive has no missing marker. It is reported by some_page_missing instead,
// so that a failed request is not mistaken for a changed page.
bool PageCheck::missing_marker() const {
  return arrived() && std::any_of(markers.begin(), markers.end(), [](const MarkerCheck& m) { return !m.found; });
}

// This can be true together with some_page_missing: a picture that did not arrive, for instance,
// does not count against it.
bool SiteCheck::all_found() const {
  return !unreachable() && std::none_of(pages.begin(), pages.end(), [](const PageCheck& p) { return p.missing_marker(); });
}

bool SiteCheck::some_page_missing() const {
  return std::any_of(pages.begin(), pages.end(), [](const PageCheck& p) { return !p.arrived(); });
}

bool SiteCheck::moved_to_https() const {
  return !pages.empty() && web::is_secure_url(pages.front().final_url) && !web::is_secure_url(pages.front().address);
}

const char* page_name(CheckedPage page) {
  switch (page) {
    case CheckedPage::list_page: return "list page";
    case CheckedPage::item_page: return "item page";
    case CheckedPage::data_record: return "data record";
    case CheckedPage::picture: return "picture";
  }
  // Reached only by a value outside the enumerators. Without a default label, a compiler's switch
  // warning can point out an enumerator added later.
  return "?";
}

std::vector<MarkerCheck> list_page_markers(std::string_view page, const Settings& settings, int* blocks_read) {
  const ItemBlockReader reader(settings);
  int blocks = 0;
  std::array<int, 5> holding{};  // name, copies, applicants, postage, address
  // Blocks are walked here directly because read_list_page drops those without an item address,
  // and these must be counted too. The walk ends at the first empty block.
  for (auto at = next_item_block(page, 0); at; at = next_item_block(page, at->next)) {
    const ListItem item = reader.read(at->block);
    ++blocks;
    // Each comparison adds 1 when the field holds text and 0 when it does not. The positions must
    // match the block_field calls below.
    holding[0] += !item.name.empty();
    holding[1] += !item.copies.empty();
    holding[2] += !item.applicants.empty();
    holding[3] += !item.postage.empty();
    holding[4] += !item.address.empty();
  }
  if (blocks_read) *blocks_read = blocks;
  return {
      marker("page count", page_count_text(page)),
      {"item block", blocks > 0, std::to_string(blocks) + " read"},
      block_field("name", holding[0], blocks),
      block_field("copies", holding[1], blocks),
      block_field("applicants", holding[2], blocks),
      block_field("postage", holding[3], blocks),
      block_field("item address", holding[4], blocks),
  };
}

std::vector<MarkerCheck> item_page_markers(std::string_view page, ItemKind kind) {
  const PageValues v = read_item_page_fields(page, kind);
  // The key is the member's: whether it is there, not what it is. The
  // postage is always found: a page without the free word is one with
  // postage, as the panel shows it, so it is told as a value, never missing.
  return {
      {"cache key", !cache_key_of(page).empty(), {}},
      marker("picture address", v.picture_url),
      marker("copies", v.copies),
      marker("advance", v.advance),
      marker("deposit", v.deposit),
      marker("postage", v.postage),
  };
}

std::vector<MarkerCheck> data_record_markers(std::string_view data) {
  const StatusFields f = read_status_fields(data);
  return {marker("applicants", f.applied), marker("passed", f.passed), marker("remaining", f.remaining)};
}

// Only the number of bytes is looked at. The picture is not decoded, so any non-empty body counts
// as found.
std::vector<MarkerCheck> picture_markers(std::string_view bytes) {
  return {{"picture bytes", !bytes.empty(), std::to_string(bytes.size()) + " bytes"}};
}

SiteCheck check_site(const Settings& settings, const CollectQuery& query, std::stop_token stop) {
  SiteCheck check;
  {
    const std::string address = list_page_url(settings, query, 1);
    web::Response answer;
    answer.body = fetch_list_page(address, "Host: " + settings.list_host, stop, &answer);
    check.pages.push_back(fetched(CheckedPage::list_page, ItemKind::ordinary, address, answer));
  }
  if (stop.stop_requested() || !check.pages.front().arrived()) return check;
  const std::string list_text = page_text(check.pages.front().body);
  check.pages.front().markers = list_page_markers(list_text, settings, &check.blocks);

  // The first item of each kind, in the order of the kinds.
  std::array<std::optional<ListItem>, 3> first;
  const ItemBlockReader reader(settings);
  for (ListItem& item : read_list_page(list_text, reader)) {
    auto& slot = first[static_cast<std::size_t>(item_kind(item.address))];
    if (!slot) slot = std::move(item);
  }
  for (std::size_t k = 0; k < first.size(); ++k) {
    if (!first[k]) continue;
    const ItemKind kind = static_cast<ItemKind>(k);
    const ListItem& item = *first[k];

    web::CookieTextRef cookies(&web::session_cookies());
    const bool session_sent =
        web::has_cookie(cookies.copy_for(web::is_secure_url(item.address)), settings.session_cookie);
    PageCheck page = fetched(CheckedPage::item_page, kind, item.address,
                             web::fetch_page(web::get(item.address, cookies), stop));
    if (stop.stop_requested()) return check;
    std::string picture_url;
    if (page.arrived()) {
      const std::string text = codepage::utf8_to_gbk(web::text_of_bytes(page.body));
      page.markers = item_page_markers(text, kind);
      picture_url = in_site_scheme(settings, read_item_page_fields(text, kind).picture_url);
      // Its key is empty because the site forgot the member, not because
      // its pages changed; no further page would say more.
      check.session_unknown = session_unknown(web::text_of_bytes(page.body), session_sent);
    }
    check.pages.push_back(std::move(page));
    if (check.session_unknown) return check;

    const std::string data_address = data_url(settings, kind, item.id);
    PageCheck data = fetched(CheckedPage::data_record, kind, data_address, web::fetch_page(web::get(data_address), stop));
    if (stop.stop_requested()) return check;
    if (data.arrived()) data.markers = data_record_markers(web::text_of_bytes(data.body));
    check.pages.push_back(std::move(data));

    // Without its address on the item page there is no picture to fetch;
    // that marker is already missing.
    if (picture_url.empty()) continue;
    PageCheck picture =
        fetched(CheckedPage::picture, kind, picture_url, web::fetch_page(web::get(picture_url), stop));
    if (stop.stop_requested()) return check;
    if (picture.arrived()) picture.markers = picture_markers(picture.body);
    check.pages.push_back(std::move(picture));
  }
  return check;
}

}  // namespace tp::site

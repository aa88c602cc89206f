// Item pages, data records and the apply and login answers, as the site
// might send them: every reader on arbitrary bytes, for every kind of item.
#include <cstddef>
#include <cstdint>
#include <string>

#include "site/account_login.h"
#include "site/apply_rules.h"
#include "site/auto_apply.h"
#include "site/item_detail.h"
#include "site/money_amount.h"
#include "web/text/text_ops.h"
#include "codepage/utf8_to_gbk.h"

namespace {

using namespace tp;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string page = codepage::utf8_to_gbk(web::text_of_bytes(body));
  for (site::ItemKind kind : {site::ItemKind::ordinary, site::ItemKind::brand, site::ItemKind::platinum}) {
    const site::PageValues values = site::read_item_page(page, kind);
    require(values.picture_url.size() <= page.size());
    require(web::text_find(values.deposit, " ") == -1);
    // The advance as a rule reads it: an amount is never negative, and reads
    // back as itself.
    if (const auto advance = site::amount_of(site::read_item_page_fields(page, kind).advance)) {
      require(*advance >= 0 && site::amount_of(site::amount_text(*advance)) == advance);
    }
    (void)site::left_out_by_page({.max_advance = 5000}, kind, body, true);
  }
  (void)site::item_kind(body);
  (void)site::status_line(body);
  (void)site::link_line(page);
  const std::string key = site::cache_key_of(body);
  require(key.size() <= body.size());
  (void)site::apply_succeeded(body);
  (void)site::login_outcome(body);
  return 0;
}

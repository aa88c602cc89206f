// A list page as the site might send it (UTF-8 bytes): the page count, the
// fields of every block and the items of the page (each held against the
// plain reading of tests/support), and a whole collection run of such pages
// to a front of plain values.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/run.h"
#include "site/collect.h"
#include "support/plain_list_reader.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"
#include "codepage/utf8_to_gbk.h"

namespace {

using namespace tp;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

const site::Settings& settings() {
  static const site::Settings s = site::Settings::for_domain("trial.test:8080");
  return s;
}

// A collection's front of plain values: three pages at most, one filter.
class Front final : public site::CollectFront {
 public:
  explicit Front(site::ListFilters f) : filters_(f) {}
  site::CollectQuery query() override { return {"1", "0", "0", "0", "desc", ""}; }
  site::PageLimitAnswer page_limit() override {
    auto answer = std::make_shared<site::PageLimitAnswer::element_type>();
    answer->set(3);
    return answer;
  }
  void list(site::ListedPage page) override {
    ++pages;
    for (site::ListItem& item : page.items) {
      if (filters_.keep(item)) rows.push_back(std::move(item));
    }
  }
  int pages = 0;
  site::ListPage rows;

 private:
  site::ListFilters filters_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string page = codepage::utf8_to_gbk(web::text_of_bytes(body));
  (void)site::page_count(page);

  // Every block read on its own, and the page read in one walk, as the
  // plain reading lists them; the raw bytes too, as a page not converted.
  const site::ItemBlockReader reader(settings());
  std::size_t total = 0;
  for (const std::string& block : testing::plain_blocks(page)) {
    total += block.size();
    const site::ListItem item = reader.read(block);
    require(item.address.empty() || item.address.starts_with("http://"));
    require(web::text_find(item.applicants, " ") == -1);
    require(testing::texts_of(item) == testing::texts_of(testing::plain_item(block, settings())));
  }
  require(total <= page.size());
  for (const std::string* text : {&page, &body}) {
    const site::ListPage items = site::read_list_page(*text, reader);
    const std::vector<testing::PlainItem> want = testing::plain_items(*text, settings());
    require(items.size() == want.size());
    for (std::size_t i = 0; i < items.size(); ++i) require(testing::texts_of(items[i]) == testing::texts_of(want[i]));
  }

  // A whole run whose every page is this one; the page limit keeps a page
  // that announces millions of pages short.
  Front front(size % 2 == 0 ? site::ListFilters{.copies_above = 5} : site::ListFilters{});
  platform::Run run;
  int requests = 0;
  site::collect_pages(front, run, settings(), [&](const std::string&, const std::string&, std::stop_token) {
    ++requests;
    return body;
  });
  require(requests <= 4 && front.pages <= 3);
  for (const site::ListItem& row : front.rows) require(!row.address.empty());
  return 0;
}

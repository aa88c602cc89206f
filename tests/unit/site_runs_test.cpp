// The site runs against fronts of plain values: no controls, no window.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/http_transport.h"
#include "site/auto_apply.h"
#include "site/collect.h"
#include "site/apply_rules.h"
#include "web/cookies.h"
#include "web/text/number_text.h"
#include "web/text/text_ops.h"

namespace tp::site {
namespace {

using namespace std::chrono_literals;

const Settings settings = Settings::for_domain("trial.test:8080");

// ---- collection ----

struct Item {
  std::string name;
  std::string copies = "20";
  std::string applicants = "523";
  std::string postage = "包邮";
  std::string id = "100";
};

// A list page as the site writes it (UTF-8).
std::string page(const std::vector<Item>& items, const std::string& pager) {
  std::string html = "<html><body><div class=\"pager\">" + pager + "</div><dl>\n";
  for (const Item& item : items) {
    html += "<dd class=\"item\">\n<a href=\"http://detail.trial.test:8080/" + item.id + ".html\" title=\"" +
            item.name + "\">img</a>\n<span>份数<strong class=\"fc-red\">" + item.copies +
            "</strong></span>\n<span class=\"fc_green\">" + item.applicants + "</span>\n<em class=\"fc-red\">" +
            item.postage + "</em>\n</dd>\n";
  }
  return html + "</dl></body></html>";
}

// List pages by number; records the page of every request, from the run's thread.
struct FakeSite {
  std::map<int, std::string> bodies;
  std::vector<int> requested;
  std::vector<std::string> urls;
  std::function<void(int request)> during;  // runs inside each request, numbered from 1

  // `count` pages that announce `count`, two items each, ids page*100+i.
  static FakeSite with_pages(int count) {
    FakeSite site;
    for (int p = 1; p <= count; ++p) {
      std::vector<Item> items(2);
      for (int i = 0; i < 2; ++i) {
        items[i].name = "p" + std::to_string(p) + "i" + std::to_string(i);
        items[i].id = std::to_string(p * 100 + i);
      }
      site.bodies[p] = page(items, "共" + std::to_string(count) + "页");
    }
    return site;
  }
  ListPageFetch fetch() {
    return [this](const std::string& url, const std::string&, std::stop_token) {
      urls.push_back(url);
      const int n = web::text_to_int(web::text_between(url, "list-", ".html"));
      requested.push_back(n);
      if (during) during(static_cast<int>(requested.size()));
      const auto it = bodies.find(n);
      return it == bodies.end() ? std::string() : it->second;
    };
  }
};

// A front that answers with plain values and records what the run hands it.
struct FakeCollectFront : CollectFront {
  CollectQuery asked_query;
  // The answer to page_limit(), asked for the `nth` time (from 1); by
  // default "no limit" at once.
  std::function<PageLimitAnswer(int nth)> limit;
  std::function<void(const ListedPage&)> on_list;
  int query_reads = 0;
  int limit_asks = 0;
  std::vector<ListedPage> listed;

  CollectQuery query() override {
    ++query_reads;
    return asked_query;
  }
  PageLimitAnswer page_limit() override {
    ++limit_asks;
    if (limit) return limit(limit_asks);
    auto answer = std::make_shared<PageLimitAnswer::element_type>();
    answer->set(std::nullopt);
    return answer;
  }
  void list(ListedPage page) override {
    listed.push_back(page);
    if (on_list) on_list(listed.back());
  }
  std::vector<std::vector<std::string>> listed_ids() const {
    std::vector<std::vector<std::string>> out;
    for (const ListedPage& p : listed) {
      std::vector<std::string> ids;
      for (const ListItem& item : p.items) ids.push_back(item.id);
      out.push_back(ids);
    }
    return out;
  }
};

PageLimitAnswer answered(std::optional<int> limit) {
  auto answer = std::make_shared<PageLimitAnswer::element_type>();
  answer->set(limit);
  return answer;
}

TEST(SiteRunsCollect, ItemsReachTheFrontInUtf8AsThePageHeldThem) {
  // Chinese text, and characters GBK has that are not CJK: they survive the
  // reader's trip through GBK.
  const std::vector<Item> items = {
      {.name = "保湿面膜·①号", .copies = "101份", .applicants = "12", .postage = "包邮", .id = "7"},
      {.name = "温度计 ℃—测", .copies = "3", .applicants = "0", .postage = "不包邮", .id = "8"},
  };
  for (const char* pager : {"共1页", "no count"}) {
    SCOPED_TRACE(pager);
    FakeSite site;
    site.bodies[1] = page(items, pager);
    FakeCollectFront front;
    platform::Run run;
    collect_pages(front, run, settings, site.fetch());
    ASSERT_EQ(front.listed.size(), 1u);
    const ListPage& got = front.listed[0].items;
    ASSERT_EQ(got.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].name, items[i].name);
      EXPECT_EQ(got[i].copies, items[i].copies);
      EXPECT_EQ(got[i].applicants, items[i].applicants);
      EXPECT_EQ(got[i].postage, items[i].postage);
      EXPECT_EQ(got[i].id, items[i].id);
      EXPECT_EQ(got[i].address, "http://detail.trial.test:8080/" + items[i].id + ".html");
    }
    // Without a count the run reads page 1 alone and never asks the limit.
    EXPECT_EQ(front.listed[0].counted, std::string(pager) == "共1页");
    EXPECT_EQ(front.limit_asks, std::string(pager) == "共1页" ? 1 : 0);
  }
}

TEST(SiteRunsCollect, OneListPerPageInPageOrderAndTheLimitAskedOncePerPage) {
  const struct {
    int pages;
    std::optional<int> limit;
    std::vector<int> requested;
    int listed;
  } cases[] = {
      {3, std::nullopt, {1, 1, 2, 3}, 3},
      {5, 2, {1, 1, 2}, 2},
      {3, 10, {1, 1, 2, 3}, 3},
      {3, 1, {1, 1}, 1},
      {3, 0, {1, 1}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.pages) + " pages, limit " + (k.limit ? std::to_string(*k.limit) : "none"));
    FakeSite site = FakeSite::with_pages(k.pages);
    FakeCollectFront front;
    front.asked_query.keyword = "kw";
    front.limit = [&](int) { return answered(k.limit); };
    platform::Run run;
    collect_pages(front, run, settings, site.fetch());
    EXPECT_EQ(site.requested, k.requested);
    EXPECT_EQ(front.query_reads, 1);
    for (const std::string& url : site.urls) EXPECT_NE(url.find("&keyword=kw"), std::string::npos) << url;
    EXPECT_EQ(front.limit_asks, k.listed);
    std::vector<std::vector<std::string>> want;
    for (int p = 1; p <= k.listed; ++p) want.push_back({std::to_string(p * 100), std::to_string(p * 100 + 1)});
    EXPECT_EQ(front.listed_ids(), want);
    for (const ListedPage& p : front.listed) EXPECT_TRUE(p.counted);
  }
}

// Answers every page_limit() on a thread of its own, after a delay, in the
// order asked. The delay only gives a run that does not wait the chance to
// show it; the counts say what was answered when.
class LateLimits {
 public:
  explicit LateLimits(std::function<std::optional<int>(int nth)> value)
      : value_(std::move(value)), thread_([this] { loop(); }) {}
  ~LateLimits() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PageLimitAnswer ask() {
    auto answer = std::make_shared<PageLimitAnswer::element_type>();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(answer);
    }
    changed_.notify_all();
    return answer;
  }
  int answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (int nth = 1;; ++nth) {
      changed_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) return;
      PageLimitAnswer answer = queue_.front();
      queue_.pop_front();
      lock.unlock();
      std::this_thread::sleep_for(30ms);
      const std::optional<int> value = value_(nth);
      lock.lock();
      ++answered_;
      // Set after the count: whoever sees the value sees the count too.
      answer->set(value);
    }
  }
  std::function<std::optional<int>(int)> value_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PageLimitAnswer> queue_;
  int answered_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

TEST(SiteRunsCollect, ALimitAnsweredLaterIsWaitedForAndStillEndsTheRunAfterItsPage) {
  const struct {
    std::function<std::optional<int>(int)> limit;
    std::vector<int> requested;
  } cases[] = {
      {[](int) { return std::optional<int>(1); }, {1, 1}},
      {[](int) { return std::optional<int>(2); }, {1, 1, 2}},
      // Set while page 2 is read: it ends the run after that page.
      {[](int nth) { return nth == 2 ? std::optional<int>(2) : std::nullopt; }, {1, 1, 2}},
      {[](int) { return std::optional<int>(); }, {1, 1, 2, 3, 4}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.requested.size());
    FakeSite site = FakeSite::with_pages(4);
    FakeCollectFront front;
    LateLimits limits(k.limit);
    front.limit = [&](int) { return limits.ask(); };
    // A page is listed, and the next one asked for, only once its page's
    // limit has been answered.
    std::vector<int> answered_at_list;
    front.on_list = [&](const ListedPage&) { answered_at_list.push_back(limits.answered()); };
    std::vector<int> answered_at_request;
    site.during = [&](int) { answered_at_request.push_back(limits.answered()); };
    platform::Run run;
    collect_pages(front, run, settings, site.fetch());
    EXPECT_EQ(site.requested, k.requested);
    const int pages = static_cast<int>(k.requested.size()) - 1;
    std::vector<int> want_at_list;
    for (int p = 1; p <= pages; ++p) want_at_list.push_back(p);
    EXPECT_EQ(answered_at_list, want_at_list);
    // The probe and page 1 go before any page is asked about; page n+1 after
    // page n's answer.
    std::vector<int> want_at_request = {0, 0};
    for (int p = 2; p <= pages; ++p) want_at_request.push_back(p - 1);
    EXPECT_EQ(answered_at_request, want_at_request);
    EXPECT_EQ(front.limit_asks, pages);
  }
}

TEST(SiteRunsCollect, AStopMeansNoFurtherRequestAndNoFurtherList) {
  struct Case {
    const char* where;
    int request = 0;     // stopped inside this request (from 1)
    int list = 0;        // inside this list() (from 1)
    int limit = 0;       // inside this page_limit(), whose answer never comes
    std::vector<int> requested;
    std::size_t listed;
  };
  const Case cases[] = {
      {.where = "the probe", .request = 1, .requested = {1}, .listed = 0},
      {.where = "page 1's request", .request = 2, .requested = {1, 1}, .listed = 0},
      {.where = "page 2's request", .request = 3, .requested = {1, 1, 2}, .listed = 1},
      {.where = "page 1's list", .list = 1, .requested = {1, 1}, .listed = 1},
      {.where = "page 2's list", .list = 2, .requested = {1, 1, 2}, .listed = 2},
      {.where = "page 1's limit", .limit = 1, .requested = {1, 1}, .listed = 0},
      {.where = "page 3's limit", .limit = 3, .requested = {1, 1, 2, 3}, .listed = 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.where);
    FakeSite site = FakeSite::with_pages(4);
    FakeCollectFront front;
    platform::Run run;
    site.during = [&](int request) {
      if (request == k.request) run.request_stop();
    };
    front.on_list = [&](const ListedPage&) {
      if (static_cast<int>(front.listed.size()) == k.list) run.request_stop();
    };
    front.limit = [&](int nth) {
      if (nth != k.limit) return answered(std::nullopt);
      run.request_stop();
      return std::make_shared<PageLimitAnswer::element_type>();
    };
    collect_pages(front, run, settings, site.fetch());
    EXPECT_EQ(site.requested, k.requested);
    EXPECT_EQ(front.listed.size(), k.listed);
  }
}

// A stop from another thread while the run waits for a limit no one will
// answer: the run returns, lists nothing more and asks for nothing more.
TEST(SiteRunsCollect, AnUnansweredLimitDoesNotHoldARunThatIsStopped) {
  FakeSite site = FakeSite::with_pages(3);
  FakeCollectFront front;
  platform::Run run;
  std::promise<void> asked;
  front.limit = [&](int) {
    asked.set_value();
    return std::make_shared<PageLimitAnswer::element_type>();
  };
  std::thread stopper([&] {
    asked.get_future().wait();
    run.request_stop();
  });
  collect_pages(front, run, settings, site.fetch());
  stopper.join();
  EXPECT_EQ(site.requested, (std::vector<int>{1, 1}));
  EXPECT_EQ(front.limit_asks, 1);
  EXPECT_TRUE(front.listed.empty());
}

// ---- apply ----

// Answers by address prefix and records every request.
class SiteTransport : public platform::HttpTransport {
 public:
  platform::HttpResponse perform(const platform::HttpRequest& request) override {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    for (const auto& [prefix, body] : answers) {
      if (request.url.rfind(prefix, 0) == 0) return {true, "HTTP/1.1 200 OK\r\n\r\n", body};
    }
    return {true, "HTTP/1.1 404 Not Found\r\n\r\n", ""};
  }
  // The verb and the address up to its query, in order.
  std::vector<std::string> sent() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.verb + " " + r.url.substr(0, r.url.find('?')));
    return out;
  }
  std::mutex mutex;
  std::map<std::string, std::string> answers;
  std::vector<platform::HttpRequest> requests;
};

RowToApply ticked(const std::string& id, const std::string& name = {}) {
  return {.ticked = true, .id = id, .name = name, .address = "http://detail.trial.test:8080/" + id + ".html"};
}

// The run's side of the two requests of item `id`.
std::vector<std::string> exchange(const std::string& id) {
  return {"GET http://detail.trial.test:8080/" + id + ".html",
          "POST http://vip.trial.test:8080/detail/apply/" + id + "/"};
}

struct FakeApplyFront : ApplyFront {
  std::vector<RowToApply> list;
  std::vector<int> rows_read;
  std::vector<RowOutcome> told;
  std::vector<bool> pause_read;
  // What outcome() answers; by default a pause of `pause_ms` when asked for it.
  std::function<AfterOutcome(const RowOutcome&, bool read_pause)> after;
  int pause_ms = 0;

  int rows() override { return static_cast<int>(list.size()); }
  RowToApply row(int row) override {
    rows_read.push_back(row);
    return list.at(static_cast<std::size_t>(row));
  }
  AfterOutcome outcome(const RowOutcome& outcome, bool read_pause) override {
    told.push_back(outcome);
    pause_read.push_back(read_pause);
    if (after) return after(outcome, read_pause);
    return {.pause_ms = read_pause ? pause_ms : 0};
  }
};

class SiteRunsApply : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_http_transport(&transport);
    web::session_cookies().set("sid=1");
    for (const char* id : {"1", "2", "3", "4", "9"}) {
      transport.answers[std::string("http://detail.trial.test:8080/") + id + ".html"] =
          std::string("<input id='cache_key' value=\"k") + id + "\">";
    }
  }
  void TearDown() override {
    platform::set_http_transport(nullptr);
    web::session_cookies().set("");
  }
  // Pauses counted, none slept.
  ApplyPace counted(PauseAfter after) {
    return {after, [this](platform::Run&, std::chrono::milliseconds interval) {
              pauses.push_back(static_cast<int>(interval.count()));
              return true;
            }};
  }
  SiteTransport transport;
  std::vector<int> pauses;
};

TEST_F(SiteRunsApply, TickedRowsAreAppliedForInOrderAndEachOutcomeToldOnce) {
  transport.answers["http://vip.trial.test:8080/detail/apply/1/"] = "cb({\"success\":true})";
  transport.answers["http://vip.trial.test:8080/detail/apply/3/"] =
      "cb({\"success\":false,\"code\":\"BAD_CACHE_KEY\",\"msg\":\"页面已过期\"})";
  FakeApplyFront front;
  front.list = {ticked("1", "好物"), RowToApply{}, ticked("3")};
  platform::Run run;
  apply_from_site(front, run, settings, counted(PauseAfter::every_row));

  std::vector<std::string> want = exchange("1");
  for (const std::string& r : exchange("3")) want.push_back(r);
  EXPECT_EQ(transport.sent(), want);
  EXPECT_EQ(transport.requests[1].body, "cache_key=k1");
  EXPECT_EQ(transport.requests[3].body, "cache_key=k3");

  const RowOutcome expected[] = {
      {.row = 0, .rows = 3, .item = ticked("1", "好物"), .result = {.succeeded = true}},
      {.row = 1, .rows = 3, .item = {}, .result = {}},
      {.row = 2, .rows = 3, .item = ticked("3"), .result = {.reason = "BAD_CACHE_KEY", .message = "页面已过期"}},
  };
  ASSERT_EQ(front.told.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const RowOutcome& got = front.told[i];
    const RowOutcome& want_row = expected[i];
    EXPECT_EQ(got.row, want_row.row);
    EXPECT_EQ(got.rows, want_row.rows);
    EXPECT_EQ(got.applied(), want_row.applied());
    EXPECT_EQ(got.item.id, want_row.item.id);
    EXPECT_EQ(got.item.name, want_row.item.name);
    EXPECT_EQ(got.item.address, want_row.item.address);
    EXPECT_EQ(got.result.succeeded, want_row.result.succeeded);
    EXPECT_EQ(got.result.reason, want_row.result.reason);
    EXPECT_EQ(got.result.message, want_row.result.message);
  }
  EXPECT_EQ(front.rows_read, (std::vector<int>{0, 1, 2}));
}

// The window pauses after every row; trialpilot-run only after one that
// sent the site something. A pause the front gives unasked is not made.
TEST_F(SiteRunsApply, ThePauseIsReadWherePaceSaysAndOnlyThenMade) {
  const struct {
    PauseAfter after;
    const char* rows;  // 't' ticked, '-' not
    std::vector<bool> read;
  } cases[] = {
      {PauseAfter::every_row, "t-t-", {true, true, true, true}},
      {PauseAfter::every_row, "--", {true, true}},
      {PauseAfter::each_application, "t-t-", {true, false, true, false}},
      {PauseAfter::each_application, "--t", {false, false, true}},
      {PauseAfter::each_application, "--", {false, false}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rows);
    SCOPED_TRACE(k.after == PauseAfter::every_row ? "every row" : "each application");
    transport.requests.clear();
    pauses.clear();
    FakeApplyFront front;
    const std::string rows = k.rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      front.list.push_back(rows[i] == 't' ? ticked(std::to_string(i + 1)) : RowToApply{});
    }
    // Rows told with their pause read get a pause of 10 + the row; the
    // others a pause of their own too, which must not be made.
    front.after = [](const RowOutcome& o, bool read_pause) {
      return AfterOutcome{.pause_ms = (read_pause ? 10 : 500) + o.row};
    };
    platform::Run run;
    apply_from_site(front, run, settings, counted(k.after));
    EXPECT_EQ(front.pause_read, k.read);
    std::vector<int> want;
    for (std::size_t i = 0; i < k.read.size(); ++i) {
      if (k.read[i]) want.push_back(10 + static_cast<int>(i));
    }
    EXPECT_EQ(pauses, want);
  }
}

// The next row handed back with an outcome is the one the run applies for:
// row() is not asked for it, whatever the list would have said.
TEST_F(SiteRunsApply, ANextRowHandedBackIsUsedWithoutReadingIt) {
  transport.answers["http://vip.trial.test:8080/detail/apply/"] = "cb({\"success\":true})";
  FakeApplyFront front;
  front.list = {ticked("1"), RowToApply{}, RowToApply{}, ticked("4")};
  front.after = [](const RowOutcome& o, bool) {
    AfterOutcome after;
    if (o.row == 0) after.next = ticked("9", "交给下一行");  // row 1, as it stands now
    if (o.row == 1) after.next = RowToApply{};             // row 2: not ticked
    return after;
  };
  platform::Run run;
  apply_from_site(front, run, settings, counted(PauseAfter::every_row));
  EXPECT_EQ(front.rows_read, (std::vector<int>{0, 3}));
  std::vector<std::string> want;
  for (const char* id : {"1", "9", "4"}) {
    for (const std::string& r : exchange(id)) want.push_back(r);
  }
  EXPECT_EQ(transport.sent(), want);
  ASSERT_EQ(front.told.size(), 4u);
  EXPECT_EQ(front.told[1].item.id, "9");
  EXPECT_EQ(front.told[1].item.name, "交给下一行");
  EXPECT_TRUE(front.told[1].result.succeeded);
  EXPECT_FALSE(front.told[2].applied());
}

TEST_F(SiteRunsApply, AStopInsideAnOutcomeEndsTheRunWithNoFurtherRequest) {
  transport.answers["http://vip.trial.test:8080/detail/apply/"] = "cb({\"success\":true})";
  for (const bool next_in_hand : {false, true}) {
    SCOPED_TRACE(next_in_hand ? "the next row handed back" : "the next row to be read");
    transport.requests.clear();
    pauses.clear();
    FakeApplyFront front;
    front.list = {ticked("1"), ticked("2"), ticked("3")};
    platform::Run run;
    front.after = [&](const RowOutcome& o, bool) {
      AfterOutcome after{.pause_ms = 5};
      if (next_in_hand) after.next = ticked("2");
      if (o.row == 0) run.request_stop();
      return after;
    };
    apply_from_site(front, run, settings, counted(PauseAfter::every_row));
    EXPECT_EQ(transport.sent(), exchange("1"));
    EXPECT_EQ(front.told.size(), 1u);
    EXPECT_EQ(front.rows_read, (std::vector<int>{0}));
    EXPECT_TRUE(pauses.empty());
  }
}

// ---- the run's rules ----

// An item page of either form with its advance payment as the page writes it.
std::string item_page(ItemKind kind, const std::string& id, const std::string& advance) {
  const std::string key = "<input id='cache_key' value=\"k" + id + "\">";
  if (kind == ItemKind::ordinary) {
    return "<ul><li class=\"tryPrice\">单品试用担保金：<span class=\"fc-red\">" + advance + "</span>元</li></ul>" + key;
  }
  return "<ul><li class=\"allTryGuaranteeMoney\">商家担保金：<b class=\"specialFont\">9　999.00</b>元</li>"
         "<li class=\"tryGuaranteeMoney\">单品担保金：<b class=\"specialFont\">" +
         advance + "</b>元</li></ul>" + key;
}

class SiteRunsRules : public SiteRunsApply {
 protected:
  struct Row {
    const char* id;
    ItemKind kind;
    const char* name;
    const char* advance;  // as the item page writes it; nullptr: no such field
  };
  // Ordinary pages on detail., brand pages on brand.; spaces of both widths
  // group thousands as the site writes them.
  const std::vector<Row> rows = {
      {"1", ItemKind::ordinary, "【悦享】保湿面膜", "0.00"},
      {"2", ItemKind::brand, "【木森】USB数据线", "1　250.00"},
      {"3", ItemKind::ordinary, "【青禾】绿茶 礼盒装", "1 250.00"},
      {"4", ItemKind::brand, "【拾光】洗面奶", "49.90"},
      {"5", ItemKind::ordinary, "【云朵】usb小风扇", nullptr},
  };
  std::string address(const Row& r) const {
    return std::string(r.kind == ItemKind::ordinary ? "http://detail" : "http://brand") + ".trial.test:8080/" + r.id +
           ".html";
  }
  void SetUp() override {
    SiteRunsApply::SetUp();
    transport.answers.clear();
    for (const Row& r : rows) {
      transport.answers[address(r)] =
          r.advance ? item_page(r.kind, r.id, r.advance) : "<input id='cache_key' value=\"k5\">";
    }
    transport.answers["http://vip.trial.test:8080/detail/apply/"] = "cb({\"success\":true})";
  }
  FakeApplyFront front_of_rows() const {
    FakeApplyFront front;
    for (const Row& r : rows) front.list.push_back({.ticked = true, .id = r.id, .name = r.name, .address = address(r)});
    front.pause_ms = 7;
    return front;
  }
};

// For each rule set: which rows are applied for, which left out and why,
// what the site was sent, which rows are followed by a pause, and how the run
// ended. A row left out by its kind or name costs no request and no pause;
// one left out by its advance payment costs its page and the pause, no post.
TEST_F(SiteRunsRules, EachRuleLeavesOutWhatItSaysAtTheCostItSays) {
  const auto fen = [](long long yuan) { return std::optional<Fen>(yuan * 100); };
  const struct {
    const char* what;
    ApplyRules rules;
    // Per row: 'a' applied for, 'p' left out by its page, 'r' left out by
    // the row, 'w' would be applied for (a dry run), '.' never reached.
    const char* done;
    std::vector<std::string> skipped;  // the reasons, in row order
    ApplyEnd end;
  } cases[] = {
      {"no rules", {}, "aaaaa", {}, ApplyEnd::last_row},
      {"no advance at all",
       {.max_advance = fen(0)},
       "appp" "p",
       {"advance 1250.00 over 0", "advance 1250.00 over 0", "advance 49.90 over 0", "advance unknown, max 0"},
       ApplyEnd::last_row},
      {"at most 50, a limit reached exactly",
       {.max_advance = 4990},
       "appap",
       {"advance 1250.00 over 49.90", "advance 1250.00 over 49.90", "advance unknown, max 49.90"},
       ApplyEnd::last_row},
      {"brand only",
       {.kinds = {ItemKind::brand}},
       "rarar",
       {"kind ordinary not among brand", "kind ordinary not among brand", "kind ordinary not among brand"},
       ApplyEnd::last_row},
      {"names, ASCII case-blind",
       {.name_has = {"USB"}},
       "rarra",
       {"name without \"USB\"", "name without \"USB\"", "name without \"USB\""},
       ApplyEnd::last_row},
      {"every word the name must hold, any it must not",
       {.name_has = {"【"}, .name_lacks = {"面膜", "礼盒"}},
       "raraa",
       {"name with \"面膜\"", "name with \"礼盒\""},
       ApplyEnd::last_row},
      {"a cap counts only applications",
       {.kinds = {ItemKind::brand, ItemKind::platinum}, .max_applications = 1},
       "ra...",
       {"kind ordinary not among brand,platinum"},
       ApplyEnd::max_applications},
      {"a cap reached past the rows' last application ends the run though rows are left",
       {.max_advance = fen(50), .max_applications = 2},
       "appa.",
       {"advance 1250.00 over 50", "advance 1250.00 over 50"},
       ApplyEnd::max_applications},
      {"a cap reached at the last row ends the run as its last row does",
       {.kinds = {ItemKind::ordinary}, .max_applications = 3},
       "arara",
       {"kind brand not among ordinary", "kind brand not among ordinary"},
       ApplyEnd::last_row},
      {"a dry run", {.max_advance = fen(50), .dry_run = true}, "wppwp",
       {"advance 1250.00 over 50", "advance 1250.00 over 50", "advance unknown, max 50"}, ApplyEnd::last_row},
      {"a dry run's cap counts what it would apply for", {.max_applications = 2, .dry_run = true}, "ww...", {},
       ApplyEnd::max_applications},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    transport.requests.clear();
    pauses.clear();
    FakeApplyFront front = front_of_rows();
    platform::Run run;
    const ApplyEnd end = apply_from_site(front, run, settings, counted(PauseAfter::each_application), k.rules);
    EXPECT_EQ(end, k.end);

    std::vector<std::string> want_sent, got_skipped;
    std::vector<int> want_pauses;
    std::string got;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const char d = k.done[i];
      if (d == 'a' || d == 'p' || d == 'w') want_sent.push_back("GET " + address(rows[i]));
      if (d == 'a') want_sent.push_back("POST http://vip.trial.test:8080/detail/apply/" + std::string(rows[i].id) + "/");
      if (i >= front.told.size()) {
        got += '.';
        continue;
      }
      const RowOutcome& o = front.told[i];
      got += o.applied() ? 'a' : o.would_apply ? 'w' : o.skipped.empty() ? '?' : o.result.page_arrived ? 'p' : 'r';
      if (!o.skipped.empty()) got_skipped.push_back(o.skipped);
      if (o.applied()) {
        EXPECT_TRUE(o.result.succeeded);
      }
      // A page held back says what it showed of the site.
      if (d == 'p' || d == 'w') {
        EXPECT_TRUE(o.result.page_had_key);
      }
    }
    // The pause follows what sent something, but not the last application
    // the cap allows.
    int made = 0;
    for (std::size_t i = 0; i < front.told.size(); ++i) {
      const char d = k.done[i];
      made += d == 'a' || d == 'w';
      const bool last_allowed = k.rules.max_applications == made;
      if ((d == 'a' || d == 'p' || d == 'w') && !last_allowed) want_pauses.push_back(7);
    }
    EXPECT_EQ(got, k.done);
    EXPECT_EQ(got_skipped, k.skipped);
    EXPECT_EQ(transport.sent(), want_sent);
    EXPECT_EQ(pauses, want_pauses);
  }
}

// An item page that did not come: a rule on the advance payment leaves the
// item out, its payment unknown, and a dry run does not say it would apply.
// Either way the outcome says why the page gave nothing.
TEST_F(SiteRunsRules, AnItemPageThatDidNotComeIsNeitherReadNorToApplyFor) {
  transport.answers.erase(address(rows[0]));
  const struct {
    ApplyRules rules;
    const char* skipped;
  } cases[] = {
      {{.max_advance = 5000}, "advance unknown, max 50: the item page did not come"},
      {{.dry_run = true}, "the item page answered HTTP 404"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.skipped);
    transport.requests.clear();
    FakeApplyFront front = front_of_rows();
    front.list.resize(1);
    platform::Run run;
    apply_from_site(front, run, settings, counted(PauseAfter::each_application), k.rules);
    ASSERT_EQ(front.told.size(), 1u);
    EXPECT_EQ(front.told[0].skipped, k.skipped);
    EXPECT_FALSE(front.told[0].would_apply);
    EXPECT_EQ(front.told[0].result.reason, "the item page answered HTTP 404");
    EXPECT_EQ(transport.sent(), (std::vector<std::string>{"GET " + address(rows[0])}));
  }
}

}  // namespace
}  // namespace tp::site

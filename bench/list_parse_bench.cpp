// Cutting one 1 MiB list page into item blocks and reading every field,
// against a bare memmem scan of the same page for the block marker.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "site/collect.h"
#include "codepage/gbk_literal.h"
#include "codepage/utf8_to_gbk.h"

namespace {

const tp::site::Settings settings = tp::site::Settings::for_domain("trial.localhost:18731");

// A list page as the site writes it, converted to GBK as the collection does.
const std::string& page() {
  static const std::string text = [] {
    std::string html = "<html><head><title>试用列表</title></head><body><div class=\"pager\"> 共 200 页 </div><dl>\n";
    for (int i = 0; html.size() < (1u << 20); ++i) {
      const std::string id = std::to_string(100000 + i);
      const char* host = i % 10 == 0 ? "vip" : (i % 3 == 0 ? "brand" : "detail");
      html += "<dd class=\"item\">\n  <div class=\"pic\"><a href=\"http://" + std::string(host) +
              ".trial.localhost:18731/" + id + ".html\" title=\"【云朵】新款试用装礼包 礼盒装 " + id +
              "\"><img src=\"http://img.trial.localhost:18731/p/" + id +
              ".jpg\"></a></div>\n  <p class=\"info\">提供 <strong class=\"fc-red\">" +
              std::to_string(i % 300) + "</strong> 份 · 已申请 <span class=\"fc_green\">\r\n    " +
              std::to_string(i * 37 % 40000) + "  \r\n  </span> 人 · <em class=\"fc-red\">" +
              (i % 2 ? "免邮" : "收邮") + "</em></p>\n</dd>\n";
    }
    html += "</dl></body></html>";
    return tp::codepage::utf8_to_gbk(html);
  }();
  return text;
}

void BM_CutAndReadListPage(benchmark::State& state) {
  const std::string& text = page();
  std::size_t items = 0;
  const tp::site::ItemBlockReader reader(settings);
  // As the collection reads a page: blocks cut and read in one walk.
  for (auto _ : state) {
    const tp::site::ListPage read = tp::site::read_list_page(text, reader);
    items = read.size();
    benchmark::DoNotOptimize(read[0].name.data());
  }
  state.counters["items"] = static_cast<double>(items);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CutAndReadListPage)->Unit(benchmark::kMicrosecond);

// The fields of every block on their own, the blocks cut once beforehand,
// to see where the time goes.
void BM_ReadOnly(benchmark::State& state) {
  const std::string& text = page();
  const tp::site::ItemBlockReader reader(settings);
  const std::string_view whole(text);
  const std::string open = tp::codepage::gbk("<dd class=\"item\">"), close = tp::codepage::gbk("</dd>");
  std::vector<std::string_view> blocks;
  for (std::size_t a = whole.find(open); a != std::string_view::npos; a = whole.find(open, a + 1)) {
    const std::size_t inner = a + open.size();
    const std::size_t b = whole.find(close, inner);
    if (b == std::string_view::npos) break;
    blocks.push_back(whole.substr(inner, b - inner));
  }
  for (auto _ : state) {
    tp::site::ListPage items;
    items.reserve(blocks.size());
    for (std::string_view block : blocks) items.push_back(reader.read(block));
    benchmark::DoNotOptimize(items[0].name.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMicrosecond);

// Every block marker of the page found by memmem.
std::size_t memmem_blocks(const std::string& text) {
  const char marker[] = "<dd class=\"item\">";
  std::size_t found = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (const void* hit = memmem(p, static_cast<std::size_t>(end - p), marker, sizeof marker - 1)) {
    ++found;
    p = static_cast<const char*>(hit) + 1;
  }
  return found;
}

void BM_MemmemBlockMarker(benchmark::State& state) {
  const std::string& text = page();
  std::size_t found = 0;
  for (auto _ : state) {
    found = memmem_blocks(text);
    benchmark::DoNotOptimize(found);
  }
  state.counters["items"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemmemBlockMarker)->Unit(benchmark::kMicrosecond);

// The ratio itself: the page read and the memmem scan timed in turn, so
// that both see the machine alike even when its speed drifts between runs.
void BM_CutAndReadAgainstMemmem(benchmark::State& state) {
  const std::string& text = page();
  const tp::site::ItemBlockReader reader(settings);
  std::vector<double> ratios;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {  // the items freed too, as after a page
      const tp::site::ListPage read = tp::site::read_list_page(text, reader);
      benchmark::DoNotOptimize(read[0].name.data());
    }
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(memmem_blocks(text));
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0) / std::chrono::duration<double>(t2 - t1));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_p10"] = ratios[ratios.size() / 10];
  state.counters["ratio_p90"] = ratios[ratios.size() * 9 / 10];
}
BENCHMARK(BM_CutAndReadAgainstMemmem)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();

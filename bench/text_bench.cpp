// Text scans and code-page conversion over a 1 MiB page, each beside the bare
// library call it is built on.
#include "codepage/codepage.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"
#include "codepage/utf8_to_gbk.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tp::web;
using namespace tp::codepage;

// 1,048,576 bytes. Both pages are filled up to this size, so figures for one marker and for three
// compare like with like.
constexpr std::size_t kPageSize = 1 << 20;

const std::string& marker() { return gbk("<申请截止>"); }

// A list page of mixed Chinese and ASCII, with `matches` markers in its last
// few hundred bytes.
std::string make_page(int matches) {
  // Rows stop more than 512 bytes short of the full size, which leaves room for the markers. Each
  // marker group takes 19 bytes in GBK (4 + 10 + 5), so three need 57. The filler is a two-byte
  // character, so the page can end one byte over; the extra reserve covers that.
  const std::string row =
      gbk("<li class=\"item\" data-id=\"20150101\">试用品：保湿面霜 50ml，价格￥128.00，"
          "已有 1234 人申请　剩余 5 份</li>\n");
  std::string page;
  page.reserve(kPageSize + 1024);
  while (page.size() + row.size() < kPageSize - 512) page += row;
  for (int k = 0; k < matches; ++k) page += gbk("尾部") + marker() + "tail ";
  while (page.size() < kPageSize) page += gbk("文");
  return page;
}

// Built once, on the first call. The benchmarks fetch it before their loop, so building it is not
// timed.
const std::string& page_one() {
  static const std::string p = make_page(1);
  return p;
}

const std::string& page_three() {
  static const std::string p = make_page(3);
  return p;
}

// The only match lies near the end, so a forward search has to cross almost the whole page.
// marker() is called inside the loop and counts towards the time, whereas BM_Memmem fetches it
// beforehand.
void BM_TextFind(benchmark::State& state) {
  const std::string& page = page_one();
  for (auto _ : state) benchmark::DoNotOptimize(text_find(page, marker()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextFind);

void BM_Memmem(benchmark::State& state) {
  const std::string& page = page_one();
  const std::string& m = marker();
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(page.data(), page.size(), m.data(), m.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Memmem);

void BM_TextFindIgnoreCase(benchmark::State& state) {
  const std::string& page = page_one();
  // The page holds this word in lower case, right after the marker, so the search has to fold case
  // to find it.
  const std::string needle = "TAIL";
  for (auto _ : state) benchmark::DoNotOptimize(text_find(page, needle, 1, true));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextFindIgnoreCase);

void BM_TextFindLast(benchmark::State& state) {
  const std::string& page = page_one();
  for (auto _ : state) benchmark::DoNotOptimize(text_find_last(page, marker()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextFindLast);

void BM_TextReplace(benchmark::State& state) {
  // The argument is the number of markers in the page: 1 or 3, as registered below.
  const std::string& page = state.range(0) == 1 ? page_one() : page_three();
  // Six bytes in GBK against the marker's ten, so a replacement changes the length of the text and
  // the rest of the page has to shift.
  const std::string& with = gbk("已截止");
  for (auto _ : state) benchmark::DoNotOptimize(text_replace(page, marker(), with));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextReplace)->Arg(1)->Arg(3);

void BM_TextSplit(benchmark::State& state) {
  const std::string& page = state.range(0) == 1 ? page_one() : page_three();
  for (auto _ : state) benchmark::DoNotOptimize(text_split(page, marker()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextSplit)->Arg(1)->Arg(3);

// Copying the page once: the floor for any replace or split that builds a
// new text.
void BM_CopyPage(benchmark::State& state) {
  const std::string& page = page_one();
  for (auto _ : state) {
    std::string copy(page);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CopyPage);

const std::string& utf8_page() {
  // Longer than the GBK page, as its Chinese characters grow from two bytes to three. Throughput
  // is counted in input bytes, so the rates of the two directions do not rest on the same byte
  // count.
  static const std::string p = gbk_to_utf8(page_one());
  return p;
}

void BM_Utf8ToGbk(benchmark::State& state) {
  const std::string& in = utf8_page();
  for (auto _ : state) benchmark::DoNotOptimize(utf8_to_gbk(in));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Utf8ToGbk);

// One iconv() call over the same input into a ready buffer.
void BM_BareIconvUtf8ToGbk(benchmark::State& state) {
  const std::string& in = utf8_page();
  // The target encoding comes first. Opened once outside the loop, so only conversion is timed.
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  // The input's length is enough: ASCII stays at one byte and the page's Chinese characters shrink
  // from three bytes to two.
  std::vector<char> out(in.size());
  for (auto _ : state) {
    // iconv moves both pointers and lowers both counts, so all four are set afresh for each pass;
    // otherwise the second pass would find no input left.
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    // A call with null arguments puts the descriptor back into its initial state before the next
    // pass.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &src, &src_left, &dst, &dst_left));
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_BareIconvUtf8ToGbk);

void BM_GbkToUtf8(benchmark::State& state) {
  const std::string& in = page_one();
  for (auto _ : state) benchmark::DoNotOptimize(gbk_to_utf8(in));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_GbkToUtf8);

void BM_GbkLiteral(benchmark::State& state) {
  // Only the address is taken, so the figure is the cost of reaching the converted text, without
  // copying it.
  for (auto _ : state) benchmark::DoNotOptimize(&gbk("申请成功"));
}
BENCHMARK(BM_GbkLiteral);

}  // namespace

BENCHMARK_MAIN();

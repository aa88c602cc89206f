/*
 * Checks that gbk converts a text once and then hands out the same cached string, whichever buffer
 * or thread asks. Callers may therefore keep the reference.
 */
#include "codepage/gbk_literal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "codepage/utf8_to_gbk.h"

namespace tp::web {
using codepage::gbk;
using codepage::utf8_to_gbk;
namespace {

TEST(Gbk, CachedReferenceIsStableAcrossThreads) {
  const std::string& first = gbk("申请成功");
  EXPECT_EQ(first, utf8_to_gbk("申请成功"));
  EXPECT_EQ(&gbk("申请成功"), &first);
  // Same content from another buffer gives the same entry.
  const std::string copy = "申请成功";
  EXPECT_EQ(&gbk(copy.c_str()), &first);

  const std::vector<std::string> literals = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"};
  // One list per thread, sized before the threads start, so they share only the cache and need no
  // lock here.
  std::vector<std::vector<const std::string*>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (const auto& l : literals) seen[t].push_back(&gbk(l.c_str()));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < seen.size(); ++t) {
    for (std::size_t k = 0; k < seen[t].size(); ++k) {
      // Each round appends the eight literals in order, so position 10 belongs to literal 10 % 8 =
      // 2.
      const auto& l = literals[k % literals.size()];
      ASSERT_EQ(seen[t][k], &gbk(l.c_str()));
      ASSERT_EQ(*seen[t][k], utf8_to_gbk(l));
    }
  }
}

}  // namespace
}  // namespace tp::web

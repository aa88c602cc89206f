// The progress bar's text: filled in proportion, never past its width, and
// without a total before one is known; drawn only on a terminal.
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tp::cli {
namespace {

TEST(ProgressBar, FillsInProportion) {
  const struct {
    int done, total;
    const char* text;
  } cases[] = {
      {0, 4, "items [..........] 0/4"},
      {1, 4, "items [##........] 1/4"},
      {4, 4, "items [##########] 4/4"},
      {5, 4, "items [##########] 5/4"},  // more done than announced: full, not past
      {3, 0, "items [..........] 3"},    // no total yet
  };
  for (const auto& k : cases) EXPECT_EQ(bar_text("items", k.done, k.total, 10), k.text);
}

// What reaches the stream: nothing when it is no terminal (a timer's log),
// and a line taken away only once it was drawn.
TEST(ProgressBar, DrawsAndClearsOnlyWhenEnabled) {
  // Piece by piece: GCC 12 at -O3 warns falsely on "lit" + string.
  std::string bar = "\r";
  bar += bar_text("pages", 1, 2);
  bar += "\x1b[K";
  const std::string gone = "\r\x1b[K";
  const struct {
    bool enabled;
    bool show;
    int clears;
    std::string written;
  } cases[] = {
      {false, true, 1, ""},
      {true, false, 1, ""},
      {true, true, 0, bar},
      {true, true, 1, bar + gone},
      {true, true, 2, bar + gone},  // once away, it stays away
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.enabled << k.show << k.clears);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    ASSERT_NE(out, nullptr);
    {
      ProgressBar progress(out, k.enabled);
      if (k.show) progress.show("pages", 1, 2);
      for (int i = 0; i < k.clears; ++i) progress.clear();
    }
    std::fclose(out);
    EXPECT_EQ(std::string(data, size), k.written);
    std::free(data);
  }
}

}  // namespace
}  // namespace tp::cli

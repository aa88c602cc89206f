// The progress bar's text: filled in proportion, never past its width, and
// without a total before one is known.
#include "cli/progress_bar.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tp::cli

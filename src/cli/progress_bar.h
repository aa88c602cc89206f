// One line of progress on a terminal, drawn over itself: the pages of the
// collection, then the rows of the apply run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tp::cli {

class ProgressBar {
 public:
  // Draws nothing unless `enabled` (stderr is a terminal).
  ProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
  // "pages [#######.............]  3/10"; a total of 0 is not known yet.
  void show(std::string_view what, int done, int total);
  // Takes the line away, so the next output starts on a clean line.
  void clear();

 private:
  std::FILE* out_;
  bool enabled_;
  bool drawn_ = false;
};

// The bar's text for `done` of `total` in `width` cells.
std::string bar_text(std::string_view what, int done, int total, int width = 30);

}  // namespace tp::cli

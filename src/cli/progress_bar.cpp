#include "cli/progress_bar.h"

#include <algorithm>

namespace tp::cli {

std::string bar_text(std::string_view what, int done, int total, int width) {
  std::string text(what);
  text += " [";
  const int filled = total > 0 ? std::clamp(done, 0, total) * width / total : 0;
  text.append(static_cast<std::size_t>(filled), '#');
  text.append(static_cast<std::size_t>(width - filled), '.');
  // Appended piece by piece: GCC 12 at -O3 warns falsely about "] " + text.
  text += "] ";
  text += std::to_string(done);
  if (total > 0) {
    text += '/';
    text += std::to_string(total);
  }
  return text;
}

void ProgressBar::show(std::string_view what, int done, int total) {
  if (!enabled_) return;
  // Carriage return, the bar, and the rest of the old line erased.
  std::fprintf(out_, "\r%s\x1b[K", bar_text(what, done, total).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace tp::cli

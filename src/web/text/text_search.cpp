#include "web/text/text_search.h"

#include <memory>

#include "web/text/matcher.h"

namespace tp::web {

using namespace detail;

struct TextScanner::State {
  State(std::string_view text, std::string_view needle, bool ignore_case) : matcher(text, needle, ignore_case) {}
  Matcher matcher;
};

TextScanner::TextScanner(std::string_view text, std::string_view needle, bool ignore_case)
    : text_(text), needle_(needle), ignore_case_(ignore_case) {}

TextScanner::~TextScanner() = default;

std::size_t TextScanner::next(std::size_t from) {
  if (needle_.empty()) return none;
  // The matchers only move forward; a search from further back starts over.
  if (state_ && done_ && from >= floor_) return none;  // nothing at or after floor_
  if (!state_ || from < floor_) state_ = std::make_unique<State>(text_, needle_, ignore_case_);
  const std::size_t p = state_->matcher.next(from);
  done_ = p == npos;
  floor_ = done_ ? from : p + 1;
  return p;
}

}  // namespace tp::web

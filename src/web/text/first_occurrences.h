// Positions are 0-based byte offsets; `none` where a needle is not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tp::web {

// The first occurrence of each of a few needles (case respected) that starts
// on a character, as text_find finds them one by one. Each needle is looked
// for by its rarest pair of neighbouring bytes: one pass, sixteen or
// thirty-two places at a time, finds where each pair first stands, and ends
// once all have been seen; then each pair's needles are compared there, and
// at its next places while one is still missing. For reading many short
// texts (the blocks of a list page) for the same markers.
class FirstOccurrences {
 public:
  static constexpr std::size_t max_needles = 8;
  static constexpr std::size_t none = std::string_view::npos;
  explicit FirstOccurrences(const std::vector<std::string>& needles);
  std::size_t needle_size(std::size_t k) const { return needles_[k].size(); }
  // at[k]: offset of needle k's first occurrence in `text`, or `none`.
  void find(std::string_view text, std::span<std::size_t, max_needles> at) const;

 private:
  std::vector<std::string> needles_;
  std::size_t size_[max_needles] = {};
  std::uint8_t anchor_[max_needles] = {};  // offset of the pair looked for
  // The distinct pairs looked for; a needle of one byte has the pair of
  // that byte and any byte (`any_second`).
  struct Pair {
    char first, second;
    bool any_second;
  };
  std::vector<Pair> pairs_;
  std::uint8_t needles_of_[max_needles] = {};  // of pair j: bit k, needle k is looked for by it
};

}  // namespace tp::web

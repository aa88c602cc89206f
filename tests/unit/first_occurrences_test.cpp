#include "web/text/first_occurrences.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "text_reference.h"

namespace tp::web {
namespace {

using namespace tp::testing;

TEST(FirstOccurrences, AgreesWithTheReferenceOnGeneratedTexts) {
  // Needles cut from the text, so that their pairs stand in it often, some
  // sharing a pair or a first byte; short texts end in the byte-by-byte
  // tail, long ones of few bytes drive needles onto the linear fallback.
  struct Kind {
    std::string alphabet;
    std::size_t min_len, max_len;
  };
  const std::vector<Kind> kinds = {
      {raw({'a', 'A', 'e', '=', '"', '-', ':', '<', ' ', 0x7F, 0x81, 0xA1, 0xB0, 0xD6, 0xFF}), 0, 120},
      {raw({'a', 'A', 0x81}), 500, 3000},
      {raw({'=', 'e', 0xB0}), 300, 1500},
  };
  std::mt19937 rng(4242);
  both_scan_widths([&] {
    for (const Kind& kind : kinds) {
      for (int round = 0; round < 1500; ++round) {
        std::string text;
        const std::size_t len = kind.min_len + rng() % (kind.max_len - kind.min_len + 1);
        for (std::size_t k = 0; k < len; ++k) text.push_back(kind.alphabet[rng() % kind.alphabet.size()]);
        std::vector<std::string> needles(1 + rng() % FirstOccurrences::max_needles);
        for (std::string& needle : needles) {
          const std::size_t m = rng() % 5 == 0 ? 0 : 1 + rng() % (round % 2 == 0 ? 4 : 40);
          if (text.size() > m && rng() % 4 != 0) {
            needle = text.substr(rng() % (text.size() - m), m);
          } else {
            for (std::size_t k = 0; k < m; ++k) needle.push_back(kind.alphabet[rng() % kind.alphabet.size()]);
          }
        }
        std::size_t at[FirstOccurrences::max_needles];
        FirstOccurrences(needles).find(text, at);
        for (std::size_t k = 0; k < needles.size(); ++k) {
          SCOPED_TRACE("text " + hex_of(text) + "needle " + hex_of(needles[k]));
          const int want = needles[k].empty() ? -1 : ref_find(text, needles[k], 1, false);
          ASSERT_EQ(at[k] == FirstOccurrences::none ? -1 : static_cast<int>(at[k]) + 1, want) << k;
        }
      }
    }
  });
  EXPECT_THROW(FirstOccurrences(std::vector<std::string>(FirstOccurrences::max_needles + 1, "a")),
               std::invalid_argument);
}

}  // namespace
}  // namespace tp::web

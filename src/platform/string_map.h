// A map keyed by strings that is looked up by std::string_view without
// building a string: control names and literals are looked up thousands of
// times in a run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tp::platform {

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

}  // namespace tp::platform

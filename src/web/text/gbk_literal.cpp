#include "web/text/gbk_literal.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "web/text/utf8_to_gbk.h"

namespace tp::web {
namespace {

struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

const std::string& gbk(const char* utf8_literal) {
  struct Cache {
    std::shared_mutex mu;
    std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>> map;
  };
  // Never destroyed: references handed out stay valid during static teardown.
  static Cache* const cache = new Cache;
  static const std::string empty;
  if (utf8_literal == nullptr) return empty;
  const std::string_view key(utf8_literal);
  {
    std::shared_lock lock(cache->mu);
    if (auto it = cache->map.find(key); it != cache->map.end()) return it->second;
  }
  std::string converted = utf8_to_gbk(key);
  std::unique_lock lock(cache->mu);
  // Node-based map: the element never moves once inserted.
  return cache->map.try_emplace(std::string(key), std::move(converted)).first->second;
}

}  // namespace tp::web

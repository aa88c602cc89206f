#include "codepage/gbk_literal.h"

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "codepage/utf8_to_gbk.h"

namespace tp::codepage {

const std::string& gbk(const char* utf8_literal) {
  struct Cache {
    std::shared_mutex mu;
    std::map<std::string, std::string, std::less<>> map;  // looked up by a view, no string built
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

}  // namespace tp::codepage

#include "platform/shell_open.h"

#include <cctype>

namespace tp::platform {

bool is_web_address(const std::string& address) {
  auto starts_with_nocase = [&](const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
      if (i >= address.size()) return false;
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    }
    return address.size() > i;  // a scheme alone names nothing
  };
  return starts_with_nocase("http://") || starts_with_nocase("https://");
}

}  // namespace tp::platform

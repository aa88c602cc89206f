#include "platform/shell_open.h"

#include "platform/ascii.h"

namespace tp::platform {

bool is_web_address(const std::string& address) {
  for (std::string_view scheme : {"http://", "https://"}) {
    // A scheme alone names nothing.
    if (starts_with_nocase(address, scheme) && address.size() > scheme.size()) return true;
  }
  return false;
}

}  // namespace tp::platform

// One notification through the desktop's notification service on the
// session bus. A desktop without one, or a bus that is not there, is no
// error: the notice is simply not shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tp::platform::qt {

struct DesktopNotice {
  std::string app_name;
  std::string desktop_entry;  // the desktop file's name without ".desktop"; also the icon
  std::string summary;        // UTF-8, as every text here
  std::string body;
  std::uint8_t urgency = 1;  // 0 low, 1 normal, 2 critical
};

// Sends the notice and waits at most `timeout` for the service to take it.
// True when it did; writes nothing anywhere either way.
bool show_desktop_notice(const DesktopNotice& notice, std::chrono::milliseconds timeout);

}  // namespace tp::platform::qt

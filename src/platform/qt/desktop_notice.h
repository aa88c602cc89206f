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

// Sends the notice: connecting to the bus, asking the service what it shows
// and the call itself all end within `bound`, together. A step still
// waiting then is left behind on a thread of its own, which the caller's
// end takes with it: a process that notifies ends soon after (_exit; a
// bus connection stuck in its authentication keeps static teardown from
// finishing). True when the service took it in time; writes nothing
// anywhere either way.
bool show_desktop_notice(const DesktopNotice& notice, std::chrono::milliseconds bound);

}  // namespace tp::platform::qt

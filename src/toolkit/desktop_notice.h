// One notification through the desktop's notification service on the
// session bus. A desktop without one, or a bus that is not there, is no
// error: the notice is simply not shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tp::platform::qt {

struct DesktopNotice {
  std::string app_name;
  std::string desktop_entry;  // the desktop file's name without ".desktop"; also the icon
  std::string summary;        // UTF-8, as every text here
  std::string body;
  std::uint8_t urgency = 1;  // 0 low, 1 normal, 2 critical
  std::uint32_t replaces = 0;  // the id of a notice this one takes the place of; 0: none
};

// Sends the notice: connecting to the bus, asking the service what it shows
// and the call itself all end within `bound`, together. A step still
// waiting then is left behind on a thread of its own, which the caller's
// end takes with it: a process that notifies ends soon after (_exit; a
// bus connection stuck in its authentication keeps static teardown from
// finishing). Returns the id the service gave the notice, nullopt when it
// was not shown in time; writes nothing anywhere either way.
std::optional<std::uint32_t> show_desktop_notice(const DesktopNotice& notice, std::chrono::milliseconds bound);

}  // namespace tp::platform::qt

// The bundled simulator as a demo site, for trying the program without an
// account at risk: on a free loopback port, keeping no log of what is typed
// into it, and ending with the program even when the program is killed.
#pragma once

#include <string>

#include "launch/sim_child.h"
#include "site/site_settings.h"

namespace tp::shell {

class DemoSite {
 public:
  // Throws std::runtime_error with the reason when it does not start.
  explicit DemoSite(const std::string& binary);

  site::Settings settings() const;
  std::string home_address() const;
  void stop() { child_.stop(); }

 private:
  trialsim::SimChild child_;
};

}  // namespace tp::shell

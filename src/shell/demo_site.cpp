#include "shell/demo_site.h"

namespace tp::shell {

namespace {
constexpr char demo_domain[] = "trial.localhost";
}

// The child watches us: it ends when we do, SIGKILL included.
DemoSite::DemoSite(const std::string& binary)
    : child_(binary, {"--domain", demo_domain, "--no-log"}) {}

site::Settings DemoSite::settings() const {
  return site::Settings::for_domain(std::string(demo_domain) + ":" + std::to_string(child_.port()));
}

std::string DemoSite::home_address() const { return settings().home_page_url; }

}  // namespace tp::shell

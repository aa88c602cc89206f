#include "site/site_address.h"

#include "platform/ascii.h"

namespace tp::site {

std::string site_url(const Settings& settings, std::string_view host, std::string_view path) {
  std::string url = site_origin(settings, host);
  url += path;
  return url;
}

std::string site_origin(const Settings& settings, std::string_view host) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on "lit" + string.
  std::string origin = settings.scheme;
  origin += "://";
  origin += host;
  return origin;
}

std::string in_site_scheme(const Settings& settings, std::string_view address) {
  const SchemedDomain written = split_domain(address);
  if (written.scheme.empty()) return std::string(address);
  const std::string_view rest = address.substr(written.scheme.size() + 3);
  const std::string_view host = rest.substr(0, rest.find('/'));
  const std::string* hosts[] = {&settings.login_host, &settings.list_host, &settings.detail_host,
                                &settings.brand_host, &settings.platinum_host};
  for (const std::string* site_host : hosts) {
    if (host.size() == site_host->size() && platform::starts_with_nocase(host, *site_host)) {
      return site_origin(settings, *site_host) + std::string(rest.substr(host.size()));
    }
  }
  return std::string(address);
}

}  // namespace tp::site

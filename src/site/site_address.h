// The one place where the site's addresses are built: the settings' scheme,
// a host and a path.
#pragma once

#include <string>
#include <string_view>

#include "site/site_settings.h"

namespace tp::site {

// "SCHEME://HOST" + `path` (which starts with "/").
std::string site_url(const Settings& settings, std::string_view host, std::string_view path);

// "SCHEME://HOST", as an Origin header names it.
std::string site_origin(const Settings& settings, std::string_view host);

// `address` with the settings' scheme when it is an http or https address
// on one of the site's hosts (a page may still write the other scheme);
// any other address as it is.
std::string in_site_scheme(const Settings& settings, std::string_view address);

}  // namespace tp::site

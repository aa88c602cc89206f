// The HTTP transport on libcurl. Redirects are followed here, hop by hop, so
// every hop's cookies go through the system cookie store; each thread keeps
// its connections open between calls.
#pragma once

#include <string>

#include "transport/http_transport.h"

namespace tp::platform {

HttpTransport& curl_transport();

// Makes curl_transport() the process-wide transport. Call once at start,
// before any request.
void install_curl_transport();

// Certificates are always verified, host name included, against the
// system's authorities; `ca_file` (a PEM file, empty for none) adds the
// member's own. Call before the requests it is for.
void set_trusted_authorities(const std::string& ca_file);

// The version of the libcurl this program runs with, such as "7.88.1".
const char* libcurl_version();

}  // namespace tp::platform

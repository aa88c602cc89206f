// Name resolution that a stop can abandon.
//
// libcurl's threaded resolver joins its thread when a transfer is removed, so
// a stop during a slow lookup would wait for getaddrinfo. The lookup runs
// here instead, on a detached thread that a stop simply leaves behind; libcurl
// gets the addresses through CURLOPT_RESOLVE and looks nothing up itself.
#pragma once

#include <stop_token>
#include <string>

namespace tp::platform {

enum class Resolved { not_needed, found, failed, stopped };

// The addresses of `host` as a CURLOPT_RESOLVE entry for `port`.
Resolved resolve(const std::string& host, int port, std::stop_token stop, std::string& entry);

}  // namespace tp::platform

/*
 * Resolves a host name ahead of a transfer so that a stop can end the wait. The blocking system
 * lookup runs on a detached thread, which hands its address list to the waiting caller through a
 * shared one-shot; the caller turns the list into an entry for libcurl.
 */
#include "transport/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/one_shot.h"

namespace tp::platform {

namespace {

// "a,b,[c]" for CURLOPT_RESOLVE; empty: none found.
using Lookup = OneShot<std::string>;

// Names libcurl answers without a lookup: loopback names and address literals.
bool needs_lookup(const std::string& host) {
  // "a.localhost" has 11 characters and matches; a bare ".localhost" has 10 and does not.
  if (host == "localhost" || (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0)) {
    return false;
  }
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) != 1 && inet_pton(AF_INET6, host.c_str(), buffer) != 1;
}

void look_up(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or getaddrinfo would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string addresses;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      const void* raw = a->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                        : a->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                            : nullptr;
      if (raw == nullptr || inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) continue;
      if (!addresses.empty()) addresses += ',';
      if (a->ai_family == AF_INET6) {
        addresses.append("[").append(text).append("]");
      } else {
        addresses += text;
      }
    }
    freeaddrinfo(found);
  }
  // Set after a failed lookup too, with an empty list, so the waiter still wakes.
  lookup->set(std::move(addresses));
}

}  // namespace

Resolved resolve(const std::string& host, int port, std::stop_token stop, std::string& entry) {
  if (!needs_lookup(host)) return Resolved::not_needed;
  auto lookup = std::make_shared<Lookup>();
  try {
    // Both captures are copies: after a stop, resolve() returns while getaddrinfo may still be
    // running.
    std::thread([lookup, host] { look_up(lookup, host); }).detach();
  } catch (const std::system_error&) {
    return Resolved::not_needed;  // no thread to be had: libcurl looks it up
  }
  const std::optional<std::string> addresses = lookup->wait(stop);
  if (!addresses) return Resolved::stopped;
  if (addresses->empty()) return Resolved::failed;
  // Host "h", port 443 and addresses "a,[b]" give "h:443:a,[b]"; the brackets keep an IPv6
  // address's colons apart from the separators.
  entry = host + ":" + std::to_string(port) + ":" + *addresses;
  return Resolved::found;
}

}  // namespace tp::platform

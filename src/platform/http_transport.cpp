/*
 * Keeps one atomic, non-owning transport pointer for the process; whoever installs a transport
 * keeps it alive.
 */
#include "platform/http_transport.h"

#include <atomic>

namespace tp::platform {
namespace {
std::atomic<HttpTransport*> installed{nullptr};
}

HttpTransport* http_transport() { return installed.load(); }
void set_http_transport(HttpTransport* transport) { installed.store(transport); }

}  // namespace tp::platform

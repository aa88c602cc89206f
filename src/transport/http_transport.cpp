/*
 * Holds the process-wide transport as an unowned atomic pointer, and the trust failure listener
 * behind a mutex.
 */
#include "transport/http_transport.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tp::platform {
namespace {
std::atomic<HttpTransport*> installed{nullptr};

std::mutex listener_mutex;
std::shared_ptr<const TrustFailureListener> listener;
}  // namespace

HttpTransport* http_transport() { return installed.load(); }
void set_http_transport(HttpTransport* transport) { installed.store(transport); }

void set_trust_failure_listener(TrustFailureListener l) {
  std::lock_guard lock(listener_mutex);
  // An empty function is kept as null, so reporting needs only the pointer test.
  listener = l ? std::make_shared<const TrustFailureListener>(std::move(l)) : nullptr;
}

void report_trust_failure(const std::string& why) {
  std::shared_ptr<const TrustFailureListener> told;
  {
    std::lock_guard lock(listener_mutex);
    // This copy keeps the listener alive through the call, even if another thread replaces it
    // meanwhile.
    told = listener;
  }
  // Called outside the lock: the listener may take its time.
  if (told) (*told)(why);
}

}  // namespace tp::platform

/*
 * Keeps the process-wide store as an atomic pointer without owning it; the installer keeps it
 * alive.
 */
#include "transport/cookie_store.h"

#include <atomic>

namespace tp::platform {
namespace {
std::atomic<CookieStore*> installed{nullptr};
}

CookieStore* system_cookie_store() { return installed.load(); }
void set_system_cookie_store(CookieStore* store) { installed.store(store); }

}  // namespace tp::platform

// The end of the program: what goes in which order.
#pragma once

#include <chrono>

namespace tp::shell {

// Window thread, after the event loop has ended: deletes every top-level
// window, which stops their runs and tasks, then waits up to `grace` for the
// worker threads to end. True when none is left; only then may what the runs
// use (the cookie store, the browser profile, the transport) go. On false the
// caller must keep those alive and leave the process without destroying them.
bool close_windows_and_wait_for_workers(std::chrono::milliseconds grace);

}  // namespace tp::shell

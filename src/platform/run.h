// One run of a worker thread and the way a stop reaches it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tp::platform {

class Run {
 public:
  bool stop_requested() const noexcept { return source_.stop_requested(); }
  std::stop_token token() const noexcept { return source_.get_token(); }
  // Window thread. Wakes every wait of the run; transfers in flight watch the
  // token through a std::stop_callback.
  void request_stop() noexcept { source_.request_stop(); }

  // Sleeps for `duration` unless the run is stopped first; false when stopped.
  bool wait_for(std::chrono::milliseconds duration);

 private:
  std::stop_source source_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
};

// Counts worker threads still alive, so the program can let stopped runs wind
// down before static data goes away at exit.
class LiveWorkers {
 public:
  static void enter();
  static void leave();
  // True when none is left within `timeout`.
  static bool wait_all(std::chrono::milliseconds timeout);
};

}  // namespace tp::platform

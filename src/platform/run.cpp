/*
 * Gives a worker a sleep that a stop cuts short, and keeps a mutex-guarded count of live workers
 * that wait_all() watches until it reaches zero.
 */
#include "platform/run.h"

namespace tp::platform {

bool Run::wait_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  auto token = source_.get_token();
  // The predicate is constantly false, so a spurious wake resumes the wait and just a stop or the
  // timeout ends it.
  wake_.wait_for(lock, token, duration, [] { return false; });
  return !token.stop_requested();
}

namespace {
std::mutex live_mutex;
std::condition_variable live_changed;
int live_count = 0;
}  // namespace

void LiveWorkers::enter() {
  std::lock_guard lock(live_mutex);
  ++live_count;
}

void LiveWorkers::leave() {
  std::lock_guard lock(live_mutex);
  --live_count;
  live_changed.notify_all();
}

bool LiveWorkers::wait_all(std::chrono::milliseconds timeout) {
  std::unique_lock lock(live_mutex);
  return live_changed.wait_for(lock, timeout, [] { return live_count == 0; });
}

}  // namespace tp::platform

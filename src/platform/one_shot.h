// A value one thread sets once and another waits for, giving up when a stop
// comes first: the window's answer to a worker, a name looked up on a thread
// of its own.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tp::platform {

template <typename T>
class OneShot {
 public:
  // The first value set is the one; later ones are dropped.
  void set(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_) return;
      value_ = std::move(value);
    }
    ready_.notify_all();
  }

  // The value, or nullopt when `stop` came first.
  std::optional<T> wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, stop, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::optional<T> value_;
};

}  // namespace tp::platform

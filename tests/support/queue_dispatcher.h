// A window thread made of a plain thread and a task queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "controls/marshal.h"

namespace tp::testing {

class WindowThread {
 public:
  WindowThread() : thread_([this] { loop(); }) {}
  ~WindowThread() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // While paused, tasks queue up unrun, as when the window is busy.
  void pause(bool on) {
    {
      std::lock_guard lock(mutex_);
      paused_ = on;
    }
    changed_.notify_all();
  }
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  // Runs `task` on the window thread and waits for it (test side only).
  void run(std::function<void()> task) {
    std::promise<void> done;
    post([&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }
  std::thread::id id() const { return thread_.get_id(); }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  class Dispatcher final : public platform::Dispatcher {
   public:
    explicit Dispatcher(WindowThread& owner) : owner_(owner) {}
    bool on_owner_thread() const override { return std::this_thread::get_id() == owner_.id(); }
    void post(std::function<void()> task) override { owner_.post(std::move(task)); }

   private:
    WindowThread& owner_;
  };

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || (!paused_ && !tasks_.empty()); });
      if (quit_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool paused_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace tp::testing

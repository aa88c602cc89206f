#pragma once

#include <QObject>
#include <functional>
#include <thread>

#include "controls/marshal.h"

namespace tp::platform::qt {

// Posts tasks to the thread of `context`. Tasks still queued when the context
// is destroyed are dropped by Qt; the bridge's close() wakes their waiters.
class QtDispatcher final : public Dispatcher {
 public:
  explicit QtDispatcher(QObject* context);
  bool on_owner_thread() const override;
  void post(std::function<void()> task) override;

 private:
  QObject* context_;  // outlives every post: the bridge closes first
  std::thread::id owner_;
};

}  // namespace tp::platform::qt

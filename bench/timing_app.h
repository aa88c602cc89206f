// A QApplication that records the longest time the window thread spends on
// one event: how long the window could not respond.
#pragma once

#include <QApplication>
#include <chrono>
#include <string>

namespace tp::bench {

class TimingApp final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool r = QApplication::notify(receiver, event);
      --depth_;
      return r;
    }
    const auto begin = std::chrono::steady_clock::now();
    const bool r = QApplication::notify(receiver, event);
    const auto busy = std::chrono::steady_clock::now() - begin;
    if (measuring && busy > longest) {
      longest = busy;
      longest_what = std::string(receiver->metaObject()->className()) + " event " + std::to_string(event->type());
    }
    --depth_;
    return r;
  }
  bool measuring = false;
  std::chrono::steady_clock::duration longest{};
  std::string longest_what;  // receiver class and event type of the longest

 private:
  int depth_ = 0;
};

}  // namespace tp::bench

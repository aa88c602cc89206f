/*
 * Helpers for tests on the GUI thread, which has to keep processing events while a test waits:
 * wait_until() runs them until a condition holds or time is up, pump() for a fixed time regardless
 * of what happens.
 */
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <string>


namespace tp::testing {

// Processes events until `done` holds; false after `timeout_ms`.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

inline void pump(int ms = 20) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace tp::testing

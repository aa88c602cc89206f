// The start/stop protocol shared by the collection and auto-apply workers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "controls/controls.h"
#include "controls/marshal.h"
#include "platform/run.h"

namespace tp::shell {

// A worker's body: what it does between its working text and its normal end.
// It reaches the window only through `controls` and should return soon after
// `run` is stopped (every control operation of a stopped run is dropped).
using WorkerBody = std::function<void(platform::Controls& controls, platform::Run& run)>;

struct WorkerTexts {
  const char* button;         // control name
  const char* start_caption;  // UTF-8; idle caption
  const char* stop_caption;   // UTF-8; caption while running
  const char* working_text;   // status part 0 while running
  const char* end_text;       // status part 0 after a run
};

// A handler whose requests must not hold up the window: called on the window
// thread at the event, it does what must happen at once and returns the rest,
// which runs as a task of its own (empty: nothing to run).
using WindowHandler = std::function<WorkerBody(platform::Controls& window)>;

// Runs one handler's tasks: starting a task stops the one before it, whose
// remaining control operations are then dropped.
class WindowTask {
 public:
  explicit WindowTask(std::shared_ptr<platform::ControlBridge> bridge) : bridge_(std::move(bridge)) {}
  ~WindowTask() { stop(); }
  // Window thread.
  void start(WorkerBody body);
  void stop();
  bool running() const;

 private:
  std::shared_ptr<platform::ControlBridge> bridge_;
  std::shared_ptr<platform::Run> run_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

class Worker {
 public:
  Worker(std::shared_ptr<platform::ControlBridge> bridge, platform::Controls& direct,
         WorkerTexts texts, WorkerBody body);
  ~Worker();

  // Window thread: the button's click. Its caption decides whether to start
  // or to stop.
  void on_button();
  // Window thread: ends the current run at once, writing nothing.
  void stop();
  bool running() const;

 private:
  void start();

  std::shared_ptr<platform::ControlBridge> bridge_;
  platform::Controls& direct_;
  WorkerTexts texts_;
  std::shared_ptr<const WorkerBody> body_;
  std::shared_ptr<platform::Run> run_;  // the last started run
  std::shared_ptr<std::atomic<bool>> run_alive_;
};

}  // namespace tp::shell

#include "shell/workers.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "site/list_schema.h"
#include "codepage/gbk_literal.h"

namespace tp::shell {

using platform::Controls;
using codepage::gbk;

namespace {

// Runs `body` on a thread of its own for `run`; `alive` drops when it ends.
void start_thread(std::shared_ptr<platform::ControlBridge> bridge, std::shared_ptr<platform::Run> run,
                  std::shared_ptr<std::atomic<bool>> alive,
                  std::function<void(platform::RunControls&)> body) {
  platform::LiveWorkers::enter();
  try {
    std::thread([bridge = std::move(bridge), run, alive, body = std::move(body)] {
      {
        platform::RunControls controls(bridge, run);
        body(controls);
      }
      alive->store(false);
      platform::LiveWorkers::leave();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the run never began and writes nothing.
    alive->store(false);
    platform::LiveWorkers::leave();
  }
}

}  // namespace

void WindowTask::start(WorkerBody body) {
  stop();
  if (!body) return;
  run_ = std::make_shared<platform::Run>();
  alive_ = std::make_shared<std::atomic<bool>>(true);
  start_thread(bridge_, run_, alive_, [run = run_, body = std::move(body)](platform::RunControls& c) {
    body(c, *run);
  });
}

void WindowTask::stop() {
  if (run_) run_->request_stop();
}

bool WindowTask::running() const { return alive_ && alive_->load(); }

Worker::Worker(std::shared_ptr<platform::ControlBridge> bridge, Controls& direct, WorkerTexts texts,
               WorkerBody body)
    : bridge_(std::move(bridge)),
      direct_(direct),
      texts_(texts),
      body_(std::make_shared<const WorkerBody>(std::move(body))) {}

Worker::~Worker() { stop(); }

void Worker::on_button() {
  if (direct_.text(texts_.button) == gbk(texts_.start_caption)) {
    direct_.set_text(texts_.button, gbk(texts_.stop_caption));
    start();
  } else {
    direct_.set_text(texts_.button, gbk(texts_.start_caption));
    direct_.set_status(site::status_part::work, gbk(texts_.end_text));
    stop();
  }
}

void Worker::stop() {
  // The handler does not wait: the run sees the stop in its next operation
  // or wait and winds down by itself.
  if (run_) run_->request_stop();
}

bool Worker::running() const { return run_alive_ && run_alive_->load(); }

void Worker::start() {
  // A stopped run may still be winding down; the new run is independent of it.
  auto run = std::make_shared<platform::Run>();
  auto alive = std::make_shared<std::atomic<bool>>(true);
  run_ = run;
  run_alive_ = alive;
  // Without a thread the caption still reads as running, as the handler sets
  // it first; the next click stops the run that never began.
  start_thread(bridge_, run, alive, [run, body = body_, texts = texts_](platform::RunControls& controls) {
    controls.set_status(site::status_part::work, gbk(texts.working_text));
    if (*body) (*body)(controls, *run);
    // Caption and end text go together, or not at all after a stop.
    controls.atomically([&](Controls& c) {
      c.set_text(texts.button, gbk(texts.start_caption));
      c.set_status(site::status_part::work, gbk(texts.end_text));
    });
  });
}

}  // namespace tp::shell

/*
 * Carries control calls from worker threads to the thread that owns the window. RunControls packs
 * a call into a closure, and ControlBridge runs it at once on the owner thread or posts it through
 * the dispatcher. submit() then waits until the task is done, the run is stopped or the bridge is
 * closed; post() returns without waiting. One mutex guards the pointer to the real controls, the
 * closed flag and the finished marks, and is released while an operation runs.
 */
#include "controls/marshal.h"

#include <string>

namespace tp::platform {

// Keeps a pointer to `direct`, not ownership, so the controls must live until close() has cleared
// it and no operation is still using them.
ControlBridge::ControlBridge(Controls& direct, std::unique_ptr<Dispatcher> dispatcher)
    : direct_(&direct), dispatcher_(std::move(dispatcher)) {}

// Closing is final. Tasks still queued find a null pointer and skip their operation, and the
// notify wakes workers in submit(), whose wait also ends on closed_. Both fields change under the
// mutex, so a worker about to wait cannot miss the change.
void ControlBridge::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  direct_ = nullptr;
  finished_.notify_all();
}

bool ControlBridge::submit(const std::shared_ptr<Run>& run, std::function<void(Controls&)> op) {
  if (run->stop_requested()) return false;
  if (dispatcher_->on_owner_thread()) {
    // Window-thread callers (item detail, login) act directly.
    Controls* direct = nullptr;
    {
      std::lock_guard lock(mutex_);
      // Only the pointer is read under the lock. Holding it during op would block other threads
      // that post, and op may itself come back into submit().
      direct = direct_;
    }
    if (direct == nullptr) return false;
    op(*direct);
    return true;
  }

  // Shared between the worker and the queued task, because a stop can end the wait and let the
  // worker return before the task has run.
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // Posting under the lock: close() cannot slip in between the check and
    // the post, so nothing is posted to a window that is going away.
    dispatcher_->post([self = shared_from_this(), run, pending, op = std::move(op)] {
      auto* bridge = self.get();
      Controls* direct = nullptr;
      {
        std::lock_guard lock(bridge->mutex_);
        direct = bridge->direct_;
      }
      // The stop check happens here, on the window thread, so a stop handler
      // that already ran wins over every operation still queued.
      if (direct != nullptr && !run->stop_requested()) op(*direct);
      std::lock_guard lock(bridge->mutex_);
      // Set even when op was skipped, so that the worker is released either way. The flag
      // therefore says that the task is over, not that op ran.
      pending->finished = true;
      bridge->finished_.notify_all();
    });
  }

  std::unique_lock lock(mutex_);
  // The run's token wakes the wait on a stop, so a stopped worker does not hang on a busy window
  // thread. The result is false if the task had not finished by then.
  finished_.wait(lock, run->token(), [&] { return pending->finished || closed_; });
  return pending->finished;
}

void ControlBridge::post(const std::shared_ptr<Run>& run, std::function<void(Controls&)> op) {
  if (run->stop_requested()) return;
  if (dispatcher_->on_owner_thread()) {
    // Already on the owner thread, submit() runs op directly and there is nothing to wait for.
    submit(run, std::move(op));
    return;
  }
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // No Pending and no notify, since nobody waits. Whatever op refers to must stay valid until the
  // window thread gets to it.
  dispatcher_->post([self = shared_from_this(), run, op = std::move(op)] {
    Controls* direct = nullptr;
    {
      std::lock_guard lock(self->mutex_);
      direct = self->direct_;
    }
    // As in submit(): a stop handler that already ran wins.
    if (direct != nullptr && !run->stop_requested()) op(*direct);
  });
}

// The closure takes its own copy of the name, as the other calls here do, because a string_view
// only refers to the caller's memory.
std::string RunControls::text(std::string_view name) {
  return call<std::string>([n = std::string(name)](Controls& c) { return c.text(n); });
}
void RunControls::set_text(std::string_view name, const std::string& text) {
  call<void>([n = std::string(name), text](Controls& c) { c.set_text(n, text); });
}
bool RunControls::checked(std::string_view name) {
  return call<bool>([n = std::string(name)](Controls& c) { return c.checked(n); });
}
int RunControls::combo_index(std::string_view name) {
  // A dropped read answers "nothing selected", like an absent combo.
  auto index = call<std::optional<int>>(
      [n = std::string(name)](Controls& c) { return std::optional<int>(c.combo_index(n)); });
  return index.value_or(-1);
}
bool RunControls::enabled(std::string_view name) {
  return call<bool>([n = std::string(name)](Controls& c) { return c.enabled(n); });
}
void RunControls::set_enabled(std::string_view name, bool on) {
  call<void>([n = std::string(name), on](Controls& c) { c.set_enabled(n, on); });
}
bool RunControls::visible(std::string_view name) {
  return call<bool>([n = std::string(name)](Controls& c) { return c.visible(n); });
}
void RunControls::set_visible(std::string_view name, bool on) {
  call<void>([n = std::string(name), on](Controls& c) { c.set_visible(n, on); });
}
void RunControls::set_picture(std::string_view name, const std::string& bytes) {
  call<void>([n = std::string(name), bytes](Controls& c) { c.set_picture(n, bytes); });
}
void RunControls::set_picture_pixels(std::string_view name, const Picture& picture) {
  // By reference: the caller waits for the operation.
  call<void>([n = std::string(name), &picture](Controls& c) { c.set_picture_pixels(n, picture); });
}
Picture RunControls::prepare_picture(std::string_view name, Picture picture) {
  // On the worker's thread, not marshalled: it touches no control.
  return bridge_->prepare_picture(name, std::move(picture));
}
int RunControls::row_count(std::string_view list) {
  return call<int>([n = std::string(list)](Controls& c) { return c.row_count(n); });
}
int RunControls::append_row(std::string_view list) {
  // The optional tells a dropped call from row 0, which is a real row. The -1 given instead names
  // no row, and by the contract of Controls later writes to such a row are ignored.
  auto row = call<std::optional<int>>(
      [n = std::string(list)](Controls& c) { return std::optional<int>(c.append_row(n)); });
  return row.value_or(-1);
}
std::string RunControls::cell(std::string_view list, int row, int column) {
  return call<std::string>(
      [n = std::string(list), row, column](Controls& c) { return c.cell(n, row, column); });
}
void RunControls::set_cell(std::string_view list, int row, int column, std::string_view text) {
  call<void>([n = std::string(list), row, column, text = std::string(text)](Controls& c) {
    c.set_cell(n, row, column, text);
  });
}
bool RunControls::row_checked(std::string_view list, int row) {
  return call<bool>([n = std::string(list), row](Controls& c) { return c.row_checked(n, row); });
}
void RunControls::set_row_checked(std::string_view list, int row, bool on) {
  call<void>([n = std::string(list), row, on](Controls& c) { c.set_row_checked(n, row, on); });
}
int RunControls::selected_row(std::string_view list) {
  // As in append_row(), a dropped read must not look like a selection of row 0.
  auto row = call<std::optional<int>>(
      [n = std::string(list)](Controls& c) { return std::optional<int>(c.selected_row(n)); });
  return row.value_or(-1);
}
void RunControls::clear_rows(std::string_view list) {
  call<void>([n = std::string(list)](Controls& c) { c.clear_rows(n); });
}
int RunControls::column_width(std::string_view list, int column) {
  return call<int>([n = std::string(list), column](Controls& c) { return c.column_width(n, column); });
}
void RunControls::set_column_width(std::string_view list, int column, int width) {
  call<void>([n = std::string(list), column, width](Controls& c) {
    c.set_column_width(n, column, width);
  });
}
void RunControls::set_cell_tip(std::string_view list, int row, int column, std::string_view text) {
  call<void>([n = std::string(list), row, column, text = std::string(text)](Controls& c) {
    c.set_cell_tip(n, row, column, text);
  });
}
void RunControls::set_row_muted(std::string_view list, int row, bool on) {
  call<void>([n = std::string(list), row, on](Controls& c) { c.set_row_muted(n, row, on); });
}
void RunControls::set_status(int part, const std::string& text) {
  call<void>([part, text](Controls& c) { c.set_status(part, text); });
}
// The whole of `ops` travels as one closure, so its steps run back to back in a single task. It
// should work through the Controls it is handed, which is the one the closure receives.
void RunControls::atomically(const std::function<void(Controls&)>& ops) {
  call<void>([ops](Controls& c) { ops(c); });
}
// Replaces the base version, which would go through atomically() and wait. It posts through the
// same dispatcher as submit(), and a closed bridge or stopped run drops `ops` without telling the
// caller.
void RunControls::post_atomically(std::function<void(Controls&)> ops) {
  bridge_->post(run_, std::move(ops));
}

}  // namespace tp::platform

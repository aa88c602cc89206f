// Carries a worker's control operations over to the window thread.
//
// The window thread owns the real controls. A worker posts each operation and
// waits; the window thread checks the worker's stop token inside the posted
// operation, so once the stop handler has run nothing later of that run takes
// effect. Closing the window wakes every waiting worker; the window thread
// itself never waits for a worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "controls/controls.h"
#include "platform/run.h"

namespace tp::platform {

// Readies a picture for the box `name` on the caller's thread (decodes and
// scales it), so that the window thread only copies what it shows. Must not
// touch the controls.
using PicturePreparer = std::function<Picture(std::string_view name, Picture picture)>;

// The window thread's event queue.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual bool on_owner_thread() const = 0;
  // Queues `task` for the owner thread. Never blocks.
  virtual void post(std::function<void()> task) = 0;
};

class ControlBridge : public std::enable_shared_from_this<ControlBridge> {
 public:
  // Create with std::make_shared: queued operations keep the bridge alive.
  // `direct` performs operations on the window thread; both must stay valid
  // until close().
  ControlBridge(Controls& direct, std::unique_ptr<Dispatcher> dispatcher);

  // Window thread, before the controls go away: later operations are dropped
  // and every waiting worker returns with default values.
  void close();

  // Set before any worker runs; without one, pictures go to the window as they are.
  void set_picture_preparer(PicturePreparer preparer) { preparer_ = std::move(preparer); }
  Picture prepare_picture(std::string_view name, Picture picture) const {
    return preparer_ ? preparer_(name, std::move(picture)) : picture;
  }

  // Runs `op` on the window thread for `run` and returns its result, or T{}
  // when the run is stopped or the window closed before it took effect.
  template <class T>
  T call(const std::shared_ptr<Run>& run, std::function<T(Controls&)> op);

  // Queues `op` for the window thread for `run` and returns at once; it runs
  // after the run's earlier operations, and not at all once the run is
  // stopped or the window closed.
  void post(const std::shared_ptr<Run>& run, std::function<void(Controls&)> op);

 private:
  struct Pending {
    bool finished = false;
  };
  bool submit(const std::shared_ptr<Run>& run, std::function<void(Controls&)> op);

  Controls* direct_;
  std::unique_ptr<Dispatcher> dispatcher_;
  PicturePreparer preparer_;
  mutable std::mutex mutex_;
  std::condition_variable_any finished_;
  bool closed_ = false;
};

template <class T>
T ControlBridge::call(const std::shared_ptr<Run>& run, std::function<T(Controls&)> op) {
  if constexpr (std::is_void_v<T>) {
    submit(run, std::move(op));
  } else {
    auto result = std::make_shared<std::optional<T>>();
    submit(run, [result, op = std::move(op)](Controls& c) { *result = op(c); });
    // submit() returned: either the op ran (result set) or it never will.
    if (*result) return std::move(**result);
    return T{};
  }
}

// The controls as one worker run sees them.
class RunControls final : public Controls {
 public:
  RunControls(std::shared_ptr<ControlBridge> bridge, std::shared_ptr<Run> run)
      : bridge_(std::move(bridge)), run_(std::move(run)) {}

  std::string text(std::string_view name) override;
  void set_text(std::string_view name, const std::string& text) override;
  bool checked(std::string_view name) override;
  int combo_index(std::string_view name) override;
  bool enabled(std::string_view name) override;
  void set_enabled(std::string_view name, bool on) override;
  bool visible(std::string_view name) override;
  void set_visible(std::string_view name, bool on) override;
  void set_picture(std::string_view name, const std::string& bytes) override;
  void set_picture_pixels(std::string_view name, const Picture& picture) override;
  Picture prepare_picture(std::string_view name, Picture picture) override;
  int row_count(std::string_view list) override;
  int append_row(std::string_view list) override;
  std::string cell(std::string_view list, int row, int column) override;
  void set_cell(std::string_view list, int row, int column, std::string_view text) override;
  bool row_checked(std::string_view list, int row) override;
  void set_row_checked(std::string_view list, int row, bool on) override;
  int selected_row(std::string_view list) override;
  void clear_rows(std::string_view list) override;
  int column_width(std::string_view list, int column) override;
  void set_column_width(std::string_view list, int column, int width) override;
  void set_cell_tip(std::string_view list, int row, int column, std::string_view text) override;
  void set_row_muted(std::string_view list, int row, bool on) override;
  void set_status(int part, const std::string& text) override;
  void atomically(const std::function<void(Controls&)>& ops) override;
  void post_atomically(std::function<void(Controls&)> ops) override;

 private:
  template <class T>
  T call(std::function<T(Controls&)> op) {
    return bridge_->call<T>(run_, std::move(op));
  }
  std::shared_ptr<ControlBridge> bridge_;
  std::shared_ptr<Run> run_;
};

}  // namespace tp::platform

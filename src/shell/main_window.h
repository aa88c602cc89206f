#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "controls/controls.h"
#include "controls/marshal.h"
#include "platform/shell_open.h"
#include "shell/workers.h"
#include "site/site_settings.h"

namespace tp::platform::qt {
class QtControls;
}

namespace tp::shell {

// What the main window runs but does not own.
struct MainWindowHooks {
  WorkerBody collect;  // body of the collection worker
  WorkerBody apply;    // body of the auto-apply worker
  WindowHandler show_item_detail;  // left click in the list
  WindowHandler account_login;     // the login group's button
  platform::OpenAction open;  // the shell's open action; default: the desktop's browser
  std::string home_page_url = site::built_in_settings().home_page_url;  // opened when the window closes
};

class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowHooks hooks = {});
  ~MainWindow() override;

  // The window thread's controls.
  platform::Controls& controls();
  QWidget* control(std::string_view name) const;
  bool collect_running() const { return collect_->running(); }
  bool apply_running() const { return apply_->running(); }
  bool detail_running() const { return detail_->running(); }
  bool login_running() const { return login_->running(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void connect_handlers();
  void on_created();
  void on_sort_radio(const char* radio);
  void on_page_limit_focus_lost();
  void on_interval_focus_lost();
  void on_select_all();
  void on_detail_link();
  void about_to_destroy();
  void open_address(const std::string& gbk_address);

  MainWindowHooks hooks_;
  std::unique_ptr<platform::qt::QtControls> controls_;
  std::shared_ptr<platform::ControlBridge> bridge_;
  std::unique_ptr<Worker> collect_;
  std::unique_ptr<Worker> apply_;
  std::unique_ptr<WindowTask> detail_;
  std::unique_ptr<WindowTask> login_;
  bool destroyed_ = false;
};

// Opens a web address in the desktop's default browser.
void open_in_desktop_browser(const std::string& utf8_address);

}  // namespace tp::shell

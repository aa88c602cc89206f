#include "shell/main_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include "toolkit/qt_controls.h"
#include "toolkit/qt_dispatcher.h"
#include "toolkit/item_list_view.h"
#include "toolkit/line_edit.h"
#include "toolkit/link_label.h"
#include "site/site_settings.h"
#include "shell/trust_notices.h"
#include "shell/window_layout.h"
#include "codepage/codepage.h"
#include "codepage/gbk_literal.h"
#include "web/text/number_text.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::shell {

using codepage::gbk;
using web::text_to_int;

namespace {

namespace texts = site::texts;

const WorkerTexts collect_texts{names::collect_button, texts::collect_start, texts::collect_stop, texts::collecting,
                                texts::collected};
const WorkerTexts apply_texts{names::apply_button, texts::apply_start, texts::apply_stop, texts::applying,
                              texts::applied};

}  // namespace

void open_in_desktop_browser(const std::string& utf8_address) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(utf8_address)));
}

MainWindow::MainWindow(MainWindowHooks hooks) : hooks_(std::move(hooks)) {
  // Filled in here so that open_address() can call the hook without testing it.
  if (!hooks_.open) hooks_.open = open_in_desktop_browser;
  setAttribute(Qt::WA_DeleteOnClose);
  const WindowTable& table = main_window_table;
  controls_ = std::make_unique<platform::qt::QtControls>(this, table);
  setFixedSize(table.client_width, table.client_height);
  move(table.x, table.y);
  // The bridge refers to *controls_, so the controls must be built before it and stay until it is
  // closed.
  bridge_ = std::make_shared<platform::ControlBridge>(
      *controls_, std::make_unique<platform::qt::QtDispatcher>(this));
  bridge_->set_picture_preparer(controls_->picture_preparer());
  collect_ = std::make_unique<Worker>(bridge_, *controls_, collect_texts, hooks_.collect);
  apply_ = std::make_unique<Worker>(bridge_, *controls_, apply_texts, hooks_.apply);
  detail_ = std::make_unique<WindowTask>(bridge_);
  login_ = std::make_unique<WindowTask>(bridge_);
  // The handlers dereference the workers and tasks, so those are made first.
  connect_handlers();
  on_created();
}

MainWindow::~MainWindow() {
  // Does nothing after a normal close, but a window deleted without a close event still has to
  // stop its workers here, while the members exist.
  about_to_destroy();
  // The children outlive this body (they go in ~QWidget) and may still emit,
  // e.g. a focus loss while the window hides; the controls are gone by then.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

platform::Controls& MainWindow::controls() { return *controls_; }

QWidget* MainWindow::control(std::string_view name) const { return controls_->widget(name); }

void MainWindow::connect_handlers() {
  auto button = [&](const char* name) { return qobject_cast<QAbstractButton*>(control(name)); };
  // A refused certificate ends its request as no answer; the member is told
  // why, over the status bar's parts for a while.
  if (auto* status_bar = qobject_cast<QStatusBar*>(control(names::status_bar))) {
    connect(&trust_notices(), &TrustNotices::refused, status_bar,
            [status_bar](const QString& why) { status_bar->showMessage(why, trust_notice_ms); });
  }
  connect(button(names::clear_button), &QAbstractButton::clicked, this,
          [this] { controls_->clear_rows(names::item_list); });
  for (const SortRow& row : sort_rows) {
    connect(button(row.radio), &QAbstractButton::clicked, this,
            [this, radio = row.radio] { on_sort_radio(radio); });
  }
  connect(static_cast<platform::qt::LineEdit*>(control(names::page_limit_edit)),
          &platform::qt::LineEdit::focusLost, this, [this] { on_page_limit_focus_lost(); });
  connect(static_cast<platform::qt::LineEdit*>(control(names::interval_edit)),
          &platform::qt::LineEdit::focusLost, this, [this] { on_interval_focus_lost(); });
  connect(button(names::select_all_button), &QAbstractButton::clicked, this,
          [this] { on_select_all(); });
  connect(button(names::collect_button), &QAbstractButton::clicked, this,
          [this] { collect_->on_button(); });
  connect(button(names::apply_button), &QAbstractButton::clicked, this,
          [this] { apply_->on_button(); });
  connect(static_cast<platform::qt::LinkLabel*>(control(names::detail_link)),
          &platform::qt::LinkLabel::pressed, this, [this] { on_detail_link(); });
  connect(static_cast<platform::qt::ItemListView*>(control(names::item_list)),
          &platform::qt::ItemListView::leftClicked, this, [this] {
            if (hooks_.show_item_detail) detail_->start(hooks_.show_item_detail(*controls_));
          });
  connect(button(names::login_button), &QAbstractButton::clicked, this, [this] {
    if (hooks_.account_login) login_->start(hooks_.account_login(*controls_));
  });
}

void MainWindow::on_created() {
  // Only the combo of the sort radio the window's table checks stays enabled.
  for (const SortRow& row : sort_rows) {
    if (!controls_->checked(row.radio)) controls_->set_enabled(row.combo, false);
    // A sort radio has no caption; its combo's choice says what it sorts by.
    controls_->name_after(row.radio, row.combo);
  }
}

void MainWindow::on_sort_radio(const char* radio) {
  // A click that leaves the radio unchecked changes no combo; otherwise its own combo is enabled
  // and the others are disabled.
  if (!controls_->checked(radio)) return;
  for (const SortRow& row : sort_rows) {
    controls_->set_enabled(row.combo, std::string_view(row.radio) == radio);
  }
}

void MainWindow::on_page_limit_focus_lost() {
  const char* edit = names::page_limit_edit;
  // Both tests use the number read here, not the corrected text. A number within the limits leaves
  // the text as typed.
  const int pages = text_to_int(controls_->text(edit));
  if (pages < site::min_page_limit) controls_->set_text(edit, web::int_to_text(site::min_page_limit));
  if (pages > site::max_page_limit) controls_->set_text(edit, web::int_to_text(site::max_page_limit));
}

void MainWindow::on_interval_focus_lost() {
  const char* edit = names::interval_edit;
  // There is a lower bound but no upper one: a longer interval stays as entered.
  if (text_to_int(controls_->text(edit)) < site::min_interval_ms) {
    controls_->set_text(edit, web::int_to_text(site::min_interval_ms));
  }
}

void MainWindow::on_select_all() {
  // The caption decides, not the rows' states.
  const char* button = names::select_all_button;
  // Texts read back are GBK, so the literal is converted before comparing. With select_all
  // showing, the rows get checked and the caption becomes select_none; the next click reverses
  // both. The caption flips even when the list is empty.
  const bool check = controls_->text(button) == gbk(texts::select_all);
  controls_->set_text(button, gbk(check ? texts::select_none : texts::select_all));
  const int n = controls_->row_count(names::item_list);
  for (int row = 0; row < n; ++row) controls_->set_row_checked(names::item_list, row, check);
}

void MainWindow::on_detail_link() { open_address(controls_->text(names::item_address)); }

void MainWindow::open_address(const std::string& gbk_address) {
  // The address comes from a page of the site: only a web address is handed
  // to the desktop, since anything else could start a program.
  const std::string address = codepage::gbk_to_utf8(gbk_address);
  if (platform::is_web_address(address)) hooks_.open(address);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Done before the event is accepted, because WA_DeleteOnClose then has the window deleted.
  about_to_destroy();
  event->accept();
}

void MainWindow::about_to_destroy() {
  // A close is followed by the destructor, which calls this again; without the flag the home page
  // would open twice.
  if (destroyed_) return;
  destroyed_ = true;
  apply_->stop();
  collect_->stop();
  detail_->stop();
  login_->stop();
  // From here on no worker operation reaches the widgets, and workers
  // waiting for one return at once.
  bridge_->close();
  // open_address() expects GBK, so the UTF-8 setting is converted first and passes the same web
  // address test as a link from the site.
  open_address(codepage::utf8_to_gbk(hooks_.home_page_url));
}

}  // namespace tp::shell

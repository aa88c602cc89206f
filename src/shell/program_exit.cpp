#include "shell/program_exit.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "platform/run.h"

namespace tp::shell {

bool close_windows_and_wait_for_workers(std::chrono::milliseconds grace) {
  // Windows closed by the member are queued for deletion; the rest go here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A window may own another (a dialog): each is deleted only if still there.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) windows.append(window);
  for (const QPointer<QWidget>& window : windows) delete window.data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // A stopped request ends at once, but one whose answer has just come may
  // still be writing its cookies into the store.
  return platform::LiveWorkers::wait_all(grace);
}

}  // namespace tp::shell

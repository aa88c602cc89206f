/*
 * Queues tasks on the event loop of a Qt object's thread; the constructing thread counts as owner,
 * so construct it on that thread.
 */
#include "toolkit/qt_dispatcher.h"

#include <QMetaObject>

namespace tp::platform::qt {

QtDispatcher::QtDispatcher(QObject* context)
    : context_(context), owner_(std::this_thread::get_id()) {}

bool QtDispatcher::on_owner_thread() const { return std::this_thread::get_id() == owner_; }

void QtDispatcher::post(std::function<void()> task) {
  QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace tp::platform::qt

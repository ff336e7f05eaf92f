#include "platform/qt/qt_dispatcher.h"

#include <QThread>

namespace corvane::platform {

QtDispatcher::QtDispatcher() : receiver_(std::make_unique<QObject>()) {}

QtDispatcher::~QtDispatcher() = default;

void QtDispatcher::Invoke(std::function<void()> step) {
    // A blocking queued call from the UI thread would wait for itself; run it in place instead.
    if (IsUiThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(
        receiver_.get(), [&step] { step(); }, Qt::BlockingQueuedConnection);
}

void QtDispatcher::Post(std::function<void()> step) {
    QMetaObject::invokeMethod(receiver_.get(), std::move(step), Qt::QueuedConnection);
}

bool QtDispatcher::IsUiThread() const {
    return QThread::currentThread() == receiver_->thread();
}

}  // namespace corvane::platform

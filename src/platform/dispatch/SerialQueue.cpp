/*
 * Work reaches the thread as queued calls on a worker object living there, so its event loop runs
 * them one at a time in posting order. The destructor posts its quit the same way, and runOnMain
 * does likewise with the application object as target.
 */
#include "platform/dispatch/SerialQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

namespace corvanel {

SerialQueue::SerialQueue(const QString& label) : label_(label), thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(label);
    // Created without a parent, since Qt refuses to move an object that has one; the finished
    // connection below frees it instead.
    worker_ = new QObject;
    worker_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

SerialQueue::~SerialQueue() {
    // Queued work runs first: quit is queued behind it.
    QMetaObject::invokeMethod(worker_, [t = thread_.get()] { t->quit(); }, Qt::QueuedConnection);
    thread_->wait();
}

void SerialQueue::async(std::function<void()> work) {
    if (!work)
        return;
    QMetaObject::invokeMethod(worker_, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& work) {
    if (!work)
        return;
    // Waiting for our own thread would deadlock.
    if (isCurrent()) {
        work();
        return;
    }
    QSemaphore done;
    // The captures by reference hold because acquire() keeps this frame alive until the work has
    // returned.
    QMetaObject::invokeMethod(
        worker_,
        [&] {
            work();
            done.release();
        },
        Qt::QueuedConnection);
    done.acquire();
}

bool SerialQueue::isCurrent() const { return QThread::currentThread() == thread_.get(); }

void runOnMain(std::function<void()> work) {
    // Without an application object the work is dropped, not run in place.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !work)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace corvanel

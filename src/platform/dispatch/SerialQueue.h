#pragma once

#include <QString>
#include <functional>
#include <memory>

class QThread;
class QObject;

namespace corvanel {

// One worker thread that runs submitted work in FIFO order, named by its
// label ("com.corvanel.fade", ...). Work still queued when the queue is
// destroyed runs before the thread ends.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it; called from the queue itself,
    // runs it in place.
    void sync(const std::function<void()>& work);
    bool isCurrent() const;
    // An object living on the queue's thread, for timers and queued calls
    // that are to run there.
    QObject* context() const { return worker_; }

private:
    QString label_;
    std::unique_ptr<QThread> thread_;
    QObject* worker_ = nullptr;
};

// Runs `work` on the main thread's event loop (queued, also when called there).
void runOnMain(std::function<void()> work);
bool isMainThread();

}  // namespace corvanel

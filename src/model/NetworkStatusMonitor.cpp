/*
 * Keeps three network flags current from a path monitor and tells listeners about changes. Each
 * path update is queued to the object's own thread, where apply() stores the flags, emits the
 * signals and, when the offline state flips, posts a notification. Queued delivery needs a running
 * event loop on that thread.
 */
#include "model/NetworkStatusMonitor.h"

#include "platform/net/NetworkPathMonitor.h"
#include "platform/notify/NotificationCenter.h"

#include <QPointer>

namespace corvanel {
namespace {
// Function-local, so the holder is constructed on first use, whichever caller comes first.
std::unique_ptr<NetworkStatusMonitor>& sharedInstance() {
    static std::unique_ptr<NetworkStatusMonitor> instance;
    return instance;
}
}  // namespace

NetworkStatusMonitor::NetworkStatusMonitor(std::unique_ptr<NetworkPathMonitor> monitor, QObject* parent)
    : QObject(parent), monitor_(std::move(monitor)) {
    if (!monitor_)
        monitor_ = std::make_unique<SystemNetworkPathMonitor>();
    // Updates may arrive on any thread: the flags change only on this
    // object's thread, and not at all once it is gone.
    QPointer<NetworkStatusMonitor> self(this);
    monitor_->start([self](const NetworkPath& path) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, path] {
                if (self)
                    self->apply(path);
            },
            Qt::QueuedConnection);
    });
}

NetworkStatusMonitor::~NetworkStatusMonitor() = default;

NetworkStatusMonitor& NetworkStatusMonitor::shared() {
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<NetworkStatusMonitor>();
    return *instance;
}

// Destroys the previous instance, so references obtained earlier from shared() dangle afterwards.
void NetworkStatusMonitor::setShared(std::unique_ptr<NetworkStatusMonitor> monitor) {
    sharedInstance() = std::move(monitor);
}

void NetworkStatusMonitor::apply(const NetworkPath& path) {
    const bool offline = !path.satisfied;
    // The flag starts false: a first satisfied path announces nothing, a first unsatisfied one
    // does.
    if (offline != isOffline_) {
        // Stored before the signal so that slots calling isOffline() read the new value; the other
        // two flags still hold the previous update's values then.
        isOffline_ = offline;
        Q_EMIT isOfflineChanged(offline);
        NotificationCenter::defaultCenter().post(kOfflineDidChangeNotification, this, {{kIsOfflineKey, offline}});
    }
    isExpensive_ = path.expensive;
    Q_EMIT isExpensiveChanged(path.expensive);
    isConstrained_ = path.constrained;
    Q_EMIT isConstrainedChanged(path.constrained);
}

}  // namespace corvanel

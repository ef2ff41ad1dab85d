/*
 * Keeps the list of toasts and the timers that end them. A call to show() or dismiss() is queued
 * to the manager's thread, where append() and remove() alone change the list and the timer table
 * and then signal the change. An expiring timer takes the same road through dismiss(), so each
 * toast leaves by one path.
 */
#include "model/ToastManager.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"

#include <QPointer>
#include <cmath>

namespace corvanel {
namespace {
std::unique_ptr<ToastManager>& sharedInstance() {
    static std::unique_ptr<ToastManager> instance;
    return instance;
}

// Queues `work` on the manager's thread; dropped when the manager is gone first.
template <class Fn>
void later(ToastManager* manager, Fn&& work) {
    // The manager is the call's context object, so Qt discards the queued work when the manager is
    // destroyed.
    QMetaObject::invokeMethod(manager, std::forward<Fn>(work), Qt::QueuedConnection);
}
}  // namespace

ToastManager::ToastManager(QObject* parent) : QObject(parent) {}

ToastManager::~ToastManager() {
    for (const auto& timer : std::as_const(displayTimers_))
        timer->cancel();
}

ToastManager& ToastManager::shared() {
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<ToastManager>();
    return *instance;
}

void ToastManager::setShared(std::unique_ptr<ToastManager> manager) { sharedInstance() = std::move(manager); }

void ToastManager::show(ToastType type, const QString& message, double duration) {
    const ToastItem item{QUuid::createUuid(), type, message, std::isfinite(duration) ? duration : kDefaultDuration};
    later(this, [this, item] { append(item); });
}

void ToastManager::dismiss(const QUuid& id) {
    later(this, [this, id] { remove(id); });
}

void ToastManager::append(const ToastItem& item) {
    toasts_.append(item);
    Q_EMIT toastsChanged();
    QPointer<ToastManager> self(this);
    const QUuid id = item.id;
    auto timer =
        std::make_shared<TimerHandle>(Clock::shared().schedule(item.duration + kRemovalGrace, this, [self, id] {
            // Calling dismiss() queues the removal, so remove() does not cancel this timer from
            // inside its own callback.
            if (self)
                self->dismiss(id);
        }));
    displayTimers_.insert(id, timer);
}

void ToastManager::remove(const QUuid& id) {
    // An id already removed yields a null handle here, so a second dismissal is harmless.
    if (const auto timer = displayTimers_.take(id))
        timer->cancel();
    toasts_.removeIf([&id](const ToastItem& t) { return t.id == id; });
    Q_EMIT toastsChanged();
}

}  // namespace corvanel

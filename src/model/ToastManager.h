#pragma once

#include "model/ToastItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <memory>

namespace corvanel {

class TimerHandle;

// The toasts on screen, oldest first. Each is removed by its own timer
// `duration` + 0.3 s after it appeared; the overlay view draws them.
// show() and dismiss() may be called from any thread: they only queue work
// on the main thread, where the list lives.
class ToastManager : public QObject {
    Q_OBJECT
public:
    static constexpr double kDefaultDuration = 3.0;
    static constexpr double kRemovalGrace = 0.3;

    explicit ToastManager(QObject* parent = nullptr);
    ~ToastManager() override;

    static ToastManager& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<ToastManager> manager);

    const QList<ToastItem>& toasts() const { return toasts_; }

    // Raises a toast; it appears once the main thread's event loop turns.
    // A duration that is not finite counts as the default.
    void show(ToastType type, const QString& message, double duration = kDefaultDuration);
    // Takes a toast down before its time.
    void dismiss(const QUuid& id);

Q_SIGNALS:
    // Sent after every change of the list, also one that removed nothing.
    void toastsChanged();

private:
    void append(const ToastItem& item);
    void remove(const QUuid& id);

    QList<ToastItem> toasts_;
    QHash<QUuid, std::shared_ptr<TimerHandle>> displayTimers_;
};

}  // namespace corvanel

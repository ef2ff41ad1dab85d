/*
 * Holds the expand flag of the mini bar together with a retract delay, a scheduler and a
 * generation counter. The flag starts false and is readable as a Qt property.
 */
#pragma once

#include <QObject>
#include <functional>

namespace corvanel {

class UserDefaults;

// The DJ mini bar's automatic expand and retract. Main thread.
class DJAutopopController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shouldExpand READ shouldExpand NOTIFY shouldExpandChanged)
public:
    // Runs an action after a delay in seconds.
    using Scheduler = std::function<void(double, std::function<void()>)>;

    // Only stores its arguments: no timer starts and the scheduler is not called here.
    DJAutopopController(double retractDelay, UserDefaults* defaults, Scheduler scheduleRetract,
                        QObject* parent = nullptr)
        : QObject(parent), retractDelay_(retractDelay), defaults_(defaults), scheduleRetract_(std::move(scheduleRetract)) {}

    bool shouldExpand() const { return shouldExpand_; }
    double retractDelay() const { return retractDelay_; }
    UserDefaults* defaults() const { return defaults_; }
    quint64 generation() const { return generation_; }

Q_SIGNALS:
    void shouldExpandChanged(bool expand);

private:
    bool shouldExpand_ = false;
    double retractDelay_;
    // Held as a plain pointer and not deleted by this class, so the object must outlive its use
    // through defaults().
    UserDefaults* defaults_;
    Scheduler scheduleRetract_;
    quint64 generation_ = 0;
};

}  // namespace corvanel

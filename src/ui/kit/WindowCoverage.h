#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QWidget;

namespace corvanel {

// Which of the program's windows another window covers whole, as the X
// server reports it (visibility events on each top-level window, selected as
// it is shown). Animations ask FrameTicker::isOnScreen, which consults this:
// a covered window draws nothing until it is uncovered and exposed again.
// Without X (or under a compositor, which reports every window unobscured)
// no window is ever taken as covered. Main thread.
class WindowCoverage : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static WindowCoverage& shared();

    bool isCovered(const QWidget* window) const;

Q_SIGNALS:
    // A window became covered or uncovered.
    void coverageChanged(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    WindowCoverage();
    ~WindowCoverage() override;
    void watch(QWidget* window);

    void* connection_ = nullptr;  // xcb_connection_t
    QHash<quint32, QPointer<QWidget>> watched_;
    QSet<quint32> covered_;
};

}  // namespace corvanel

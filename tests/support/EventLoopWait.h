#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace corvanel::test {

// Runs the event loop until `done` holds (work handed to the main thread by
// queues and engines arrives this way). The deadline only keeps a broken
// test from hanging; it is not a timing expectation.
inline bool runEventsUntil(const std::function<bool()>& done, int safetyMilliseconds = 20000) {
    QDeadlineTimer deadline(safetyMilliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Turn the loop, waking at least every few milliseconds to look again.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs everything already posted to the main thread.
inline void drainEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace corvanel::test

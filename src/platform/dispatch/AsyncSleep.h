#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>

namespace corvanel {

// Suspends the calling coroutine for `seconds` on Clock::shared() (a fake
// clock in tests), without blocking the thread's event loop. Gives true when
// the time has passed, false as soon as `token` is cancelled (checked every
// 100 ms of real time). Zero, negative or non-finite waits end at once.
QCoro::Task<bool> sleepFor(double seconds, CancellationToken token = {});

}  // namespace corvanel

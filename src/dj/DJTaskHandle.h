#pragma once

#include "platform/dispatch/Cancellation.h"

namespace corvanel {

// The handle of a running asynchronous DJ task: whoever holds it can cancel it.
struct DJTaskHandle {
    CancellationToken token;
    void cancel() const { token.cancel(); }
    bool isCancelled() const { return token.isCancelled(); }
};

}  // namespace corvanel

#pragma once

#include "ai/AIError.h"
#include "platform/dispatch/AsyncStream.h"

#include <exception>

namespace corvanel {

// Ends a stream's producer after its run: a run that did not fail, or was
// cancelled, finishes quietly; a failed one fails with the error `rethrow`
// turns its failure into (it rethrows, as the person should read it).
template <typename T, typename Rethrow>
void endStream(AsyncStreamProducer<T>& producer, const CancellationToken& token, const std::exception_ptr& failure,
               Rethrow&& rethrow) {
    if (!failure || isCancellation(failure) || token.isCancelled()) {
        producer.finish();
        return;
    }
    try {
        rethrow(failure);
    } catch (...) {
        producer.fail(std::current_exception());
    }
}

}  // namespace corvanel

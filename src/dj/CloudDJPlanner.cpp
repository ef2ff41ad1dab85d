/*
 * Keeps the transport, cache and model name for the getters, while plan() ends each call with an
 * exception.
 */
#include "dj/CloudDJPlanner.h"

#include "ai/CloudTransport.h"
#include "dj/DJSongUnderstandingCache.h"
#include "platform/dispatch/CancellationError.h"

#include <stdexcept>

namespace corvanel {

CloudDJPlanner::CloudDJPlanner(std::shared_ptr<CloudTransport> transport,
                               std::shared_ptr<DJSongUnderstandingCache> cache, QString providerModel)
    : transport_(std::move(transport)), understandingCache_(std::move(cache)), providerModel_(std::move(providerModel)) {}

CloudDJPlanner::~CloudDJPlanner() = default;

QCoro::Task<QList<DJPlanTrack>> CloudDJPlanner::plan(DJSessionConfig, QString, CancellationToken token) {
    // Tested first, so a cancelled caller gets CancellationError instead of the runtime error.
    if (token.isCancelled())
        throw CancellationError();
    throw std::runtime_error("Cloud DJ planning is not available.");
    // Never reached, but it makes plan() a coroutine, so the exceptions surface when the task is
    // awaited.
    co_return {};
}

}  // namespace corvanel

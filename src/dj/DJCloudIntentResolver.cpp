/*
 * Answers each cloud intent request with an error, while keeping the transport it was built with.
 */
#include "dj/DJCloudIntentResolver.h"

#include "ai/CloudTransport.h"
#include "platform/dispatch/CancellationError.h"

#include <stdexcept>

namespace corvanel {

DJCloudIntentResolver::DJCloudIntentResolver(std::shared_ptr<CloudTransport> transport)
    : transport_(std::move(transport)) {}

DJCloudIntentResolver::~DJCloudIntentResolver() = default;

QCoro::Task<std::optional<DJIntent>> DJCloudIntentResolver::resolve(QString, CancellationToken token) {
    // Tested first, so a cancelled request ends in CancellationError and not in the runtime error
    // below.
    if (token.isCancelled())
        throw CancellationError();
    // The co_return after this is never reached, but it makes the function a coroutine: the
    // exceptions travel in the task and surface when it is awaited.
    throw std::runtime_error("Cloud intent resolution is not available.");
    co_return std::nullopt;
}

}  // namespace corvanel

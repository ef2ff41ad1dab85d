#pragma once

#include "dj/DJIntent.h"
#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace corvanel {

// Turns a typed request into an intent through a cloud language model.
class DJCloudIntentResolving {
public:
    virtual ~DJCloudIntentResolving() = default;
    // None when the model gives no intent; throws on failure.
    virtual QCoro::Task<std::optional<DJIntent>> resolve(QString request, CancellationToken token) = 0;
};

}  // namespace corvanel

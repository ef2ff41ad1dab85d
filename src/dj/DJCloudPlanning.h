#pragma once

#include "dj/DJPlanTrack.h"
#include "dj/DJSessionConfig.h"
#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace corvanel {

// A planner that asks a cloud language model for the next tracks.
class DJCloudPlanning {
public:
    virtual ~DJCloudPlanning() = default;
    // Throws when no plan can be had; CancellationError once `token` is cancelled.
    virtual QCoro::Task<QList<DJPlanTrack>> plan(DJSessionConfig config, QString candidates,
                                                 CancellationToken token) = 0;
};

}  // namespace corvanel

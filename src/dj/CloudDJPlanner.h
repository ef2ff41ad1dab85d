#pragma once

#include "dj/DJCloudPlanning.h"

#include <memory>

namespace corvanel {

class CloudTransport;
class DJSongUnderstandingCache;

// The cloud planner over the configured transport.
class CloudDJPlanner final : public DJCloudPlanning {
public:
    CloudDJPlanner(std::shared_ptr<CloudTransport> transport, std::shared_ptr<DJSongUnderstandingCache> cache,
                   QString providerModel);
    ~CloudDJPlanner() override;

    const std::shared_ptr<CloudTransport>& transport() const { return transport_; }
    const std::shared_ptr<DJSongUnderstandingCache>& understandingCache() const { return understandingCache_; }
    const QString& providerModel() const { return providerModel_; }

    // The planning conversation is not part of the program: this says so.
    QCoro::Task<QList<DJPlanTrack>> plan(DJSessionConfig config, QString candidates, CancellationToken token) override;

private:
    std::shared_ptr<CloudTransport> transport_;
    std::shared_ptr<DJSongUnderstandingCache> understandingCache_;
    QString providerModel_;
};

}  // namespace corvanel

#pragma once

#include "dj/DJCloudIntentResolving.h"

#include <memory>

namespace corvanel {

class CloudTransport;

// The cloud intent resolver over the configured transport.
class DJCloudIntentResolver final : public DJCloudIntentResolving {
public:
    explicit DJCloudIntentResolver(std::shared_ptr<CloudTransport> transport);
    ~DJCloudIntentResolver() override;
    const std::shared_ptr<CloudTransport>& transport() const { return transport_; }
    // The resolving conversation is not part of the program: this says so.
    QCoro::Task<std::optional<DJIntent>> resolve(QString request, CancellationToken token) override;

private:
    std::shared_ptr<CloudTransport> transport_;
};

}  // namespace corvanel

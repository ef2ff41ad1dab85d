#pragma once

#include <functional>
#include <memory>

namespace corvanel {

class DJCloudIntentResolving;

// Turns a typed request into an intent, locally or through the cloud.
struct DJIntentResolver {
    double timeout = 0;  // seconds
    // Main thread; none when no cloud model is configured.
    std::function<std::shared_ptr<DJCloudIntentResolving>()> cloudFactory;
};

}  // namespace corvanel

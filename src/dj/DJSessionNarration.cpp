#include "dj/DJSessionNarration.h"

#include "dj/DJNarrationEngine.h"

namespace corvanel {

DJSessionNarration::DJSessionNarration(DJNarrationEngine* engine, UserDefaults* briefDefaults)
    : engine_(engine), briefDefaults_(briefDefaults) {}

DJSessionNarration::~DJSessionNarration() {
    // A brief nobody will hear is not worth paying for.
    if (pendingBriefDelivery_)
        pendingBriefDelivery_->cancel();
}

void DJSessionNarration::setPendingBriefDelivery(std::optional<DJTaskHandle> handle) {
    pendingBriefDelivery_ = std::move(handle);
}

}  // namespace corvanel

#pragma once

#include "dj/DJTaskHandle.h"

#include <QPointer>
#include <optional>

namespace corvanel {

class DJNarrationEngine;
class UserDefaults;

// What the session says: the narrator it speaks through (not owned), where the
// brief's settings live, and the brief being delivered. Going away cancels
// that brief: nobody will hear it, and it may be a paid request.
class DJSessionNarration {
public:
    DJSessionNarration(DJNarrationEngine* engine, UserDefaults* briefDefaults);
    ~DJSessionNarration();
    DJSessionNarration(const DJSessionNarration&) = delete;
    DJSessionNarration& operator=(const DJSessionNarration&) = delete;

    DJNarrationEngine* engine() const { return engine_; }
    UserDefaults* briefDefaults() const { return briefDefaults_; }
    const std::optional<DJTaskHandle>& pendingBriefDelivery() const { return pendingBriefDelivery_; }
    void setPendingBriefDelivery(std::optional<DJTaskHandle> handle);

private:
    QPointer<DJNarrationEngine> engine_;
    UserDefaults* briefDefaults_;
    std::optional<DJTaskHandle> pendingBriefDelivery_;
};

}  // namespace corvanel

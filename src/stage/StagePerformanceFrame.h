#pragma once

#include "stage/StageAudioSnapshot.h"
#include "stage/StageContentContext.h"

namespace corvanel {

// Where a frame's spectrum comes from: measured from what plays, or not
// (then only scenes that look right without it are chosen).
enum class StageAudioInputMode { analyzed, timeDriven };

// One frame's input to the performance model.
struct StagePerformanceFrame {
    StageContentContext context;
    StageAudioSnapshot audio;
    StageAudioInputMode audioInputMode = StageAudioInputMode::analyzed;
    double renderTime = 0;
    bool operator==(const StagePerformanceFrame&) const = default;
};

}  // namespace corvanel

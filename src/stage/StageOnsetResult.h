#pragma once

namespace corvanel {

// The onset detector's verdict for one frame.
struct StageOnsetResult {
    bool isOnset = false;
    bool isPrimed = false;  // the adaptive threshold was in force
    double strength = 0;    // 0 without an onset, else 0.2...1
    bool operator==(const StageOnsetResult&) const = default;
};

}  // namespace corvanel

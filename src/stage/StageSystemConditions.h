#pragma once

namespace corvanel {

enum class StageThermalPressure { nominal, fair, serious, critical };

// What the machine allows the stage: the power saver and the thermal state
// (Linux reports no thermal state here, so it stays nominal).
struct StageSystemConditions {
    bool isLowPowerModeEnabled = false;
    StageThermalPressure thermalPressure = StageThermalPressure::nominal;
    bool operator==(const StageSystemConditions&) const = default;

    // A platform thermal value: 0...3 in order; anything else is serious.
    static StageThermalPressure pressure(int platformValue);
};

}  // namespace corvanel

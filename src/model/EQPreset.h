#pragma once

#include "model/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace corvanel {

// The equalizer presets; the raw value is what settings store.
enum class EQPreset { flat, rock, pop, classical, jazz, vocal, bassBoost, trebleBoost };

template <>
struct RawValues<EQPreset> {
    static constexpr std::array<const char*, 8> names{"Flat", "Rock",  "Pop",        "Classical",
                                                      "Jazz", "Vocal", "Bass Boost", "Treble Boost"};
};

// The localization key of the preset's display name ("eq.preset.bassBoost", ...).
QString displayNameKey(EQPreset preset);
// The display name in the current interface language. Main thread.
QString localizedName(EQPreset preset);
// Preamp gain in dB.
double preamp(EQPreset preset);
// The ten band gains in dB, band 1 first.
const std::array<double, 10>& bandGains(EQPreset preset);

// JSON: a single string, the raw value. Decoding fails (throws
// nlohmann::json::exception) on any other value.
void to_json(nlohmann::ordered_json& json, EQPreset preset);
void from_json(const nlohmann::ordered_json& json, EQPreset& preset);

}  // namespace corvanel

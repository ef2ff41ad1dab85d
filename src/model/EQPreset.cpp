/*
 * Holds each preset's localization key, preamp and band gains in one constant table, which the
 * accessors index by the enum's numeric value. The JSON functions leave that table alone and go
 * through the raw value names, so stored settings do not depend on row order.
 */
#include "model/EQPreset.h"

#include "model/LocalizationManager.h"

#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

struct PresetRow {
    const char* key;
    double preamp;
    std::array<double, 10> gains;
};

// In declaration order.
const std::array<PresetRow, 8>& rows() {
    // Row n belongs to the enumerator with value n: bassBoost is 6, so it reads the seventh row.
    // Reordering the enum without the rows would silently swap presets.
    static const std::array<PresetRow, 8> table{{
        {"eq.preset.flat", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"eq.preset.rock", -2, {5, 3, -1, -2, 1, 3, 4, 5, 5, 4}},
        {"eq.preset.pop", 0, {1, 2, 3, 3, 2, 0, -1, -1, 1, 2}},
        {"eq.preset.classical", 0, {0, 0, 0, -1, -1, -1, 0, 1, 2, 3}},
        {"eq.preset.jazz", 0, {2, 2, 0, 0, -1, -1, 2, 3, 3, 2}},
        {"eq.preset.vocal", 0, {-2, -1, 2, 3, 4, 4, 3, 1, 0, -1}},
        {"eq.preset.bassBoost", -4, {8, 6, 4, 2, 0, -1, -1, 0, 0, 0}},
        {"eq.preset.trebleBoost", -3, {0, 0, 0, 0, -1, 1, 3, 5, 7, 8}},
    }};
    return table;
}

// at() throws std::out_of_range for a value past the last row.
const PresetRow& row(EQPreset preset) { return rows().at(static_cast<std::size_t>(preset)); }

}  // namespace

QString displayNameKey(EQPreset preset) { return QString::fromLatin1(row(preset).key); }

QString localizedName(EQPreset preset) { return LocalizationManager::shared().localizedString(displayNameKey(preset)); }

double preamp(EQPreset preset) { return row(preset).preamp; }

const std::array<double, 10>& bandGains(EQPreset preset) { return row(preset).gains; }

void to_json(nlohmann::ordered_json& json, EQPreset preset) { json = rawValue(preset).toStdString(); }

void from_json(const nlohmann::ordered_json& json, EQPreset& preset) {
    if (!json.is_string())
        throw nlohmann::ordered_json::type_error::create(302, "EQPreset must be a string", &json);
    const std::optional<EQPreset> value = fromRawValue<EQPreset>(QString::fromStdString(json.get<std::string>()));
    if (!value)
        throw nlohmann::ordered_json::other_error::create(501, "unknown EQPreset raw value", &json);
    // Written only after both checks, so a failed decode leaves the caller's preset as it was.
    preset = *value;
}

}  // namespace corvanel

/*
 * Pins the equaliser presets' raw strings, their order, display keys, gains and JSON form. Plain
 * lookup and JSON decoding both work from the raw string and differ in how they report a text that
 * matches no preset.
 */
#include "model/EQPreset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

TEST(EQPreset, RawValuesKeysAndGains) {
    QStringList raw;
    for (EQPreset preset : allCases<EQPreset>())
        raw << rawValue(preset);
    EXPECT_EQ(raw, QStringList({"Flat", "Rock", "Pop", "Classical", "Jazz", "Vocal", "Bass Boost", "Treble Boost"}));
    EXPECT_EQ(fromRawValue<EQPreset>(QStringLiteral("Bass Boost")), EQPreset::bassBoost);
    // Matching is exact: the enumerator's name, another case or a doubled space finds nothing.
    for (const char* text : {"bassBoost", "flat", "Bass  Boost"})
        EXPECT_EQ(fromRawValue<EQPreset>(QString::fromLatin1(text)), std::nullopt) << text;
    EXPECT_EQ(displayNameKey(EQPreset::trebleBoost), QStringLiteral("eq.preset.trebleBoost"));
    EXPECT_EQ(preamp(EQPreset::bassBoost), -4);
    EXPECT_EQ(bandGains(EQPreset::rock), (std::array<double, 10>{5, 3, -1, -2, 1, 3, 4, 5, 5, 4}));
    EXPECT_EQ(bandGains(EQPreset::trebleBoost)[9], 8);
}

TEST(EQPreset, EncodesAsItsRawValue) {
    const nlohmann::ordered_json json = EQPreset::trebleBoost;
    EXPECT_EQ(json.dump(), "\"Treble Boost\"");
    EXPECT_EQ(nlohmann::ordered_json::parse("\"Jazz\"").get<EQPreset>(), EQPreset::jazz);
    // Decoding throws on a wrong case or a wrong JSON type instead of choosing a default preset.
    EXPECT_THROW(nlohmann::ordered_json::parse("\"jazz\"").get<EQPreset>(), nlohmann::ordered_json::exception);
    EXPECT_THROW(nlohmann::ordered_json::parse("3").get<EQPreset>(), nlohmann::ordered_json::exception);
}

}  // namespace
}  // namespace corvanel

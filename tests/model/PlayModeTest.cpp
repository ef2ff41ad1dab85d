/*
 * Checks that the play modes map to their text keys in order, and that localizedName, tried with
 * one value from each of three enumerations, equals the text the shared localization manager gives
 * for that value's key.
 */
#include "model/EQPreset.h"
#include "model/LocalizationManager.h"
#include "model/PlayMode.h"
#include "model/SortType.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(PlayMode, DisplayNameKeys) {
    QStringList keys;
    for (PlayMode mode : allCases<PlayMode>())
        keys << displayNameKey(mode);
    EXPECT_EQ(keys, QStringList({"common.playMode.sequential", "common.playMode.repeatOne", "common.playMode.repeatAll",
                                 "common.playMode.shuffle", "common.playMode.single"}));
}

// Display names come from the interface texts of the current language.
TEST(PlayMode, LocalizedNamesOfTheSmallEnumerations) {
    const LocalizationManager& texts = LocalizationManager::shared();
    const std::pair<QString, QString> rows[] = {
        {localizedName(PlayMode::shuffle), displayNameKey(PlayMode::shuffle)},
        {localizedName(SortType::dateAdded), displayNameKey(SortType::dateAdded)},
        {localizedName(EQPreset::bassBoost), displayNameKey(EQPreset::bassBoost)},
    };
    for (const auto& [name, key] : rows) {
        EXPECT_EQ(name, texts.localizedString(key));
        // The comparison above would also pass if both sides returned the bare key, so a name
        // equal to its key counts as a missing text.
        EXPECT_NE(name, key) << "no text for " << key.toStdString();
    }
}

}  // namespace
}  // namespace corvanel

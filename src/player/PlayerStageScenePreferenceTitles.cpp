/*
 * Maps a stage scene preference to its title and its scene, both by way of the preference's raw
 * value.
 */
#include "player/PlayerStageScenePreferenceTitles.h"

#include "model/LocalizationManager.h"

namespace corvanel {

QString localizedTitleKey(PlayerStageScenePreference preference) {
    // The spotlight scene kept its older key.
    if (preference == PlayerStageScenePreference::subtitleSpotlight)
        return QStringLiteral("ios.stageScene.subtitleGlow");
    return QStringLiteral("ios.stageScene.") + rawValue(preference);
}

QString localizedTitle(PlayerStageScenePreference preference) {
    return LocalizationManager::shared().localizedString(localizedTitleKey(preference));
}

std::optional<StageSceneID> stageSceneID(PlayerStageScenePreference preference) {
    // These two name no single scene, so they are answered before the lookup by raw value.
    if (preference == PlayerStageScenePreference::automatic || preference == PlayerStageScenePreference::off)
        return std::nullopt;
    // This works only while both enums spell a scene's raw value alike; renaming one side alone
    // breaks the match.
    return fromRawValue<StageSceneID>(rawValue(preference));
}

StageSceneID previewSceneID(PlayerStageScenePreference preference) {
    return stageSceneID(preference).value_or(StageSceneID::lyricStage);
}

}  // namespace corvanel

#pragma once

#include "model/PlayerStageScenePreference.h"
#include "stage/StageSceneID.h"

#include <QString>
#include <optional>

namespace corvanel {

// The localization key of the preference's title ("ios.stageScene.auroraFlow", ...).
QString localizedTitleKey(PlayerStageScenePreference preference);
// The title in the current interface language (looked up on every call). Main thread.
QString localizedTitle(PlayerStageScenePreference preference);
// The scene of the same name; none for automatic and off.
std::optional<StageSceneID> stageSceneID(PlayerStageScenePreference preference);
// The scene the settings preview shows: lyricStage for automatic and off.
StageSceneID previewSceneID(PlayerStageScenePreference preference);

}  // namespace corvanel

#pragma once

#include "model/PlayerStageScenePreference.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// The Stage pane's rules over the one stored stage-scene preference: the
// twelve cells, the enable switch and the preview's scene.
class StagePreferencesModel {
public:
    static constexpr int kMinimumColumnWidth = 150;
    static constexpr int kSpacing = 10;

    // The choices with a cell, in grid order (no spotlight, no off).
    static const QList<PlayerStageScenePreference>& cells();
    static QString symbolName(PlayerStageScenePreference preference);
    // The second line of a cell: only the automatic stage has one.
    static std::optional<QString> captionKey(PlayerStageScenePreference preference);
    // The stored text as the pane reads it: undecodable text is automatic.
    static PlayerStageScenePreference current(const std::optional<QString>& stored);
    static bool isEnabled(const std::optional<QString>& stored);
    // What switching on stores: the stored choice unless it is off or
    // undecodable, then automatic.
    static PlayerStageScenePreference enableTarget(const std::optional<QString>& stored);
    // The preview's scene when the pane comes on screen.
    static PlayerStageScenePreference previewOnAppear(const std::optional<QString>& stored) {
        return enableTarget(stored);
    }
    static int columnCount(int width);
};

}  // namespace corvanel

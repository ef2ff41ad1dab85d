#pragma once

#include "stage/StageSceneDescriptor.h"

#include <QList>
#include <optional>

namespace corvanel {

// The scenes to choose from, in fallback order.
struct StageSceneRegistry {
    QList<StageSceneDescriptor> scenes;
    bool operator==(const StageSceneRegistry&) const = default;

    // The twelve built-in scenes; made once, shared, immutable.
    static const StageSceneRegistry& builtIn();

    QList<StageSceneDescriptor> availableScenes(const StageCue& cue) const;
    // The preferred scene when available, else the previous one, else the first.
    static std::optional<StageSceneDescriptor> activeScene(const QList<StageSceneDescriptor>& available,
                                                           std::optional<StageSceneID> preferred,
                                                           std::optional<StageSceneID> previous);
};

}  // namespace corvanel

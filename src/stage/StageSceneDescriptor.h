#pragma once

#include "model/RawValueEnum.h"
#include "stage/StageSceneID.h"

#include <QSet>
#include <QString>

namespace corvanel {

// What a scene draws on.
enum class StageSceneInput { subtitle, audioEnergy, beatTrigger, phraseTiming };

template <>
struct RawValues<StageSceneInput> {
    static constexpr std::array<const char*, 4> names{"subtitle", "audioEnergy", "beatTrigger", "phraseTiming"};
};

inline size_t qHash(StageSceneInput input, size_t seed = 0) { return ::qHash(int(input), seed); }

struct StageCue;

// A scene and the conditions under which it makes sense.
struct StageSceneDescriptor {
    StageSceneID id = StageSceneID::lyricStage;
    QString technicalName;
    QSet<StageSceneInput> inputs;
    double defaultIntensity = 0;
    bool requiresVisibleSubtitle = false;
    bool requiresSubtitleTimeline = false;
    double minimumEnergy = 0;  // full or bass energy needed; 0: none
    bool operator==(const StageSceneDescriptor&) const = default;

    bool isAvailable(const StageCue& cue) const;
};

}  // namespace corvanel

#pragma once

#include "model/PlayerStageScenePreference.h"
#include "stage/StagePerformanceFrame.h"
#include "stage/StageRuntime.h"

#include <QObject>
#include <optional>

namespace corvanel {

// The model behind the stage window: picks the scene the runtime should
// prefer (the user's, or one rotating every 16 s of playback through the
// scenes that suit the content), steps the runtime and publishes its
// snapshot. Main thread only.
class StagePerformanceModel : public QObject {
    Q_OBJECT

public:
    explicit StagePerformanceModel(QObject* parent = nullptr);

    PlayerStageScenePreference scenePreference() const { return scenePreference_; }
    // A change re-runs the last frame at once.
    void setScenePreference(PlayerStageScenePreference preference);
    const std::optional<StageRuntimeSnapshot>& snapshot() const { return snapshot_; }
    const StageRuntime& runtime() const { return runtime_; }
    const std::optional<StagePerformanceFrame>& lastFrame() const { return lastFrame_; }
    void setLastFrame(const std::optional<StagePerformanceFrame>& frame);

    void update(const StagePerformanceFrame& frame);
    void reset();

    std::optional<StageSceneID> preferredScene(const StagePerformanceFrame& frame) const;
    static StageSceneID automaticScene(const StagePerformanceFrame& frame);
    static QList<StageSceneID> automaticCandidates(const StagePerformanceFrame& frame);
    static QList<StageSceneID> candidateOrder(const StagePerformanceFrame& frame);
    static bool isTranscriptLike(const StageContentContext& context);
    static std::size_t rotationOffset(const StageTrackSnapshot& track, std::size_t count);
    // The scene a preference names; none for `automatic` and `off`.
    static std::optional<StageSceneID> sceneID(PlayerStageScenePreference preference);

Q_SIGNALS:
    void scenePreferenceChanged();
    void snapshotChanged();
    void lastFrameChanged();
    void runtimeChanged();

private:
    PlayerStageScenePreference scenePreference_ = PlayerStageScenePreference::automatic;
    std::optional<StageRuntimeSnapshot> snapshot_;
    StageRuntime runtime_;
    std::optional<StagePerformanceFrame> lastFrame_;
};

}  // namespace corvanel

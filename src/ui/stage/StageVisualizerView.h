#pragma once

#include "model/LearningSubtitleDisplayMode.h"
#include "model/PlayerStageScenePreference.h"
#include "stage/StageComposition.h"
#include "stage/StagePerformanceModel.h"
#include "stage/StageSystemConditions.h"
#include "stage/StageTimelineSnapshot.h"
#include "ui/stage/StageFrameGovernor.h"
#include "ui/stage/StageSceneHost.h"

#include <QColor>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <QCoro/QCoroTask>

namespace corvanel {

class CancellationToken;
class LyricsManager;
class ModelContext;
class PlayerManager;
class SpectrumAnalyzer;
class StageFrameClock;
struct StageFrameContext;
class Track;

// What the stage host reads and asks of the rest of the program; live()
// gives the running application's, tests give their own.
struct StageVisualizerInputs {
    struct CompositionRequest {
        QString trackKey;
        std::optional<QString> title;
        std::optional<QString> artist;
        QList<TimedSubtitleLine> lines;
        double duration = 0;
    };
    using ResolveTimeline =
        std::function<QCoro::Task<StageTimelineSnapshot>(std::shared_ptr<Track> track, double duration)>;
    // A composed show; throws when there is none (no configuration, network, a bad reply).
    using Compose = std::function<QCoro::Task<StageComposition>(CompositionRequest request, CancellationToken token)>;

    std::function<std::shared_ptr<Track>()> currentTrack;
    std::function<bool()> isPlaying;
    // The position now, moving between the player's 0.5 s reports.
    std::function<double()> playbackTime;
    std::function<double()> duration;
    std::function<PlayerStageScenePreference()> scenePreference;
    std::function<std::optional<QString>()> subtitleDisplayMode;  // the stored text
    std::function<bool()> reduceMotion;
    std::function<StageSystemConditions()> systemConditions;
    SpectrumAnalyzer* analyzer = nullptr;
    // Whether the analyzer hears what plays now (else frames are time-driven).
    std::function<bool()> spectrumAnalyzed;
    std::function<QColor()> accent;
    ResolveTimeline resolveTimeline;
    Compose compose;

    // The shared player, settings, analyzer and theme; the composer on the
    // configured transport.
    static StageVisualizerInputs live(PlayerManager& player, LyricsManager* lyrics, ModelContext* context);
};

// The stage host: on every tick it builds a frame of the current track, its
// timed lines, the live position and the spectrum, steps the performance
// model and hands the snapshot to the scene host. It ticks at the render
// budget's rate (none while not playing, off, critical or hidden) and is a
// spectrum viewer only while it ticks. It resolves the timed text on a track
// change and whenever the lyrics cache changes, and for the composed show
// asks the composer, showing the local show until the composed one arrives.
class StageVisualizerView : public QWidget {
    Q_OBJECT
public:
    using CompositionRequest = StageVisualizerInputs::CompositionRequest;
    StageVisualizerView(StageVisualizerInputs inputs, StageSceneHost* host, QWidget* parent = nullptr);
    ~StageVisualizerView() override;

    // Wires the live inputs' change signals (player, settings, reduce motion,
    // power saver, lyrics cache) to the slots below.
    void connectLive(PlayerManager& player);

    StageRenderQuality renderQuality() const;
    int frameRate() const { return rate_; }
    bool isTicking() const;
    const StageFrameClock& frameClock() const { return *clock_; }
    const StageFrameGovernor& governor() const { return governor_; }
    bool isViewer() const { return viewer_; }
    const StagePerformanceModel& model() const { return model_; }
    const QList<TimedSubtitleLine>& timelineLines() const { return timeline_.lines; }
    const std::optional<StageComposition>& composedScore() const { return composedScore_; }
    const std::optional<StageComposition>& shownComposition() const { return shownComposition_; }
    int framesBuilt() const { return framesBuilt_; }
    QColor tint() const;
    QColor secondaryTint() const;

public Q_SLOTS:
    void trackChanged();
    void playbackChanged();
    void scenePreferenceChanged();
    void reduceMotionChanged();
    void systemConditionsChanged();
    void lyricsCacheChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void configureFrameClock();
    void setViewer(bool viewer);
    void updateFrame(double renderTime);
    void onTick(const StageFrameContext& context);
    void frameCost(double milliseconds);
    StageSystemConditions effectiveConditions() const;
    void resolveTimeline();
    void requestComposition();
    QCoro::Task<> runTimeline(std::shared_ptr<Track> track, double duration, std::uint64_t generation);
    QCoro::Task<> runComposition(CompositionRequest request, std::optional<QUuid> trackID,
                                 std::uint64_t generation);
    std::optional<QUuid> currentTrackID() const;

    StageVisualizerInputs inputs_;
    StageSceneHost* host_;
    StagePerformanceModel model_;
    StageSystemConditions conditions_;
    QUuid viewerToken_ = QUuid::createUuid();
    bool viewer_ = false;
    bool appeared_ = false;
    StageFrameClock* clock_ = nullptr;
    StageFrameGovernor governor_;
    StageRenderQuality plannedQuality_;
    int rate_ = 0;
    double renderTime_ = 0;
    int framesBuilt_ = 0;
    StageTimelineSnapshot timeline_;
    std::optional<StageComposition> composedScore_;
    std::optional<StageComposition> localScore_;
    std::optional<StageComposition> shownComposition_;
    std::uint64_t timelineGeneration_ = 0;
    std::uint64_t composeGeneration_ = 0;
    std::shared_ptr<CancellationToken> composeToken_;
    QSet<QString> loggedFailures_;
};

}  // namespace corvanel

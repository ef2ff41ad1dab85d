#pragma once

#include "model/SettingsTargets.h"
#include "playback/LoudnessMeasurement.h"
#include "playback/PlaybackState.h"
#include "platform/dispatch/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class ModelContext;
class Track;

// What the loudness scanner needs of the player.
class LoudnessScannerPlayer {
public:
    virtual ~LoudnessScannerPlayer() = default;
    virtual PlaybackState playbackState() const = 0;
    virtual std::shared_ptr<Track> currentTrack() const = 0;
    // Hands a freshly analysed track's loudness to the audio backend when it
    // is the current track.
    virtual void applyAnalyzedLoudness(const std::shared_ptr<Track>& track) = 0;
};

// Fills in tracks' loudness alongside playback: a track that starts playing
// without loudness data is analysed at once, and after 15 s of stable
// playback on the same track the upcoming one is analysed. One analysis at a
// time; a request that meets a running one is dropped. Main thread only.
class LoudnessScanner : public QObject, public LoudnessScannerTarget {
    Q_OBJECT
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY isAnalyzingChanged)
    Q_PROPERTY(QString currentTrackTitle READ currentTrackTitleText NOTIFY currentTrackTitleChanged)
public:
    static constexpr double kStabilityDelay = 15.0;

    // Analyses a file against a target; throws on failure.
    using Analyze = std::function<QCoro::Task<LoudnessMeasurement>(QUrl url, double targetLoudness)>;

    // `context`: where results are saved (the store's main context when
    // null); `analyze`: the analysis (LoudnessAnalyzer with 19200-frame
    // blocks and 0.75 overlap when empty).
    explicit LoudnessScanner(ModelContext* context = nullptr, Analyze analyze = {}, QObject* parent = nullptr);
    ~LoudnessScanner() override;

    // The process's scanner, created on first use; it takes the target
    // loudness from the settings.
    static LoudnessScanner& shared();
    // Replaces the shared instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<LoudnessScanner> scanner);

    // Not owned; the player clears it before it goes away.
    void setPlayer(LoudnessScannerPlayer* player) { player_ = player; }

    // After a track was loaded into the audio backend while normalisation is on.
    void trackDidStartPlaying(std::shared_ptr<Track> current, std::shared_ptr<Track> next);
    // Whenever the player stops playback.
    void playbackStopped();

    double targetLoudness() const { return targetLoudness_; }
    void setTargetLoudness(double lufs) override { targetLoudness_ = lufs; }

    bool isAnalyzing() const { return isAnalyzing_; }
    std::optional<QString> currentTrackTitle() const { return currentTrackTitle_; }
    QString currentTrackTitleText() const { return currentTrackTitle_.value_or(QString()); }
    bool isWaitingForStablePlayback() const { return playbackStabilityTimer_.isValid(); }
    std::shared_ptr<Track> currentPlayingTrack() const { return currentPlayingTrack_; }
    std::shared_ptr<Track> nextTrack() const { return nextTrack_; }

Q_SIGNALS:
    void isAnalyzingChanged(bool analyzing);
    void currentTrackTitleChanged(const QString& title);

private:
    void scheduleNextTrackAnalysis(const std::shared_ptr<Track>& track);
    void checkPlaybackStability();
    void startAnalysis(const std::shared_ptr<Track>& track);
    QCoro::Task<> analyzeTrack(std::shared_ptr<Track> track);
    void markSkipped(const std::shared_ptr<Track>& track);
    void saveLoudnessData(const std::shared_ptr<Track>& track, const LoudnessMeasurement& result);
    void setAnalyzing(bool analyzing, std::optional<QString> title);
    void invalidateStabilityTimer();
    ModelContext& context();

    bool isAnalyzing_ = false;
    std::optional<QString> currentTrackTitle_;
    Analyze analyze_;
    ModelContext* context_;
    TimerHandle playbackStabilityTimer_;
    double targetLoudness_ = -14.0;
    std::shared_ptr<Track> currentPlayingTrack_;
    std::shared_ptr<Track> nextTrack_;
    LoudnessScannerPlayer* player_ = nullptr;
};

}  // namespace corvanel

#pragma once

#include "model/SettingsTargets.h"
#include "platform/dispatch/RepeatingClockTimer.h"
#include "playback/AudioError.h"
#include "playback/AudioLoadRequest.h"
#include "playback/PlaybackBackendService.h"
#include "playback/PlaybackState.h"
#include "model/Track.h"
#include "platform/media/AudioEngine.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanel {

class AudioServiceDelegate;
class BiquadEqualizer;
class EqualizerNode;
class EqualizerService;
class OutputDeviceMonitor;
class OutputStage;
class SerialQueue;
class SettingsManager;

// What a load ended with: the file installed, or a failure. Loads that were
// superseded or cancelled end with no result at all.
struct AudioLoadResult {
    std::optional<AudioError> error;
    bool succeeded() const { return !error.has_value(); }
    static AudioLoadResult success() { return {}; }
    static AudioLoadResult failure(AudioError e) { return AudioLoadResult{std::move(e)}; }
};
using AudioLoadCompletion = std::function<void(const std::optional<AudioLoadResult>&)>;

// The playback backend for local audio files: one file at a time through the
// audio engine's chain (time-pitch, equalizer, peak limiter) to the output.
// Main thread only, except where a method says otherwise. Reports to its
// delegate; opens files on the queue "com.corvanel.audio-file-open".
class AudioService : public QObject, public PlaybackBackendService, public AudioServiceSettingsTarget {
    Q_OBJECT
public:
    // Opens a URL for playing; runs on the open queue.
    using AudioFileOpener = std::function<AudioFileOpenResult(const QUrl&)>;

    // Ends the access to one file exactly once, whichever thread releases it
    // first; discarding the lease releases it.
    class FileAccessLease {
    public:
        explicit FileAccessLease(std::function<void()> stopAccessing) : stopAccessing_(std::move(stopAccessing)) {}
        ~FileAccessLease() { release(); }
        FileAccessLease(const FileAccessLease&) = delete;
        FileAccessLease& operator=(const FileAccessLease&) = delete;
        void release() {
            std::function<void()> action;
            {
                std::lock_guard<std::mutex> guard(lock_);
                action.swap(stopAccessing_);
            }
            if (action)
                action();
        }

    private:
        std::mutex lock_;
        std::function<void()> stopAccessing_;
    };

    struct ResolvedAudioSource {
        QUrl url;
        std::shared_ptr<FileAccessLease> lease;
    };

    // The GStreamer engine on the default output, the GStreamer opener and the
    // system's output-device monitor.
    explicit AudioService(QObject* parent = nullptr);
    explicit AudioService(AudioFileOpener opener, QObject* parent = nullptr);
    // Everything given (tests); an empty opener means the GStreamer one.
    AudioService(std::unique_ptr<AudioEngine> engine, OutputDeviceMonitor* monitor, AudioFileOpener opener = {},
                 QObject* parent = nullptr);
    ~AudioService() override;

    AudioServiceDelegate* delegate() const { return delegate_; }
    // Not owned; the delegate clears itself before it goes away.
    void setDelegate(AudioServiceDelegate* delegate) { delegate_ = delegate; }
    // Installs this service as the settings' audio backend, until destroyed.
    void registerWithSettings(SettingsManager& settings);

    // Transport.
    // Starts or continues playback; `completion` gets true when playback
    // runs (or already ran), false when it could not start.
    void play(std::function<void(bool)> completion);
    void play() override { play(nullptr); }
    void pause() override;
    void stop() override;
    void seek(double seconds) override;
    double duration() const override;
    void setVolume(float volume) override;
    void requestAudioSessionReclaimOnNextPlay() override {}

    const PlaybackState& currentState() const { return currentState_; }
    // The position in seconds: 0 without a file, the stored position while
    // not playing, otherwise from the engine's player clock (or the monotonic
    // clock at `rate` until that is known); never beyond the duration.
    double currentPlaybackTime() const { return currentPlaybackTime(playbackRate_); }
    double currentPlaybackTime(float rate) const;

    // Loading.
    // Resolves, checks and opens the track's file off the main thread and
    // installs it; the completion runs once, later, on the main thread.
    void load(const std::shared_ptr<Track>& track, AudioLoadCompletion completion);
    void cancelPendingAudioLoad();
    // Where a track's file comes from; by default Track::resolvedFileURL().
    using TrackURLResolver = std::function<std::optional<ResolvedFileURL>(Track&)>;
    void setTrackURLResolver(TrackURLResolver resolver) { trackURLResolver_ = std::move(resolver); }

    // Volume, loudness gain, boost, rate, limiter.
    float userVolume() const { return userVolume_; }
    // For fades: the user volume as given, without applying it.
    void setUserVolume(float volume) { userVolume_ = volume; }
    // Re-applies the player volume from the user volume, loudness gain and boost.
    void applyPlayerVolume();
    void applyOutputVolume();
    void refreshOutputVolume() override;
    void applyTrackLoudness(bool loudnessAnalyzed, double loudnessLUFS);
    // Normalisation gain and boost as one linear factor (not limited to 3).
    float normalizationGainFactor() const;
    bool loudnessNormalizationEnabled() const { return loudnessNormalizationEnabled_; }
    void setLoudnessNormalizationEnabled(bool enabled) override { loudnessNormalizationEnabled_ = enabled; }
    double targetLoudnessLUFS() const { return targetLoudnessLUFS_; }
    // A target that is not finite is not taken.
    void setTargetLoudnessLUFS(double lufs) override;
    std::optional<double> measuredLoudnessLUFS() const { return measuredLoudnessLUFS_; }
    void setMeasuredLoudnessLUFS(std::optional<double> lufs) { measuredLoudnessLUFS_ = lufs; }
    double loudnessGainDB() const { return loudnessGainDB_; }
    bool peakLimiterEnabled() const { return peakLimiterEnabled_; }
    void setPeakLimiterEnabled(bool enabled) override;
    float baseVolumeBoost() const { return baseVolumeBoost_; }
    void setBaseVolumeBoost(float boost);
    float playbackRate() const { return playbackRate_; }
    void setPlaybackRate(float rate);
    // The player's volume as applied; fades set it from their queue (any thread).
    float playerNodeVolume() const;
    void setPlayerNodeVolume(float volume);
    // The peak the limiter holds output samples to.
    float peakLimiterCeiling() const;

    // Equalizer.
    void attachEqualizer(EqualizerService& equalizer);
    void detachEqualizer();
    bool isEqualizerAttached() const { return isEqualizerAttached_; }
    EqualizerService* equalizerService() const;

    // The graph.
    void configureAudioGraph();
    void rebuildAudioGraph();
    // Stops the engine keeping the position, applies `change` to the graph,
    // rebuilds it and resumes; `restartNote` prefixes a failed explicit restart.
    void reconnectAudioGraph(const std::function<void()>& change, const std::optional<QString>& restartNote);
    bool isTimePitchAttached() const { return isTimePitchAttached_; }
    bool isPeakLimiterAttached() const { return isPeakLimiterAttached_; }

    // Output device.
    // Restarts the engine on the current default device, resuming when the
    // backend was still playing.
    void handleAudioRouteChange();
    quint32 lastOutputDeviceID() const { return lastOutputDeviceID_; }
    // "Unknown" for id 0; the device's name and " (ID: n)", or "Unknown (ID: n)".
    QString outputDeviceName(quint32 id) const;

    std::optional<QUrl> currentURL() const { return currentURLStorage_; }
    std::shared_ptr<const AudioFile> audioFile() const { return audioFile_; }
    quint64 currentPlaybackSession() const { return currentPlaybackSession_; }
    quint64 audioLoadGeneration() const { return audioLoadGeneration_; }
    bool isPlayerNodePlaying() const { return isPlayerNodePlaying_; }
    // The engine, for taps on the output (spectrum analysis).
    AudioEngine& audioEngine() { return *engine_; }

private:
    void initialize();
    void record(const QString& event, const QString& reason, const QString& newName) const;
    void setState(const PlaybackState& state);
    void reportTime(double seconds);
    void reportFailure(const AudioError& error);
    void playInternal(std::function<void(bool)> completion, bool mayRestartFromEnd);
    void stopPlayerNode();
    void startUpdateTimer();
    void handleSegmentCompletion(quint64 session);
    void finishPlayback(quint64 session);
    void checkOutputDevice();
    void releaseLease();

    bool timePitchWanted() const;
    bool peakLimiterWanted() const;
    void updatePreamp();
    void updateEqualizerBands();
    void handleBaseVolumeBoostChange(float oldValue);
    void handlePlaybackRateChange(float oldValue);
    void reanchorPlaybackClock(float oldRate);

    struct LoadStart {
        std::uint64_t generation;
        std::shared_ptr<AudioLoadRequest> request;
    };
    LoadStart beginAudioLoad();
    void resetPlaybackSession();
    std::optional<ResolvedAudioSource> resolveAudioSource(const std::shared_ptr<Track>& track);
    void handleLoadFailure(const AudioError& error, std::uint64_t generation,
                           const std::shared_ptr<AudioLoadRequest>& request, const AudioLoadCompletion& completion);
    void finishAudioLoad(const AudioFileOpenResult& result, const AudioError& failure, bool succeeded,
                         std::uint64_t generation, const std::shared_ptr<AudioLoadRequest>& request,
                         const std::shared_ptr<FileAccessLease>& lease, const QUrl& url, double startTime,
                         bool loudnessAnalyzed, double loudnessLUFS, const AudioLoadCompletion& completion);
    void installAudioFile(std::shared_ptr<const AudioFile> file, const QUrl& url);

    AudioServiceDelegate* delegate_ = nullptr;
    std::unique_ptr<AudioEngine> engine_;
    std::shared_ptr<OutputStage> stage_;
    std::shared_ptr<BiquadEqualizer> equalizerStage_;
    OutputDeviceMonitor* monitor_ = nullptr;
    SettingsManager* settings_ = nullptr;
    bool isTimePitchAttached_ = false;
    bool isPeakLimiterAttached_ = false;
    std::shared_ptr<const AudioFile> audioFile_;
    QPointer<EqualizerService> equalizerService_;   // gone with the service: detached
    std::shared_ptr<EqualizerNode> equalizerNode_;  // the attached service's node
    QMetaObject::Connection equalizerConnection_;
    bool isEqualizerAttached_ = false;
    bool isReconnecting_ = false;
    RepeatingClockTimer updateTimer_;
    PlaybackState currentState_ = PlaybackState::idle();
    double playbackStartTime_ = 0;
    double playbackStartHostTime_ = 0;  // monotonic seconds
    std::int64_t playbackStartNodeSampleTime_ = 0;
    bool isPlayerNodePlaying_ = false;
    quint64 currentPlaybackSession_ = 0;
    double loudnessGainDB_ = 0;
    std::optional<double> measuredLoudnessLUFS_;
    float userVolume_ = 1.0f;
    bool loudnessNormalizationEnabled_ = false;
    double targetLoudnessLUFS_ = -14.0;
    bool peakLimiterEnabled_ = true;
    float baseVolumeBoost_ = 1.0f;
    float playbackRate_ = 1.0f;
    std::optional<QUrl> currentURLStorage_;
    std::shared_ptr<FileAccessLease> fileAccessLease_;
    std::unique_ptr<SerialQueue> audioFileOpenQueue_;
    AudioFileOpener audioFileOpener_;
    std::uint64_t audioLoadGeneration_ = 0;
    TrackURLResolver trackURLResolver_;
    std::shared_ptr<AudioLoadRequest> pendingAudioLoadRequest_;
    quint32 lastOutputDeviceID_ = 0;
};

}  // namespace corvanel

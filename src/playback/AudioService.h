#pragma once

#include "model/SettingsTargets.h"
#include "model/Track.h"
#include "playback/AudioEffectsChain.h"
#include "playback/AudioError.h"
#include "playback/AudioFileLoader.h"
#include "playback/AudioOutputDeviceTracker.h"
#include "playback/AudioOutputLevel.h"
#include "playback/AudioPlayerNode.h"
#include "playback/AudioStateReporter.h"
#include "playback/PlaybackBackendService.h"
#include "playback/PlaybackState.h"
#include "platform/media/AudioEngine.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class AudioServiceDelegate;
class OutputDeviceMonitor;
class SettingsManager;

// The playback backend for local audio files: one file at a time through the
// audio engine's chain (time-pitch, equalizer, peak limiter) to the output.
// Main thread only, except where a method says otherwise. Reports to its
// delegate. Its parts: the file loader, the player node and its position,
// the output level, the effects chain and the output device.
class AudioService : public QObject, public PlaybackBackendService, public AudioServiceSettingsTarget {
    Q_OBJECT
public:
    using AudioFileOpener = AudioFileLoader::AudioFileOpener;
    using TrackURLResolver = AudioFileLoader::TrackURLResolver;

    // The GStreamer engine on the default output, the GStreamer opener and the
    // system's output-device monitor.
    explicit AudioService(QObject* parent = nullptr);
    // Everything given (tests); an empty opener means the GStreamer one.
    AudioService(std::unique_ptr<AudioEngine> engine, OutputDeviceMonitor* monitor, AudioFileOpener opener = {},
                 QObject* parent = nullptr);
    ~AudioService() override;

    AudioServiceDelegate* delegate() const { return reports_.delegate(); }
    // Not owned; the delegate clears itself before it goes away.
    void setDelegate(AudioServiceDelegate* delegate) { reports_.setDelegate(delegate); }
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
    void setVolume(float volume) override { level_.setVolume(volume); }
    void requestAudioSessionReclaimOnNextPlay() override {}

    const PlaybackState& currentState() const { return reports_.state(); }
    // The position in seconds: 0 without a file, the stored position while
    // not playing, otherwise from the engine's player clock (or the monotonic
    // clock at `rate` until that is known); never beyond the duration.
    double currentPlaybackTime() const { return currentPlaybackTime(effects_.playbackRate()); }
    double currentPlaybackTime(float rate) const;

    // Resolves, checks and opens the track's file off the main thread and
    // installs it; the completion runs once, later, on the main thread.
    void load(const std::shared_ptr<Track>& track, AudioLoadCompletion completion);

    // Volume, loudness gain, boost, rate, limiter.
    float userVolume() const { return level_.userVolume(); }
    void refreshOutputVolume() override { level_.refreshOutputVolume(); }
    void setLoudnessNormalizationEnabled(bool enabled) override { level_.setLoudnessNormalizationEnabled(enabled); }
    double targetLoudnessLUFS() const { return level_.targetLoudnessLUFS(); }
    // A target that is not finite is not taken.
    void setTargetLoudnessLUFS(double lufs) override { level_.setTargetLoudnessLUFS(lufs); }
    std::optional<double> measuredLoudnessLUFS() const { return level_.measuredLoudnessLUFS(); }
    void setMeasuredLoudnessLUFS(std::optional<double> lufs) { level_.setMeasuredLoudnessLUFS(lufs); }
    bool peakLimiterEnabled() const { return effects_.peakLimiterEnabled(); }
    void setPeakLimiterEnabled(bool enabled) override { effects_.setPeakLimiterEnabled(enabled); }
    float baseVolumeBoost() const { return level_.baseVolumeBoost(); }
    void setBaseVolumeBoost(float boost) { effects_.setBaseVolumeBoost(boost); }
    float playbackRate() const { return effects_.playbackRate(); }
    void setPlaybackRate(float rate);
    // The player's volume as applied.
    float playerNodeVolume() const { return level_.playerNodeVolume(); }

    // Restarts the engine on the current default device, resuming when the
    // backend was still playing.
    void handleAudioRouteChange();

    std::shared_ptr<const AudioFile> audioFile() const { return loader_.audioFile(); }
    bool isPlayerNodePlaying() const { return player_.isPlaying(); }
    // The engine, for taps on the output (spectrum analysis).
    AudioEngine& audioEngine() { return *engine_; }

    // The parts, for callers that only need one job.
    AudioOutputLevel& outputLevel() { return level_; }
    AudioEffectsChain& effects() { return effects_; }
    AudioOutputDeviceTracker& outputDevice() { return outputDevice_; }
    AudioFileLoader& fileLoader() { return loader_; }

private:
    void playInternal(std::function<void(bool)> completion, bool mayRestartFromEnd);
    void reportPosition();
    void handleSegmentCompletion(quint64 session);
    void finishPlayback(quint64 session);
    void resetPlaybackSession();
    void installAudioFile(const AudioFileLoader::OpenedFile& opened);

    std::unique_ptr<AudioEngine> engine_;
    SettingsManager* settings_ = nullptr;
    AudioStateReporter reports_;
    AudioOutputLevel level_;
    AudioEffectsChain effects_;
    AudioOutputDeviceTracker outputDevice_;
    AudioPlayerNode player_;
    AudioFileLoader loader_;
};

}  // namespace corvanel

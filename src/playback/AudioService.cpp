#include "playback/AudioService.h"

#include "model/MediaFormats.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/AudioServiceDelegate.h"
#include "playback/EqualizerService.h"
#include "playback/dsp/BiquadEqualizer.h"
#include "playback/OutputVolume.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/dsp/OutputStage.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/EqualizerNode.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstAudioFileOpener.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "platform/notify/Console.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

const QString kSource = QStringLiteral("AudioService");
constexpr double kUpdateInterval = 0.5;

double nowSeconds() { return Clock::shared().monotonicSeconds(); }

// The shortest text that reads back as the same Double, always with a decimal part ("4.0").
QString doubleText(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    QString text = QString::number(value, 'g', 17);
    // The shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The frame at a position, truncated toward zero; a position computed from a
// frame count (the end of the item) gives that frame back despite rounding.
std::int64_t frameAt(double seconds, double sampleRate) {
    return std::int64_t(std::floor(seconds * sampleRate + 1e-6));
}

// Whole seconds, truncated toward zero, of a finite non-negative position.
qint64 wholeSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    return qint64(std::clamp(seconds, -9.0e15, 9.0e15));
}

}  // namespace

AudioService::AudioService(QObject* parent) : AudioService(AudioFileOpener{}, parent) {}

AudioService::AudioService(AudioFileOpener opener, QObject* parent)
    : AudioService(std::make_unique<GstAudioEngine>(), &OutputDeviceMonitor::system(), std::move(opener), parent) {}

AudioService::AudioService(std::unique_ptr<AudioEngine> engine, OutputDeviceMonitor* monitor, AudioFileOpener opener,
                           QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      stage_(std::make_shared<OutputStage>()),
      equalizerStage_(std::make_shared<BiquadEqualizer>()),
      monitor_(monitor),
      audioFileOpenQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.audio-file-open"))),
      audioFileOpener_(opener ? std::move(opener) : AudioFileOpener(&GstAudioFileOpener::open)) {
    initialize();
}

void AudioService::initialize() {
    engine_->setOutputProcessor(stage_);
    engine_->setEqualizerProcessor(equalizerStage_);
    configureAudioGraph();
}

AudioService::~AudioService() {
    if (settings_)
        settings_->setAudioService(nullptr);
    if (equalizerConnection_)
        QObject::disconnect(equalizerConnection_);
    if (equalizerNode_ && equalizerNode_->engine() == engine_.get())
        equalizerNode_->setEngine(nullptr);
    updateTimer_.stop();
    ++currentPlaybackSession_;
    engine_->stopPlayer();
    if (engine_->isRunning())
        engine_->stop();
    releaseLease();
    // Loads still queued find the service gone and complete with no result.
    if (pendingAudioLoadRequest_)
        pendingAudioLoadRequest_->cancel();
    audioFileOpenQueue_.reset();
}

void AudioService::registerWithSettings(SettingsManager& settings) {
    settings_ = &settings;
    settings.setAudioService(this);
}

// Diagnostics, state and reports.

void AudioService::record(const QString& event, const QString& reason, const QString& newName) const {
    PlaybackDiagnostics::shared().recordEvent(event, kSource, reason, std::nullopt, std::nullopt,
                                              currentState_.diagnosticName(), newName);
}

void AudioService::setState(const PlaybackState& state) {
    if (state == currentState_)
        return;
    const QString oldName = currentState_.diagnosticName();
    currentState_ = state;
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("audio.state"), kSource,
                                              QStringLiteral("currentState changed"), std::nullopt, std::nullopt,
                                              oldName, state.diagnosticName());
    if (delegate_)
        delegate_->audioServiceDidChangeState(state);
}

void AudioService::reportTime(double seconds) {
    if (delegate_)
        delegate_->audioServiceDidUpdateTime(seconds);
}

void AudioService::reportFailure(const AudioError& error) {
    if (delegate_)
        delegate_->audioServiceDidFail(error);
}

// Clock.

double AudioService::duration() const { return audioFile_ ? audioFile_->duration() : 0.0; }

double AudioService::currentPlaybackTime(float rate) const {
    if (!audioFile_)
        return 0.0;
    if (!isPlayerNodePlaying_)
        return playbackStartTime_;
    double position = 0;
    const auto sample = engine_->playerSampleTime();
    if (sample && sample->sampleRate > 0) {
        const double played = double(std::max<std::int64_t>(sample->sampleTime - playbackStartNodeSampleTime_, 0));
        position = std::max(playbackStartTime_ + played / sample->sampleRate, 0.0);
    } else {
        position = playbackStartTime_ + (nowSeconds() - playbackStartHostTime_) * double(clampedPlaybackRate(rate));
    }
    return std::min(position, duration());
}

// Transport.

void AudioService::play(std::function<void(bool)> completion) { playInternal(std::move(completion), true); }

void AudioService::playInternal(std::function<void(bool)> completion, bool mayRestartFromEnd) {
    auto complete = [&completion](bool ok) {
        if (completion)
            completion(ok);
    };
    record(QStringLiteral("audio.play.request"), QStringLiteral("engine play requested"),
           QStringLiteral("play.requested"));
    if (!audioFile_) {
        record(QStringLiteral("audio.play.rejected"), QStringLiteral("no audio loaded"),
               QStringLiteral("error.loadFailed"));
        setState(PlaybackState::error(AudioError::loadFailed(QStringLiteral("No audio loaded"))));
        complete(false);
        return;
    }
    if (isPlayerNodePlaying_) {
        record(QStringLiteral("audio.play.ignored"), QStringLiteral("player node already playing"),
               currentState_.diagnosticName());
        complete(true);
        return;
    }

    checkOutputDevice();
    if (!engine_->isRunning()) {
        if (const auto failure = engine_->start()) {
            record(QStringLiteral("audio.engine.start.failed"), QStringLiteral("engine start failed"),
                   QStringLiteral("error.engineNotRunning"));
            Console::print(QStringLiteral("❌ [AudioService] Failed to start engine: ") + *failure);
            const AudioError error = AudioError::engineNotRunning();
            setState(PlaybackState::error(error));
            reportFailure(error);
            complete(false);
            return;
        }
        record(QStringLiteral("audio.engine.start"), QStringLiteral("engine was not running"),
               QStringLiteral("engine.running"));
        Console::print(QStringLiteral("🔊 [AudioService] Engine started on device ID: ") +
                       QString::number(lastOutputDeviceID_) + QStringLiteral(" (") +
                       outputDeviceName(lastOutputDeviceID_) + QStringLiteral(")"));
    }

    const double start = currentPlaybackTime();
    const double sampleRate = audioFile_->sampleRate;
    const std::int64_t startFrame = frameAt(start, sampleRate);
    const std::int64_t frameCount = audioFile_->lengthFrames - startFrame;
    if (frameCount <= 0) {
        if (mayRestartFromEnd && audioFile_->lengthFrames > 0) {
            // Playing a finished item starts it over, once.
            seek(0);
            playInternal(std::move(completion), false);
            return;
        }
        // A file with a valid header and no audio would otherwise restart forever.
        record(QStringLiteral("audio.play.rejected"), QStringLiteral("no audio frames"),
               QStringLiteral("error.decodeFailed"));
        const AudioError error = AudioError::decodeFailed();
        setState(PlaybackState::error(error));
        reportFailure(error);
        complete(false);
        return;
    }

    const quint64 session = currentPlaybackSession_;
    QPointer<AudioService> weak(this);
    engine_->scheduleSegment(audioFile_, startFrame, frameCount, [weak, session] {
        // Arrives on an engine thread: only hop to the main thread.
        runOnMain([weak, session] {
            if (weak)
                weak->handleSegmentCompletion(session);
        });
    });
    playbackStartTime_ = start;
    playbackStartHostTime_ = nowSeconds();
    playbackStartNodeSampleTime_ = 0;
    isPlayerNodePlaying_ = true;
    applyOutputVolume();
    engine_->playPlayer();
    record(QStringLiteral("audio.node.play"), QStringLiteral("scheduled segment started"), QStringLiteral("playing"));
    reportTime(start);
    startUpdateTimer();
    setState(PlaybackState::playing());
    complete(true);
}

void AudioService::stopPlayerNode() {
    // The session moves on first, so the stopped segment's report is stale.
    ++currentPlaybackSession_;
    engine_->stopPlayer();
}

void AudioService::pause() {
    record(QStringLiteral("audio.pause.request"), QStringLiteral("pause requested"),
           QStringLiteral("paused.requested"));
    if (!isPlayerNodePlaying_) {
        record(QStringLiteral("audio.pause.ignored"), QStringLiteral("player node not playing"),
               currentState_.diagnosticName());
        return;
    }
    playbackStartTime_ = currentPlaybackTime();
    stopPlayerNode();
    updateTimer_.stop();
    isPlayerNodePlaying_ = false;
    playbackStartNodeSampleTime_ = 0;
    setState(PlaybackState::paused());
}

void AudioService::stop() {
    record(QStringLiteral("audio.stop.request"), QStringLiteral("stop requested"), QStringLiteral("stopped.requested"));
    cancelPendingAudioLoad();
    stopPlayerNode();
    updateTimer_.stop();
    isPlayerNodePlaying_ = false;
    playbackStartTime_ = 0;
    playbackStartHostTime_ = 0;
    playbackStartNodeSampleTime_ = 0;
    currentURLStorage_.reset();
    releaseLease();
    audioFile_.reset();
    setState(PlaybackState::stopped());
    lastOutputDeviceID_ = 0;
}

void AudioService::seek(double seconds) {
    if (!audioFile_)
        return;
    const bool wasPlaying = isPlayerNodePlaying_;
    if (wasPlaying || engine_->isPlayerPlaying()) {
        stopPlayerNode();
        isPlayerNodePlaying_ = false;
        playbackStartNodeSampleTime_ = 0;
        updateTimer_.stop();
    }
    const double target = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, duration());
    playbackStartTime_ = target;
    playbackStartHostTime_ = nowSeconds();
    playbackStartNodeSampleTime_ = 0;
    reportTime(target);
    if (wasPlaying)
        play(nullptr);
}

void AudioService::startUpdateTimer() {
    updateTimer_.start(kUpdateInterval, this, [this] {
        const double position = currentPlaybackTime();
        reportTime(position);
        const double end = audioFile_ ? duration() - 0.1 : -0.1;
        if (isPlayerNodePlaying_ && position >= end)
            finishPlayback(currentPlaybackSession_);
    });
}

void AudioService::handleSegmentCompletion(quint64 session) {
    if (session != currentPlaybackSession_ || !isPlayerNodePlaying_)
        return;
    const double position = currentPlaybackTime();
    const double end = audioFile_ ? duration() - 1.0 : -1.0;
    if (position >= end) {
        finishPlayback(session);
        return;
    }
    const QString at = QString::number(wholeSeconds(position));
    record(QStringLiteral("audio.segment.exhausted"),
           QStringLiteral("segment data ended at ") + at + QStringLiteral("s of ") +
               QString::number(wholeSeconds(duration())) + QStringLiteral("s"),
           QStringLiteral("error.audioFileError"));
    updateTimer_.stop();
    isPlayerNodePlaying_ = false;
    playbackStartNodeSampleTime_ = 0;
    const AudioError error = AudioError::audioFileError(QStringLiteral("Audio data ended unexpectedly at ") + at +
                                                        QStringLiteral("s (file missing or unreadable)"));
    setState(PlaybackState::error(error));
    reportFailure(error);
}

void AudioService::finishPlayback(quint64 session) {
    if (session != currentPlaybackSession_)
        return;
    updateTimer_.stop();
    isPlayerNodePlaying_ = false;
    playbackStartTime_ = audioFile_ ? duration() : 0.0;
    playbackStartNodeSampleTime_ = 0;
    setState(PlaybackState::stopped());
    if (delegate_)
        delegate_->audioServiceDidFinishPlaying();
}

// Output device.

void AudioService::checkOutputDevice() {
    const quint32 current = monitor_ ? monitor_->defaultOutputDeviceID() : 0;
    if (lastOutputDeviceID_ != 0 && current != 0 && current != lastOutputDeviceID_) {
        Console::print(
            QStringLiteral("🔊 [AudioService] Output device changed, restarting engine to reclaim device..."));
        Console::print(QStringLiteral("   → Previous device ID: ") + QString::number(lastOutputDeviceID_));
        Console::print(QStringLiteral("   → Current device ID: ") + QString::number(current) + QStringLiteral(" (") +
                       outputDeviceName(current) + QStringLiteral(")"));
        // The engine's stop is complete before its next start runs, so no
        // settling pause is needed.
        if (engine_->isRunning())
            engine_->stop();
    }
    lastOutputDeviceID_ = current;
}

QString AudioService::outputDeviceName(quint32 id) const {
    if (id == 0)
        return QStringLiteral("Unknown");
    const auto name = monitor_ ? monitor_->deviceName(id) : std::nullopt;
    if (!name)
        return QStringLiteral("Unknown (ID: ") + QString::number(id) + QStringLiteral(")");
    return *name + QStringLiteral(" (ID: ") + QString::number(id) + QStringLiteral(")");
}

void AudioService::handleAudioRouteChange() {
    if (isReconnecting_)
        return;
    isReconnecting_ = true;
    Console::print(QStringLiteral("🔊 [AudioService] Handling audio route change..."));
    const bool wasPlaying = isPlayerNodePlaying_ || currentState_.isPlaying();
    const double position = currentPlaybackTime();
    Console::print(QStringLiteral("   → Was playing: ") +
                   (wasPlaying ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", saved time: ") +
                   doubleText(position));
    if (wasPlaying) {
        playbackStartTime_ = position;
        playbackStartHostTime_ = nowSeconds();
        stopPlayerNode();
        isPlayerNodePlaying_ = false;
        playbackStartNodeSampleTime_ = 0;
        updateTimer_.stop();
    }
    if (engine_->isRunning()) {
        engine_->stop();
        Console::print(QStringLiteral("   → Engine stopped"));
    }
    const quint32 device = monitor_ ? monitor_->defaultOutputDeviceID() : 0;
    const QString deviceText = outputDeviceName(device);
    if (const auto failure = engine_->start()) {
        Console::print(QStringLiteral("   ❌ Failed to restart engine: ") + *failure);
        setState(PlaybackState::error(AudioError::engineNotRunning()));
        isReconnecting_ = false;
        return;
    }
    Console::print(QStringLiteral("   → Engine restarted on device: ") + deviceText);
    lastOutputDeviceID_ = device;
    if (wasPlaying && audioFile_) {
        playbackStartTime_ = position;
        playbackStartHostTime_ = nowSeconds();
        const std::int64_t startFrame = frameAt(position, audioFile_->sampleRate);
        const std::int64_t frameCount = audioFile_->lengthFrames - startFrame;
        if (frameCount > 0) {
            applyOutputVolume();
            engine_->scheduleSegment(audioFile_, startFrame, frameCount, nullptr);
            engine_->playPlayer();
            isPlayerNodePlaying_ = true;
            playbackStartNodeSampleTime_ = 0;
            startUpdateTimer();
            setState(PlaybackState::playing());
            Console::print(QStringLiteral("   ▶️ Playback resumed at ") + doubleText(position) +
                           QStringLiteral("s"));
        } else {
            // Nothing is left to resume: the item has ended, rather than
            // staying "playing" with nothing scheduled.
            finishPlayback(currentPlaybackSession_);
        }
    }
    isReconnecting_ = false;
}

// Volume, loudness gain, boost, rate and limiter.

float AudioService::playerNodeVolume() const { return stage_->playerVolume(); }

void AudioService::setPlayerNodeVolume(float volume) { stage_->setPlayerVolume(volume); }

float AudioService::peakLimiterCeiling() const { return stage_->limiterCeiling(); }

void AudioService::applyPlayerVolume() {
    stage_->setPlayerVolume(
        effectiveOutputVolume(userVolume_, loudnessNormalizationEnabled_ ? loudnessGainDB_ : 0.0, baseVolumeBoost_));
}

void AudioService::applyOutputVolume() {
    stage_->setMainMixerOutputVolume(1.0f);
    applyPlayerVolume();
}

void AudioService::setVolume(float volume) {
    // The player took non-finite volumes out before they got here.
    userVolume_ = std::clamp(volume, 0.0f, 1.0f);
    applyPlayerVolume();
}

float AudioService::normalizationGainFactor() const {
    const float normalization =
        loudnessNormalizationEnabled_ ? float(std::pow(10.0, std::min(loudnessGainDB_, 0.0) / 20.0)) : 1.0f;
    return normalization * volumeBoostFactor(baseVolumeBoost_);
}

void AudioService::setTargetLoudnessLUFS(double lufs) {
    if (std::isfinite(lufs))
        targetLoudnessLUFS_ = lufs;
}

void AudioService::refreshOutputVolume() {
    loudnessGainDB_ = normalizationGainDB(measuredLoudnessLUFS_, targetLoudnessLUFS_);
    applyPlayerVolume();
}

void AudioService::applyTrackLoudness(bool loudnessAnalyzed, double loudnessLUFS) {
    if (loudnessAnalyzed && std::isfinite(loudnessLUFS)) {
        measuredLoudnessLUFS_ = loudnessLUFS;
        loudnessGainDB_ = normalizationGainDB(loudnessLUFS, targetLoudnessLUFS_);
        Console::print(QStringLiteral("📊 [AudioService] Loaded loudness gain from track: ") +
                       QString::number(loudnessGainDB_, 'f', 2) + QStringLiteral(" dB"));
    } else {
        measuredLoudnessLUFS_.reset();
        loudnessGainDB_ = 0;
        Console::print(QStringLiteral("📊 [AudioService] No loudness data for track, using 0 dB gain"));
    }
    applyPlayerVolume();
}

bool AudioService::timePitchWanted() const { return std::fabs(clampedPlaybackRate(playbackRate_) - 1.0f) > 0.001f; }

bool AudioService::peakLimiterWanted() const {
    return peakLimiterEnabled_ && (baseVolumeBoost_ > 1.001f || isEqualizerAttached_);
}

void AudioService::setBaseVolumeBoost(float boost) {
    const float old = baseVolumeBoost_;
    baseVolumeBoost_ = boost;
    handleBaseVolumeBoostChange(old);
}

void AudioService::handleBaseVolumeBoostChange(float oldValue) {
    const bool wantedBefore = peakLimiterEnabled_ && (oldValue > 1.001f || isEqualizerAttached_);
    if (!std::isfinite(baseVolumeBoost_) || baseVolumeBoost_ <= 1.0f)
        baseVolumeBoost_ = 1.0f;
    else if (baseVolumeBoost_ > 3.0f)
        baseVolumeBoost_ = 3.0f;
    applyPlayerVolume();
    if (peakLimiterWanted() != wantedBefore)
        rebuildAudioGraph();
}

void AudioService::setPeakLimiterEnabled(bool enabled) {
    const bool changed = enabled != peakLimiterEnabled_;
    peakLimiterEnabled_ = enabled;
    if (!changed)
        return;
    if (baseVolumeBoost_ > 1.001f || isEqualizerAttached_)
        rebuildAudioGraph();
    else
        stage_->setLimiterActive(isPeakLimiterAttached_ && peakLimiterEnabled_);
}

void AudioService::setPlaybackRate(float rate) {
    const float old = playbackRate_;
    playbackRate_ = rate;
    handlePlaybackRateChange(old);
}

void AudioService::handlePlaybackRateChange(float oldValue) {
    const float newRate = clampedPlaybackRate(playbackRate_);
    const float oldRate = clampedPlaybackRate(oldValue);
    if (isPlayerNodePlaying_ && std::fabs(newRate - oldRate) > 0.001f)
        reanchorPlaybackClock(oldValue);
    engine_->setTimePitchRate(newRate);
    const bool wantedNow = std::fabs(newRate - 1.0f) > 0.001f;
    const bool wantedBefore = std::fabs(oldRate - 1.0f) > 0.001f;
    if (wantedNow != wantedBefore)
        rebuildAudioGraph();
}

void AudioService::reanchorPlaybackClock(float oldRate) {
    const double oldStart = playbackStartTime_;
    const double position = currentPlaybackTime(oldRate);
    playbackStartTime_ = position;
    playbackStartHostTime_ = nowSeconds();
    const auto sample = engine_->playerSampleTime();
    if (sample && sample->sampleRate > 0)
        playbackStartNodeSampleTime_ = sample->sampleTime;
    else if (audioFile_)
        playbackStartNodeSampleTime_ += std::llround(std::max(position - oldStart, 0.0) * audioFile_->sampleRate);
}

// The graph.

void AudioService::configureAudioGraph() {
    const bool equalizerInChain = equalizerNode_ && isEqualizerAttached_;
    if (equalizerInChain) {
        if (equalizerNode_->engine() != engine_.get())
            equalizerNode_->setEngine(engine_.get());
    }
    updateEqualizerBands();
    isTimePitchAttached_ = timePitchWanted();
    isPeakLimiterAttached_ = peakLimiterWanted();
    engine_->setChain(AudioEngineChain{isTimePitchAttached_, equalizerInChain, isPeakLimiterAttached_});
    engine_->setTimePitchRate(clampedPlaybackRate(playbackRate_));
    stage_->setLimiterActive(isPeakLimiterAttached_ && peakLimiterEnabled_);
    updatePreamp();
}

void AudioService::updatePreamp() {
    if (!equalizerNode_ || !isEqualizerAttached_) {
        stage_->setPreampDB(0.0);
        return;
    }
    const auto p = equalizerNode_->parameters();
    const double gain = std::isfinite(p.globalGain) ? std::clamp(double(p.globalGain), -12.0, 12.0) : 0.0;
    stage_->setPreampDB(p.bypass ? 0.0 : gain);
}

void AudioService::updateEqualizerBands() {
    if (!equalizerNode_ || !isEqualizerAttached_) {
        equalizerStage_->configure({}, false);
        return;
    }
    const auto p = equalizerNode_->parameters();
    std::vector<BiquadEqualizer::Band> bands;
    bands.reserve(p.bands.size());
    for (const auto& b : p.bands)
        bands.push_back(BiquadEqualizer::Band{b.frequency, b.bandwidth, b.bypass ? 0.0 : double(b.gain)});
    equalizerStage_->configure(bands, !p.bypass);
}

void AudioService::rebuildAudioGraph() { reconnectAudioGraph({}, std::nullopt); }

void AudioService::reconnectAudioGraph(const std::function<void()>& change, const std::optional<QString>& restartNote) {
    if (isReconnecting_)
        return;
    isReconnecting_ = true;
    const bool wasPlaying = isPlayerNodePlaying_;
    const double position = currentPlaybackTime();
    if (wasPlaying)
        pause();
    if (engine_->isRunning())
        engine_->stop();
    if (change)
        change();
    configureAudioGraph();
    if (wasPlaying && audioFile_) {
        if (restartNote) {
            if (const auto failure = engine_->start())
                PlaybackDiagnostics::note(*restartNote + *failure, kSource);
        }
        seek(position);
        play(nullptr);
    }
    isReconnecting_ = false;
}

EqualizerService* AudioService::equalizerService() const { return equalizerService_.data(); }

void AudioService::attachEqualizer(EqualizerService& equalizer) {
    if (equalizerNode_ && isEqualizerAttached_) {
        if (equalizerService_ == &equalizer)
            return;
        detachEqualizer();
    }
    reconnectAudioGraph(
        [&] {
            equalizerService_ = &equalizer;
            equalizerNode_ = equalizer.eqNode();
            isEqualizerAttached_ = true;
            equalizerConnection_ = QObject::connect(equalizerNode_.get(), &EqualizerNode::parametersChanged, this,
                                                    [this] {
                                                        updatePreamp();
                                                        updateEqualizerBands();
                                                    });
            stage_->setMainMixerOutputVolume(1.0f);
        },
        QStringLiteral("EQ attach engine restart failed: "));
}

void AudioService::detachEqualizer() {
    if (!equalizerNode_ || !isEqualizerAttached_)
        return;
    reconnectAudioGraph(
        [&] {
            QObject::disconnect(equalizerConnection_);
            equalizerConnection_ = {};
            if (equalizerNode_->engine() == engine_.get())
                equalizerNode_->setEngine(nullptr);
            equalizerService_ = nullptr;
            equalizerNode_.reset();
            isEqualizerAttached_ = false;
        },
        QStringLiteral("EQ detach engine restart failed: "));
}

// Loading.

void AudioService::releaseLease() {
    if (fileAccessLease_) {
        fileAccessLease_->release();
        fileAccessLease_.reset();
    }
}

void AudioService::resetPlaybackSession() {
    ++currentPlaybackSession_;
    if (isPlayerNodePlaying_) {
        updateTimer_.stop();
        isPlayerNodePlaying_ = false;
    }
    playbackStartNodeSampleTime_ = 0;
    engine_->stopPlayer();
}

AudioService::LoadStart AudioService::beginAudioLoad() {
    if (pendingAudioLoadRequest_)
        pendingAudioLoadRequest_->cancel();
    ++audioLoadGeneration_;
    auto request = std::make_shared<AudioLoadRequest>();
    pendingAudioLoadRequest_ = request;
    setState(PlaybackState::loading());
    resetPlaybackSession();
    releaseLease();
    audioFile_.reset();
    currentURLStorage_.reset();
    return LoadStart{audioLoadGeneration_, request};
}

std::optional<AudioService::ResolvedAudioSource> AudioService::resolveAudioSource(const std::shared_ptr<Track>& track) {
    if (!track)
        return std::nullopt;
    auto resolved = trackURLResolver_ ? trackURLResolver_(*track) : track->resolvedFileURL();
    if (!resolved)
        return std::nullopt;
    return ResolvedAudioSource{resolved->url, std::make_shared<FileAccessLease>(resolved->stopAccessing)};
}

void AudioService::load(const std::shared_ptr<Track>& track, AudioLoadCompletion completion) {
    const LoadStart load = beginAudioLoad();
    const std::uint64_t generation = load.generation;
    const auto request = load.request;
    QPointer<AudioService> weak(this);
    auto failEarly = [&](const AudioError& error) {
        runOnMain([weak, error, generation, request, completion] {
            if (!weak) {
                if (completion)
                    completion(std::nullopt);
                return;
            }
            weak->handleLoadFailure(error, generation, request, completion);
        });
    };

    auto source = resolveAudioSource(track);
    if (!source) {
        failEarly(AudioError::fileNotFound());
        return;
    }
    const bool loudnessAnalyzed = track->loudnessAnalyzed();
    const double loudnessLUFS = track->loudnessLUFS();
    const QUrl url = source->url;
    const bool libraryItem = url.scheme() == QLatin1String("ipod-library");
    if (!libraryItem && !url.isLocalFile()) {
        source->lease->release();
        failEarly(AudioError::invalidURL());
        return;
    }
    const QString extension = MediaFormats::pathExtension(url);
    if (!extension.isEmpty() && !MediaFormats::supportedAudioExtensions().contains(extension)) {
        source->lease->release();
        failEarly(AudioError::unsupportedFormat());
        return;
    }

    const double startTime = nowSeconds();
    const auto lease = source->lease;
    const bool checkExistence = !libraryItem;
    const AudioFileOpener opener = audioFileOpener_;
    audioFileOpenQueue_->async([request, lease, completion, generation, url, checkExistence, opener, weak, startTime,
                                loudnessAnalyzed, loudnessLUFS] {
        if (request->isCancelled()) {
            lease->release();
            runOnMain([completion] {
                if (completion)
                    completion(std::nullopt);
            });
            return;
        }
        AudioFileOpenResult result;
        AudioError failure = AudioError::fileNotFound();
        bool succeeded = false;
        if (checkExistence && !QFileInfo::exists(url.toLocalFile())) {
            failure = AudioError::fileNotFound();
        } else {
            result = opener(url);
            succeeded = result.file != nullptr;
            if (!succeeded)
                failure = AudioError::audioFileError(result.errorDescription);
        }
        runOnMain([=] {
            if (!weak) {
                lease->release();
                if (completion)
                    completion(std::nullopt);
                return;
            }
            weak->finishAudioLoad(result, failure, succeeded, generation, request, lease, url, startTime,
                                  loudnessAnalyzed, loudnessLUFS, completion);
        });
    });
}

void AudioService::finishAudioLoad(const AudioFileOpenResult& result, const AudioError& failure, bool succeeded,
                                   std::uint64_t generation, const std::shared_ptr<AudioLoadRequest>& request,
                                   const std::shared_ptr<FileAccessLease>& lease, const QUrl& url, double startTime,
                                   bool loudnessAnalyzed, double loudnessLUFS, const AudioLoadCompletion& completion) {
    auto complete = [&completion](const std::optional<AudioLoadResult>& outcome) {
        if (completion)
            completion(outcome);
    };
    if (generation != audioLoadGeneration_ || request->isCancelled()) {
        lease->release();
        complete(std::nullopt);
        return;
    }
    if (pendingAudioLoadRequest_ == request)
        pendingAudioLoadRequest_.reset();
    if (!succeeded) {
        lease->release();
        setState(PlaybackState::error(failure));
        reportFailure(failure);
        complete(AudioLoadResult::failure(failure));
        return;
    }
    resetPlaybackSession();
    releaseLease();
    fileAccessLease_ = lease;
    installAudioFile(result.file, url);
    applyTrackLoudness(loudnessAnalyzed, loudnessLUFS);
    PlaybackDiagnostics::note(QStringLiteral("Audio file opened off-main in ") +
                                  QString::number(nowSeconds() - startTime, 'f', 3) + QStringLiteral("s: ") +
                                  url.fileName(),
                              kSource);
    complete(AudioLoadResult::success());
}

void AudioService::handleLoadFailure(const AudioError& error, std::uint64_t generation,
                                     const std::shared_ptr<AudioLoadRequest>& request,
                                     const AudioLoadCompletion& completion) {
    if (generation != audioLoadGeneration_ || request->isCancelled()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    if (pendingAudioLoadRequest_ == request)
        pendingAudioLoadRequest_.reset();
    setState(PlaybackState::error(error));
    reportFailure(error);
    if (completion)
        completion(AudioLoadResult::failure(error));
}

void AudioService::installAudioFile(std::shared_ptr<const AudioFile> file, const QUrl& url) {
    playbackStartTime_ = 0;
    playbackStartHostTime_ = 0;
    audioFile_ = std::move(file);
    currentURLStorage_ = url;
    setState(PlaybackState::idle());
}

void AudioService::cancelPendingAudioLoad() {
    if (pendingAudioLoadRequest_) {
        pendingAudioLoadRequest_->cancel();
        pendingAudioLoadRequest_.reset();
    }
    ++audioLoadGeneration_;
}

}  // namespace corvanel

/*
 * Decides which processors the engine's chain holds and feeds the output and equalizer stages
 * their settings. A setter compares what the chain needs before and after its change and rebuilds
 * only when membership differs, because a rebuild interrupts playback. Rebuilding, attaching and
 * detaching all pass through reconnect, which stops the engine, applies the change, runs configure
 * and resumes. Parameter changes of an attached equalizer skip that path and go straight to the
 * stages.
 */
#include "playback/AudioEffectsChain.h"

#include "playback/AudioOutputLevel.h"
#include "playback/AudioService.h"
#include "playback/EqualizerService.h"
#include "playback/OutputVolume.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/dsp/BiquadEqualizer.h"
#include "playback/dsp/OutputStage.h"
#include "platform/media/AudioEngine.h"
#include "platform/media/EqualizerNode.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

const QString kSource = QStringLiteral("AudioService");

}  // namespace

AudioEffectsChain::AudioEffectsChain(AudioService& service, AudioEngine& engine, AudioOutputLevel& level)
    : service_(service),
      engine_(engine),
      level_(level),
      stage_(level.stage()),
      equalizerStage_(std::make_shared<BiquadEqualizer>()) {
    engine_.setOutputProcessor(stage_);
    engine_.setEqualizerProcessor(equalizerStage_);
}

AudioEffectsChain::~AudioEffectsChain() {
    // The connected lambda captures this chain, but its context object is the service, so the
    // connection would outlive the chain if it were not cut here.
    if (equalizerConnection_)
        QObject::disconnect(equalizerConnection_);
    // The node is shared, so its engine is cleared only while it still points to this one.
    if (equalizerNode_ && equalizerNode_->engine() == &engine_)
        equalizerNode_->setEngine(nullptr);
}

bool AudioEffectsChain::timePitchWanted() const {
    // The tolerance keeps rounding noise from adding the processor: 1.0005 still counts as normal
    // speed.
    return std::fabs(clampedPlaybackRate(playbackRate_) - 1.0f) > 0.001f;
}

bool AudioEffectsChain::peakLimiterWanted(float boost) const {
    // Only a boost or an equalizer calls for the limiter. An attached equalizer counts even while
    // it is bypassed, so toggling bypass needs no rebuild.
    return peakLimiterEnabled_ && (boost > 1.001f || isEqualizerAttached_);
}

float AudioEffectsChain::peakLimiterCeiling() const { return stage_->limiterCeiling(); }

void AudioEffectsChain::setBaseVolumeBoost(float boost) {
    const bool wantedBefore = peakLimiterWanted(level_.baseVolumeBoost());
    level_.setBaseVolumeBoost(boost);
    // The boost is read back from the level object, so the decision rests on the value it holds,
    // not on the argument.
    if (peakLimiterWanted(level_.baseVolumeBoost()) != wantedBefore)
        rebuild();
}

void AudioEffectsChain::setPeakLimiterEnabled(bool enabled) {
    const bool changed = enabled != peakLimiterEnabled_;
    peakLimiterEnabled_ = enabled;
    if (!changed)
        return;
    // With neither boost nor equalizer the limiter is unwanted whichever way the switch stands, so
    // the chain stays as it is and only the stage is updated.
    if (level_.baseVolumeBoost() > 1.001f || isEqualizerAttached_)
        rebuild();
    else
        stage_->setLimiterActive(isPeakLimiterAttached_ && peakLimiterEnabled_);
}

void AudioEffectsChain::setPlaybackRate(float rate) {
    const float oldRate = clampedPlaybackRate(playbackRate_);
    // Kept as given and clamped at each use. Going from 1.25 to 1.5 only sets the engine's rate,
    // while 1.0 to 1.25 also rebuilds.
    playbackRate_ = rate;
    const float newRate = clampedPlaybackRate(rate);
    engine_.setTimePitchRate(newRate);
    const bool wantedNow = std::fabs(newRate - 1.0f) > 0.001f;
    const bool wantedBefore = std::fabs(oldRate - 1.0f) > 0.001f;
    if (wantedNow != wantedBefore)
        rebuild();
}

void AudioEffectsChain::configure() {
    const bool equalizerInChain = equalizerNode_ && isEqualizerAttached_;
    if (equalizerInChain) {
        if (equalizerNode_->engine() != &engine_)
            equalizerNode_->setEngine(&engine_);
    }
    updateEqualizerBands();
    isTimePitchAttached_ = timePitchWanted();
    isPeakLimiterAttached_ = peakLimiterWanted(level_.baseVolumeBoost());
    engine_.setChain(AudioEngineChain{isTimePitchAttached_, equalizerInChain, isPeakLimiterAttached_});
    engine_.setTimePitchRate(clampedPlaybackRate(playbackRate_));
    stage_->setLimiterActive(isPeakLimiterAttached_ && peakLimiterEnabled_);
    updatePreamp();
}

void AudioEffectsChain::updatePreamp() {
    if (!equalizerNode_ || !isEqualizerAttached_) {
        // Back to 0 dB, so that the gain of a detached equalizer does not linger in the output
        // stage.
        stage_->setPreampDB(0.0);
        return;
    }
    const auto p = equalizerNode_->parameters();
    // A global gain of 18 dB is held to 12, and one that is not finite counts as 0.
    const double gain = std::isfinite(p.globalGain) ? std::clamp(double(p.globalGain), -12.0, 12.0) : 0.0;
    stage_->setPreampDB(p.bypass ? 0.0 : gain);
}

void AudioEffectsChain::updateEqualizerBands() {
    if (!equalizerNode_ || !isEqualizerAttached_) {
        equalizerStage_->configure({}, false);
        return;
    }
    const auto p = equalizerNode_->parameters();
    std::vector<BiquadEqualizer::Band> bands;
    bands.reserve(p.bands.size());
    // A bypassed band stays in the list at 0 dB, so the stage receives as many bands as the node
    // has, in the same order.
    for (const auto& b : p.bands)
        bands.push_back(BiquadEqualizer::Band{b.frequency, b.bandwidth, b.bypass ? 0.0 : double(b.gain)});
    equalizerStage_->configure(bands, !p.bypass);
}

void AudioEffectsChain::rebuild() { reconnect({}, std::nullopt); }

void AudioEffectsChain::reconnect(const std::function<void()>& change, const std::optional<QString>& restartNote) {
    // A call made while the flag is up returns without running its change; this also stops
    // configure or the service calls below from starting a nested rebuild.
    if (isReconnecting_)
        return;
    isReconnecting_ = true;
    // Both values are read before the pause and the stop, which would alter them.
    const bool wasPlaying = service_.isPlayerNodePlaying();
    const double position = service_.currentPlaybackTime();
    if (wasPlaying)
        service_.pause();
    if (engine_.isRunning())
        engine_.stop();
    // Runs with the engine stopped and before configure, which reads the fields the change sets.
    if (change)
        change();
    configure();
    if (wasPlaying && service_.audioFile()) {
        // A plain rebuild passes no note and leaves starting to the play call. A failed explicit
        // start is only logged; seek and play still follow.
        if (restartNote) {
            if (const auto failure = engine_.start())
                PlaybackDiagnostics::note(*restartNote + *failure, kSource);
        }
        service_.seek(position);
        service_.play(nullptr);
    }
    isReconnecting_ = false;
}

EqualizerService* AudioEffectsChain::equalizerService() const { return equalizerService_.data(); }

void AudioEffectsChain::attachEqualizer(EqualizerService& equalizer) {
    // Attaching the same service again does nothing. A different one first detaches the old, which
    // is a full reconnect of its own.
    if (equalizerNode_ && isEqualizerAttached_) {
        if (equalizerService_ == &equalizer)
            return;
        detachEqualizer();
    }
    reconnect(
        [&] {
            equalizerService_ = &equalizer;
            equalizerNode_ = equalizer.eqNode();
            isEqualizerAttached_ = true;
            // Parameter changes leave chain membership alone, so updating the two stages is
            // enough.
            equalizerConnection_ =
                QObject::connect(equalizerNode_.get(), &EqualizerNode::parametersChanged, &service_, [this] {
                    updatePreamp();
                    updateEqualizerBands();
                });
            stage_->setMainMixerOutputVolume(1.0f);
        },
        QStringLiteral("EQ attach engine restart failed: "));
}

void AudioEffectsChain::detachEqualizer() {
    if (!equalizerNode_ || !isEqualizerAttached_)
        return;
    reconnect(
        [&] {
            // Cut while the node is still held, before the fields that configure reads are
            // cleared.
            QObject::disconnect(equalizerConnection_);
            equalizerConnection_ = {};
            if (equalizerNode_->engine() == &engine_)
                equalizerNode_->setEngine(nullptr);
            equalizerService_ = nullptr;
            equalizerNode_.reset();
            isEqualizerAttached_ = false;
        },
        QStringLiteral("EQ detach engine restart failed: "));
}

}  // namespace corvanel

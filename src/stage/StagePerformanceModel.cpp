/*
 * Decides which scene each stage frame should prefer, steps the runtime with it and signals what
 * changed. A frame enters through update(), which asks preferredScene() for a wish: the user's
 * scene if the audio mode allows it, else a pick that rotates with playback time over a filtered
 * list. The wish goes to runtime_.advance() and the result lands in snapshot_. Storing the frame
 * is a separate step: update() does not do it, so setScenePreference() can replay only what was
 * handed to setLastFrame().
 */
#include "stage/StagePerformanceModel.h"

#include "platform/text/UuidText.h"

#include <cmath>

namespace corvanel {
namespace {

using S = StageSceneID;

// The same four scenes as the timeDriven list in candidateOrder(); keep the two in step. Any other
// named scene gives way to the automatic pick unless the audio is analyzed.
bool allowedWithoutAnalysis(StageSceneID id) {
    return id == S::discSpectrum || id == S::auroraFlow || id == S::stageLights || id == S::turntable;
}

}  // namespace

StagePerformanceModel::StagePerformanceModel(QObject* parent) : QObject(parent) {}

void StagePerformanceModel::setScenePreference(PlayerStageScenePreference preference) {
    if (preference == scenePreference_)
        return;
    scenePreference_ = preference;
    // Sent before the replay below, so a directly connected listener still reads the snapshot made
    // under the old preference.
    Q_EMIT scenePreferenceChanged();
    if (lastFrame_)
        update(*lastFrame_);
}

void StagePerformanceModel::setLastFrame(const std::optional<StagePerformanceFrame>& frame) {
    const bool changed = frame != lastFrame_;
    lastFrame_ = frame;
    if (changed)
        Q_EMIT lastFrameChanged();
}

std::optional<StageSceneID> StagePerformanceModel::sceneID(PlayerStageScenePreference preference) {
    if (preference == PlayerStageScenePreference::automatic || preference == PlayerStageScenePreference::off)
        return std::nullopt;
    // Mapped by raw value, so the two enums need matching names, not matching order.
    return fromRawValue<StageSceneID>(rawValue(preference));
}

void StagePerformanceModel::update(const StagePerformanceFrame& frame) {
    const std::optional<StageSceneID> preferred = preferredScene(frame);
    StageRuntimeSnapshot next = runtime_.advance(frame.context, frame.audio, preferred, frame.renderTime);
    // Sent for each frame, because advance() has replaced runtime_.current even when the snapshot
    // turns out equal.
    Q_EMIT runtimeChanged();
    if (snapshot_ && *snapshot_ == next)
        return;
    snapshot_ = std::move(next);
    Q_EMIT snapshotChanged();
}

// Forgets the running content but keeps the scene preference and the runtime's planner and
// registry. The old frame and snapshot are still readable during runtimeChanged; each is dropped
// just before its own signal.
void StagePerformanceModel::reset() {
    runtime_.current.reset();
    runtime_.onsetDetector.reset();
    Q_EMIT runtimeChanged();
    if (lastFrame_) {
        lastFrame_.reset();
        Q_EMIT lastFrameChanged();
    }
    if (snapshot_) {
        snapshot_.reset();
        Q_EMIT snapshotChanged();
    }
}

std::optional<StageSceneID> StagePerformanceModel::preferredScene(const StagePerformanceFrame& frame) const {
    if (const auto named = sceneID(scenePreference_)) {
        if (frame.audioInputMode == StageAudioInputMode::analyzed || allowedWithoutAnalysis(*named))
            return named;
        return automaticScene(frame);
    }
    // No wish does not mean no scene: the runtime then keeps the previous scene if it is
    // available, or takes the first one that is.
    if (scenePreference_ == PlayerStageScenePreference::off)
        return std::nullopt;
    return automaticScene(frame);
}

StageSceneID StagePerformanceModel::automaticScene(const StagePerformanceFrame& frame) {
    const QList<StageSceneID> candidates = automaticCandidates(frame);
    // discSpectrum and turntable are in each candidate order and have no conditions in the
    // built-in table, so this only keeps the modulo below from dividing by zero should that table
    // change.
    if (candidates.isEmpty())
        return S::cassetteLED;
    const double t = frame.context.playbackTime;
    const double blockValue = std::floor(std::max(std::isnan(t) ? 0.0 : t, 0.0) * 0.0625);
    // Beyond any real playback time the block saturates rather than overflowing.
    const auto block = std::uint64_t(std::min(blockValue, 1.0e18));
    const std::size_t count = std::size_t(candidates.size());
    const std::size_t offset = rotationOffset(frame.context.track, count);
    // At 40 s the block is floor(2.5) = 2; with 4 candidates and offset 3 the pick is index (2 +
    // 3) % 4 = 1, and it moves on one place at 48 s.
    return candidates[qsizetype((block % count + offset) % count)];
}

QList<StageSceneID> StagePerformanceModel::automaticCandidates(const StagePerformanceFrame& frame) {
    // A throwaway cue with no previous cue and no onset, used only to test availability, so the
    // runtime's state is not touched.
    const StageCue cue = StageCuePlanner::makeCue(frame.context, frame.audio, std::nullopt, StageOnsetResult{});
    QList<StageSceneID> available;
    for (const StageSceneDescriptor& scene : StageSceneRegistry::builtIn().availableScenes(cue))
        available.append(scene.id);
    QList<StageSceneID> result;
    for (StageSceneID id : candidateOrder(frame)) {
        if (!available.contains(id))
            continue;
        // The registry offers these three scenes without any timeline, so the automatic choice has
        // to rule them out itself.
        const bool lyricScene = id == S::lyricStage || id == S::posterLyrics || id == S::luminousLyrics;
        if (lyricScene && !cue.hasSubtitleTimeline)
            continue;
        result.append(id);
    }
    return result;
}

QList<StageSceneID> StagePerformanceModel::candidateOrder(const StagePerformanceFrame& frame) {
    if (frame.audioInputMode == StageAudioInputMode::timeDriven)
        return {S::discSpectrum, S::turntable, S::auroraFlow, S::stageLights};
    // Tested before the transcript check, so a podcast without lines gets this list, which has no
    // lyric scenes.
    if (frame.context.timeline.lines.isEmpty())
        return {S::cassetteLED, S::discSpectrum, S::turntable, S::rippleRings, S::stageLights, S::beatFireworks,
                S::auroraFlow};
    if (isTranscriptLike(frame.context))
        return {S::auroraFlow,    S::rippleRings,    S::stageLights,  S::posterLyrics, S::lyricStage,
                S::luminousLyrics, S::discSpectrum, S::turntable,    S::cassetteLED,  S::beatFireworks};
    static const QList<StageSceneID> settingsOrder = {
        S::lyricStage,    S::luminousLyrics, S::discSpectrum, S::turntable,    S::cassetteLED,
        S::beatFireworks, S::rippleRings,    S::stageLights,  S::posterLyrics, S::auroraFlow};
    return settingsOrder;
}

bool StagePerformanceModel::isTranscriptLike(const StageContentContext& context) {
    if (context.track.source == StageTrackSnapshot::Source::podcast)
        return true;
    // Matched without regard to case, so "savedTranscript" counts.
    return context.timeline.sourceKind &&
           context.timeline.sourceKind->toLower().contains(QStringLiteral("transcript"));
}

std::size_t StagePerformanceModel::rotationOffset(const StageTrackSnapshot& track, std::size_t count) {
    if (count < 2)
        return 0;
    // The first identity present wins: id, then URI, then title. The hash runs over its text, so a
    // change in how uuidText() writes an id would shift the rotation of tracks that have one.
    const QString identity = track.id ? uuidText(*track.id) : track.objectURI ? *track.objectURI : track.title;
    // 64-bit FNV-1a, where unsigned wrap-around is part of the hash. It has no per-process seed,
    // so a track starts at the same place in each run.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : identity.toUtf8()) {
        hash ^= std::uint64_t(std::uint8_t(byte));
        hash *= 0x100000001b3ULL;
    }
    return std::size_t(hash % count);
}

}  // namespace corvanel

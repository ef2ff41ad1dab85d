/*
 * Runs loudness analyses alongside playback and stores each result on its track. A track start
 * cancels the pending delay, analyses the playing track at once if it has no loudness yet, and
 * arms a new delay for the upcoming one. When that delay ends, the upcoming track is analysed only
 * if the player still plays the track that was current when it was armed. Both routes end in one
 * coroutine, which raises the busy flag before it suspends and lowers it after saving; a request
 * arriving in between is dropped. Video files are marked as at the target without being measured.
 */
#include "playback/LoudnessScanner.h"

#include <cmath>

#include "model/StoreStack.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/LoudnessAnalyzer.h"

#include <QPointer>

namespace corvanel {
namespace {

std::unique_ptr<LoudnessScanner>& sharedSlot() {
    static std::unique_ptr<LoudnessScanner> instance;
    return instance;
}

// A track without a file URL counts as not a video.
bool isVideoFile(const Track& track) {
    const auto url = track.fileURL();
    return url && MediaFormats::supportedVideoExtensions().contains(MediaFormats::pathExtension(*url));
}

std::optional<QString> titleOf(const Track& track) {
    if (track.title().isNull())
        return std::nullopt;
    return track.title();
}

// Two absent ids compare equal.
bool sameTrack(const std::shared_ptr<Track>& a, const std::shared_ptr<Track>& b) {
    const QUuid left = a ? a->id() : QUuid();
    const QUuid right = b ? b->id() : QUuid();
    return left == right;
}

}  // namespace

LoudnessScanner::LoudnessScanner(ModelContext* context, Analyze analyze, QObject* parent)
    : QObject(parent), analyze_(std::move(analyze)), context_(context) {
    // The analyzer lives in the coroutine's frame, so it outlasts the co_await. The lambda
    // captures nothing, so a suspended analysis needs nothing of the scanner.
    if (!analyze_) {
        analyze_ = [](QUrl url, double target) -> QCoro::Task<LoudnessMeasurement> {
            const LoudnessAnalyzer analyzer(19200, 0.75);
            auto analysis = analyzer.analyze(std::move(url), target);
            co_return co_await std::move(analysis);
        };
    }
}

LoudnessScanner::~LoudnessScanner() { invalidateStabilityTimer(); }

LoudnessScanner& LoudnessScanner::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<LoudnessScanner>();
        SettingsManager::shared().setLoudnessScanner(slot.get());
    }
    return *slot;
}

void LoudnessScanner::setShared(std::unique_ptr<LoudnessScanner> scanner) {
    auto& slot = sharedSlot();
    // The settings must let go of the old scanner before the assignment below destroys it.
    if (slot)
        SettingsManager::shared().setLoudnessScanner(nullptr);
    slot = std::move(scanner);
    if (slot)
        SettingsManager::shared().setLoudnessScanner(slot.get());
}

ModelContext& LoudnessScanner::context() {
    if (!context_)
        context_ = &StoreStack::shared().persistentContainer().viewContext();
    return *context_;
}

void LoudnessScanner::invalidateStabilityTimer() {
    playbackStabilityTimer_.cancel();
    // The handle is replaced too, because isWaitingForStablePlayback() asks whether it is valid.
    playbackStabilityTimer_ = TimerHandle();
}

void LoudnessScanner::trackDidStartPlaying(std::shared_ptr<Track> current, std::shared_ptr<Track> next) {
    invalidateStabilityTimer();
    currentPlayingTrack_ = current;
    nextTrack_ = next;
    // If this analysis takes 20 s, the upcoming track's request at 15 s is dropped, and that track
    // is analysed when it starts playing.
    if (current && !current->loudnessAnalyzed())
        startAnalysis(current);
    if (next)
        scheduleNextTrackAnalysis(next);
}

void LoudnessScanner::scheduleNextTrackAnalysis(const std::shared_ptr<Track>& track) {
    if (track->loudnessAnalyzed())
        return;
    if (isVideoFile(*track)) {
        markSkipped(track);
        return;
    }
    QPointer<LoudnessScanner> self(this);
    playbackStabilityTimer_ = Clock::shared().schedule(kStabilityDelay, this, [self] {
        if (!self)
            return;
        self->playbackStabilityTimer_ = TimerHandle();
        self->checkPlaybackStability();
    });
}

void LoudnessScanner::checkPlaybackStability() {
    if (!nextTrack_)
        return;
    if (!player_ || !player_->playbackState().isPlaying())
        return;  // paused or stopped: the upcoming track waits
    // sameTrack() takes two absent tracks as equal, so an absent current track has to be ruled out
    // first.
    if (!currentPlayingTrack_)
        return;
    if (!sameTrack(currentPlayingTrack_, player_->currentTrack()))
        return;
    startAnalysis(nextTrack_);
}

void LoudnessScanner::startAnalysis(const std::shared_ptr<Track>& track) {
    // Runs at once up to the analysis and continues on this thread when it ends;
    // nothing keeps or cancels it.
    auto task = analyzeTrack(track);
    Q_UNUSED(task);
}

// The track is taken by value so that the coroutine's frame keeps it alive while suspended, even
// after playbackStopped() has released the members.
QCoro::Task<> LoudnessScanner::analyzeTrack(std::shared_ptr<Track> track) {
    if (!track)
        co_return;
    // Tested before the busy flag, since marking a video needs no analysis and can happen while
    // another one runs.
    if (isVideoFile(*track)) {
        markSkipped(track);
        co_return;
    }
    if (isAnalyzing_)
        co_return;  // dropped, not queued
    if (track->loudnessAnalyzed())
        co_return;
    auto resolved = track->resolvedFileURL();
    if (!resolved)
        co_return;
    setAnalyzing(true, titleOf(*track));
    // The scanner may be destroyed during the wait; members are touched afterwards only through
    // this pointer.
    QPointer<LoudnessScanner> self(this);
    std::optional<LoudnessMeasurement> result;
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    auto analysis = analyze_(resolved->url, targetLoudness_);
    try {
        result = co_await std::move(analysis);
    } catch (const std::exception&) {
        result.reset();  // left unanalysed; tried again when it plays or comes up next
    }
    if (self) {
        if (result)
            self->saveLoudnessData(track, *result);
        self->setAnalyzing(false, std::nullopt);
    }
    // Outside the check above, so file access ends after a failure and also when the scanner is
    // gone.
    if (resolved->stopAccessing)
        resolved->stopAccessing();
}

void LoudnessScanner::markSkipped(const std::shared_ptr<Track>& track) {
    if (track->loudnessAnalyzed())
        return;
    track->setLoudnessLUFS(targetLoudness_);
    track->setLoudnessPeak(0);
    track->setLoudnessGain(0);
    track->setLoudnessAnalyzed(true);
    ModelContext* own = track->managedObjectContext();
    (own ? *own : context()).save();
}

void LoudnessScanner::saveLoudnessData(const std::shared_ptr<Track>& track, const LoudnessMeasurement& result) {
    // A silent file measures −∞ LUFS, which the store cannot keep (it would
    // read back as 0 LUFS and be turned down after a restart): store it as
    // already at the target, so it gets no gain now or later.
    const bool measurable = std::isfinite(result.lufs);
    // With a target of −14, a silent file is stored as −14 LUFS with gain 0.
    track->setLoudnessLUFS(measurable ? result.lufs : targetLoudness_);
    track->setLoudnessPeak(std::isfinite(result.peak) ? result.peak : 0);
    track->setLoudnessGain(measurable && std::isfinite(result.gain) ? result.gain : 0);
    track->setLoudnessAnalyzed(true);
    // The player is told only after the save succeeded.
    if (!context().save().ok())
        return;
    if (player_)
        player_->applyAnalyzedLoudness(track);
}

void LoudnessScanner::playbackStopped() {
    invalidateStabilityTimer();
    currentPlayingTrack_.reset();
    nextTrack_.reset();
}

void LoudnessScanner::setAnalyzing(bool analyzing, std::optional<QString> title) {
    const bool analyzingChanged = analyzing != isAnalyzing_;
    const bool titleChanged = title != currentTrackTitle_;
    // Both fields are set before either signal goes out, so a slot that reads the other property
    // sees its new value.
    isAnalyzing_ = analyzing;
    currentTrackTitle_ = std::move(title);
    if (analyzingChanged)
        Q_EMIT isAnalyzingChanged(analyzing);
    if (titleChanged)
        Q_EMIT currentTrackTitleChanged(currentTrackTitleText());
}

}  // namespace corvanel

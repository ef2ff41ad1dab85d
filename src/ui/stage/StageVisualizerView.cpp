/*
 * Drives an ambient stage from the player: each clock tick gathers track, timeline, playback time
 * and spectrum into one frame, the model turns it into a snapshot, and the host shows that. The
 * view reads the application through the functions in its inputs, testing that each is set before
 * calling it, and live() binds them to the shared services. The frame rate follows a render budget
 * that is worked out again when playback, settings, the active scene or the measured frame costs
 * change it. Timelines and compositions arrive from coroutines; each request takes a new
 * generation number, and a result whose number is out of date is dropped.
 */
#include "ui/stage/StageVisualizerView.h"

#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsManager.h"
#include "model/AppTheme.h"
#include "model/RawValueEnum.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/desktop/PowerSaverMonitor.h"
#include "platform/dispatch/Cancellation.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/NotificationCenter.h"
#include "playback/AudioService.h"
#include "playback/VideoPlaybackBackend.h"
#include "player/PlaybackBackend.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerLivePosition.h"
#include "player/PlayerManager.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerTimeline.h"
#include "stage/CloudStageComposer.h"
#include "stage/SpectrumAnalyzer.h"
#include "stage/StageVisualizerPlan.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/ReduceMotion.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/stage/StageFrameClock.h"

#include <QDebug>
#include <QPointer>
#include <exception>

namespace corvanel {

namespace {

// The switch has no default, and any value that does not return inside it reads as "lyrics".
QString sourceKindText(ContentTimelineResolver::SourceKind kind) {
    switch (kind) {
    case ContentTimelineResolver::SourceKind::userLyrics:
        return QStringLiteral("userLyrics");
    case ContentTimelineResolver::SourceKind::embeddedSubtitle:
        return QStringLiteral("embeddedSubtitle");
    case ContentTimelineResolver::SourceKind::savedTranscript:
        return QStringLiteral("savedTranscript");
    case ContentTimelineResolver::SourceKind::lyrics:
        break;
    }
    return QStringLiteral("lyrics");
}

// The live position of the shared player, kept by its reports.
struct LivePositionFeed : QObject {
    PlayerLivePosition position;
};

}  // namespace

// The functions hold guarded pointers to the player and the lyrics manager, so once either is gone
// they give empty or zero values instead of reaching a deleted object.
StageVisualizerInputs StageVisualizerInputs::live(PlayerManager& player, LyricsManager* lyrics, ModelContext* context) {
    StageVisualizerInputs in;
    QPointer<PlayerManager> p(&player);
    auto* feed = new LivePositionFeed;
    // The player owns the feed. The connections below use the feed as their context, so they end
    // with it and may capture it as a raw pointer.
    feed->setParent(&player);
    // Reports and reads must share this clock, since a position is asked for at a time on the same
    // scale as the reports.
    const auto now = [] { return Clock::shared().monotonicSeconds(); };
    // Podcast streaming gives no direct time here, which leaves the feed with the positions the
    // player reports.
    feed->position.setBackendTime([p]() -> std::optional<double> {
        if (!p)
            return std::nullopt;
        switch (p->backends().active()) {
            case PlaybackBackend::audio:
                return p->backends().audio().currentPlaybackTime();
            case PlaybackBackend::video:
                return p->backends().video().livePosition();
            case PlaybackBackend::podcastStreaming:
                break;
        }
        return std::nullopt;
    });
    // The signals bring only later changes, so the feed is first given the state the player is in
    // now.
    feed->position.report(player.timeline().currentTime(), now());
    feed->position.setPlaying(player.playbackState().isPlaying(), now());
    feed->position.setRate(player.modes().playbackRate(), now());
    QObject::connect(&player, &PlayerManager::timeUpdated, feed,
                     [feed, now](double t, double) { feed->position.report(t, now()); });
    QObject::connect(&player, &PlayerManager::playbackStateChanged, feed,
                     [feed, now](const PlaybackState& s) { feed->position.setPlaying(s.isPlaying(), now()); });
    QObject::connect(&player.modes(), &PlayerPlaybackModes::playbackRateChanged, feed,
                     [feed, now](float rate) { feed->position.setRate(rate, now()); });
    QPointer<LivePositionFeed> f(feed);

    in.currentTrack = [p] { return p ? p->currentTrack() : nullptr; };
    in.isPlaying = [p] { return p && p->playbackState().isPlaying(); };
    // Prefers the live feed, then the timeline's last time, then zero.
    in.playbackTime = [f, p, now] { return f ? f->position.position(now()) : (p ? p->timeline().currentTime() : 0.0); };
    in.duration = [p] { return p ? p->timeline().duration() : 0.0; };
    in.scenePreference = [] { return SettingsManager::shared().playerStageScenePreference(); };
    in.subtitleDisplayMode = []() -> std::optional<QString> {
        return rawValue(SettingsManager::shared().learningSubtitleDisplayMode());
    };
    in.reduceMotion = [] { return ReduceMotion::shared().isEnabled(); };
    in.systemConditions = [] {
        StageSystemConditions c;
        c.isLowPowerModeEnabled = PowerSaverMonitor::shared().isPowerSaverEnabled();
        return c;  // Linux gives no thermal state: nominal
    };
    in.analyzer = &SpectrumAnalyzer::shared();
    // Bars count only while the analyzer hears what plays; a backend it
    // cannot tap, or a stalled stream, gives frames that follow time.
    in.spectrumAnalyzed = [] { return SpectrumAnalyzer::shared().hearsAudio(); };
    in.accent = [] { return ThemeTokens::from(AppTheme::current()).accent; };
    QPointer<LyricsManager> l(lyrics);
    // The coroutine takes the track by value, which keeps it alive while the resolver works on the
    // raw pointer. The captures are read before the first wait only: they live in the closure and
    // not in the coroutine's frame, so a read after the wait would need the closure to be still
    // there.
    in.resolveTimeline = [l, context](std::shared_ptr<Track> track, double duration) -> QCoro::Task<StageTimelineSnapshot> {
        if (!l || !track)
            co_return StageTimelineSnapshot{};
        ContentTimelineResolver resolver(*l);
        auto task = resolver.resolve(track.get(), context, ContentTimelineResolver::Consumer::stage, duration);
        const ContentTimelineResolver::Resolution resolution = co_await task;
        // Stays empty when the resolver selected no source.
        std::optional<QString> kind;
        if (resolution.selectedSource)
            kind = sourceKindText(resolution.selectedSource->kind);
        co_return StageTimelineSnapshot(resolution.lines, kind);
    };
    in.compose = [](CompositionRequest request, CancellationToken token) -> QCoro::Task<StageComposition> {
        // The composer is held by the coroutine's frame, so it lives until its task has finished.
        auto composer = std::make_shared<CloudStageComposer>();
        auto task = composer->compose(request.trackKey, request.title, request.artist, request.lines, request.duration,
                                      token);
        StageComposition composition = co_await task;
        co_return composition;
    };
    return in;
}

StageVisualizerView::StageVisualizerView(StageVisualizerInputs inputs, StageSceneHost* host, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), host_(host) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (inputs_.systemConditions)
        conditions_ = inputs_.systemConditions();
    clock_ = new StageFrameClock(this, this);
    connect(clock_, &StageFrameClock::ticked, this, &StageVisualizerView::onTick);
    // The observer captures the bare `this`, so the destructor has to take it off the host again.
    if (host_)
        host_->setFrameCostObserver([this](double ms) { frameCost(ms); });
}

bool StageVisualizerView::isTicking() const { return clock_->isRunning(); }

// `conditions_` keeps what the system reported; the governor's adjustment is applied on each read
// and not stored, so a new system report cannot be mixed up with an old adjustment.
StageSystemConditions StageVisualizerView::effectiveConditions() const { return governor_.apply(conditions_); }

void StageVisualizerView::onTick(const StageFrameContext& context) {
    const int rate = clock_->configuredFramesPerSecond();
    // The governor is told the interval the clock was set for, about 16.7 ms at a rate of 60. The
    // test for a positive rate comes first to keep the division from running on zero.
    const bool changed = rate > 0 && governor_.recordTick(context.timestamp, 1.0 / rate);
    // Goes before the comparison below, because updating the model can change the active scene
    // that renderQuality() reads.
    updateFrame(context.timestamp);
    // The budget follows the active scene too (the composed show runs slower).
    if (changed || renderQuality() != plannedQuality_)
        configureFrameClock();
}

void StageVisualizerView::frameCost(double milliseconds) {
    // Costs count only while the stage ticks: a paused or hidden stage is calm by nature.
    if (!clock_->isRunning())
        return;
    // The clock is set up again only when the governor says that this cost changed its verdict,
    // not for each frame.
    if (governor_.recordCost(FrameTicker::shared().now(), milliseconds))
        configureFrameClock();
}

// Stops the ticks first, then undoes what outlives the view: the host's observer, the analyzer's
// viewer entry and a composition under way. Coroutines still waiting find their guarded pointer
// null and return.
StageVisualizerView::~StageVisualizerView() {
    clock_->stop();
    if (host_)
        host_->setFrameCostObserver({});
    setViewer(false);
    if (composeToken_)
        composeToken_->cancel();
}

// Connects changes only and reads no starting values; showEvent() does that. Playback time has no
// connection here because updateFrame() asks for it on each frame.
void StageVisualizerView::connectLive(PlayerManager& player) {
    connect(&player, &PlayerManager::currentTrackChanged, this, &StageVisualizerView::trackChanged);
    connect(&player, &PlayerManager::playbackStateChanged, this, &StageVisualizerView::playbackChanged);
    connect(&SettingsManager::shared(), &SettingsManager::playerStageScenePreferenceChanged, this,
            &StageVisualizerView::scenePreferenceChanged);
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, &StageVisualizerView::reduceMotionChanged);
    connect(&PowerSaverMonitor::shared(), &PowerSaverMonitor::changed, this,
            &StageVisualizerView::systemConditionsChanged);
    NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(LyricsCacheStore::kCacheDidChangeNotification),
                                                    this, [this](const Notification&) { lyricsCacheChanged(); });
}

// A track with a null id counts as none. The coroutines store their track's id by the same rule,
// so that the comparison after a wait holds.
std::optional<QUuid> StageVisualizerView::currentTrackID() const {
    const auto track = inputs_.currentTrack ? inputs_.currentTrack() : nullptr;
    if (!track || track->id().isNull())
        return std::nullopt;
    return track->id();
}

QColor StageVisualizerView::tint() const { return inputs_.accent ? inputs_.accent() : QColor(0x5B, 0xF9, 0xFF); }

QColor StageVisualizerView::secondaryTint() const {
    // The accent made brighter by 0.2.
    const QColor c = tint().toHsv();
    // Value is capped at 1.0, the top of the range fromHsvF() accepts: 0.5 becomes 0.7 and 0.9
    // becomes 1.0.
    return QColor::fromHsvF(c.hsvHueF(), c.hsvSaturationF(), std::min(1.0f, c.valueF() + 0.2f), c.alphaF());
}

// Worked out afresh from the inputs and the model's latest snapshot, while `plannedQuality_` holds
// the result the clock was last set for. onTick() compares the two to notice a change of scene.
StageRenderQuality StageVisualizerView::renderQuality() const {
    const PlayerStageScenePreference preference = model_.scenePreference();
    const bool running = inputs_.isPlaying && inputs_.isPlaying() && preference != PlayerStageScenePreference::off;
    std::optional<StageSceneID> active;
    if (model_.snapshot() && model_.snapshot()->activeScene)
        active = model_.snapshot()->activeScene->id;
    const bool reduceMotion = inputs_.reduceMotion && inputs_.reduceMotion();
    return StageRenderQuality::budget(running, effectiveConditions(), reduceMotion, active);
}

void StageVisualizerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A repeated show event without a hide between must not resolve the timeline again and throw
    // away the current show.
    if (appeared_)
        return;
    appeared_ = true;
    // The preference has to be in the model first: both calls below depend on it, for the
    // composition and for the frame rate.
    if (inputs_.scenePreference)
        model_.setScenePreference(inputs_.scenePreference());
    resolveTimeline();
    configureFrameClock();
}

void StageVisualizerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!appeared_)
        return;
    // From here configureFrameClock() returns at once, so a signal that arrives while hidden
    // cannot start the clock.
    appeared_ = false;
    clock_->stop();
    governor_.restart();
    rate_ = 0;
    setViewer(false);
    // Work still running belongs to the old numbers and is dropped when it ends; showEvent()
    // resolves the timeline anew.
    ++timelineGeneration_;
    ++composeGeneration_;
    if (composeToken_)
        composeToken_->cancel();
}

void StageVisualizerView::setViewer(bool viewer) {
    // Comparing with `viewer_` keeps adds and removes in pairs however often this is called.
    // Without an analyzer the flag stays false.
    if (viewer == viewer_ || !inputs_.analyzer)
        return;
    viewer_ = viewer;
    if (viewer)
        inputs_.analyzer->addViewer(viewerToken_);
    else
        inputs_.analyzer->removeViewer(viewerToken_);
}

void StageVisualizerView::configureFrameClock() {
    if (!appeared_)
        return;
    // Stored before the rate is looked at, so onTick() compares against the quality this setup was
    // made for.
    plannedQuality_ = renderQuality();
    const int rate = StageVisualizerPlan::frameRate(plannedQuality_);
    // A rate below 1 means no ticking: the analyzer loses its viewer, and one frame is built by
    // hand since no tick will bring it.
    if (rate < 1) {
        clock_->stop();
        governor_.restart();
        rate_ = 0;
        setViewer(false);
        updateFrame(FrameTicker::shared().now());  // the last frame shows where it stopped
        return;
    }
    setViewer(true);
    rate_ = rate;
    clock_->configure(rate);
}

void StageVisualizerView::updateFrame(double renderTime) {
    // Remembered so that runTimeline() can rebuild the frame at the same moment instead of moving
    // the scene's time.
    renderTime_ = renderTime;
    const auto track = inputs_.currentTrack ? inputs_.currentTrack() : nullptr;
    ++framesBuilt_;
    // Without a track both model and host are emptied, so nothing of the last track stays on the
    // stage.
    if (!track) {
        model_.reset();
        if (host_)
            host_->clear();
        return;
    }
    StageContentContext context;
    context.track = StageTrackSnapshot(track.get());
    context.timeline = timeline_;
    context.playbackTime = StageVisualizerPlan::playbackTime(inputs_.playbackTime ? inputs_.playbackTime() : 0.0);
    context.displayMode =
        StageVisualizerPlan::displayMode(inputs_.subtitleDisplayMode ? inputs_.subtitleDisplayMode() : std::nullopt);
    // One flag chooses both the magnitudes and the mode, so a frame marked as analyzed does not
    // carry an empty default spectrum by mistake of pairing, nor a time-driven one the analyzer's
    // last values.
    const bool analyzed = inputs_.analyzer && inputs_.spectrumAnalyzed && inputs_.spectrumAnalyzed();
    StagePerformanceFrame frame{context,
                                analyzed ? StageAudioSnapshot(inputs_.analyzer->magnitudes()) : StageAudioSnapshot(),
                                analyzed ? StageAudioInputMode::analyzed : StageAudioInputMode::timeDriven,
                                renderTime};
    model_.setLastFrame(frame);
    model_.update(frame);
    if (!host_)
        return;
    const auto& snapshot = model_.snapshot();
    // The model has been updated even when the preference is off; only the host is cleared.
    if (model_.scenePreference() == PlayerStageScenePreference::off || !snapshot || !snapshot->activeScene) {
        host_->clear();
        return;
    }
    StageSceneHostInput input;
    input.snapshot = *snapshot;
    input.tint = tint();
    input.secondaryTint = secondaryTint();
    input.presentation = StageScenePresentation::ambient;
    // Passed with each frame, so a composition that arrives between frames shows from the next one
    // on.
    input.composition = shownComposition_;
    // Read after the model's update, so it already counts the scene just chosen, even if the clock
    // still runs at the rate planned for the one before.
    input.renderQuality = renderQuality();
    input.frameTime = renderTime;
    input.reduceMotion = inputs_.reduceMotion && inputs_.reduceMotion();
    input.isPlaying = inputs_.isPlaying && inputs_.isPlaying();
    host_->show(input);
}

void StageVisualizerView::trackChanged() {
    // While hidden a change needs no work, because showEvent() resolves whatever track is current
    // by then.
    if (appeared_)
        resolveTimeline();
}

void StageVisualizerView::playbackChanged() { configureFrameClock(); }

void StageVisualizerView::scenePreferenceChanged() {
    // The model comes first, since both calls below read the preference from it and not from the
    // settings.
    if (inputs_.scenePreference)
        model_.setScenePreference(inputs_.scenePreference());
    configureFrameClock();
    requestComposition();
}

void StageVisualizerView::reduceMotionChanged() { configureFrameClock(); }

void StageVisualizerView::systemConditionsChanged() {
    // The conditions are read here and in the constructor, not on each frame, so a change takes
    // effect only through this method.
    if (inputs_.systemConditions)
        conditions_ = inputs_.systemConditions();
    configureFrameClock();
}

void StageVisualizerView::lyricsCacheChanged() {
    // Lyrics fetched or edited after the track started reach the stage; the
    // lines shown stay until the new ones are there.
    if (!appeared_ || !inputs_.resolveTimeline)
        return;
    const auto track = inputs_.currentTrack ? inputs_.currentTrack() : nullptr;
    if (!track)
        return;
    // Unlike resolveTimeline(), this takes a new number without clearing the timeline or the show.
    // An earlier resolve still running becomes out of date.
    const std::uint64_t generation = ++timelineGeneration_;
    runTimeline(track, inputs_.duration ? inputs_.duration() : 0.0, generation);
}

void StageVisualizerView::resolveTimeline() {
    // A full restart for a track: lines and compositions of the one before are cleared at once, so
    // they cannot appear with the new track while its timeline is resolved.
    const std::uint64_t generation = ++timelineGeneration_;
    timeline_ = StageTimelineSnapshot();
    composedScore_.reset();
    localScore_.reset();
    shownComposition_.reset();
    // Drops a composition under way even if it ends without noticing the cancelled token.
    ++composeGeneration_;
    if (composeToken_)
        composeToken_->cancel();
    composeToken_.reset();
    const auto track = inputs_.currentTrack ? inputs_.currentTrack() : nullptr;
    // Nothing to wait for, so the frame is built now. A track without a resolver can still get a
    // composition, made from no lines.
    if (!track || !inputs_.resolveTimeline) {
        updateFrame(FrameTicker::shared().now());
        if (track)
            requestComposition();
        return;
    }
    runTimeline(track, inputs_.duration ? inputs_.duration() : 0.0, generation);
}

QCoro::Task<> StageVisualizerView::runTimeline(std::shared_ptr<Track> track, double duration,
                                                std::uint64_t generation) {
    // The view may be destroyed during the wait, so everything after it goes through `self`. The
    // track is a shared pointer taken by value and stays alive on its own.
    QPointer<StageVisualizerView> self(this);
    const std::optional<QUuid> trackID = track->id().isNull() ? std::nullopt : std::optional(track->id());
    StageTimelineSnapshot result;
    try {
        auto task = inputs_.resolveTimeline(track, duration);
        result = co_await task;
    } catch (const std::exception& e) {
        if (self)
            qWarning().noquote() << "Stage timeline resolution failed:" << e.what();
    }
    // `self` is tested first because the other tests read through it. The id comparison adds to
    // the generation: it catches a player that is on another track although no newer resolve has
    // begun.
    if (!self || generation != self->timelineGeneration_ || self->currentTrackID() != trackID)
        co_return;
    // An unchanged timeline needs no work unless a composed show is wanted and none is there. A
    // track without lines is such a case: its empty result equals the timeline just cleared, yet
    // its composition has still to be requested.
    if (result == self->timeline_ && (self->shownComposition_ || self->model_.scenePreference() !=
                                                                      PlayerStageScenePreference::aiComposed))
        co_return;
    self->timeline_ = result;
    self->updateFrame(self->renderTime_);
    self->requestComposition();
}

void StageVisualizerView::requestComposition() {
    // Advanced even when no new request follows, so that switching away from the composed scene
    // also drops a result still to come.
    ++composeGeneration_;
    if (composeToken_)
        composeToken_->cancel();
    composeToken_.reset();
    const auto track = inputs_.currentTrack ? inputs_.currentTrack() : nullptr;
    // Any other preference, or no track, leaves no composition behind for updateFrame() to pass
    // on.
    if (model_.scenePreference() != PlayerStageScenePreference::aiComposed || !track) {
        composedScore_.reset();
        localScore_.reset();
        shownComposition_.reset();
        return;
    }
    CompositionRequest request;
    request.trackKey = StageVisualizerPlan::compositionKey(track.get());
    if (!track->title().isEmpty())
        request.title = track->title();
    if (!track->artist().isEmpty())
        request.artist = track->artist();
    request.lines = timeline_.lines;
    // A duration that is not finite or not positive becomes 0, so the composers do not have to
    // deal with such values.
    request.duration = std::isfinite(track->duration()) && track->duration() > 0 ? track->duration() : 0.0;
    composedScore_.reset();
    // Until (or unless) the composed show comes, the local one plays.
    localScore_ = StageComposition::localComposition(request.lines, request.trackKey, request.duration);
    shownComposition_ = localScore_;
    // Without a composer the local show set above simply stays.
    if (!inputs_.compose)
        return;
    const std::optional<QUuid> trackID = track->id().isNull() ? std::nullopt : std::optional(track->id());
    runComposition(std::move(request), trackID, composeGeneration_);
}

QCoro::Task<> StageVisualizerView::runComposition(CompositionRequest request, std::optional<QUuid> trackID,
                                                   std::uint64_t generation) {
    QPointer<StageVisualizerView> self(this);
    // Stored before the call so that a newer request, a hide or the destructor can cancel this
    // one.
    composeToken_ = std::make_shared<CancellationToken>();
    // A local copy, because `composeToken_` may have been reset or replaced, or the view
    // destroyed, by the time the wait ends.
    const CancellationToken token = *composeToken_;
    // Copied now, since the request is moved into the call and the key is needed for the log
    // afterwards.
    const QString key = request.trackKey;
    std::optional<StageComposition> composition;
    QString failure;
    try {
        auto task = inputs_.compose(std::move(request), token);
        composition = co_await task;
    } catch (const std::exception& e) {
        // The text is copied out because the exception does not outlive its handler.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    if (!self || token.isCancelled() || generation != self->composeGeneration_ || self->currentTrackID() != trackID)
        co_return;
    // Empty only after an exception. The local composition is already the one shown, so nothing
    // needs to be put back.
    if (!composition) {
        // Once per track: the local show stands in, and the log says why.
        if (!self->loggedFailures_.contains(key)) {
            self->loggedFailures_.insert(key);
            qWarning().noquote() << "⚠️ Stage composition unavailable for" << key << "-" << failure;
        }
        co_return;
    }
    self->composedScore_ = composition;
    // Replaces the local show without building a frame; the next updateFrame() hands it to the
    // host.
    self->shownComposition_ = composition;
}

}  // namespace corvanel

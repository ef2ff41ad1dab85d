#include "player/PlayerManager.h"

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "podcasts/PodcastEpisodeCache.h"
#include "model/FileAvailabilityService.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "playback/AudioFadeController.h"
#include "playback/AudioService.h"
#include "playback/NowPlayingCenter.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "player/WindowIconUpdater.h"
#include "player/ListeningStatsService.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerBackendEvents.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerManagerDefaults.h"
#include "player/PlayerRouteFollower.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlaybackFailureToast.h"
#include "player/PlayerTrackLoader.h"
#include "player/PlaylistPlaybackSettings.h"
#include "player/PodcastStreamKeeper.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace corvanel {

using player_facts::idOf;
using player_facts::titleOr;
using player_facts::clampRate;

namespace {

constexpr double kRestartThreshold = 30.0;

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }


bool isMainThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

std::unique_ptr<PlayerManager>& sharedPlayer() {
    static std::unique_ptr<PlayerManager> player;
    return player;
}

}  // namespace

struct PlayerManager::Private {
    std::shared_ptr<NowPlayingCenter> nowPlaying;
    std::shared_ptr<WindowIconUpdater> windowIcon;
    CloudDownloadWaiter* cloudDownloads = nullptr;
    ListeningStatsService* stats = nullptr;
    LibraryManager* library = nullptr;
    UserDefaults* defaults = nullptr;
    Clock* clock = nullptr;
    LoudnessScanner* loudnessScanner = nullptr;

    LibraryManager& libraryManager() { return library ? *library : LibraryManager::shared(); }
    UserDefaults& userDefaults() { return defaults ? *defaults : UserDefaults::standard(); }
    LoudnessScanner& scanner() { return loudnessScanner ? *loudnessScanner : LoudnessScanner::shared(); }
};

// ---------------------------------------------------------------------------
// Shared instance and construction

PlayerManager& PlayerManager::shared() {
    auto& player = sharedPlayer();
    if (!player) {
        player = std::make_unique<PlayerManager>(makeDefaultPlayerDependencies());
        PlayerManager* made = player.get();
        SettingsManager::shared().setPlayerProvider([] { return &PlayerManager::shared(); });
        made->audioService().registerWithSettings(SettingsManager::shared());
        PlaybackViewStatePublisher::setSharedProvider([] { return &PlayerManager::shared().playbackViewStatePublisher(); });
        LoudnessScanner::shared().setPlayer(made);
    }
    return *player;
}

void PlayerManager::setShared(std::unique_ptr<PlayerManager> player) {
    if (sharedPlayer() && !player) {
        SettingsManager::shared().setPlayerProvider(nullptr);
        PlaybackViewStatePublisher::setSharedProvider(nullptr);
        LoudnessScanner::shared().setPlayer(nullptr);
    }
    sharedPlayer() = std::move(player);
}

bool PlayerManager::hasShared() { return sharedPlayer() != nullptr; }

PlayerManager::PlayerManager(Dependencies deps, QObject* parent)
    : QObject(parent), d(new Private), entries_(deps.randomSeed) {
    settings_ = deps.settings ? deps.settings : &SettingsManager::shared();
    d->nowPlaying = deps.nowPlaying ? deps.nowPlaying : std::make_shared<NullNowPlayingCenter>();
    d->windowIcon = deps.windowIcon ? deps.windowIcon : std::make_shared<NullWindowIconUpdater>();
    d->cloudDownloads = deps.cloudDownloads ? deps.cloudDownloads : &CloudDownloadWaiter::system();
    d->stats = deps.listeningStatsService ? deps.listeningStatsService : &ListeningStatsService::shared();
    d->library = deps.library;
    d->defaults = deps.defaults;
    d->clock = deps.clock ? deps.clock : &Clock::shared();
    recorder_ = std::make_unique<PlayerEventRecorder>(*this, *d->clock);
    d->loudnessScanner = deps.loudnessScanner;
    PodcastStreamKeeper::Store storePodcastStream = std::move(deps.storeCompletedPodcastStream);
    if (!storePodcastStream) {
        storePodcastStream = [this](QUuid trackID, QUrl originalURL, QUrl temporaryURL, QString contentType) {
            return d->libraryManager().podcastEpisodeCache().storeCompletedPodcastStream(trackID, originalURL,
                                                                                         temporaryURL, contentType);
        };
    }
    podcastStreams_ = std::make_unique<PodcastStreamKeeper>(*this, std::move(storePodcastStream));
    choice_ = std::make_unique<PlaybackBackendChoice>(std::move(deps.fileHasVideoStream));

    playbackRate_ = float(settings_->playbackRate());
    lists_ = std::make_unique<PlaylistPlaybackSettings>(*settings_,
                                                        [this]() -> LibraryManager& { return d->libraryManager(); });
    viewStatePublisher_ = std::make_unique<PlaybackViewStatePublisher>([this] { return buildViewState(); });

    fillMissingPlayerBackends(deps);
    backends_ = std::make_unique<PlaybackBackends>(std::move(deps.audioService), std::move(deps.videoPlaybackService),
                                                   std::move(deps.podcastStreamingService), *d->cloudDownloads);
    backends_->setOnActiveChanged([this] { Q_EMIT activeBackendChanged(); });
    timeline_ = std::make_unique<PlayerTimeline>(*this, *backends_, *d->nowPlaying, [this](double time, double length) {
        Q_EMIT timeUpdated(time, length);
        publishPlaybackViewState();
    });
    SettingsManager* settings = settings_;
    listeningStats_ = std::make_unique<ListeningStatsSessionTracker>(
        *d->stats, *d->clock, 10, [settings] { return settings->listeningStatsEnabled(); });
    audioRouteManager_ = std::move(deps.audioRouteManager);
    audio_ = std::make_unique<PlayerAudioSettings>(backends_->audio());
    loader_ = std::make_unique<PlayerTrackLoader>(static_cast<PlayerTrackLoaderHost&>(*this), *backends_,
                                                  *d->cloudDownloads, *this);
    editor_ = std::make_unique<PlayerQueueEditor>(static_cast<PlayerQueueEditorHost&>(*this), entries_,
                                                  *viewStatePublisher_);

    events_ = std::make_unique<PlayerBackendEvents>(*this, *backends_, *podcastStreams_);
    route_ = std::make_unique<PlayerRouteFollower>(
        PlayerRouteFollower::Actions{
            [this] { return playbackState_.isPlaying(); },
            [this] { return backends_->active() == PlaybackBackend::audio; },
            [this] { backends_->activeService().pause(); },
            [this] {
                backends_->audio().pause();
                backends_->audio().handleAudioRouteChange();
            },
            [this] { play(false); }},
        *d->clock, *this);
    audioRouteManager_->setDelegate(this);

    backends_->setVolume(userVolume());

    audioRouteManager_->startMonitoring();

    NotificationCenter::defaultCenter().addObserver(LibraryManager::kTrackWasDeleted, this,
                                                    [this](const Notification& n) { editor_->removeDeletedTrack(n); });

    session_ = std::make_unique<PlayerSessionPersistence>(
        *settings_, [this]() -> LibraryManager& { return d->libraryManager(); },
        [this]() -> UserDefaults& { return d->userDefaults(); }, *d->clock);
    writer_ = std::make_unique<PlayerSessionWriter>(*this, *session_);
    restorer_ = std::make_unique<PlaybackStateRestorer>(this, *settings_, d->defaults);
    publishPlaybackViewState();
}

PlayerManager::~PlayerManager() {
    NotificationCenter::defaultCenter().removeObservers(this);
    if (restorer_)
        restorer_->setHost(nullptr);
    events_.reset();
    if (audioRouteManager_)
        audioRouteManager_->setDelegate(nullptr);
    if (d->loudnessScanner)
        d->loudnessScanner->setPlayer(nullptr);
    backends_.reset();  // cancels the fades before the backends go
}

// ---------------------------------------------------------------------------
// Published fields

void PlayerManager::republishCurrentTrack() {
    if (currentTrack_)
        assignCurrentTrack(currentTrack_);
}

void PlayerManager::assignCurrentTrack(std::shared_ptr<Track> track) {
    const auto oldID = idOf(currentTrack_);
    currentTrack_ = std::move(track);
    // Choosing the backend may stat the file: once per track, not at every time update.
    currentUsesVideoBackend_ = currentTrack_ && backend(*currentTrack_) == PlaybackBackend::video;
    Q_EMIT currentTrackChanged(currentTrack_);
    if (idOf(currentTrack_) != oldID) {
        backends_->supersede();  // a load or cloud wait for the old track must not land
        updateVisualContentState();
        publishPlaybackViewState();
    }
}

void PlayerManager::assignPlaybackState(const PlaybackState& state) {
    if (state == playbackState_)
        return;
    playbackState_ = state;
    Q_EMIT playbackStateChanged(playbackState_);
    publishPlaybackViewState();
}

void PlayerManager::assignQueue(std::vector<std::shared_ptr<Track>> queue) {
    entries_.setTracks(std::move(queue));
    Q_EMIT queueChanged();
}

void PlayerManager::assignDirection(TrackChangeDirection direction) {
    lastTrackChangeDirection_ = direction;
    Q_EMIT lastTrackChangeDirectionChanged();
}

void PlayerManager::assignTrackDownloadState(const TrackDownloadState& state) {
    if (state == trackDownloadState_)
        return;
    trackDownloadState_ = state;
    Q_EMIT trackDownloadStateChanged();
}

const PlaybackViewState& PlayerManager::playbackViewState() const { return viewStatePublisher_->playbackViewState(); }

PlaybackViewState PlayerManager::buildViewState() const {
    PlaybackViewState s;
    s.trackID = idOf(currentTrack_);
    s.status = playbackState_;
    s.isPlaying = playbackState_.isPlaying();
    s.duration = duration();
    s.hasPrevious = hasPrevious_;
    s.hasNext = hasNext_;
    s.currentIndex = entries_.currentIndex();
    s.queueCount = int(entries_.tracks().size());
    s.playMode = effectivePlayMode();
    s.isCompanionMode = isCompanionMode_;
    s.usesVideoBackend = currentUsesVideoBackend_;
    return s;
}

void PlayerManager::publishPlaybackViewState() { viewStatePublisher_->publish(); }

void PlayerManager::updateNavigationAvailability() {
    const auto available = entries_.availability(effectivePlayMode());
    const bool previous = available.hasPrevious;
    const bool next = available.hasNext;
    if (previous != hasPrevious_) {
        hasPrevious_ = previous;
        Q_EMIT hasPreviousChanged(previous);
    }
    if (next != hasNext_) {
        hasNext_ = next;
        Q_EMIT hasNextChanged(next);
    }
    publishPlaybackViewState();
}

void PlayerManager::updateVisualContentState() {
    if (!currentTrack_)
        assignVisualContentState(PlaybackVisualContentState::unknown);
    else if (!currentUsesVideoBackend_)
        assignVisualContentState(PlaybackVisualContentState::audioOnly);
    else
        assignVisualContentState(currentTrack_->isLiveStream() ? PlaybackVisualContentState::unknown
                                                               : PlaybackVisualContentState::visual);
}

void PlayerManager::assignVisualContentState(PlaybackVisualContentState state) {
    if (state == currentVisualContentState_)
        return;
    currentVisualContentState_ = state;
    Q_EMIT visualContentStateChanged(state);
}

// ---------------------------------------------------------------------------
// Play mode, rate, companion mode, audio settings

std::optional<QUuid> PlayerManager::customPlaylistID() const { return entries_.customPlaylistID(); }

PlayMode PlayerManager::playMode() const { return lists_->playMode(customPlaylistID()); }

PlayMode PlayerManager::effectivePlayMode() const { return playMode(); }

void PlayerManager::persistPlayMode(PlayMode mode) { lists_->storePlayMode(customPlaylistID(), mode); }

void PlayerManager::applyPersistedPlaybackRate() {
    const double persisted = lists_->playbackRate(customPlaylistID());
    if (float(persisted) != playbackRate_) {
        isApplyingPersistedPlaybackRate_ = true;
        setPlaybackRate(float(persisted));
        isApplyingPersistedPlaybackRate_ = false;
    }
}

void PlayerManager::setPlaybackRate(float rate) {
    playbackRate_ = rate;
    Q_EMIT playbackRateChanged(rate);
    if (isApplyingPersistedPlaybackRate_) {
        applyEffectivePlaybackRate();
        return;
    }
    lists_->storePlaybackRate(customPlaylistID(), clampRate(rate));
    applyEffectivePlaybackRate();
}

float PlayerManager::effectivePlaybackRate() const {
    if (isCompanionMode_ || !settings_->playerPageRateLocked())
        return clampRate(playbackRate_);
    return 1.0f;
}

float PlayerManager::effectiveVideoPlaybackRate() const {
    if (currentTrack_ && currentTrack_->isLiveStream())
        return 1.0f;
    return effectivePlaybackRate();
}

void PlayerManager::applyEffectivePlaybackRate() {
    backends_->applyRates(effectivePlaybackRate(), clampRate(effectiveVideoPlaybackRate()),
                          clampRate(effectivePlaybackRate()));
    if (playbackState_.isPlaying())
        d->nowPlaying->updatePlaybackState(true, currentTime(), nowPlayingPlaybackRate());
}

void PlayerManager::setCompanionMode(bool on) {
    if (on == isCompanionMode_)
        return;
    isCompanionMode_ = on;
    Q_EMIT isCompanionModeChanged(on);
    applyEffectivePlaybackRate();
    listeningStats_->companionModeDidChange(currentTrack_, playbackState_.isPlaying(), on);
    updateNavigationAvailability();
    publishPlaybackViewState();
}

void PlayerManager::setFadeDuration(double seconds) { audio_->setFadeDuration(seconds); }

void PlayerManager::setLoudnessNormalizationEnabled(bool enabled) { audio_->setLoudnessNormalizationEnabled(enabled); }

void PlayerManager::setTargetLoudness(double lufs) { audio_->setTargetLoudness(lufs); }

void PlayerManager::setPeakLimiterEnabled(bool enabled) { audio_->setPeakLimiterEnabled(enabled); }

void PlayerManager::setBaseVolumeBoost(double factor) { audio_->setBaseVolumeBoost(factor); }

void PlayerManager::applyMeasuredLoudness(const std::shared_ptr<Track>& track) {
    if (backends_->active() == PlaybackBackend::audio && track && idOf(track) == idOf(currentTrack_))
        audio_->applyMeasuredLoudness(*track);
}

// ---------------------------------------------------------------------------
// Queue

void PlayerManager::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                             const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                             std::optional<PlayMode> mode) {
    Console::print(QStringLiteral("📋 [PlayerManager] setQueue called: %1 tracks, startIndex: %2, playMode: %3, "
                                  "preserveCurrentTrack: %4")
                       .arg(tracks.size())
                       .arg(startIndex)
                       .arg(rawValue(effectivePlayMode()), boolText(preserveCurrentTrack)));
    if (tracks.empty()) {
        listeningStats_->finish(playbackState_.isPlaying());
        stop();
        loader_->forgetLoadedTrack();
        assignQueue({});
        entries_.setCurrentIndex(-1);
        assignCurrentTrack(nullptr);
        entries_.clearOriginal();
        updateNavigationAvailability();
        return;
    }
    entries_.setOriginalTracks(tracks);
    entries_.setOriginalIdentifier(identifier);
    if (mode)
        persistPlayMode(*mode);
    const int count = int(tracks.size());
    if (effectivePlayMode() != PlayMode::shuffle) {
        setCurrentTrack(tracks, std::clamp(startIndex, 0, count - 1), identifier, true);
        return;
    }
    auto shuffled = entries_.shuffledForStart(tracks, startIndex, preserveCurrentTrack ? currentTrack_ : nullptr);
    switch (shuffled.start) {
    case PlayerQueue::ShuffleStart::keptCurrent:
        Console::print(QStringLiteral("   🔀 Shuffled queue, preserved current track: '%1'")
                           .arg(titleOr(currentTrack_, QStringLiteral("Unknown"))));
        break;
    case PlayerQueue::ShuffleStart::chosenFirst:
        Console::print(QStringLiteral("   🔀 Shuffled queue, selected track first: '%1'")
                           .arg(titleOr(tracks[std::size_t(startIndex)], QStringLiteral("Unknown"))));
        break;
    case PlayerQueue::ShuffleStart::random:
        Console::print(QStringLiteral("   🔀 Shuffled queue for shuffle mode, starting from random first track"));
        break;
    }
    setCurrentTrack(shuffled.tracks, 0, identifier, true);
}

void PlayerManager::beginTrackChange() {
    writer_->savePosition(currentTime(), true);
    timeline_->forgetPendingSeek();
}

void PlayerManager::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                    const std::optional<PlaylistIdentifier>& identifier, bool touch) {
    if (tracks.empty()) {
        writer_->savePosition(currentTime(), true);
        timeline_->forgetPendingSeek();
        listeningStats_->finish(playbackState_.isPlaying());
        PlaybackViewStatePublisher::DeferralScope scope(*viewStatePublisher_);
        assignQueue({});
        entries_.setCurrentIndex(-1);
        assignCurrentTrack(nullptr);
        updateNavigationAvailability();
        return;
    }
    if (touch && identifier && identifier->kind() == PlaylistIdentifier::Kind::custom) {
        if (const auto playlist = d->libraryManager().playlistCatalog().fetchPlaylist(identifier->uuid()))
            d->libraryManager().playlistCatalog().markPlaylistUsed(playlist, d->clock->now());
    }
    applyPersistedPlaybackRate();
    const int limited = std::clamp(index, 0, int(tracks.size()) - 1);
    const auto newTrack = tracks[std::size_t(limited)];
    const bool changed = idOf(newTrack) != idOf(currentTrack_);
    if (changed)
        beginTrackChange();
    {
        PlaybackViewStatePublisher::DeferralScope scope(*viewStatePublisher_);
        assignQueue(tracks);
        entries_.setCurrentIndex(limited);
        if (changed)
            listeningStats_->finish(playbackState_.isPlaying());
        assignCurrentTrack(newTrack);
        updateNavigationAvailability();
    }
    if (changed && currentTrack_)
        timeline_->takeStartOfTrack();
    const auto url = currentTrack_ ? currentTrack_->fileURL() : std::nullopt;
    Console::print(QStringLiteral("   → Set currentTrack to: '%1' at index %2")
                       .arg(titleOr(currentTrack_, QStringLiteral("nil")))
                       .arg(entries_.currentIndex()));
    Console::print(QStringLiteral("   → Track URL: ") + (url ? url->fileName() : QStringLiteral("nil")));
    Console::print(QStringLiteral("   → Is on main thread: ") + boolText(isMainThread(this)));
    writer_->saveLastPlayed(identifier);
}

void PlayerManager::playNextInQueue(const std::shared_ptr<Track>& track) { editor_->playNextInQueue(track); }

void PlayerManager::updateQueue(const std::vector<std::shared_ptr<Track>>& tracks) { editor_->updateQueue(tracks); }

void PlayerManager::playQueueItem(int index) {
    if (index < 0 || index >= int(entries_.tracks().size()))
        return;
    const int old = entries_.currentIndex();
    if (index == old) {
        assignDirection(TrackChangeDirection::jump);
    } else {
        beginTrackChange();
        listeningStats_->finish(playbackState_.isPlaying());
        assignDirection(old < index ? TrackChangeDirection::next : TrackChangeDirection::previous);
    }
    entries_.setCurrentIndex(index);
    assignCurrentTrack(entries_.tracks()[std::size_t(index)]);
    if (index != old)
        timeline_->takeStartOfTrack();
    playCurrentTrack();
}

void PlayerManager::removeQueueItem(int index) { editor_->removeQueueItem(index); }

void PlayerManager::moveQueueItem(int from, int to) { editor_->moveQueueItem(from, to); }

void PlayerManager::setOriginalPlaylistTracks(std::vector<std::shared_ptr<Track>> tracks) {
    entries_.setOriginalTracks(std::move(tracks));
}

void PlayerManager::setOriginalPlaylistIdentifier(std::optional<PlaylistIdentifier> identifier) {
    entries_.setOriginalIdentifier(std::move(identifier));
}

void PlayerManager::shuffleTracks(std::vector<std::shared_ptr<Track>>& tracks) { entries_.shuffle(tracks); }

// ---------------------------------------------------------------------------
// Transport

void PlayerManager::play(bool reclaimAudioSession) {
    recorder_->record(QStringLiteral("player.play.request"),
                      reclaimAudioSession ? QStringLiteral("reclaim audio session") : QStringLiteral("user or auto play"),
                      QStringLiteral("play.requested"));
    if (reclaimAudioSession)
        backends_->requestReclaimOnNextPlay();
    if (deferPlayUntilRestore())
        return;
    if (!currentTrack_) {
        if (entries_.tracks().empty())
            return;
        entries_.setCurrentIndex(0);
        assignCurrentTrack(entries_.tracks().front());
        recorder_->transition(PlaybackSessionCommand::play());
        playCurrentTrack();
        return;
    }
    if (loader_->needsReload() || !loader_->loadedTrackID() || loader_->loadedTrackID() != idOf(currentTrack_)) {
        recorder_->transition(PlaybackSessionCommand::play());
        playCurrentTrack();
        return;
    }
    switch (playbackState_.kind()) {
    case PlaybackState::Case::playing:
        Console::print(QStringLiteral("▶️ [PlayerManager] play() ignored — already playing current track"));
        return;
    case PlaybackState::Case::paused: {
        recorder_->transition(PlaybackSessionCommand::play());
        assignPlaybackState(PlaybackState::playing());
        listeningStats_->playbackDidStart(currentTrack_, isCompanionMode_);
        d->nowPlaying->updatePlaybackState(true, currentTime(), nowPlayingPlaybackRate());
        if (reclaimAudioSession) {
            loader_->resumeLoadedBackend();
        } else {
            QPointer<PlayerManager> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->loader_->resumeLoadedBackend();
            });
        }
        return;
    }
    default:
        playCurrentTrack();
        return;
    }
}

void PlayerManager::play(const std::shared_ptr<Track>& track, bool reclaimAudioSession) {
    if (!track)
        return;
    if (reclaimAudioSession)
        backends_->requestReclaimOnNextPlay();
    const bool changed = idOf(track) != idOf(currentTrack_);
    if (changed) {
        beginTrackChange();
        listeningStats_->finish(playbackState_.isPlaying());
    }
    const int found = entries_.indexOf(idOf(track));
    if (found >= 0) {
        entries_.setCurrentIndex(found);
        assignCurrentTrack(track);
        if (changed)
            timeline_->takeStartOfTrack();
    } else {
        setQueue({track}, 0, std::nullopt, false, std::nullopt);
    }
    recorder_->transition(PlaybackSessionCommand::play(), idOf(track));
    playCurrentTrack();
}

void PlayerManager::pause() {
    backends_->setPendingAudioAutoplay(false);
    backends_->setAutoplayAfterLoad(false);
    recorder_->transition(PlaybackSessionCommand::pause());
    recorder_->record(QStringLiteral("player.pause.request"), QStringLiteral("pause requested"),
                      QStringLiteral("paused.requested"));
    listeningStats_->tick(playbackState_.isPlaying());
    listeningStats_->flush();
    listeningStats_->clearLastTick();
    route_->forget();
    writer_->savePosition(currentTime(), true);
    assignPlaybackState(PlaybackState::paused());
    d->nowPlaying->updatePlaybackState(false, currentTime(), 1.0);
    backends_->fades().cancelFades();
    QPointer<PlayerManager> self(this);
    const auto completion = [self] {
        if (self)
            self->backends_->activeService().pause();
    };
    if (audio_->fadeDuration() <= 0)
        QTimer::singleShot(0, this, completion);
    else
        backends_->fadeOutActive(audio_->fadeDuration(), completion);
}

void PlayerManager::stop() {
    backends_->setPendingAudioAutoplay(false);
    backends_->setAutoplayAfterLoad(false);
    backends_->supersede();
    backends_->fades().cancelFades();
    recorder_->transition(PlaybackSessionCommand::stop());
    recorder_->record(QStringLiteral("player.stop.request"), QStringLiteral("stop requested"),
                      QStringLiteral("stopped.requested"));
    listeningStats_->finish(playbackState_.isPlaying());
    if (currentTrack_)
        writer_->persistStartupSnapshot(currentTrack_, currentTime(), duration(), d->clock->now());
    writer_->savePosition(currentTime(), true);
    timeline_->forgetPendingSeek();
    loader_->forgetLoadedTrack();
    if (backends_->cloudWaitPending()) {
        // Nothing was handed to a backend yet: no backend will report the stop.
        backends_->setCloudWaitPending(false);
        assignTrackDownloadState(TrackDownloadState::idle());
        assignPlaybackState(PlaybackState::stopped());
    }
    if (audio_->fadeDuration() <= 0) {
        backends_->activeService().stop();
        timeline_->setCurrentTime(0);
        finishStop();
    } else {
        QPointer<PlayerManager> self(this);
        std::shared_ptr<WindowIconUpdater> dock = d->windowIcon;
        std::shared_ptr<NowPlayingCenter> nowPlaying = d->nowPlaying;
        LoudnessScanner* scanner = d->loudnessScanner;
        backends_->fadeOutActive(audio_->fadeDuration(), [self, dock, nowPlaying, scanner] {
            if (self) {
                self->backends_->activeService().stop();
                self->timeline_->setCurrentTime(0);
                self->finishStop();
                return;
            }
            dock->scheduleIconUpdate(std::nullopt);
            nowPlaying->clearNowPlaying();
            (scanner ? *scanner : LoudnessScanner::shared()).playbackStopped();
        });
    }
}

void PlayerManager::setWindowIconUpdater(std::shared_ptr<WindowIconUpdater> updater) {
    d->windowIcon = updater ? std::move(updater) : std::make_shared<NullWindowIconUpdater>();
    d->windowIcon->updateWindowIcon(currentTrack_);
}

void PlayerManager::finishStop() {
    d->windowIcon->scheduleIconUpdate(std::nullopt);
    d->nowPlaying->clearNowPlaying();
    d->scanner().playbackStopped();
}

float PlayerManager::userVolume() const {
    const double v = settings_->playerVolume();
    return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.7f;
}

void PlayerManager::seek(double seconds) { timeline_->seek(seconds); }

// Every volume enters here: a non-finite one is taken as absent and the
// volume stays, so the backends below only ever see 0...1.
void PlayerManager::setVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    const float v = float(std::clamp(volume, 0.0, 1.0));
    settings_->setPlayerVolume(double(v));
    backends_->setVolume(v);
    Q_EMIT objectWillChange();
}

void PlayerManager::toggleMute() {
    const double volume = settings_->playerVolume();
    if (volume != 0) {
        volumeBeforeMute_ = volume;
        Q_EMIT volumeBeforeMuteChanged(volume);
        setVolume(0);
    } else {
        setVolume(volumeBeforeMute_ > 0 ? float(volumeBeforeMute_) : 0.7f);
    }
}

// ---------------------------------------------------------------------------
// Navigation and play modes

void PlayerManager::switchToEntry(int k, TrackChangeDirection direction) {
    const int previous = entries_.currentIndex();
    if (k != previous) {
        beginTrackChange();
        listeningStats_->finish(playbackState_.isPlaying());
    }
    assignDirection(direction);
    {
        PlaybackViewStatePublisher::DeferralScope scope(*viewStatePublisher_);
        entries_.setCurrentIndex(k);
        assignCurrentTrack(entries_.tracks()[std::size_t(k)]);
        updateNavigationAvailability();
    }
    if (k != previous)
        timeline_->takeStartOfTrack();
}

void PlayerManager::afterNavigation(bool willPlay) {
    if (willPlay)
        playCurrentTrack();
    else
        editorHoldCurrentTrack();
}

bool PlayerManager::playNext(std::optional<bool> play, QueueAdvanceTrigger trigger) {
    if (entries_.tracks().empty())
        return false;
    const bool wasPlaying = playbackState_.isPlaying();
    const int n = int(entries_.tracks().size());
    std::optional<bool> automatic;
    if (trigger == QueueAdvanceTrigger::user)
        automatic = false;
    else if (trigger == QueueAdvanceTrigger::automatic)
        automatic = true;
    const PlayMode mode = effectivePlayMode();
    const auto next = entries_.nextIndex(mode, automatic);
    if (!next)
        return false;
    const int k = *next;
    if (k == 0 && mode == PlayMode::shuffle && entries_.currentIndex() == n - 1 && n >= 2) {
        assignQueue(entries_.reshuffledAfterWrap(idOf(currentTrack_)));
        Console::print(QStringLiteral("🔀 [PlayerManager] Shuffle cycle wrapped — reshuffled queue"));
    }
    loader_->setOrigin(PlayerTrackLoader::Origin::advance);
    switchToEntry(k, TrackChangeDirection::next);
    const bool willPlay = play.value_or(wasPlaying);
    recorder_->transition(PlaybackSessionCommand::next(willPlay));
    afterNavigation(willPlay);
    return true;
}

void PlayerManager::playPrevious(std::optional<bool> play) {
    if (entries_.tracks().empty())
        return;
    const bool willPlay = play.value_or(playbackState_.isPlaying());
    if (currentTime() > kRestartThreshold) {
        seek(0);
        if (willPlay)
            this->play(false);
        return;
    }
    const int k = previousQueueIndex();
    if (k < 0)
        return;
    loader_->setOrigin(PlayerTrackLoader::Origin::advance);
    switchToEntry(k, TrackChangeDirection::previous);
    recorder_->transition(PlaybackSessionCommand::previous(willPlay));
    afterNavigation(willPlay);
}

void PlayerManager::setPlayMode(PlayMode mode) {
    const PlayMode old = effectivePlayMode();
    persistPlayMode(mode);
    Q_EMIT objectWillChange();
    publishPlaybackViewState();
    if (old == PlayMode::shuffle && mode != PlayMode::shuffle)
        editor_->restoreOriginalQueueOrder();
    else if (old != PlayMode::shuffle && mode == PlayMode::shuffle)
        editor_->shuffleCurrentQueue();
    updateNavigationAvailability();
}

bool PlayerManager::handlePlaylistSourceRemoved(const QUuid& playlistID, const QSet<QUuid>& removedTrackIDs,
                                                const QSet<QUuid>& orphanedTrackIDs) {
    return editor_->handlePlaylistSourceRemoved(playlistID, removedTrackIDs, orphanedTrackIDs);
}

void PlayerManager::closePlaybackAfterSourceRemoval() {
    Console::print(QStringLiteral("🗑️ [PlayerManager] Closing playback after source removal"));
    listeningStats_->finish(playbackState_.isPlaying());
    assignTrackDownloadState(TrackDownloadState::idle());
    backends_->supersede();
    backends_->setCloudWaitPending(false);
    backends_->fades().cancelFades();
    backends_->stopAll();
    assignPlaybackState(PlaybackState::stopped());
    loader_->forgetLoadedTrack();
    loader_->clearNeedsReload();
    timeline_->setCurrentTime(0);
    timeline_->setDuration(0);
    assignCurrentTrack(nullptr);
    assignQueue({});
    entries_.setCurrentIndex(-1);
    entries_.clearOriginal();
    d->nowPlaying->clearNowPlaying();
    d->scanner().playbackStopped();
    Q_EMIT timeUpdated(0, 0);
    publishPlaybackViewState();
    updateNavigationAvailability();
}

int PlayerManager::previousQueueIndex() const { return entries_.previousIndex(); }

std::shared_ptr<Track> PlayerManager::upcomingTrack() const {
    const auto index = entries_.upcomingIndex(effectivePlayMode());
    return index ? entries_.tracks()[std::size_t(*index)] : nullptr;
}

// ---------------------------------------------------------------------------
// Loading

void PlayerManager::playCurrentTrack() {
    if (editor_->settleOnPlayableEntry())
        loader_->playTrack(currentTrack_, entries_.currentIndex());
}

void PlayerManager::loadPodcastStream(const std::shared_ptr<Track>& track) { loader_->loadPodcastStream(track); }

void PlayerManager::didStartTrack(double dur, const std::shared_ptr<Track>& track) {
    writer_->trackDidStart(track, dur);
    listeningStats_->prepare(track, true, isCompanionMode_);
    d->windowIcon->updateWindowIcon(track);
    d->nowPlaying->updateNowPlaying(track, 0, dur, nowPlayingPlaybackRate());
    updateNavigationAvailability();
}

// ---------------------------------------------------------------------------
// What the loader reads and reports

std::shared_ptr<Track> PlayerManager::trackBeingLoaded() const { return currentTrack_; }
PlaybackBackend PlayerManager::backendForLoad(const Track& track) const { return backend(track); }
void PlayerManager::loaderDidChangeState(const PlaybackState& state) { assignPlaybackState(state); }
QString PlayerManager::loaderStateName() const { return playbackState_.diagnosticName(); }
void PlayerManager::loaderCloudDownloadStarted() { assignTrackDownloadState(TrackDownloadState::downloading(0)); }
void PlayerManager::loaderCloudDownloadEnded(bool downloaded) {
    assignTrackDownloadState(downloaded ? TrackDownloadState::idle() : TrackDownloadState::failed());
}
float PlayerManager::loaderAudioRate() const { return effectivePlaybackRate(); }
float PlayerManager::loaderVideoRate() const { return effectiveVideoPlaybackRate(); }
double PlayerManager::loaderFadeSeconds() const { return audio_->fadeDuration(); }
float PlayerManager::loaderUserVolume() const { return userVolume(); }
double PlayerManager::loaderDuration() const { return duration(); }
void PlayerManager::setLoaderDuration(double seconds) { timeline_->setDuration(seconds); }
void PlayerManager::loaderApplyStartPosition(const std::shared_ptr<Track>& track) {
    timeline_->applyStartPosition(track);
}
void PlayerManager::loaderHoldPaused(const std::shared_ptr<Track>& track) {
    assignPlaybackState(PlaybackState::paused());
    d->nowPlaying->updateNowPlaying(track, currentTime(), duration(), 0);
}
void PlayerManager::loaderRecordEvent(const QString& name, const QString& reason, const QString& newState) {
    recorder_->record(name, reason, newState);
}
void PlayerManager::loaderDidStartTrack(double dur, const std::shared_ptr<Track>& track) { didStartTrack(dur, track); }
void PlayerManager::loaderDidStartAudio(const std::shared_ptr<Track>& track) {
    if (!audio_->loudnessNormalizationEnabled())
        return;
    QPointer<PlayerManager> self(this);
    QTimer::singleShot(0, this, [self, track] {
        if (self)
            self->d->scanner().trackDidStartPlaying(track, self->upcomingTrack());
    });
}
int PlayerManager::loaderQueueLength() const { return int(entries_.tracks().size()); }
bool PlayerManager::loaderAdvanceAfterFailure() { return playNext(true, QueueAdvanceTrigger::afterFailure); }
void PlayerManager::loaderStopAfterFailures() { stop(); }

// PlayerQueueEditorHost
std::shared_ptr<Track> PlayerManager::editedCurrentTrack() const { return currentTrack_; }
bool PlayerManager::editedQueueIsPlaying() const { return playbackState_.isPlaying(); }
PlayMode PlayerManager::editedPlayMode() const { return effectivePlayMode(); }
std::optional<QUuid> PlayerManager::editedCustomPlaylistID() const { return customPlaylistID(); }
void PlayerManager::editorAssignQueue(Tracks queue) { assignQueue(std::move(queue)); }
void PlayerManager::editorAssignCurrentTrack(std::shared_ptr<Track> track) { assignCurrentTrack(std::move(track)); }
void PlayerManager::editorNavigationChanged() { updateNavigationAvailability(); }
void PlayerManager::editorStop() { stop(); }
void PlayerManager::editorPlayCurrentTrack() { playCurrentTrack(); }
void PlayerManager::editorHoldCurrentTrack() {
    loader_->setNeedsReload();
    if (currentTrack_)
        d->nowPlaying->updateNowPlaying(currentTrack_, 0, 0, 0);
}
void PlayerManager::editorReplaceQueue(const Tracks& tracks, int index,
                                       const std::optional<PlaylistIdentifier>& identifier) {
    setCurrentTrack(tracks, index, identifier, true);
}
void PlayerManager::editorPlayAlone(const std::shared_ptr<Track>& track) {
    setQueue({track}, 0, std::nullopt, false, std::nullopt);
    play(false);
}
void PlayerManager::editorForgetDeletedTrack(const QUuid& trackID) { session_->forgetDeletedTrack(trackID); }
void PlayerManager::editorClosePlayback() { closePlaybackAfterSourceRemoval(); }

// ---------------------------------------------------------------------------
// Backend events

void PlayerManager::handleBackendStateChange(const PlaybackState& state, PlaybackBackend backendKind) {
    if (backendKind != backends_->active())
        return;
    recorder_->recordBackendState(backendKind, state);
    if (playbackState_.isPlaying() && !state.isPlaying()) {
        listeningStats_->tick(true);
        listeningStats_->flush();
        listeningStats_->clearLastTick();
    }
    assignPlaybackState(state);
    if (state.isPlaying()) {
        listeningStats_->playbackDidStart(currentTrack_, isCompanionMode_);
        loader_->resetFailures();
    }
}

void PlayerManager::handleTimeUpdate(PlaybackBackend backendKind, double time, double reportedDuration) {
    if (backendKind == backends_->active())
        timeline_->backendTimeDidUpdate(time, reportedDuration);
}

void PlayerManager::handleBackendPlaybackFinished(PlaybackBackend backendKind) {
    if (backendKind != backends_->active() || playbackState_ == PlaybackState::loading())
        return;
    listeningStats_->finish(playbackState_.isPlaying());
    // A station has no end of its own: it stopped sending.
    if (currentTrack_ && currentTrack_->isLiveStream())
        announcePlaybackFailure(AudioError::loadFailed(QStringLiteral("The stream ended")), currentTrack_);
    const PlayMode mode = effectivePlayMode();
    const auto next = entries_.nextIndex(mode, true);
    switch (mode) {
    case PlayMode::repeatOne:
        if (next && *next == entries_.currentIndex()) {
            seek(0);
            play(false);
        }
        return;
    case PlayMode::single:
        stop();
        assignPlaybackState(PlaybackState::stopped());
        return;
    case PlayMode::sequential:
    case PlayMode::repeatAll:
    case PlayMode::shuffle:
        // Past the last entry nothing follows: the desktop sees playback stop.
        if (!playNext(true, QueueAdvanceTrigger::automatic))
            d->nowPlaying->clearNowPlaying();
        return;
    }
}

void PlayerManager::handlePlaybackFailure(const AudioError& error, PlaybackBackend backendKind,
                                          const QString& serviceName) {
    loader_->handlePlaybackFailure(error, backendKind, serviceName);
}

bool PlayerManager::advanceAfterFailure(const std::optional<QUuid>& trackID, bool markUnavailable,
                                        bool autoAdvance) {
    return loader_->advanceAfterFailure(trackID, markUnavailable, autoAdvance);
}

void PlayerManager::logFacadeCommand(const QString& command, PlaybackCommandSource source) {
    recorder_->recordFacadeCommand(command, source);
}

// ---------------------------------------------------------------------------
// Persistence

std::optional<PlaylistIdentifier> PlayerManager::playlistIdentifierForStartedTrack(
    const std::shared_ptr<Track>& track) const {
    return entries_.identifierForStartedTrack(idOf(track));
}

void PlayerManager::persistForTermination() { writer_->persistForTermination(d->clock->now()); }

// ---------------------------------------------------------------------------
// Backend choice and resume position

PlaybackBackend PlayerManager::backend(const Track& track) const { return choice_->backend(track); }

// ---------------------------------------------------------------------------
// Restore at launch

void PlayerManager::setPlaybackStateRestoreInProgress(bool inProgress) {
    if (session_->setRestoreInProgress(inProgress))
        play(false);
}

bool PlayerManager::playbackStateRestoreInProgress() const { return session_->restoreInProgress(); }

bool PlayerManager::deferPlayUntilRestore() {
    return session_->deferPlay(currentTrack_ || !entries_.tracks().empty());
}

// ---------------------------------------------------------------------------
// Backend reports

void PlayerManager::handleVisualContentState(PlaybackVisualContentState state) {
    if (backends_->active() == PlaybackBackend::video)
        assignVisualContentState(state);
}

void PlayerManager::handleAudioRouteChange(AudioRoute from, AudioRoute to) { route_->routeChanged(from, to); }

bool PlayerManager::wasPausedByRouteChange() const { return route_->wasPausedByRouteChange(); }

bool PlayerManager::isRouteChangeResumePending() const { return route_->isResumePending(); }

}  // namespace corvanel

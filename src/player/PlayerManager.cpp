#include "player/PlayerManager.h"

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "playback/AudioFadeController.h"
#include "playback/AudioService.h"
#include "playback/LoudnessScanner.h"
#include "playback/NowPlayingCenter.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "player/ListeningStatsService.h"
#include "player/ListeningStatsSessionTracker.h"
#include "player/PlaybackBackendChoice.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerAudioSettings.h"
#include "player/PlayerBackendEvents.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLaunchRestore.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManagerDefaults.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueueEditing.h"
#include "player/PlayerRouteFollower.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/PodcastStreamKeeper.h"
#include "player/WindowIconUpdater.h"
#include "podcasts/PodcastEpisodeCache.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace corvanel {

using player_facts::idOf;
using player_facts::titleOr;
using player_facts::userVolume;

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool isMainThread(const QObject* object) { return QThread::currentThread() == object->thread(); }

// Playback ended: no icon, nothing in Now Playing, no analysis of what follows.
void announcePlaybackEnded(WindowIconUpdater& icon, NowPlayingCenter& nowPlaying, LoudnessScanner& scanner) {
    icon.scheduleIconUpdate(std::nullopt);
    nowPlaying.clearNowPlaying();
    scanner.playbackStopped();
}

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
    SettingsManager* settings = nullptr;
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
        SettingsManager::shared().setPlayerProvider([] { return &PlayerManager::shared().audioSettings(); });
        made->backends().audio().registerWithSettings(SettingsManager::shared());
        PlaybackViewStatePublisher::setSharedProvider(
            [] { return &PlayerManager::shared().state().playbackViewStatePublisher(); });
        LoudnessScanner::shared().setPlayer(&made->state());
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

PlayerManager::PlayerManager(Dependencies deps, QObject* parent) : QObject(parent), d(new Private) {
    d->settings = deps.settings ? deps.settings : &SettingsManager::shared();
    d->nowPlaying = deps.nowPlaying ? deps.nowPlaying : std::make_shared<NullNowPlayingCenter>();
    d->windowIcon = deps.windowIcon ? deps.windowIcon : std::make_shared<NullWindowIconUpdater>();
    d->cloudDownloads = deps.cloudDownloads ? deps.cloudDownloads : &CloudDownloadWaiter::system();
    d->stats = deps.listeningStatsService ? deps.listeningStatsService : &ListeningStatsService::shared();
    d->library = deps.library;
    d->defaults = deps.defaults;
    d->clock = deps.clock ? deps.clock : &Clock::shared();
    d->loudnessScanner = deps.loudnessScanner;
    const auto library = [this]() -> LibraryManager& { return d->libraryManager(); };
    const auto scanner = [this]() -> LoudnessScanner& { return d->scanner(); };
    SettingsManager& settings = *d->settings;

    choice_ = std::make_unique<PlaybackBackendChoice>(std::move(deps.fileHasVideoStream));
    fillMissingPlayerBackends(deps);
    backends_ = std::make_unique<PlaybackBackends>(std::move(deps.audioService), std::move(deps.videoPlaybackService),
                                                   std::move(deps.podcastStreamingService), *d->cloudDownloads);
    backends_->setOnActiveChanged([this] { Q_EMIT activeBackendChanged(); });
    audio_ = std::make_unique<PlayerAudioSettings>(backends_->audio());
    // The modes and the timeline are made on the state: it reads them through these.
    state_ = std::make_unique<PlayerState>(
        *backends_, *choice_, *audio_, deps.randomSeed,
        PlayerState::Readings{[this] { return modes_->effectivePlayMode(); },
                              [this] { return modes_->isCompanionMode(); }, [this] { return timeline_->duration(); }});
    connect(state_.get(), &PlayerState::currentTrackChanged, this, &PlayerManager::currentTrackChanged);
    connect(state_.get(), &PlayerState::playbackStateChanged, this, &PlayerManager::playbackStateChanged);
    connect(state_.get(), &PlayerState::queueChanged, this, &PlayerManager::queueChanged);
    PodcastStreamKeeper::Store storePodcastStream = std::move(deps.storeCompletedPodcastStream);
    if (!storePodcastStream) {
        storePodcastStream = [this](QUuid trackID, QUrl originalURL, QUrl temporaryURL, QString contentType) {
            return PodcastEpisodeCache::of(d->libraryManager())
                .storeCompletedPodcastStream(trackID, originalURL, temporaryURL, contentType);
        };
    }

    SettingsManager* statsSettings = d->settings;
    listeningStats_ = std::make_unique<ListeningStatsSessionTracker>(
        *d->stats, *d->clock, 10, [statsSettings] { return statsSettings->listeningStatsEnabled(); });
    timeline_ = std::make_unique<PlayerTimeline>(*state_, *backends_, *listeningStats_,
                                                 [this](double time, double length) {
                                                     Q_EMIT timeUpdated(time, length);
                                                     state_->publishPlaybackViewState();
                                                 });
    modes_ = std::make_unique<PlayerPlaybackModes>(PlayerPlaybackModes::Parts{
        *state_, *backends_, *timeline_, *listeningStats_, settings, library, *d->nowPlaying, [this](bool shuffled) {
            if (shuffled)
                queueEditor().shuffleCurrentQueue();
            else
                queueEditor().restoreOriginalQueueOrder();
        }});
    connect(modes_.get(), &PlayerPlaybackModes::playModeChanged, this, &PlayerManager::objectWillChange);
    recorder_ = std::make_unique<PlayerEventRecorder>(*state_, *backends_, *timeline_, *d->clock);
    writer_ = std::make_unique<PlayerSessionWriter>(
        PlayerSessionWriter::Sources{*state_, *timeline_, *modes_, *choice_},
        std::make_unique<PlayerSessionPersistence>(
            settings, library, [this]() -> UserDefaults& { return d->userDefaults(); }, *d->clock),
        *d->clock);
    loading_ = std::make_unique<PlayerLoading>(PlayerLoading::Parts{
        *this, *this, *backends_, *choice_, *state_, *modes_, *audio_, *timeline_, *recorder_, *writer_,
        *listeningStats_, *d->cloudDownloads, *d->nowPlaying, settings,
        [this](const std::shared_ptr<Track>& track) { d->windowIcon->updateWindowIcon(track); }, scanner});
    editing_ = std::make_unique<PlayerQueueEditing>(
        PlayerQueueEditing::Parts{*this, *state_, *modes_, *backends_, *loading_, *timeline_, *listeningStats_,
                                  writer_->persistence(), *d->nowPlaying, scanner});
    navigator_ = std::make_unique<PlayerNavigator>(
        PlayerNavigator::Parts{*this, *state_, *modes_, *loading_, *timeline_, *writer_, *listeningStats_, *recorder_});

    events_ = std::make_unique<PlayerBackendEvents>(
        PlayerBackendEvents::Parts{*this, *this, *backends_, *state_, *modes_, *timeline_, *loading_, *recorder_,
                                   *listeningStats_, *d->nowPlaying, *writer_},
        std::make_unique<PodcastStreamKeeper>(*state_, *backends_, std::move(storePodcastStream)));
    route_ = std::make_unique<PlayerRouteFollower>(
        PlayerRouteFollower::Actions{[this] { return state_->playbackState().isPlaying(); },
                                     [this] { return backends_->active() == PlaybackBackend::audio; },
                                     [this] { backends_->activeService().pause(); },
                                     [this] {
                                         backends_->audio().pause();
                                         backends_->audio().handleAudioRouteChange();
                                     },
                                     [this] { play(false); }},
        *d->clock, *this, std::move(deps.audioRouteManager));

    backends_->setVolume(userVolume(settings.playerVolume()));

    route_->startMonitoring();

    NotificationCenter::defaultCenter().addObserver(
        LibraryManager::kTrackWasDeleted, this, [this](const Notification& n) { queueEditor().removeDeletedTrack(n); });

    restore_ =
        std::make_unique<PlayerLaunchRestore>(*this, *state_, *modes_, writer_->persistence(), settings, d->defaults);
    state_->publishPlaybackViewState();
}

PlayerManager::~PlayerManager() {
    NotificationCenter::defaultCenter().removeObservers(this);
    restore_.reset();
    events_.reset();
    route_.reset();
    if (d->loudnessScanner)
        d->loudnessScanner->setPlayer(nullptr);
    backends_.reset();  // cancels the fades before the backends go
}

PlayerQueueEditor& PlayerManager::queueEditor() { return editing_->editor(); }

std::shared_ptr<Track> PlayerManager::currentTrack() const { return state_->currentTrack(); }

PlaybackState PlayerManager::playbackState() const { return state_->playbackState(); }

// ---------------------------------------------------------------------------
// Queue

void PlayerManager::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                             const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                             std::optional<PlayMode> mode) {
    Console::print(QStringLiteral("📋 [PlayerManager] setQueue called: %1 tracks, startIndex: %2, playMode: %3, "
                                  "preserveCurrentTrack: %4")
                       .arg(tracks.size())
                       .arg(startIndex)
                       .arg(rawValue(modes_->effectivePlayMode()), boolText(preserveCurrentTrack)));
    if (tracks.empty()) {
        listeningStats_->finish(state_->playbackState().isPlaying());
        stop();
        loading_->loader().forgetLoadedTrack();
        state_->assignQueue({});
        state_->entries().setCurrentIndex(-1);
        state_->assignCurrentTrack(nullptr);
        state_->entries().clearOriginal();
        state_->updateNavigationAvailability();
        return;
    }
    const auto previous = idOf(state_->currentTrack());
    state_->entries().setOriginalTracks(tracks);
    state_->entries().setOriginalIdentifier(identifier);
    if (mode)
        modes_->persistPlayMode(*mode);
    const int count = int(tracks.size());
    if (modes_->effectivePlayMode() != PlayMode::shuffle) {
        setCurrentTrack(tracks, std::clamp(startIndex, 0, count - 1), identifier, true);
        if (!preserveCurrentTrack && state_->currentTrack() && idOf(state_->currentTrack()) == previous)
            Q_EMIT currentTrackChosenAgain(state_->currentTrack());
        return;
    }
    auto shuffled =
        state_->entries().shuffledForStart(tracks, startIndex, preserveCurrentTrack ? state_->currentTrack() : nullptr);
    switch (shuffled.start) {
    case PlayerQueue::ShuffleStart::keptCurrent:
        Console::print(QStringLiteral("   🔀 Shuffled queue, preserved current track: '%1'")
                           .arg(titleOr(state_->currentTrack(), QStringLiteral("Unknown"))));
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
    if (!preserveCurrentTrack && state_->currentTrack() && idOf(state_->currentTrack()) == previous)
        Q_EMIT currentTrackChosenAgain(state_->currentTrack());
}

void PlayerManager::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                    const std::optional<PlaylistIdentifier>& identifier, bool touch) {
    if (tracks.empty()) {
        navigator_->beginTrackChange();
        listeningStats_->finish(state_->playbackState().isPlaying());
        PlaybackViewStatePublisher::DeferralScope scope(state_->playbackViewStatePublisher());
        state_->assignQueue({});
        state_->entries().setCurrentIndex(-1);
        state_->assignCurrentTrack(nullptr);
        state_->updateNavigationAvailability();
        return;
    }
    if (touch && identifier && identifier->kind() == PlaylistIdentifier::Kind::custom) {
        if (const auto playlist = d->libraryManager().playlistCatalog().fetchPlaylist(identifier->uuid()))
            d->libraryManager().playlistCatalog().markPlaylistUsed(playlist, d->clock->now());
    }
    modes_->applyPersistedPlaybackRate();
    const int limited = std::clamp(index, 0, int(tracks.size()) - 1);
    const auto newTrack = tracks[std::size_t(limited)];
    const bool changed = idOf(newTrack) != idOf(state_->currentTrack());
    if (changed)
        navigator_->beginTrackChange();
    {
        PlaybackViewStatePublisher::DeferralScope scope(state_->playbackViewStatePublisher());
        state_->assignQueue(tracks);
        state_->entries().setCurrentIndex(limited);
        if (changed)
            listeningStats_->finish(state_->playbackState().isPlaying());
        state_->assignCurrentTrack(newTrack);
        state_->updateNavigationAvailability();
    }
    if (changed && state_->currentTrack())
        timeline_->takeStartOfTrack();
    const auto url = state_->currentTrack() ? state_->currentTrack()->fileURL() : std::nullopt;
    Console::print(QStringLiteral("   → Set currentTrack to: '%1' at index %2")
                       .arg(titleOr(state_->currentTrack(), QStringLiteral("nil")))
                       .arg(state_->entries().currentIndex()));
    Console::print(QStringLiteral("   → Track URL: ") + (url ? url->fileName() : QStringLiteral("nil")));
    Console::print(QStringLiteral("   → Is on main thread: ") + boolText(isMainThread(this)));
    writer_->saveLastPlayed(identifier);
}

// ---------------------------------------------------------------------------
// Transport

void PlayerManager::play(bool reclaimAudioSession) {
    recorder_->playRequested(reclaimAudioSession);
    if (reclaimAudioSession)
        backends_->requestReclaimOnNextPlay();
    if (restore_->deferPlayUntilRestore())
        return;
    if (!state_->currentTrack()) {
        if (state_->entries().tracks().empty())
            return;
        navigator_->switchToEntry(0, std::nullopt);
        recorder_->command(PlaybackSessionCommand::play());
        loading_->playCurrentTrack();
        return;
    }
    const PlayerTrackLoader& loader = loading_->loader();
    if (loader.needsReload() || !loader.loadedTrackID() || loader.loadedTrackID() != idOf(state_->currentTrack())) {
        recorder_->command(PlaybackSessionCommand::play());
        loading_->playCurrentTrack();
        return;
    }
    switch (state_->playbackState().kind()) {
        case PlaybackState::Case::playing:
            Console::print(QStringLiteral("▶️ [PlayerManager] play() ignored — already playing current track"));
            return;
        case PlaybackState::Case::paused: {
            recorder_->command(PlaybackSessionCommand::play());
            // Playing at once; the backend's own report of it starts nothing more.
            events_->takePlaybackState(PlaybackState::playing());
            d->nowPlaying->updatePlaybackState(true, timeline_->currentTime(), modes_->nowPlayingPlaybackRate());
            if (reclaimAudioSession) {
                loading_->loader().resumeLoadedBackend();
            } else {
                QPointer<PlayerManager> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->loading_->loader().resumeLoadedBackend();
                });
            }
            return;
        }
        default:
            loading_->playCurrentTrack();
            return;
    }
}

void PlayerManager::play(const std::shared_ptr<Track>& track, bool reclaimAudioSession) {
    if (!track)
        return;
    if (reclaimAudioSession)
        backends_->requestReclaimOnNextPlay();
    const bool changed = idOf(track) != idOf(state_->currentTrack());
    const int found = state_->entries().indexOf(idOf(track));
    if (found >= 0 && changed) {
        navigator_->switchToEntry(found, std::nullopt);
    } else if (found >= 0) {
        state_->entries().setCurrentIndex(found);
        state_->assignCurrentTrack(track);
    } else {
        if (changed) {
            navigator_->beginTrackChange();
            listeningStats_->finish(state_->playbackState().isPlaying());
        }
        setQueue({track}, 0, std::nullopt, false, std::nullopt);
    }
    recorder_->command(PlaybackSessionCommand::play(), idOf(track));
    if (!changed)
        Q_EMIT currentTrackChosenAgain(state_->currentTrack());
    loading_->playCurrentTrack();
}

void PlayerManager::pause() {
    backends_->setPendingAudioAutoplay(false);
    backends_->setAutoplayAfterLoad(false);
    recorder_->command(PlaybackSessionCommand::pause());
    route_->forget();
    writer_->savePosition(timeline_->currentTime(), true);
    // Paused at once; the backend's own report of it changes nothing more.
    events_->takePlaybackState(PlaybackState::paused());
    d->nowPlaying->updatePlaybackState(false, timeline_->currentTime(), 1.0);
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

void PlayerManager::recordFacadeCommand(const QString& command, PlaybackCommandSource source) {
    recorder_->recordFacadeCommand(command, source);
}

void PlayerManager::togglePlayPause() {
    if (state_->playbackState().isPlaying())
        pause();
    else
        play(false);
}

void PlayerManager::stop() {
    backends_->setPendingAudioAutoplay(false);
    backends_->setAutoplayAfterLoad(false);
    backends_->supersede();
    backends_->fades().cancelFades();
    recorder_->command(PlaybackSessionCommand::stop());
    listeningStats_->finish(state_->playbackState().isPlaying());
    if (state_->currentTrack())
        writer_->persistStartupSnapshot(state_->currentTrack(), timeline_->currentTime(), timeline_->duration(),
                                        d->clock->now());
    writer_->savePosition(timeline_->currentTime(), true);
    timeline_->forgetPendingSeek();
    loading_->loader().forgetLoadedTrack();
    if (backends_->cloudWaitPending()) {
        // Nothing was handed to a backend yet: no backend will report the stop.
        backends_->setCloudWaitPending(false);
        state_->assignTrackDownloadState(TrackDownloadState::idle());
        events_->takePlaybackState(PlaybackState::stopped());
    }
    if (audio_->fadeDuration() <= 0) {
        backends_->activeService().stop();
        timeline_->returnToStart();
        announcePlaybackEnded(*d->windowIcon, *d->nowPlaying, d->scanner());
    } else {
        QPointer<PlayerManager> self(this);
        std::shared_ptr<WindowIconUpdater> dock = d->windowIcon;
        std::shared_ptr<NowPlayingCenter> nowPlaying = d->nowPlaying;
        LoudnessScanner* scanner = d->loudnessScanner;
        backends_->fadeOutActive(audio_->fadeDuration(), [self, dock, nowPlaying, scanner] {
            if (self) {
                self->backends_->activeService().stop();
                self->timeline_->returnToStart();
                announcePlaybackEnded(*self->d->windowIcon, *self->d->nowPlaying, self->d->scanner());
                return;
            }
            announcePlaybackEnded(*dock, *nowPlaying, scanner ? *scanner : LoudnessScanner::shared());
        });
    }
}

void PlayerManager::setWindowIconUpdater(std::shared_ptr<WindowIconUpdater> updater) {
    d->windowIcon = updater ? std::move(updater) : std::make_shared<NullWindowIconUpdater>();
    d->windowIcon->updateWindowIcon(currentTrack());
}

// Every seek enters here: the player's time moves at once; the backend
// holding the track goes there now; a backend that will not play from there
// by itself (stopped, ended, failed, still loading, or not holding the track
// yet) leaves it to the next load of the track.
void PlayerManager::seek(double seconds) {
    const auto track = state_->currentTrack();
    if (!track || PlaybackBackendChoice::isStream(*track))
        return;
    const PlaybackState before = state_->playbackState();
    const PlayerTimeline::SeekTarget to = timeline_->seekTarget(seconds);
    recorder_->command(PlaybackSessionCommand::seek(to.position));
    timeline_->moveTo(to);
    d->nowPlaying->updateElapsedTime(to.position, to.duration);
    const bool loaded = backends_->loadedTrackID() == idOf(track);
    if (loaded)
        backends_->activeService().seek(to.position);
    if (loaded && (before.isPlaying() || before == PlaybackState::paused()))
        timeline_->forgetPendingSeek();
    else
        timeline_->holdSeek(to.position);
    writer_->savePositionIfBucketChanged(to.position);
}

// Every volume enters here: a non-finite one is taken as absent and the
// volume stays, so the backends below only ever see 0...1.
void PlayerManager::setVolume(double volume) {
    if (!std::isfinite(volume))
        return;
    const float v = float(std::clamp(volume, 0.0, 1.0));
    d->settings->setPlayerVolume(double(v));
    backends_->setVolume(v);
    Q_EMIT objectWillChange();
}

void PlayerManager::toggleMute() {
    const double volume = d->settings->playerVolume();
    if (volume != 0) {
        state_->setVolumeBeforeMute(volume);
        setVolume(0);
    } else {
        setVolume(state_->volumeBeforeMute() > 0 ? float(state_->volumeBeforeMute()) : 0.7f);
    }
}

bool PlayerManager::playNext(std::optional<bool> play, QueueAdvanceTrigger trigger) {
    return navigator_->playNext(play, trigger);
}

void PlayerManager::playPrevious(std::optional<bool> play) { navigator_->playPrevious(play); }

}  // namespace corvanel

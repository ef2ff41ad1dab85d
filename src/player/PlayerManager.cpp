/*
 * Builds the player's parts in dependency order, wires them to each other and passes transport
 * calls on to them. Each part gets references to those made before it, so the constructor's order
 * is also the order of dependency, and the destructor takes down the parts that react to outside
 * events first. Signals from the state, modes, control and timeline are sent on as the player's
 * own. The shared instance is made on first use and then hooked into the settings, the view state
 * publisher and the loudness scanner.
 */
#include "player/PlayerManager.h"

#include "library/CloudDownloadWaiter.h"
#include "library/LibraryManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Clock.h"
#include "platform/notify/NotificationCenter.h"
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
#include "player/PlayerControl.h"
#include "player/PlayerCurrentEntry.h"
#include "player/PlayerEventRecorder.h"
#include "player/PlayerLaunchRestore.h"
#include "player/PlayerLoadAttempts.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManagerDefaults.h"
#include "player/PlayerNavigator.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerQueueEditing.h"
#include "player/PlayerRouteFollower.h"
#include "player/PlayerSessionPersistence.h"
#include "player/PlayerSessionWriter.h"
#include "player/PlayerState.h"
#include "player/PlayerStateChanges.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackFacts.h"
#include "player/PlaylistPlaybackSettings.h"
#include "player/PodcastStreamKeeper.h"
#include "player/WindowIconUpdater.h"
#include "podcasts/PodcastEpisodeCache.h"


namespace corvanel {

using player_facts::userVolume;

namespace {

// Returns the owning pointer by reference, so callers can test, fill or replace the one shared
// slot.
std::unique_ptr<PlayerManager>& sharedPlayer() {
    static std::unique_ptr<PlayerManager> player;
    return player;
}

}  // namespace

// The raw pointers are borrowed and must outlive the player. The library, defaults and loudness
// scanner may stay null: the accessors below then look up the shared one on each call, so that it
// isn't touched before it is needed.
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
        // The slot stays empty until the constructor returns, so nothing run during construction
        // may call shared(): it would find no player and start building another.
        player = std::make_unique<PlayerManager>(makeDefaultPlayerDependencies());
        PlayerManager* made = player.get();
        // The providers look the player up on each call instead of capturing it, so they follow a
        // replacement in the slot. The scanner, by contrast, gets a direct pointer to this
        // player's state.
        SettingsManager::shared().setPlayerProvider([] { return &PlayerManager::shared().audioSettings(); });
        made->backends().audio().registerWithSettings(SettingsManager::shared());
        PlaybackViewStatePublisher::setSharedProvider(
            [] { return &PlayerManager::shared().state().playbackViewStatePublisher(); });
        LoudnessScanner::shared().setPlayer(&made->state());
    }
    return *player;
}

void PlayerManager::setShared(std::unique_ptr<PlayerManager> player) {
    // The hooks are cleared while the old player still exists. Left in place, a provider call
    // after the removal would quietly create a new player through shared(), and the scanner would
    // keep a pointer to a destroyed state.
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
    // Null objects stand in for a missing now-playing center and window icon, so the parts can use
    // both without null checks.
    d->nowPlaying = deps.nowPlaying ? deps.nowPlaying : std::make_shared<NullNowPlayingCenter>();
    d->windowIcon = deps.windowIcon ? deps.windowIcon : std::make_shared<NullWindowIconUpdater>();
    d->cloudDownloads = deps.cloudDownloads ? deps.cloudDownloads : &CloudDownloadWaiter::system();
    d->stats = deps.listeningStatsService ? deps.listeningStatsService : &ListeningStatsService::shared();
    d->library = deps.library;
    d->defaults = deps.defaults;
    d->clock = deps.clock ? deps.clock : &Clock::shared();
    // Kept null when none was given, because the destructor detaches only a scanner that was
    // handed in.
    d->loudnessScanner = deps.loudnessScanner;
    // Passed on as functions so that the lookup happens when a part calls them, not during
    // construction. They capture this, so they are valid only while the player lives.
    const auto library = [this]() -> LibraryManager& { return d->libraryManager(); };
    const auto scanner = [this]() -> LoudnessScanner& { return d->scanner(); };
    SettingsManager& settings = *d->settings;

    choice_ = std::make_unique<PlaybackBackendChoice>(std::move(deps.fileHasVideoStream));
    // Has to come before the next statement, which moves the services out of deps.
    fillMissingPlayerBackends(deps);
    backends_ = std::make_unique<PlaybackBackends>(std::move(deps.audioService), std::move(deps.videoPlaybackService),
                                                   std::move(deps.podcastStreamingService), *d->cloudDownloads);
    backends_->setOnActiveChanged([this] { Q_EMIT activeBackendChanged(); });
    audio_ = std::make_unique<PlayerAudioSettings>(backends_->audio());
    lists_ = std::make_unique<PlaylistPlaybackSettings>(settings, library);
    state_ = std::make_unique<PlayerState>(*backends_, *choice_, *audio_, *lists_, deps.randomSeed);
    // Signal to signal: listeners connect to the player and needn't know the state part.
    connect(state_.get(), &PlayerState::currentTrackChanged, this, &PlayerManager::currentTrackChanged);
    connect(state_.get(), &PlayerState::playbackStateChanged, this, &PlayerManager::playbackStateChanged);
    connect(state_.get(), &PlayerState::queueChanged, this, &PlayerManager::queueChanged);
    // An empty function means none was supplied, and the default below stores the stream in the
    // episode cache of the player's library, looked up when a stream completes.
    PodcastStreamKeeper::Store storePodcastStream = std::move(deps.storeCompletedPodcastStream);
    if (!storePodcastStream) {
        storePodcastStream = [this](QUuid trackID, QUrl originalURL, QUrl temporaryURL, QString contentType) {
            return PodcastEpisodeCache::of(d->libraryManager())
                .storeCompletedPodcastStream(trackID, originalURL, temporaryURL, contentType);
        };
    }

    // The lambda holds the settings pointer and asks on each call, so turning statistics on or off
    // takes effect without rebuilding the tracker.
    SettingsManager* statsSettings = d->settings;
    listeningStats_ = std::make_unique<ListeningStatsSessionTracker>(
        *d->stats, *d->clock, 10, [statsSettings] { return statsSettings->listeningStatsEnabled(); });
    // On each report the signal goes out first and the view state is published after it, so slots
    // connected directly run before that publication.
    timeline_ = std::make_unique<PlayerTimeline>(*state_, *backends_, *listeningStats_,
                                                 [this](double time, double length) {
                                                     Q_EMIT timeUpdated(time, length);
                                                     state_->publishPlaybackViewState();
                                                 });
    modes_ = std::make_unique<PlayerPlaybackModes>(PlayerPlaybackModes::Parts{
        *state_, *backends_, *timeline_, *listeningStats_, settings, *lists_, *d->nowPlaying});
    // Play mode changes share one signal with volume changes; a listener has to read the values
    // again to learn which one changed.
    connect(modes_.get(), &PlayerPlaybackModes::playModeChanged, this, &PlayerManager::objectWillChange);
    recorder_ = std::make_unique<PlayerEventRecorder>(*state_, *backends_, *timeline_, *d->clock);
    writer_ = std::make_unique<PlayerSessionWriter>(
        PlayerSessionWriter::Sources{*state_, *timeline_, *modes_, *choice_},
        std::make_unique<PlayerSessionPersistence>(
            settings, library, [this]() -> UserDefaults& { return d->userDefaults(); }, *d->clock),
        *d->clock);
    attempts_ = std::make_unique<PlayerLoadAttempts>();
    stateChanges_ = std::make_unique<PlayerStateChanges>(*state_, *timeline_, *listeningStats_, *modes_, *attempts_);
    currentEntry_ = std::make_unique<PlayerCurrentEntry>(*state_, *timeline_, *writer_, *listeningStats_);
    // The icon function reads d->windowIcon on each call, so an updater installed later is used
    // from then on. The now-playing center is bound by reference here and must stay the same
    // object for the player's life.
    loading_ = std::make_unique<PlayerLoading>(PlayerLoading::Parts{
        *backends_, *choice_, *state_, *modes_, *audio_, *timeline_, *recorder_, *stateChanges_, *attempts_,
        *currentEntry_, *writer_,
        *listeningStats_, *d->cloudDownloads, *d->nowPlaying, settings,
        [this](const std::shared_ptr<Track>& track) { d->windowIcon->updateWindowIcon(track); }, scanner});
    navigator_ = std::make_unique<PlayerNavigator>(
        PlayerNavigator::Parts{*state_, *modes_, *loading_, *currentEntry_, *recorder_});

    // The transport, on the parts above; the parts after it use it.
    control_ = std::make_unique<PlayerControl>(PlayerControl::Parts{
        *state_, *modes_, *backends_, *timeline_, *recorder_, *listeningStats_, *audio_, *writer_,
        writer_->persistence(), *stateChanges_, *currentEntry_, *loading_, *navigator_, d->nowPlaying, settings, *d->clock, library,
        d->loudnessScanner, [this] { return d->windowIcon; }});
    // Connected here because the control part exists only from this point; the state's signals
    // were wired as soon as the state was made.
    connect(control_.get(), &PlayerControl::currentTrackChosenAgain, this, &PlayerManager::currentTrackChosenAgain);
    connect(control_.get(), &PlayerControl::volumeChanged, this, &PlayerManager::objectWillChange);

    editing_ = std::make_unique<PlayerQueueEditing>(
        PlayerQueueEditing::Parts{*control_, *state_, *modes_, *stateChanges_, *currentEntry_, *backends_, *loading_, *timeline_,
                                  *listeningStats_, writer_->persistence(), *d->nowPlaying, scanner});
    events_ = std::make_unique<PlayerBackendEvents>(
        PlayerBackendEvents::Parts{*control_, *control_, *stateChanges_, *backends_, *state_, *modes_, *timeline_,
                                   *loading_, *recorder_, *listeningStats_, *d->nowPlaying, *writer_},
        std::make_unique<PodcastStreamKeeper>(*state_, *backends_, std::move(storePodcastStream)));
    // A plain pointer is enough: the destructor resets route_ explicitly, while control_ is still
    // alive.
    PlayerControl* control = control_.get();
    route_ = std::make_unique<PlayerRouteFollower>(
        PlayerRouteFollower::Actions{[this] { return state_->playbackState().isPlaying(); },
                                     [this] { return backends_->active() == PlaybackBackend::audio; },
                                     [this] { backends_->activeService().pause(); },
                                     [this] {
                                         backends_->audio().pause();
                                         backends_->audio().handleAudioRouteChange();
                                     },
                                     [control] { control->play(false); }},
        *d->clock, *control_, std::move(deps.audioRouteManager));

    // Goes straight to the backends rather than through control_, as this applies the stored
    // volume and isn't a change made by the user.
    backends_->setVolume(userVolume(settings.playerVolume()));

    // Started only now because the route actions use the state, the backends and the control part,
    // and a device change may call them from here on.
    route_->startMonitoring();

    // Registered under this, the key the destructor uses to remove it. The handler reaches the
    // queue editor, so editing_ must exist before this line.
    NotificationCenter::defaultCenter().addObserver(
        LibraryManager::kTrackWasDeleted, this, [this](const Notification& n) { queueEditor().removeDeletedTrack(n); });

    // Gets the raw defaults pointer, which may be null, not the accessor that falls back to the
    // standard defaults.
    restore_ = std::make_unique<PlayerLaunchRestore>(*control_, *state_, *modes_, writer_->persistence(), settings,
                                                     d->defaults);
    // Comes last, so the first published view state is taken from a fully wired player.
    state_->publishPlaybackViewState();
}

// Observers go first, so that no deletion notice reaches an editor being torn down. The parts that
// react to events or edit the queue follow while the state and control they refer to still exist.
// Members not reset here are destroyed in reverse order of declaration, with d last, so functions
// that read it stay valid until then.
PlayerManager::~PlayerManager() {
    NotificationCenter::defaultCenter().removeObservers(this);
    restore_.reset();
    events_.reset();
    route_.reset();
    editing_.reset();
    if (d->loudnessScanner)
        d->loudnessScanner->setPlayer(nullptr);
    // This is earlier than the declaration order would give. Parts destroyed afterwards, such as
    // control_ and state_, still hold references to the backends, so their destructors must not
    // use them.
    backends_.reset();  // cancels the fades before the backends go
}

PlayerQueueEditor& PlayerManager::queueEditor() { return editing_->editor(); }

std::shared_ptr<Track> PlayerManager::currentTrack() const { return state_->currentTrack(); }

PlaybackState PlayerManager::playbackState() const { return state_->playbackState(); }

// ---------------------------------------------------------------------------
// Transport: the control part's

void PlayerManager::setQueue(const std::vector<std::shared_ptr<Track>>& tracks, int startIndex,
                             const std::optional<PlaylistIdentifier>& identifier, bool preserveCurrentTrack,
                             std::optional<PlayMode> mode) {
    control_->setQueue(tracks, startIndex, identifier, preserveCurrentTrack, mode);
}

void PlayerManager::setCurrentTrack(const std::vector<std::shared_ptr<Track>>& tracks, int index,
                                    const std::optional<PlaylistIdentifier>& identifier, bool touch) {
    control_->setCurrentTrack(tracks, index, identifier, touch);
}

void PlayerManager::play(bool reclaimAudioSession) { control_->play(reclaimAudioSession); }

void PlayerManager::play(const std::shared_ptr<Track>& track, bool reclaimAudioSession) {
    control_->play(track, reclaimAudioSession);
}

void PlayerManager::pause() { control_->pause(); }

void PlayerManager::togglePlayPause() { control_->togglePlayPause(); }

void PlayerManager::stop() { control_->stop(); }

void PlayerManager::seek(double seconds) { control_->seek(seconds); }

void PlayerManager::setVolume(double volume) { control_->setVolume(volume); }

void PlayerManager::toggleMute() { control_->toggleMute(); }

bool PlayerManager::playNext(std::optional<bool> play, QueueAdvanceTrigger trigger) {
    return control_->playNext(play, trigger);
}

void PlayerManager::playPrevious(std::optional<bool> play) { control_->playPrevious(play); }

// Only records the command; carrying it out takes a separate transport call.
void PlayerManager::recordFacadeCommand(const QString& command, PlaybackCommandSource source) {
    recorder_->recordFacadeCommand(command, source);
}

// Null installs the do-nothing updater, so d->windowIcon is never null. The current track is
// pushed at once, because otherwise a new updater would show nothing until the next track starts.
void PlayerManager::setWindowIconUpdater(std::shared_ptr<WindowIconUpdater> updater) {
    d->windowIcon = updater ? std::move(updater) : std::make_shared<NullWindowIconUpdater>();
    d->windowIcon->updateWindowIcon(currentTrack());
}

}  // namespace corvanel

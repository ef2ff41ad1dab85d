#include "app/Application.h"

#include "app/DesktopMediaControls.h"
#include "app/ExternalMediaPlaybackCoordinator.h"
#include "app/InterfaceDirection.h"
#include "app/MainWindowShell.h"
#include "app/ManagedWindow.h"
#include "app/QtStandardTexts.h"
#include "app/SingleInstance.h"
#include "app/SpectrumWiring.h"
#include "app/StatusBarManager.h"
#include "app/TranscriptionWiring.h"
#include "app/WindowIconManager.h"
#include "app/WindowManager.h"
#include "learning/LearningExplanationPrompts.h"
#include "library/CloudDownloadImportHandler.h"
#include "library/FolderMonitor.h"
#include "library/LibraryImporter.h"
#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/FontLoader.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/AllocatorTuning.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HttpSession.h"
#include "platform/notify/Console.h"
#include "playback/AudioRouteManager.h"
#include "playback/AudioService.h"
#include "playback/EqualizerService.h"
#include "playback/PlaybackDiagnostics.h"
#include "playback/VideoPlaybackService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerLaunchRestore.h"
#include "player/PlayerManager.h"
#include "player/PlayerRouteFollower.h"
#include "player/PlayerSessionWriter.h"
#include "podcasts/PodcastEpisodeCache.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/ThemeAppearanceController.h"
#include "ui/learning/ExplanationDetailView.h"
#include "ui/learning/StudySection.h"
#include "ui/library/PlaylistView.h"
#include "ui/lyrics/LyricView.h"
#include "ui/lyrics/LyricsManagementView.h"
#include "ui/player/PlayerViews.h"
#include "ui/player/PodcastDiscoverySection.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/preferences/StageSettingsDialog.h"
#include "ui/share/LyricImageShareView.h"
#include "ui/stage/PlaybackVisualSection.h"
#include "ui/stage/StagePlaybackView.h"
#include "ui/web/RadioTVTabView.h"
#include "ui/web/WebDiscoveryViews.h"
#include "ui/web/WebPageGraphics.h"
#include "web/RemotePlaylistRefresher.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanel {
namespace {

constexpr qint64 kPodcastDownloadBudgetBytes = 2147483648;
constexpr double kPodcastDownloadMaximumAge = 2592000;

int signalPipe[2] = {-1, -1};

void onTerminateSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop normally, so shutdown runs as for a
// closed window.
void quitCleanlyOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// Every request to quit (a signal, the desktop's media controls, the session
// ending) closes the windows the way the Quit command does, so the section
// windows open now are opened again at the next launch.
class KavioApplication final : public QApplication {
public:
    using QApplication::QApplication;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Quit && WindowManager::hasShared())
            WindowManager::shared().quitApplication();
        return QApplication::event(event);
    }
};

// Calls `then` once, right after `window` has painted for the first time.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
        // A window that is never exposed (no display) continues anyway.
        QTimer::singleShot(1000, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire() {
        if (!then_)
            return;
        auto then = std::exchange(then_, {});
        then();
        deleteLater();
    }
    std::function<void()> then_;
};

}  // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {
    WindowManager::installAsWindowControls();
    MenuBarManager::shared().setTarget(this);
    ExternalMediaPlaybackCoordinator::shared().setPlaybackGate([this]() { return waitForRestore(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
}

AppDelegate::~AppDelegate() { MenuBarManager::shared().setTarget(nullptr); }

void AppDelegate::performLaunch() {
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath") || launchStarted_)
        return;
    launchStarted_ = true;
    // Explain needs its prompts before any window can ask for one.
    LearningExplanationPrompting::install(std::make_unique<LearningExplanationPrompts>());
    // Before the first window: it is built in the interface language's direction.
    InterfaceDirection::follow(LocalizationManager::shared());
    QtStandardTexts::follow(LocalizationManager::shared());
    MenuBarManager::shared().setupMenuBar();
    WindowManager& windows = WindowManager::shared();
    // The player's visual content decides what the stage section shows.
    Console::print(QStringLiteral("✅ Menu bar setup complete"));
    // Theme changes set the palette, then restyle every open window.
    ThemeAppearanceController::setApplyThemeToWindows([] { WindowManager::shared().applyThemeToWindows(); });
    ThemeAppearanceController::shared().start();
    connectPlayerToShell();
    Console::print(QStringLiteral("🚀 Registering custom fonts..."));
    FontLoader::registerCustomFonts();
    // The window first: a large library must not hold its first paint.
    windows.showMainWindow();
    if (ManagedWindow* main = windows.mainWindow())
        new FirstPaintWatcher(main, [this] { continueLaunchAfterFirstPaint(); });
    else
        continueLaunchAfterFirstPaint();
}

void AppDelegate::connectPlayerToShell() {
    AppContext::setPlayerProvider([]() -> PlayerManager* {
        return PlayerManager::hasShared() ? &PlayerManager::shared() : nullptr;
    });
    // Before the first view asks for the spectrum of what plays.
    wireSpectrumAnalyzer();
    registerPlayerViews();
    PreferencesView::registerView();
    registerStudySection();
    // The study section manages a track's lyrics in the lyric window's sheet.
    StudySection::setLyricsManagementMaker(
        [](const AppContext& context, std::shared_ptr<Track> track, QWidget* parent) -> QWidget* {
            if (!context.lyrics || !track)
                return nullptr;
            return new LyricsManagementView(context, std::move(track), context.lyrics, false, {}, parent);
        });
    // The stage's gear opens the preferences' Stage pane as a sheet.
    StagePlaybackView::setSettingsDialogMaker([](const AppContext& context, QWidget* parent) -> QDialog* {
        return new StageSettingsDialog(context, parent);
    });
    registerLyricView();
    registerPlaylistView();
    registerPodcastDiscoverySection();
    registerWebDiscoveryViews();
    ExplanationDetailView::registerView();
    PlaybackVisualSection::registerView();
    // The lyric share card view fills the share sheet (the playlist menu offers it then).
    LyricImageShareView::registerView();
    PlayerManager& player = PlayerManager::shared();
    // The application icon shows the artwork; the manager lives as long as the process.
    player.setWindowIconUpdater(
        std::shared_ptr<WindowIconUpdater>(&WindowIconManager::shared(), [](WindowIconUpdater*) {}));
    // The status item's symbol and its menu's transport follow the player.
    StatusBarManager::shared().observePlayer(player);
    WindowManager& windows = WindowManager::shared();
    windows.stageVideo().follow(player, &windows);
    connectVideoToShell(player);
    // Media opened from outside plays as a queue of its own.
    ExternalMediaPlaybackCoordinator::setPlayerStarter([](const std::vector<std::shared_ptr<Track>>& tracks) {
        if (tracks.empty() || !PlayerManager::hasShared())
            return;
        PlayerManager& shared = PlayerManager::shared();
        shared.setQueue(tracks, 0, std::nullopt, false, std::nullopt);
        shared.play(tracks.front());
    });
    // The radio stations play as a queue the same way.
    RadioTVTabView::setQueueStarter(&ExternalMediaPlaybackCoordinator::playImportedTracks);
}

void AppDelegate::connectVideoToShell(PlayerManager& player) {
    auto* video = dynamic_cast<VideoPlaybackService*>(&player.backends().video());
    if (!video)
        return;
    // The stage window keeps the picture's shape; the size arrives with the
    // first frame, after the decision was made, and changes with the stream.
    QPointer<VideoPlaybackService> source(video);
    WindowManager::shared().stageVideo().setVideoPresentationSizeProvider(
        [source] { return source ? QSizeF(source->presentationSize()) : QSizeF(); });
    connect(video, &VideoPlaybackService::presentationSizeChanged, this, [] {
        WindowManager& windows = WindowManager::shared();
        windows.stageVideo().updateVideoWindowAspectRatio();
    });
    // The route picker moves the video backend's audio.
    if (auto* routes = dynamic_cast<AudioRouteManager*>(&player.routeFollower().monitor())) {
        connect(routes, &AudioRouteManager::chosenOutputDeviceChanged, video,
                [source](const QString& name) {
                    if (source)
                        source->setAudioOutputDevice(name);
                });
        video->setAudioOutputDevice(routes->chosenOutputDevice());
    }
}

void AppDelegate::continueLaunchAfterFirstPaint() {
    if (launchContinued_)
        return;
    launchContinued_ = true;
    Console::print(QStringLiteral("🔄 Initializing default playlist..."));
    LibraryManager& library = LibraryManager::shared();
    library.playlistCatalog().createDefaultPlaylistIfNeeded();
    wireTranscription();
    AppContext::setLibraryAvailable(true);
    // Placeholders of cloud-synced files become tracks once downloaded.
    auto* cloud = new CloudDownloadImportHandler({library.metadataService(), library.trackFileMetadata(),
                                                  library.storeStack(), library.trackList(), library.importer()},
                                                 nullptr, this);
    library.importer().setCloudImportHandler(cloud);
    connect(cloud, &QObject::destroyed, [] { LibraryManager::shared().importer().setCloudImportHandler(nullptr); });
    Console::print(QStringLiteral("📁 Initializing FolderMonitor..."));
    auto* monitor = new FolderMonitor(StoreStack::shared(), library, this);
    FolderMonitor::setShared(monitor);
    SettingsManager::shared().setFolderMonitor(monitor);
    connect(monitor, &QObject::destroyed, [] { SettingsManager::shared().setFolderMonitor(nullptr); });
    Console::print(QStringLiteral("✅ FolderMonitor initialized"));
    Console::print(QStringLiteral("🔄 Syncing settings to components..."));
    SettingsManager::shared().syncToComponents();
    Console::print(QStringLiteral("✅ Settings synced"));
    initializeEqualizer(EqualizerService::shared(), PlayerManager::shared().backends().audio());
    Console::print(QStringLiteral("🔄 Restoring playback state..."));
    restorePlaybackOnLaunch();
    DesktopMediaControls::setUp(PlayerManager::shared(), library);
    WindowManager::shared().restoreSectionLayout();
    Console::print(QStringLiteral("📊 Initializing Status Bar Manager..."));
    StatusBarManager::shared().setupStatusItem();
    Console::print(QStringLiteral("✅ Status Bar Manager initialized"));
    isInitialized_ = true;
    MenuBarManager::shared().ensureMainMenuInstalled();
    if (!pendingFileURLs_.isEmpty()) {
        Console::print(QStringLiteral("📂 Processing %1 pending file(s)...").arg(pendingFileURLs_.size()));
        const QList<QUrl> pending = std::exchange(pendingFileURLs_, {});
        handleOpenedFiles(pending);
    }
    Console::print(QStringLiteral("✅ Kavio launched"));
    Q_EMIT launchFinished();
}

void AppDelegate::initializeEqualizer(EqualizerService& equalizer, AudioService& audio) {
    Console::print(QStringLiteral("🎛️ Initializing Equalizer..."));
    if (equalizer.isEnabled()) {
        audio.effects().attachEqualizer(equalizer);
        Console::print(QStringLiteral("✅ Equalizer attached to audio engine"));
    } else {
        Console::print(QStringLiteral("⏭️  Equalizer disabled, skipping attach"));
    }
    // Switched later, it goes into or out of the chain at once; the audio
    // service keeps the position and resumes playback around the change.
    connect(&equalizer, &EqualizerService::isEnabledChanged, &audio, [&audio, &equalizer](bool enabled) {
        if (enabled)
            audio.effects().attachEqualizer(equalizer);
        else
            audio.effects().detachEqualizer();
    });
}

QCoro::Task<> AppDelegate::restorePlaybackOnLaunch() {
    QPointer<AppDelegate> self(this);
    // A play asked for meanwhile waits and runs when the restore is done.
    PlayerManager::shared().restore().setPlaybackStateRestoreInProgress(true);
    LibraryManager& library = LibraryManager::shared();
    QCoro::Task<> reload = library.trackList().reloadTracks();
    co_await reload;
    if (!self || !PlayerManager::hasShared())
        co_return;
    PlayerManager& player = PlayerManager::shared();
    player.restore().restorer().restorePlaybackState(library);
    Console::print(QStringLiteral("✅ Playback state restored"));
    player.restore().setPlaybackStateRestoreInProgress(false);
    restoreFinished_ = true;
    Q_EMIT restoreFinished();
    QCoro::Task<> maintenance = runLibraryMaintenance();
    co_await maintenance;
}

QCoro::Task<> AppDelegate::waitForRestore() {
    if (restoreFinished_)
        co_return;
    co_await qCoro(this, &AppDelegate::restoreFinished);
}

QCoro::Task<> AppDelegate::runLibraryMaintenance() {
    if (maintenanceRunning_)
        co_return;
    maintenanceRunning_ = true;
    QPointer<AppDelegate> self(this);
    // Podcast downloads older than 30 days or beyond 2 GiB go first (the
    // episode playing now stays); then the due online playlists and
    // subscriptions refresh, one after another.
    QSet<QUuid> playing;
    if (PlayerManager::hasShared()) {
        if (const auto track = PlayerManager::shared().currentTrack(); track && !track->id().isNull())
            playing.insert(track->id());
    }
    QCoro::Task<PodcastEpisodeCache::PodcastPruneResult> pruning =
        PodcastEpisodeCache::of(LibraryManager::shared()).prunePodcastEpisodeDownloads(
            Clock::shared().now(), kPodcastDownloadBudgetBytes, playing, kPodcastDownloadMaximumAge);
    co_await pruning;
    if (!self)
        co_return;
    RemotePlaylistRefresher refresher(LibraryManager::shared(), HttpSession::shared());
    QCoro::Task<> refreshing = refresher.refreshDueRemotePlaylists(Clock::shared().now());
    co_await refreshing;
    if (!self)
        co_return;
    Console::print(QStringLiteral("🧹 Library maintenance: podcast downloads pruned, subscriptions refreshed"));
    maintenanceRunning_ = false;
}

void AppDelegate::applicationDidBecomeActive() {
    if (!isInitialized_)
        return;
    MenuBarManager::shared().ensureMainMenuInstalled();
    runLibraryMaintenance();
}

void AppDelegate::applicationWillTerminate() {
    DesktopMediaControls::tearDown();
    StatusBarManager::shared().removeStatusItem();
    if (PlayerManager::hasShared())
        PlayerManager::shared().sessionWriter().persistForTermination();
}

void AppDelegate::handleOpenedFiles(const QList<QUrl>& urls) {
    if (!isInitialized_) {
        if (urls.isEmpty())
            return;
        Console::print(QStringLiteral("⏳ App not initialized yet, queueing %1 file(s)...").arg(urls.size()));
        pendingFileURLs_ << urls;
        return;
    }
    WindowManager::shared().showMainWindow();
    if (urls.isEmpty())
        return;
    Console::print(QStringLiteral("📂 Handling %1 external media file(s)...").arg(urls.size()));
    playOpenedFiles(urls);
}

QCoro::Task<> AppDelegate::playOpenedFiles(QList<QUrl> urls) {
    QPointer<AppDelegate> self(this);
    QCoro::Task<ExternalMediaOpenResult> handing = ExternalMediaPlaybackCoordinator::shared().handleOpenedURLs(urls);
    const ExternalMediaOpenResult result = co_await handing;
    if (self)
        showExternalMediaToasts(result);
}

void AppDelegate::openPreferences() { WindowManager::shared().showPreferencesWindow(); }
void AppDelegate::toggleMainWindow() { WindowManager::shared().showMainWindow(); }

void AppDelegate::toggleLibrarySection(const QString& rawSection) {
    const auto section = LibrarySections::fromRawValue(rawSection);
    if (!section)
        return;
    WindowManager& windows = WindowManager::shared();
    if (windows.detachedWindow(*section)) {
        windows.closeDetachedSection(*section);
        if (*section == LibrarySection::lyrics)
            return;
    }
    windows.toggleDrawerSection(*section);
}

void AppDelegate::collapseLibraryDrawer() { WindowManager::shared().toggleDrawerSection(std::nullopt); }
void AppDelegate::detachLibrarySection() { WindowManager::shared().detachCurrentDrawerSection(); }

void AppDelegate::showHelp() {
    const QUrl url(QString::fromLatin1(kHelpPage));
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void AppDelegate::togglePlaylist() {
    WindowManager& windows = WindowManager::shared();
    SettingsManager::shared().windowPlaylistVisible() ? windows.closeDetachedSection(LibrarySection::playlist)
                                                      : windows.detachSection(LibrarySection::playlist);
}

void AppDelegate::toggleLyrics() {
    WindowManager& windows = WindowManager::shared();
    SettingsManager::shared().windowLyricVisible() ? windows.closeDetachedSection(LibrarySection::lyrics)
                                                   : windows.detachSection(LibrarySection::lyrics);
}

void AppDelegate::toggleEqualizer() {
    WindowManager& windows = WindowManager::shared();
    SettingsManager::shared().windowEqualizerVisible() ? windows.closeDetachedSection(LibrarySection::equalizer)
                                                       : windows.detachSection(LibrarySection::equalizer);
}

int runApplication(int argc, char** argv) {
    tuneAllocator();
    // Native Wayland has no window placement: prefer X11 (XWayland) when there is a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(arguments, QDir::currentPath());
    // Another Kavio of this profile takes the files and comes forward.
    if (SingleInstance::handOverToRunningInstance(urls))
        return 0;

    // The web pages' library, opened later, needs contexts shared from the
    // start when it draws with OpenGL. Otherwise the web pane makes the shared
    // context when it first starts the engine: made at start, it loads the
    // OpenGL driver (on a software renderer all of LLVM, 50 MB of the idle
    // player) into a player that draws nothing with it.
    if (!webPagesDrawInSoftware())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    KavioApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavio"));
    QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("kavio"));
    quitCleanlyOnSignals(app);
    // Going offline or online again goes into the playback timeline.
    PlaybackDiagnostics::recordNetworkStatusChanges(&app);
    FocusRing::installForToolButtons(&app);
    SingleInstance instance;
    instance.listen();
    // The store opens before anything reads the library.
    Console::print(QStringLiteral("🔄 Opening library store..."));
    StoreStack::shared().persistentContainer();
    // The player exists before the settings are pushed into it.
    PlayerManager::shared();

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::filesReceived, &delegate, &AppDelegate::handleOpenedFiles);
    delegate.handleOpenedFiles(urls);
    delegate.performLaunch();
    const int code = app.exec();
    delegate.applicationWillTerminate();
    // Backends and their threads go while the application object still exists.
    SpectrumAnalyzer::shutDownShared();
    PlayerManager::setShared(nullptr);
    UserDefaults::standard().sync();
    Console::print(QStringLiteral("👋 Kavio quit"));
    return code;
}

}  // namespace corvanel

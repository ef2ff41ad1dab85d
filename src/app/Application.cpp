#include "app/Application.h"

#include "library/LibraryManager.h"
#include "model/CoreDataStack.h"
#include "model/FontLoader.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/Console.h"
#include "player/PlayerManager.h"

#include <QCoro/QCoroTask>
#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanel {
namespace {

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

// Restores the last session once the library's tracks are loaded. A play
// asked for meanwhile waits and runs when the restore is done.
QCoro::Task<> restorePlaybackState() {
    PlayerManager& player = PlayerManager::shared();
    player.setPlaybackStateRestoreInProgress(true);
    LibraryManager& library = LibraryManager::shared();
    QCoro::Task<> reload = library.reloadTracks();
    co_await reload;
    if (!PlayerManager::hasShared())
        co_return;
    PlayerManager& restoredPlayer = PlayerManager::shared();
    restoredPlayer.restorer().restorePlaybackState(library);
    Console::print(QStringLiteral("✅ Playback state restored"));
    restoredPlayer.setPlaybackStateRestoreInProgress(false);
}

std::optional<QCoro::Task<>>& restoreTask() {
    static std::optional<QCoro::Task<>> task;
    return task;
}

}  // namespace

AppLauncher::AppLauncher() = default;
AppLauncher::~AppLauncher() = default;

bool AppLauncher::launch() {
    if (qEnvironmentVariableIsSet("XCTestConfigurationFilePath"))
        return false;
    // Before any window is built, so views find the seven-segment font.
    FontLoader::registerCustomFonts();

    // The store opens before anything reads the library.
    Console::print(QStringLiteral("🔄 Opening library store..."));
    CoreDataStack::shared().persistentContainer();

    // The player exists before the settings are pushed into it.
    PlayerManager::shared();

    Console::print(QStringLiteral("🔄 Syncing settings to components..."));
    SettingsManager::shared().syncToComponents();
    Console::print(QStringLiteral("✅ Settings synced"));

    restoreTask().emplace(restorePlaybackState());

    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setWindowTitle(QStringLiteral("Kavio"));
    if (const auto frame = SettingsManager::shared().savedWindowFrame(QStringLiteral("main")))
        mainWindow_->setGeometry(frame->toRect());
    else
        mainWindow_->resize(960, 640);
    mainWindow_->show();
    Console::print(QStringLiteral("✅ Kavio launched"));
    return true;
}

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavio"));
    QApplication::setDesktopFileName(QStringLiteral("kavio"));
    quitCleanlyOnSignals(app);
    AppLauncher launcher;
    launcher.launch();
    const int code = app.exec();
    if (PlayerManager::hasShared())
        PlayerManager::shared().persistForTermination();
    restoreTask().reset();
    // Backends and their threads go while the application object still exists.
    PlayerManager::setShared(nullptr);
    if (launcher.mainWindow())
        SettingsManager::shared().saveWindowFrame(launcher.mainWindow()->geometry(), QStringLiteral("main"));
    UserDefaults::standard().sync();
    Console::print(QStringLiteral("👋 Kavio quit"));
    return code;
}

}  // namespace corvanel

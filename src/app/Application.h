#pragma once

#include "app/MenuBarManager.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

namespace corvanel {

class PlayerManager;
class AudioService;
class EqualizerService;
class ExternalMediaPlaybackCoordinator;

// The application delegate: owns the start-up order, reacts to activation,
// termination and files handed over from outside, and answers the menu's
// own commands. Main thread only.
class AppDelegate : public QObject, public MenuActionTarget {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    bool isInitialized() const { return isInitialized_; }
    const QList<QUrl>& pendingFileURLs() const { return pendingFileURLs_; }
    bool isRestoreFinished() const { return restoreFinished_; }

    // The launch routine; does nothing when "XCTestConfigurationFilePath" is
    // set. The main window is painted before the library loads; the rest of
    // the launch continues right after that first paint.
    void performLaunch();
    // Every return of focus to the application after launch.
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Files handed over: queued before launch has finished, opened after.
    void handleOpenedFiles(const QList<QUrl>& urls);
    QCoro::Task<> playOpenedFiles(QList<QUrl> urls);
    // Podcast upkeep after the restore and at every activation; a run that
    // is still going makes a new request do nothing.
    QCoro::Task<> runLibraryMaintenance();
    // Completes once the restore of the last session has finished.
    QCoro::Task<> waitForRestore();
    // The equalizer's launch step: attached to `audio` when it is on, skipped
    // with a line when off. Every later switch of its flag attaches or
    // detaches it while `audio` lives, without a restart.
    static void initializeEqualizer(EqualizerService& equalizer, AudioService& audio);

    // MenuActionTarget
    void openPreferences() override;
    void toggleMainWindow() override;
    void toggleLibrarySection(const QString& rawSection) override;
    void collapseLibraryDrawer() override;
    void detachLibrarySection() override;
    void showHelp() override;
    void togglePlaylist();
    void toggleLyrics();
    void toggleEqualizer();

    static constexpr const char* kHelpPage = "https://github.com/corvanel/kavio";

Q_SIGNALS:
    void launchFinished();
    void restoreFinished();

private:
    void continueLaunchAfterFirstPaint();
    // The shell's views, status item, stage and hand-overs follow the player.
    void connectPlayerToShell();
    void connectVideoToShell(PlayerManager& player);
    QCoro::Task<> restorePlaybackOnLaunch();

    bool isInitialized_ = false;
    bool launchStarted_ = false;
    bool launchContinued_ = false;
    bool restoreFinished_ = false;
    bool maintenanceRunning_ = false;
    QList<QUrl> pendingFileURLs_;
};

// Starts Kavio (or hands the files to the running one) and runs it until the
// last window closes or the process is asked to terminate.
int runApplication(int argc, char** argv);

}  // namespace corvanel

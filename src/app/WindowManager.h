#pragma once

#include "app/AuxiliaryWindows.h"
#include "app/DJAgentWindowSlot.h"
#include "app/DrawerAnimator.h"
#include "app/LibrarySectionLayoutStore.h"
#include "app/ManagedWindow.h"
#include "app/StageVideoFollower.h"
#include "app/WindowConfig.h"
#include "app/WindowFrameKeeper.h"
#include "app/WindowPinController.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/LibrarySection.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvanel {

class LyricsManager;
class SettingsManager;
class WindowSnappingController;

// The one owner of the application's windows: the main window with its
// drawer, the library sections' own windows, the DJ agent's window and the
// auxiliary (preferences, explanation) windows. It makes them through one
// factory, wraps their content in the root view, styles them, forgets them
// when they close, and composes the parts that place and save their frames,
// animate the drawer, keep the sections' layout, follow the video and lay
// out the DJ agent's window. Main thread only.
class WindowManager : public WindowControls {
    Q_OBJECT
public:
    explicit WindowManager(SettingsManager* settings = nullptr, QObject* parent = nullptr);
    ~WindowManager() override;

    // The process's window manager, created on first use.
    static WindowManager& shared();
    static bool hasShared();
    // Has WindowControls::shared() make the shared manager while none is
    // registered (the launch and the tests' main do this).
    static void installAsWindowControls();
    // Installs a manager (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<WindowManager> manager);

    WindowPinController& pinController() const override { return *pinController_; }
    // The lyric window's lyrics, made on first use.
    LyricsManager& lyricsManager() override;
    WindowSnappingController& snappingController() const { return *snappingController_; }
    SettingsManager& settings() const override { return *settings_; }

    // ---- the parts ----
    DrawerAnimator& drawer() const { return *drawer_; }
    AuxiliaryWindows& auxiliaryWindows() const { return *auxiliaryWindows_; }
    DJAgentWindowSlot& djAgent() const { return *djAgent_; }
    StageVideoFollower& stageVideo() const { return *stageVideo_; }

    // ---- windows ----
    ManagedWindow* mainWindow() const { return mainWindow_; }
    ManagedWindow* detachedWindow(LibrarySection section) const override { return detachedWindows_.value(section); }
    bool hasDetachedWindow(LibrarySection section) const override { return detachedWindows_.contains(section); }
    // Main, DJ agent, preferences, then section windows, then explanation windows.
    QList<ManagedWindow*> allWindows() const;

    // Creates the main window or brings it to the front.
    void showMainWindow() override;
    void showPreferencesWindow() override;
    void showExplanationWindow(const ExplanationWindowRequest& request) override;
    // Quit: every window closes, and the section windows open now stay
    // recorded, so the next launch opens them again.
    void quitApplication();

    // The window of `config` with `content` built by `factory` inside the root
    // view; key and in front.
    using ContentFactory = std::function<QWidget*(const AppContext&)>;
    ManagedWindow* makeWindow(const WindowConfig& config, ContentFactory factory, bool clipsContent,
                              LibrarySectionPresentation presentation = LibrarySectionPresentation::standalone());

    void applyThemeToWindows();
    void updateLyricWindowTransparency(bool transparent) override;
    void updateSnapping(std::optional<bool> enabled, std::optional<double> distance) override;
    bool isSnappingEnabled() const override;
    double snappingDistance() const override;

    // ---- library sections ----
    std::optional<LibrarySection> drawerSection() const override { return sectionLayout_->drawerSection(); }
    void restoreSectionLayout();
    // None collapses; a detached section comes forward; lyrics open their window;
    // the section already in the drawer collapses it.
    void toggleDrawerSection(std::optional<LibrarySection> section) override;
    void detachSection(LibrarySection section);
    void detachCurrentDrawerSection();
    void closeDetachedSection(LibrarySection section);
    void presentStageFullScreen() override;
    bool isStageWindowFullScreen() const override;

    // ---- video and stage ----
    PlaybackVisualSectionContent playbackVisualSectionContent() const override { return stageVideo_->content(); }

Q_SIGNALS:
    void mainWindowChanged();
    // Every window made by the factory, when made (menus add their shortcuts).
    void windowCreated(corvanel::ManagedWindow* window);

private:
    void connectDelegate(ManagedWindow* window);
    // The window stops being followed and goes (it closed).
    void release(ManagedWindow* window);
    void handleWindowWillClose(const QString& identifier);
    void bringWindowGroupForward();
    void registerDetachedWindow(ManagedWindow* window, LibrarySection section);
    // Full screen that took the stage out of the drawer ended: the stage goes
    // back into the drawer and its window away.
    void returnStageToDrawer();

    SettingsManager* settings_;
    std::unique_ptr<WindowPinController> pinController_;
    std::unique_ptr<LyricsManager> lyricsManager_;
    std::unique_ptr<WindowSnappingController> snappingController_;
    std::unique_ptr<WindowFrameKeeper> frames_;
    std::unique_ptr<LibrarySectionLayoutStore> sectionLayout_;
    std::unique_ptr<DrawerAnimator> drawer_;
    std::unique_ptr<AuxiliaryWindows> auxiliaryWindows_;
    std::unique_ptr<DJAgentWindowSlot> djAgent_;
    std::unique_ptr<StageVideoFollower> stageVideo_;
    QHash<QString, QMetaObject::Connection> willCloseObserverTokens_;
    QPointer<ManagedWindow> mainWindow_;
    QHash<LibrarySection, QPointer<ManagedWindow>> detachedWindows_;
    bool stageFullScreenLeftDrawer_ = false;
    // Windows close because the program quits: their places stay stored.
    bool quitting_ = false;
};

}  // namespace corvanel

#pragma once

#include "app/ManagedWindow.h"
#include "app/WindowConfig.h"
#include "app/WindowPinController.h"
#include "platform/dispatch/Clock.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/LibrarySection.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvanel {

class DrawerClippingContentView;
class FrameAnimation;
class LibraryManager;
class LyricsManager;
class ManagedWindow;
class SettingsManager;
class WindowSnappingController;

// The one owner of the application's windows: the main window with its
// drawer, the preferences window, the library sections' own windows and the
// explanation windows. It makes them through one factory, wraps their content
// in the root view, places, styles, saves and restores them, forgets them
// when they close, and owns the pin and snapping controllers. Main thread only.
class WindowManager : public WindowControls {
    Q_OBJECT
public:
    static constexpr double kPositionSaveDelay = 0.3;

    explicit WindowManager(SettingsManager* settings = nullptr, QObject* parent = nullptr);
    ~WindowManager() override;

    // The process's window manager, created on first use.
    static WindowManager& shared();
    // Has WindowControls::shared() make the shared manager while none is
    // registered (the launch and the tests' main do this).
    static void installAsWindowControls();
    static bool hasShared();
    // Installs a manager (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<WindowManager> manager);

    WindowPinController& pinController() const override { return *pinController_; }
    // The lyric window's lyrics, made on first use.
    LyricsManager& lyricsManager() override;
    WindowSnappingController& snappingController() const { return *snappingController_; }
    SettingsManager& settings() const override { return *settings_; }

    // ---- windows ----
    ManagedWindow* mainWindow() const { return mainWindow_; }
    ManagedWindow* preferencesWindow() const { return preferencesWindow_; }
    // The DJ agent's window: nothing here makes one; a window placed in the
    // slot is styled, grouped and laid out with the others until it closes.
    ManagedWindow* djAgentWindow() const { return djAgentWindow_; }
    void setDJAgentWindow(ManagedWindow* window);
    const QHash<LibrarySection, QPointer<ManagedWindow>>& detachedWindows() const { return detachedWindows_; }
    ManagedWindow* detachedWindow(LibrarySection section) const override { return detachedWindows_.value(section); }
    bool hasDetachedWindow(LibrarySection section) const override { return detachedWindows_.contains(section); }
    const QHash<QString, QPointer<ManagedWindow>>& explanationWindows() const { return explanationWindows_; }
    std::optional<QString> latestExplanationWindowIdentifier() const { return latestExplanationWindowIdentifier_; }
    // Main, DJ agent, preferences, then section windows, then explanation windows.
    QList<ManagedWindow*> allWindows() const;

    // Creates the main window or brings it to the front.
    void showMainWindow() override;
    void showPreferencesWindow() override;
    void showExplanationWindow(const ExplanationWindowRequest& request) override;

    // ---- the factory ----
    // The window of `config` with `content` built by `factory` inside the root
    // view; key and in front.
    using ContentFactory = std::function<QWidget*(const AppContext&)>;
    ManagedWindow* makeWindow(const WindowConfig& config, ContentFactory factory, bool clipsContent,
                              LibrarySectionPresentation presentation = LibrarySectionPresentation::standalone());
    static WindowConfig sectionWindowConfig(LibrarySection section);
    static QString windowIdentifier(LibrarySection section);
    std::optional<QPointF> defaultOrigin(const QString& identifier, const QWidget* window) const;
    void ensureOnScreen(QWidget* window);
    void constrainToVisibleScreen(QWidget* window);

    // ---- theme ----
    AppTheme currentTheme() const;
    void applyThemeToWindows();
    void applyThemeToWindow(ManagedWindow* window, const AppTheme& theme);
    void updateLyricWindowTransparency(bool transparent) override;

    // ---- the DJ agent's window (nothing without one) ----
    // Collapsed to its bar or open at its own height, below the main window.
    void setDJAgentWindowCollapsed(bool collapsed);
    // Spread over its screen, or back to the open height below the main window.
    void layoutDJAgentWindow(bool expanded);

    // ---- frames ----
    void scheduleFrameSave(QWidget* window);
    void restoreSavedFrame(QWidget* window, const QString& identifier, bool useSavedSize);
    void handleWindowWillClose(const QString& identifier);
    void bringWindowGroupForward();
    void updateSnapping(std::optional<bool> enabled, std::optional<double> distance) override;
    bool isSnappingEnabled() const override;
    double snappingDistance() const override;

    // ---- library sections ----
    std::optional<LibrarySection> drawerSection() const override;
    void setDrawerSection(std::optional<LibrarySection> section);
    void restoreSectionLayout();
    void migrateLegacySectionSettings();
    // None collapses; a detached section comes forward; lyrics open their window;
    // the section already in the drawer collapses it.
    void toggleDrawerSection(std::optional<LibrarySection> section) override;
    void detachSection(LibrarySection section);
    void detachCurrentDrawerSection();
    void closeDetachedSection(LibrarySection section);
    void presentStageFullScreen() override;
    bool isStageWindowFullScreen() const override;
    // `height` is the main window's new content height.
    void updateDrawerHeight(double height);
    // `expanded` none: open exactly when a drawer section is stored.
    void animateDrawer(std::optional<bool> expanded, std::function<void()> completion = {});
    bool isDrawerAnimating() const;
    void setSectionDetached(LibrarySection section, bool detached);
    void registerDetachedWindow(ManagedWindow* window, LibrarySection section);
    void storeLegacySectionVisibility(bool visible, LibrarySection section);
    int drawerTransitionGeneration() const { return drawerTransitionGeneration_; }

    // ---- video and stage ----
    PlaybackVisualSectionContent playbackVisualSectionContent() const override { return playbackVisualSectionContent_; }
    // The decision on a change of the player's visual content or current
    // track (`visual`: the current item has a picture).
    void handlePlaybackVisualContentChange(bool visual, const std::optional<QUuid>& trackID);
    void updateVideoWindowAspectRatio(PlaybackVisualSectionContent content);
    // The presentation size of the current video item (zero until known).
    void setVideoPresentationSizeProvider(std::function<QSizeF()> provider) {
        videoPresentationSize_ = std::move(provider);
    }
    std::optional<QUuid> handledVideoTrackID() const { return handledVideoTrackID_; }

Q_SIGNALS:
    void mainWindowChanged();
    // Every window made by the factory, when made (menus add their shortcuts).
    void windowCreated(corvanel::ManagedWindow* window);

private:
    void connectDelegate(ManagedWindow* window);
    void windowDidMove(ManagedWindow* window);
    void windowDidResize(ManagedWindow* window);
    void windowDidBecomeKey(ManagedWindow* window);
    void cancelFrameSave(QWidget* window);
    void storeLayout(const LibrarySections::SectionLayout& layout);
    LibrarySections::SectionLayout storedLayout() const;
    void bringToFront(QWidget* window);
    DrawerClippingContentView* clippingView() const;

    SettingsManager* settings_;
    std::unique_ptr<WindowPinController> pinController_;
    std::unique_ptr<LyricsManager> lyricsManager_;
    std::unique_ptr<WindowSnappingController> snappingController_;
    PlaybackVisualSectionContent playbackVisualSectionContent_ = PlaybackVisualSectionContent::stage;
    QHash<QString, QMetaObject::Connection> willCloseObserverTokens_;
    QHash<QWidget*, TimerHandle> positionSaveWorkItems_;
    QSet<QWidget*> windowsBeingConstrained_;
    QPointer<ManagedWindow> mainWindow_;
    QHash<LibrarySection, QPointer<ManagedWindow>> detachedWindows_;
    QHash<QString, QPointer<ManagedWindow>> explanationWindows_;
    std::optional<QString> latestExplanationWindowIdentifier_;
    QPointer<ManagedWindow> djAgentWindow_;
    QPointer<ManagedWindow> preferencesWindow_;
    std::optional<QUuid> handledVideoTrackID_;
    int drawerTransitionGeneration_ = 0;
    std::unique_ptr<FrameAnimation> drawerAnimation_;
    std::function<void()> drawerCompletion_;
    std::function<QSizeF()> videoPresentationSize_;
};

}  // namespace corvanel

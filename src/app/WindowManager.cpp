/*
 * Creates the shell's windows, keeps track of them and ties their closing to the stored layout.
 * makeWindow builds and places a window and hooks its willClose signal, which saves the frame and
 * then lets handleWindowWillClose undo the registrations by identifier. Library sections move
 * between the main window's drawer and windows of their own; sectionLayout_ holds where each one
 * is, and drawer_ numbers its transitions so that late callbacks of an overtaken one do nothing.
 * Pinning, snapping, frame keeping and the stage video belong to helpers that must be told
 * whenever a window comes or goes.
 */
#include "app/WindowManager.h"

#include "app/DrawerClippingContentView.h"
#include "app/LocalizedRootView.h"
#include "app/MainWindowShell.h"
#include "app/ManagedWindow.h"
#include "app/SectionHosts.h"
#include "app/WindowGeometry.h"
#include "app/WindowPinController.h"
#include "app/WindowSnappingController.h"
#include "lyrics/LyricsManager.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "ui/kit/WindowSystem.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <utility>

namespace corvanel {
namespace {
// Holds the one shared manager in a function-local static, made on first use. shared() fills the
// slot when it is empty, and setShared() replaces its content, destroying the manager that was
// there.
std::unique_ptr<WindowManager>& sharedSlot() {
    static std::unique_ptr<WindowManager> manager;
    return manager;
}

// One row of the table below, which is indexed by the section's enum value, so rows and enum must
// change together. A height of 0 means that makeWindow fits the window to its content, and a
// minWidth of 0 means that detachSection sets no minimum size. The suffix becomes part of the
// identifier under which the window's frame is saved and restored.
struct SectionWindowSpec {
    const char* suffix;
    const char* titleKey;
    double width;
    double height;
    bool resizable;
    double minWidth;
    double minHeight;
};
// In LibrarySection order.
constexpr SectionWindowSpec kSectionWindows[] = {
    {"playlist", "menubar.view.showPlaylist", 396, 0, true, 396, 300},
    {"lyric", "menubar.view.showLyrics", 396, 0, true, 320, 300},
    {"nowPlayingQueue", "menubar.view.showQueue", 396, 0, true, 396, 300},
    {"equalizer", "menubar.view.showEqualizer", 396, 0, false, 0, 0},
    {"radioTV", "menubar.view.showRadioTV", 560, 680, true, 480, 420},
    {"podcast", "menubar.view.showPodcast", 560, 680, true, 480, 420},
    {"listeningStats", "menubar.view.showStats", 396, 460, true, 396, 260},
    {"study", "menubar.view.showStudy", 396, 520, true, 396, 320},
    {"video", "menubar.view.showStage", 640, 386, true, 396, 248.75},
};

// The same string serves for creating the window, for its saved frame and for finding the section
// again in handleWindowWillClose.
QString windowIdentifier(LibrarySection section) {
    return WindowIdentifiers::kPrefix + QString::fromLatin1(kSectionWindows[int(section)].suffix);
}

WindowConfig sectionWindowConfig(LibrarySection section) {
    const SectionWindowSpec& spec = kSectionWindows[int(section)];
    WindowConfig config;
    config.identifier = windowIdentifier(section);
    // The window manager shows these titles (task list, window switcher):
    // they are the section's name in the interface language.
    config.titleKey = QString::fromLatin1(spec.titleKey);
    config.size = QSizeF(spec.width, spec.height);
    config.isResizable = spec.resizable;
    config.styleMask = spec.resizable ? (WindowConfig::kResizable | WindowConfig::kFullSizeContentView)
                                      : WindowConfig::kFullSizeContentView;
    return config;
}
}  // namespace

WindowManager::WindowManager(SettingsManager* settings, QObject* parent)
    : WindowControls(parent), settings_(settings ? settings : &SettingsManager::shared()) {
    pinController_ = std::make_unique<WindowPinController>(settings_);
    SnappingConfig config;
    config.snappingDistance = WindowGeometry::clampSnappingDistance(settings_->snappingDistance());
    snappingController_ = std::make_unique<WindowSnappingController>(config);
    // Reads mainWindow_ at each call, so the helpers holding this lambda follow the main window as
    // it opens and closes.
    auto main = [this]() -> ManagedWindow* { return mainWindow_; };
    // The order of these steps matters: the frame keeper needs the snapping controller, the drawer
    // and the stage follower need the section layout, and the auxiliary windows need the frame
    // keeper.
    frames_ = std::make_unique<WindowFrameKeeper>(*settings_, *snappingController_, main);
    sectionLayout_ = std::make_unique<LibrarySectionLayoutStore>(*settings_, [this] { Q_EMIT drawerSectionChanged(); });
    drawer_ = std::make_unique<DrawerAnimator>(*sectionLayout_, main, this);
    auxiliaryWindows_ = std::make_unique<AuxiliaryWindows>(*this, *frames_);
    djAgent_ = std::make_unique<DJAgentWindowSlot>(main, [this](ManagedWindow* previous, ManagedWindow* window) {
        // Swapping the DJ agent's window moves the watching and the signal connections from the
        // old window to the new one; either can be null.
        if (previous) {
            frames_->unwatch(previous);
            previous->disconnect(this);
        }
        if (window)
            connectDelegate(window);
    });
    stageVideo_ = std::make_unique<StageVideoFollower>(
        *sectionLayout_, [this]() -> QWidget* { return detachedWindow(LibrarySection::stage); },
        [this](PlaybackVisualSectionContent content) { Q_EMIT playbackVisualSectionContentChanged(content); },
        [this] { toggleDrawerSection(LibrarySection::stage); });
    // Registered last, when the helpers exist, so that a call through WindowControls finds a
    // complete manager.
    WindowControls::setRegistered(this);
}

WindowManager::~WindowManager() {
    // Unregistered first, so that WindowControls no longer leads to a manager that is being taken
    // down.
    WindowControls::unregister(this);
    const QList<ManagedWindow*> windows = allWindows();
    for (ManagedWindow* window : windows) {
        frames_->unwatch(window);
        // Cut off before the delete, so that signals sent while the window goes down do not reach
        // this manager. The windows are deleted directly here, without the willClose path.
        window->disconnect(this);
        delete window;
    }
}

WindowManager& WindowManager::shared() {
    // Made on demand; hasShared() asks without creating one.
    if (!sharedSlot())
        sharedSlot() = std::make_unique<WindowManager>();
    return *sharedSlot();
}

bool WindowManager::hasShared() { return sharedSlot() != nullptr; }

void WindowManager::installAsWindowControls() {
    WindowControls::setMaker([]() -> WindowControls& { return WindowManager::shared(); });
}

void WindowManager::setShared(std::unique_ptr<WindowManager> manager) { sharedSlot() = std::move(manager); }

void WindowManager::quitApplication() {
    // Set before the windows close: handleWindowWillClose then leaves the sections marked as
    // detached, and restoreSectionLayout can open them again at the next launch.
    quitting_ = true;
    QApplication::closeAllWindows();
    // A window that refused to close keeps the program running, and a section
    // window closed by hand afterwards is forgotten again.
    const QList<ManagedWindow*> open = allWindows();
    // An empty list also gives true, so the flag stays set when no window is left.
    quitting_ = std::none_of(open.begin(), open.end(), [](ManagedWindow* w) { return w->isVisible(); });
}

// Returns a new list, with missing windows left out, so callers can close or delete windows while
// they walk through it.
QList<ManagedWindow*> WindowManager::allWindows() const {
    QList<ManagedWindow*> windows;
    if (mainWindow_)
        windows << mainWindow_;
    if (ManagedWindow* dj = djAgent_->window())
        windows << dj;
    if (ManagedWindow* preferences = auxiliaryWindows_->preferencesWindow())
        windows << preferences;
    for (const auto& w : detachedWindows_)
        if (w)
            windows << w;
    for (const auto& w : auxiliaryWindows_->explanationWindows())
        if (w)
            windows << w;
    return windows;
}

// ---------------------------------------------------------------- factory

ManagedWindow* WindowManager::makeWindow(const WindowConfig& config, ContentFactory factory, bool clipsContent,
                                         LibrarySectionPresentation presentation) {
    auto* window = new ManagedWindow(config);
    // A provisional height for windows that fit their content; the real one is known only once the
    // content is in place.
    const double height = config.size.height() > 0 ? config.size.height() : 300;
    window->resize(int(config.size.width()), int(height));
    auto* root = new LocalizedRootView(std::move(factory), config.isResizable, presentation);
    if (clipsContent) {
        auto* clip = new DrawerClippingContentView;
        clip->setContent(root);
        clip->setContentHeight(config.size.height());
        window->setContentWidget(clip);
    } else {
        window->setContentWidget(root);
    }
    if (config.size.height() <= 0) {
        // The larger of the two hints, and at least 1 because a hint can be -1 when a widget has
        // none to give.
        const int fitting = std::max(root->sizeHint().height(), root->minimumSizeHint().height());
        window->resize(int(config.size.width()), std::max(fitting, 1));
    }
    window->applyTheme(AppTheme::current());
    // Placed after the final resize, because centring and edge alignment depend on the window's
    // size.
    frames_->placeNewWindow(window, config.identifier);
    frames_->ensureOnScreen(window);
    window->bringToFront();
    const QString identifier = config.identifier;
    QPointer<WindowManager> self(this);
    // At most one close handler is kept per identifier. A handler left from an earlier window of
    // the same name is dropped before the new one is stored.
    if (willCloseObserverTokens_.contains(identifier))
        disconnect(willCloseObserverTokens_.take(identifier));
    willCloseObserverTokens_.insert(identifier, connect(window, &ManagedWindow::willClose, this, [self, identifier](ManagedWindow* w) {
        if (!self)
            return;
        // The frame is saved first, since handleWindowWillClose releases the window and cancels
        // its pending save.
        self->frames_->saveFrame(w, identifier);
        self->handleWindowWillClose(identifier);
    }));
    // The caller has not stored the window yet, so a directly connected slot does not find it
    // through mainWindow_ or detachedWindow().
    Q_EMIT windowCreated(window);
    return window;
}

// ---------------------------------------------------------------- windows

void WindowManager::showMainWindow() {
    if (mainWindow_) {
        mainWindow_->bringToFront();
        return;
    }
    WindowConfig config;
    config.identifier = WindowIdentifiers::kMain;
    config.title = QStringLiteral("Kavio");
    // The height of 0 makes makeWindow fit the shell to its content; the drawer then adjusts it
    // below.
    config.size = QSizeF(WindowGeometry::kMainWindowWidth, 0);
    config.isResizable = true;
    config.styleMask = WindowConfig::kFullSizeContentView;
    ManagedWindow* window = makeWindow(
        config, [](const AppContext& context) { return new MainWindowShell(context); }, true);
    // Stored before the steps below, because the drawer and the frame keeper reach the window
    // through the lambda that reads mainWindow_.
    mainWindow_ = window;
    pinController_->mainWindow = window;
    pinController_->applyWindowLevels();
    window->setMovableByBackground(true);
    // The saved size is not used: the height depends on the drawer, which is brought up to date a
    // few lines on.
    frames_->restoreSavedFrame(window, config.identifier, false);
    // Watching starts after the saved frame is back, so that putting it back is not followed as a
    // move by the user.
    connectDelegate(window);
    snappingController_->setMainWindow(window);
    drawer_->animate(std::nullopt);
    Q_EMIT mainWindowChanged();
}

void WindowManager::showPreferencesWindow() {
    // connectDelegate adds a new becameKey connection at each call, so it must run once per
    // window. A null result connects nothing.
    if (ManagedWindow* made = auxiliaryWindows_->showPreferencesWindow())
        connectDelegate(made);
}

void WindowManager::showExplanationWindow(const ExplanationWindowRequest& request) {
    auxiliaryWindows_->showExplanationWindow(request);
}

LyricsManager& WindowManager::lyricsManager() {
    // Made on the first request and then kept for as long as this manager lives.
    if (!lyricsManager_)
        lyricsManager_ = std::make_unique<LyricsManager>();
    return *lyricsManager_;
}

// ---------------------------------------------------------------- theme

void WindowManager::applyThemeToWindows() {
    const AppTheme theme = AppTheme::current();
    for (ManagedWindow* window : allWindows()) {
        // Applying the theme would give the cleared lyrics window its fill back, so it is passed
        // over while the setting is on.
        if (window == detachedWindow(LibrarySection::lyrics) && settings_->lyricWindowTransparent())
            continue;
        window->applyTheme(theme);
    }
}

void WindowManager::updateLyricWindowTransparency(bool transparent) {
    ManagedWindow* window = detachedWindow(LibrarySection::lyrics);
    if (!window)
        return;
    // Without a compositor a cleared window shows black: it keeps its fill.
    const bool clear = transparent && WindowSystem::shared().hasCompositor();
    window->setClearBackground(clear);
    if (clear) {
        // A see-through lyrics window takes no part in snapping; getting its fill back makes it
        // snap again.
        snappingController_->deregisterWindow(window);
    } else {
        window->applyTheme(AppTheme::current());
        snappingController_->registerWindow(window);
    }
    window->setCornerRadius(16);
}

// ---------------------------------------------------------------- delegate

void WindowManager::connectDelegate(ManagedWindow* window) {
    // Every window that gets the shared behaviour passes through here: its moves are followed, and
    // when it becomes the key window the group comes forward with it. A transparent lyrics window
    // does not pull the others up.
    frames_->watch(window);
    connect(window, &ManagedWindow::becameKey, this, [this](ManagedWindow* key) {
        if (key && key == detachedWindow(LibrarySection::lyrics) && settings_->lyricWindowTransparent())
            return;
        bringWindowGroupForward();
    });
}

// Lets go of a window that is closing. The pending save is cancelled so that its timer does not
// reach a window that is gone, and the disconnect removes all of its links to this manager.
// deleteLater is needed because this runs inside the window's own willClose signal; deleting it at
// once would destroy the sender in the middle of its call.
void WindowManager::release(ManagedWindow* window) {
    frames_->cancelFrameSave(window);
    frames_->unwatch(window);
    window->disconnect(this);
    window->deleteLater();
}

void WindowManager::bringWindowGroupForward() {
    QList<QWidget*> group;
    if (mainWindow_)
        group << mainWindow_;
    // A section joins the group when its stored visibility is on and it has a window, so a section
    // shown in the drawer adds nothing here.
    const std::pair<bool, LibrarySection> sections[] = {
        {settings_->windowNowPlayingQueueVisible(), LibrarySection::queue},
        {settings_->windowEqualizerVisible(), LibrarySection::equalizer},
        {settings_->windowPlaylistVisible(), LibrarySection::playlist},
        {settings_->windowLyricVisible(), LibrarySection::lyrics}};
    for (const auto& [visible, section] : sections)
        if (visible && detachedWindow(section))
            group << detachedWindow(section);
    if (settings_->windowDJAgentVisible() && djAgent_->window())
        group << djAgent_->window();
    QWidget* key = QApplication::activeWindow();
    // The key window is left out of the loop and raised last, so that it ends up on top of the
    // group and keeps its place in front of the user.
    for (QWidget* window : group)
        if (window != key && window->isVisible())
            window->raise();
    if (key)
        key->raise();
}

// Undoes what was set up for the window with this identifier: sections first, then explanation
// windows, the main window, the DJ agent and the preferences. It is reached through willClose,
// including when closeDetachedSection closes the window, so the steps must bear being repeated.
void WindowManager::handleWindowWillClose(const QString& identifier) {
    if (willCloseObserverTokens_.contains(identifier))
        disconnect(willCloseObserverTokens_.take(identifier));
    for (LibrarySection section : LibrarySections::allCases()) {
        if (identifier != windowIdentifier(section))
            continue;
        if (ManagedWindow* window = detachedWindow(section)) {
            // Snapping lets go of the window while it still exists; release() then schedules its
            // deletion.
            snappingController_->deregisterWindow(window);
            release(window);
        }
        registerDetachedWindow(nullptr, section);
        const bool stageFromDrawer =
            section == LibrarySection::stage && std::exchange(stageFullScreenLeftDrawer_, false);
        // While quitting, the stored layout is left alone so that the section's window returns at
        // the next launch. A stage that came from the drawer is the exception and is marked as not
        // detached.
        if (!quitting_ || stageFromDrawer) {
            sectionLayout_->storeLegacySectionVisibility(false, section);
            sectionLayout_->setSectionDetached(section, false);
        }
        // Quitting in full screen: the next launch shows the stage where it
        // was before, in the drawer, not in a window of its own.
        if (quitting_ && stageFromDrawer)
            sectionLayout_->setDrawerSection(LibrarySection::stage);
        return;
    }
    if (auxiliaryWindows_->closeExplanationWindow(identifier))
        return;
    if (identifier == WindowIdentifiers::kMain) {
        if (mainWindow_) {
            snappingController_->setMainWindow(nullptr);
            release(mainWindow_);
        }
        // Reset while mainWindow_ still points to the window, which lives on until the event loop
        // runs its deferred delete.
        drawer_->reset();
        mainWindow_ = nullptr;
        pinController_->mainWindow = nullptr;
        pinController_->applyWindowLevels();
        // Sent after the pointers are cleared, so listeners already see that there is no main
        // window.
        Q_EMIT mainWindowChanged();
        return;
    }
    if (identifier == WindowIdentifiers::kDJAgent) {
        if (ManagedWindow* window = djAgent_->window()) {
            snappingController_->snappableIdentifiers.remove(window);
            snappingController_->unregisterWindow(window);
            release(window);
        }
        djAgent_->setWindow(nullptr);
        settings_->setWindowDJAgentVisible(false);
        return;
    }
    if (identifier == WindowIdentifiers::kPreferences) {
        // Taking the window hands it over from the auxiliary windows, so that it is released here
        // and nowhere else.
        if (ManagedWindow* window = auxiliaryWindows_->takePreferencesWindow())
            release(window);
    }
}

// Each argument is handled on its own, and a missing one leaves its setting unchanged. Controller
// and settings are written together so that they agree.
void WindowManager::updateSnapping(std::optional<bool> enabled, std::optional<double> distance) {
    if (enabled) {
        snappingController_->setEnabled(*enabled);
        if (!*enabled)
            settings_->setSnappingDistance(snappingController_->config().snappingDistance);
        settings_->setSnappingEnabled(*enabled);
    }
    if (distance) {
        // Limited before both writes: a request for 250 is used and stored as 100.
        const double clamped = WindowGeometry::clampSnappingDistance(*distance);
        snappingController_->setSnappingDistance(clamped);
        settings_->setSnappingDistance(clamped);
    }
}

bool WindowManager::isSnappingEnabled() const { return snappingController_->isEnabled(); }

double WindowManager::snappingDistance() const { return snappingController_->config().snappingDistance; }

// ---------------------------------------------------------------- sections

void WindowManager::restoreSectionLayout() {
    snappingController_->setEnabled(settings_->snappingEnabled());
    if (!settings_->snappingEnabled())
        settings_->setSnappingDistance(snappingController_->config().snappingDistance);
    // No DJ agent window is opened here, so a visibility flag left from the last run is cleared to
    // match.
    if (settings_->windowDJAgentVisible())
        settings_->setWindowDJAgentVisible(false);
    // Old settings are converted before the layout is read, so that the normalising below already
    // works on the result.
    if (sectionLayout_->migrateLegacySectionSettings())
        drawer_->animate(std::nullopt);
    const auto stored = sectionLayout_->storedLayout();
    const auto normalized = LibrarySections::normalizeSectionLayout(stored);
    // Written back only when normalising changed something, which spares a store and a drawer
    // update on an ordinary launch.
    if (!(normalized == stored)) {
        sectionLayout_->storeLayout(normalized);
        drawer_->animate(std::nullopt);
    }
    // Goes by the local copy, because detachSection changes the stored layout while this loop
    // runs.
    for (LibrarySection section : LibrarySections::allCases())
        if (normalized.detached.contains(section))
            detachSection(section);
}

void WindowManager::toggleDrawerSection(std::optional<LibrarySection> section) {
    QPointer<WindowManager> self(this);
    // The section is cleared after the closing animation, so its content stays in view while the
    // drawer shuts. If another transition has begun by then, the numbers differ and the newer one
    // decides.
    auto collapse = [this, self] {
        const int generation = drawer_->beginTransition();
        drawer_->animate(false, [self, generation] {
            if (self && self->drawer_->isCurrentTransition(generation))
                self->sectionLayout_->setDrawerSection(std::nullopt);
        });
    };
    if (!section) {
        collapse();
        return;
    }
    // A section with its own window is never also opened in the drawer; its window comes forward
    // instead.
    if (ManagedWindow* window = detachedWindow(*section)) {
        window->bringToFront();
        return;
    }
    // Lyrics have no place in the drawer here and always open in their own window.
    if (*section == LibrarySection::lyrics) {
        detachSection(LibrarySection::lyrics);
        return;
    }
    const auto current = drawerSection();
    if (current == section) {
        collapse();
        return;
    }
    const int generation = drawer_->beginTransition();
    // An empty drawer needs no closing step, so the section is set first and the drawer opens on
    // it.
    if (!current) {
        sectionLayout_->setDrawerSection(section);
        drawer_->animate(std::nullopt);
        return;
    }
    const LibrarySection requested = *section;
    // Changing sections takes two steps: with the playlist open and the queue requested, the
    // drawer closes on the playlist, is emptied, and opens on the queue. If a third section is
    // requested meanwhile, the generation no longer matches and the queue is dropped.
    drawer_->animate(false, [self, generation, requested] {
        if (!self || !self->drawer_->isCurrentTransition(generation))
            return;
        self->sectionLayout_->setDrawerSection(std::nullopt);
        // Posted so that the emptied drawer is handled by the event loop before the next section
        // goes in. The generation is tested again because another request can arrive in between.
        QMetaObject::invokeMethod(
            self,
            [self, generation, requested] {
                if (!self || !self->drawer_->isCurrentTransition(generation))
                    return;
                self->sectionLayout_->setDrawerSection(requested);
                self->drawer_->animate(std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

void WindowManager::detachSection(LibrarySection section) {
    // The section already has a window: it comes forward and no second one is made.
    if (ManagedWindow* window = detachedWindow(section)) {
        window->bringToFront();
        sectionLayout_->storeLegacySectionVisibility(true, section);
        return;
    }
    const WindowConfig config = sectionWindowConfig(section);
    ManagedWindow* window = makeWindow(
        config,
        [section](const AppContext& context) { return new DetachedSectionWindowHost(section, context); }, false,
        LibrarySectionPresentation::detachedWindow(section));
    window->setMovableByBackground(true);
    const SectionWindowSpec& spec = kSectionWindows[int(section)];
    // Rounded up because Qt takes whole pixels: the stage's 248.75 becomes 249, where a plain cast
    // would allow 248. This comes before the saved frame is restored.
    if (spec.minWidth > 0)
        window->setMinimumSize(int(spec.minWidth), int(std::ceil(spec.minHeight)));
    if (!config.userResizable())
        window->setFixedSize(window->size());
    // Registered before the next steps, because updateLyricWindowTransparency looks the window up
    // by its section and would otherwise return without doing anything.
    registerDetachedWindow(window, section);
    if (section == LibrarySection::lyrics && settings_->lyricWindowTransparent())
        updateLyricWindowTransparency(true);
    if (section == LibrarySection::stage)
        stageVideo_->updateVideoWindowAspectRatio();
    frames_->restoreSavedFrame(window, config.identifier, true);
    // As with the main window, connected after the saved frame is back.
    connectDelegate(window);
    connect(window, &ManagedWindow::fullScreenChanged, this, [this] {
        // Full screen on one section window refreshes the hosts in all of them before the change
        // is announced.
        for (const auto& w : detachedWindows_)
            if (w)
                if (auto* host = w->findChild<DetachedSectionWindowHost*>())
                    host->refreshFullScreen();
        Q_EMIT windowFullScreenChanged();
    });
    const bool transparentLyrics = section == LibrarySection::lyrics && settings_->lyricWindowTransparent();
    // The stage does not snap. Transparent lyrics are left out because
    // updateLyricWindowTransparency has already decided on their registration above.
    if (section != LibrarySection::stage && !transparentLyrics)
        snappingController_->registerWindow(window);
    sectionLayout_->storeLegacySectionVisibility(true, section);
    sectionLayout_->setSectionDetached(section, true);
}

void WindowManager::detachCurrentDrawerSection() {
    // Copied before the drawer is emptied, since the section is still needed for the new window.
    // Emptying first keeps it from showing in both places.
    const auto section = drawerSection();
    if (!section)
        return;
    sectionLayout_->setDrawerSection(std::nullopt);
    drawer_->animate(std::nullopt);
    detachSection(*section);
}

void WindowManager::closeDetachedSection(LibrarySection section) {
    if (ManagedWindow* window = detachedWindow(section)) {
        snappingController_->deregisterWindow(window);
        // Closing sends willClose, whose handler saves the frame and releases the window. The
        // lines below also cover a section that had no window, and they store the state even while
        // quitting.
        window->close();
    }
    registerDetachedWindow(nullptr, section);
    sectionLayout_->storeLegacySectionVisibility(false, section);
    sectionLayout_->setSectionDetached(section, false);
}

// Stores the section's window, or forgets it when given null. The pin controller keeps pointers of
// its own, which must change at the same moment so that it does not hold on to a closed window;
// the window levels are then applied and listeners told.
void WindowManager::registerDetachedWindow(ManagedWindow* window, LibrarySection section) {
    if (window)
        detachedWindows_.insert(section, window);
    else
        detachedWindows_.remove(section);
    switch (section) {
    case LibrarySection::playlist:
        pinController_->playlistWindow = window;
        break;
    case LibrarySection::lyrics:
        pinController_->lyricWindow = window;
        break;
    case LibrarySection::queue:
        pinController_->nowPlayingQueueWindow = window;
        break;
    case LibrarySection::equalizer:
        pinController_->equalizerWindow = window;
        break;
    default:
        // Sections without a field of their own share a map, and just the pinnable ones go in.
        if (LibrarySections::isPinnable(section)) {
            if (window)
                pinController_->pinnableSectionWindows.insert(section, window);
            else
                pinController_->pinnableSectionWindows.remove(section);
        }
        break;
    }
    pinController_->applyWindowLevels();
    Q_EMIT detachedWindowsChanged();
}

void WindowManager::presentStageFullScreen() {
    // Works as a toggle: without a stage window one is made and shown full screen, an ordinary one
    // goes full screen, and a full-screen one goes back to normal.
    if (!detachedWindow(LibrarySection::stage)) {
        const bool fromDrawer = drawerSection() == LibrarySection::stage;
        if (fromDrawer) {
            // Starting a new transition makes the callbacks of a drawer animation still under way
            // stale, so they cannot change the section afterwards.
            drawer_->beginTransition();
            sectionLayout_->setDrawerSection(std::nullopt);
            drawer_->animate(std::nullopt);
        }
        detachSection(LibrarySection::stage);
        // Remembered for the way out: both leaving full screen and closing the window read this
        // flag to put the stage back in the drawer.
        stageFullScreenLeftDrawer_ = fromDrawer;
    } else if (ManagedWindow* window = detachedWindow(LibrarySection::stage); !window->isFullScreen()) {
        stageFullScreenLeftDrawer_ = false;  // its own window before: it stays one after
    }
    if (ManagedWindow* window = detachedWindow(LibrarySection::stage)) {
        window->bringToFront();
        if (!window->isFullScreen()) {
            window->showFullScreen();
            return;
        }
        window->showNormal();
        // Leaving (Escape or the button): the stage goes back where it was;
        // the window closes once this call has returned to the view.
        if (std::exchange(stageFullScreenLeftDrawer_, false))
            QMetaObject::invokeMethod(this, &WindowManager::returnStageToDrawer, Qt::QueuedConnection);
    }
}

void WindowManager::returnStageToDrawer() {
    ManagedWindow* window = detachedWindow(LibrarySection::stage);
    // This runs later from the event loop, so the state is looked at again: the window can have
    // closed or returned to full screen since.
    if (!window || window->isFullScreen())
        return;
    // The window has to go first; while it is registered, toggleDrawerSection would just bring it
    // forward and leave the drawer as it is.
    closeDetachedSection(LibrarySection::stage);
    toggleDrawerSection(LibrarySection::stage);
}

bool WindowManager::isStageWindowFullScreen() const {
    ManagedWindow* window = detachedWindow(LibrarySection::stage);
    return window && window->isFullScreen();
}

}  // namespace corvanel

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
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/WindowSystem.h"

#include <QApplication>
#include <QUuid>
#include <QWindow>

namespace corvanel {
namespace {
std::unique_ptr<WindowManager>& sharedSlot() {
    static std::unique_ptr<WindowManager> manager;
    return manager;
}
bool& sharedCreated() {
    static bool created = false;
    return created;
}
QRectF frameOf(const QWidget* w) { return WindowSystem::shared().frame(w); }

struct SectionWindowSpec {
    const char* suffix;
    const char* title;
    double width;
    double height;
    bool resizable;
    double minWidth;
    double minHeight;
};
// In LibrarySection order.
constexpr SectionWindowSpec kSectionWindows[] = {
    {"playlist", "Playlist", 396, 0, true, 396, 300},
    {"lyric", "Lyrics", 396, 0, true, 320, 300},
    {"nowPlayingQueue", "Now Playing Queue", 396, 0, true, 396, 300},
    {"equalizer", "Equalizer", 396, 0, false, 0, 0},
    {"radioTV", "Radio & TV", 560, 680, true, 480, 420},
    {"podcast", "Podcasts", 560, 680, true, 480, 420},
    {"listeningStats", "Listening Stats", 396, 460, true, 396, 260},
    {"study", "Close Listening", 396, 520, true, 396, 320},
    {"video", "Performance Stage", 640, 386, true, 396, 248.75},
};
}  // namespace

WindowManager::WindowManager(SettingsManager* settings, QObject* parent)
    : WindowControls(parent), settings_(settings ? settings : &SettingsManager::shared()) {
    pinController_ = std::make_unique<WindowPinController>(settings_);
    SnappingConfig config;
    config.snappingDistance = WindowGeometry::clampSnappingDistance(settings_->snappingDistance());
    snappingController_ = std::make_unique<WindowSnappingController>(config);
    WindowControls::setRegistered(this);
}

WindowManager::~WindowManager() {
    for (auto& item : positionSaveWorkItems_)
        item.cancel();
    WindowControls::unregister(this);
    const QList<ManagedWindow*> windows = allWindows();
    for (ManagedWindow* window : windows) {
        window->disconnect(this);
        delete window;
    }
}

WindowManager& WindowManager::shared() {
    if (!sharedSlot()) {
        sharedSlot() = std::make_unique<WindowManager>();
        sharedCreated() = true;
    }
    return *sharedSlot();
}

bool WindowManager::hasShared() { return sharedSlot() != nullptr; }

void WindowManager::installAsWindowControls() {
    WindowControls::setMaker([]() -> WindowControls& { return WindowManager::shared(); });
}

void WindowManager::setShared(std::unique_ptr<WindowManager> manager) { sharedSlot() = std::move(manager); }

QList<ManagedWindow*> WindowManager::allWindows() const {
    QList<ManagedWindow*> windows;
    if (mainWindow_)
        windows << mainWindow_;
    if (djAgentWindow_)
        windows << djAgentWindow_;
    if (preferencesWindow_)
        windows << preferencesWindow_;
    for (const auto& w : detachedWindows_)
        if (w)
            windows << w;
    for (const auto& w : explanationWindows_)
        if (w)
            windows << w;
    return windows;
}

// ---------------------------------------------------------------- factory

QString WindowManager::windowIdentifier(LibrarySection section) {
    return WindowIdentifiers::kPrefix + QString::fromLatin1(kSectionWindows[int(section)].suffix);
}

WindowConfig WindowManager::sectionWindowConfig(LibrarySection section) {
    const SectionWindowSpec& spec = kSectionWindows[int(section)];
    WindowConfig config;
    config.identifier = windowIdentifier(section);
    config.title = QString::fromUtf8(spec.title);
    config.size = QSizeF(spec.width, spec.height);
    config.isResizable = spec.resizable;
    config.styleMask = spec.resizable ? (WindowConfig::kResizable | WindowConfig::kFullSizeContentView)
                                      : WindowConfig::kFullSizeContentView;
    return config;
}

ManagedWindow* WindowManager::makeWindow(const WindowConfig& config, ContentFactory factory, bool clipsContent,
                                         LibrarySectionPresentation presentation) {
    auto* window = new ManagedWindow(config);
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
        const int fitting = std::max(root->sizeHint().height(), root->minimumSizeHint().height());
        window->resize(int(config.size.width()), std::max(fitting, 1));
    }
    applyThemeToWindow(window, currentTheme());
    // First position: a saved frame is put back by the caller.
    if (!settings_->savedWindowFrame(config.identifier)) {
        if (const auto origin = defaultOrigin(config.identifier, window)) {
            const auto visible = WindowSystem::shared().visibleFrameOf(mainWindow_)
                                     ? WindowSystem::shared().visibleFrameOf(mainWindow_)
                                     : WindowSystem::shared().mainVisibleFrame();
            QRectF rect(*origin, frameOf(window).size());
            if (visible)
                rect = WindowGeometry::clampFrameToVisibleFrame(rect, *visible);
            WindowSystem::shared().setFrame(window, rect);
        } else if (const auto visible = WindowSystem::shared().mainVisibleFrame()) {
            const QSizeF size = frameOf(window).size();
            WindowSystem::shared().setFrame(
                window, QRectF(visible->center() - QPointF(size.width() / 2, size.height() / 2), size));
        }
    }
    ensureOnScreen(window);
    window->show();
    window->raise();
    window->activateWindow();
    const QString identifier = config.identifier;
    QPointer<WindowManager> self(this);
    if (willCloseObserverTokens_.contains(identifier))
        disconnect(willCloseObserverTokens_.take(identifier));
    willCloseObserverTokens_.insert(identifier, connect(window, &ManagedWindow::willClose, this, [self, identifier](ManagedWindow* w) {
        if (!self)
            return;
        if (!identifier.startsWith(WindowIdentifiers::kExplanationPrefix))
            self->settings_->saveWindowFrame(frameOf(w), identifier);
        self->handleWindowWillClose(identifier);
    }));
    Q_EMIT windowCreated(window);
    return window;
}

std::optional<QPointF> WindowManager::defaultOrigin(const QString& identifier, const QWidget* window) const {
    if (!mainWindow_ || !window)
        return std::nullopt;
    const QString suffix = identifier.startsWith(WindowIdentifiers::kPrefix)
                               ? identifier.mid(WindowIdentifiers::kPrefix.size())
                               : identifier;
    return WindowGeometry::defaultOrigin(suffix, frameOf(mainWindow_), frameOf(window).size());
}

void WindowManager::ensureOnScreen(QWidget* window) {
    auto visible = WindowSystem::shared().visibleFrameOf(window);
    if (!visible)
        visible = WindowSystem::shared().mainVisibleFrame();
    if (!visible)
        return;
    const QRectF frame = frameOf(window);
    if (WindowGeometry::isInside(frame, *visible))
        return;
    const QRectF clamped = WindowGeometry::clampFrameToVisibleFrame(frame, *visible);
    WindowSystem::shared().setFrame(window, QRectF(clamped.topLeft(), frame.size()));
}

void WindowManager::constrainToVisibleScreen(QWidget* window) {
    auto visible = WindowSystem::shared().visibleFrameOf(window);
    if (!visible)
        visible = WindowSystem::shared().mainVisibleFrame();
    if (!visible || windowsBeingConstrained_.contains(window))
        return;
    windowsBeingConstrained_.insert(window);
    WindowGeometry::GroupMargins margins;
    if (window == mainWindow_) {
        for (const auto& state : snappingController_->snappedWindows()) {
            if (!state.window)
                continue;
            const QRectF f = frameOf(state.window);
            switch (state.snappedEdge) {
            case WindowGeometry::SnappingEdge::left:
                margins.left = std::max(margins.left, f.width() + 1);
                break;
            case WindowGeometry::SnappingEdge::right:
                margins.right = std::max(margins.right, f.width() + 1);
                break;
            case WindowGeometry::SnappingEdge::top:
                margins.top = std::max(margins.top, f.height() + 1);
                break;
            case WindowGeometry::SnappingEdge::bottom:
                margins.bottom = std::max(margins.bottom, f.height() + 1);
                break;
            case WindowGeometry::SnappingEdge::none:
                break;
            }
        }
    }
    const QRectF frame = frameOf(window);
    if (const auto origin = WindowGeometry::constrainedOrigin(frame, *visible, margins))
        WindowSystem::shared().setFrame(window, QRectF(*origin, frame.size()));
    windowsBeingConstrained_.remove(window);
}

// ---------------------------------------------------------------- windows

void WindowManager::showMainWindow() {
    if (mainWindow_) {
        mainWindow_->show();
        bringToFront(mainWindow_);
        return;
    }
    WindowConfig config;
    config.identifier = WindowIdentifiers::kMain;
    config.title = QStringLiteral("Kavio");
    config.size = QSizeF(WindowGeometry::kMainWindowWidth, 0);
    config.isResizable = true;
    config.styleMask = WindowConfig::kFullSizeContentView;
    ManagedWindow* window = makeWindow(
        config, [](const AppContext& context) { return new MainWindowShell(context); }, true);
    mainWindow_ = window;
    pinController_->mainWindow = window;
    pinController_->applyWindowLevels();
    window->setMovableByBackground(true);
    restoreSavedFrame(window, config.identifier, false);
    connectDelegate(window);
    snappingController_->setMainWindow(window);
    animateDrawer(std::nullopt);
    Q_EMIT mainWindowChanged();
}

void WindowManager::showPreferencesWindow() {
    if (preferencesWindow_) {
        bringToFront(preferencesWindow_);
        return;
    }
    WindowConfig config;
    config.identifier = WindowIdentifiers::kPreferences;
    config.title = LocalizationManager::shared().localizedString(QStringLiteral("preferences.window.title"));
    config.size = QSizeF(700, 500);
    config.isResizable = false;
    ManagedWindow* window = makeWindow(
        config, [](const AppContext& context) { return ViewFactories::makePreferencesView(context); }, false);
    preferencesWindow_ = window;
    window->setMovableByBackground(true);
    if (const auto visible = WindowSystem::shared().mainVisibleFrame()) {
        const QSizeF size = frameOf(window).size();
        WindowSystem::shared().setFrame(window,
                                        QRectF(visible->center() - QPointF(size.width() / 2, size.height() / 2), size));
    }
    connectDelegate(window);
}

void WindowManager::showExplanationWindow(const ExplanationWindowRequest& request) {
    const QString identifier =
        WindowIdentifiers::kExplanationPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QPointer<ManagedWindow> previous;
    if (latestExplanationWindowIdentifier_)
        previous = explanationWindows_.value(*latestExplanationWindowIdentifier_);
    WindowConfig config;
    config.identifier = identifier;
    config.title = request.title;
    config.size = QSizeF(720, 640);
    config.isResizable = true;
    config.styleMask = WindowConfig::kTitled | WindowConfig::kClosable | WindowConfig::kMiniaturizable |
                       WindowConfig::kResizable;
    ManagedWindow* window = makeWindow(
        config, [request](const AppContext& context) { return ViewFactories::makeExplanationView(context, request); },
        false);
    window->setMinimumSize(620, 520);
    window->makeDocumentWindow();
    if (previous && previous->isVisible()) {
        WindowSystem::shared().setFrame(
            window, QRectF(WindowGeometry::cascadedOrigin(frameOf(previous)), frameOf(window).size()));
        ensureOnScreen(window);
    } else if (const auto visible = WindowSystem::shared().mainVisibleFrame()) {
        const QSizeF size = frameOf(window).size();
        WindowSystem::shared().setFrame(window,
                                        QRectF(visible->center() - QPointF(size.width() / 2, size.height() / 2), size));
    }
    explanationWindows_.insert(identifier, window);
    latestExplanationWindowIdentifier_ = identifier;
    bringToFront(window);
}

void WindowManager::bringToFront(QWidget* window) {
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

LyricsManager& WindowManager::lyricsManager() {
    if (!lyricsManager_)
        lyricsManager_ = std::make_unique<LyricsManager>();
    return *lyricsManager_;
}

// ---------------------------------------------------------------- theme

AppTheme WindowManager::currentTheme() const { return AppTheme::current(); }

void WindowManager::applyThemeToWindows() {
    const AppTheme theme = currentTheme();
    for (ManagedWindow* window : allWindows()) {
        if (window == detachedWindow(LibrarySection::lyrics) && settings_->lyricWindowTransparent())
            continue;
        applyThemeToWindow(window, theme);
    }
}

void WindowManager::applyThemeToWindow(ManagedWindow* window, const AppTheme& theme) {
    if (window)
        window->applyTheme(theme);
}

void WindowManager::updateLyricWindowTransparency(bool transparent) {
    ManagedWindow* window = detachedWindow(LibrarySection::lyrics);
    if (!window)
        return;
    // Without a compositor a cleared window shows black: it keeps its fill.
    const bool clear = transparent && WindowSystem::shared().hasCompositor();
    window->setClearBackground(clear);
    if (clear) {
        snappingController_->deregisterWindow(window);
    } else {
        window->applyTheme(AppTheme::current());
        snappingController_->registerWindow(window);
    }
    window->setCornerRadius(16);
}

// ---------------------------------------------------------------- delegate

void WindowManager::connectDelegate(ManagedWindow* window) {
    connect(window, &ManagedWindow::moved, this, &WindowManager::windowDidMove);
    connect(window, &ManagedWindow::resized, this, &WindowManager::windowDidResize);
    connect(window, &ManagedWindow::becameKey, this, &WindowManager::windowDidBecomeKey);
}

void WindowManager::windowDidMove(ManagedWindow* window) {
    constrainToVisibleScreen(window);
    if (snappingController_->isEnabled()) {
        if (window == snappingController_->mainWindow())
            snappingController_->mainWindowDidMove(window);
        else if (snappingController_->snappableIdentifiers.contains(window))
            snappingController_->windowDidMove(window);
    }
    scheduleFrameSave(window);
}

void WindowManager::windowDidResize(ManagedWindow* window) {
    snappingController_->windowDidResize(window);
    scheduleFrameSave(window);
}

void WindowManager::windowDidBecomeKey(ManagedWindow* window) {
    if (window && window == detachedWindow(LibrarySection::lyrics) && settings_->lyricWindowTransparent())
        return;
    bringWindowGroupForward();
}

void WindowManager::bringWindowGroupForward() {
    QList<QWidget*> group;
    if (mainWindow_)
        group << mainWindow_;
    const std::pair<bool, LibrarySection> sections[] = {
        {settings_->windowNowPlayingQueueVisible(), LibrarySection::queue},
        {settings_->windowEqualizerVisible(), LibrarySection::equalizer},
        {settings_->windowPlaylistVisible(), LibrarySection::playlist},
        {settings_->windowLyricVisible(), LibrarySection::lyrics}};
    for (const auto& [visible, section] : sections)
        if (visible && detachedWindow(section))
            group << detachedWindow(section);
    if (settings_->windowDJAgentVisible() && djAgentWindow_)
        group << djAgentWindow_;
    QWidget* key = QApplication::activeWindow();
    for (QWidget* window : group)
        if (window != key && window->isVisible())
            window->raise();
    if (key)
        key->raise();
}

void WindowManager::cancelFrameSave(QWidget* window) {
    if (positionSaveWorkItems_.contains(window))
        positionSaveWorkItems_.take(window).cancel();
}

void WindowManager::scheduleFrameSave(QWidget* window) {
    auto* managed = qobject_cast<ManagedWindow*>(window);
    if (!managed || managed->identifier().isEmpty())
        return;
    cancelFrameSave(window);
    QPointer<ManagedWindow> guard(managed);
    const QString identifier = managed->identifier();
    positionSaveWorkItems_.insert(window, Clock::shared().schedule(kPositionSaveDelay, this, [this, guard, window, identifier] {
        if (guard && !identifier.startsWith(WindowIdentifiers::kExplanationPrefix))
            settings_->saveWindowFrame(frameOf(guard), identifier);
        positionSaveWorkItems_.remove(window);
    }));
}

void WindowManager::restoreSavedFrame(QWidget* window, const QString& identifier, bool useSavedSize) {
    if (!window)
        return;
    const auto saved = settings_->savedWindowFrame(identifier);
    if (!saved)
        return;
    const QSizeF minimum(window->minimumWidth(), window->minimumHeight());
    QSizeF size = useSavedSize ? saved->size() : frameOf(window).size();
    size = size.expandedTo(minimum);
    QRectF rect = WindowGeometry::fitFrameToScreens(QRectF(saved->topLeft(), size),
                                                    WindowSystem::shared().visibleFrames(),
                                                    WindowSystem::shared().mainVisibleFrame());
    rect.setSize(rect.size().expandedTo(minimum));
    WindowSystem::shared().setFrame(window, rect);
}

void WindowManager::handleWindowWillClose(const QString& identifier) {
    if (willCloseObserverTokens_.contains(identifier))
        disconnect(willCloseObserverTokens_.take(identifier));
    for (LibrarySection section : LibrarySections::allCases()) {
        if (identifier != windowIdentifier(section))
            continue;
        if (ManagedWindow* window = detachedWindow(section)) {
            cancelFrameSave(window);
            snappingController_->deregisterWindow(window);
            window->disconnect(this);
            window->deleteLater();
        }
        registerDetachedWindow(nullptr, section);
        storeLegacySectionVisibility(false, section);
        setSectionDetached(section, false);
        return;
    }
    if (identifier.startsWith(WindowIdentifiers::kExplanationPrefix)) {
        if (ManagedWindow* window = explanationWindows_.take(identifier))
            window->deleteLater();
        if (latestExplanationWindowIdentifier_ == identifier) {
            latestExplanationWindowIdentifier_.reset();
            for (auto it = explanationWindows_.begin(); it != explanationWindows_.end(); ++it)
                if (it.value()) {
                    latestExplanationWindowIdentifier_ = it.key();
                    break;
                }
        }
        return;
    }
    if (identifier == WindowIdentifiers::kMain) {
        if (mainWindow_) {
            cancelFrameSave(mainWindow_);
            snappingController_->setMainWindow(nullptr);
            mainWindow_->disconnect(this);
            mainWindow_->deleteLater();
        }
        drawerAnimation_.reset();
        mainWindow_ = nullptr;
        pinController_->mainWindow = nullptr;
        pinController_->applyWindowLevels();
        Q_EMIT mainWindowChanged();
        return;
    }
    if (identifier == WindowIdentifiers::kDJAgent) {
        if (djAgentWindow_) {
            cancelFrameSave(djAgentWindow_);
            snappingController_->snappableIdentifiers.remove(djAgentWindow_);
            snappingController_->unregisterWindow(djAgentWindow_);
            djAgentWindow_->disconnect(this);
            djAgentWindow_->deleteLater();
        }
        djAgentWindow_ = nullptr;
        settings_->setWindowDJAgentVisible(false);
        return;
    }
    if (identifier == WindowIdentifiers::kPreferences) {
        if (preferencesWindow_) {
            cancelFrameSave(preferencesWindow_);
            preferencesWindow_->disconnect(this);
            preferencesWindow_->deleteLater();
        }
        preferencesWindow_ = nullptr;
    }
}

void WindowManager::updateSnapping(std::optional<bool> enabled, std::optional<double> distance) {
    if (enabled) {
        snappingController_->setEnabled(*enabled);
        if (!*enabled)
            settings_->setSnappingDistance(snappingController_->config().snappingDistance);
        settings_->setSnappingEnabled(*enabled);
    }
    if (distance) {
        const double clamped = WindowGeometry::clampSnappingDistance(*distance);
        snappingController_->setSnappingDistance(clamped);
        settings_->setSnappingDistance(clamped);
    }
}

bool WindowManager::isSnappingEnabled() const { return snappingController_->isEnabled(); }

double WindowManager::snappingDistance() const { return snappingController_->config().snappingDistance; }

// ---------------------------------------------------------------- DJ agent

void WindowManager::setDJAgentWindow(ManagedWindow* window) {
    if (djAgentWindow_ == window)
        return;
    if (djAgentWindow_)
        djAgentWindow_->disconnect(this);
    djAgentWindow_ = window;
    if (window)
        connectDelegate(window);
}

namespace {
void applyDJAgentLayout(QWidget* window, const WindowGeometry::DJAgentWindowLayout& layout) {
    // Limits first, in an order that never has the minimum above the maximum.
    window->setMinimumSize(0, 0);
    window->setMaximumSize(layout.maximumSize.toSize());
    window->setMinimumSize(layout.minimumSize.toSize());
    WindowSystem::shared().setFrame(window, layout.frame);
}
}  // namespace

void WindowManager::setDJAgentWindowCollapsed(bool collapsed) {
    ManagedWindow* window = djAgentWindow_;
    if (!window)
        return;
    WindowSystem& system = WindowSystem::shared();
    const std::optional<QRectF> main = mainWindow_ ? std::optional<QRectF>(frameOf(mainWindow_)) : std::nullopt;
    std::optional<QRectF> visible = system.visibleFrameOf(window);
    if (!visible && mainWindow_)
        visible = system.visibleFrameOf(mainWindow_);
    if (!visible)
        visible = system.mainVisibleFrame();
    applyDJAgentLayout(window,
                       WindowGeometry::djAgentCollapsedLayout(collapsed, main, frameOf(window).topLeft(), visible));
}

void WindowManager::layoutDJAgentWindow(bool expanded) {
    ManagedWindow* window = djAgentWindow_;
    if (!window)
        return;
    if (!expanded) {
        setDJAgentWindowCollapsed(false);
        return;
    }
    WindowSystem& system = WindowSystem::shared();
    std::optional<QRectF> visible = system.visibleFrameOf(window);
    if (!visible)
        visible = system.mainVisibleFrame();
    // Without any screen there is nothing to spread over: the frame stays.
    if (!visible)
        return;
    applyDJAgentLayout(window, WindowGeometry::djAgentExpandedLayout(*visible));
}

// ---------------------------------------------------------------- sections

std::optional<LibrarySection> WindowManager::drawerSection() const {
    return LibrarySections::fromRawValue(settings_->libraryDrawerSection());
}

void WindowManager::setDrawerSection(std::optional<LibrarySection> section) {
    const QString text = section ? LibrarySections::rawValue(*section) : QString();
    if (settings_->libraryDrawerSection() == text)
        return;
    settings_->setLibraryDrawerSection(text);
    Q_EMIT drawerSectionChanged();
}

LibrarySections::SectionLayout WindowManager::storedLayout() const {
    return {drawerSection(), LibrarySections::parseSectionSet(settings_->libraryDetachedSections())};
}

void WindowManager::storeLayout(const LibrarySections::SectionLayout& layout) {
    setDrawerSection(layout.drawer);
    settings_->setLibraryDetachedSections(LibrarySections::formatSectionSet(layout.detached));
}

void WindowManager::restoreSectionLayout() {
    snappingController_->setEnabled(settings_->snappingEnabled());
    if (!settings_->snappingEnabled())
        settings_->setSnappingDistance(snappingController_->config().snappingDistance);
    if (settings_->windowDJAgentVisible())
        settings_->setWindowDJAgentVisible(false);
    migrateLegacySectionSettings();
    const auto stored = storedLayout();
    const auto normalized = LibrarySections::normalizeSectionLayout(stored);
    if (!(normalized == stored)) {
        storeLayout(normalized);
        animateDrawer(std::nullopt);
    }
    for (LibrarySection section : LibrarySections::allCases())
        if (normalized.detached.contains(section))
            detachSection(section);
}

void WindowManager::migrateLegacySectionSettings() {
    if (settings_->libraryPlacementMigrated())
        return;
    settings_->setLibraryPlacementMigrated(true);
    QSet<LibrarySection> open;
    if (settings_->windowPlaylistVisible())
        open.insert(LibrarySection::playlist);
    if (settings_->windowLyricVisible())
        open.insert(LibrarySection::lyrics);
    if (settings_->windowNowPlayingQueueVisible())
        open.insert(LibrarySection::queue);
    if (settings_->windowEqualizerVisible())
        open.insert(LibrarySection::equalizer);
    if (open.isEmpty())
        return;
    LibrarySections::SectionLayout layout;
    layout.drawer = LibrarySections::legacyDrawerSection(open);
    if (layout.drawer)
        open.remove(*layout.drawer);
    layout.detached = open;
    storeLayout(LibrarySections::normalizeSectionLayout(layout));
    animateDrawer(std::nullopt);
}

void WindowManager::toggleDrawerSection(std::optional<LibrarySection> section) {
    QPointer<WindowManager> self(this);
    auto collapse = [this, self] {
        const int generation = ++drawerTransitionGeneration_;
        animateDrawer(false, [self, generation] {
            if (self && self->drawerTransitionGeneration_ == generation)
                self->setDrawerSection(std::nullopt);
        });
    };
    if (!section) {
        collapse();
        return;
    }
    if (ManagedWindow* window = detachedWindow(*section)) {
        bringToFront(window);
        return;
    }
    if (*section == LibrarySection::lyrics) {
        detachSection(LibrarySection::lyrics);
        return;
    }
    const auto current = drawerSection();
    if (current == section) {
        collapse();
        return;
    }
    const int generation = ++drawerTransitionGeneration_;
    if (!current) {
        setDrawerSection(section);
        animateDrawer(std::nullopt);
        return;
    }
    const LibrarySection requested = *section;
    animateDrawer(false, [self, generation, requested] {
        if (!self || self->drawerTransitionGeneration_ != generation)
            return;
        self->setDrawerSection(std::nullopt);
        QMetaObject::invokeMethod(
            self,
            [self, generation, requested] {
                if (!self || self->drawerTransitionGeneration_ != generation)
                    return;
                self->setDrawerSection(requested);
                self->animateDrawer(std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

void WindowManager::detachSection(LibrarySection section) {
    if (ManagedWindow* window = detachedWindow(section)) {
        bringToFront(window);
        storeLegacySectionVisibility(true, section);
        return;
    }
    const WindowConfig config = sectionWindowConfig(section);
    ManagedWindow* window = makeWindow(
        config,
        [section](const AppContext& context) { return new DetachedSectionWindowHost(section, context); }, false,
        LibrarySectionPresentation::detachedWindow(section));
    window->setMovableByBackground(true);
    const SectionWindowSpec& spec = kSectionWindows[int(section)];
    if (spec.minWidth > 0)
        window->setMinimumSize(int(spec.minWidth), int(std::ceil(spec.minHeight)));
    if (!config.userResizable())
        window->setFixedSize(window->size());
    registerDetachedWindow(window, section);
    if (section == LibrarySection::lyrics && settings_->lyricWindowTransparent())
        updateLyricWindowTransparency(true);
    if (section == LibrarySection::stage)
        updateVideoWindowAspectRatio(playbackVisualSectionContent_);
    restoreSavedFrame(window, config.identifier, true);
    connectDelegate(window);
    connect(window, &ManagedWindow::fullScreenChanged, this, [this] {
        for (const auto& w : detachedWindows_)
            if (w)
                if (auto* host = w->findChild<DetachedSectionWindowHost*>())
                    host->refreshFullScreen();
        Q_EMIT windowFullScreenChanged();
    });
    const bool transparentLyrics = section == LibrarySection::lyrics && settings_->lyricWindowTransparent();
    if (section != LibrarySection::stage && !transparentLyrics)
        snappingController_->registerWindow(window);
    storeLegacySectionVisibility(true, section);
    setSectionDetached(section, true);
}

void WindowManager::detachCurrentDrawerSection() {
    const auto section = drawerSection();
    if (!section)
        return;
    setDrawerSection(std::nullopt);
    animateDrawer(std::nullopt);
    detachSection(*section);
}

void WindowManager::closeDetachedSection(LibrarySection section) {
    if (ManagedWindow* window = detachedWindow(section)) {
        snappingController_->deregisterWindow(window);
        window->close();
    }
    registerDetachedWindow(nullptr, section);
    storeLegacySectionVisibility(false, section);
    setSectionDetached(section, false);
}

void WindowManager::setSectionDetached(LibrarySection section, bool detached) {
    auto layout = storedLayout();
    if (detached)
        layout.detached.insert(section);
    else
        layout.detached.remove(section);
    storeLayout(LibrarySections::normalizeSectionLayout(layout));
}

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

void WindowManager::storeLegacySectionVisibility(bool visible, LibrarySection section) {
    switch (section) {
    case LibrarySection::playlist:
        settings_->setWindowPlaylistVisible(visible);
        break;
    case LibrarySection::lyrics:
        settings_->setWindowLyricVisible(visible);
        break;
    case LibrarySection::queue:
        settings_->setWindowNowPlayingQueueVisible(visible);
        break;
    case LibrarySection::equalizer:
        settings_->setWindowEqualizerVisible(visible);
        break;
    default:
        break;
    }
}

void WindowManager::presentStageFullScreen() {
    if (!detachedWindow(LibrarySection::stage)) {
        if (drawerSection() == LibrarySection::stage) {
            ++drawerTransitionGeneration_;
            setDrawerSection(std::nullopt);
            animateDrawer(std::nullopt);
        }
        detachSection(LibrarySection::stage);
    }
    if (ManagedWindow* window = detachedWindow(LibrarySection::stage)) {
        bringToFront(window);
        if (window->isFullScreen())
            window->showNormal();
        else
            window->showFullScreen();
    }
}

bool WindowManager::isStageWindowFullScreen() const {
    ManagedWindow* window = detachedWindow(LibrarySection::stage);
    return window && window->isFullScreen();
}

DrawerClippingContentView* WindowManager::clippingView() const {
    return mainWindow_ ? qobject_cast<DrawerClippingContentView*>(mainWindow_->contentWidget()) : nullptr;
}

void WindowManager::updateDrawerHeight(double height) {
    if (!std::isfinite(height))
        return;
    auto heights = LibrarySections::parseDrawerHeights(settings_->libraryDrawerHeights());
    if (const auto section = drawerSection())
        heights.insert(*section, WindowGeometry::storedDrawerHeight(height));
    settings_->setLibraryDrawerHeights(LibrarySections::formatDrawerHeights(heights));
    if (DrawerClippingContentView* clip = clippingView())
        clip->setContentHeight(height);
}

bool WindowManager::isDrawerAnimating() const { return drawerAnimation_ && drawerAnimation_->isRunning(); }

void WindowManager::animateDrawer(std::optional<bool> expanded, std::function<void()> completion) {
    if (!mainWindow_) {
        if (completion)
            completion();
        return;
    }
    const auto section = drawerSection();
    const bool open = expanded.value_or(section.has_value());
    double drawer = 0;
    if (open) {
        if (!section) {
            drawer = WindowGeometry::kDefaultDrawerHeight;
        } else {
            const auto heights = LibrarySections::parseDrawerHeights(settings_->libraryDrawerHeights());
            drawer = heights.contains(*section) ? heights.value(*section)
                     : *section == LibrarySection::equalizer ? WindowGeometry::kEqualizerDrawerHeight
                                                             : WindowGeometry::kDefaultDrawerHeight;
        }
    }
    const double target = drawer + WindowGeometry::kPlayerHeight;
    const QRectF current = frameOf(mainWindow_);
    auto bounds = WindowSystem::shared().visibleFrameOf(mainWindow_);
    if (!bounds)
        bounds = WindowSystem::shared().mainVisibleFrame();
    const QRectF fitted = WindowGeometry::drawerFrame(current, target, bounds.value_or(current));
    DrawerClippingContentView* clip = clippingView();
    // A newer animation replaces an older one; its completion still runs,
    // and checks the generation itself.
    if (drawerAnimation_ && drawerAnimation_->isRunning()) {
        drawerAnimation_->stop();
        if (auto pending = std::exchange(drawerCompletion_, {}))
            pending();
    }
    if (fitted == current) {
        if (clip)
            clip->setContentHeight(target);
        if (completion)
            completion();
        return;
    }
    if (clip)
        clip->setContentHeight(std::max(target, current.height()));
    if (!drawerAnimation_)
        drawerAnimation_ = std::make_unique<FrameAnimation>(this);
    drawerCompletion_ = std::move(completion);
    QPointer<ManagedWindow> window(mainWindow_);
    QPointer<WindowManager> self(this);
    drawerAnimation_->start(
        WindowGeometry::kDrawerAnimationSeconds,
        [window, current, fitted](double p) {
            if (!window)
                return;
            const QRectF at(current.x() + (fitted.x() - current.x()) * p, current.y() + (fitted.y() - current.y()) * p,
                            current.width() + (fitted.width() - current.width()) * p,
                            current.height() + (fitted.height() - current.height()) * p);
            WindowSystem::shared().setFrame(window, QRectF(std::round(at.x()), std::round(at.y()),
                                                           std::round(at.width()), std::round(at.height())));
        },
        [self, target] {
            if (!self)
                return;
            if (DrawerClippingContentView* c = self->clippingView())
                c->setContentHeight(target);
            if (auto done = std::exchange(self->drawerCompletion_, {}))
                done();
        });
}

// ---------------------------------------------------------------- video and stage

void WindowManager::handlePlaybackVisualContentChange(bool visual, const std::optional<QUuid>& trackID) {
    const auto content = visual ? PlaybackVisualSectionContent::video : PlaybackVisualSectionContent::stage;
    if (content != playbackVisualSectionContent_) {
        playbackVisualSectionContent_ = content;
        Q_EMIT playbackVisualSectionContentChanged(content);
    }
    updateVideoWindowAspectRatio(content);
    if (!visual || !trackID || handledVideoTrackID_ == trackID)
        return;
    const auto layout = storedLayout();
    handledVideoTrackID_ = trackID;
    if (layout.drawer == LibrarySection::stage || layout.detached.contains(LibrarySection::stage))
        return;  // already on screen: only remembered
    toggleDrawerSection(LibrarySection::stage);
}

void WindowManager::updateVideoWindowAspectRatio(PlaybackVisualSectionContent content) {
    ManagedWindow* window = detachedWindow(LibrarySection::stage);
    if (!window)
        return;
    if (content == PlaybackVisualSectionContent::stage) {
        WindowSystem::shared().setContentAspect(window, std::nullopt);
        return;
    }
    const QSizeF size = videoPresentationSize_ ? videoPresentationSize_() : QSizeF();
    if (const auto aspect = WindowGeometry::videoWindowAspect(size))
        WindowSystem::shared().setContentAspect(window, aspect);
}

}  // namespace corvanel

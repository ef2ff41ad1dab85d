/*
 * Builds the player area and keeps two children, the visualizer panel and the volume meter, in
 * line with a layout they are not part of. The layout holds an empty slot for the panel and some
 * spacing for the meter; the event filter and the resize handler then move the real widgets over
 * those places. The visualizer mode makes a round trip: a click or a menu choice writes it to the
 * defaults, a shared notifier signals the change, and each view reads the value back and applies
 * it. The stored value therefore leads, and `mode_` follows it.
 */
#include "ui/player/PlayerMainView.h"

#include "model/AccessibilityStringKey.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/HttpSession.h"
#include "playback/PlaybackStateObserver.h"
#include "player/PlayerManager.h"
#include "podcasts/RemoteArtwork.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/TitleBarView.h"
#include "ui/kit/WindowControls.h"
#include "ui/kit/WindowPins.h"
#include "ui/player/NowPlayingQueueButton.h"
#include "ui/player/PlayModeButton.h"
#include "ui/player/PlaybackControlView.h"
#include "ui/player/ProgressBarView.h"
#include "ui/player/StatusInfoView.h"
#include "ui/player/TrackInfoView.h"
#include "ui/player/VerticalVolumeControl.h"
#include "ui/stage/VisualizerView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace corvanel {
namespace {

constexpr int kVisualizerWidth = 120;
constexpr int kVisualizerHeight = 100;
constexpr int kVolumeLift = 36;
// Free space on each side of the meter. The row's spacing and `placeVolume` both use it, so the
// gap kept free and the meter's position stay in step.
constexpr int kVolumePadding = 10;

// Tells every main view that the stored visualizer mode changed.
class ModeNotifier : public QObject {
    Q_OBJECT
public:
    // One object for the whole process, made on first use. The static `storeMode` has no view to
    // emit from, so the signal lives here. As the class sits in a .cpp file, the moc output has to
    // be included at the end of that file.
    static ModeNotifier& shared() {
        static ModeNotifier notifier;
        return notifier;
    }
Q_SIGNALS:
    void changed();
};

}  // namespace

PlayerMainView::PlayerMainView(std::shared_ptr<PlayerControlsModel> model, const AppContext& context, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), context_(context) {
    defaults_ = &UserDefaults::standard();  // the key is the preferences' too
    // `model` has been moved from by now, so everything below has to go through `model_`.
    PlayerControlsModel& player = *model_;
    setFixedHeight(kHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    TitleBarView::Options bar;
    bar.title = QStringLiteral("Kavio");
    bar.showPinButton = true;
    // May be null; then the pin button does nothing, and the queue button gets no section
    // functions. The lambdas capture this pointer, not the context.
    WindowControls* windows = context.windowManager;
    // Only the starting state. Later changes, including those made elsewhere, arrive through the
    // signal connected below.
    bar.isPinned = windows && windows->pinController().isMainWindowPinned();
    bar.onPinToggle = [windows](bool pinned) {
        if (windows)
            windows->pinController().setMainWindowPinned(pinned);
    };
    titleBar_ = new TitleBarView(std::move(bar), this);
    outer->addWidget(titleBar_);
    if (windows)
        connect(&windows->pinController(), &WindowPins::isMainWindowPinnedChanged, titleBar_, &TitleBarView::setPinned);
    outer->addSpacing(8);

    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(16, 0, 0, 6);
    row->setSpacing(0);

    auto* visualColumn = new QVBoxLayout;
    visualColumn->setSpacing(8);
    // The panel draws beyond its place (the ring and the shadow), so it lies
    // over the row and lets clicks through to its slot.
    visualizer_ = new QWidget(row_);
    // The slot has the same size as the panel, so the layout keeps exactly the panel's place free,
    // without its overhang.
    visualizer_->setFixedSize(kVisualizerWidth, kVisualizerHeight);
    visualizer_->setCursor(Qt::PointingHandCursor);
    visualizer_->setAccessibleName(localized(AccessibilityStringKey::visualizer));
    visualizer_->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The slot is a plain widget: its clicks, context menu and moves are all handled in this
    // class's `eventFilter`.
    visualizer_->installEventFilter(this);
    const ThemeTokens tokens = ThemeTokens::current();
    // The shared analyzer hears the shared player; a view of another player has none.
    SpectrumAnalyzer* analyzer = context.player && PlayerManager::hasShared() && context.player == &PlayerManager::shared()
                                     ? &SpectrumAnalyzer::shared()
                                     : nullptr;
    // An episode's cover is the feed's picture, fetched when the episode plays.
    PodcastArtworkLoader::Fetch fetchArtwork = [](QUrl url) {
        return fetchRemoteArtworkData(std::move(url), HttpSession::shared());
    };
    // The parent is the whole view and not `row_`, because a child is clipped to its parent and
    // the overhang would be cut off at the row's edges.
    visualizerView_ = new VisualizerView(player, new PlaybackStateObserver, analyzer, std::move(fetchArtwork), this);
    visualizerView_->setPanelSize(QSize(kVisualizerWidth, kVisualizerHeight));
    connect(visualizerView_, &VisualizerView::modeRequested, this,
            [this](VisualizerMode mode) { storeMode(*defaults_, mode); });
    visualColumn->addWidget(visualizer_, 0, Qt::AlignHCenter);
    status_ = new StatusInfoView(player, new PlaybackStateObserver, false, {}, row_);
    status_->setMaximumWidth(kVisualizerWidth);
    auto* statusBox = new QHBoxLayout;
    statusBox->setContentsMargins(4, 0, 4, 6);
    statusBox->addWidget(status_);
    visualColumn->addLayout(statusBox);
    row->addLayout(visualColumn);
    row->addSpacing(20);

    auto* trackColumn = new QVBoxLayout;
    trackColumn->setSpacing(0);
    // Parented to the row and placed by the layouts, like the status line, transport, progress bar
    // and buttons; only the panel and the meter are moved by hand.
    trackInfo_ = new TrackInfoView(player, 5, row_);
    trackInfo_->setMinimumHeight(16);
    // Qt's blur radius is about twice the glow's radius.
    trackInfo_->setGlow({withOpacity(tokens.accent, 0.8), 8});
    auto* infoBox = new QHBoxLayout;
    infoBox->setContentsMargins(0, 0, 7, 0);
    infoBox->addWidget(trackInfo_);
    trackColumn->addLayout(infoBox);
    trackColumn->addSpacing(4);
    transport_ = new PlaybackControlView(player, new PlaybackStateObserver, row_);
    auto* transportBox = new QHBoxLayout;
    transportBox->setContentsMargins(0, 0, 2, 0);
    transportBox->addWidget(transport_);
    trackColumn->addLayout(transportBox);
    trackColumn->addSpacing(6);
    progress_ = new ProgressBarView(player, row_);
    auto* progressBox = new QHBoxLayout;
    progressBox->setContentsMargins(1, 0, 6, 0);
    progressBox->addWidget(progress_);
    trackColumn->addLayout(progressBox);
    trackColumn->addSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    NowPlayingQueueButton::QueueSection section;
    if (windows) {
        // The queue counts as visible in the drawer and also in a window of its own.
        section.isVisible = [windows] {
            return windows->drawerSection() == LibrarySection::queue ||
                   windows->detachedWindow(LibrarySection::queue) != nullptr;
        };
        section.toggle = [windows] {
            // A detached queue comes forward; otherwise the drawer opens or closes it.
            if (QWidget* detached = windows->detachedWindow(LibrarySection::queue)) {
                detached->raise();
                detached->activateWindow();
                return;
            }
            windows->toggleDrawerSection(LibrarySection::queue);
        };
    }
    queue_ = new NowPlayingQueueButton(player, section, row_);
    if (windows) {
        // `isVisible` looks at both the drawer and the detached windows, so the button needs a
        // refresh from both signals.
        connect(windows, &WindowControls::drawerSectionChanged, queue_, &NowPlayingQueueButton::refresh);
        connect(windows, &WindowControls::detachedWindowsChanged, queue_, &NowPlayingQueueButton::refresh);
    }
    buttons->addWidget(queue_);
    playMode_ = new PlayModeButton(player, row_);
    buttons->addWidget(playMode_);
    trackColumn->addLayout(buttons);
    row->addLayout(trackColumn, 1);

    // The meter is placed by hand (it reaches above the row); the row keeps
    // its width free.
    volume_ = new VerticalVolumeControl(player, 20, 2, 8, this);
    // The meter has to exist before this line, since its width sets the gap: a meter 30 px wide
    // keeps 30 + 2 * 10 = 50 px free at the row's end.
    row->addSpacing(volume_->width() + 2 * kVolumePadding);
    outer->addWidget(row_, 1);
    row_->installEventFilter(this);

    // The signal carries no mode, so each view reads the value from its own `defaults_`.
    connect(&ModeNotifier::shared(), &ModeNotifier::changed, this, [this] { setVisualizerMode(storedMode(*defaults_)); });
    // Set directly and applied by hand: `setVisualizerMode` returns early when the stored mode
    // equals the initial spectrum, and the child views would then not be told about it.
    mode_ = storedMode(*defaults_);
    applyMode();
}

PlayerMainView::~PlayerMainView() = default;

PlayerMainView::VisualizerMode PlayerMainView::storedMode(const UserDefaults& defaults) {
    const auto text = defaults.stringValue(QString::fromLatin1(kModeKey));
    // The comparison is exact and case-sensitive, and a missing entry also gives the spectrum.
    return text && *text == QLatin1String("albumArt") ? VisualizerMode::albumArt : VisualizerMode::spectrum;
}

void PlayerMainView::storeMode(UserDefaults& defaults, VisualizerMode mode) {
    defaults.setValue(QString::fromLatin1(kModeKey), mode == VisualizerMode::albumArt ? QStringLiteral("albumArt")
                                                                                       : QStringLiteral("spectrum"));
    // Emitted after the write, because the views read the defaults while the signal is being
    // delivered. `defaults` must be the store they read, otherwise they would pick up the old
    // mode.
    Q_EMIT ModeNotifier::shared().changed();
}

void PlayerMainView::setVisualizerMode(VisualizerMode mode) {
    // `storeMode` signals even when the value is unchanged; this keeps such repeats from reaching
    // the child views.
    if (mode == mode_)
        return;
    mode_ = mode;
    applyMode();
}

QWidget* PlayerMainView::visualizer() const { return visualizer_; }

void PlayerMainView::applyMode() {
    const bool art = mode_ == VisualizerMode::albumArt;
    visualizerView_->setMode(mode_);
    // The status line shows the quality only beside the artwork, so it has to change together with
    // the panel.
    status_->setShowQuality(art);
}

bool PlayerMainView::eventFilter(QObject* watched, QEvent* event) {
    // The panel's position depends on the slot's place in the row and the row's place in this
    // view. A move of the row sends no event to the slot, so both are watched. These events are
    // not consumed.
    if (watched == row_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeVisualizer();
    if (watched == visualizer_) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            placeVisualizer();
        if (event->type() == QEvent::ContextMenu) {
            QMenu* menu = visualizerView_->modeMenu(this);
            // `popup` returns at once and does not wait for a choice; the choice comes back
            // through `modeRequested`.
            menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    // A click on the panel switches to the other mode.
    if (watched == visualizer_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // `mode_` is not changed here. It changes during this call, when the notifier reaches this
        // view along with the others.
        storeMode(*defaults_, mode_ == VisualizerMode::albumArt ? VisualizerMode::spectrum : VisualizerMode::albumArt);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerMainView::placeVolume() {
    // Centred on the row as if it were 36 px shorter at the top: 18 px above the row's middle.
    const QRect r = row_->geometry();
    // At the row's trailing end: the right, or the left where the row is
    // mirrored for a right-to-left language.
    const int x = layoutDirection() == Qt::RightToLeft ? kVolumePadding : width() - kVolumePadding - volume_->width();
    // The 6 px are the row layout's bottom margin set in the constructor; the two numbers have to
    // change together.
    const int rowHeight = r.height() - 6;
    // For example, with the row's top at 36, a `rowHeight` of 120 and a meter 100 high: 36 + (120
    // - 100 + 36) / 2 - 36 = 28. Plain centring would give 46, which is 18 px lower.
    const int y = r.top() + (rowHeight - volume_->height() + kVolumeLift) / 2 - kVolumeLift;
    // Limited to 0, since a meter that begins above this widget would lose its top to clipping.
    volume_->move(x, std::max(0, y));
    volume_->raise();
}

// Needs the slot, the panel and the meter to exist, as it uses all three unchecked.
void PlayerMainView::placeVisualizer() {
    const QPoint topLeft = visualizer_->mapTo(this, QPoint(0, 0));
    // The panel is larger than its slot by the overhang on the top and left, so it starts that
    // much earlier: with a slot at (16, 40) and an overhang of 10 it would go to (6, 30).
    visualizerView_->move(topLeft - QPoint(VisualizerView::kOverhang, VisualizerView::kOverhang));
    visualizerView_->raise();
    // Raising the panel has just put it above the meter as well, so the meter is brought back to
    // the front.
    volume_->raise();
}

void PlayerMainView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Mirroring swaps the meter's side without any change of size, so no resize event would move
    // it.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeVolume();
}

void PlayerMainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeVisualizer();
    // No layout knows the meter, so it follows a new width only through this call.
    placeVolume();
}

void PlayerMainView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeTokens::current().background);
}

}  // namespace corvanel

#include "PlayerMainView.moc"

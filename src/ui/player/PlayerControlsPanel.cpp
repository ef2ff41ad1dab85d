/*
 * Assembles the player area from its separate views and supplies them with one shared player
 * model. The views follow that model on their own; the panel itself only feeds the cover, with
 * artwork from currentTrackChanged and with the playing flag from an observer. It also ties the
 * queue button to the window manager, if there is one. registerPlayerControls hands the shell a
 * factory that builds model and panel together.
 */
#include "ui/player/PlayerControlsPanel.h"

#include "model/SettingsManager.h"
#include "model/Track.h"
#include "playback/PlaybackStateObserver.h"
#include "player/PlayerManager.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "ui/player/NowPlayingQueueButton.h"
#include "ui/player/PlayModeButton.h"
#include "ui/player/PlaybackControlView.h"
#include "ui/player/ProgressBarView.h"
#include "ui/player/StatusInfoView.h"
#include "ui/player/TrackInfoView.h"
#include "ui/player/VerticalVolumeControl.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanel {

PlayerControlsPanel::PlayerControlsPanel(std::shared_ptr<PlayerControlsModel> model, const AppContext& context,
                                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // The child views take the model by plain reference; the shared pointer in model_ is what
    // keeps it alive for them.
    PlayerControlsModel& player = *model_;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(12);
    cover_ = new RotatingAlbumCover(88, this);
    row->addWidget(cover_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    trackInfo_ = new TrackInfoView(player, 16, this);
    column->addWidget(trackInfo_);
    status_ = new StatusInfoView(player, new PlaybackStateObserver, true, {}, this);
    column->addWidget(status_);
    progress_ = new ProgressBarView(player, this);
    column->addWidget(progress_);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    // The transport view takes over this observer, so it must not be shared with another view. The
    // stretch of 1 gives it the row's spare width.
    transport_ = new PlaybackControlView(player, new PlaybackStateObserver, this);
    controls->addWidget(transport_, 1);
    playMode_ = new PlayModeButton(player, this);
    controls->addWidget(playMode_);
    // Without a window manager both callbacks stay unset and no signals are connected.
    NowPlayingQueueButton::QueueSection section;
    if (WindowControls* windows = context.windowManager) {
        // Both callbacks ask the window manager afresh on each call, since a detached window may
        // have come or gone in between. They hold a plain pointer, so the manager has to outlive
        // the button.
        section.isVisible = [windows] {
            return windows->drawerSection() == LibrarySection::queue ||
                   windows->detachedWindow(LibrarySection::queue) != nullptr;
        };
        // While the queue is detached, a click never closes it and leaves the drawer alone.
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
    queue_ = new NowPlayingQueueButton(player, section, this);
    if (WindowControls* windows = context.windowManager) {
        // The button can only ask isVisible, so these signals tell it when the answer may have
        // changed.
        connect(windows, &WindowControls::drawerSectionChanged, queue_, &NowPlayingQueueButton::refresh);
        connect(windows, &WindowControls::detachedWindowsChanged, queue_, &NowPlayingQueueButton::refresh);
    }
    controls->addWidget(queue_);
    column->addLayout(controls);
    row->addLayout(column, 1);
    volume_ = new VerticalVolumeControl(player, 20, 2, 8, this);
    row->addWidget(volume_, 0, Qt::AlignVCenter);
    connect(&player, &PlayerControlsModel::currentTrackChanged, this, &PlayerControlsPanel::trackChanged);
    auto* observer = new PlaybackStateObserver(this);
    connect(observer, &PlaybackStateObserver::isPlayingChanged, cover_, &RotatingAlbumCover::setPlaying);
    // The signal reports later changes only; without this call the cover would stand still when
    // the panel is built during playback.
    cover_->setPlaying(observer->isPlaying());
    trackChanged();
}

PlayerControlsPanel::~PlayerControlsPanel() = default;

// Also called at the end of the constructor for the track already loaded. No track and empty
// artwork both pass nullopt, so the previous track's picture does not remain.
void PlayerControlsPanel::trackChanged() {
    const auto track = model_->currentTrack();
    if (track && !track->artworkData().isEmpty())
        cover_->setArtworkData(track->artworkData());
    else
        cover_->setArtworkData(std::nullopt);
}

// Reads the theme on every paint, so a repaint is enough to show a new background colour.
void PlayerControlsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ThemeTokens::current().playerBackground);
}

// The factory runs later, when the shell asks for the player area. A context without a player gets
// a placeholder; one with a player must also carry settings, which are dereferenced unchecked. The
// panel is returned without a parent, so the caller has to place it.
void registerPlayerControls() {
    ViewFactories::setPlayerArea([](const AppContext& context) -> QWidget* {
        if (!context.player)
            return ViewFactories::makePlaceholder(context, QStringLiteral("Player"));
        auto model = std::make_shared<PlayerManagerControls>(*context.player, *context.settings);
        return new PlayerControlsPanel(model, context);
    });
}

}  // namespace corvanel

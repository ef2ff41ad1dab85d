/*
 * Lays out the transport buttons and links them with the player in both directions. Clicks go out
 * as commands to the player model, while the symbols come back from two sources: the observer's
 * playing flag and the model's volume. A click never redraws a button itself; refresh does so when
 * one of the two signals arrives.
 */
#include "ui/player/PlaybackControlView.h"

#include "model/AccessibilityStringKey.h"
#include "playback/PlaybackStateObserver.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/PlayerControlsModel.h"

#include <QHBoxLayout>

namespace corvanel {

// The observer is used at once and must not be null. The player is held by reference and has to
// outlive the clicks and signals handled here.
PlaybackControlView::PlaybackControlView(PlayerControlsModel& player, PlaybackStateObserver* observer,
                                         QWidget* parent)
    : QWidget(parent), player_(player), observer_(observer) {
    observer_->setParent(this);
    // Transport symbols point the way the music runs, in every language.
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Appends to the row as it creates, so the order of the calls below is the order on screen.
    auto make = [this, row](const QString& icon, double size, double iconSize, const QString& label) {
        auto* button = new GlowIconButton(icon, size, iconSize, this);
        button->setGlowOpacity(0.9);
        button->setGlowRadius(8);
        button->setReadableOnPlayerGround(true);
        // No tooltip; the name is for assistive technologies.
        button->setAccessibleName(label);
        row->addWidget(button);
        return button;
    };
    previous_ = make(QStringLiteral("backward.fill"), 28, 14, localized(AccessibilityStringKey::previous));
    playPause_ = make(QStringLiteral("play.fill"), 34, 18, localized(AccessibilityStringKey::play));
    stop_ = make(QStringLiteral("stop.fill"), 28, 14, localized(AccessibilityStringKey::stop));
    next_ = make(QStringLiteral("forward.fill"), 28, 14, localized(AccessibilityStringKey::next));
    // Takes up the spare width, which pushes mute to the far end, away from the other four.
    row->addStretch(1);
    mute_ = make(QStringLiteral("speaker.wave.2.fill"), 28, 14, localized(AccessibilityStringKey::mute));

    connect(previous_, &QAbstractButton::clicked, this, [this] { player_.playPrevious(); });
    // The player's state now decides, not the one that was drawn.
    connect(playPause_, &QAbstractButton::clicked, this, [this] { player_.togglePlayPause(); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { player_.stop(); });
    connect(next_, &QAbstractButton::clicked, this, [this] { player_.playNext(); });
    connect(mute_, &QAbstractButton::clicked, this, [this] { player_.toggleMute(); });
    connect(observer_, &PlaybackStateObserver::isPlayingChanged, this, &PlaybackControlView::refresh);
    connect(&player_, &PlayerControlsModel::volumeChanged, this, &PlaybackControlView::refresh);
    // The symbols given above are only placeholders; this replaces them when music is already
    // playing or the volume is 0.
    refresh();
}

// Sets both buttons whichever signal came, so no case has to be told apart. The accessible names
// say what a click will do, not the present state: "pause" while playing, "unmute" while silent.
void PlaybackControlView::refresh() {
    const bool playing = observer_->isPlaying();
    playPause_->setIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    playPause_->setAccessibleName(playing ? localized(AccessibilityStringKey::pause) : localized(AccessibilityStringKey::play));
    // Only exactly 0 counts as muted; a volume of 0.01 still shows the sounding speaker.
    const bool muted = player_.volume() == 0.0;
    mute_->setIcon(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    mute_->setAccessibleName(muted ? localized(AccessibilityStringKey::unmute) : localized(AccessibilityStringKey::mute));
}

}  // namespace corvanel

/*
 * Builds three round buttons in a row and keeps their look in step with two stored values, the
 * playback state and whether seeking is possible. The owner pushes both in through setters, and
 * refresh redraws the buttons from them. Clicks run the interaction callback first; then
 * play/pause goes straight to the player, while the skips only emit a signal for the owner to
 * connect.
 */
#include "ui/stage/VideoTransportButtons.h"

#include "player/PlaybackCommandSource.h"
#include "ui/stage/VideoRoundButton.h"
#include "ui/stage/VideoTransportLogic.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QHBoxLayout>

namespace corvanel {
namespace {

constexpr int kSpacing = 8;
constexpr int kButtonSize = 28;
constexpr int kProminentButtonSize = 32;

}  // namespace

VideoTransportButtons::VideoTransportButtons(const AppContext& context, VideoTransportPlayer* player,
                                             std::function<void()> onUserInteraction, QWidget* parent)
    : QWidget(parent), context_(context), player_(player), onUserInteraction_(std::move(onUserInteraction)) {
    // Transport symbols run left to right in every language.
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    back_ = new VideoRoundButton(kButtonSize, false, this);
    back_->setSymbol(QStringLiteral("gobackward.10"));
    back_->setLabel(context_.text(QStringLiteral("ios.player.a11y.back10")));
    playPause_ = new VideoRoundButton(kProminentButtonSize, true, this);
    forward_ = new VideoRoundButton(kButtonSize, false, this);
    forward_->setSymbol(QStringLiteral("goforward.10"));
    forward_->setLabel(context_.text(QStringLiteral("ios.player.a11y.forward10")));
    for (VideoRoundButton* b : {back_, playPause_, forward_})
        row->addWidget(b, 0, Qt::AlignVCenter);
    // Wraps an action so that the interaction callback, which may be empty, runs before it. The
    // action is moved into the returned lambda because the connection outlives this constructor.
    auto act = [this](std::function<void()> action) {
        return [this, action = std::move(action)] {
            if (onUserInteraction_)
                onUserInteraction_();
            action();
        };
    };
    // The sign carries the direction: back emits -10, forward 10.
    connect(back_, &QAbstractButton::clicked, this, act([this] { Q_EMIT skipRequested(-kSkipSeconds); }));
    connect(playPause_, &QAbstractButton::clicked, this, act([this] { togglePlayback(); }));
    connect(forward_, &QAbstractButton::clicked, this, act([this] { Q_EMIT skipRequested(kSkipSeconds); }));
    // Gives the buttons their first look; the skips start disabled because seekable_ begins as
    // false.
    refresh();
}

QAbstractButton* VideoTransportButtons::backButton() const { return back_; }
QAbstractButton* VideoTransportButtons::playPauseButton() const { return playPause_; }
QAbstractButton* VideoTransportButtons::forwardButton() const { return forward_; }

void VideoTransportButtons::setPlaybackState(const PlaybackState& state) {
    playbackState_ = state;
    refresh();
}

void VideoTransportButtons::setSeekable(bool seekable) {
    // Called on every time tick: only a change redraws.
    if (seekable == seekable_)
        return;
    seekable_ = seekable;
    refresh();
}

// Reached from a click and from the bar's key handling. It does not report activity itself, so
// each caller does that first, and a click is not counted twice.
void VideoTransportButtons::togglePlayback() {
    if (!player_)
        return;
    // Logged before the toggle, with the player UI as its source.
    player_->logFacadeCommand(QStringLiteral("toggle"), PlaybackCommandSource::playerUI);
    // The player's own state decides, not the bar's copy.
    player_->togglePlayPause();
}

// Sets every state-dependent property each time, so nothing is left over from the previous state.
// While loading, for instance, play/pause shows its loading look, takes no clicks and reads the
// loading text; the next state undoes all three.
void VideoTransportButtons::refresh() {
    for (VideoRoundButton* button : {back_, forward_}) {
        button->setEnabled(seekable_);
        button->setContentOpacity(seekable_ ? 1.0 : VideoRoundButton::kDimmedOpacity);
    }
    playPause_->setSymbol(VideoTransportLogic::playPauseSymbol(playbackState_));
    playPause_->setLoading(playbackState_.kind() == PlaybackState::Case::loading);
    playPause_->setEnabled(VideoTransportLogic::playPauseEnabled(playbackState_));
    playPause_->setLabel(context_.text(VideoTransportLogic::playPauseLabelKey(playbackState_)));
}

}  // namespace corvanel

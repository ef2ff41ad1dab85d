/*
 * Keeps a local copy of the playback time and duration and turns slider edits and skips into seeks
 * on the player. Player updates enter through setPlayerTimes; edits run as
 * scrubEditingChanged(true), setScrubTime, scrubEditingChanged(false), and the last call does the
 * seek. These paths end in refresh, which derives the labels and the slider from the stored times,
 * so state has to be changed before it runs.
 */
#include "ui/stage/VideoScrubber.h"

#include "model/AccessibilityStringKey.h"
#include "player/PlaybackCommandSource.h"
#include "ui/stage/VideoScrubSlider.h"
#include "ui/stage/VideoTransportLogic.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvanel {
namespace {

constexpr int kTimelineSpacing = 6;
// Fixed label widths keep the slider from shifting as the digits change.
constexpr int kElapsedWidth = 46;
constexpr int kRemainingWidth = 54;

}  // namespace

VideoScrubber::VideoScrubber(VideoTransportPlayer* player, std::function<void()> onUserInteraction, QWidget* parent)
    : QWidget(parent), player_(player), onUserInteraction_(std::move(onUserInteraction)) {
    setLayoutDirection(Qt::LeftToRight);
    setMinimumWidth(kMinimumWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kTimelineSpacing);
    elapsed_ = new QLabel(this);
    elapsed_->setTextFormat(Qt::PlainText);
    elapsed_->setFixedWidth(kElapsedWidth);
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    slider_ = new VideoScrubSlider(this);
    slider_->setAccessibleName(localized(AccessibilityStringKey::playbackPosition));
    // Up and Down use this step; VideoScrubSlider passes plain Left and Right on.
    slider_->setSingleStep(5000);
    slider_->setPageStep(10000);
    remaining_ = new QLabel(this);
    remaining_->setTextFormat(Qt::PlainText);
    remaining_->setFixedWidth(kRemainingWidth);
    remaining_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(elapsed_, 0, Qt::AlignVCenter);
    row->addWidget(slider_, 1, Qt::AlignVCenter);
    row->addWidget(remaining_, 0, Qt::AlignVCenter);

    // A drag: one edit from press to release, seeking once at the release.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        // The edit has to open first. Otherwise the refresh in setScrubTime would still show the
        // current time and pull the thumb back from the press.
        scrubEditingChanged(true);
        setScrubTime(VideoTransportLogic::fromSliderUnits(slider_->sliderPosition()));
    });
    connect(slider_, &QSlider::sliderMoved, this,
            [this](int position) { setScrubTime(VideoTransportLogic::fromSliderUnits(position)); });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        // Store the final position before closing the edit, because closing it seeks to
        // scrubTime_.
        setScrubTime(VideoTransportLogic::fromSliderUnits(slider_->sliderPosition()));
        scrubEditingChanged(false);
    });
    // Keys on the slider (Home, End, Page Up ...) are whole edits of their own.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (slider_->isSliderDown() || action == QAbstractSlider::SliderNoAction ||
            action == QAbstractSlider::SliderMove)
            return;
        // At this signal sliderPosition is already the new one while value is still the old. It is
        // read before the edit opens, since the refresh there may change the slider's range and
        // reset it.
        const int position = slider_->sliderPosition();
        scrubEditingChanged(true);
        setScrubTime(VideoTransportLogic::fromSliderUnits(position));
        scrubEditingChanged(false);
    });
}

double VideoScrubber::timelinePosition() const { return isScrubbing_ ? scrubTime_ : displayCurrentTime_; }

bool VideoScrubber::canSeek() const {
    return VideoTransportLogic::canSeek(displayDuration_, player_ && player_->currentTrackIsLiveStream());
}

void VideoScrubber::setPlayerTimes(double current, double duration) {
    displayDuration_ = duration;
    // While dragging, the thumb and labels follow the hand.
    if (!isScrubbing_) {
        displayCurrentTime_ = current;
        // Kept equal while idle, so that an edit starts from the current time.
        scrubTime_ = current;
    }
    refresh();
}

void VideoScrubber::skip(double seconds) {
    const bool live = player_ && player_->currentTrackIsLiveStream();
    const auto target = VideoTransportLogic::skipTarget(timelinePosition(), displayDuration_, seconds, live);
    if (!target)
        return;
    // The copy moves ahead of the player, so quick skips add up: from 50 s in a long track, two
    // skips of 10 s reach 70 s even if no time update comes between them.
    displayCurrentTime_ = *target;
    scrubTime_ = *target;
    refresh();
    seek(*target);
}

void VideoScrubber::setScrubTime(double value) {
    scrubTime_ = VideoTransportLogic::clampedScrubTime(value, displayDuration_);
    refresh();
}

void VideoScrubber::scrubEditingChanged(bool editing) {
    // Runs at both ends of an edit, so one drag reports activity twice.
    if (onUserInteraction_)
        onUserInteraction_();
    isScrubbing_ = editing;
    if (!editing && displayDuration_ > 0) {
        // Taking over the scrubbed time keeps the thumb at the release point until the player
        // reports again. With no duration there is no seek, and the refresh below returns to the
        // current time.
        displayCurrentTime_ = scrubTime_;
        seek(scrubTime_);
    }
    refresh();
}

void VideoScrubber::seek(double seconds) {
    // The pointer clears itself if the player is destroyed; the local times may already have moved
    // by then.
    if (!player_)
        return;
    player_->logFacadeCommand(QStringLiteral("seek"), PlaybackCommandSource::playerUI);
    player_->seek(seconds);
}

void VideoScrubber::refresh() {
    const double position = timelinePosition();
    elapsed_->setText(VideoTransportLogic::formatPlaybackTime(position));
    remaining_->setText(QLatin1Char('-') + VideoTransportLogic::formatPlaybackTime(
                                               VideoTransportLogic::remainingTime(displayDuration_, position)));
    slider_->setEnabled(canSeek());
    // The range goes before the value, because setValue clamps to it: after a change to a longer
    // track, the old maximum would cut the position short.
    slider_->setRange(0, VideoTransportLogic::toSliderUnits(VideoTransportLogic::sliderMaximum(displayDuration_)));
    // While dragging, the thumb is where the hand put it.
    if (!isScrubbing_)
        slider_->setValue(VideoTransportLogic::toSliderUnits(position));
}

}  // namespace corvanel

/*
 * Shows the elapsed time, a seek slider and a speed menu for one player. Data comes in through the
 * player's signals: time updates go to apply, while rate, track and speed input changes go to
 * refreshSpeed. User input goes out as direct calls to seek and setPlaybackRate. The constructor
 * builds the widgets, connects them and then runs both handlers once, because the signals only
 * tell of later changes.
 */
#include "ui/player/ProgressBarView.h"

#include "model/AccessibilityStringKey.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "ui/kit/GlowSlider.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/player/PlayerControlLogic.h"

#include <cmath>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// Puts value in place of the first %@ in text, so "Speed %@" with "1.5" gives "Speed 1.5". A text
// without %@ comes back unchanged, and a second %@ would stay as it is.
QString filled(const QString& text, const QString& value) {
    const qsizetype at = text.indexOf(QStringLiteral("%@"));
    if (at < 0)
        return text;
    QString out = text;
    out.replace(at, 2, value);
    return out;
}

}  // namespace

ProgressBarView::ProgressBarView(PlayerControlsModel& player, QWidget* parent) : QWidget(parent), player_(player) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* timeLine = new QGridLayout;
    timeLine->setContentsMargins(0, 0, 0, 0);
    readout_ = new QLabel(this);
    readout_->setTextFormat(Qt::PlainText);
    readout_->setAlignment(Qt::AlignCenter);
    readout_->setFont(ThemeTokens::sevenSegmentFont(14));
    readout_->setAccessibleName(localized(AccessibilityStringKey::elapsedTime));
    // Time reads and runs left to right in every language.
    readout_->setLayoutDirection(Qt::LeftToRight);
    timeLine->addWidget(readout_, 0, 0, Qt::AlignCenter);
    speedButton_ = new QToolButton(this);
    speedButton_->setAutoRaise(true);
    speedButton_->setPopupMode(QToolButton::InstantPopup);
    speedButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    speedButton_->setMinimumSize(30, 20);
    speedButton_->setFont(ThemeTokens::systemFont(11, QFont::DemiBold));
    speedButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0 2px; }"
                                               "QToolButton::menu-indicator { image: none; width: 0; }"));
    speedMenu_ = new QMenu(speedButton_);
    speedButton_->setMenu(speedMenu_);
    // Read-out and speed button share grid cell 0, 0 with different alignments. The read-out
    // therefore stays centred on the full width, and hiding the button does not push it sideways.
    timeLine->addWidget(speedButton_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(timeLine);
    slider_ = new GlowSlider(8, 2, this);
    slider_->setLayoutDirection(Qt::LeftToRight);
    slider_->setGlowOpacity(0.8);
    slider_->setGlowRadius(8);
    slider_->setAccessibleName(localized(AccessibilityStringKey::playbackPosition));
    column->addWidget(slider_);

    // Every value the slider writes goes out at once as one seek.
    connect(slider_, &GlowSlider::valueWritten, this, [this](double value) { player_.seek(value); });
    connect(&player_, &PlayerControlsModel::timeUpdated, this, &ProgressBarView::apply);
    connect(&player_, &PlayerControlsModel::playbackRateChanged, this, &ProgressBarView::refreshSpeed);
    connect(&player_, &PlayerControlsModel::currentTrackChanged, this, &ProgressBarView::refreshSpeed);
    connect(&player_, &PlayerControlsModel::speedControlInputsChanged, this, &ProgressBarView::refreshSpeed);
    apply(player_.currentTime(), player_.duration());
    refreshSpeed();
}

// Without a track both stream questions count as false, since each is asked only after the null
// check. The corvanel:: prefix is needed: inside the class the bare name finds this member, which
// hides the free function that holds the rule.
bool ProgressBarView::showsSpeedControl() const {
    const auto track = player_.currentTrack();
    return corvanel::showsSpeedControl(track != nullptr, track && track->isLiveStream(), track && track->isHLSStream(),
                                       player_.isCompanionMode(), player_.playerPageRateLocked());
}

QString ProgressBarView::readoutText() const { return readout_->text(); }

void ProgressBarView::apply(double currentTime, double duration) {
    // A NaN or infinite time counts as 0, so neither the text nor the slider is worked out from
    // it.
    displayCurrentTime_ = std::isfinite(currentTime) ? currentTime : 0.0;
    displayDuration_ = sanitizedDuration(duration);
    const ThemeTokens tokens = ThemeTokens::current();
    // Thin segments: the contrast of body text.
    const QColor readoutColor = readableOn(tokens.accentBright, tokens.playerBackground, 4.5);
    // The colour is worked out on each update, so a changed theme reaches the read-out with the
    // next one. The palette is replaced only when the colour differs, which spares the label a
    // needless palette change.
    if (readout_->palette().color(QPalette::WindowText) != readoutColor) {
        QPalette palette = readout_->palette();
        palette.setColor(QPalette::WindowText, readoutColor);
        readout_->setPalette(palette);
    }
    // Time updates come more often than the read-out changes: it is redrawn
    // once per shown second, the slider when its thumb moves a pixel.
    const QString text = formatPlaybackTime(displayCurrentTime_);
    if (readout_->text() != text)
        readout_->setText(text);
    // The range goes first, so that the value is set against the upper bound of the same update
    // and not the one before.
    slider_->setRange(0.0, sliderUpperBound(displayDuration_));
    slider_->setValue(sliderValue(displayCurrentTime_, displayDuration_));
    slider_->setDisabled(displayDuration_ == 0.0);
}

// Only passes the choice on; the button text and check mark follow when playbackRateChanged runs
// refreshSpeed.
void ProgressBarView::selectSpeed(float speed) { player_.setPlaybackRate(speed); }

// Runs in full even when the control is hidden, so its text and check mark already fit when it is
// shown again.
void ProgressBarView::refreshSpeed() {
    const bool shown = showsSpeedControl();
    speedButton_->setVisible(shown);
    const double rate = player_.playbackRate();
    const ThemeTokens tokens = ThemeTokens::current();
    auto& texts = LocalizationManager::shared();
    speedButton_->setText(rateFaceText(rate));
    QPalette palette = speedButton_->palette();
    palette.setColor(QPalette::ButtonText, readableOn(tokens.accent, tokens.playerBackground));
    speedButton_->setPalette(palette);
    speedButton_->setToolTip(texts.localizedString(QStringLiteral("ios.player.playbackSpeedTitle")));
    speedButton_->setAccessibleName(
        filled(texts.localizedString(QStringLiteral("ios.player.a11y.playbackSpeedButton")), formatRate(rate)));
    // Clearing deletes the actions the menu owns together with their connections, so repeated
    // refreshes neither pile up entries nor call selectSpeed twice for one click.
    speedMenu_->clear();
    for (float speed : kPlaybackSpeeds) {
        QAction* item = speedMenu_->addAction(rateFaceText(speed));
        item->setCheckable(true);
        // The listed speed is a float and the player's rate a double, so the match is left to
        // isCurrentSpeed instead of a plain ==.
        item->setChecked(isCurrentSpeed(speed, rate));
        // The accessible text of a menu item rides on its status tip.
        item->setStatusTip(
            filled(texts.localizedString(QStringLiteral("ios.player.a11y.playbackSpeedValue")), formatRate(speed)));
        connect(item, &QAction::triggered, this, [this, speed] { selectSpeed(speed); });
    }
}

}  // namespace corvanel

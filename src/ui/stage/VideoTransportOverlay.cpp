#include "ui/stage/VideoTransportOverlay.h"

#include "platform/media/OutputDeviceMonitor.h"
#include "playback/AudioRouteManager.h"
#include "player/PlaybackCommandSource.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"
#include "ui/stage/VideoTransportLogic.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QShortcut>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>

namespace corvanel {
namespace {

// The bar sits on the picture, not on a themed surface: its colours are its
// own and stay the same in every theme.
const QColor kBarBackground = QColor::fromRgbF(0, 0, 0, 0.72);
const QColor kForeground = QColor::fromRgbF(1, 1, 1, 0.9);

constexpr int kSpacing = 8;
constexpr int kRowSpacing = 6;
constexpr int kTimelineSpacing = 6;
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 8;
constexpr int kMinimumHeight = 48;
constexpr int kTimelineMinimumWidth = 160;
constexpr int kElapsedWidth = 46;
constexpr int kRemainingWidth = 54;
constexpr int kButtonSize = 28;
constexpr int kProminentButtonSize = 32;
constexpr double kDimmedOpacity = 0.4;
constexpr double kSkipSeconds = 10.0;

// A circle with a white symbol (or a spinner while loading). Prominent faces
// are brighter and larger. Only the circle takes clicks.
class RoundButton final : public QAbstractButton {
public:
    RoundButton(int size, bool prominent, QWidget* parent) : QAbstractButton(parent), size_(size), prominent_(prominent) {
        setFixedSize(size, size);
        setFocusPolicy(Qt::TabFocus);
        setProperty("contentOpacity", 1.0);
    }

    void setSymbol(const QString& name) {
        if (name == symbol_)
            return;
        symbol_ = name;
        setProperty("symbol", name);
        update();
    }
    // Tooltip, accessible name and text are the same words.
    void setLabel(const QString& text) {
        if (text == this->text() && text == accessibleName())
            return;
        setText(text);
        setToolTip(text);
        setAccessibleName(text);
    }
    void setContentOpacity(double opacity) {
        if (opacity == opacity_)
            return;
        opacity_ = opacity;
        setProperty("contentOpacity", opacity);
        update();
    }
    void setLoading(bool loading) {
        if (loading == loading_)
            return;
        loading_ = loading;
        setProperty("loading", loading);
        updateSpinnerTimer();
        update();
    }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_ * (isDown() ? 0.7 : 1.0));
        const QRectF circle(0, 0, size_, size_);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(1, 1, 1, prominent_ ? 0.18 : 0.1));
        p.drawEllipse(circle);
        if (loading_) {
            paintSpinner(p, circle.center());
        } else if (!symbol_.isEmpty()) {
            const int icon = prominent_ ? 14 : 11;
            const QImage image = SymbolIcons::image(symbol_, QSize(icon, icon), Qt::white, devicePixelRatioF());
            const QRectF target(circle.center() - QPointF(icon / 2.0, icon / 2.0), QSizeF(icon, icon));
            p.drawImage(target, image);
        }
        if (FocusRing::isShown(this)) {
            p.setOpacity(1.0);
            FocusRing::paint(p, circle, size_ / 2.0);
        }
    }
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QPointF(size_ / 2.0, size_ / 2.0);
        return d.x() * d.x() + d.y() * d.y() <= size_ * size_ / 4.0;
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Space belongs to play/pause; Return is the keyboard's way to press.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() == spinnerTimer_) {
            spinnerStep_ = (spinnerStep_ + 1) % 8;
            update();
            return;
        }
        QAbstractButton::timerEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        QAbstractButton::showEvent(event);
        updateSpinnerTimer();
    }
    void hideEvent(QHideEvent* event) override {
        QAbstractButton::hideEvent(event);
        updateSpinnerTimer();
    }

private:
    // Eight ticks, the lit one going round.
    void paintSpinner(QPainter& p, QPointF centre) const {
        const double outer = size_ * 0.24;
        const double inner = outer * 0.5;
        p.save();
        p.translate(centre);
        for (int i = 0; i < 8; ++i) {
            const int age = ((spinnerStep_ - i) % 8 + 8) % 8;
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 1.0 - age * 0.1), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
            p.rotate(45);
        }
        p.restore();
    }
    void updateSpinnerTimer() {
        const bool run = loading_ && isVisible();
        if (run && !spinnerTimer_)
            spinnerTimer_ = startTimer(100);
        else if (!run && spinnerTimer_) {
            killTimer(spinnerTimer_);
            spinnerTimer_ = 0;
        }
    }

    int size_;
    bool prominent_;
    QString symbol_;
    double opacity_ = 1.0;
    bool loading_ = false;
    int spinnerTimer_ = 0;
    int spinnerStep_ = 0;
};

// A click on the track jumps there and goes on as a drag.
class ScrubStyle final : public QProxyStyle {
public:
    ScrubStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A thin white track and a round thumb, at the style's geometry so the drawn
// thumb is the one that takes the drag.
class ScrubSlider final : public QSlider {
public:
    explicit ScrubSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
        auto* style = new ScrubStyle;
        style->setParent(this);
        setStyle(style);
        setFocusPolicy(Qt::TabFocus);
        setTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : kDimmedOpacity);
        p.setPen(Qt::NoPen);
        const QPointF thumb = QRectF(handle).center();
        const double left = groove.left() + handle.width() / 2.0;
        const double right = groove.right() + 1 - handle.width() / 2.0;
        const double track = 4.0;
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.28));
        p.drawRoundedRect(QRectF(left, thumb.y() - track / 2, std::max(0.0, right - left), track), 2, 2);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(left, thumb.y() - track / 2, std::max(0.0, thumb.x() - left), track), 2, 2);
        const double diameter = std::min(12.0, double(std::min(handle.width(), handle.height())));
        const QRectF knob(thumb - QPointF(diameter / 2, diameter / 2), QSizeF(diameter, diameter));
        p.drawEllipse(knob);
        if (FocusRing::isShown(this))
            FocusRing::paint(p, knob.adjusted(-3, -3, 3, 3), diameter / 2 + 3);
    }
    // A wheel over the picture's bar must not scrub by accident.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

RoundButton* round(QAbstractButton* button) { return static_cast<RoundButton*>(button); }

// The row that lays out one group of the bar.
QHBoxLayout* rowOf(QWidget* group, int spacing) {
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

}  // namespace

VideoTransportOverlay::VideoTransportOverlay(const AppContext& context, VideoTransportPlayer* player,
                                             VideoSystemControlsCoordinator& systemControls,
                                             std::function<void()> onUserInteraction,
                                             std::function<void()> toggleFullScreen, QWidget* parent)
    : QWidget(parent),
      context_(context),
      player_(player),
      systemControls_(systemControls),
      onUserInteraction_(std::move(onUserInteraction)),
      toggleFullScreen_(std::move(toggleFullScreen)) {
    setFont(ThemeTokens::systemFont(11, QFont::Medium));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kForeground);
    pal.setColor(QPalette::Text, kForeground);
    setPalette(pal);
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    buildControls();
    installShortcuts();

    if (player_) {
        connect(player_, &VideoTransportPlayer::playbackStateChanged, this, [this](const PlaybackState& state) {
            playbackState_ = state;
            refreshTransport();
        });
        connect(player_, &VideoTransportPlayer::timeUpdated, this, [this](double current, double duration) {
            displayDuration_ = duration;
            // While dragging, the thumb and labels follow the hand.
            if (!isScrubbing_) {
                displayCurrentTime_ = current;
                scrubTime_ = current;
            }
            refreshTransport();
            refreshTimeline();
        });
        connect(player_, &VideoTransportPlayer::currentTrackChanged, this, [this] {
            refreshTransport();
            refreshTimeline();
        });
    }
    connect(&systemControls_, &VideoSystemControlsCoordinator::availabilityChanged, this, [this] { refreshSystem(); });
    connect(&systemControls_, &VideoSystemControlsCoordinator::isPictureInPictureActiveChanged, this,
            [this] { refreshSystem(); });

    syncFromPlayer();
    refreshSystem();
    arrange(false);
}

VideoTransportOverlay::~VideoTransportOverlay() {
    // They live on the parent: a dead bar must not keep taking the keys.
    for (const QPointer<QShortcut>& shortcut : shortcuts_)
        delete shortcut.data();
}

QString VideoTransportOverlay::formatPlaybackTime(double seconds) {
    return VideoTransportLogic::formatPlaybackTime(seconds);
}

double VideoTransportOverlay::timelinePosition() const { return isScrubbing_ ? scrubTime_ : displayCurrentTime_; }

bool VideoTransportOverlay::canSeek() const {
    return VideoTransportLogic::canSeek(displayDuration_, player_ && player_->currentTrackIsLiveStream());
}

QAbstractButton* VideoTransportOverlay::backButton() const { return back_; }
QAbstractButton* VideoTransportOverlay::playPauseButton() const { return playPause_; }
QAbstractButton* VideoTransportOverlay::forwardButton() const { return forward_; }
QSlider* VideoTransportOverlay::timelineSlider() const { return slider_; }
QAbstractButton* VideoTransportOverlay::routeButton() const { return route_; }
QAbstractButton* VideoTransportOverlay::pictureInPictureButton() const { return pip_; }
QAbstractButton* VideoTransportOverlay::fullScreenButton() const { return fullScreen_; }
QMenu* VideoTransportOverlay::routeMenu() const { return routeMenu_; }

void VideoTransportOverlay::buildControls() {
    // Transport symbols and the timeline run left to right in every language.
    transportGroup_ = new QWidget(this);
    transportGroup_->setLayoutDirection(Qt::LeftToRight);
    QHBoxLayout* transport = rowOf(transportGroup_, kSpacing);
    auto* back = new RoundButton(kButtonSize, false, transportGroup_);
    back->setSymbol(QStringLiteral("gobackward.10"));
    back->setLabel(context_.text(QStringLiteral("ios.player.a11y.back10")));
    auto* playPause = new RoundButton(kProminentButtonSize, true, transportGroup_);
    auto* forward = new RoundButton(kButtonSize, false, transportGroup_);
    forward->setSymbol(QStringLiteral("goforward.10"));
    forward->setLabel(context_.text(QStringLiteral("ios.player.a11y.forward10")));
    for (RoundButton* b : {back, playPause, forward})
        transport->addWidget(b, 0, Qt::AlignVCenter);
    back_ = back;
    playPause_ = playPause;
    forward_ = forward;
    connect(back_, &QAbstractButton::clicked, this, withInteraction([this] { skip(-kSkipSeconds); }));
    connect(playPause_, &QAbstractButton::clicked, this, withInteraction([this] { togglePlayback(); }));
    connect(forward_, &QAbstractButton::clicked, this, withInteraction([this] { skip(kSkipSeconds); }));

    timelineGroup_ = new QWidget(this);
    timelineGroup_->setLayoutDirection(Qt::LeftToRight);
    timelineGroup_->setMinimumWidth(kTimelineMinimumWidth);
    QHBoxLayout* timeline = rowOf(timelineGroup_, kTimelineSpacing);
    elapsed_ = new QLabel(timelineGroup_);
    elapsed_->setTextFormat(Qt::PlainText);
    elapsed_->setFixedWidth(kElapsedWidth);
    elapsed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    slider_ = new ScrubSlider(timelineGroup_);
    slider_->setAccessibleName(tr("Playback position"));
    slider_->setSingleStep(5000);
    slider_->setPageStep(10000);
    remaining_ = new QLabel(timelineGroup_);
    remaining_->setTextFormat(Qt::PlainText);
    remaining_->setFixedWidth(kRemainingWidth);
    remaining_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    timeline->addWidget(elapsed_, 0, Qt::AlignVCenter);
    timeline->addWidget(slider_, 1, Qt::AlignVCenter);
    timeline->addWidget(remaining_, 0, Qt::AlignVCenter);

    // A drag: one edit from press to release, seeking once at the release.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        scrubEditingChanged(true);
        setScrubTime(VideoTransportLogic::fromSliderUnits(slider_->sliderPosition()));
    });
    connect(slider_, &QSlider::sliderMoved, this,
            [this](int position) { setScrubTime(VideoTransportLogic::fromSliderUnits(position)); });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        setScrubTime(VideoTransportLogic::fromSliderUnits(slider_->sliderPosition()));
        scrubEditingChanged(false);
    });
    // Keys on the slider (Home, End, Page Up ...) are whole edits of their own.
    connect(slider_, &QSlider::actionTriggered, this, [this](int action) {
        if (slider_->isSliderDown() || action == QAbstractSlider::SliderNoAction ||
            action == QAbstractSlider::SliderMove)
            return;
        const int position = slider_->sliderPosition();
        scrubEditingChanged(true);
        setScrubTime(VideoTransportLogic::fromSliderUnits(position));
        scrubEditingChanged(false);
    });

    systemGroup_ = new QWidget(this);
    QHBoxLayout* system = rowOf(systemGroup_, kSpacing);
    auto* route = new RoundButton(kButtonSize, false, systemGroup_);
    route->setSymbol(QStringLiteral("airplayvideo"));
    route->setLabel(context_.text(QStringLiteral("ios.player.a11y.airPlayVideo")));
    auto* pip = new RoundButton(kButtonSize, false, systemGroup_);
    auto* fullScreen = new RoundButton(kButtonSize, false, systemGroup_);
    for (RoundButton* b : {route, pip, fullScreen})
        system->addWidget(b, 0, Qt::AlignVCenter);
    route_ = route;
    pip_ = pip;
    fullScreen_ = fullScreen;
    // The picker opens its menu without counting as activity, as the system picker does.
    connect(route_, &QAbstractButton::clicked, this, [this] { openRouteMenu(); });
    connect(pip_, &QAbstractButton::clicked, this, withInteraction([this] { togglePictureInPicture(); }));
    connect(fullScreen_, &QAbstractButton::clicked, this, withInteraction([this] {
                if (toggleFullScreen_)
                    toggleFullScreen_();
            }));

    grid_ = new QGridLayout(this);
    // The bar picks its arrangement for the width it gets, so the single
    // row's width must not become its minimum.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    grid_->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    grid_->setHorizontalSpacing(kSpacing);
    grid_->setVerticalSpacing(kRowSpacing);
}

void VideoTransportOverlay::installShortcuts() {
    QWidget* host = parentWidget() ? parentWidget() : this;
    auto add = [&](int key, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(key), host);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // A held arrow keeps skipping; a held Space must not flip play and pause.
        shortcut->setAutoRepeat(key != Qt::Key_Space);
        connect(shortcut, &QShortcut::activated, this, withInteraction(std::move(action)));
        shortcuts_.emplace_back(shortcut);
    };
    add(Qt::Key_Space, [this] { togglePlayback(); });
    add(Qt::Key_Left, [this] { skip(-kSkipSeconds); });
    add(Qt::Key_Right, [this] { skip(kSkipSeconds); });
}

std::function<void()> VideoTransportOverlay::withInteraction(std::function<void()> action) {
    return [this, action = std::move(action)] {
        if (onUserInteraction_)
            onUserInteraction_();
        action();
    };
}

void VideoTransportOverlay::syncFromPlayer() {
    if (player_) {
        playbackState_ = player_->playbackState();
        displayCurrentTime_ = player_->currentTime();
        displayDuration_ = player_->duration();
        scrubTime_ = displayCurrentTime_;
    }
    refreshTransport();
    refreshTimeline();
}

void VideoTransportOverlay::setFullScreen(bool fullScreen) {
    if (fullScreen == isFullScreen_)
        return;
    isFullScreen_ = fullScreen;
    refreshSystem();
}

// ---- actions ----

void VideoTransportOverlay::togglePlayback() {
    if (!player_)
        return;
    player_->logFacadeCommand(QStringLiteral("toggle"), PlaybackCommandSource::playerUI);
    // The player's own state decides, not the bar's copy.
    if (player_->playbackState().isPlaying())
        player_->pause();
    else
        player_->play();
}

void VideoTransportOverlay::skip(double seconds) {
    const bool live = player_ && player_->currentTrackIsLiveStream();
    const auto target = VideoTransportLogic::skipTarget(timelinePosition(), displayDuration_, seconds, live);
    if (!target)
        return;
    displayCurrentTime_ = *target;
    scrubTime_ = *target;
    refreshTimeline();
    if (!player_)
        return;
    player_->logFacadeCommand(QStringLiteral("seek"), PlaybackCommandSource::playerUI);
    player_->seek(*target);
}

void VideoTransportOverlay::setScrubTime(double value) {
    scrubTime_ = VideoTransportLogic::clampedScrubTime(value, displayDuration_);
    refreshTimeline();
}

void VideoTransportOverlay::scrubEditingChanged(bool editing) {
    if (onUserInteraction_)
        onUserInteraction_();
    isScrubbing_ = editing;
    if (!editing && displayDuration_ > 0) {
        displayCurrentTime_ = scrubTime_;
        if (player_) {
            player_->logFacadeCommand(QStringLiteral("seek"), PlaybackCommandSource::playerUI);
            player_->seek(scrubTime_);
        }
    }
    refreshTimeline();
}

void VideoTransportOverlay::togglePictureInPicture() {
    PictureInPictureController* controller = systemControls_.pictureInPictureController();
    if (!controller)
        return;
    if (controller->isPictureInPictureActive()) {
        controller->stopPictureInPicture();
        return;
    }
    if (!systemControls_.availability().pictureInPictureEnabled)
        return;
    systemControls_.setPictureInPictureStartPending(true);
    controller->startPictureInPicture();
}

void VideoTransportOverlay::openRouteMenu() {
    AudioRouteManager* routes = systemControls_.routes();
    if (!routes)
        return;
    if (routeMenu_)
        routeMenu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    routeMenu_ = menu;
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const auto entries = VideoTransportLogic::routeEntries(routes->outputDevices(), routes->chosenOutputDevice(),
                                                           routes->defaultOutputDeviceName());
    QPointer<AudioRouteManager> target(routes);
    for (const auto& entry : entries) {
        // A device's name comes from the sound server: no mnemonics in it.
        QString text = entry.description;
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setData(entry.name);
        group->addAction(action);
        const QString name = entry.name;
        connect(action, &QAction::triggered, this, [target, name] {
            if (target)
                target->setChosenOutputDevice(name);
        });
    }
    const QPoint below = route_->mapToGlobal(QPoint(0, route_->height()));
    const QPoint above = route_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height());
    // The bar lies along the bottom of the picture: open upwards when it can.
    menu->popup(above.y() >= 0 ? above : below);
}

// ---- state to controls ----

void VideoTransportOverlay::refreshTransport() {
    const bool seekable = canSeek();
    for (QAbstractButton* button : {back_, forward_}) {
        button->setEnabled(seekable);
        round(button)->setContentOpacity(seekable ? 1.0 : kDimmedOpacity);
    }
    auto* playPause = round(playPause_);
    playPause->setSymbol(VideoTransportLogic::playPauseSymbol(playbackState_));
    playPause->setLoading(playbackState_.kind() == PlaybackState::Case::loading);
    playPause->setEnabled(VideoTransportLogic::playPauseEnabled(playbackState_));
    playPause->setLabel(context_.text(VideoTransportLogic::playPauseLabelKey(playbackState_)));
}

void VideoTransportOverlay::refreshTimeline() {
    const double position = timelinePosition();
    elapsed_->setText(VideoTransportLogic::formatPlaybackTime(position));
    remaining_->setText(QLatin1Char('-') + VideoTransportLogic::formatPlaybackTime(
                                               VideoTransportLogic::remainingTime(displayDuration_, position)));
    slider_->setEnabled(canSeek());
    slider_->setRange(0, VideoTransportLogic::toSliderUnits(VideoTransportLogic::sliderMaximum(displayDuration_)));
    // While dragging, the thumb is where the hand put it.
    if (!isScrubbing_)
        slider_->setValue(VideoTransportLogic::toSliderUnits(position));
}

void VideoTransportOverlay::refreshSystem() {
    const VideoSystemControlAvailability availability = systemControls_.availability();
    route_->setEnabled(availability.airPlayEnabled);
    round(route_)->setContentOpacity(availability.airPlayEnabled ? 1.0 : kDimmedOpacity);

    const bool active = systemControls_.isPictureInPictureActive();
    auto* pip = round(pip_);
    pip->setSymbol(active ? QStringLiteral("pip.exit") : QStringLiteral("pip.enter"));
    pip->setLabel(context_.text(active ? QStringLiteral("ios.player.a11y.exitPictureInPicture")
                                       : QStringLiteral("ios.player.a11y.enterPictureInPicture")));
    pip->setEnabled(availability.pictureInPictureEnabled);
    pip->setContentOpacity(availability.pictureInPictureEnabled ? 1.0 : kDimmedOpacity);

    auto* fullScreen = round(fullScreen_);
    fullScreen->setSymbol(isFullScreen_ ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                        : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    fullScreen->setLabel(context_.text(isFullScreen_ ? QStringLiteral("ios.player.a11y.exitFullScreen")
                                                     : QStringLiteral("ios.player.a11y.enterFullScreen")));
}

// ---- layout ----

int VideoTransportOverlay::singleRowWidth(int timelineWidth) const {
    return transportGroup_->sizeHint().width() + timelineWidth + systemGroup_->sizeHint().width() + 2 * kSpacing +
           2 * kPaddingH;
}

bool VideoTransportOverlay::fitsSingleRow(int width) const { return width >= singleRowWidth(kTimelineMinimumWidth); }

void VideoTransportOverlay::arrange(bool twoRows) {
    twoRows_ = twoRows;
    for (QWidget* w : {transportGroup_, timelineGroup_, systemGroup_})
        grid_->removeWidget(w);
    if (twoRows) {
        // The timeline across the top; the buttons below, apart.
        grid_->addWidget(timelineGroup_, 0, 0, 1, 3, Qt::AlignVCenter);
        grid_->addWidget(transportGroup_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid_->addWidget(systemGroup_, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
        grid_->setColumnMinimumWidth(1, kSpacing);
    } else {
        grid_->addWidget(transportGroup_, 0, 0, Qt::AlignVCenter);
        grid_->addWidget(timelineGroup_, 0, 1, Qt::AlignVCenter);
        grid_->addWidget(systemGroup_, 0, 2, Qt::AlignVCenter);
        grid_->setColumnMinimumWidth(1, 0);
    }
    grid_->setColumnStretch(0, 0);
    grid_->setColumnStretch(1, 1);
    grid_->setColumnStretch(2, 0);
    updateGeometry();
}

int VideoTransportOverlay::heightForWidth(int width) const {
    const int transport = transportGroup_->sizeHint().height();
    const int timeline = timelineGroup_->sizeHint().height();
    const int system = systemGroup_->sizeHint().height();
    const int content = fitsSingleRow(width) ? std::max({transport, timeline, system})
                                             : timeline + kRowSpacing + std::max(transport, system);
    return std::max(kMinimumHeight, content + 2 * kPaddingV);
}

QSize VideoTransportOverlay::sizeHint() const {
    const int w = singleRowWidth(std::max(timelineGroup_->sizeHint().width(), kTimelineMinimumWidth));
    return {w, heightForWidth(w)};
}

QSize VideoTransportOverlay::minimumSizeHint() const {
    const int width = std::max(kTimelineMinimumWidth, transportGroup_->sizeHint().width() + 2 * kSpacing +
                                                          systemGroup_->sizeHint().width()) +
                      2 * kPaddingH;
    return {width, heightForWidth(width)};
}

void VideoTransportOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarBackground);
}

void VideoTransportOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool twoRows = !fitsSingleRow(width());
    if (twoRows != twoRows_)
        arrange(twoRows);
}

}  // namespace corvanel

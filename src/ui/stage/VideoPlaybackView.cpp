#include "ui/stage/VideoPlaybackView.h"

#include "platform/dispatch/Clock.h"
#include "playback/AudioRouteManager.h"
#include "playback/VideoPlaybackService.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerManager.h"
#include "player/PlayerRouteFollower.h"
#include "ui/kit/WindowControls.h"
#include "ui/stage/ChromeFade.h"
#include "ui/stage/PlaybackVisualChromeVisibility.h"
#include "ui/stage/PlayerVideoSurface.h"
#include "ui/stage/VideoSystemButtons.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"
#include "ui/stage/VideoTransportOverlay.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>

namespace corvanel {
namespace {

// Focus that arrived by Tab: a keyboard user is working in the view.
bool byKeyboard(const QFocusEvent& event) {
    return event.reason() == Qt::TabFocusReason || event.reason() == Qt::BacktabFocusReason;
}

// Someone is typing there: a picture that appears leaves the keys to it.
bool isBeingTypedIn(const QWidget* w) {
    return w && w->isVisible() &&
           (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            (qobject_cast<const QComboBox*>(w) && static_cast<const QComboBox*>(w)->isEditable()));
}

// The shade under the bar: clear at the top to black at 0.74, drawn from a
// picture made once per size (it is repainted with every video frame).
class VideoShade : public QWidget {
public:
    explicit VideoShade(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (picture_.size() != pixels) {
            picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            picture_.setDevicePixelRatio(dpr);
            picture_.fill(Qt::transparent);
            QPainter p(&picture_);
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, QColor(0, 0, 0, 0));
            gradient.setColorAt(1, QColor(0, 0, 0, int(0.74 * 255)));
            p.fillRect(rect(), gradient);
        }
        QPainter(this).drawImage(QPointF(0, 0), picture_);
    }

private:
    QImage picture_;
};

}  // namespace

VideoPlaybackView::VideoPlaybackView(const AppContext& context, QWidget* parent)
    : VideoPlaybackView(context, Parts{}, parent) {}

VideoPlaybackView::VideoPlaybackView(const AppContext& context, Parts parts, QWidget* parent)
    : QWidget(parent), context_(context), parts_(parts), chrome_(PlaybackVisualChromeVisibility::shared()) {
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    if (!parts_.systemControls)
        parts_.systemControls = &VideoSystemControlsCoordinator::shared();
    if (context.player) {
        if (!parts_.video)
            parts_.video = dynamic_cast<VideoPlaybackService*>(&context.player->backends().video());
        if (!parts_.routes)
            parts_.routes = dynamic_cast<AudioRouteManager*>(&context.player->routeFollower().monitor());
        if (!parts_.transport)
            parts_.transport = VideoTransportPlayer::of(*context.player);
    }

    surface_ = new PlayerVideoSurface(parts_.video, parts_.systemControls, this);
    shade_ = new VideoShade(this);
    overlay_ = new VideoTransportOverlay(
        context, parts_.transport, *parts_.systemControls, [this] { registerControlActivity(); },
        [this] {
            if (context_.windowManager)
                context_.windowManager->presentStageFullScreen();
        },
        this);
    // Pointer moves over the bar count as activity too.
    overlay_->setMouseTracking(true);
    overlay_->installEventFilter(this);
    for (QWidget* child : overlay_->findChildren<QWidget*>())
        child->installEventFilter(this);

    overlayFade_ = new ChromeFade(overlay_);
    overlayFade_->setBeforeHide([this] {
        // The focus leaves the bar for the picture itself, not by a Tab
        // (which would count as activity and bring the bar back).
        if (QWidget* focus = QApplication::focusWidget(); focus && overlay_->isAncestorOf(focus))
            setFocus(Qt::OtherFocusReason);
    });

    // Escape leaves full screen (the toggle in the bar does the same).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (isFullScreen_ && context_.windowManager)
            context_.windowManager->presentStageFullScreen();
    });

    connect(&chrome_, &PlaybackVisualChromeVisibility::isVisibleChanged, this,
            &VideoPlaybackView::applyControlsVisibility);
    if (context.windowManager)
        connect(context.windowManager, &WindowControls::windowFullScreenChanged, this,
                &VideoPlaybackView::syncFullScreenState);
    layoutChildren();
}

VideoPlaybackView::~VideoPlaybackView() {
    autoHide_.cancel();
    if (onScreen_) {
        chrome_.stopTracking();
        if (parts_.systemControls)
            parts_.systemControls->stopRouteDetection();
    }
}

bool VideoPlaybackView::controlsVisible() const { return isFullScreen_ ? chrome_.isVisible() : controlsAreVisible_; }

void VideoPlaybackView::registerControlActivity() {
    controlsAreVisible_ = true;
    ++controlActivityGeneration_;
    if (isFullScreen_)
        chrome_.registerActivity();
    scheduleAutoHide();
    applyControlsVisibility();
}

void VideoPlaybackView::scheduleAutoHide() {
    autoHide_.cancel();
    if (!onScreen_)
        return;
    const int generation = controlActivityGeneration_;
    autoHide_ = Clock::shared().schedule(kAutoHideDelay, this, [this, generation] {
        if (generation != controlActivityGeneration_ || isFullScreen_)
            return;
        // A keyboard user working in the bar keeps it: hiding would take the focus away.
        if (keyboardInBar_) {
            scheduleAutoHide();
            return;
        }
        controlsAreVisible_ = false;
        applyControlsVisibility();
    });
}

void VideoPlaybackView::handleHover() {
    if (!isFullScreen_)
        registerControlActivity();
}

void VideoPlaybackView::syncFullScreenState() {
    WindowControls* windows = context_.windowManager;
    isFullScreen_ = windows && windows->isStageWindowFullScreen();
    overlay_->systemButtons().setFullScreen(isFullScreen_);
    if (isFullScreen_) {
        chrome_.startTracking(windows->detachedWindow(LibrarySection::stage));
        // The keys (Escape, Space, the arrows) reach the picture in full screen.
        if (QWidget* focus = QApplication::focusWidget(); !focus || (focus != this && !isAncestorOf(focus)))
            setFocus(Qt::OtherFocusReason);
    } else {
        chrome_.stopTracking();
        controlsAreVisible_ = true;
        ++controlActivityGeneration_;
        scheduleAutoHide();
    }
    applyControlsVisibility();
}

void VideoPlaybackView::applyControlsVisibility() {
    const bool visible = controlsVisible();
    shade_->setVisible(visible);
    if (visible == shownControls_)
        return;
    shownControls_ = visible;
    overlayFade_->fadeTo(visible);
}

void VideoPlaybackView::layoutChildren() {
    const QRect all = rect();
    surface_->setGeometry(all);
    shade_->setGeometry(0, all.height() - kShadeHeight, all.width(), kShadeHeight);
    const int barHeight = overlay_->heightForWidth(all.width());
    overlay_->setGeometry(0, all.height() - barHeight, all.width(), barHeight);
    shade_->raise();
    overlay_->raise();
}

void VideoPlaybackView::resizeEvent(QResizeEvent*) { layoutChildren(); }

void VideoPlaybackView::showEvent(QShowEvent* event) {
    onScreen_ = true;
    // Shown by the program (the video opened), not the window coming back.
    if (!event->spontaneous())
        takeKeysUnlessTyping();
    if (parts_.systemControls) {
        parts_.systemControls->attachPlayer(parts_.video, parts_.routes);
        parts_.systemControls->setTransport(parts_.transport);
    }
    // Out of full screen this also starts the 3 s before the bar hides.
    syncFullScreenState();
}

void VideoPlaybackView::hideEvent(QHideEvent*) {
    onScreen_ = false;
    autoHide_.cancel();
    chrome_.stopTracking();
    if (parts_.systemControls)
        parts_.systemControls->stopRouteDetection();
}

void VideoPlaybackView::takeKeysUnlessTyping() {
    // A video that opens takes the keys (Space, the arrows) of its window,
    // unless the person is typing in a field of it.
    if (!isVisible())
        return;
    QWidget* focus = window()->focusWidget();
    if (focus && (focus == this || isAncestorOf(focus)))
        return;
    if (!isBeingTypedIn(focus)) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // The field may be on its way out with the section the video replaced:
    // once it is gone, the keys come here.
    connect(focus, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { takeKeysUnlessTyping(); }); });
}

void VideoPlaybackView::mousePressEvent(QMouseEvent* event) {
    // A click on the picture gives it the keys, wherever they were.
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void VideoPlaybackView::mouseMoveEvent(QMouseEvent*) { handleHover(); }

void VideoPlaybackView::enterEvent(QEnterEvent*) { handleHover(); }

void VideoPlaybackView::focusInEvent(QFocusEvent* event) {
    // Tabbing into the picture brings the bar back, so the next Tab reaches it.
    if (byKeyboard(*event))
        registerControlActivity();
}

bool VideoPlaybackView::focusNextPrevChild(bool next) {
    // Tab on the picture while the bar is hidden: the bar comes back first, so
    // the focus goes into it rather than past it.
    if (hasFocus() && !controlsVisible())
        registerControlActivity();
    return QWidget::focusNextPrevChild(next);
}

bool VideoPlaybackView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
            handleHover();
            break;
        case QEvent::FocusIn: {
            keyboardInBar_ = byKeyboard(*static_cast<QFocusEvent*>(event));
            if (keyboardInBar_)
                registerControlActivity();
            break;
        }
        case QEvent::FocusOut:
            keyboardInBar_ = false;
            break;
        case QEvent::LayoutRequest:
            if (watched == overlay_)
                layoutChildren();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvanel

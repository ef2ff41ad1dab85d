/*
 * Runs the small picture window and the controller that creates, feeds and ends it. The window
 * turns mouse and key input into moves, resizes or signals and leaves playback to others; the
 * controller passes those signals on and looks after the window's lifetime. An end by the user
 * travels from closeEvent through closedByUser to closeWindow, while a stop or a lost item calls
 * closeWindow directly. window_ marks an active picture and is cleared before the stop is
 * announced.
 */
#include "ui/stage/PictureInPictureWindow.h"

#include "model/CommonStringKey.h"
#include "playback/VideoPlaybackService.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/WindowSystem.h"
#include "ui/stage/PlayerVideoSurface.h"
#include "ui/stage/VideoTransportButtons.h"
#include "ui/stage/VideoTransportOverlay.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace corvanel {
namespace {

constexpr int kEdge = 6;  // the resize border, in pixels
constexpr int kCloseSize = 24;

class PictureCloseButton : public QAbstractButton {
public:
    explicit PictureCloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kCloseSize, kCloseSize);
        // Its own cursor, because a child without one takes over the resize cursor that the window
        // sets near its edges.
        setCursor(Qt::ArrowCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The disc gets darker for keyboard focus as well as for the mouse, so a Tab to the button
        // can be seen.
        p.setBrush(QColor(0, 0, 0, underMouse() || hasFocus() ? 200 : 140));
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
        const QSize icon(12, 12);
        const QImage glyph = SymbolIcons::image(QStringLiteral("xmark"), icon, Qt::white, devicePixelRatioF());
        p.drawImage(QRectF(QPointF((width() - icon.width()) / 2.0, (height() - icon.height()) / 2.0), QSizeF(icon)),
                    glyph);
    }
};

}  // namespace

PictureInPictureWindow::PictureInPictureWindow(VideoPlaybackService* player, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), player_(player) {
    // Closing must not delete the window: closeEvent tells the controller, which deletes it later
    // through dismiss.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Kavio"));
    // Without tracking, move events come only while a button is held, and the resize cursors would
    // not appear on hovering.
    setMouseTracking(true);
    setMinimumSize(160, 90);
    surface_ = new PlayerVideoSurface(player, nullptr, this);
    auto* close = new PictureCloseButton(this);
    close->setToolTip(localized(CommonStringKey::close));
    close->setAccessibleName(localized(CommonStringKey::close));
    close->hide();
    // this-> is needed because the local variable close hides the method of that name.
    connect(close, &QAbstractButton::clicked, this, [this] { this->close(); });
    closeButton_ = close;
    if (player) {
        connect(player, &VideoPlaybackService::presentationSizeChanged, this,
                [this](const QSize& size) { applyAspect(size); });
        // The signal reports only later changes, so a size that is already known is applied here.
        applyAspect(player->presentationSize());
    }
}

PictureInPictureWindow::~PictureInPictureWindow() = default;

void PictureInPictureWindow::placeInitially() {
    // An empty size is replaced by 16:9, which also keeps the division below from dividing by
    // zero.
    const QSize picture = player_ && !player_->presentationSize().isEmpty() ? player_->presentationSize()
                                                                            : QSize(16, 9);
    const int width = 320;
    // A 1920 × 1080 picture gives a height of 180. A 4:1 picture would give 80 and is raised to
    // 90, the window's minimum height.
    const int height = std::max(90, int(std::lround(double(width) * picture.height() / picture.width())));
    QRect area(0, 0, 1280, 800);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    const int margin = 24;
    // QRect's right() and bottom() are the last pixels inside the area. In the fallback area a 320
    // × 180 window therefore starts at 1279 - 320 - 24 = 935 and 799 - 180 - 24 = 595.
    setGeometry(area.right() - width - margin, area.bottom() - height - margin, width, height);
}

void PictureInPictureWindow::applyAspect(const QSize& size) {
    // An empty size has no usable ratio, so the window keeps the aspect it had.
    if (size.width() > 0 && size.height() > 0)
        WindowSystem::shared().setContentAspect(this, QSizeF(size));
}

void PictureInPictureWindow::resizeEvent(QResizeEvent*) {
    surface_->setGeometry(rect());
    closeButton_->move(width() - kCloseSize - 8, 8);
    // The surface covers the whole window, so the button has to lie above it to be seen and
    // clicked.
    closeButton_->raise();
}

void PictureInPictureWindow::dismiss() {
    // Hidden, not closed: no close event, so nothing is told.
    hide();
    deleteLater();
}

bool PictureInPictureWindow::event(QEvent* event) {
    // The close button has the focus after a Tab: the keys are still the picture's.
    if (event->type() == QEvent::ShortcutOverride) {
        if (const auto* key = static_cast<QKeyEvent*>(event); VideoTransportOverlay::isTransportKey(*key)) {
            // Accepting the override makes Qt deliver the key as a normal key press instead of
            // triggering a shortcut bound to it.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PictureInPictureWindow::keyPressEvent(QKeyEvent* event) {
    // Escape ends it as the close button does: the picture goes back to the stage.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close();
        return;
    }
    if (!VideoTransportOverlay::isTransportKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Space) {
        // A held Space toggles once, as its repeats are swallowed; held arrow keys go on skipping
        // with each repeat.
        if (!event->isAutoRepeat())
            Q_EMIT togglePlaybackRequested();
    } else {
        Q_EMIT skipRequested(event->key() == Qt::Key_Left ? -VideoTransportButtons::kSkipSeconds
                                                                  : VideoTransportButtons::kSkipSeconds);
    }
}

void PictureInPictureWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Both close() calls in this class end up here, and so does a close by the window manager.
    // dismiss only hides the window and so does not pass through.
    Q_EMIT closedByUser();
}

// Near a corner two edges are set together, which makes the resize diagonal. At a width of 320, x
// from 0 to 5 is the left edge and x from 314 on is the right one.
Qt::Edges PictureInPictureWindow::edgesAt(const QPoint& p) const {
    Qt::Edges edges;
    if (p.x() < kEdge)
        edges |= Qt::LeftEdge;
    if (p.x() >= width() - kEdge)
        edges |= Qt::RightEdge;
    if (p.y() < kEdge)
        edges |= Qt::TopEdge;
    if (p.y() >= height() - kEdge)
        edges |= Qt::BottomEdge;
    return edges;
}

void PictureInPictureWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !windowHandle())
        return;
    // A press on an edge goes to the window system as a resize, and drag_ never sees it, so one
    // press cannot start both.
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (edges)
        windowHandle()->startSystemResize(edges);
    else
        drag_.press(*event);
}

void PictureInPictureWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_.release(*event))
        QWidget::mouseReleaseEvent(event);
}

void PictureInPictureWindow::mouseMoveEvent(QMouseEvent* event) {
    // While the drag gesture takes the move, the cursor stays as it is.
    if (drag_.move(*event))
        return;
    const Qt::Edges e = edgesAt(event->position().toPoint());
    // Corners are tested before single edges, since a corner also satisfies the edge tests below.
    if ((e & Qt::LeftEdge && e & Qt::TopEdge) || (e & Qt::RightEdge && e & Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((e & Qt::RightEdge && e & Qt::TopEdge) || (e & Qt::LeftEdge && e & Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (e & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (e & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void PictureInPictureWindow::enterEvent(QEnterEvent*) { closeButton_->show(); }

void PictureInPictureWindow::leaveEvent(QEvent*) {
    // A focused button stays visible, so keyboard users do not lose sight of it when the mouse
    // leaves.
    if (!closeButton_->hasFocus())
        closeButton_->hide();
}

// ---------------------------------------------------------------- controller

PictureInPictureWindowController::PictureInPictureWindowController(PlayerVideoSurface* layer, QObject* parent)
    : PictureInPictureController(parent), layer_(layer), player_(layer ? layer->player() : nullptr) {
    if (player_) {
        connect(player_, &VideoPlaybackService::currentItemChanged, this, [this](bool hasItem) {
            // The item went away (stop, another track): the picture ends with it.
            if (!hasItem && window_)
                closeWindow(true);
            Q_EMIT pictureInPicturePossibleChanged(hasItem);
        });
    }
}

// No stop is announced while the controller is being destroyed.
PictureInPictureWindowController::~PictureInPictureWindowController() { closeWindow(false); }

bool PictureInPictureWindowController::isPictureInPicturePossible() const {
    return player_ && player_->hasCurrentItem();
}

void PictureInPictureWindowController::startPictureInPicture() {
    if (window_)
        return;
    if (!isPictureInPicturePossible() || !WindowSystem::shared().supportsWindowPlacement()) {
        // Queued, so the failure arrives after this call has returned, just as the success does
        // below.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT failedToStartPictureInPicture(QStringLiteral("Picture in picture is unavailable")); },
            Qt::QueuedConnection);
        return;
    }
    // The window has no parent; closeWindow gets rid of it through dismiss and its deleteLater.
    auto* window = new PictureInPictureWindow(player_);
    window_ = window;
    connect(window, &PictureInPictureWindow::closedByUser, this, [this] {
        if (window_)
            closeWindow(true);
    });
    connect(window, &PictureInPictureWindow::togglePlaybackRequested, this,
            &PictureInPictureController::togglePlaybackRequested);
    connect(window, &PictureInPictureWindow::skipRequested, this, &PictureInPictureController::skipRequested);
    window->placeInitially();
    window->show();
    WindowSystem::shared().setKeepAbove(window, true);
    // The picture shows the newest frame at once, not the next one.
    if (layer_)
        window->surface()->showFrame(layer_->frame());
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A stop may come before this queued call runs; with the window gone, no start is
            // announced.
            if (window_)
                Q_EMIT didStartPictureInPicture();
        },
        Qt::QueuedConnection);
}

void PictureInPictureWindowController::stopPictureInPicture() {
    if (window_)
        closeWindow(true);
}

void PictureInPictureWindowController::closeWindow(bool announce) {
    PictureInPictureWindow* window = window_;
    // Cleared first, so that listeners of the stop signal already find the picture inactive and
    // can start a new one. The local pointer keeps the old window for dismiss, whose deferred
    // deletion lets a running close event of that window finish.
    window_ = nullptr;
    if (window)
        window->dismiss();
    if (announce)
        Q_EMIT didStopPictureInPicture();
}

}  // namespace corvanel

#include "app/ManagedWindow.h"

#include "model/ColorHex.h"
#include "model/LocalizationManager.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/WindowSystem.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace corvanel {

// The 1 px border drawn over the content; it never takes the mouse.
class WindowBorderOverlay : public QWidget {
public:
    explicit WindowBorderOverlay(ManagedWindow* window) : QWidget(window), window_(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Where the line runs: along the edges and round the corners. The
    // overlay's mask, so that the window beneath is seen to lie uncovered
    // everywhere else.
    QRegion lineRegion() const {
        const int corner = int(std::ceil(window_->cornerRadius())) + 2;
        QRegion line = QRegion(rect()) - QRegion(rect().adjusted(2, 2, -2, -2));
        for (const QPoint& at : {QPoint(0, 0), QPoint(width() - corner, 0), QPoint(0, height() - corner),
                                 QPoint(width() - corner, height() - corner)})
            line += QRect(at, QSize(corner, corner));
        return line;
    }
    void updateMask() { setMask(lineRegion()); }

protected:
    void resizeEvent(QResizeEvent*) override { updateMask(); }
    void paintEvent(QPaintEvent* event) override {
        // A full-screen window has no edge to draw.
        if (!window_->borderColor().isValid() || window_->borderColor().alpha() == 0 || window_->isFullScreen())
            return;
        // Lying over the whole window, the overlay is asked to paint wherever
        // anything below it does (a spectrum, 30 times a second): only where
        // the line runs, along the edges and round the corners, is there
        // anything to draw.
        const QRegion shown = event->region() & lineRegion();
        if (shown.isEmpty())
            return;
        // The line is drawn once a size and colour and laid on from then on:
        // stroking the whole rounded rectangle for each repainted corner cost
        // as much as what was below it.
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        const double r = window_->cornerRadius();
        if (line_.size() != pixels || lineColor_ != window_->borderColor() || lineRadius_ != r) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter d(&image);
            d.setRenderHint(QPainter::Antialiasing);
            d.setPen(QPen(window_->borderColor(), 1.0));
            d.setBrush(Qt::NoBrush);
            d.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
            d.end();
            line_ = QPixmap::fromImage(image);
            lineColor_ = window_->borderColor();
            lineRadius_ = r;
        }
        QPainter painter(this);
        for (const QRect& piece : shown)
            painter.drawPixmap(piece, line_, QRectF(QRectF(piece).topLeft() * dpr, QSizeF(piece.size()) * dpr));
    }

private:
    ManagedWindow* window_;
    QPixmap line_;
    QColor lineColor_;
    double lineRadius_ = -1;
};

ManagedWindow::ManagedWindow(const WindowConfig& config, QWidget* parent)
    : QWidget(parent, Qt::Window), backgroundDrag_(this), identifier_(config.identifier), frameless_(!config.isTitled()) {
    setObjectName(config.identifier);
    if (config.titleKey.isEmpty()) {
        setWindowTitle(config.title);
    } else {
        auto& texts = LocalizationManager::shared();
        setWindowTitle(texts.localizedString(config.titleKey));
        connect(&texts, &LocalizationManager::currentLanguageChanged, this,
                [this, key = config.titleKey] { setWindowTitle(LocalizationManager::shared().localizedString(key)); });
    }
    if (frameless_) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        if (WindowSystem::shared().hasCompositor())
            setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    borderOverlay_ = new WindowBorderOverlay(this);
}

ManagedWindow::~ManagedWindow() = default;

void ManagedWindow::setContentWidget(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
    }
    borderOverlay_->raise();
}

void ManagedWindow::applyTheme(const AppTheme& theme) {
    background_ = colorFromHex(theme.backgroundHex);
    border_ = colorFromHex(theme.glassTintHex);
    border_.setAlphaF(isLightBackground(theme.backgroundHex) ? 0.32 : 0.15);
    if (documentWindow_)
        border_ = QColor();
    update();
    borderOverlay_->update();
}

void ManagedWindow::setClearBackground(bool clear) {
    clearBackground_ = clear;
    update();
}

void ManagedWindow::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    borderOverlay_->updateMask();
    updateShape();
    update();
}

void ManagedWindow::bringToFront() {
    show();
    raise();
    activateWindow();
}

void ManagedWindow::makeDocumentWindow() {
    documentWindow_ = true;
    cornerRadius_ = 0;
    border_ = QColor();
    background_ = palette().color(QPalette::Window);
    setAttribute(Qt::WA_TranslucentBackground, false);
    updateShape();
    update();
}

bool ManagedWindow::isMovePress(QWidget* window, QWidget* pressed) {
    auto* managed = qobject_cast<ManagedWindow*>(window);
    return managed && managed->movableByBackground_ && managed->frameless_ && pressed == window;
}

void ManagedWindow::paintEvent(QPaintEvent*) {
    if (clearBackground_ || !background_.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (cornerRadius_ > 0 && testAttribute(Qt::WA_TranslucentBackground) && !isFullScreen()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    } else {
        painter.fillRect(rect(), background_);
    }
}

void ManagedWindow::updateShape() {
    // Children paint square backgrounds: the mask cuts the corners of every
    // frameless window, with or without a compositor.
    // Full screen fills the screen to its square corners.
    if (!frameless_ || cornerRadius_ <= 0 || width() <= 0 || height() <= 0 || isFullScreen()) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ManagedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    borderOverlay_->setGeometry(rect());
    borderOverlay_->raise();
    updateShape();
    Q_EMIT resized(this);
}

void ManagedWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    Q_EMIT moved(this);
}

void ManagedWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Q_EMIT becameKey(this);
    if (event->type() == QEvent::WindowStateChange) {
        updateShape();
        borderOverlay_->update();
        update();
        Q_EMIT fullScreenChanged(this, isFullScreen());
    }
}

void ManagedWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT willClose(this);
    event->accept();
}

void ManagedWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && movableByBackground_ && frameless_ && !isFullScreen()) {
        // The press reached the window itself: no control took it.
        backgroundDrag_.press(*event);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ManagedWindow::mouseMoveEvent(QMouseEvent* event) {
    if (backgroundDrag_.move(*event, [this] { Q_EMIT backgroundDragStarted(this); })) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void ManagedWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (backgroundDrag_.release(*event)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ManagedWindow::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT contextMenuRequested(this, event->globalPos());
    event->accept();
}

}  // namespace corvanel

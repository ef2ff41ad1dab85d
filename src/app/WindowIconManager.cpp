/*
 * Turns a track's artwork into the application-wide window icon. updateWindowIcon decodes the
 * picture and passes it, or nothing, to scheduleIconUpdate, whose timer restarts on each request.
 * When it runs out, applyWindowIcon is posted to the event loop, draws the tile with
 * makeRoundedIcon or takes the default icon, and announces the result. currentArtwork_ remembers
 * which of the two is showing.
 */
#include "app/WindowIconManager.h"

#include "app/WindowGeometry.h"
#include "model/Track.h"
#include "platform/notify/Console.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace corvanel {

WindowIconManager::WindowIconManager(QObject* parent) : QObject(parent) {}

WindowIconManager::~WindowIconManager() { debounceTimer_.cancel(); }

WindowIconManager& WindowIconManager::shared() {
    // Owned by the application object, so the first call must come after that object is made, and
    // the reference must not be used once it is gone.
    static auto* manager = new WindowIconManager(qApp);
    return *manager;
}

QIcon WindowIconManager::applicationIcon() {
    // Looked up once; a later change of the icon theme is not picked up. The built-in picture
    // stands in when the theme has none.
    static const QIcon icon = [] {
        QIcon themed = QIcon::fromTheme(QStringLiteral("kavio"));
        if (!themed.isNull())
            return themed;
        return QIcon(QStringLiteral(":/kavio/kavio.svg"));
    }();
    return icon;
}

void WindowIconManager::updateWindowIcon(const std::shared_ptr<Track>& track) {
    if (!track || track->isDeleted() || !track->managedObjectContext()) {
        Console::print(
            QStringLiteral("⚠️ [WindowIconManager] Cannot update the window icon: track is deleted or invalid"));
        // An unusable track still sends a request, so the icon does not keep showing the previous
        // track's picture.
        scheduleIconUpdate(std::nullopt);
        return;
    }
    const QByteArray& data = track->artworkData();
    if (data.isEmpty()) {
        scheduleIconUpdate(std::nullopt);
        return;
    }
    const QImage image = QImage::fromData(data);
    // Data that cannot be decoded gives a null image and is treated like a track without artwork.
    scheduleIconUpdate(image.isNull() ? std::nullopt : std::optional<QImage>(image));
}

void WindowIconManager::scheduleIconUpdate(const std::optional<QImage>& image) {
    debounceTimer_.cancel();
    // The image is captured by value because the request outlives this call. Once the timer has
    // posted the second step, cancelling the timer no longer stops it; a newer request is then
    // applied after it.
    debounceTimer_ = Clock::shared().schedule(kDebounceDelay, this, [this, image] {
        QMetaObject::invokeMethod(
            this, [this, image] { applyWindowIcon(image); }, Qt::QueuedConnection);
    });
}

void WindowIconManager::applyWindowIcon(const std::optional<QImage>& image) {
    // The default is already showing: nothing is set, counted or announced. A request with an
    // image always goes on, even with the same picture.
    if (!image && !currentArtwork_)
        return;
    QIcon icon;
    if (image) {
        icon = QIcon(QPixmap::fromImage(makeRoundedIcon(*image)));
        currentArtwork_ = *image;
        Console::print(QStringLiteral("🎨 [WindowIconManager] Window icon updated with rounded artwork"));
    } else {
        icon = applicationIcon();
        currentArtwork_.reset();
        Console::print(QStringLiteral("🎨 [WindowIconManager] Window icon reset to default"));
    }
    QApplication::setWindowIcon(icon);
    ++applyCount_;
    Q_EMIT iconApplied(icon);
}

QImage WindowIconManager::makeRoundedIcon(const QImage& artwork) const {
    QImage canvas(kCoverSize, kCoverSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the border around the tile has to be cleared first.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(50, 50, 400, 400);
    QPainterPath path;
    path.addRoundedRect(square, 80, 80);
    // Saved here and restored after the artwork, so that the clip cuts the picture's overhang but
    // not the badge, whose lower right corner reaches outside the rounded corner.
    painter.save();
    painter.setClipPath(path);
    painter.drawImage(WindowGeometry::aspectFillRect(QSizeF(artwork.size()), square), artwork);
    painter.restore();
    const QIcon app = applicationIcon();
    if (!app.isNull()) {
        const QRectF badge = WindowGeometry::badgeRect(square);
        const QPixmap badgePixmap = app.pixmap(QSize(int(badge.width()), int(badge.height())));
        // A soft shadow under the badge: its mask, darkened and offset.
        QImage shadow = badgePixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter shade(&shadow);
        // SourceIn keeps the badge's alpha and replaces its colour, leaving a half-transparent
        // black silhouette.
        shade.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shade.fillRect(shadow.rect(), QColor(0, 0, 0, 128));
        // Painting on the shadow has to end before the image is drawn onto the canvas.
        shade.end();
        painter.drawImage(badge.translated(0, 2), shadow);
        painter.drawPixmap(badge.toRect(), badgePixmap);
    }
    return canvas;
}

}  // namespace corvanel

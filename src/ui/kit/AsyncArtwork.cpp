/*
 * Shows a cover from its bytes, going from key to cached pixmap to background decode. A cached
 * image is shown at once; otherwise the placeholder is painted until the coordinator answers with
 * a decoded image. A task number raised for new bytes tells a current answer from an outdated one.
 */
#include "ui/kit/AsyncArtwork.h"

#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkImageCache.h"
#include "ui/kit/ArtworkKeys.h"

#include <QCache>
#include <QPainter>

namespace corvanel {
namespace {

// Pixmaps made from cached images, so a cover converts once for every view.
QCache<QString, QPixmap>& pixmaps() {
    // Holds up to 24 pixmaps, since entries are inserted at the default cost of 1.
    static QCache<QString, QPixmap> cache(24);
    return cache;
}

}  // namespace

std::optional<QPixmap> AsyncArtwork::cachedPixmap(const QString& artworkKey, double maxPixelDimension) {
    const QString key = artworkPixelCacheKey(artworkKey, maxPixelDimension);
    // The image cache decides: once it has dropped the image, a pixmap still held here is not
    // used.
    auto image = ArtworkDecodeCoordinator::shared().cache().object(key);
    if (!image)
        return std::nullopt;
    if (QPixmap* hit = pixmaps().object(key); hit && hit->cacheKey() != 0 && hit->size() == image->size())
        return *hit;
    QPixmap pixmap = QPixmap::fromImage(*image);
    // The cache owns and may delete its copy; the caller gets a separate QPixmap that shares the
    // pixels.
    pixmaps().insert(key, new QPixmap(pixmap));
    return pixmap;
}

AsyncArtwork::AsyncArtwork(double maxPixelDimension, Content content, Placeholder placeholder, QWidget* parent)
    : QWidget(parent),
      maxPixelDimension_(maxPixelDimension),
      content_(std::move(content)),
      placeholder_(std::move(placeholder)) {}

void AsyncArtwork::setArtworkData(const std::optional<QByteArray>& data) {
    const std::optional<QString> key = artworkCacheKey(data, kPlayerArtworkNamespace);
    // key_ starts out empty, so without the task_ test a first call with no bytes would count as
    // unchanged.
    if (key == key_ && task_ != 0)
        return;  // the same picture: the running task goes on
    data_ = data;
    key_ = key;
    // Raised before the cache lookup, so that a decode still running for older bytes cannot
    // replace a cover found there.
    const quint64 task = ++task_;
    if (key) {
        if (auto cached = cachedPixmap(*key, maxPixelDimension_)) {
            resolvedImage_ = cached;
            update();
            return;
        }
    }
    resolvedImage_.reset();
    update();
    ArtworkDecodeCoordinator::shared().requestImage(data, key, maxPixelDimension_, this,
                                                    [this, task](const QImage& image) {
                                                        if (task != task_)
                                                            return;  // cancelled by newer bytes
                                                        if (image.isNull())
                                                            resolvedImage_.reset();
                                                        else
                                                            resolvedImage_ = QPixmap::fromImage(image);
                                                        update();
                                                    });
}

void AsyncArtwork::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (resolvedImage_ && content_)
        content_(p, rect(), *resolvedImage_);
    else if (placeholder_)
        placeholder_(p, rect());
}

}  // namespace corvanel

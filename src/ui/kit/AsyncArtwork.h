#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvanel {

// Shows cover bytes decoded off the main thread: the placeholder until the
// image is ready, then the content. A cover already in the cache shows at
// once with no placeholder frame. When the bytes change while a decode runs,
// the old answer is dropped. Each image becomes a pixmap once, not per paint.
class AsyncArtwork : public QWidget {
    Q_OBJECT
public:
    using Content = std::function<void(QPainter& painter, const QRectF& rect, const QPixmap& image)>;
    using Placeholder = std::function<void(QPainter& painter, const QRectF& rect)>;

    AsyncArtwork(double maxPixelDimension, Content content, Placeholder placeholder, QWidget* parent = nullptr);

    void setArtworkData(const std::optional<QByteArray>& data);
    const std::optional<QPixmap>& resolvedImage() const { return resolvedImage_; }
    // The cached pixmap of an artwork key at `maxPixelDimension`, if any.
    static std::optional<QPixmap> cachedPixmap(const QString& artworkKey, double maxPixelDimension);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double maxPixelDimension_;
    Content content_;
    Placeholder placeholder_;
    std::optional<QByteArray> data_;
    std::optional<QString> key_;
    quint64 task_ = 0;  // the running load; a newer one cancels it
    std::optional<QPixmap> resolvedImage_;
};

}  // namespace corvanel

#pragma once

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QTransform>
#include <functional>
#include <optional>

namespace corvanel {

// Qt's drop shadow, kept between paints: the blur is made again only when
// the widget's own picture or the shadow's settings change. A widget that
// lies under an animated one is repainted with it at every frame, and Qt's
// effect blurs afresh each time.
class CachedDropShadowEffect : public QGraphicsDropShadowEffect {
    Q_OBJECT
public:
    explicit CachedDropShadowEffect(QObject* parent = nullptr);

    // What the widget's picture depends on, when the widget can tell: while
    // it stays the same and the widget has not moved, the kept shadow and
    // picture are drawn without painting the widget again. Without it, the
    // widget is painted at every draw and its picture compared.
    void setPictureKey(std::function<QByteArray()> key) { pictureKey_ = std::move(key); }

    // A picture that only slides sideways under a fixed fade (a scrolling
    // line of text): an image shown at `at` and again `copyStep` further on
    // (0: once), both multiplied by `mask`, everything in the widget's device
    // pixels. Its shadow is made once for the image and each draw only lays
    // image and shadow at their place, so the widget is not painted at all.
    struct SlidingPicture {
        QImage image;  // device pixel ratio 1
        QPoint at;
        int copyStep = 0;
        QImage mask;  // the widget's size; its alpha multiplies the picture

        // Paints `image` at `at`, and again `copyStep` further on, into
        // `target`, multiplied by `mask`.
        static void lay(QImage& target, const QImage& image, QPoint at, int copyStep, const QImage& mask);
    };
    // While it gives a picture, that is what is drawn; otherwise the widget.
    void setSlidingPicture(std::function<std::optional<SlidingPicture>()> picture) {
        slidingPicture_ = std::move(picture);
    }

    // How many times the shadow has been made, and the widget painted for it
    // (tests and benchmarks).
    int shadowsMade() const { return shadowsMade_; }
    int picturesTaken() const { return picturesTaken_; }

    // While sliding, only the rows the shadow reaches beyond the widget: the
    // fade leaves nothing beyond its ends.
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    bool madeWithSettings() const;
    bool drawSliding(QPainter* painter, const SlidingPicture& picture);

    std::function<QByteArray()> pictureKey_;
    QByteArray madeKey_;
    QTransform madeTransform_;
    QPoint madeAt_;
    QImage source_;    // the widget's picture the shadow was made from
    QImage composed_;  // the shadow with the picture over it
    QColor madeColor_;
    double madeRadius_ = -1;
    QPointF madeOffset_;
    std::function<std::optional<SlidingPicture>()> slidingPicture_;
    qint64 slidingFrom_ = 0;  // the image the sliding shadow was made from
    QImage slidingComposed_;  // its shadow with the image over it, padded
    qint64 slidingMaskFrom_ = 0;
    QImage slidingMask_;   // the mask, padded
    QImage slidingFrame_;  // the last frame drawn
    int slidingPad_ = -1;
    int slidingInkTop_ = 0;  // the first and last rows of the composed image with anything in them
    int slidingInkBottom_ = -1;
    int slidingAtY_ = 0;  // where the image stood, and the widget's height, when last drawn
    int slidingHeight_ = 0;
    bool drewSliding_ = false;
    QColor slidingColor_;
    double slidingRadius_ = -1;
    QPointF slidingOffset_;
    int shadowsMade_ = 0;
    int picturesTaken_ = 0;
};

}  // namespace corvanel

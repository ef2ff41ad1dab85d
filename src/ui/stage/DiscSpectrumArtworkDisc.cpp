#include "ui/stage/DiscSpectrumArtworkDisc.h"

#include "ui/stage/StagePaintMath.h"
#include "platform/dispatch/SerialQueue.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/RowBands.h"
#include "ui/stage/StageThinStroke.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace corvanel {

namespace {

constexpr double kPi = 3.141592653589793;

using stagepaint::alpha;
using stagepaint::pictureRatio;
using stagepaint::clearPicture;

// The digest of the bytes seen last: a frame hands the same shared array
// again and again, so it is hashed once per new array. The array is held, so
// its storage cannot be freed and reused by another picture meanwhile.
quint64 digest(const QByteArray& bytes) {
    static QByteArray last;
    static quint64 lastDigest = 0;
    if (!last.isNull() && bytes.constData() == last.constData() && bytes.size() == last.size())
        return lastDigest;
    last = bytes;
    lastDigest = quint64(qHashBits(bytes.constData(), size_t(bytes.size()), 0x6B61766F));
    return lastDigest;
}

QImage circleMask(int side, double ratio) {
    QImage mask = clearPicture(QSize(side, side), ratio);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, side / ratio, side / ratio));
    return mask;
}

// The circle mask kept in `slot`, re-made only when its size or ratio changes.
const QImage& cachedCircle(QImage& slot, int side, double ratio) {
    if (slot.width() != side || slot.devicePixelRatio() != ratio)
        slot = circleMask(side, ratio);
    return slot;
}

}  // namespace

// What a queued decode shares with its disc: the key current now.
struct DiscSpectrumArtworkDisc::Shared {
    std::mutex lock;
    std::optional<QString> key;
};

DiscSpectrumArtworkDisc::DiscSpectrumArtworkDisc() : shared_(std::make_shared<Shared>()) {}
DiscSpectrumArtworkDisc::~DiscSpectrumArtworkDisc() = default;

SerialQueue& DiscSpectrumArtworkDisc::decodeQueue() {
    // Lives to the end of the process: a queue torn down after the
    // application object would wait on a thread that can no longer finish.
    static SerialQueue* queue = new SerialQueue(QString::fromLatin1(kDecodeQueueLabel));
    return *queue;
}

QString DiscSpectrumArtworkDisc::artworkKey(const StageTrackSnapshot& track) {
    QStringList parts;
    if (track.id)
        parts << track.id->toString(QUuid::WithoutBraces);
    if (track.objectURI)
        parts << *track.objectURI;
    if (track.artworkData)
        parts << QStringLiteral("artwork:%1:%2")
                     .arg(track.artworkData->size())
                     .arg(digest(*track.artworkData), 16, 16, QLatin1Char('0'));
    else
        parts << QStringLiteral("no-artwork");
    return parts.join(QLatin1Char('|'));
}

double DiscSpectrumArtworkDisc::playbackAngle(double t) {
    if (!std::isfinite(t) || t < 0)
        t = 0;
    return -2 * kPi * std::fmod(t, kSecondsPerTurn) / kSecondsPerTurn;
}

QImage DiscSpectrumArtworkDisc::decodeCover(const QByteArray& data, int pixels) {
    if (data.isEmpty() || pixels < 1)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    QSize source = reader.size();
    if (!source.isValid() || source.isEmpty())
        return {};
    // Orientations 5...8 swap the sides.
    const QImageIOHandler::Transformations t = reader.transformation();
    const bool swapped = t.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = swapped ? source.transposed() : source;
    // Fill the square: the shorter side becomes `pixels`.
    const double scale = std::min(1.0, double(pixels) / double(std::min(upright.width(), upright.height())));
    QSize scaled(std::max(1, int(std::lround(upright.width() * scale))),
                 std::max(1, int(std::lround(upright.height() * scale))));
    reader.setScaledSize(swapped ? scaled.transposed() : scaled);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int side = std::min(image.width(), image.height());
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side != pixels)
        square = square.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Clipped to the circle here, off the main thread.
    QImage round(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(square);
    p.drawEllipse(QRectF(0, 0, pixels, pixels));
    p.end();
    return round;
}

QList<double> DiscSpectrumArtworkDisc::grooveDiameters(double side) {
    return {0.68 * side, 0.82 * side, 0.94 * side};
}

double DiscSpectrumArtworkDisc::highlightInset(double side) { return std::max(0.028 * side, 1.0); }

double DiscSpectrumArtworkDisc::secondsPerPixel() const {
    return DiscRotation::secondsPerPixel(diameter_ / 2 * ratio_);
}

void DiscSpectrumArtworkDisc::update(const StageTrackSnapshot& track, double playbackTime, double diameter,
                                     const QColor& tint, const QColor& secondaryTint, bool reduceMotion,
                                     double devicePixelRatio, double now) {
    const double d = std::isfinite(diameter) ? std::clamp(diameter, 1.0, 4096.0) : 1.0;
    const double ratio = pictureRatio(devicePixelRatio);
    const QString key = artworkKey(track);
    const double previous = diameter_;
    diameter_ = d;
    tint_ = tint;
    secondaryTint_ = secondaryTint;
    if (!currentKey_ || *currentKey_ != key || std::abs(d - previous) > 0.5 || ratio != ratio_) {
        ratio_ = ratio;
        currentKey_ = key;
        {
            std::lock_guard guard(shared_->lock);
            shared_->key = key;
        }
        requestDecode(track.artworkData);
    }
    reduceMotion_ = reduceMotion;
    if (reduceMotion)
        rotation_.standAt(playbackAngle(playbackTime));
    else
        rotation_.start(now);  // a standing disc resumes from the angle it shows
}

void DiscSpectrumArtworkDisc::requestDecode(const std::optional<QByteArray>& data) {
    if (!data || data->isEmpty()) {
        cover_ = QImage();
        return;
    }
    ++decodesRequested_;
    const int pixels = std::max(1, int(std::ceil(diameter_ * ratio_)));
    const QString key = *currentKey_;
    const QByteArray bytes = *data;
    const std::weak_ptr<Shared> weak = shared_;
    // The main-thread side of the answer: the disc object itself may be gone.
    struct Target {
        DiscSpectrumArtworkDisc* disc;
    };
    auto target = std::make_shared<Target>(Target{this});
    const QColor tint = tint_, secondaryTint = secondaryTint_;
    const double ratio = ratio_;
    decodeQueue().async([weak, key, bytes, pixels, ratio, tint, secondaryTint, target] {
        {
            const auto shared = weak.lock();
            if (!shared)
                return;
            std::lock_guard guard(shared->lock);
            if (shared->key != key)
                return;  // stale before it started
        }
        QImage image = decodeCover(bytes, pixels);
        // The face too, in the colours of the request: the main thread only draws it.
        QImage face = composeFace(image, pixels, ratio, tint, secondaryTint);
        runOnMain([weak, key, image = std::move(image), face = std::move(face), pixels, ratio, tint, secondaryTint,
                   target]() mutable {
            const auto shared = weak.lock();
            if (!shared)
                return;
            {
                std::lock_guard guard(shared->lock);
                if (shared->key != key)
                    return;  // the artwork changed meanwhile
            }
            DiscSpectrumArtworkDisc* disc = target->disc;
            disc->cover_ = std::move(image);
            disc->face_ = std::move(face);
            disc->faceKey_ = faceKey(pixels, disc->cover_, tint, secondaryTint, ratio);
        });
    });
}

QString DiscSpectrumArtworkDisc::faceKey(int side, const QImage& cover, const QColor& tint,
                                        const QColor& secondaryTint, double ratio) {
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(side)
        .arg(cover.cacheKey())
        .arg(tint.rgba())
        .arg(secondaryTint.rgba())
        .arg(ratio);
}

QImage DiscSpectrumArtworkDisc::composeFace(const QImage& cover, int side, double ratio, const QColor& tint,
                                            const QColor& secondaryTint) {
    side = std::clamp(side, 1, 16384);
    ratio = pictureRatio(ratio);
    QImage face(side, side, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = side;
    // The gradient disc, then the cover, which the decoder already cut round
    // (no clip path: a masked clip makes every operation a slow one).
    QLinearGradient gradient(0, 0, s, s);
    gradient.setColorAt(0, QColor(0, 0, 0, int(0.9 * 255)));
    gradient.setColorAt(0.5, alpha(tint, 0.36));
    gradient.setColorAt(1, alpha(secondaryTint, 0.24));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(QRectF(0, 0, s, s));
    if (!cover.isNull()) {
        if (cover.width() == side && cover.height() == side)
            p.drawImage(0, 0, cover);
        else
            p.drawImage(QRectF(0, 0, s, s), cover);
    }
    // The grooves and the highlight by coverage: four big antialiased circle
    // strokes would cost their whole boxes.
    StageThinStroke rings;
    rings.reset(QSize(side, side));
    const auto circle = [s](double radius) {
        const int n = std::clamp(int(std::ceil(2 * kPi * radius / 3)), 24, 2048);
        QList<QPointF> points;
        points.reserve(n);
        for (int k = 0; k < n; ++k)
            points.append(QPointF(s / 2 + radius * std::cos(2 * kPi * k / n), s / 2 + radius * std::sin(2 * kPi * k / n)));
        return points;
    };
    for (double groove : grooveDiameters(s / ratio))
        rings.strokeClosed(circle(groove * ratio / 2), 0.8 * ratio, QColor(255, 255, 255, int(0.1 * 255)));
    const double inset = highlightInset(s / ratio) * ratio;
    rings.strokeClosed(circle(s / 2 - inset), 1.2 * ratio, alpha(secondaryTint, 0.24));
    p.drawImage(0, 0, rings.layer());
    p.end();
    face.setDevicePixelRatio(ratio);
    return face;
}

const QImage& DiscSpectrumArtworkDisc::face() const {
    const int side = std::max(1, int(std::ceil(diameter_ * ratio_)));
    const QString key = faceKey(side, cover_, tint_, secondaryTint_, ratio_);
    if (key == faceKey_ && !face_.isNull())
        return face_;
    // Only a change of colours (or the gradient disc) is composed here; a new
    // cover comes with its face from the decode queue.
    faceKey_ = key;
    face_ = composeFace(cover_, side, ratio_, tint_, secondaryTint_);
    return face_;
}

void DiscSpectrumArtworkDisc::paint(QPainter& painter, QPointF c, const StageRenderQuality& quality,
                                    double now) const {
    const double d = diameter_;
    if (!(d > 0))
        return;
    const double g = std::isfinite(quality.glowScale) ? std::clamp(quality.glowScale, 0.0, 4.0) : 0.0;
    const double ratio = ratio_;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The still parts (the backing circle with its coloured shadow, the hub
    // with its glow) are pictures made once per size, glow scale and colours
    // and put on in bands of rows; the turning face is blitted in bands too
    // (see RowBands).
    const double back = d + 10;
    const QImage& backing = stillPart(backImage_, backKey_, back, 18 * g * ratio / 2, alpha(tint_, 0.28), backMask_,
                                      [back](QPainter& p, QPointF m) {
                                          p.setPen(Qt::NoPen);
                                          p.setBrush(QColor(0, 0, 0, int(0.45 * 255)));
                                          p.drawEllipse(m, back / 2, back / 2);
                                      });
    RowBands::drawImage(painter, c - QPointF(backing.width(), backing.height()) / ratio / 2, backing);
    const QImage& turning = face();
    for (const QRectF& band : RowBands::bands(painter, QRectF(c.x() - d / 2, c.y() - d / 2, d, d))) {
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        painter.translate(c);
        painter.rotate(-rotation_.angleAt(now) * 180 / kPi);
        painter.setRenderHint(QPainter::Antialiasing, false);  // clear corners: one span a row
        painter.drawImage(QRectF(-d / 2, -d / 2, d, d), turning);
        painter.restore();
    }
    // The hub does not turn.
    const double hub = 0.25 * d;
    const QColor tint = tint_;
    const QImage& hubImage =
        stillPart(hubImage_, hubKey_, hub, 8 * g * ratio / 2, alpha(secondaryTint_, 0.32), hubMask_,
                  [hub, d, tint](QPainter& p, QPointF m) {
                      p.setPen(Qt::NoPen);
                      p.setBrush(QColor(0, 0, 0, int(0.58 * 255)));
                      p.drawEllipse(m, hub / 2, hub / 2);
                      p.setBrush(Qt::NoBrush);
                      p.setPen(QPen(QColor(255, 255, 255, int(0.2 * 255)), 0.8));
                      p.drawEllipse(m, hub / 2 - 0.4, hub / 2 - 0.4);
                      p.setPen(Qt::NoPen);
                      p.setBrush(alpha(tint, 0.92));
                      const double dot = std::max(0.055 * d, 6.0);
                      p.drawEllipse(m, dot / 2, dot / 2);
                  });
    RowBands::drawImage(painter, c - QPointF(hubImage.width(), hubImage.height()) / ratio / 2, hubImage);
    painter.restore();
}

const QImage& DiscSpectrumArtworkDisc::stillPart(QImage& image, QString& key, double side, double glowRadius,
                                                 const QColor& glowColour, QImage& mask,
                                                 const std::function<void(QPainter&, QPointF)>& draw) const {
    const double ratio = ratio_;
    const QString wanted = QStringLiteral("%1|%2|%3|%4|%5|%6")
                               .arg(side)
                               .arg(glowRadius)
                               .arg(glowColour.rgba())
                               .arg(tint_.rgba())
                               .arg(secondaryTint_.rgba())
                               .arg(ratio);
    if (wanted == key && !image.isNull())
        return image;
    key = wanted;
    const double pad = glowRadius > 0 ? GlowRenderer::margin(glowRadius * ratio) / ratio : 0.0;
    const double full = side + 2 * pad;
    const int px = std::clamp(int(std::ceil(full * ratio)), 1, 8192);
    image = clearPicture(QSize(px, px), ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF middle(px / ratio / 2, px / ratio / 2);
    if (glowRadius > 0) {
        // Blurred through the shared glow cache: another disc of this size blurs nothing.
        const QImage& circle = cachedCircle(mask, std::max(1, int(std::ceil(side * ratio))), ratio);
        const QImage glow = GlowRenderer::glow(QStringLiteral("disc-still|%1").arg(side), circle, glowRadius, glowColour);
        p.drawImage(middle - QPointF(glow.width(), glow.height()) / ratio / 2, glow);
    }
    draw(p, middle);
    p.end();
    return image;
}

}  // namespace corvanel

/*
 * Draws glowing discs from cached images and lays a blurred, brightening copy of a frame over a
 * painting. Sprites sit in a list ordered by last use, with an index from a rounded key to the
 * list position; the two must always change together. draw() repeats the key's rounding so that
 * the image lands at its own size. The bloom keeps nothing between calls: it shrinks the frame to
 * a quarter per side, blurs it three times and adds it to the target.
 */
#include "ui/stage/StageSprites.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

// Needed ahead of the clamps, since std::clamp passes NaN through and lround has no defined result
// for it.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Rounding to quarter pixels lets nearly equal radii share an image: 3.1 becomes 12 quarters,
// drawn as 3.0.
int quarterPixels(double radius) {
    return int(std::lround(std::clamp(finiteOr(radius, 0.0), 0.0, StageSprites::kMaximumRadius) * 4));
}

}  // namespace

QImage StageSprites::sprite(double coreRadius, double glowRadius, double glowAlpha, const QColor& colour,
                            double devicePixelRatio) {
    const double ratio = std::clamp(finiteOr(devicePixelRatio, 1.0), 0.25, 8.0);
    Key key{colour.rgba(), quarterPixels(coreRadius), quarterPixels(std::max(glowRadius, coreRadius)),
            int(std::lround(std::clamp(finiteOr(glowAlpha, 0.0), 0.0, 1.0) * 255)), int(std::lround(ratio * 4))};
    if (auto it = index_.find(key); it != index_.end()) {
        // splice moves the node to the front without copying it, and the iterators held in index_
        // stay valid.
        order_.splice(order_.begin(), order_, it.value());
        return order_.front().image;
    }
    const double core = key.core / 4.0;
    const double glow = key.glow / 4.0;
    // One extra pixel around the glow leaves room for its antialiased edge.
    const double half = glow + 1;
    const int side = std::max(1, int(std::ceil(2 * half * ratio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The side was rounded up, so the ratio is recomputed to keep the logical size at exactly 2 *
    // half. With half 4 and ratio 1.3, 10.4 becomes 11 pixels and the ratio 1.375.
    image.setDevicePixelRatio(side / (2 * half));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor c = colour;
        // The core is opaque and covers the glow beneath it; fading the whole sprite is left to
        // draw()'s opacity.
        c.setAlphaF(1);
        const QPointF centre(half, half);
        if (glow > core && key.alpha > 0) {
            QColor g = c;
            g.setAlphaF(key.alpha / 255.0);
            p.setBrush(g);
            p.drawEllipse(centre, glow, glow);
        }
        p.setBrush(c);
        p.drawEllipse(centre, core, core);
    }
    order_.push_front(Item{key, image});
    index_.insert(key, order_.begin());
    // The least recently used items are at the back. The index entry goes first, because its key
    // is read from the node about to be destroyed.
    while (int(order_.size()) > kCapacity) {
        index_.remove(order_.back().key);
        order_.pop_back();
    }
    return image;
}

void StageSprites::draw(QPainter& painter, const QPointF& centre, double coreRadius, double glowRadius,
                        double glowAlpha, const QColor& colour, double opacity, double devicePixelRatio) {
    // The negated comparisons also reject NaN for opacity and core radius.
    if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()) || !(opacity > 0) || !(coreRadius > 0))
        return;
    const QImage image = sprite(coreRadius, glowRadius, glowAlpha, colour, devicePixelRatio);
    const double half = std::clamp(std::max(glowRadius, coreRadius), 0.0, kMaximumRadius);
    // Must match the rounding and margin in sprite(), or the image would be rescaled. A glow of
    // 3.1 gives 3.0 + 1 = 4, a square of 8 by 8.
    const double drawn = std::round(half * 4) / 4 + 1;
    const double old = painter.opacity();
    // Multiplies the caller's opacity rather than replacing it, and puts it back after drawing.
    painter.setOpacity(old * std::min(opacity, 1.0));
    painter.drawImage(QRectF(centre.x() - drawn, centre.y() - drawn, 2 * drawn, 2 * drawn), image);
    painter.setOpacity(old);
}

void StageSprites::clear() {
    order_.clear();
    index_.clear();
}

namespace {

// One horizontal and one vertical box pass of radius r over premultiplied ARGB.
void boxPass(std::vector<quint32>& pixels, int w, int h, int r) {
    std::vector<quint32> out(pixels.size());
    const int span = 2 * r + 1;
    // sum / span as a multiply and shift: exact for sums up to 255 × 33.
    const quint64 inverse = ((quint64(1) << 24) + quint64(span) - 1) / quint64(span);
    // The inverse is rounded up so that full values survive the shift: with r = 1, a sum of 765
    // gives 255, not 254.
    const auto divided = [inverse](int sum) { return quint32((quint64(sum) * inverse) >> 24); };
    for (int pass = 0; pass < 2; ++pass) {
        const bool horizontal = pass == 0;
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        const int stride = horizontal ? 1 : w;
        for (int line = 0; line < lines; ++line) {
            const int base = horizontal ? line * w : line;
            int sum[4] = {0, 0, 0, 0};
            auto add = [&](int i, int sign) {
                // Pixels beyond the edge count as zero while the divisor stays the full span, so
                // borders fade out. With r = 1 and a row of 90s, the first pixel becomes 180 / 3 =
                // 60.
                if (i < 0 || i >= length)
                    return;
                const quint32 p = pixels[size_t(base + i * stride)];
                sum[0] += sign * int(p >> 24);
                sum[1] += sign * int((p >> 16) & 0xFF);
                sum[2] += sign * int((p >> 8) & 0xFF);
                sum[3] += sign * int(p & 0xFF);
            };
            for (int i = -r; i <= r; ++i)
                add(i, 1);
            // The window slides: after each write one pixel leaves the sum and one enters, so the
            // cost per pixel does not grow with r.
            for (int i = 0; i < length; ++i) {
                out[size_t(base + i * stride)] =
                    divided(sum[0]) << 24 | divided(sum[1]) << 16 | divided(sum[2]) << 8 | divided(sum[3]);
                add(i - r, -1);
                add(i + r + 1, 1);
            }
        }
        // The horizontal result becomes the vertical pass's input, and after the second swap
        // `pixels` holds the finished blur.
        pixels.swap(out);
    }
}

}  // namespace

QImage StageBloom::quarter(const QImage& frame, int radius) {
    if (frame.isNull())
        return {};
    const QImage source = frame.format() == QImage::Format_ARGB32_Premultiplied
                              ? frame
                              : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Integer division drops up to three columns or rows at the far edges: a width of 1923 gives
    // 480 and covers 1920. A side under 4 still gives one pixel, and only then is a block partial.
    const int w = std::max(1, source.width() / 4);
    const int h = std::max(1, source.height() / 4);
    std::vector<quint32> pixels(size_t(w) * size_t(h));
    const int sw = source.width();
    const int sh = source.height();
    // A 4 × 4 average per quarter pixel; whole blocks divide by shifting.
    for (int y = 0; y < h; ++y) {
        const int rows = std::min(4, sh - 4 * y);
        const quint32* line[4] = {};
        for (int dy = 0; dy < rows; ++dy)
            line[dy] = reinterpret_cast<const quint32*>(source.constScanLine(4 * y + dy));
        quint32* out = pixels.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int columns = std::min(4, sw - 4 * x);
            quint32 sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < rows; ++dy) {
                const quint32* row = line[dy] + 4 * x;
                for (int dx = 0; dx < columns; ++dx) {
                    const quint32 p = row[dx];
                    sum[0] += p >> 24;
                    sum[1] += (p >> 16) & 0xFF;
                    sum[2] += (p >> 8) & 0xFF;
                    sum[3] += p & 0xFF;
                }
            }
            const int n = std::max(rows * columns, 1);
            if (n == 16)
                out[x] = (sum[0] >> 4) << 24 | (sum[1] >> 4) << 16 | (sum[2] >> 4) << 8 | (sum[3] >> 4);
            else
                out[x] = (sum[0] / n) << 24 | (sum[1] / n) << 16 | (sum[2] / n) << 8 | (sum[3] / n);
        }
    }
    // The limit of 16 keeps the span at 33, the largest for which boxPass() divides exactly. The
    // radius counts quarter-size pixels, so 4 reaches 16 frame pixels per round.
    const int r = std::clamp(radius, 1, 16);
    // Repeated box blurs approach a Gaussian, which hides the square shape of a single one.
    for (int i = 0; i < 3; ++i)
        boxPass(pixels, w, h, r);
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + y * w, w, reinterpret_cast<quint32*>(result.scanLine(y)));
    return result;
}

void StageBloom::apply(QPainter& painter, const QImage& frame, const QRectF& target, int radius, double strength) {
    if (!(strength > 0))
        return;
    const QImage bloom = quarter(frame, radius);
    if (bloom.isNull())
        return;
    painter.save();
    // Smooth scaling keeps the enlarged quarter-size pixels from showing as blocks.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Plus adds the bloom to what is already painted, so it can brighten but not darken, and
    // transparent parts change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(std::min(strength, 1.0));
    painter.drawImage(target, bloom);
    painter.restore();
}

}  // namespace corvanel

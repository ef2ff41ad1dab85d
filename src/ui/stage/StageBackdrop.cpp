/*
 * Enlarges a small premultiplied picture into a kept full-size image and draws only the rectangles
 * that hold light. paint drives it: when the device size or the picture's cache key changes, it
 * takes the rectangles from litAreas and fills just those through scale; otherwise it goes
 * straight to the blits. Both helpers get their sample positions from tap, so the rectangles cover
 * what the scaling can light. The image, its key and its rectangles belong together: pixels
 * outside the rectangles are not written and must not be drawn.
 */
#include "ui/stage/StageBackdrop.h"

#include <QRectF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

// a + (b − a) · w / 256 on all four premultiplied channels at once (w in 0...256).
inline quint32 mix(quint32 a, quint32 b, quint32 w) {
    const quint32 v = 256 - w;
    // Two channels share each multiply: the mask leaves eight free bits above each one, and 255 ·
    // 256 = 65280 still fits in 16, so nothing carries into the neighbour. A weight of 256 gives b
    // exactly, 0 gives a.
    const quint32 rb = (((a & 0xff00ffu) * v + (b & 0xff00ffu) * w) >> 8) & 0xff00ffu;
    const quint32 ag = (((a >> 8) & 0xff00ffu) * v + ((b >> 8) & 0xff00ffu) * w) & 0xff00ff00u;
    return rb | ag;
}

struct Tap {
    int from;
    int to;
    quint32 weight;  // of `to`, 0...256
};

// Where device pixel i's centre falls in a picture of `source` pixels scaled to `target`.
Tap tap(int i, int source, int target) {
    // Pixel centres are mapped, not corners: with 4 pixels scaled to 16, i = 5 gives 5.5 / 4 − 0.5
    // = 0.875, so from 0, to 1, weight 224. i = 0 gives −0.375, which the clamp holds at the first
    // pixel.
    const double f = std::clamp((i + 0.5) * source / target - 0.5, 0.0, double(source - 1));
    const int from = int(f);
    return {from, std::min(from + 1, source - 1), quint32(std::lround((f - from) * 256))};
}

}  // namespace

void StageBackdrop::scale(const QImage& picture, double opacity, QImage& out, const QRect& area) {
    const QRect r = area.intersected(out.rect());
    // The rows of out are written as raw 32-bit premultiplied words, so another format is refused.
    if (r.isEmpty() || picture.isNull() || out.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width(), sh = source.height(), dw = out.width(), dh = out.height();
    // 256 stands for full opacity and leaves the picture's values unchanged; an opacity that is
    // not finite counts as 0.
    const quint32 alpha = quint32(std::lround(std::clamp(std::isfinite(opacity) ? opacity : 0.0, 0.0, 1.0) * 256));
    const int n = r.width();
    std::vector<Tap> columns(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        columns[size_t(i)] = tap(r.x() + i, sw, dw);

    // Two picture rows widened to the area, reused while the output moves down.
    std::vector<quint32> buffers[2] = {std::vector<quint32>(size_t(n)), std::vector<quint32>(size_t(n))};
    int held[2] = {-1, -1};
    // Returns picture row y widened, from a buffer if one holds it. Otherwise it overwrites the
    // buffer that does not hold `keep`, the other row this output line needs; without that,
    // fetching the lower row could destroy the upper one. Going from rows 3 and 4 to 4 and 5, row
    // 4 is reused and 5 replaces 3.
    const auto row = [&](int y, int keep) -> const quint32* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == y)
                return buffers[k].data();
        const int k = held[0] == keep ? 1 : 0;
        const auto* s = reinterpret_cast<const quint32*>(source.constScanLine(y));
        quint32* d = buffers[k].data();
        for (int i = 0; i < n; ++i) {
            const Tap& t = columns[size_t(i)];
            // Mixing from 0 scales alpha and colour alike, so the pixel stays premultiplied.
            d[i] = mix(0, mix(s[t.from], s[t.to], t.weight), alpha);
        }
        held[k] = y;
        return d;
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const Tap t = tap(y, sh, dh);
        const quint32* upper = row(t.from, t.to);
        const quint32* lower = row(t.to, t.from);
        // Byte by byte in 16 bits (255 · 256 fits), which the compiler turns
        // into wide multiplies; packed 32-bit lanes would not vectorize as well.
        auto* d = reinterpret_cast<uchar*>(reinterpret_cast<quint32*>(out.scanLine(y)) + r.x());
        const auto* a = reinterpret_cast<const uchar*>(upper);
        const auto* b = reinterpret_cast<const uchar*>(lower);
        const auto w = quint16(t.weight), v = quint16(256 - t.weight);
        for (int i = 0; i < 4 * n; ++i)
            d[i] = uchar(quint16(quint16(a[i] * v) + quint16(b[i] * w)) >> 8);
    }
}

QList<QRect> StageBackdrop::litAreas(const QImage& picture, QSize size) {
    QList<QRect> areas;
    if (picture.isNull() || size.isEmpty())
        return areas;
    const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
                              ? picture
                              : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width(), sh = source.height(), dw = size.width(), dh = size.height();
    // Dark gaps narrower than this (picture columns) are drawn through: a blit costs too.
    constexpr int kGap = 6;
    std::vector<uchar> lit(static_cast<size_t>(sw));
    for (int top = 0; top < dh; top += kBandRows) {
        const int bottom = std::min(top + kBandRows, dh) - 1;
        // tap never goes backwards as i grows, so these two ends enclose every picture row that
        // the band's device rows read.
        const int from = tap(top, sh, dh).from, to = tap(bottom, sh, dh).to;
        std::fill(lit.begin(), lit.end(), uchar(0));
        for (int y = from; y <= to; ++y) {
            const auto* s = reinterpret_cast<const quint32*>(source.constScanLine(y));
            for (int x = 0; x < sw; ++x)
                lit[size_t(x)] |= s[x] != 0;
        }
        for (int x = 0; x < sw;) {
            if (!lit[size_t(x)]) {
                ++x;
                continue;
            }
            const int first = x;
            int last = x;
            // The limit moves along with `last`: after a lit column 3, a lit column 9 joins the
            // run, while one at 10 starts the next.
            for (int k = x + 1; k < sw && k <= last + kGap; ++k)
                if (lit[size_t(k)])
                    last = k;
            x = last + 1;
            // Columns whose taps reach a lit picture column, and a pixel more.
            const int left = std::max(0, int(std::floor((first - 1) * double(dw) / sw - 0.5)) - 1);
            // With columns enlarged 4 times, lit column 10 gives 34 to 47, while the smoothing
            // reaches only 38 to 45.
            const int right = std::min(dw - 1, int(std::ceil((last + 1.5) * double(dw) / sw)) + 1);
            // Widened runs of one band may overlap or touch. They are joined, because a pixel
            // drawn twice would be blended twice.
            if (!areas.isEmpty() && areas.last().top() == top && areas.last().right() >= left - 1)
                areas.last().setRight(std::max(areas.last().right(), right));
            else if (left <= right)
                areas.append(QRect(QPoint(left, top), QPoint(right, bottom)));
        }
    }
    return areas;
}

void StageBackdrop::paint(QPainter& painter, const QRectF& target, const QImage& picture, double opacity,
                          double devicePixelRatio, QPainter::CompositionMode mode) const {
    // The negated comparisons also turn away NaN.
    if (picture.isNull() || !(target.width() > 0) || !(target.height() > 0) || !(opacity > 0))
        return;
    const double ratio = std::isfinite(devicePixelRatio) ? std::clamp(devicePixelRatio, 0.25, 8.0) : 1.0;
    // The cap comes before the rounding so that the sizes fit an int.
    const double width = std::min(target.width() * ratio, 1e6), height = std::min(target.height() * ratio, 1e6);
    const QSize size(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    opacity = std::min(opacity, 1.0);
    painter.save();
    painter.setCompositionMode(mode);
    // A picture this large goes through the painter's own scaling, and the kept copy is released
    // first.
    if (qint64(size.width()) * size.height() > kMaximumPixels) {
        clear();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(target, picture);
        painter.restore();
        return;
    }
    // The key changes when the picture is replaced or its pixels are modified; a new pixel ratio
    // shows up as a new size.
    if (full_.size() != size || pictureKey_ != picture.cacheKey()) {
        if (full_.size() != size)
            full_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        areas_ = litAreas(picture, size);
        for (const QRect& area : std::as_const(areas_))
            scale(picture, 1.0, full_, area);
        pictureKey_ = picture.cacheKey();
    }
    // The opacity at the blit (cheap there): a fading picture is scaled once.
    painter.setOpacity(painter.opacity() * opacity);
    // Device pixels back to logical units, taken from the rounded size so that the last column
    // ends exactly on the target's edge.
    const double sx = target.width() / size.width(), sy = target.height() / size.height();
    for (const QRect& a : std::as_const(areas_))
        painter.drawImage(QRectF(target.x() + a.x() * sx, target.y() + a.y() * sy, a.width() * sx, a.height() * sy),
                          full_, QRectF(a));
    painter.restore();
}

void StageBackdrop::clear() const {
    // Without an image the size no longer matches, so the next paint builds everything again.
    full_ = QImage();
    areas_.clear();
    pictureKey_ = 0;
}

}  // namespace corvanel

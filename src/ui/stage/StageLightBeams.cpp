/*
 * Draws light beams as soft triangles into a small picture and screens it over the scene through
 * the backdrop. paint decides whether the kept picture still serves, render builds a new one when
 * it does not, and the backdrop enlarges it. The picture is stored with the frame, size and pixel
 * ratio it was made from, and these must change together. An unchanged picture keeps its cache
 * key, which spares the backdrop its own scaling too.
 */
#include "ui/stage/StageLightBeams.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double clamp01(double v) { return std::clamp(finiteOr(v, 0.0), 0.0, 1.0); }

bool finitePoint(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// s + d − s·d on each premultiplied channel.
inline quint32 screen(quint32 s, quint32 d) {
    // Adding 127 rounds the division to the nearest value: 128 over 128 gives 256 − 64 = 192, and
    // 255 over anything stays 255, so no channel spills into the next.
    quint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const quint32 a = (s >> shift) & 0xff, b = (d >> shift) & 0xff;
        out |= (a + b - (a * b + 127) / 255) << shift;
    }
    return out;
}

// An edge as a half-plane in picture pixels: distance inside, positive.
struct Edge {
    // The normal has length 1, so at() measures in picture pixels, which the coverage sum relies
    // on.
    double nx = 0, ny = 0, c = 0;
    double at(double x, double y) const { return nx * x + ny * y + c; }
};

Edge edge(const QPointF& p, const QPointF& q, const QPointF& inside) {
    const double dx = q.x() - p.x(), dy = q.y() - p.y();
    const double length = std::hypot(dx, dy);
    Edge e;
    // Two equal points have no direction; render drops triangles without area before it gets here.
    if (!(length > 0))
        return e;
    e.nx = -dy / length;
    e.ny = dx / length;
    e.c = -(e.nx * p.x() + e.ny * p.y());
    // The third corner settles the sign, so the corners may come in either winding order.
    if (e.at(inside.x(), inside.y()) < 0) {
        e.nx = -e.nx;
        e.ny = -e.ny;
        e.c = -e.c;
    }
    return e;
}

}  // namespace

// Tells whether a new frame would look the same as this one. The alpha tolerance is about half of
// one 8-bit level. paint compares with the frame last rendered, not the last one seen, so a slow
// drift adds up until it triggers a new picture.
bool StageLightBeams::Frame::looksLike(const Frame& other, double devicePixelRatio) const {
    if (beams.size() != other.beams.size() || std::abs(wash - other.wash) >= 1.0 / 512)
        return false;
    const double ratio = std::clamp(finiteOr(devicePixelRatio, 1.0), 0.25, 8.0);
    const double step = 0.5 / ratio;  // half a device pixel
    const auto near = [step](const QPointF& a, const QPointF& b) {
        return std::abs(a.x() - b.x()) < step && std::abs(a.y() - b.y()) < step;
    };
    for (qsizetype i = 0; i < beams.size(); ++i) {
        const Beam& a = beams[i];
        const Beam& b = other.beams[i];
        if (a.colour != b.colour || std::abs(a.nearAlpha - b.nearAlpha) >= 1.0 / 512 ||
            std::abs(a.middleAlpha - b.middleAlpha) >= 1.0 / 512 || !near(a.apex, b.apex) || !near(a.left, b.left) ||
            !near(a.right, b.right) || !near(a.gradientEnd, b.gradientEnd))
            return false;
    }
    return true;
}

QImage StageLightBeams::render(const Frame& frame, const QSizeF& size, double devicePixelRatio) {
    const double ratio = std::clamp(finiteOr(devicePixelRatio, 1.0), 0.25, 4.0);
    const double width = std::clamp(finiteOr(size.width(), 0.0), 0.0, 8192.0);
    const double height = std::clamp(finiteOr(size.height(), 0.0), 0.0, 8192.0);
    // A quarter of the device size, never more than 640 × 480, as the curtain.
    const int w = std::clamp(int(std::ceil(width * ratio / 4)), 1, 640);
    const int h = std::clamp(int(std::ceil(height * ratio / 4)), 1, 480);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    if (!(width > 0) || !(height > 0))
        return image;
    // Each side has its own scale because the caps apply separately: 1920 × 1080 at ratio 2 asks
    // for 960 × 540 and gets 640 × 480, so kx is 1/3 and ky 4/9.
    const double kx = w / width, ky = h / height;
    const auto map = [kx, ky](const QPointF& p) { return QPointF(p.x() * kx, p.y() * ky); };

    for (const Beam& beam : frame.beams) {
        if (!finitePoint(beam.apex) || !finitePoint(beam.left) || !finitePoint(beam.right) ||
            !finitePoint(beam.gradientEnd))
            continue;
        const QPointF a = map(beam.apex), l = map(beam.left), r = map(beam.right);
        // Twice the signed area; a beam folded to a line has no inside and is skipped.
        const double area = (l.x() - a.x()) * (r.y() - a.y()) - (r.x() - a.x()) * (l.y() - a.y());
        if (!(std::abs(area) > 1e-9))
            continue;
        const Edge edges[3] = {edge(a, l, r), edge(l, r, a), edge(r, a, l)};
        // The gradient's position along its axis, in logical units, as a
        // linear function of the picture pixel.
        const double gx = beam.gradientEnd.x() - beam.apex.x(), gy = beam.gradientEnd.y() - beam.apex.y();
        const double g2 = gx * gx + gy * gy;
        if (!(g2 > 0))
            continue;
        // The projection is done in logical units, so unequal kx and ky do not tilt the gradient.
        // With the apex at 0, the end 100 units below and ky = 0.25, ty is 0.04, and picture row
        // 25 gives t = 1.
        const double tx = gx / (kx * g2), ty = gy / (ky * g2);
        const double t0 = -(beam.apex.x() * gx + beam.apex.y() * gy) / g2;
        const double nearAlpha = clamp01(beam.nearAlpha), middleAlpha = clamp01(beam.middleAlpha);
        const double colourAlpha = beam.colour.alphaF();
        const double red = beam.colour.redF(), green = beam.colour.greenF(), blue = beam.colour.blueF();

        const int left = std::max(0, int(std::floor(std::min({a.x(), l.x(), r.x()}))) - 1);
        const int right = std::min(w - 1, int(std::ceil(std::max({a.x(), l.x(), r.x()}))) + 1);
        const int top = std::max(0, int(std::floor(std::min({a.y(), l.y(), r.y()}))) - 1);
        const int bottom = std::min(h - 1, int(std::ceil(std::max({a.y(), l.y(), r.y()}))) + 1);
        for (int y = top; y <= bottom; ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            const double cy = y + 0.5;
            // The row's columns where every edge can still cover a little.
            double from = left, to = right;
            // Coverage reaches zero at x = −rest / nx − 0.5, since centres lie half a pixel on.
            // Both limits are moved one column further out, so rounding can only add columns, and
            // the coverage test below drops those. An edge with almost no nx takes in or rules out
            // the row as a whole.
            for (const Edge& e : edges) {
                const double rest = e.ny * cy + e.c + 0.5;  // coverage > 0 needs nx·x + rest > 0
                if (e.nx > 1e-12)
                    from = std::max(from, -rest / e.nx - 1.5);
                else if (e.nx < -1e-12)
                    to = std::min(to, -rest / e.nx + 0.5);
                else if (rest <= 0)
                    to = from - 1;
            }
            for (int x = std::max(left, int(std::floor(from))); x <= std::min(right, int(std::ceil(to))); ++x) {
                const double cx = x + 0.5;
                // Each edge's share of the pixel; together, the triangle's.
                double coverage = -2;
                // Well inside, the three shares are 1 each and leave 3 − 2 = 1; on the middle of
                // one edge they leave 0.5. Starting at −2 also takes the result below zero
                // outside.
                for (const Edge& e : edges)
                    coverage += std::clamp(0.5 + e.at(cx, cy), 0.0, 1.0);
                if (!(coverage > 0))
                    continue;
                const double t = std::clamp(t0 + tx * cx + ty * cy, 0.0, 1.0);
                // Two straight pieces meet at the middle: with 0.8 near and 0.3 in the middle, t =
                // 0.25 gives 0.55 and t = 0.75 gives 0.15. Past the gradient's end t is held at 1
                // and the beam is dark.
                const double ramp = t < 0.5 ? nearAlpha + (middleAlpha - nearAlpha) * 2 * t
                                            : middleAlpha * (1 - 2 * (t - 0.5));
                const double alpha = ramp * colourAlpha * coverage;
                if (!(alpha > 0))
                    continue;
                const auto byte = [](double v) { return quint32(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
                // The colours are multiplied by alpha before packing because the picture is
                // premultiplied and screen expects that.
                const quint32 s = byte(alpha) << 24 | byte(red * alpha) << 16 | byte(green * alpha) << 8 |
                                  byte(blue * alpha);
                row[x] = screen(s, row[x]);
            }
        }
    }
    const double wash = clamp01(frame.wash);
    if (wash > 0) {
        // The same value in all four channels is premultiplied white at that opacity. It also
        // reaches pixels no beam touched, so a visible wash makes the whole picture lit for the
        // backdrop.
        const quint32 v = quint32(wash * 255 + 0.5);
        const quint32 white = v << 24 | v << 16 | v << 8 | v;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = screen(white, row[x]);
        }
    }
    return image;
}

void StageLightBeams::paint(QPainter& painter, const QSizeF& size, const Frame& frame, double devicePixelRatio,
                            bool kept) const {
    const bool same = !picture_.isNull() && drawnSize_ == size && drawnRatio_ == devicePixelRatio;
    // A kept call ignores the given frame and shows the stored picture again. If the size or ratio
    // has changed there is nothing fitting to show, and the call goes on to render the frame.
    if (kept && same) {
        if (!drawn_.beams.isEmpty() || drawn_.wash > 0)
            backdrop_.paint(painter, QRectF(QPointF(), size), picture_, 1.0, devicePixelRatio,
                            QPainter::CompositionMode_Screen);
        return;
    }
    if (frame.beams.isEmpty() && !(frame.wash > 0))
        return;
    if (!same || !frame.looksLike(drawn_, devicePixelRatio)) {
        picture_ = render(frame, size, devicePixelRatio);
        drawn_ = frame;
        drawnSize_ = size;
        drawnRatio_ = devicePixelRatio;
    }
    backdrop_.paint(painter, QRectF(QPointF(), size), picture_, 1.0, devicePixelRatio,
                    QPainter::CompositionMode_Screen);
}

void StageLightBeams::clear() const {
    // A null picture is enough to force the next render, so the stored size and ratio can stay.
    picture_ = QImage();
    drawn_ = Frame();
    backdrop_.clear();
}

}  // namespace corvanel

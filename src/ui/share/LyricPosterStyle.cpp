/*
 * Derives an accent colour from a cover: the picture is shrunk to a few pixels, averaged with a
 * bias towards colourful ones, converted to hue, saturation and brightness, and adjusted into
 * fixed ranges.
 */
#include "ui/share/LyricPosterStyle.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {

LyricPosterStyle::HSB LyricPosterStyle::hsbComponents(double r, double g, double b) {
    HSB out;
    // Non-finite input gives all zeros. Black and greys also leave early below, which keeps both
    // divisions away from zero.
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
        return out;
    const double maximum = std::max({r, g, b});
    const double minimum = std::min({r, g, b});
    out.brightness = maximum;
    if (maximum <= 0)
        return out;
    const double d = maximum - minimum;
    if (d == 0)
        return out;
    out.saturation = d / maximum;
    double hue = 0;
    if (r == maximum)
        hue = (g - b) / d;
    else if (g == maximum)
        hue = (b - r) / d + 2;
    else
        hue = (r - g) / d + 4;
    hue /= 6;
    // Reds leaning to blue come out negative and wrap round: (1, 0, 0.5) gives -0.5 / 6 = -0.083,
    // then 0.917.
    if (hue < 0)
        hue += 1;
    out.hue = hue;
    return out;
}

std::optional<QColor> LyricPosterStyle::coverAccentColor(const QImage& cover) {
    if (cover.isNull() || cover.width() <= 0 || cover.height() <= 0)
        return std::nullopt;
    // Opaque black under the picture, as a bitmap without alpha would read it.
    QImage sample(12, 12, QImage::Format_RGB32);
    sample.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&sample);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 12, 12), cover);
    }
    double total = 0, sr = 0, sg = 0, sb = 0;
    for (int y = 0; y < 12; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(sample.constScanLine(y));
        for (int x = 0; x < 12; ++x) {
            const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            const double maximum = std::max({r, g, b});
            const double minimum = std::min({r, g, b});
            // Grey and black pixels weigh 0.25 and a fully saturated one 1.25, so it counts five
            // times as much.
            const double weight = maximum == 0 ? 0.25 : (maximum - minimum) / maximum + 0.25;
            total += weight;
            sr += weight * r;
            sg += weight * g;
            sb += weight * b;
        }
    }
    if (!(total > 0))
        return std::nullopt;
    HSB hsb = hsbComponents(sr / total / 255.0, sg / total / 255.0, sb / total / 255.0);
    // Saturation 0.3 becomes 0.405 and is raised to 0.45; below, brightness 0.9 becomes 0.972 and
    // is held at 0.92.
    hsb.saturation = std::clamp(hsb.saturation * 1.35, 0.45, 1.0);
    hsb.brightness = std::clamp(hsb.brightness * 1.08, 0.55, 0.92);
    return QColor::fromHsvF(float(hsb.hue), float(hsb.saturation), float(hsb.brightness), 1.0f);
}

}  // namespace corvanel

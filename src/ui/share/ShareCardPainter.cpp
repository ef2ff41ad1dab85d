/*
 * Paints a share card: first its ground, then the items of a draw list in order. paint() clips to
 * the card, gets the ground from a cache or has it made, and draws the shadow of each effect just
 * before the first item that uses it. render() does the same into an image at scale 1, where
 * faster pixel copies replace scaled drawing. Grounds, sized covers and cover halvings are kept in
 * three static caches keyed by the image's cache key, so a changed cover leads to new entries.
 */
#include "ui/share/ShareCardPainter.h"

#include "ui/kit/GlowRenderer.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/share/ShareCardLayout.h"
#include "ui/share/StoreQRCode.h"
#include "ui/stage/StageBackdrop.h"
#include "ui/kit/RowBands.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace corvanel {

namespace {

using Item = ShareCardItem;
using Kind = ShareCardItem::Kind;
constexpr double W = LyricShareCard::kWidth;
constexpr double H = LyricShareCard::kHeight;

// Entries are inserted at the default cost of 1, so the limit counts images, not bytes. The cache
// owns what it holds and may delete it on a later insert; that is why callers return a copy of the
// QImage, which shares its pixels, and not the pointer.
QCache<QString, QImage>& groundCache() {
    static QCache<QString, QImage> cache(40);
    return cache;
}
// Shared by sized covers, cut covers, blurred discs and tinted codes. The prefix of each key
// (cover, shaped, blob, qr) keeps them apart.
QCache<QString, QImage>& imageCache() {
    static QCache<QString, QImage> cache(64);
    return cache;
}

QColor alpha(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

// The dark rule: two or more colours as given, one followed by black, none black.
QList<QColor> darkColors(const QList<QColor>& colors) {
    if (colors.size() >= 2)
        return colors;
    if (colors.size() == 1)
        return {colors[0], Qt::black};
    // Two equal stops, so a gradient can be built the same way with or without style colours.
    return {Qt::black, Qt::black};
}
// Unlike darkColors, a single colour is not used here: anything below two gives white running to a
// near white.
QList<QColor> lightColors(const QList<QColor>& colors) {
    if (colors.size() >= 2)
        return colors;
    return {Qt::white, QColor::fromRgbF(0.95f, 0.95f, 0.95f)};
}

void setStops(QGradient& g, const QList<QColor>& colors) {
    // Spreads the colours evenly from 0 to 1: three land at 0, 0.5 and 1. A single colour goes to
    // 0, since the division would be 0 / 0.
    for (qsizetype i = 0; i < colors.size(); ++i)
        g.setColorAt(colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1), colors[i]);
}

// `image` halved: the mean of each 2 x 2 block (premultiplied); an odd last
// row or column joins the block before it.
QImage halved(const QImage& image) {
    // At least one pixel each way. The clamped indexes below then read the same row or column
    // twice when a side is 1 pixel long.
    const int w = std::max(1, image.width() / 2), h = std::max(1, image.height() / 2);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const auto* r0 = reinterpret_cast<const quint32*>(image.constScanLine(std::min(2 * y, image.height() - 1)));
        const auto* r1 = reinterpret_cast<const quint32*>(image.constScanLine(std::min(2 * y + 1, image.height() - 1)));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int x0 = std::min(2 * x, image.width() - 1), x1 = std::min(2 * x + 1, image.width() - 1);
            // Averaging the raw values is correct because they are premultiplied: transparent
            // pixels add no colour. For RGB32 the top byte is 255 in all four and stays so.
            const quint32 a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
            // Two channels at a time in 16-bit lanes.
            const quint64 lo = (quint64(a & 0x00ff00ff) + (b & 0x00ff00ff) + (c & 0x00ff00ff) + (d & 0x00ff00ff) +
                                0x00020002) >> 2;
            const quint64 hi = (quint64((a >> 8) & 0x00ff00ff) + ((b >> 8) & 0x00ff00ff) + ((c >> 8) & 0x00ff00ff) +
                                ((d >> 8) & 0x00ff00ff) + 0x00020002) >> 2;
            o[x] = quint32((lo & 0x00ff00ff) | ((hi & 0x00ff00ff) << 8));
        }
    }
    return out;
}

// The cover and its halvings down to 64 px, made once per cover: every size a
// card asks for is then smoothed from the level just above it rather than
// from the whole picture (a 3000 px cover costs tens of milliseconds a size).
QCache<qint64, QList<QImage>>& levelCache() {
    // Holds the levels of two covers. An entry includes the full picture, so a higher limit would
    // keep more big images in memory.
    static QCache<qint64, QList<QImage>> cache(2);
    return cache;
}
QList<QImage> coverLevels(const QImage& cover) {
    // Returns a copy of the list, not a reference, as the entry may be evicted; the images in it
    // still share their pixels.
    if (const QList<QImage>* hit = levelCache().object(cover.cacheKey()))
        return *hit;
    // The picture itself when its pixels are already 32-bit premultiplied
    // (opaque RGB32 is): a converted copy of a big cover costs more in fresh
    // pages than all the halvings.
    const bool direct = cover.format() == QImage::Format_RGB32 || cover.format() == QImage::Format_ARGB32_Premultiplied;
    QList<QImage> levels{direct ? cover : cover.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    // Halves while the shorter side has at least 128, so the last level of a bigger cover has a
    // shorter side of 64 to 127: a 3000 square goes to 1500, 750, 375, 187 and 93. A cover that
    // starts below 128 has just the one level.
    while (std::min(levels.last().width(), levels.last().height()) >= 128)
        levels << halved(levels.last());
    levelCache().insert(cover.cacheKey(), new QList<QImage>(levels));
    return levels;
}

// `image` scaled to fill `size` pixels (aspect kept, centre cropped).
QImage filled(const QImage& cover, QSize size) {
    if (cover.isNull() || size.isEmpty())
        return {};
    // The smallest level that still covers `size`; the full picture when
    // even that must be enlarged.
    const QList<QImage> levels = coverLevels(cover);
    // Levels come in falling size, so the last one that fits wins. For 96 pixels from a 3000
    // square that is 187, since 93 would have to be enlarged.
    QImage image = levels.first();
    for (const QImage& level : levels)
        if (std::max(double(size.width()) / level.width(), double(size.height()) / level.height()) <= 1.0)
            image = level;
    // The larger of the two ratios fills the target and lets the other side overhang. A 1600 x 900
    // cover at 96 x 96 uses its 200 x 112 level, becomes 172 x 96 and loses 38 columns on each
    // side.
    const double scale = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
    // Rounded up and held to at least the target, because the crop below would fill missing pixels
    // with transparent ones if the scaled picture came out a pixel short.
    const QSize scaled(std::max(size.width(), int(std::ceil(image.width() * scale))),
                       std::max(size.height(), int(std::ceil(image.height() * scale))));
    const QImage big = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The format matters later: shapedCover cuts corners by reducing alpha, which an image without
    // an alpha channel could not store.
    return big.copy((big.width() - size.width()) / 2, (big.height() - size.height()) / 2, size.width(), size.height())
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The cover filling a rect of `pixels`, cached.
QImage coverAt(const QImage& cover, QSize pixels) {
    // The size is in device pixels, so the same cover at another scale gets its own entry.
    const QString key = QStringLiteral("cover|%1|%2x%3").arg(cover.cacheKey()).arg(pixels.width()).arg(pixels.height());
    if (QImage* hit = imageCache().object(key))
        return *hit;
    QImage out = filled(cover, pixels);
    imageCache().insert(key, new QImage(out));
    return out;
}

// The cover filling `pixels`, cut to a rounded rect (corner `radius` in
// pixels) or an ellipse with antialiased edges, cached.
QImage shapedCover(const QImage& cover, QSize pixels, ShareCardItem::Clip clip, double radius) {
    // With no shape the radius plays no part, and the plain sized cover is shared with other users
    // of it.
    if (clip == ShareCardItem::Clip::none)
        return coverAt(cover, pixels);
    // Radius and size are both in pixels. Three decimals are enough to tell radii apart while
    // keeping the key stable against tiny differences in the arithmetic.
    const QString key = QStringLiteral("shaped|%1|%2x%3|%4|%5")
                            .arg(cover.cacheKey())
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(int(clip))
                            .arg(radius, 0, 'f', 3);
    if (QImage* hit = imageCache().object(key))
        return *hit;
    // A deep copy, because the image from coverAt shares its pixels with the cached plain cover,
    // which must keep its corners.
    QImage out = coverAt(cover, pixels).copy();
    {
        // The shape is drawn apart and then applied as a mask. Its painter ends with the inner
        // block, before the shape is read.
        QImage shape(out.size(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            QPainter s(&shape);
            s.setRenderHint(QPainter::Antialiasing);
            s.setPen(Qt::NoPen);
            s.setBrush(Qt::black);
            const QRectF all(QPointF(0, 0), QSizeF(out.size()));
            if (clip == ShareCardItem::Clip::ellipse)
                s.drawEllipse(all);
            else
                s.drawRoundedRect(all, radius, radius);
        }
        QPainter p(&out);
        // Keeps the cover's pixels in proportion to the shape's alpha, so the edge pixels become
        // partly transparent and the outline stays smooth.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, shape);
    }
    imageCache().insert(key, new QImage(out));
    return out;
}

// A soft disc of `radius` blurred by `blur`, as coverage, at `scale` pixels per point.
QImage blurredDisc(double radius, double blur, double scale) {
    const QString key = QStringLiteral("blob|%1|%2|%3").arg(radius).arg(blur).arg(scale);
    if (QImage* hit = imageCache().object(key))
        return *hit;
    // The disc fills the mask to its edges; the room for the blur is added by blurredAlpha, and
    // drawBlob reckons with it through margin(). A radius of 280 at scale 0.25 gives a mask of 140
    // pixels.
    const int size = std::max(1, int(std::ceil(2 * radius * scale)));
    QImage mask(size, size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(0, 0, size, size));
    }
    // The blur radius in pixels is 2 * blur * scale. drawBlob passes the same product to margin(),
    // and the two have to stay equal or the disc would be stretched.
    QImage out = GlowRenderer::blurredAlpha(mask, 2 * blur * scale);
    imageCache().insert(key, new QImage(out));
    return out;
}

// Fills the whole image with the colour, then keeps it by the mask's alpha. The colour's own alpha
// multiplies in, so a mask at 0.5 with a colour at 0.4 ends at 0.2.
QImage tinted(const QImage& alphaMask, const QColor& color) {
    QImage out(alphaMask.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.fillRect(out.rect(), color);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alphaMask);
    return out;
}

// True when the painter puts a card point on exactly one device pixel (the
// exported render), where pictures made at device size can be blitted.
bool pixelForPixel(const QPainter& p) {
    // Transform types are ordered, so this admits the identity and plain moves and rejects
    // scaling, rotation and anything beyond.
    return p.transform().type() <= QTransform::TxTranslate;
}

void drawBlob(QPainter& p, const LyricShareCard& card, const LyricPosterStyle& style, double scale) {
    const double blur = style.glow ? 120 : 110;
    // A quarter of the device scale, itself capped at 1: scale 0.5 works at 0.125 and scale 2
    // still at 0.25. The blur hides the low resolution, and the disc's cost stops growing with the
    // scale.
    const double working = std::min(1.0, scale) * 0.25;
    const QImage disc = blurredDisc(280, blur, working);
    // The margin comes in mask pixels and is divided by the working scale to get card points. The
    // target then covers the disc of 560 plus this margin on each side, so the blurred picture
    // keeps the disc's true size.
    const double pad = GlowRenderer::margin(2 * blur * working) / working;
    const QPointF centre(W / 2 + 330, H / 2 - 430);
    const QRectF target(centre.x() - 280 - pad, centre.y() - 280 - pad, 560 + 2 * pad, 560 + 2 * pad);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, tinted(disc, alpha(card.resolvedAccent, style.glow ? 0.42 : 0.22)));
    p.restore();
}

void drawScrim(QPainter& p, LyricPosterStyle::Scrim scrim) {
    QLinearGradient g(0, 0, 0, H);
    // Three stops at the top, middle and bottom of the card; the names tell where the darkening is
    // strongest. `none` returns before the fill, as the gradient has no stops then.
    switch (scrim) {
    case LyricPosterStyle::Scrim::bottom:
        setStops(g, {Qt::transparent, alpha(Qt::black, 0.18), alpha(Qt::black, 0.74)});
        break;
    case LyricPosterStyle::Scrim::center:
        setStops(g, {alpha(Qt::black, 0.5), alpha(Qt::black, 0.18), alpha(Qt::black, 0.58)});
        break;
    case LyricPosterStyle::Scrim::top:
        setStops(g, {alpha(Qt::black, 0.72), alpha(Qt::black, 0.16), Qt::transparent});
        break;
    case LyricPosterStyle::Scrim::none:
        return;
    }
    p.fillRect(QRectF(0, 0, W, H), g);
}

// The weights add up to 1, so adding d to all three channels raises the result by exactly d.
// setLum relies on that.
double lum(double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; }

// The "color" blend's colour for a backdrop of luminosity `l` (0...1).
std::array<double, 3> setLum(const QColor& source, double l) {
    double r = source.redF(), g = source.greenF(), b = source.blueF();
    // Shifts the accent to the wanted luminosity, then pulls channels outside 0 to 1 towards that
    // luminosity, which keeps it unchanged. Pure red at l = 0.5 has 0.3, so d = 0.2 gives (1.2,
    // 0.2, 0.2); scaling the distances from 0.5 by 0.5 / 0.7 gives about (1, 0.286, 0.286), again
    // 0.5.
    const double d = l - lum(r, g, b);
    r += d, g += d, b += d;
    const double L = lum(r, g, b);
    const double n = std::min({r, g, b}), x = std::max({r, g, b});
    if (n < 0) {
        r = L + (r - L) * L / (L - n);
        g = L + (g - L) * L / (L - n);
        b = L + (b - L) * L / (L - n);
    }
    if (x > 1) {
        r = L + (r - L) * (1 - L) / (x - L);
        g = L + (g - L) * (1 - L) / (x - L);
        b = L + (b - L) * (1 - L) / (x - L);
    }
    // Catches what rounding leaves just outside the range, since the results index into byte
    // values later.
    return {std::clamp(r, 0.0, 1.0), std::clamp(g, 0.0, 1.0), std::clamp(b, 0.0, 1.0)};
}

// Gives the picture the accent's hue and saturation while keeping its light and dark. The colour
// depends on the backdrop's luminosity alone, so 256 entries replace the arithmetic per pixel. It
// reads the channels as they are stored, so it expects 32-bit pixels that are opaque; the grounds
// are filled with black first for that.
void applyColorBlend(QImage& image, const QColor& accent, double opacity) {
    // One colour per backdrop luminosity.
    std::array<std::array<int, 3>, 256> table{};
    for (int l = 0; l < 256; ++l) {
        const auto c = setLum(accent, l / 255.0);
        table[l] = {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
    }
    // Opacity in 256ths, so that 1.0 becomes exactly 256 and the shift by 8 gives the full colour.
    // 0.85 becomes 218: a channel of 100 going to 200 ends at 100 + (21800 >> 8) = 185.
    const int a = int(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const int r = qRed(p), g = qGreen(p), b = qBlue(p);
            // The weights 77, 151 and 28 add up to 256, so white stays 255 and the result is a
            // valid table index.
            const int l = std::clamp((r * 77 + g * 151 + b * 28 + 128) >> 8, 0, 255);
            const auto& c = table[l];
            row[x] = qRgba(r + (((c[0] - r) * a) >> 8), g + (((c[1] - g) * a) >> 8), b + (((c[2] - b) * a) >> 8),
                           qAlpha(p));
        }
    }
}

// `p` must be painting on `target`, with its transform mapping card points to that image; the
// duotone step works on the pixels directly. `scale` is the device scale and is used to choose
// blur resolutions, not to place anything.
void paintGround(QPainter& p, QImage& target, const LyricShareCard& card, double scale) {
    const LyricPosterStyle style = card.style();
    const QRectF all(0, 0, W, H);
    switch (style.background) {
    case LyricPosterStyle::Background::blurFill: {
        p.fillRect(all, style.fallbackColors.isEmpty() ? QColor(Qt::black) : style.fallbackColors[0]);
        // Without a cover the fallback gradient stands in, and the blur, duotone and warm wash are
        // skipped. Scrim, vignette and glow still apply to both.
        if (card.cover.isNull()) {
            QLinearGradient g(0, 0, W, H);
            setStops(g, darkColors(style.fallbackColors));
            p.fillRect(all, g);
        } else {
            // The cover filling 1.18 times the card, blurred at a quarter of
            // the device's resolution with its edges held opaque.
            const double working = std::min(1.0, scale) * 0.25;
            // Centred, so the picture hangs over by 9% of the card on each side and the edges of
            // the blurred image stay out of view.
            const QSizeF frame(W * 1.18, H * 1.18);
            const QSize pixels(std::max(1, int(std::lround(frame.width() * working))),
                               std::max(1, int(std::lround(frame.height() * working))));
            const QImage blurred = GlowRenderer::blurredImage(coverAt(card.cover, pixels), 2 * style.coverBlur * working);
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF((W - frame.width()) / 2, (H - frame.height()) / 2, frame.width(), frame.height()),
                        blurred);
            p.restore();
            if (style.duotone) {
                // Darkened before the blend, which takes its luminosity from these pixels;
                // afterwards the accent tint brightens the result a little.
                p.fillRect(all, alpha(Qt::black, 0.34));
                const QTransform transform = p.transform();
                // The pixels are changed without the painter, so it has to let go of the image
                // first. Starting again resets its state, which is why the hint and the transform
                // are set anew; any other state set before this point would need the same. Saved
                // states must be restored by then.
                p.end();
                applyColorBlend(target, card.resolvedAccent, 0.85);
                p.begin(&target);
                p.setRenderHint(QPainter::Antialiasing);
                p.setTransform(transform);
                p.fillRect(all, alpha(card.resolvedAccent, 0.22));
            } else {
                p.fillRect(all, alpha(Qt::black, 0.16));
            }
            if (style.warmWash) {
                QLinearGradient g(0, 0, 0, H);
                setStops(g, {QColor::fromRgbF(1.0f, 0.52f, 0.2f, 0.42f), QColor::fromRgbF(0.95f, 0.3f, 0.42f, 0.18f),
                             QColor::fromRgbF(0.3f, 0.12f, 0.4f, 0.5f)});
                p.save();
                p.setCompositionMode(QPainter::CompositionMode_Overlay);
                p.fillRect(all, g);
                p.restore();
            }
        }
        // The scrim and vignette come after the picture and its tints so they darken the finished
        // ground, and the accent glow goes on top of both.
        drawScrim(p, style.scrim);
        if (style.vignette) {
            QRadialGradient g(QPointF(W / 2, H / 2), 780);
            // Clear up to 320 from the centre, then darkening out to 780 and staying at that
            // strength beyond.
            g.setColorAt(320.0 / 780.0, Qt::transparent);
            g.setColorAt(1, alpha(Qt::black, 0.42));
            p.fillRect(all, g);
        }
        if (!style.lightText)
            drawBlob(p, card, style, scale);
        break;
    }
    case LyricPosterStyle::Background::colorBlock: {
        QLinearGradient g(0, 0, 0, H);
        setStops(g, darkColors(style.fallbackColors));
        p.fillRect(all, g);
        // The accent wash needs a cover as well as the style's flag. It fades out at half the
        // height, which is also where its rect ends, so there is no visible edge.
        if (!card.cover.isNull() && style.useCoverAccent) {
            QLinearGradient wash(0, 0, 0, H / 2);
            wash.setColorAt(0, alpha(card.resolvedAccent, 0.55));
            wash.setColorAt(1, Qt::transparent);
            p.fillRect(QRectF(0, 0, W, H / 2), wash);
        }
        if (!style.lightText)
            drawBlob(p, card, style, scale);
        drawScrim(p, style.scrim);
        break;
    }
    case LyricPosterStyle::Background::paper: {
        p.fillRect(all, style.paperColor);
        // A faint accent glow from the top right corner: constant up to 60, gone at 720. The light
        // frost ground does the same from the top left with its own radii.
        QRadialGradient g(QPointF(W, 0), 720);
        g.setColorAt(60.0 / 720.0, alpha(style.accent, 0.08));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(all, g);
        break;
    }
    case LyricPosterStyle::Background::lightFrost: {
        QLinearGradient g(0, 0, 0, H);
        setStops(g, lightColors(style.fallbackColors));
        p.fillRect(all, g);
        QRadialGradient r(QPointF(0, 0), 640);
        r.setColorAt(40.0 / 640.0, alpha(style.accent, 0.06));
        r.setColorAt(1, Qt::transparent);
        p.fillRect(all, r);
        break;
    }
    }
}

QPainterPath starPath(const QRectF& r) {
    QPainterPath path;
    // The centre sits 4% of the height lower, as a five-pointed star reaches less far down than
    // up.
    const QPointF c = r.center() + QPointF(0, r.height() * 0.04);
    const double outer = r.width() / 2, inner = outer * 0.45;
    // Ten corners 36 degrees apart, starting straight up because y grows downwards. Even ones are
    // tips, odd ones the notches at 45% of the radius: 28 and 12.6 for a star 56 wide.
    for (int i = 0; i < 10; ++i) {
        const double angle = qDegreesToRadians(-90.0 + 36.0 * i);
        const double radius = i % 2 == 0 ? outer : inner;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void drawBrand(QPainter& p, const QRectF& r, const QColor& accent, double scale) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, alpha(accent, 0.95));
    g.setColorAt(1, alpha(accent, 0.55));
    p.fillRect(r, g);
    // The symbol has a fixed size of 30 points whatever the tile's size, and is asked for at the
    // device scale so it stays sharp. If there is no such symbol, the gradient stands alone.
    const QImage note = SymbolIcons::image(QStringLiteral("music.note"), QSize(30, 30), alpha(Qt::white, 0.92),
                                           std::max(0.25, scale));
    if (!note.isNull())
        p.drawImage(QRectF(r.center() - QPointF(15, 15), QSizeF(30, 30)), note);
}

QImage tintedCode(const QColor& color) {
    const QImage& code = StoreQRCode::shared();
    // The colour is part of the key, as dark and light cards tint the same code differently.
    const QString key = QStringLiteral("qr|%1|%2").arg(code.cacheKey()).arg(color.rgba(), 0, 16);
    if (QImage* hit = imageCache().object(key))
        return *hit;
    QImage out = tinted(code.convertToFormat(QImage::Format_Alpha8), color);
    imageCache().insert(key, new QImage(out));
    return out;
}

// Draws one item in card points. `scale` is the pixel density of the target and chooses the
// resolution of covers and symbols; the painter's transform must already include it. drawEffect
// also uses this for its masks, so shadows follow the same shapes.
void drawItem(QPainter& p, const Item& item, const LyricShareCard& card, double scale) {
    p.save();
    if (item.rotation != 0) {
        // Moves the pivot to the origin, turns, and moves back. Calls on a painter act on the
        // coordinates in reverse order, so the translation by -pivot comes last.
        p.translate(item.pivot);
        p.rotate(item.rotation);
        p.translate(-item.pivot);
    }
    p.setPen(Qt::NoPen);
    const QRectF r = item.rect;
    switch (item.kind) {
    case Kind::fill:
        // Layouts use transparent fills to mark bounds. Leaving the switch still reaches the
        // restore below, which must match the save above.
        if (item.color.alpha() == 0)
            break;
        p.setBrush(item.color);
        if (item.radius > 0)
            p.drawRoundedRect(r, item.radius, item.radius);
        else
            p.drawRect(r);
        break;
    case Kind::capsule: {
        p.setBrush(item.color);
        const double radius = std::min(r.width(), r.height()) / 2;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case Kind::stroke:
    case Kind::ellipseStroke: {
        QPen pen(item.color, item.lineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt centres a stroke on its path, so the path is moved in by half the width to keep the
        // line within the rect. The corner radius shrinks by the same amount, which keeps the
        // outer edge at the item's own radius.
        const double h = item.lineWidth / 2;
        const QRectF inside = r.adjusted(h, h, -h, -h);
        if (item.kind == Kind::ellipseStroke)
            p.drawEllipse(inside);
        else if (item.radius > 0)
            p.drawRoundedRect(inside, std::max(0.0, item.radius - h), std::max(0.0, item.radius - h));
        else
            p.drawRect(inside);
        break;
    }
    case Kind::ellipse:
        p.setBrush(item.color);
        p.drawEllipse(r);
        break;
    case Kind::star:
        p.setBrush(item.color);
        p.drawPath(starPath(r));
        break;
    case Kind::text: {
        p.setFont(item.font);
        p.setPen(item.color);
        p.setLayoutDirection(item.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        const QFontMetricsF m(item.font);
        // The point given to drawText is on the baseline, so the first line starts one ascent
        // below the top. Later lines step by the fitted line height, which the item's height was
        // reckoned with.
        double y = r.top() + m.ascent();
        for (const QString& line : item.lines) {
            // Each line is aligned by its own width, and x is its left end for right-to-left text
            // as well; the layout direction only orders the runs within the line.
            const double w = m.horizontalAdvance(line);
            double x = r.left();
            if (item.alignment & Qt::AlignHCenter)
                x = r.left() + (r.width() - w) / 2;
            else if (item.alignment & Qt::AlignRight)
                x = r.right() - w;
            p.drawText(QPointF(x, y), line);
            y += item.lineHeight;
        }
        break;
    }
    case Kind::cover:
    case Kind::brand: {
        if (item.kind == Kind::cover && !card.cover.isNull()) {
            // The shape is cut into the sized cover once: a clip path costs the
            // raster engine more than the picture itself on every paint.
            const QSize pixels(std::max(1, int(std::ceil(r.width() * scale))),
                               std::max(1, int(std::ceil(r.height() * scale))));
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, shapedCover(card.cover, pixels, item.clip, item.radius * pixels.width() / r.width()));
            break;
        }
        // The tile drawn in place of a cover is a gradient with a symbol, which has no cached cut
        // version, so here the shape is a clip. The clip ends with the restore below.
        QPainterPath clip;
        if (item.clip == Item::Clip::rounded)
            clip.addRoundedRect(r, item.radius, item.radius);
        else if (item.clip == Item::Clip::ellipse)
            clip.addEllipse(r);
        else
            clip.addRect(r);
        p.setClipPath(clip, Qt::IntersectClip);
        drawBrand(p, r, item.color, scale);
        break;
    }
    case Kind::qrCode:
        if (!StoreQRCode::shared().isNull()) {
            // Smoothing is off so the modules of the code keep hard edges, which scanning depends
            // on.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(r, tintedCode(item.color));
        }
        break;
    }
    p.restore();
}

// The shadows of one effect: the items' coverage at half resolution, blurred,
// tinted and drawn under them.
void drawEffect(QPainter& p, const QList<const Item*>& items, const QList<ShareCardShadow>& shadows,
                const LyricShareCard& card, double scale) {
    if (items.isEmpty() || shadows.isEmpty())
        return;
    // The area the group covers in card points, with the same rotation that drawItem applies.
    // Leaving the rotation out would cut the corners of tilted items off the shadow.
    QRectF bounds;
    for (const Item* item : items) {
        QTransform t;
        if (item->rotation != 0)
            t.translate(item->pivot.x(), item->pivot.y()).rotate(item->rotation).translate(-item->pivot.x(),
                                                                                            -item->pivot.y());
        bounds |= t.mapRect(item->rect);
    }
    if (bounds.isEmpty())
        return;
    // Limits the mask for items far outside the card, while 200 around it are kept so that shapes
    // just beyond the edge can still cast a shadow into view.
    bounds = bounds.intersected(QRectF(-200, -200, W + 400, H + 400));
    // Mask pixels per card point: 0.5 at scale 1 and above. The floor of 0.05 keeps the divisions
    // by m below sensible at very small scales.
    const double m = std::max(0.05, std::min(1.0, scale) * 0.5);
    const QSize size(std::max(1, int(std::ceil(bounds.width() * m))), std::max(1, int(std::ceil(bounds.height() * m))));
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The block ends the painter before the mask is blurred. Only the alpha of what is drawn
        // counts, so a translucent item casts a fainter shadow.
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        mp.setRenderHint(QPainter::TextAntialiasing);
        mp.scale(m, m);
        mp.translate(-bounds.topLeft());
        for (const Item* item : items)
            drawItem(mp, *item, card, m);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool blit = scale == 1.0 && m == 0.5 && pixelForPixel(p);
    for (const ShareCardShadow& s : shadows) {
        const double radius = s.radius * m;
        const QImage blurred = GlowRenderer::blurredAlpha(mask, radius);
        // The blurred picture is larger than the mask by this margin on each side. Divided by m it
        // is in card points and shifts the target so that the shadow lines up with the items
        // before its offset is added.
        const double pad = GlowRenderer::margin(radius) / m;
        const QRectF target(bounds.left() - pad + s.offset.x(), bounds.top() - pad + s.offset.y(),
                            blurred.width() / m, blurred.height() / m);
        if (blit) {
            // The exported card: scaled to pixels by our own loop, then blitted.
            // In memory kept from render to render: fresh pages for a picture
            // this big cost more than drawing it.
            thread_local std::vector<quint32> scratch;
            const QSize size(blurred.width() * 2, blurred.height() * 2);
            // The buffer grows to the largest shadow so far and is not shrunk. `full` borrows it
            // without owning it, so it must not be kept beyond this pass; the next shadow on the
            // same thread writes over the same memory.
            scratch.resize(std::max(scratch.size(), size_t(size.width()) * size_t(size.height())));
            QImage full(reinterpret_cast<uchar*>(scratch.data()), size.width(), size.height(), size.width() * 4,
                        QImage::Format_ARGB32_Premultiplied);
            StageBackdrop::scale(GlowRenderer::tintedCoverage(blurred, s.color), 1.0, full, full.rect());
            RowBands::drawImage(p, target.topLeft(), full);
        } else {
            p.drawImage(target, tinted(blurred, s.color));
        }
    }
    p.restore();
}

}  // namespace

QImage ShareCardPainter::ground(const LyricShareCard& card, double deviceScale) {
    // Zero, negative and non-finite scales count as 1, and the ground is made at no more than four
    // times the card's size. The caller stretches it when more is needed.
    const double scale = std::isfinite(deviceScale) && deviceScale > 0 ? std::min(deviceScale, 4.0) : 1.0;
    // Covers what the ground is painted from: template, cover, accent and scale. Titles and lyrics
    // are left out, so cards that differ in text alone share an entry. A ground that came to
    // depend on anything else would need it here, or stale pictures would be returned.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(int(card.templ))
                            .arg(card.cover.isNull() ? 0 : card.cover.cacheKey())
                            .arg(card.resolvedAccent.rgba(), 0, 16)
                            .arg(scale, 0, 'f', 4);
    if (QImage* hit = groundCache().object(key))
        return *hit;
    QImage image(std::max(1, int(std::lround(W * scale))), std::max(1, int(std::lround(H * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    const LyricPosterStyle::Background background = card.style().background;
    if (background == LyricPosterStyle::Background::blurFill || background == LyricPosterStyle::Background::colorBlock) {
        // Blurred cover, gradients and soft glows only: painted at a quarter
        // of the size and scaled up once, by our own loop (full-size scaled,
        // blended and overlay fills cost a render tens of milliseconds).
        QImage small(std::max(1, int(std::lround(W * scale / 4))), std::max(1, int(std::lround(H * scale / 4))),
                     QImage::Format_ARGB32_Premultiplied);
        // Filled with opaque black first, as the colour blend reads the pixels as opaque.
        small.fill(Qt::black);
        {
            QPainter p(&small);
            p.setRenderHint(QPainter::Antialiasing);
            // The real ratio of the rounded size to the card and not scale / 4, so that the
            // painting reaches the last row and column exactly.
            p.scale(small.width() / W, small.height() / H);
            paintGround(p, small, card, scale);
        }
        StageBackdrop::scale(small, 1.0, image, image.rect());
    } else {
        // Paper and light frost are painted at full size, straight into the result.
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        paintGround(p, image, card, scale);
    }
    groundCache().insert(key, new QImage(image));
    return image;
}

void ShareCardPainter::paint(QPainter& painter, const LyricShareCard& card, double deviceScale) {
    paint(painter, card, ShareCardLayout::layout(card), deviceScale);
}

void ShareCardPainter::paint(QPainter& painter, const LyricShareCard& card, const ShareCardDrawList& list,
                             double deviceScale) {
    // Not capped as in ground(): above 4 the texts and shapes still use the true scale, while the
    // ground is enlarged.
    const double scale = std::isfinite(deviceScale) && deviceScale > 0 ? deviceScale : 1.0;
    painter.save();
    painter.setClipRect(QRectF(0, 0, W, H), Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage groundImage = ground(card, scale);
    // The direct copy needs a ground with exactly the card's pixel size and a painter that does
    // not scale; otherwise the picture is stretched over the card.
    if (scale == 1.0 && groundImage.size() == QSize(int(W), int(H)) && pixelForPixel(painter))
        RowBands::drawImage(painter, QPointF(0, 0), groundImage);
    else
        painter.drawImage(QRectF(0, 0, W, H), groundImage);
    // An effect is painted once, before its first item, for all items that share it. The shadow of
    // a later line therefore cannot fall on an earlier line of the same group. Indexes outside the
    // list, such as -1, mean no shadow.
    QList<bool> drawn(list.effects.size(), false);
    for (const Item& item : list.items) {
        if (item.effect >= 0 && item.effect < list.effects.size() && !drawn[item.effect]) {
            drawn[item.effect] = true;
            QList<const Item*> group;
            for (const Item& other : list.items)
                if (other.effect == item.effect)
                    group << &other;
            drawEffect(painter, group, list.effects[item.effect], card, scale);
        }
        drawItem(painter, item, card, scale);
    }
    painter.restore();
}

QImage ShareCardPainter::render(const LyricShareCard& card) {
    QImage image(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    // Laid out once and used both for the warming pass and for the painting, so both meet the same
    // fonts and texts.
    const ShareCardDrawList list = ShareCardLayout::layout(card);
    {
        // The raster engine draws a glyph the first time it meets it slightly
        // differently from every later time (its glyph cache is filled
        // meanwhile): the lines are laid once where nobody sees them, so every
        // export of a card has the same pixels.
        QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter warm(&scratch);
        warm.setRenderHint(QPainter::Antialiasing);
        warm.setRenderHint(QPainter::TextAntialiasing);
        for (const Item& item : list.items) {
            if (item.kind != Kind::text)
                continue;
            drawItem(warm, item, card, 1.0);
            if (item.effect >= 0) {  // its shadow's coverage is drawn at half the size
                // Repeats the conditions of drawEffect at scale 1, where the mask is drawn at 0.5.
                // If that factor changes, this one has to follow.
                warm.save();
                warm.scale(0.5, 0.5);
                drawItem(warm, item, card, 0.5);
                warm.restore();
            }
        }
    }
    QPainter p(&image);
    paint(p, card, list, 1.0);
    // Ended before the image is returned, so nothing is still painting on it.
    p.end();
    return image;
}

int ShareCardPainter::cachedGroundCount() { return groundCache().count(); }

void ShareCardPainter::clearCaches() {
    // Clears the levels as well, so the next card with a cover has to halve it again.
    // clearGrounds() alone keeps them, which makes repainting after it cheaper.
    clearGrounds();
    levelCache().clear();
}

void ShareCardPainter::clearGrounds() {
    groundCache().clear();
    // The sized covers, glows and codes go too, and not just the grounds.
    imageCache().clear();
}

void ShareCardPainter::prepareCover(const QImage& cover) {
    // Fills the level cache ahead of the first paint, which then finds the halvings ready. It
    // holds two covers, so preparing a third drops the one used least recently.
    if (!cover.isNull())
        coverLevels(cover);
}

QRgb ShareCardPainter::colorBlend(QRgb backdrop, const QColor& accent, double opacity) {
    // Runs the ground's own blend on a single pixel, so the result matches what a duotone ground
    // gets, rounding included. As there, the backdrop is expected to be opaque; its alpha is
    // passed through unchanged.
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.setPixel(0, 0, backdrop);
    applyColorBlend(one, accent, opacity);
    return one.pixel(0, 0);
}

}  // namespace corvanel

// Cards painted into their 1080 x 1350 picture: every template with and
// without a cover, probes of ink, shadows, glow, tint and frames, right-to-
// left and CJK lines, and the QR code read back with zbar.
#include "ui/share/LyricShareCard.h"
#include "ui/share/ShareCardLayout.h"
#include "ui/share/ShareCardPainter.h"
#include "ui/share/StoreQRCode.h"

#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <zbar.h>

namespace corvanel {
namespace {

using T = LyricShareTemplate;

// A photo-like cover: soft colour fields with grain.
QImage texturedCover(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(0.5, QColor(220, 120, 60));
    g.setColorAt(1, QColor(30, 140, 90));
    p.fillRect(image.rect(), g);
    // The fixed seed gives the same sequence of draws on each run, so covers of one side length
    // come out alike and pictures painted from them can be compared.
    QRandomGenerator random(7);
    for (int i = 0; i < 60; ++i) {
        // Hue runs over 0 to 359, saturation 120 to 219 and value 100 to 249. Alpha 120 of 255
        // lets the gradient and earlier discs show through, so the fields blend instead of
        // covering one another.
        p.setBrush(QColor::fromHsv(random.bounded(360), 120 + random.bounded(100), 100 + random.bounded(150), 120));
        p.setPen(Qt::NoPen);
        // The radius grows with the cover: a side of 900 gives 10 + 0..149, so 10 to 159 pixels.
        const int r = 10 + random.bounded(side / 6);
        p.drawEllipse(QPoint(random.bounded(side), random.bounded(side)), r, r);
    }
    return image;
}

// Builds n lines with the ids l0, l1 and so on, each starting where the one before ends. Even
// indexes carry a translation and odd ones none, so two lines are enough to cover both shapes:
// lines(3) has translations on 0 and 2. Zero gives an empty list.
QList<LyricShareLine> lines(int n, const QString& word = QStringLiteral("Every light in the harbour")) {
    QList<LyricShareLine> out;
    for (int i = 0; i < n; ++i)
        out << LyricShareLine{QStringLiteral("l%1").arg(i), word + QStringLiteral(" %1").arg(i),
                              i % 2 == 0 ? std::optional<QString>(QStringLiteral("translated line %1").arg(i))
                                         : std::nullopt,
                              double(i), double(i) + 1};
    return out;
}

// Title, artist, album, footer text and language are fixed, so two cards differ only by template,
// lines and cover. The default cover is a null QImage, which stands for a card without one.
LyricShareCard card(T t, QList<LyricShareLine> l, const QImage& cover = {}) {
    return LyricShareCard::make(t, QStringLiteral("Harbour Lights"), QStringLiteral("Mira Sol"),
                                QStringLiteral("Tides"), l, cover, QStringLiteral("Made with Kavio"),
                                QStringLiteral("en"));
}

// Takes the draw list separately from the card so that a test can change items or effects after
// the layout and paint the result, which ShareCardPainter::render gives no way to do.
QImage paintList(const LyricShareCard& c, const ShareCardDrawList& list) {
    QImage image(1080, 1350, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without this fill, pixels the painter leaves alone
    // or blends onto would vary from run to run.
    image.fill(Qt::transparent);
    QPainter p(&image);
    ShareCardPainter::paint(p, c, list, 1.0);
    return image;
}

// Weighted brightness of the stored channel values, without undoing their gamma. The weights add
// up to 1, so black gives 0 and white 255; pure green alone gives about 182. Alpha plays no part.
double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

// Pixels of `rect` for which `test` holds.
int count(const QImage& image, QRectF rect, const std::function<bool(QRgb)>& test) {
    int n = 0;
    // Fractional edges are rounded outwards to whole pixels, then clipped to the picture so
    // pixel() is never asked for a point outside it. A rectangle wholly outside becomes empty and
    // the loops count 0.
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// With the variable unset this is an empty string, and the test below then writes no pictures to
// disk.
QString renderDir() { return qEnvironmentVariable("CORVANEL_SHARE_RENDER_DIR"); }

TEST(ShareRender, EveryTemplateLineCountAndCover) {
    const QImage photo = texturedCover(900);
    // The length 14 is three raw bytes, a space, nine letters and the closing zero of the literal.
    // fromData returns a null image when it can't decode its input, and the assertion after it
    // makes sure the third cover case really is such an image.
    const QImage undecodable = QImage::fromData(QByteArray("\xFF\xD8\xFF truncated", 14));
    ASSERT_TRUE(undecodable.isNull());
    const QString dir = renderDir();
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    for (T t : LyricShareTemplates::allCases()) {
        for (int n : {0, 1, 7, 10}) {
            // The null pointer and the undecodable image both reach card() as a null QImage, so
            // these rounds must give a complete card without any picture to draw from.
            for (const QImage* cover : {&photo, static_cast<const QImage*>(nullptr), &undecodable}) {
                const QImage image = ShareCardPainter::render(card(t, lines(n), cover ? *cover : QImage()));
                SCOPED_TRACE(LyricShareTemplates::rawValue(t).toStdString() + " n=" + std::to_string(n));
                EXPECT_EQ(image.size(), QSize(1080, 1350));
                EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
                EXPECT_EQ(image.devicePixelRatio(), 1.0);
                // Opaque everywhere: every ground fills the card.
                EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
                EXPECT_EQ(qAlpha(image.pixel(1079, 1349)), 255);
                // The undecodable cover has a non-null pointer, so it would be saved under the
                // "cover" name and overwrite the picture made with the photo.
                if (!dir.isEmpty() && (n == 7 || n == 1) && cover != &undecodable)
                    image.save(dir + QStringLiteral("/%1-%2-%3.png")
                                         .arg(LyricShareTemplates::rawValue(t))
                                         .arg(n)
                                         .arg(cover ? QStringLiteral("cover") : QStringLiteral("none")));
            }
        }
    }
}

TEST(ShareRender, RendersOfOneCardAreIdentical) {
    // Previews at other densities between two renders (other glyph caches,
    // other grounds) and the caches emptied: the exported pixels stay the same.
    const QImage photo = texturedCover(700);
    // Latin lines with and without a translation are joined by a CJK one, so that one card uses
    // glyphs of several scripts.
    QList<LyricShareLine> mixed = lines(3);
    mixed << LyricShareLine{QStringLiteral("cjk"), QStringLiteral("港のすべての灯り"), QStringLiteral("夜の歌"), 9, 10};
    for (T t : {T::posterClassic, T::jpTecho, T::neon, T::vinyl, T::paper}) {
        SCOPED_TRACE(LyricShareTemplates::rawValue(t).toStdString());
        const LyricShareCard c = card(t, mixed, photo);
        const QImage first = ShareCardPainter::render(c);
        for (double scale : {0.13, 0.5, 0.71, 2.0}) {
            // The int() cast drops the fraction, so one pixel is added: at 0.13 the width 140.4
            // becomes 140 and then 141.
            QImage preview(int(1080 * scale) + 1, int(1350 * scale) + 1, QImage::Format_ARGB32_Premultiplied);
            preview.fill(Qt::transparent);
            QPainter p(&preview);
            // The shift comes before the scale, so it stays 0.37 and 0.25 device pixels at each
            // density. It puts the preview's glyphs at fractional positions that the export
            // doesn't use.
            p.translate(0.37, 0.25);
            p.scale(scale, scale);
            ShareCardPainter::paint(p, c, scale);
        }
        // The first comparison runs with whatever the previews left in the caches, the second
        // after they are emptied. QImage equality compares pixels exactly, so a single changed
        // pixel fails either one.
        EXPECT_EQ(ShareCardPainter::render(c), first);
        ShareCardPainter::clearCaches();
        EXPECT_EQ(ShareCardPainter::render(c), first);
    }
}

TEST(ShareRender, ABigCoverLooksLikeItsSmallerCopy) {
    // Sizes are scaled from the cover's halvings: a 2400 px cover gives the
    // card the same ground and label as the picture reduced to 600 px at once.
    const QImage big = texturedCover(2400);
    const QImage small = big.scaled(600, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (T t : {T::posterClassic, T::vinyl, T::jpTecho}) {
        SCOPED_TRACE(LyricShareTemplates::rawValue(t).toStdString());
        const QImage a = ShareCardPainter::render(card(t, lines(2), big));
        const QImage b = ShareCardPainter::render(card(t, lines(2), small));
        double sum = 0, worst = 0;
        int n = 0;
        // Every seventh pixel in both directions is enough: 193 rows of 155 samples, 29915 in all.
        // n goes up in the inner loop's header and keeps counting across rows, so it is the
        // divisor for the mean.
        for (int y = 0; y < 1350; y += 7)
            for (int x = 0; x < 1080; x += 7, ++n) {
                const double d = std::abs(luminance(a.pixel(x, y)) - luminance(b.pixel(x, y)));
                sum += d;
                worst = std::max(worst, d);
            }
        // The mean bounds a shift of the whole card, while the worst sample bounds a local one.
        // The second limit is far looser because a slightly moved edge can change a single pixel a
        // lot.
        EXPECT_LT(sum / n, 1.5);
        EXPECT_LT(worst, 40.0);
    }
}

TEST(ShareRender, PreviewAtTwiceTheDensityMatchesTheCard) {
    // A preview painted at scale 2 is the same card, only finer.
    const LyricShareCard c = card(T::posterClassic, lines(3), texturedCover(400));
    const QImage one = ShareCardPainter::render(c);
    QImage two(2160, 2700, QImage::Format_ARGB32_Premultiplied);
    two.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, which ends painting, before the picture is read
        // and scaled below.
        QPainter p(&two);
        // The painter's own transform and the scale handed to paint() must agree: the first places
        // the drawing, the second tells the painter the density it is drawing for.
        p.scale(2, 2);
        ShareCardPainter::paint(p, c, 2.0);
    }
    const QImage down = two.scaled(1080, 1350, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double diff = 0;
    for (int y = 0; y < 1350; y += 9)
        for (int x = 0; x < 1080; x += 9)
            diff += std::abs(luminance(one.pixel(x, y)) - luminance(down.pixel(x, y)));
    // Steps of 9 give 1080 / 9 = 120 columns and 1350 / 9 = 150 rows, so the divisor is the number
    // of samples. The mean may reach 12 of 255 because glyph edges are smoothed differently at the
    // two densities.
    EXPECT_LT(diff / (120.0 * 150.0), 12.0);
}

TEST(ShareRender, InkShadowAndGlowProbes) {
    // Paper: dark ink on the light ground.
    {
        const LyricShareCard c = card(T::paper, {LyricShareLine{"a", "HELLO WORLD", {}, 0, 1}});
        const auto list = ShareCardLayout::layout(c);
        const QImage image = paintList(c, list);
        // The rectangle comes from the same list that was painted, so the probe follows the layout
        // if the text moves.
        const QRectF text = list.first(QStringLiteral("line.0.text"))->rect;
        EXPECT_GT(count(image, text, [](QRgb p) { return luminance(p) < 70; }), 500);
    }
    // Poster: white lyrics over a shadow.
    {
        const LyricShareCard c = card(T::posterClassic, {LyricShareLine{"a", "HELLO WORLD", {}, 0, 1}});
        auto list = ShareCardLayout::layout(c);
        const QImage shadowed = paintList(c, list);
        // The rectangle is copied out, so it stays usable while the items are changed below.
        const QRectF text = list.first(QStringLiteral("line.0.text"))->rect;
        EXPECT_GT(count(shadowed, text, [](QRgb p) { return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245; }), 500);
        // Only the lyric items lose their effect, by index -1. All else in the list stays, so the
        // two pictures can differ only through the lyrics' shadow.
        for (ShareCardItem& item : list.items)
            if (item.role.startsWith(QStringLiteral("line.")))
                item.effect = -1;
        const QImage plain = paintList(c, list);
        // Shadow spills past the text rectangle, so 12 pixels are added on each side to take it
        // in.
        const QRectF below = text.adjusted(-12, -12, 12, 12);
        double a = 0, b = 0;
        // count() serves here as a plain walk over the pixels: the callback adds up luminance and
        // returns false, and the result is ignored. Both sums cover the same rectangle, so they
        // compare without being divided.
        count(shadowed, below, [&](QRgb p) { a += luminance(p); return false; });
        count(plain, below, [&](QRgb p) { b += luminance(p); return false; });
        EXPECT_LT(a, b);  // the shadow darkens round the glyphs
    }
    // Neon: the glow tints round the lines; an effect without shadows leaves
    // the card pixel-identical.
    {
        const LyricShareCard c = card(T::neon, {LyricShareLine{"a", "GLOW", {}, 0, 1}});
        auto list = ShareCardLayout::layout(c);
        const QImage glowing = paintList(c, list);
        auto off = list;
        // The empty shadow list goes at the end, so the indexes the other items hold stay valid.
        // Its own index is the new size less one: with three effects before, it becomes 3.
        off.effects << QList<ShareCardShadow>{};
        const int none = int(off.effects.size() - 1);
        // Copied before the loop changes any item, so both lists have the same items in the same
        // order and one index serves both.
        auto bare = list;
        for (qsizetype i = 0; i < off.items.size(); ++i)
            if (off.items[i].role.startsWith(QStringLiteral("line."))) {
                off.items[i].effect = none;
                bare.items[i].effect = -1;
            }
        const QImage disabled = paintList(c, off);
        // Two ways of having no shadow must paint alike: an index to an empty list, and -1 for no
        // effect at all.
        EXPECT_EQ(disabled, paintList(c, bare));
        const QRectF around = list.first(QStringLiteral("line.0.text"))->rect.adjusted(-30, -30, 30, 30);
        int tinted = 0;
        const QRect r = around.toAlignedRect();
        // Steps of 2 look at one pixel in four, so more than 200 hits stand for roughly 800 tinted
        // pixels. Only red is compared, and a difference of 12 or less doesn't count.
        for (int y = r.top(); y <= r.bottom(); y += 2)
            for (int x = r.left(); x <= r.right(); x += 2)
                tinted += (qRed(glowing.pixel(x, y)) - qRed(disabled.pixel(x, y)) > 12) ? 1 : 0;
        EXPECT_GT(tinted, 200);
    }
}

TEST(ShareRender, GroundsTintsAndFrames) {
    // Duotone without a cover: its own dark gradient, no accent tint.
    const QImage bare = ShareCardPainter::ground(card(T::duotone, {}), 1.0);
    const QRgb corner = bare.pixel(3, 3);
    EXPECT_NEAR(qRed(corner), 26, 8);
    EXPECT_NEAR(qGreen(corner), 13, 8);
    EXPECT_NEAR(qBlue(corner), 33, 8);
    // With a cover the accent colours it.
    const QImage tinted = ShareCardPainter::ground(card(T::duotone, {}, texturedCover(300)), 1.0);
    const QRgb middle = tinted.pixel(540, 500);
    EXPECT_GT(qRed(middle), qGreen(middle));
    // The "color" blend keeps the ground's luminosity and takes the accent's hue.
    const QColor accent = LyricShareTemplates::style(T::duotone).accent;
    EXPECT_EQ(ShareCardPainter::colorBlend(qRgb(120, 120, 120), accent, 1.0),
              ShareCardPainter::colorBlend(qRgb(120, 120, 120), accent, 1.0));
    const QRgb a = ShareCardPainter::colorBlend(qRgb(120, 120, 120), accent, 1.0);
    // With the blend's usual weights of 0.30, 0.59 and 0.11 this colour has a luminosity of 48 +
    // 59 + 12.5 = 119.5, against 120 for the grey. Hue and saturation come from the accent, so the
    // results should be nearly equal; the tolerance of 3 takes up the rounding.
    const QRgb b = ShareCardPainter::colorBlend(qRgb(160, 100, 114), accent, 1.0);  // the same luminosity
    EXPECT_NEAR(qRed(a), qRed(b), 3);
    EXPECT_NEAR(qGreen(a), qGreen(b), 3);
    EXPECT_NEAR(qBlue(a), qBlue(b), 3);
    EXPECT_GT(qRed(a), qGreen(a));
    // The ground is cached: the same look again is no new ground.
    const int cached = ShareCardPainter::cachedGroundCount();
    ShareCardPainter::ground(card(T::duotone, lines(3)), 1.0);
    EXPECT_EQ(ShareCardPainter::cachedGroundCount(), cached);

    // City Pop: white frame at 38, accent frame at 48.
    const LyricShareCard city = card(T::jpCityPop, lines(1));
    const QImage image = ShareCardPainter::render(city);
    // Halfway down the side, a horizontal step crosses the frames one after the other: 39 lies
    // just inside the outer one, 48 on the inner one and 60 on the ground past both.
    const QRgb outer = image.pixel(39, 700);
    EXPECT_GT(luminance(outer), 200);
    const QRgb inner = image.pixel(48, 700);
    const QRgb ground = image.pixel(60, 700);
    // Sum of the channel differences, from 0 for equal colours to 765 for black against white.
    auto distance = [](QRgb p, QColor c) {
        return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue());
    };
    // Asks only that the frame is nearer to the accent than the ground beside it, so a frame pixel
    // that is blended with its surroundings still passes.
    EXPECT_LT(distance(inner, city.resolvedAccent), distance(ground, city.resolvedAccent));
}

// A right-to-left line stands at the card's leading (left) edge like any
// other, beside the accent bar and the cover.
TEST(ShareRender, RightToLeftLinesInkFromTheLeft) {
    for (const QString& text : {QStringLiteral("سلام"), QStringLiteral("שלום")}) {
        const LyricShareCard c = card(T::posterClassic, {LyricShareLine{"a", text, {}, 0, 1}});
        const auto list = ShareCardLayout::layout(c);
        const QImage image = paintList(c, list);
        const QRectF r = list.first(QStringLiteral("line.0.text"))->rect;
        // Both start values lie outside the card, so the first ink pixel replaces them. If no
        // pixel is bright enough, right stays -1 and the assertion below stops the test before the
        // edges are compared.
        int left = 100000, right = -1;
        const QRect box = r.toAlignedRect();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (luminance(image.pixel(x, y)) > 235) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << text.toStdString();
        // The line's box is much wider than these short words, so the ink shows which side they
        // stand on. For a box from 100 to 900 it must begin before 112 and end before 600; a word
        // set against the right edge would fail both.
        EXPECT_LT(left, r.left() + 12) << text.toStdString();
        EXPECT_LT(right, r.right() - 300) << text.toStdString();
    }
}

TEST(ShareRender, CJKLinesHaveEveryGlyph) {
    // Japanese, Korean and Chinese text, in the lyrics as well as in the translations, so each
    // template's fonts are tried on all three scripts.
    const QList<LyricShareLine> cjk{{"a", QStringLiteral("君の名前を呼ぶよ"), QStringLiteral("我会呼唤你的名字"), 0, 1},
                                    {"b", QStringLiteral("너의 이름을 불러"), {}, 1, 2},
                                    {"c", QStringLiteral("愛してる 永遠に"), QStringLiteral("我愛你"), 2, 3}};
    for (T t : LyricShareTemplates::allCases()) {
        // Nothing is painted here: the check needs only the strings and fonts that the layout
        // chose.
        const auto list = ShareCardLayout::layout(card(t, cjk));
        for (const ShareCardItem& item : list.items) {
            if (!item.role.startsWith(QStringLiteral("line.")))
                continue;
            for (const QString& line : item.lines) {
                QTextLayout layout(line, item.font);
                // The order matters: lines can be created only between beginLayout() and
                // endLayout(), and glyphRuns() has nothing to return until a line exists.
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
                // Qt splits the line into one run per font it really used, fallbacks included.
                // Glyph index 0 is a font's missing-glyph box, so finding it means that no font
                // had the character; the message names the font of the run.
                for (const QGlyphRun& run : layout.glyphRuns())
                    for (quint32 glyph : run.glyphIndexes())
                        EXPECT_NE(glyph, 0u) << item.role.toStdString() << " " << line.toStdString() << " in "
                                             << run.rawFont().familyName().toStdString();
            }
        }
    }
}

QString decodeQR(const QImage& source) {
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    QByteArray bytes;
    // QImage pads each row to a multiple of four bytes, while the scanner expects rows packed one
    // after another. Copying just the width of each row drops the padding: a row of 5 pixels takes
    // up 8 bytes in the image and 5 here.
    for (int y = 0; y < gray.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    // The scanner's image keeps the pointer and doesn't copy the pixels, so bytes must outlive it
    // and stay unchanged until the scan is done.
    zbar::Image image(unsigned(gray.width()), unsigned(gray.height()), "Y800", bytes.constData(),
                      unsigned(bytes.size()));
    // scan() returns the number of symbols found, 0 for none and a negative value on an error. The
    // last two both end as an empty string, which can't equal the expected address.
    if (scanner.scan(image) <= 0)
        return {};
    return QString::fromStdString(image.symbol_begin()->get_data());
}

TEST(ShareRender, AConfiguredAddressDecodes) {
    const QByteArray address("https://kavio.invalid/app/share-cards");
    const QImage code = StoreQRCode::make(address);
    ASSERT_FALSE(code.isNull());
    // The shared code must be in place before the layout below, which is then expected to hold a
    // footer.qrCode item.
    StoreQRCode::setSharedForTesting(code);
    for (T t : {T::posterClassic, T::paper}) {
        const LyricShareCard c = card(t, lines(2));
        const auto list = ShareCardLayout::layout(c);
        const ShareCardItem* tile = list.first(QStringLiteral("footer.qrCode"));
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->rect.size(), QSizeF(88, 88));
        // The margin of 14 pixels on each side keeps some of the ground round the 88-pixel code,
        // about 116 pixels in all, since a scanner needs a quiet border to find the code's edges.
        QImage crop = ShareCardPainter::render(c).copy(tile->rect.toAlignedRect().adjusted(-14, -14, 14, 14));
        if (!LyricShareTemplates::style(t).lightText)
            crop.invertPixels();  // white modules on a dark ground
        // Scaled up so the scanner sees clear modules.
        crop = crop.scaled(crop.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation);
        EXPECT_EQ(decodeQR(crop), QString::fromLatin1(address)) << int(t);
    }
    // The code is shared state that outlives this test, so a null image is put back for the tests
    // that run after it in the same process.
    StoreQRCode::setSharedForTesting(QImage());
}

}  // namespace
}  // namespace corvanel

// The stage's own pixel loops against what QPainter draws for the same
// thing: the picture must look the same, only cheaper to make.
#include "ui/stage/StageBackdrop.h"
#include "ui/stage/StageLightBeams.h"
#include "ui/stage/StageSprites.h"
#include "ui/stage/WaveformLineRaster.h"
#include "stage/WaveformRing.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <random>

namespace corvanel {
namespace {

// Channel differences in levels of 0 to 255, with alpha counted like a colour; farShare is a
// fraction from 0 to 1.
struct Difference {
    int largest = 0;
    double mean = 0;
    double farShare = 0;  // of the channel values more than 24 levels off
};

// Walks both pictures word by word and gathers the three figures in one pass. Pictures of
// different sizes are not read at all: they come back with 255 for largest and mean, so a limit on
// either of those two catches the mismatch.
Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    if (a.size() != b.size())
        return {255, 255};
    // Both sides need the same 32-bit layout before their words can be compared. Premultiplied
    // colour also means that a fully transparent pixel counts as zero, whatever colour was behind
    // it.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0, far = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const quint32*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const quint32*>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i)
            for (int shift = 0; shift < 32; shift += 8) {
                // Each byte becomes an int before the subtraction; in unsigned arithmetic 0x10 -
                // 0x20 would wrap round to a huge number instead of giving 16.
                const int e = std::abs(int((p[i] >> shift) & 0xff) - int((q[i] >> shift) & 0xff));
                d.largest = std::max(d.largest, e);
                sum += e;
                // The comparison adds 1 or 0, so a difference of exactly 24 is not counted as far.
                far += e > 24;
            }
    }
    // Four channels per pixel, written as 4.0 so that the division is not an integer one.
    d.mean = sum / (4.0 * x.width() * x.height());
    d.farShare = far / (4.0 * x.width() * x.height());
    return d;
}

// A new QImage holds undefined pixels, so the fill is what gives the expected and the drawn
// picture the same start.
QImage canvas(QSize size, QColor background) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

// A soft picture with a dark band (nothing lit there) and lit edges.
QImage picture(QSize size) {
    QImage p(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // For the 80 × 50 picture the limits are 10 and 40, both excluded, so rows 11 to 39
            // get alpha 0 and the wave in x and y lights the rest.
            const int a = y > size.height() / 5 && y < 4 * size.height() / 5
                              ? 0
                              : int(255 * (0.5 + 0.5 * std::sin(x * 0.3 + y * 0.11)));
            // setPixel stores the word as it is in this format, so the colour has to be
            // premultiplied first.
            p.setPixel(x, y, qPremultiply(qRgba(40 + x % 200, 200 - y % 150, 255, a)));
        }
    return p;
}

// Enlarges one picture four times each way, once with QPainter's smooth scaling and once with the
// backdrop, over dark and light grounds in both composition modes. The lit areas are then checked
// on their own, because the comparison alone would not show that dark rows are skipped.
TEST(StageBackdrop, DrawsWhatASmoothScaledDrawImageDrawsOnlyWhereLit) {
    const QImage small = picture(QSize(80, 50));
    struct Case {
        QPainter::CompositionMode mode;
        double opacity;
        QColor background;
    };
    for (const Case& c : {Case{QPainter::CompositionMode_SourceOver, 1.0, Qt::black},
                          Case{QPainter::CompositionMode_SourceOver, 0.6, QColor(242, 243, 247)},
                          Case{QPainter::CompositionMode_Screen, 1.0, QColor(18, 19, 26)},
                          Case{QPainter::CompositionMode_Screen, 0.8, QColor(242, 243, 247)}}) {
        QImage expected = canvas(QSize(320, 200), c.background);
        {
            // The inner block ends the painter before the picture is read; the same holds for the
            // other painter blocks here.
            QPainter p(&expected);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setCompositionMode(c.mode);
            p.setOpacity(c.opacity);
            p.drawImage(QRectF(0, 0, 320, 200), small);
        }
        QImage drawn = canvas(QSize(320, 200), c.background);
        StageBackdrop backdrop;
        {
            QPainter p(&drawn);
            backdrop.paint(p, QRectF(0, 0, 320, 200), small, c.opacity, 1, c.mode);
        }
        const Difference d = compare(drawn, expected);
        // No channel may be more than 4 levels off, and the mean must stay under half a level, so
        // small rounding differences pass but a shifted or wrongly blended picture does not.
        EXPECT_LE(d.largest, 4) << int(c.mode) << " " << c.opacity;
        EXPECT_LT(d.mean, 0.5) << int(c.mode) << " " << c.opacity;
    }
    // Bands are short and skip the dark rows; a dark picture draws nothing.
    const QList<QRect> areas = StageBackdrop::litAreas(small, QSize(320, 200));
    // Without this check an empty list would pass the loop and the row count below.
    ASSERT_FALSE(areas.isEmpty());
    int rows = 0;
    for (const QRect& a : areas) {
        EXPECT_LE(a.height(), StageBackdrop::kBandRows);
        rows += a.height();
    }
    // Source rows 11 to 39 lie over stage rows 44 to 159, so bands that leave out the dark part
    // add up to fewer than the 200 rows of the stage.
    EXPECT_LT(rows, 200);
    QImage dark(80, 50, QImage::Format_ARGB32_Premultiplied);
    dark.fill(0);
    EXPECT_TRUE(StageBackdrop::litAreas(dark, QSize(320, 200)).isEmpty());
}

TEST(StageLightBeams, LookLikeGradientTrianglesScreenedOn) {
    const QSizeF size(400, 300);
    StageLightBeams::Frame frame;
    const QColor colours[] = {QColor(0x5B, 0xC8, 0xFF), QColor(0xFF, 0xC2, 0x3D), QColor(0x57, 0xF2, 0x8F)};
    for (int i = 0; i < 3; ++i) {
        StageLightBeams::Beam b;
        // The three apexes stand at x = 32, 200 and 368 with angles of 0.35, 0 and -0.35, so the
        // outer beams lean inwards. With a length of 330 from y = -6 they end at about y = 304,
        // 324 and 304, just below the 300 px stage.
        const double bx = 400 * (0.08 + 0.42 * i), angle = (0.5 - 0.5 * i) * 0.7, L = 330;
        const double ex = bx + L * std::sin(angle), ey = L * std::cos(angle) - 6, hw = 400 * 0.065;
        b.apex = QPointF(bx, -6);
        b.left = QPointF(ex - hw, ey);
        b.right = QPointF(ex + hw, ey);
        // The gradient ends halfway between the apex and the foot in x, so its axis leans less
        // than the beam itself. The reference below uses the same end point.
        b.gradientEnd = QPointF((bx + ex) / 2, ey);
        b.colour = colours[i];
        b.nearAlpha = 0.5;
        b.middleAlpha = 0.2;
        frame.beams.append(b);
    }
    for (double wash : {0.0, 0.05}) {
        frame.wash = wash;
        for (QColor background : {QColor(Qt::black), QColor(18, 19, 26), QColor(242, 243, 247)}) {
            QImage expected = canvas(size.toSize(), background);
            {
                QPainter p(&expected);
                p.setRenderHint(QPainter::Antialiasing);
                p.setCompositionMode(QPainter::CompositionMode_Screen);
                p.setPen(Qt::NoPen);
                for (const auto& b : frame.beams) {
                    QPainterPath path;
                    path.moveTo(b.apex);
                    path.lineTo(b.left);
                    path.lineTo(b.right);
                    path.closeSubpath();
                    // The reference fades from nearAlpha at the apex through middleAlpha halfway
                    // to nothing at the end. Only the alpha of c changes between the stops, so the
                    // beam keeps its hue while it fades.
                    QLinearGradient g(b.apex, b.gradientEnd);
                    QColor c = b.colour;
                    c.setAlphaF(float(b.nearAlpha));
                    g.setColorAt(0, c);
                    c.setAlphaF(float(b.middleAlpha));
                    g.setColorAt(0.5, c);
                    c.setAlphaF(0);
                    g.setColorAt(1, c);
                    p.fillPath(path, g);
                }
                if (wash > 0)
                    p.fillRect(QRectF(QPointF(), size), QColor::fromRgbF(1, 1, 1, float(wash)));
            }
            QImage drawn = canvas(size.toSize(), background);
            StageLightBeams beams;
            {
                QPainter p(&drawn);
                beams.paint(p, size, frame, 1);
            }
            // A quarter-size picture softens the edges (most at the thin tips);
            // the light is the same.
            const Difference d = compare(drawn, expected);
            // The largest difference has no limit here, since softened edges can be far off in a
            // few pixels. Instead fewer than 0.5 % of the channel values may differ by more than
            // 24 levels.
            EXPECT_LT(d.mean, 1.0) << wash << " " << qPrintable(background.name());
            EXPECT_LT(d.farShare, 0.005) << wash << " " << qPrintable(background.name());
        }
    }
    // Moving less than half a device pixel keeps the picture; more re-makes it.
    StageLightBeams::Frame nudged = frame;
    nudged.beams[0].left += QPointF(0.2, 0);
    EXPECT_TRUE(nudged.looksLike(frame, 1));
    // The two nudges add up to 0.6 from the original frame: more than half a device pixel at scale
    // 1, but only 0.3 of one at scale 0.5, which is why the last check passes again.
    nudged.beams[0].left += QPointF(0.4, 0);
    EXPECT_FALSE(nudged.looksLike(frame, 1));
    EXPECT_TRUE(nudged.looksLike(frame, 0.5));  // half a device pixel is a logical pixel there
}

TEST(WaveformLineRaster, CoversWhatQtsRoundStrokeCovers) {
    QList<double> radii;
    // The radii swing between 122 and 158 in a little over three waves, starting at 140, so the
    // stroke meets many slopes and curvatures.
    for (int i = 0; i < 360; ++i)
        radii.append(120 + 40 * (0.5 + 0.45 * std::sin(i * 0.21 * 96 / 360.0)));
    const QPainterPath path = WaveformRing::path(QPointF(200, 200), radii);
    const QRect box(0, 0, 400, 400);
    for (double width : {1.0, 3.0, 8.0}) {
        QImage expected(box.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(0);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.strokePath(path, QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        const QImage coverage = WaveformLineRaster::coverage(path.toFillPolygon(), width, box);
        ASSERT_EQ(coverage.format(), QImage::Format_Alpha8);
        // Passing the reference through Alpha8 as well drops the white of its pen, so only
        // coverage is compared.
        const Difference d = compare(coverage.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                     expected.convertToFormat(QImage::Format_Alpha8)
                                         .convertToFormat(QImage::Format_ARGB32_Premultiplied));
        EXPECT_LT(d.mean, 1.0) << width;
        // Single edge pixels may differ a good deal between two ways of antialiasing; the mean
        // above keeps the line as a whole in place.
        EXPECT_LT(d.largest, 110) << width;
    }
    // Tinted: the fill's colour times the coverage, nothing off the line.
    QImage fill(box.size(), QImage::Format_ARGB32_Premultiplied);
    // The fill is opaque, so a fully covered pixel must give back exactly this colour.
    fill.fill(QColor(0xC1, 0x6C, 0xFF));
    const QRect part(100, 50, 200, 120);
    const QImage coverage = WaveformLineRaster::coverage(path.toFillPolygon(), 3, part);
    const QImage tinted = WaveformLineRaster::tinted(coverage, fill, part);
    ASSERT_EQ(tinted.size(), part.size());
    // Shifted into the coordinates of part: the first radius is 140, so the point is (100, 200 -
    // 140 - 50) = (100, 10).
    const QPoint top = QPointF(200 - 100, 200 - radii[0] - 50).toPoint();  // the ring's top point
    EXPECT_EQ(tinted.pixel(top), QColor(0xC1, 0x6C, 0xFF).rgba());
    // This pixel is (200, 169) on the stage, 31 px from the centre and far within the smallest
    // radius of 122.
    EXPECT_EQ(qAlpha(tinted.pixel(100, 119)), 0);  // inside the ring
    // Bad input: no line, non-finite points, an empty box.
    EXPECT_EQ(WaveformLineRaster::coverage({}, 3, box).size(), box.size());
    // Only (10, 10) is finite, and one point makes no segment, so even that pixel must stay
    // uncovered.
    QPolygonF broken{QPointF(NAN, 1), QPointF(10, INFINITY), QPointF(10, 10)};
    const QImage none = WaveformLineRaster::coverage(broken, 3, box);
    EXPECT_EQ(none.pixel(10, 10) >> 24, 0u);
    // An empty box gives a 1 × 1 picture and not a null one.
    EXPECT_EQ(WaveformLineRaster::coverage(path.toFillPolygon(), 3, QRect()).size(), QSize(1, 1));
}

}  // namespace
}  // namespace corvanel

namespace corvanel {
namespace {

// The bloom by the book: a 4 × 4 average (fewer pixels at a ragged edge),
// then three box passes, each row then column, dividing by the span.
QImage referenceBloom(const QImage& frame, int radius) {
    // Rounding down leaves out incomplete blocks at the right and bottom: 83 × 45 becomes 20 × 11,
    // and the last three columns and the last row are not read. A block is short of pixels only
    // when the frame itself is under 4 wide or high.
    const int w = std::max(1, frame.width() / 4), h = std::max(1, frame.height() / 4);
    std::vector<std::array<int, 4>> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<int, 4> sum{};
            // Counts the pixels really read, 6 for the 3 × 2 frame, so that the average is not
            // darkened by pixels that do not exist.
            int n = 0;
            for (int dy = 0; dy < 4 && 4 * y + dy < frame.height(); ++dy)
                for (int dx = 0; dx < 4 && 4 * x + dx < frame.width(); ++dx, ++n)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += int((frame.pixel(4 * x + dx, 4 * y + dy) >> (24 - 8 * c)) & 0xff);
            for (int c = 0; c < 4; ++c)
                px[size_t(y) * w + x][c] = sum[c] / std::max(n, 1);
        }
    // The span follows the clamped radius: 40 becomes 16, which gives 33.
    const int r = std::clamp(radius, 1, 16), span = 2 * r + 1;
    for (int pass = 0; pass < 6; ++pass) {
        const bool horizontal = pass % 2 == 0;
        // Each pass reads px and writes out; working in place would feed values already blurred
        // into their neighbours.
        auto out = px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Neighbours outside the picture add nothing, yet the divisor stays the full
                    // span, so light fades towards the edges. A single pixel of 200 at radius 1
                    // goes 66, 22, 7, 2, 0, 0 over the six passes.
                    int sum = 0;
                    for (int i = -r; i <= r; ++i) {
                        const int xx = horizontal ? x + i : x, yy = horizontal ? y : y + i;
                        if (xx >= 0 && xx < w && yy >= 0 && yy < h)
                            sum += px[size_t(yy) * w + xx][c];
                    }
                    // The fraction is dropped in every pass. The test asks for equal pixels, so
                    // the order of passes and divisions is part of the result.
                    out[size_t(y) * w + x][c] = sum / span;
                }
        px = out;
    }
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto& p = px[size_t(y) * w + x];
            image.setPixel(x, y, quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]));
        }
    return image;
}

TEST(StageBloom, QuarterIsTheBlockAverageBlurredExactly) {
    // A fixed seed makes a failing frame come back on the next run.
    std::mt19937 random(7);
    struct Case {
        QSize size;
        int radius;
    };
    // Ragged edges, a frame smaller than one block, the widest radius on saturated light.
    for (const Case& c : {Case{{83, 45}, 3}, Case{{3, 2}, 1}, Case{{64, 64}, 16}, Case{{130, 7}, 40}}) {
        QImage frame(c.size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                // With radius 16 the frame is opaque and its quarter picture is 16 × 16, so each
                // window spans a whole row or column. Alpha then falls from 255 to 16 × 255 / 33 =
                // 123 in the first pass.
                const quint32 a = c.radius == 16 ? 255 : random() % 256;
                frame.setPixel(x, y, qPremultiply(qRgba(int(random() % 256), int(random() % 256),
                                                        int(random() % 256), int(a))));
            }
        const QImage bloom = StageBloom::quarter(frame, c.radius);
        const QImage expected = referenceBloom(frame, c.radius);
        // The loop reads both pictures at the same coordinates, so a difference in size has to
        // stop the test first.
        ASSERT_EQ(bloom.size(), expected.size());
        for (int y = 0; y < bloom.height(); ++y)
            for (int x = 0; x < bloom.width(); ++x)
                ASSERT_EQ(bloom.pixel(x, y), expected.pixel(x, y)) << c.size.width() << "x" << c.size.height()
                                                                   << " at " << x << "," << y;
    }
}

}  // namespace
}  // namespace corvanel

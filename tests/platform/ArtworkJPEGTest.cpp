/*
 * Feeds fixture pictures through downsampledArtworkJPEG, makeArtworkImage and makeJPEGData and
 * judges the pixels that come out. Inputs are encoded in memory as PNG, JPEG or GIF, and JPEG
 * results go through decode() so that format, size and colour can be checked on a real image.
 * Colours are sampled well away from edges and compared with a tolerance, because JPEG is lossy.
 * Input that cannot be decoded must give an empty result, not a blank picture.
 */
#include "platform/media/ArtworkJPEG.h"
#include "support/MediaFixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// What a decoder makes of the encoded bytes; unreadable bytes leave the image null, so the size
// checks fail without touching a pixel.
struct Decoded {
    QByteArray format;
    QImage image;
};

Decoded decode(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Decoded d;
    // Asked before read(), which consumes the data the format is recognised from.
    d.format = reader.format();
    d.image = reader.read();
    return d;
}

// A landscape picture, red on its left half and blue on its right, stored
// sideways with an orientation tag that turns it back.
QByteArray sidewaysJPEG() {
    QImage upright(400, 200, QImage::Format_RGB32);
    QPainter painter(&upright);
    painter.fillRect(0, 0, 200, 200, Qt::red);
    painter.fillRect(200, 0, 200, 200, Qt::blue);
    // The stored image is 200 × 400, with the red half at the bottom.
    painter.end();
    // Stored turned 90° counter-clockwise; the tag says to turn it clockwise.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // For JPEG this only writes the orientation tag; the pixels go out as they are, still
    // sideways.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    EXPECT_TRUE(writer.write(stored));
    return bytes;
}

}  // namespace

TEST(ArtworkJPEG, ALargePictureBecomesABoundedJPEG) {
    struct Case {
        const char* what;
        QByteArray bytes;
        int max;
        QSize expected;
    };
    // The limit applies to the longer side and the other side follows: 900 / 3000 is 0.3, so 2000
    // becomes 600; the portrait shrinks by 600 / 3000, so 1000 becomes 200. Nothing is enlarged,
    // hence 300 × 200 stays under a limit of 900.
    const Case cases[] = {
        {"3000 × 2000 PNG at 900", makePNG(3000, 2000), 900, QSize(900, 600)},
        {"portrait JPEG at 600", makeJPEG(1000, 3000), 600, QSize(200, 600)},
        {"a small picture keeps its size", makeJPEG(300, 200), 900, QSize(300, 200)},
        {"a limit below 1 counts as 1", makePNG(50, 50), 0, QSize(1, 1)},
    };
    for (const auto& c : cases) {
        const auto jpeg = downsampledArtworkJPEG(c.bytes, c.max);
        ASSERT_TRUE(jpeg) << c.what;
        const Decoded d = decode(*jpeg);
        EXPECT_EQ(d.format, QByteArray("jpeg")) << c.what;
        EXPECT_EQ(d.image.size(), c.expected) << c.what;
    }
}

TEST(ArtworkJPEG, ATaggedOrientationComesOutUpright) {
    const auto jpeg = downsampledArtworkJPEG(sidewaysJPEG(), 100);
    ASSERT_TRUE(jpeg);
    const QImage image = decode(*jpeg).image;
    // 400 × 200 bounded to 100 gives 100 × 50; with the tag ignored it would be 50 × 100, and x =
    // 90 below would lie outside the image.
    ASSERT_EQ(image.size(), QSize(100, 50));
    // The colours meet at x = 50, so 10 and 90 are clear of the blur that JPEG leaves there.
    EXPECT_GT(qRed(image.pixel(10, 25)), 200);
    EXPECT_LT(qBlue(image.pixel(10, 25)), 60);
    EXPECT_GT(qBlue(image.pixel(90, 25)), 200);
}

TEST(ArtworkJPEG, BytesThatAreNoPictureGiveNothing) {
    QByteArray truncated = makeJPEG(800, 800);
    // Forty bytes cannot hold the picture data of 800 × 800 pixels, though the start still looks
    // like a JPEG.
    truncated.truncate(40);
    // A PNG whose header claims 60000 × 60000 pixels.
    QByteArray huge = makePNG(4, 4);
    // PNG stores width and height as big-endian 32-bit numbers, and 0xEA60 is 60000.
    const char dims[] = {0, 0, char(0xEA), 0x60, 0, 0, char(0xEA), 0x60};
    // The width starts at byte 16, after the 8-byte signature and the length and type of the first
    // chunk, 4 bytes each; the height follows it.
    huge.replace(16, 8, QByteArray(dims, 8));
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture at all"), truncated, huge})
        EXPECT_FALSE(downsampledArtworkJPEG(bytes, 900)) << bytes.size() << " bytes";
    // A null image has nothing to encode, so the encoder must report failure too.
    EXPECT_FALSE(makeJPEGData(QImage(), 0.86));
}

TEST(ArtworkJPEG, TransparencyIsFlattenedOntoWhite) {
    QImage clear(20, 20, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha: merely dropping the alpha would give grey 0, so a
    // value above 245 shows that white was blended in.
    clear.fill(Qt::transparent);
    const auto jpeg = makeJPEGData(clear, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_GT(qGray(decode(*jpeg).image.pixel(10, 10)), 245);
}

namespace {

// Far from both black and white in at least one channel, so a picture that lost its colour table
// misses the tolerance of expectColours().
const QColor kRed(200, 30, 30), kBlue(30, 40, 200), kGreen(30, 160, 40);

// Left half in the colour of index 0, right half in that of index 1.
QImage twoColourMono(int side, QRgb left, QRgb right) {
    QImage image(side, side, QImage::Format_Mono);
    image.setColorTable({left, right});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, x < side / 2 ? 0 : 1);
    return image;
}

// Black and white pixels in turn: mid grey once averaged.
QImage ditheredGrey(int side) {
    // Picking single pixels when scaling would give pure black or white; only averaging neighbours
    // gives grey.
    QImage image(side, side, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, (x + y) & 1);
    return image;
}

// Thirds in three palette colours.
QImage palette(int side) {
    QImage image(side, side, QImage::Format_Indexed8);
    image.setColorTable({kRed.rgb(), kGreen.rgb(), kBlue.rgb()});
    // x * 3 / side stays within 0 to 2: for a side of 400, x = 133 gives 0, x = 134 gives 1 and x
    // = 399 gives 2.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, x * 3 / side);
    return image;
}

// Where along a row (as a fraction of the width) a colour is expected.
struct Probe {
    double x;
    QColor colour;
};

void expectColours(const QImage& image, const std::vector<Probe>& probes, const char* what) {
    for (const Probe& p : probes) {
        // Samples the middle row; the fraction must stay below 1, or the column falls outside the
        // image. At a width of 100, 0.2 reads column 20.
        const QColor got = image.pixelColor(int(p.x * image.width()), image.height() / 2);
        // A margin of 24 per channel absorbs rounding and JPEG loss but not a wrong palette entry.
        EXPECT_NEAR(got.red(), p.colour.red(), 24) << what << " at " << p.x;
        EXPECT_NEAR(got.green(), p.colour.green(), 24) << what << " at " << p.x;
        EXPECT_NEAR(got.blue(), p.colour.blue(), 24) << what << " at " << p.x;
    }
}

}  // namespace

TEST(ArtworkJPEG, OneBitAndPaletteCoversKeepTheirColoursWhenScaled) {
    const QImage mono = twoColourMono(400, kRed.rgb(), kBlue.rgb());
    const std::vector<Probe> halves{{0.2, kRed}, {0.8, kBlue}};
    // The mean of 0 and 255 is 127.5, so either neighbour fits.
    const std::vector<Probe> grey{{0.5, QColor(127, 127, 127)}};
    const std::vector<Probe> thirds{{0.15, kRed}, {0.5, kGreen}, {0.85, kBlue}};
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"1-bit PNG in two colours", makePNG(mono), halves},
        {"1-bit PNG dithered grey", makePNG(ditheredGrey(400)), grey},
        {"palette PNG", makePNG(palette(400)), thirds},
        {"palette GIF", makeGIF(palette(400)), thirds},
        {"two-colour GIF", makeGIF(mono), halves},
        {"dithered GIF", makeGIF(ditheredGrey(400)), grey},
    };
    for (const Case& c : cases) {
        const auto image = makeArtworkImage(c.bytes, 100);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->size(), QSize(100, 100)) << c.what;
        // The scaled image must hold real colours, with no colour table left.
        EXPECT_EQ(image->format(), QImage::Format_RGB32) << c.what;
        expectColours(*image, c.probes, c.what);
        // The same probes run again on the encoded path, so both ways out must keep the colours.
        const auto jpeg = downsampledArtworkJPEG(c.bytes, 100);
        ASSERT_TRUE(jpeg) << c.what;
        expectColours(decode(*jpeg).image, c.probes, c.what);
    }
}

TEST(ArtworkJPEG, AHugeOneBitCoverKeepsItsColoursInBoundedMemory) {
    // 8192 x 8192 at one bit is 8 MB; in RGB it would be 256 MB.
    QImage mono(8192, 8192, QImage::Format_Mono);
    mono.setColorTable({kRed.rgb(), kBlue.rgb()});
    for (int y = 0; y < mono.height(); ++y) {
        uchar* line = mono.scanLine(y);
        // A byte holds eight pixels, so a row takes 1024 bytes and the left half width / 16 = 512
        // of them. Zero bits choose red and one bits blue; filling bytes avoids 67 million
        // setPixel() calls.
        std::fill(line, line + mono.width() / 16, uchar(0x00));
        std::fill(line + mono.width() / 16, line + mono.bytesPerLine(), uchar(0xFF));
    }
    const auto image = makeArtworkImage(makePNG(mono), 300);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(300, 300));
    expectColours(*image, {{0.2, kRed}, {0.8, kBlue}}, "huge 1-bit");
}

/*
 * Checks that picture bytes come back as a JPEG within a side limit, and that unusable input gives
 * an empty result. Inputs are built in memory, passed through downsampledArtworkJPEG or
 * makeJPEGData, and decoded again to compare format, size or a few pixels. The optional result is
 * asserted before it is dereferenced, so a refusal ends the test there.
 */
#include "playback/ArtworkJPEG.h"
#include "support/MediaFixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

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
    // The format is asked for before read() moves the device on.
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
    painter.end();
    // Stored turned 90° counter-clockwise; the tag says to turn it clockwise.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // This writes only the tag; the stored pixels stay 200 × 400, with red in the bottom half.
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
    // The longer side comes down to the limit and the other follows: 900 / 3000 = 0.3, and 2000 ×
    // 0.3 = 600.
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
    // An ignored tag would give 50 × 100. Below, x = 10 lies in the red half and x = 90 in the
    // blue, with loose bounds to allow for JPEG loss.
    ASSERT_EQ(image.size(), QSize(100, 50));
    EXPECT_GT(qRed(image.pixel(10, 25)), 200);
    EXPECT_LT(qBlue(image.pixel(10, 25)), 60);
    EXPECT_GT(qBlue(image.pixel(90, 25)), 200);
}

TEST(ArtworkJPEG, BytesThatAreNoPictureGiveNothing) {
    QByteArray truncated = makeJPEG(800, 800);
    truncated.truncate(40);
    // A PNG whose header claims 60000 × 60000 pixels.
    QByteArray huge = makePNG(4, 4);
    // A PNG keeps width and height big-endian at bytes 16 to 23, and 0xEA60 is 60000. The length 8
    // is passed below because the leading zero would otherwise end the data at once.
    const char dims[] = {0, 0, char(0xEA), 0x60, 0, 0, char(0xEA), 0x60};
    huge.replace(16, 8, QByteArray(dims, 8));
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture at all"), truncated, huge})
        EXPECT_FALSE(downsampledArtworkJPEG(bytes, 900)) << bytes.size() << " bytes";
    EXPECT_FALSE(makeJPEGData(QImage(), 0.86));
}

TEST(ArtworkJPEG, TransparencyIsFlattenedOntoWhite) {
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const auto jpeg = makeJPEGData(clear, 0.9);
    ASSERT_TRUE(jpeg);
    // The transparent fill is black with alpha 0, so merely dropping the alpha would give grey 0
    // instead of about 255.
    EXPECT_GT(qGray(decode(*jpeg).image.pixel(10, 10)), 245);
}

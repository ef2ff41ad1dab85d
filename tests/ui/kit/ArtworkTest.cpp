/*
 * Follows cover art from raw bytes to a shared picture: a key is derived from the bytes, the bytes
 * are decoded to a bounded size, the result goes into a cache limited by count and cost, and a
 * coordinator merges requests for the same picture. The inputs are built in memory, so the
 * expected sizes and colours can be worked out from them. The coordinator tests wrap the real
 * decoder in one that counts its calls and waits at a gate, then turn the event loop until the
 * answers arrive.
 */
#include "support/MediaFixtures.h"
#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkDecoding.h"
#include "ui/kit/ArtworkImageCache.h"
#include "ui/kit/ArtworkKeys.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace corvanel {
namespace {

// A picture whose top-left quarter is red and the rest blue.
QImage marked(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    return image;
}

// A JPEG stores the transformation as an orientation tag and leaves the pixels as they are. A
// failed write is reported, but the test carries on with whatever bytes were produced.
QByteArray encode(const QImage& image, const char* format, QImageIOHandler::Transformations t = {}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(t);
    // High quality keeps JPEG loss small enough for the tests that sample colours.
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// Returns quietly when 20 seconds have passed without the condition holding, so callers check the
// outcome themselves afterwards.
void turnUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(ArtworkKeysTest, KeysFromLengthHeadAndTail) {
    // The length is given because the data starts with a zero byte, which would end a plain C
    // string at once.
    const QByteArray three("\x00\xAB\xFF", 3);
    EXPECT_EQ(artworkCacheKey(three, kPlayerArtworkNamespace), QStringLiteral("player-artwork|bytes:3|00abff|00abff"));
    // Absent bytes have no key, while an empty array does have one, with length 0 and nothing for
    // head and tail.
    EXPECT_EQ(artworkCacheKey(std::nullopt, kPlayerArtworkNamespace), std::nullopt);
    EXPECT_EQ(artworkCacheKey(QByteArray(), QStringLiteral("x")), QStringLiteral("x|bytes:0||"));
    const QString ten = *artworkCacheKey(QByteArray(10, '\x01'), QStringLiteral("n"));
    EXPECT_EQ(ten, QStringLiteral("n|bytes:10|") + QStringLiteral("01").repeated(10) + QStringLiteral("|") +
                       QStringLiteral("01").repeated(10));
    // Byte 50 lies outside both the head and the tail that enter the key, so equal keys do not
    // prove equal bytes.
    QByteArray long1(100, 'a'), long2(100, 'a');
    long2[50] = 'b';  // differs only in the middle: same key
    EXPECT_EQ(artworkCacheKey(long1, QStringLiteral("n")), artworkCacheKey(long2, QStringLiteral("n")));
    // Fractions round up, so 599.2 and 600 share one entry; zero and NaN both fall back to one
    // pixel.
    EXPECT_EQ(artworkPixelCacheKey(QStringLiteral("k"), 599.2), QStringLiteral("k|px:600"));
    EXPECT_EQ(artworkPixelCacheKey(QStringLiteral("k"), 0), QStringLiteral("k|px:1"));
    EXPECT_EQ(artworkPixelCacheKey(QStringLiteral("k"), std::numeric_limits<double>::quiet_NaN()),
              QStringLiteral("k|px:1"));
}

TEST(ArtworkDecodingTest, ScalesDownKeepingTheAspectAndNeverUp) {
    const QByteArray jpeg = test::makeJPEG(3000, 2000);
    auto image = decodeArtworkImage(jpeg, 1400);
    ASSERT_TRUE(image);
    // The longer side is brought to 1400, and the other follows: 2000 * 1400 / 3000 = 933.3,
    // giving 933.
    EXPECT_EQ(image->size(), QSize(1400, 933));
    auto small = decodeArtworkImage(test::makePNG(200, 100), 1400);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(200, 100));
    EXPECT_EQ(decodeArtworkImage(jpeg, 0)->size().width(), 1);
}

TEST(ArtworkDecodingTest, ExifRotatedPictureShowsUpright) {
    // Stored landscape with "rotate 90" in its EXIF: shown portrait, the red
    // quarter moved from the top-left to the top-right.
    const QByteArray jpeg = encode(marked(400, 200), "jpeg", QImageIOHandler::TransformationRotate90);
    auto image = decodeArtworkImage(jpeg, 100);
    ASSERT_TRUE(image);
    // The limit applies to the upright picture: 400 x 200 turns into 200 x 400, then shrinks by
    // four.
    EXPECT_EQ(image->size(), QSize(50, 100));
    // After turning and scaling, red covers x 25 to 49 and y 0 to 49, so x = 40 falls inside it
    // and x = 10 in the blue.
    const QColor topRight = image->pixelColor(40, 10);
    const QColor topLeft = image->pixelColor(10, 10);
    EXPECT_GT(topRight.red(), 200);
    EXPECT_GT(topLeft.blue(), 200);
}

TEST(ArtworkDecodingTest, OneBitAndPaletteCoversKeepTheirColours) {
    // Red on the left half, blue on the right, as 1-bit PNG and palette GIF.
    QImage mono(400, 400, QImage::Format_Mono);
    mono.setColorTable({qRgb(200, 30, 30), qRgb(30, 40, 200)});
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            mono.setPixel(x, y, x < 200 ? 0 : 1);
    // Both formats keep two colours without loss, and the samples lie far from the seam at x = 50,
    // so exact colours can be expected.
    for (const QByteArray& bytes : {encode(mono, "png"), test::makeGIF(mono)}) {
        const auto image = decodeArtworkImage(bytes, 100);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), QSize(100, 100));
        EXPECT_EQ(image->pixelColor(20, 50), QColor(200, 30, 30));
        EXPECT_EQ(image->pixelColor(80, 50), QColor(30, 40, 200));
    }
}

TEST(ArtworkDecodingTest, BadBytesGiveNothing) {
    const QByteArray jpeg = test::makeJPEG(600, 600);
    QImage frame = marked(64, 64);
    // The two rows that must decode keep a decoder that refuses everything from passing.
    const struct {
        const char* name;
        QByteArray bytes;
        bool decodes;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"text", QByteArray("this is not a picture at all"), false},
        {"truncated header", jpeg.left(20), false},
        {"grayscale jpeg", encode(marked(64, 64).convertToFormat(QImage::Format_Grayscale8), "jpeg"), true},
        {"png", encode(frame, "png"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decodeArtworkImage(c.bytes, 300);
        EXPECT_EQ(image.has_value(), c.decodes);
        if (image) {
            EXPECT_LE(std::max(image->width(), image->height()), 300);
        }
    }
}

// The CRC that PNG chunks carry, computed bit by bit: it starts at all ones, takes low bits first
// and is inverted at the end.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        // Without the cast, a signed char of 0x80 or more would extend its sign and disturb the
        // upper 24 bits.
        crc ^= quint8(ch);
        // Subtracting the low bit from zero gives all ones or all zeros, so the polynomial is
        // applied only when that bit is set.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND still gets both.
QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray body = QByteArray(type, 4) + data;
    // PNG stores integers with the most significant byte first, whatever the byte order of the
    // machine.
    auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    return be32(quint32(data.size())) + body + be32(crc32(body));
}

TEST(ArtworkDecodingTest, HugePictureStaysBounded) {
    // A PNG whose header says 30000 x 30000 RGBA: decoding it would need
    // 3.4 GB, so it is refused instead.
    QByteArray ihdr;
    for (int i = 0; i < 2; ++i) {
        const char side[4] = {0, 0, char(0x75), char(0x30)};  // 30000
        ihdr += QByteArray(side, 4);
    }
    // Bit depth 8 and colour type 6, which is RGBA, followed by the compression, filter and
    // interlace methods.
    ihdr += QByteArray("\x08\x06\x00\x00\x00", 5);
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
                           pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                           pngChunk("IEND", QByteArray());
    EXPECT_FALSE(decodeArtworkImage(png, 1400));
    // A huge JPEG decodes at a reduced DCT scale and comes out small.
    auto big = decodeArtworkImage(test::makeJPEG(6000, 6000, 30), 300);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), QSize(300, 300));
}

TEST(ArtworkCacheTest, BoundedByCountAndBytes) {
    ArtworkImageCache cache;
    QImage cover(1400, 1400, QImage::Format_RGB32);  // 7.5 MiB each
    cover.fill(Qt::white);
    for (int i = 0; i < 200; ++i)
        cache.insert(QString::number(i), cover.copy());
    EXPECT_LE(cache.totalCost(), ArtworkImageCache::kCostLimit);
    // A cover takes 1400 * 1400 * 4 = 7,840,000 bytes. Nine come to 70,560,000, and a tenth would
    // pass 72 MiB, which is 75,497,472.
    EXPECT_EQ(cache.count(), 9);
    EXPECT_TRUE(cache.object(QStringLiteral("199")));
    EXPECT_FALSE(cache.object(QStringLiteral("0")));
    ArtworkImageCache small;
    QImage tiny(10, 10, QImage::Format_RGB32);
    for (int i = 0; i < 200; ++i)
        small.insert(QString::number(i), tiny);
    // Small pictures meet the count limit first: of the keys 0 to 199, the last 48 remain, 152 to
    // 199.
    EXPECT_EQ(small.count(), 48);
    small.object(QStringLiteral("152"));  // used: kept over older ones
    // The lookup made 152 more recent than 153, so 153 is the one that gives way.
    small.insert(QStringLiteral("new"), tiny);
    EXPECT_TRUE(small.object(QStringLiteral("152")));
    EXPECT_FALSE(small.object(QStringLiteral("153")));
}

TEST(ArtworkCacheTest, TwoHundredRealCoversStayUnderTheBudget) {
    ArtworkImageCache cache;
    QByteArray jpeg = test::makeJPEG(1600, 1600, 60);
    for (int i = 0; i < 200; ++i) {
        // The length stays the same, so the keys differ only through the tail.
        jpeg[jpeg.size() - 3] = char(i);  // another tail: another key
        const QString key = *artworkCacheKey(jpeg, kPlayerArtworkNamespace);
        // Ten of the 200 rounds really decode; the others insert a blank picture of the target
        // size under the same kind of key.
        if (i % 20 == 0)
            ASSERT_TRUE(decodeAndCacheArtwork(jpeg, key, 1400, &cache));
        else
            cache.insert(artworkPixelCacheKey(key, 1400), QImage(1400, 1400, QImage::Format_RGB32));
        // Checked after every insertion, so the budget has to hold throughout and not just at the
        // end.
        EXPECT_LE(cache.totalCost(), 72LL * 1024 * 1024);
    }
}

// A decoder that counts and holds every decode until released.
struct GatedDecoder {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by the mutex. It is never cleared again, so decodes that start after release() pass
    // straight through.
    bool open = false;
    // Atomic because the tests read it without taking the mutex. The thread that makes the
    // requests also opens the gate, so decoding has to happen on another one.
    std::atomic<int> calls{0};
    // Setting the flag under the mutex keeps a waiter from seeing it false and then missing the
    // wake-up.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
    ArtworkDecodeCoordinator::Decoder decoder() {
        // The lambda holds a plain pointer to this gate, so the gate must outlive the coordinator;
        // the tests declare it first for that order of destruction.
        return [this](const QByteArray& data, const QString& key, double size, ArtworkImageCache* cache) {
            // Counted before the wait, so decodes still held at the gate are included.
            ++calls;
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return open; });
            // The mutex is still held here, so decodes through one gate run one after another.
            return decodeAndCacheArtwork(data, key, size, cache);
        };
    }
};

TEST(ArtworkDecodeCoordinatorTest, TenRequestsOneDecodeTenOrderedAnswers) {
    ArtworkImageCache cache;
    GatedDecoder gate;
    ArtworkDecodeCoordinator coordinator(gate.decoder(), &cache);
    const QByteArray jpeg = test::makeJPEG(800, 800);
    const QString key = *artworkCacheKey(jpeg, kPlayerArtworkNamespace);
    QList<int> order;
    QList<qint64> imageKeys;
    // All ten requests are made while the gate is shut, so the first decode cannot finish before
    // the last request has joined it.
    for (int i = 0; i < 10; ++i)
        coordinator.requestImage(jpeg, key, 300, nullptr, [&, i](const QImage& image) {
            order << i;
            imageKeys << image.cacheKey();
        });
    gate.release();
    turnUntil([&] { return order.size() == 10; });
    EXPECT_EQ(gate.calls.load(), 1);
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A single distinct cache key means that all ten answers share the same pixels. A null image
    // would have key 0, which the next check rules out.
    EXPECT_EQ(QSet<qint64>(imageKeys.begin(), imageKeys.end()).size(), 1);
    EXPECT_NE(imageKeys.first(), 0);

    // Cached now: answered later, never inside the call, with no decode.
    bool answered = false;
    // 299.2 rounds up to 300 in the pixel key and so finds the entry made above.
    coordinator.requestImage(jpeg, key, 299.2, nullptr, [&](const QImage& image) {
        answered = true;
        EXPECT_FALSE(image.isNull());
    });
    EXPECT_FALSE(answered);
    turnUntil([&] { return answered; });
    EXPECT_EQ(gate.calls.load(), 1);

    // Another size is another entry and another decode.
    bool big = false;
    coordinator.requestImage(jpeg, key, 1400, nullptr, [&](const QImage& image) {
        big = true;
        // The source is 800 pixels wide and is never enlarged, even though 1400 was asked for.
        EXPECT_EQ(image.width(), 800);
    });
    turnUntil([&] { return big; });
    EXPECT_EQ(gate.calls.load(), 2);
    EXPECT_EQ(cache.count(), 2);
}

TEST(ArtworkDecodeCoordinatorTest, FailuresAreAnsweredAndNotCached) {
    ArtworkImageCache cache;
    GatedDecoder gate;
    // Opened in advance: this test counts decodes and has no need to hold them.
    gate.release();
    ArtworkDecodeCoordinator coordinator(gate.decoder(), &cache);
    const QByteArray junk("not a picture");
    const QString key = *artworkCacheKey(junk, kPlayerArtworkNamespace);
    int nulls = 0;
    // Each round waits for its answer before the next begins, so the second request cannot simply
    // join the first decode.
    for (int round = 0; round < 2; ++round) {
        coordinator.requestImage(junk, key, 300, nullptr, [&](const QImage& image) { nulls += image.isNull(); });
        turnUntil([&] { return nulls == round + 1; });
    }
    EXPECT_EQ(nulls, 2);
    EXPECT_EQ(gate.calls.load(), 2);  // decoded again: nothing was cached
    EXPECT_EQ(cache.count(), 0);

    bool noBytes = false;
    coordinator.requestImage(std::nullopt, key, 300, nullptr, [&](const QImage& image) { noBytes = image.isNull(); });
    EXPECT_FALSE(noBytes);
    turnUntil([&] { return noBytes; });

    // An answer for a context that went away is dropped.
    bool reached = false;
    // Deleted before the event loop turns again, while the answer is still outstanding.
    auto* context = new QObject;
    coordinator.requestImage(std::nullopt, key, 300, context, [&](const QImage&) { reached = true; });
    delete context;
    // The expected outcome is that nothing happens, so turnUntil would wait out its full 20
    // seconds. Two turns let a queued answer run if it were going to.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace corvanel

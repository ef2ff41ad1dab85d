/*
 * Tests the reading of title, artist, album, genre, year, duration and artwork from media files,
 * along with the failures that reading can report. One group of tests writes real files into a
 * temporary directory and reads them back through the service. A second group puts a scripted
 * probe in place of the real one, so that lookup orders and fallbacks can be checked item by item.
 * The artwork tests call static functions whose cache and reduction counter are shared by the
 * whole process, which is why they clear the cache first and compare counter differences.
 */
#include "model/MetadataService.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/MediaProbe.h"
#include "support/MediaFixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <gtest/gtest.h>
#include <limits>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtEndian>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace corvanel {
namespace {

using test::FixtureTags;
using test::MediaFixture;

// Bytes that do not decode give a null image and so the size 0 x 0, which fails a comparison with
// a real size instead of crashing.
QSize imageSize(const QByteArray& bytes) { return QImage::fromData(bytes).size(); }

// The format is detected from the content, as no file name or format is passed in. The copy is
// needed because QBuffer takes a pointer to a byte array it may modify.
QByteArray imageFormat(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

// Unwraps a result that should be a success. An error is recorded as a test failure with its
// description, and default metadata is returned so that the caller can run on; ADD_FAILURE does
// not end the test.
TrackMetadata metadataOf(const MetadataResult& result) {
    if (const auto* error = std::get_if<MetadataError>(&result))
        ADD_FAILURE() << "extraction failed: " << error->debugDescription().toStdString();
    const auto* metadata = std::get_if<TrackMetadata>(&result);
    return metadata ? *metadata : TrackMetadata();
}

class MetadataServiceTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(file(name)); }
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string. A fixture that could not be written is therefore reported,
    // and the test goes on.
    QString make(const QString& name, MediaFixture format, double seconds = 1.0) {
        EXPECT_TRUE(test::writeMediaFixture(file(name), format, seconds));
        return file(name);
    }
    MetadataResult extract(const QString& name) const { return service.extractMetadata(url(name)); }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // directory that is removed afterwards, and file names may repeat between tests.
    QTemporaryDir dir;
    MetadataService service;
};

TEST_F(MetadataServiceTest, TaggedFilesOfEveryFormat) {
    // Larger than the 1400 pixel limit on the longer side, so that the reduction is exercised for
    // each container too.
    const QByteArray cover = test::makeJPEG(3000, 2000);
    const std::pair<const char*, MediaFixture> formats[] = {
        {"tone.mp3", MediaFixture::mp3}, {"tone.m4a", MediaFixture::m4a},   {"tone.flac", MediaFixture::flac},
        {"tone.wav", MediaFixture::wav}, {"tone.aiff", MediaFixture::aiff},
    };
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        make(QString::fromLatin1(name), format);
        FixtureTags tags;
        tags.title = QString::fromUtf8("Träume – 夢");
        tags.artist = QStringLiteral("The Testers");
        tags.album = QStringLiteral("Generated");
        tags.genre = QStringLiteral("Ambient");
        tags.year = 2021;
        tags.cover = cover;
        ASSERT_TRUE(test::writeTags(file(QString::fromLatin1(name)), tags));

        // Reading never opens the user's file for writing: in a watched
        // folder every read would look like a change.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // The watch starts only after the tags are written, otherwise the test's own write would
        // be counted. IN_CLOSE_WRITE reports the closing of a file that was opened for writing,
        // even if nothing was written to it.
        ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(file(QString::fromLatin1(name))).constData(), IN_CLOSE_WRITE),
                  0);
        const TrackMetadata m = metadataOf(extract(QString::fromLatin1(name)));
        char events[4096];
        // The descriptor is non-blocking, so with no event waiting the read returns -1 at once. A
        // result above zero means that an event arrived.
        EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened for writing";
        ::close(watch);
        EXPECT_EQ(m.title, *tags.title);
        EXPECT_EQ(m.artist, tags.artist);
        EXPECT_EQ(m.album, tags.album);
        EXPECT_EQ(m.genre, tags.genre);
        EXPECT_EQ(m.year, 2021);
        EXPECT_NEAR(m.duration, 1.0, 0.1);
        ASSERT_TRUE(m.artworkData);
        // The longer side becomes 1400 and the other follows: 2000 * 1400 / 3000 = 933.3, cut to
        // 933.
        EXPECT_EQ(imageSize(*m.artworkData), QSize(1400, 933));
        EXPECT_EQ(imageFormat(*m.artworkData), QByteArray("jpeg"));
    }
}

TEST_F(MetadataServiceTest, SmallCoverKeepsItsBytes) {
    make(QStringLiteral("small.mp3"), MediaFixture::mp3);
    FixtureTags tags;
    // Exactly at the limit, which still counts as small enough.
    tags.cover = test::makePNG(1400, 1400);
    tags.coverMimeType = QStringLiteral("image/png");
    ASSERT_TRUE(test::writeTags(file(QStringLiteral("small.mp3")), tags));
    const TrackMetadata m = metadataOf(extract(QStringLiteral("small.mp3")));
    // Byte equality also shows that the PNG was not re-encoded as JPEG, which would happen if the
    // limit itself were treated as too large.
    EXPECT_EQ(m.artworkData, tags.cover);
}

TEST_F(MetadataServiceTest, UntaggedFileIsNamedAfterItself) {
    make(QStringLiteral("My Song.mp3"), MediaFixture::mp3);
    const TrackMetadata m = metadataOf(extract(QStringLiteral("My Song.mp3")));
    // The extension is dropped and the space in the name is kept.
    EXPECT_EQ(m.title, QStringLiteral("My Song"));
    EXPECT_EQ(m.artist, std::nullopt);
    EXPECT_EQ(m.album, std::nullopt);
    EXPECT_EQ(m.genre, std::nullopt);
    EXPECT_EQ(m.year, std::nullopt);
    // Missing fields must be empty optionals and not empty strings, so that callers can tell "no
    // tag" from a value. A plain audio file has no video frame to offer as artwork either.
    EXPECT_EQ(m.artworkData, std::nullopt);
    EXPECT_GT(m.duration, 0.5);
}

TEST_F(MetadataServiceTest, BlankTitleFallsBackToTheFileName) {
    make(QStringLiteral("Blank Title.flac"), MediaFixture::flac);
    FixtureTags tags;
    // Three spaces are a value that is present but blank. Taken as it is, it would show the track
    // without a visible name.
    tags.title = QStringLiteral("   ");
    tags.artist = QString();
    ASSERT_TRUE(test::writeTags(file(QStringLiteral("Blank Title.flac")), tags));
    const TrackMetadata m = metadataOf(extract(QStringLiteral("Blank Title.flac")));
    EXPECT_EQ(m.title, QStringLiteral("Blank Title"));
}

TEST_F(MetadataServiceTest, VideoWithoutArtworkGivesItsFirstFrameUpright) {
    make(QStringLiteral("clip.mp4"), MediaFixture::mp4Video);
    make(QStringLiteral("portrait.mp4"), MediaFixture::mp4Video);
    // Only the second clip is marked as rotated; the first stays as the reference for what the
    // picture looks like unturned.
    ASSERT_TRUE(test::setVideoRotation90(file(QStringLiteral("portrait.mp4"))));

    const TrackMetadata plain = metadataOf(extract(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(plain.artworkData);
    EXPECT_EQ(imageFormat(*plain.artworkData), QByteArray("jpeg"));
    const QImage landscape = QImage::fromData(*plain.artworkData);
    EXPECT_EQ(landscape.size(), QSize(320, 240));
    EXPECT_NEAR(plain.duration, 1.0, 0.15);

    const TrackMetadata rotated = metadataOf(extract(QStringLiteral("portrait.mp4")));
    ASSERT_TRUE(rotated.artworkData);
    const QImage upright = QImage::fromData(*rotated.artworkData);
    // The sides are swapped, from 320 x 240 to 240 x 320. That alone does not tell a clockwise
    // turn from a counter-clockwise one, hence the comparison of the content below.
    ASSERT_EQ(upright.size(), QSize(240, 320));
    // The same picture turned a quarter clockwise: compare region averages.
    const QImage expected = landscape.transformed(QTransform().rotate(90));
    ASSERT_EQ(expected.size(), upright.size());
    // Mean red, green and blue over a rectangle. QRect::bottom() and right() are the last row and
    // column inside the rectangle, so the loops need <= to cover the width times height pixels
    // that the sums are divided by.
    const auto average = [](const QImage& image, QRect r) {
        long sum[3] = {0, 0, 0};
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = image.pixel(x, y);
                sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p);
            }
        const long n = long(r.width()) * r.height();
        return std::array<long, 3>{sum[0] / n, sum[1] / n, sum[2] / n};
    };
    for (int gy = 0; gy < 4; ++gy)
        for (int gx = 0; gx < 3; ++gx) {
            // The 240 x 320 picture is split into 3 x 4 cells of 80 pixels. The margin of 10 on
            // each side leaves the middle 60 x 60, so that blur at the cell borders does not
            // count.
            const QRect cell(gx * 80 + 10, gy * 80 + 10, 60, 60);
            // Averages are compared instead of pixels because the two pictures went through JPEG
            // separately, and lossy coding changes single pixels.
            const auto a = average(upright, cell);
            const auto b = average(expected, cell);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(a[c], b[c], 24) << "cell " << gx << "," << gy;
        }
}

TEST_F(MetadataServiceTest, ContainersTagLibCannotRead) {
    make(QStringLiteral("tone.caf"), MediaFixture::caf);
    make(QStringLiteral("tone.aac"), MediaFixture::adts);
    const TrackMetadata caf = metadataOf(extract(QStringLiteral("tone.caf")));
    EXPECT_NEAR(caf.duration, 1.0, 0.1);
    // With no title found, the file name without its extension is used here as well.
    EXPECT_EQ(caf.title, QStringLiteral("tone"));
    // Read on a worker thread, as the library does.
    const TrackMetadata adts =
        metadataOf(QCoro::waitFor(service.extractMetadataAsync(url(QStringLiteral("tone.aac")))));
    // An ADTS stream has no field for its total length, so the duration has to be worked out from
    // the stream. The tolerance is wider than for the other containers.
    EXPECT_NEAR(adts.duration, 1.0, 0.25);
    EXPECT_EQ(adts.artworkData, std::nullopt);
}

TEST_F(MetadataServiceTest, ExtensionThatLiesAboutTheContent) {
    make(QStringLiteral("real.mp3"), MediaFixture::mp3);
    FixtureTags tags;
    tags.title = QStringLiteral("Really MP3");
    ASSERT_TRUE(test::writeTags(file(QStringLiteral("real.mp3")), tags));
    // The tags are written under the true name and the file is renamed afterwards, so from here on
    // only the content says that this is an MP3.
    ASSERT_TRUE(QFile::rename(file(QStringLiteral("real.mp3")), file(QStringLiteral("liar.m4a"))));
    const TrackMetadata m = metadataOf(extract(QStringLiteral("liar.m4a")));
    EXPECT_EQ(m.title, QStringLiteral("Really MP3"));
    EXPECT_NEAR(m.duration, 1.0, 0.1);
}

TEST_F(MetadataServiceTest, Failures) {
    make(QStringLiteral("web.mp3"), MediaFixture::mp3);
    // Only local files are accepted. That a file called web.mp3 exists in the directory makes no
    // difference to a remote URL.
    EXPECT_EQ(std::get<MetadataError>(service.extractMetadata(QUrl(QStringLiteral("https://example.org/web.mp3")))),
              MetadataError::invalidURL());
    EXPECT_EQ(std::get<MetadataError>(extract(QStringLiteral("missing.mp3"))), MetadataError::fileNotFound());

    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, which leaves zero bytes.
    QFile(file(QStringLiteral("empty.mp3"))).open(QIODevice::WriteOnly);
    QFile text(file(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
    text.close();
    // Opening a pipe for reading normally blocks until some process opens it for writing. Nobody
    // does so here, so an extraction that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(file(QStringLiteral("pipe.mp3"))).constData(), 0600), 0);
    // Files that exist but hold no playable media share one error, which is different from that of
    // a missing file. std::get throws if the result is metadata after all, and the test then
    // fails.
    for (const char* name : {"empty.mp3", "notes.mp3", "pipe.mp3"})
        EXPECT_EQ(std::get<MetadataError>(extract(QString::fromLatin1(name))),
                  MetadataError::extractionFailed(QStringLiteral("Invalid duration")))
            << name;
}

TEST_F(MetadataServiceTest, TruncatedFilesNeverCrash) {
    for (const auto& [name, format] :
         {std::pair{"cut.mp3", MediaFixture::mp3}, std::pair{"cut.m4a", MediaFixture::m4a},
          std::pair{"cut.flac", MediaFixture::flac}, std::pair{"cut.mp4", MediaFixture::mp4Video}}) {
        make(QString::fromLatin1(name), format);
        FixtureTags tags;
        tags.title = QStringLiteral("Cut");
        if (format != MediaFixture::mp4Video)
            tags.cover = test::makeJPEG(1600, 1600);
        test::writeTags(file(QString::fromLatin1(name)), tags);
        QFile f(file(QString::fromLatin1(name)));
        for (qint64 size : {qint64(16), f.size() / 2, f.size() - 7}) {
            ASSERT_TRUE(f.resize(size));
            const MetadataResult result = extract(QString::fromLatin1(name));
            // Both outcomes are allowed, an error or metadata. If there is metadata, it must be
            // fit for display: a title that is not blank and a finite duration.
            if (const auto* m = std::get_if<TrackMetadata>(&result)) {
                EXPECT_FALSE(m->title.trimmed().isEmpty());
                EXPECT_TRUE(std::isfinite(m->duration));
            }
        }
    }
}

// An ID3v2 tag written byte by byte, so it can hold what writers refuse to write.
QByteArray id3Tag(int version, const QByteArray& frameID, const QByteArray& body) {
    // Keeps the low eight bits of each value, so callers may pass a shifted number without masking
    // it first.
    const auto bytes = [](std::initializer_list<quint32> values) {
        QByteArray out;
        for (quint32 v : values)
            out.append(char(v & 0xFF));
        return out;
    };
    // ID3v2 sizes of this kind use seven bits per byte and leave the top bit clear, so that they
    // cannot look like an MPEG sync pattern. 257 becomes 0, 0, 2, 1, since 2 * 128 + 1 = 257.
    const auto syncsafe = [&](quint32 v) { return bytes({v >> 21 & 0x7F, v >> 14 & 0x7F, v >> 7 & 0x7F, v & 0x7F}); };
    const auto plain = [&](quint32 v) { return bytes({v >> 24, v >> 16, v >> 8, v}); };
    // Version 2.4 stores the frame size in seven-bit bytes, version 2.3 as a plain big-endian
    // number. The two agree below 128 and differ above it. The two zero bytes are the frame flags.
    const QByteArray frame =
        frameID + (version == 4 ? syncsafe(body.size()) : plain(body.size())) + QByteArray(2, '\0') + body;
    // After "ID3" come the major version, the revision and the flags. The tag size is in seven-bit
    // bytes in both versions and does not count the ten bytes of this header.
    return "ID3" + bytes({quint32(version), 0, 0}) + syncsafe(frame.size()) + frame;
}

TEST_F(MetadataServiceTest, BrokenTagTextNeverCrashes) {
    const QString audio = make(QStringLiteral("plain.mp3"), MediaFixture::mp3);
    QFile source(audio);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The complete MP3 is appended to each handmade tag below, so that the tag is the part under
    // test while audio still follows it.
    const QByteArray frames = source.readAll();
    // The first body byte names the text encoding. The utf16 row announces a byte-order mark and
    // has none, the odd16 row ends in the middle of a character, and the nul row holds only zeros.
    // The huge row overwrites the size in the tag header, at offset 6, with the largest value it
    // can hold, 268435455 bytes, far more than the file has.
    const std::pair<const char*, QByteArray> rows[] = {
        {"utf8.mp3", id3Tag(4, "TIT2", QByteArray("\x03\xC3\x28 bad \xFF\xFE\xED\xA0\x80 end", 22))},
        {"utf16.mp3", id3Tag(3, "TIT2", QByteArray("\x01T\0i\0t\0l\0e\0", 11))},
        {"odd16.mp3", id3Tag(3, "TIT2", QByteArray("\x01\xFF\xFET\0i\0t", 8))},
        {"nul.mp3", id3Tag(4, "TALB", QByteArray("\x00\x00\x00", 3))},
        {"huge.mp3", id3Tag(4, "TPE1", QByteArray("\x03", 1)).replace(6, 4, QByteArray("\x7F\x7F\x7F\x7F", 4))},
    };
    for (const auto& [name, tag] : rows) {
        QFile out(file(QString::fromLatin1(name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(tag + frames);
        out.close();
        const MetadataResult result = extract(QString::fromLatin1(name));
        // Being refused is acceptable. If the file is read, the title must still be there, be it
        // from the tag or from the file name.
        if (const auto* m = std::get_if<TrackMetadata>(&result)) {
            EXPECT_FALSE(m->title.isEmpty()) << name;
        }
    }
}

TEST(MetadataServiceArtwork, Reduction) {
    const QByteArray big = test::makeJPEG(3000, 2000);
    const QByteArray reduced = MetadataService::reducedArtwork(big);
    EXPECT_EQ(imageSize(reduced), QSize(1400, 933));

    const QByteArray tall = test::makePNG(1000, 2800);
    const QByteArray fromPNG = MetadataService::reducedArtwork(tall);
    // The limit applies to the longer side whichever it is: 2800 is halved to 1400 and 1000 to
    // 500.
    EXPECT_EQ(imageSize(fromPNG), QSize(500, 1400));
    // A reduced cover is written as JPEG even when it came as PNG; only a cover that is left alone
    // keeps its format.
    EXPECT_EQ(imageFormat(fromPNG), QByteArray("jpeg"));

    const QByteArray square = test::makePNG(1400, 1400);
    EXPECT_EQ(MetadataService::reducedArtwork(square), square);
    // Bytes that do not decode are handed back unchanged instead of being dropped, and empty input
    // stays empty.
    EXPECT_EQ(MetadataService::reducedArtwork("not a picture"), QByteArray("not a picture"));
    EXPECT_EQ(MetadataService::reducedArtwork(QByteArray()), QByteArray());
}

// Readers that meet a cover another one is reducing get its future instead
// of waiting: the cover is reduced once, and every reader gets the same bytes.
TEST(MetadataServiceArtwork, ACoverInFlightIsReducedOnceAndHandedOver) {
    // The cache outlives a single test, so a cover left over from an earlier one could make the
    // count come out too low.
    MetadataService::clearReducedArtworkCache();
    const QByteArray cover = test::makeJPEG(2800, 2800);
    const int before = MetadataService::artworkReductionCount();
    // Sixteen placeholder items; their values are ignored and only their number matters.
    QList<int> readers(16);
    // The readers run on the threads of the global pool. Which of them reduces the cover, which
    // gets a future and which finds the finished bytes depends on timing, so the checks below hold
    // for any mix.
    const QList<QByteArray> results = QtConcurrent::blockingMapped(readers, [&cover](int) {
        std::optional<PendingArtwork> pending;
        const QByteArray bytes = MetadataService::reducedArtwork(cover, &pending);
        // A filled pending means that another reader is at work, and get() waits for its result.
        // Otherwise the returned bytes are already the reduced cover.
        return pending ? pending->get() : bytes;
    });
    EXPECT_EQ(MetadataService::artworkReductionCount() - before, 1);
    ASSERT_EQ(imageSize(results.first()), QSize(1400, 1400));
    for (const QByteArray& r : results)
        EXPECT_EQ(r, results.first());
    // Once done it is served at once, also to readers that would not wait.
    std::optional<PendingArtwork> pending;
    EXPECT_EQ(MetadataService::reducedArtwork(cover, &pending), results.first());
    // An empty pending shows that the bytes came straight from the cache, with no work left to
    // wait for.
    EXPECT_FALSE(pending);
    EXPECT_EQ(MetadataService::artworkReductionCount() - before, 1);
}

// Finished covers beyond the last few are forgotten; a new run starts empty.
TEST(MetadataServiceArtwork, TheCacheKeepsTheLastFewCovers) {
    MetadataService::clearReducedArtworkCache();
    QList<QByteArray> covers;
    // Widths from 1500 to 1509 give ten different pictures, each above the limit, so that none can
    // be served from another's entry and each one needs a reduction.
    for (int i = 0; i < 10; ++i)
        covers << test::makeJPEG(1500 + i, 1500);
    const int before = MetadataService::artworkReductionCount();
    for (const QByteArray& c : covers)
        MetadataService::reducedArtwork(c);
    EXPECT_EQ(MetadataService::artworkReductionCount() - before, 10);
    // The newest cover is still held, so the count stays at 10.
    MetadataService::reducedArtwork(covers.last());
    EXPECT_EQ(MetadataService::artworkReductionCount() - before, 10);
    // The oldest has been pushed out by the nine after it and is reduced again, which makes 11.
    MetadataService::reducedArtwork(covers.first());
    EXPECT_EQ(MetadataService::artworkReductionCount() - before, 11);
    MetadataService::clearReducedArtworkCache();
    // This cover was served from the cache a moment ago. After clearing it has to be reduced
    // again, which makes 12.
    MetadataService::reducedArtwork(covers.last());
    EXPECT_EQ(MetadataService::artworkReductionCount() - before, 12);
}

TEST(MetadataServiceArtwork, GiantCoversStaySane) {
    // A JPEG whose header claims 20000 x 20000 but whose data is cut short.
    QByteArray jpeg = test::makeJPEG(64, 64);
    // FF C0 starts the header of a baseline JPEG frame. After the two marker bytes come two bytes
    // of length and one of precision, so the height is at offset 5 and the width at offset 7, both
    // big-endian.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    // 20000 is 78 * 256 + 32, so the two bytes are 78 and 32.
    jpeg[sof + 5] = char(20000 >> 8), jpeg[sof + 6] = char(20000 & 0xFF);
    jpeg[sof + 7] = char(20000 >> 8), jpeg[sof + 8] = char(20000 & 0xFF);
    // A real 20000 x 20000 one-bit PNG, tiny once compressed.
    QImage mono(20000, 20000, QImage::Format_Mono);
    mono.fill(1);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(mono.save(&buffer, "PNG"));
    for (const QByteArray& bytes : {jpeg, png}) {
        const QByteArray result = MetadataService::reducedArtwork(bytes);
        // Handing the input back is allowed here. What is not allowed is a new picture that is
        // still above the limit.
        if (result != bytes) {
            const QSize size = imageSize(result);
            EXPECT_LE(std::max(size.width(), size.height()), 1400);
        }
    }
}

TEST(MetadataServiceYear, FromText) {
    // The first four digits in a row are the year, wherever they stand: "20231" gives 2023 and
    // "(c) 1999" gives 1999. In "year 12 34" the digits are split by a space, so there is no run
    // of four.
    const std::pair<const char*, std::optional<int>> rows[] = {
        {"2021-03-04T10:00:00Z", 2021},
        {"2023-05-01", 2023},
        {"20231", 2023},
        {"(c) 1999", 1999},
        {"99", std::nullopt},
        {"", std::nullopt},
        {"year 12 34", std::nullopt},
    };
    for (const auto& [text, year] : rows)
        EXPECT_EQ(MetadataService::yearFromText(QString::fromLatin1(text)), year) << text;
    // Other decimal digits match the pattern but do not read as a number.
    EXPECT_EQ(MetadataService::yearFromText(QString::fromUtf8("２０２３")), std::nullopt);
}

// Lookup orders and fallbacks, over items a test writes.
class ScriptedProbe final : public MediaProbe {
public:
    // Returned for any path, so a test sets the items, the duration and mayHaveVideo here before
    // it runs the service.
    ProbedMedia media;
    std::optional<VideoFrame> frame;
    // Lets a test show that the video fallback was not even tried, which the result alone would
    // not reveal.
    int frameRequests = 0;
    ProbedMedia probe(const QString&) override { return media; }
    std::optional<VideoFrame> firstVideoFrame(const QString&, const QSize&) override {
        ++frameRequests;
        return frame;
    }
};

// Builds one item as a probe would report it. An empty common name means that the item can be
// found only through its key and key space.
ProbedMetadataItem item(const QString& common, std::optional<QString> key, const QString& space,
                        std::optional<QString> text, std::optional<QByteArray> data = std::nullopt) {
    return {common, std::move(key), space, std::move(text), std::move(data)};
}

class MetadataServiceLookupTest : public ::testing::Test {
protected:
    MetadataServiceLookupTest() {
        // The file has to exist, as a missing one is reported as not found. Its content does not
        // matter, because the scripted probe answers in place of a real reader.
        QFile f(dir.path() + QStringLiteral("/Song Name.m4a"));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        // A valid default, since without a usable duration the whole extraction fails and no field
        // could be checked.
        probe.media.duration = 12.5;
    }
    MetadataResult run() {
        // A new service is built for each run, around the probe that the fixture owns, so changes
        // to the probe between two runs take effect.
        return MetadataService(&probe).extractMetadata(
            QUrl::fromLocalFile(dir.path() + QStringLiteral("/Song Name.m4a")));
    }
    QTemporaryDir dir;
    ScriptedProbe probe;
};

TEST_F(MetadataServiceLookupTest, TheFirstNonEmptyValueWins) {
    using namespace probe;
    // For the title, the items with a common name are tried until one has visible text. An artist
    // that is present but empty gives no artist. The genre moves on from the empty ID3 item to the
    // iTunes one, and the iTunes item without a key is not taken for the album.
    probe.media.items = {
        item(kCommonTitle, QStringLiteral("x"), kKeySpaceID3, std::nullopt),  // no text: go on
        item(kCommonTitle, QStringLiteral("TIT2"), kKeySpaceID3, QStringLiteral("  ")),  // blank: go on
        item(kCommonTitle, std::nullopt, kKeySpaceID3v1, QStringLiteral("from ID3v1")),
        item({}, QStringLiteral("TIT2"), kKeySpaceID3, QStringLiteral("from TIT2")),
        item(kCommonArtist, QStringLiteral("TPE1"), kKeySpaceID3, QString()),  // empty: not found
        item({}, QStringLiteral("\u00A9alb"), kKeySpaceITunes, QStringLiteral("iTunes album")),
        item({}, std::nullopt, kKeySpaceITunes, QStringLiteral("not a text key")),
        item({}, QStringLiteral("TCON"), kKeySpaceID3, QString()),
        item({}, QStringLiteral("\u00A9gen"), kKeySpaceITunes, QStringLiteral("Jazz")),
    };
    const TrackMetadata m = metadataOf(run());
    EXPECT_EQ(m.title, QStringLiteral("from ID3v1"));
    EXPECT_EQ(m.artist, std::nullopt);
    EXPECT_EQ(m.album, QStringLiteral("iTunes album"));
    EXPECT_EQ(m.genre, QStringLiteral("Jazz"));
    EXPECT_EQ(m.duration, 12.5);
}

TEST_F(MetadataServiceLookupTest, AnEmptyPictureNeverHidesARealCover) {
    using namespace probe;
    const QByteArray cover = test::makeJPEG(40, 30);
    probe.media.items = {item(kCommonArtwork, QStringLiteral("APIC"), kKeySpaceID3, std::nullopt, QByteArray()),
                         item(kCommonArtwork, QStringLiteral("APIC"), kKeySpaceID3, std::nullopt, cover)};
    // At 40 x 30 the cover is below the limit, so it must arrive byte for byte.
    EXPECT_EQ(metadataOf(run()).artworkData, cover);
    // An empty picture alone is no artwork.
    probe.media.mayHaveVideo = false;
    probe.media.items = {item(kCommonArtwork, QStringLiteral("covr"), kKeySpaceITunes, std::nullopt, QByteArray())};
    EXPECT_EQ(metadataOf(run()).artworkData, std::nullopt);
}

TEST_F(MetadataServiceLookupTest, Years) {
    using namespace probe;
    // Replaces the items and runs a full extraction, so that each line below is a case of its own.
    const auto yearOf = [this](QList<ProbedMetadataItem> items) {
        probe.media.items = std::move(items);
        return metadataOf(run()).year;
    };
    EXPECT_EQ(yearOf({item(kCommonCreationDate, {}, kKeySpaceITunes, QStringLiteral("2021-03-04T10:00:00Z"))}), 2021);
    // A creation date that has text ends the search, even if no year can be read from it: "spring"
    // gives no year, and the 1999 in TYER is not consulted.
    EXPECT_EQ(yearOf({item(kCommonCreationDate, {}, kKeySpaceITunes, QStringLiteral("spring")),
                      item({}, QStringLiteral("TYER"), kKeySpaceID3, QStringLiteral("1999"))}),
              std::nullopt);
    // An empty date is passed over, unlike an unreadable one, and the next creation date is used.
    EXPECT_EQ(yearOf({item(kCommonCreationDate, {}, kKeySpaceID3, QString()),
                      item(kCommonCreationDate, {}, kKeySpaceID3v1, QStringLiteral("1999"))}),
              1999);
    // When the common date has no text at all, the search goes on to the items known by key.
    EXPECT_EQ(yearOf({item(kCommonCreationDate, {}, kKeySpaceITunes, std::nullopt),
                      item({}, QStringLiteral("TDRC"), kKeySpaceID3, QStringLiteral("1987-01"))}),
              1987);
    EXPECT_EQ(yearOf({item({}, QStringLiteral("\u00A9day"), kKeySpaceITunes, QStringLiteral("2005"))}), 2005);
    EXPECT_EQ(yearOf({}), std::nullopt);
}

TEST_F(MetadataServiceLookupTest, ArtworkSourcesInOrderThenTheVideoFrame) {
    using namespace probe;
    const QByteArray apic("APIC bytes");
    const QByteArray covr("covr bytes");
    // The list has covr before APIC, yet APIC is expected first: the order of the sources counts,
    // not the order of the items. The common artwork item has no data and is skipped. The byte
    // strings are not pictures, so the reduction passes them through unchanged and they can be
    // compared directly.
    probe.media.items = {item(kCommonArtwork, QStringLiteral("x"), kKeySpaceContainer, std::nullopt),
                         item({}, QStringLiteral("covr"), kKeySpaceITunes, std::nullopt, covr),
                         item({}, QStringLiteral("APIC"), kKeySpaceID3, std::nullopt, apic)};
    EXPECT_EQ(metadataOf(run()).artworkData, apic);
    // Takes away the APIC item, which leaves covr as the next source.
    probe.media.items.removeLast();
    EXPECT_EQ(metadataOf(run()).artworkData, covr);
    // As long as the tags supply artwork, no frame is requested, which spares the decoding of
    // video.
    EXPECT_EQ(probe.frameRequests, 0);

    probe.media.items.clear();
    // One row of two four-byte pixels. With no artwork item left, this frame is encoded as a
    // picture and must come back as 2 x 1.
    probe.frame = VideoFrame{2, 1, 8, QByteArray("\xFF\x00\x00\xFF\x00\x00\xFF\xFF", 8)};
    const TrackMetadata m = metadataOf(run());
    ASSERT_TRUE(m.artworkData);
    EXPECT_EQ(imageSize(*m.artworkData), QSize(2, 1));
    probe.media.mayHaveVideo = false;
    EXPECT_EQ(metadataOf(run()).artworkData, std::nullopt);
    // The count is still 1 after the second run: without video the probe is not asked, although it
    // has a frame ready.
    EXPECT_EQ(probe.frameRequests, 1);
}

TEST_F(MetadataServiceLookupTest, Durations) {
    // Zero is a valid duration. A missing, infinite, NaN or negative one makes the whole
    // extraction fail, so such a value does not reach the callers.
    const std::pair<std::optional<double>, bool> rows[] = {
        {0.0, true},
        {std::nullopt, false},
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {-1.0, false},
    };
    for (const auto& [duration, ok] : rows) {
        probe.media.duration = duration;
        const MetadataResult result = run();
        EXPECT_EQ(std::holds_alternative<TrackMetadata>(result), ok) << duration.value_or(-99);
        if (!ok) {
            EXPECT_EQ(std::get<MetadataError>(result),
                      MetadataError::extractionFailed(QStringLiteral("Invalid duration")));
        }
    }
}

TEST_F(MetadataServiceLookupTest, AsynchronousFormsDeliverOnTheMainThread) {
    std::optional<MetadataResult> delivered;
    bool onMain = false;
    // The service is a temporary that is gone at the end of this statement, so the work must go on
    // without it. The probe belongs to the fixture and outlives the wait. The callback may hold
    // references to locals because the loop below does not end before the delivery.
    MetadataService(&probe).extractMetadata(
        QUrl::fromLocalFile(dir.path() + QStringLiteral("/Song Name.m4a")), [&](MetadataResult result) {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            delivered = std::move(result);
        });
    // The result is handed over through the event loop of this thread, which has not run yet, so
    // nothing can have arrived even if the work is already done.
    EXPECT_FALSE(delivered);
    // Sleeps until an event comes in and then checks again, as the first event need not be the
    // delivery.
    while (!delivered)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(metadataOf(*delivered).title, QStringLiteral("Song Name"));

    const MetadataService service(&probe);
    const MetadataResult awaited =
        QCoro::waitFor(service.extractMetadataAsync(QUrl::fromLocalFile(dir.path() + QStringLiteral("/nope.mp3"))));
    // An error travels through the awaited form as an ordinary value of the result.
    EXPECT_EQ(std::get<MetadataError>(awaited), MetadataError::fileNotFound());
}

}  // namespace
}  // namespace corvanel

namespace corvanel {
namespace {

// ---- files as other programs tag them ----

class TaggerFilesTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    TrackMetadata extract(const QString& name) const {
        return metadataOf(service.extractMetadata(QUrl::fromLocalFile(file(name))));
    }
    QTemporaryDir dir;
    // Built without a probe argument, unlike in the lookup tests, so these files go through the
    // real readers.
    MetadataService service;
};

TEST_F(TaggerFilesTest, ABlankID3v2TitleFallsBackToID3v1) {
    ASSERT_TRUE(test::writeMediaFixture(file(QStringLiteral("blank.mp3")), MediaFixture::mp3));
    {
        // The inner block closes the file before the extraction opens it.
        TagLib::MPEG::File f(QFile::encodeName(file(QStringLiteral("blank.mp3"))).constData());
        // In TagLib, setting an empty title removes the frame, so the empty TIT2 frame has to be
        // added by hand below.
        f.ID3v2Tag(true)->setTitle(TagLib::String());
        f.ID3v2Tag(true)->setArtist("Two Artist");
        // A tagger that writes an empty frame rather than none.
        auto* empty = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
        empty->setText(TagLib::String());
        // The tag takes ownership of a frame that is added to it, so the frames created here are
        // not deleted.
        f.ID3v2Tag(true)->addFrame(empty);
        auto* emptyPicture = new TagLib::ID3v2::AttachedPictureFrame;
        emptyPicture->setMimeType("image/jpeg");
        // The picture without data goes in before the real one. A reader that took the first
        // picture frame would find no cover.
        f.ID3v2Tag(true)->addFrame(emptyPicture);
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        const QByteArray cover = test::makeJPEG(64, 48);
        picture->setMimeType("image/jpeg");
        picture->setPicture(TagLib::ByteVector(cover.constData(), unsigned(cover.size())));
        f.ID3v2Tag(true)->addFrame(picture);
        f.ID3v1Tag(true)->setTitle("One Title");
        f.ID3v1Tag(true)->setArtist("One Artist");
        ASSERT_TRUE(f.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone));
    }
    const TrackMetadata m = extract(QStringLiteral("blank.mp3"));
    EXPECT_EQ(m.title, QStringLiteral("One Title"));
    // The fallback works field by field. The artist is set in both tags and the ID3v2 one wins,
    // while the title is the text given to the ID3v1 tag.
    EXPECT_EQ(m.artist, QStringLiteral("Two Artist"));
    ASSERT_TRUE(m.artworkData);
    EXPECT_EQ(imageSize(*m.artworkData), QSize(64, 48));
}

TEST_F(TaggerFilesTest, OggIsReadByContentWhateverItsName) {
    const std::pair<MediaFixture, const char*> formats[] = {{MediaFixture::oggVorbis, "ogg"},
                                                            {MediaFixture::oggOpus, "opus"}};
    for (const auto& [format, ext] : formats) {
        const QString name = QStringLiteral("tone.") + QLatin1String(ext);
        ASSERT_TRUE(test::writeMediaFixture(file(name), format));
        FixtureTags tags;
        tags.title = QStringLiteral("Ogg %1").arg(QLatin1String(ext));
        tags.artist = QStringLiteral("Xiph");
        tags.cover = test::makePNG(30, 20);
        tags.coverMimeType = QStringLiteral("image/png");
        ASSERT_TRUE(test::writeTags(file(name), tags));
        // Named as something else entirely, and with no extension at all.
        for (const QString& renamed : {QStringLiteral("lies-%1.mp3").arg(QLatin1String(ext)),
                                       QStringLiteral("noext-%1").arg(QLatin1String(ext))}) {
            // The tagged file is copied and not renamed, because it is the source for both names.
            ASSERT_TRUE(QFile::copy(file(name), file(renamed)));
            const TrackMetadata m = extract(renamed);
            EXPECT_EQ(m.title, *tags.title) << renamed.toStdString();
            EXPECT_EQ(m.artist, QStringLiteral("Xiph"));
            EXPECT_NEAR(m.duration, 1.0, 0.15);
            // 30 x 20 is below the limit, so the size of the cover must come through unchanged.
            ASSERT_TRUE(m.artworkData) << renamed.toStdString();
            EXPECT_EQ(imageSize(*m.artworkData), QSize(30, 20));
        }
    }
}

TEST_F(TaggerFilesTest, MatroskaFileTagsAreRead) {
    ASSERT_TRUE(test::writeMatroskaWithFileTags(file(QStringLiteral("tone.mka")), QStringLiteral("Segment Title"),
                                                QStringLiteral("Segment Artist")));
    const TrackMetadata m = extract(QStringLiteral("tone.mka"));
    EXPECT_EQ(m.title, QStringLiteral("Segment Title"));
    EXPECT_EQ(m.artist, QStringLiteral("Segment Artist"));
    EXPECT_NEAR(m.duration, 1.0, 0.15);
}

// An AIFF chunk: id, big-endian size, data padded to an even length.
QByteArray aiffChunk(const char* id, const QByteArray& data) {
    QByteArray chunk(id, 4);
    char size[4];
    // The size is that of the data alone, without the padding. "Chunk Title" has 11 bytes, so the
    // field says 11 while the chunk takes 4 + 4 + 11 + 1 = 20 bytes.
    qToBigEndian<quint32>(quint32(data.size()), size);
    chunk.append(size, 4).append(data);
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

void appendAiffChunks(const QString& path, const QByteArray& chunks) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray data = f.readAll();
    data.append(chunks);
    // The size at offset 4 covers what follows the first eight bytes of the file. Without the new
    // value, a reader that stops where the old size ends would miss the added chunks.
    qToBigEndian<quint32>(quint32(data.size() - 8), data.data() + 4);
    // The whole file is written again from the start. It can only have grown, so no old bytes are
    // left behind the end.
    f.seek(0);
    ASSERT_EQ(f.write(data), data.size());
}

TEST_F(TaggerFilesTest, AiffTextChunksAndItsID3Chunk) {
    const QString plain = file(QStringLiteral("chunks.aiff"));
    ASSERT_TRUE(test::writeMediaFixture(plain, MediaFixture::aiff));
    // The byte E9 is "é" in Latin-1 and not valid UTF-8 in this place, so the expected artist
    // shows that the chunk text is read as Latin-1.
    appendAiffChunks(plain, aiffChunk("NAME", "Chunk Title") + aiffChunk("AUTH", QByteArray("Aut\xe9ur")) +
                                aiffChunk("ANNO", "a note"));
    const TrackMetadata m = extract(QStringLiteral("chunks.aiff"));
    EXPECT_EQ(m.title, QStringLiteral("Chunk Title"));
    EXPECT_EQ(m.artist, QString::fromUtf8("Autéur"));
    EXPECT_NEAR(m.duration, 1.0, 0.1);

    // With an ID3 chunk as well, its fields come first and the chunks fill gaps.
    const QString both = file(QStringLiteral("both.aiff"));
    ASSERT_TRUE(test::writeMediaFixture(both, MediaFixture::aiff));
    FixtureTags tags;
    tags.title = QStringLiteral("ID3 Title");
    ASSERT_TRUE(test::writeTags(both, tags));
    appendAiffChunks(both, aiffChunk("NAME", "Chunk Title") + aiffChunk("AUTH", "Chunk Author"));
    const TrackMetadata b = extract(QStringLiteral("both.aiff"));
    EXPECT_EQ(b.title, QStringLiteral("ID3 Title"));
    // The ID3 tags were written without an artist, so this one can only come from the AUTH chunk.
    EXPECT_EQ(b.artist, QStringLiteral("Chunk Author"));
}

TEST(MetadataServiceArtwork, CoversOfEveryPixelFormatKeepTheirColours) {
    constexpr int side = 1600;  // above the limit: reduced and re-encoded
    const QColor red(220, 20, 20), blue(20, 40, 220);
    struct Case {
        const char* name;
        QImage image;
        QColor expected;
    };
    QImage palette(side, side, QImage::Format_Indexed8);
    // Index 0 is red and the picture is filled with it. Losing the colour table would turn it into
    // something other than red.
    palette.setColorTable({red.rgb(), blue.rgb()});
    palette.fill(0);
    QImage mono(side, side, QImage::Format_Mono);  // PNG stores 1-bit pictures as black and white
    mono.setColorTable({QColor(Qt::black).rgb(), QColor(Qt::white).rgb()});
    mono.fill(1);
    QImage twoColours(side, side, QImage::Format_Mono);
    // A one-bit picture whose two colours are blue and red. Treating the bits as black and white
    // would give white for the fill value 1.
    twoColours.setColorTable({blue.rgb(), red.rgb()});
    twoColours.fill(1);
    QImage grey(side, side, QImage::Format_Grayscale8);
    grey.fill(QColor(90, 90, 90));
    QImage alpha(side, side, QImage::Format_ARGB32);
    alpha.fill(QColor(red.red(), red.green(), red.blue(), 255));
    QImage halfAlpha(side, side, QImage::Format_ARGB32);
    halfAlpha.fill(QColor(0, 0, 255, 128));  // half-transparent blue over white
    QImage deep(side, side, QImage::Format_RGBA64);
    deep.fill(blue);
    const Case cases[] = {
        {"palette", palette, red},   {"1-bit", mono, QColor(Qt::white)}, {"1-bit in colours", twoColours, red},
        {"greyscale", grey, QColor(90, 90, 90)}, {"opaque alpha", alpha, red},
        {"half alpha", halfAlpha, QColor(127, 127, 255)}, {"16 bits per channel", deep, blue},
    };
    for (const Case& c : cases) {
        const QByteArray reduced = MetadataService::reducedArtwork(test::makePNG(c.image));
        const QImage out = QImage::fromData(reduced);
        // The new size proves that the picture was really re-encoded; an input handed back
        // unchanged would measure 1600 and tell nothing about the conversion.
        ASSERT_EQ(out.size(), QSize(1400, 1400)) << c.name;
        // Each picture has a single colour, so one pixel from the middle is enough. The tolerance
        // of 12 leaves room for the rounding of JPEG.
        const QColor got = out.pixelColor(700, 700);
        EXPECT_NEAR(got.red(), c.expected.red(), 12) << c.name;
        EXPECT_NEAR(got.green(), c.expected.green(), 12) << c.name;
        EXPECT_NEAR(got.blue(), c.expected.blue(), 12) << c.name;
    }
}

}  // namespace
}  // namespace corvanel

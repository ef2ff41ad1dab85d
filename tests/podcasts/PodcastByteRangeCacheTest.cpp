// The byte-range cache on a real file.

#include "podcasts/PodcastByteRangeCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace corvanel {
namespace {

using Range = PodcastByteRangeCache::Range;
using Error = PodcastByteRangeCache::Error;

class PodcastByteRangeCacheTest : public ::testing::Test {
protected:
    // The folders a and b do not exist in the fresh temporary folder, so creating the cache has to
    // make them too.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        cache = PodcastByteRangeCache::create(dir.filePath(QStringLiteral("a/b/episode.cache")));
        ASSERT_TRUE(cache);
    }
    // Fills the half-open range from..to, where the byte at offset i has the value i % 251. The
    // content depends on the file offset alone, so overlapping writes agree and a read can be
    // checked without keeping the data. A period of 251 also reveals a shift by 256, which a plain
    // byte counter would hide.
    void put(qint64 from, qint64 to) {
        QByteArray bytes(int(to - from), '\0');
        for (qint64 i = from; i < to; ++i)
            bytes[int(i - from)] = char(i % 251);
        ASSERT_FALSE(cache->write(bytes.constData(), bytes.size(), from));
    }
    QTemporaryDir dir;
    std::unique_ptr<PodcastByteRangeCache> cache;
};

TEST_F(PodcastByteRangeCacheTest, WritesMergeIntoOrderedRanges) {
    struct Case {
        const char* name;
        std::vector<Range> writes;
        std::vector<Range> expected;
    };
    // In "bridging two", 5..15 overlaps both 0..10 and 12..20 and closes the gap between them,
    // leaving 0..20. "apart" shows that the result is sorted by offset and not by order of
    // writing.
    const std::vector<Case> cases = {
        {"touching", {{0, 10}, {10, 20}}, {{0, 20}}},
        {"gap filled", {{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}},
        {"bridging two", {{0, 10}, {12, 20}, {5, 15}}, {{0, 20}}},
        {"apart", {{30, 40}, {0, 10}}, {{0, 10}, {30, 40}}},
        {"inside", {{0, 100}, {40, 50}}, {{0, 100}}},
    };
    for (const Case& c : cases) {
        std::vector<Range> ranges;
        for (const Range& w : c.writes)
            ranges = PodcastByteRangeCache::insertRange(ranges, w);
        EXPECT_EQ(ranges, c.expected) << c.name;
    }
    put(0, 10);
    put(20, 30);
    put(10, 20);
    EXPECT_EQ(cache->ranges(), (std::vector<Range>{{0, 30}}));
}

TEST_F(PodcastByteRangeCacheTest, OffsetsAreCheckedBeforeTheFile) {
    const char three[3] = {1, 2, 3};
    const char four[4] = {1, 2, 3, 4};
    // The offset is judged before the length: an empty write at -1 fails, while an empty write at
    // 7 succeeds and records no range.
    EXPECT_EQ(cache->write(three, 0, -1), Error{Error::Code::invalidOffset});
    EXPECT_FALSE(cache->write(three, 0, 7));
    EXPECT_TRUE(cache->ranges().empty());
    const qint64 max = std::numeric_limits<qint64>::max();
    // Four bytes from max - 3 would end at max + 1, which overflows qint64. Three bytes end
    // exactly at max and so pass the offset test.
    EXPECT_EQ(cache->write(four, 4, max - 3), Error{Error::Code::invalidOffset});
    // Passes the offset test; the file system then refuses it.
    const auto tooFar = cache->write(three, 3, max - 3);
    ASSERT_TRUE(tooFar);
    EXPECT_EQ(tooFar->code, Error::Code::fileSystem);
    // A write that failed in the file must not leave its range marked as present.
    EXPECT_TRUE(cache->ranges().empty());
    std::optional<Error> error;
    char out[4];
    EXPECT_EQ(cache->read(-1, out, 4, &error), 0);
    EXPECT_EQ(error, Error{Error::Code::invalidOffset});
}

TEST_F(PodcastByteRangeCacheTest, ReadsStopAtTheEndOfThePresentRange) {
    put(0, 100);
    QByteArray out(500, '\0');
    ASSERT_EQ(cache->read(40, out.data(), 500, nullptr), 60);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(out[i], char((40 + i) % 251));
    // Offset 100 is the exclusive end of the range, so nothing is present there and the read
    // returns 0.
    EXPECT_EQ(cache->read(100, out.data(), 500, nullptr), 0);
    EXPECT_EQ(cache->read(10, out.data(), 0, nullptr), 0);
    // A present range the file no longer holds is an unreadable cache.
    QFile::resize(cache->filePath(), 50);
    std::optional<Error> error;
    // Offset 60 lies inside the recorded range 0..100 but past the 50 bytes left. The return value
    // is 0, as for an absent range, so the error is what tells the two apart.
    EXPECT_EQ(cache->read(60, out.data(), 10, &error), 0);
    EXPECT_EQ(error, Error{Error::Code::unreadableCache});
}

TEST_F(PodcastByteRangeCacheTest, MissingRangesAndCompleteness) {
    EXPECT_EQ(cache->missingRanges(0, 100), (std::vector<Range>{{0, 100}}));
    EXPECT_FALSE(cache->isComplete(10));
    put(10, 20);
    put(30, 40);
    EXPECT_EQ(cache->missingRanges(0, 100), (std::vector<Range>{{0, 10}, {20, 30}, {40, 100}}));
    EXPECT_TRUE(cache->missingRanges(5, 5).empty());
    // Gaps are clipped to the window asked for: 12..35 touches both present ranges, and the hole
    // between them remains.
    EXPECT_EQ(cache->missingRanges(12, 35), (std::vector<Range>{{20, 30}}));
    // The last byte before 40 is present, but the holes at 0..10 and 20..30 still make the episode
    // incomplete.
    EXPECT_FALSE(cache->isComplete(40));
    put(0, 10);
    put(20, 30);
    EXPECT_TRUE(cache->isComplete(40));
    EXPECT_TRUE(cache->isComplete(35));
    EXPECT_FALSE(cache->isComplete(41));
}

TEST(PodcastByteRangeCacheFile, AFolderThatCannotBeMadeFailsCreation) {
    QTemporaryDir dir;
    // A plain file sits where the path needs a folder, so file/sub cannot be created.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Error error;
    EXPECT_FALSE(PodcastByteRangeCache::create(dir.filePath(QStringLiteral("file/sub/x.cache")), &error));
    EXPECT_EQ(error.code, Error::Code::fileSystem);
}

}  // namespace
}  // namespace corvanel

/*
 * Checks the entry that a now-playing manager publishes to a fake desktop center.
 * updateNowPlaying() publishes the entry from the track, and later calls change its time, state or
 * subtitle text; after a clear, updatePlaybackState() logs a warning instead. Cover pictures are
 * added afterwards, through the event loop, so the artwork test has to wait for them.
 */
#include "playback/NowPlayingInfoManager.h"

#include "model/Track.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeDesktopCenters.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>
#include <cmath>

using namespace corvanel;
using namespace corvanel::test;

namespace {

std::shared_ptr<Track> song(const QString& title, const QString& artist = QStringLiteral("Singer"),
                            double duration = 245) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setTitle(title);
    t->setArtist(artist);
    t->setAlbum(QStringLiteral("Album"));
    t->setDuration(duration);
    return t;
}

TimedSubtitleLine line(double start, double end, const QString& text) {
    TimedSubtitleLine l;
    l.start = start;
    l.end = end;
    l.text = text;
    return l;
}

}  // namespace

class NowPlayingInfoManagerTest : public ::testing::Test {
protected:
    FakeNowPlayingInfoCenter center;
    NowPlayingInfoManager manager{center};
    ConsoleCapture console;
};

TEST_F(NowPlayingInfoManagerTest, AnEntryFromTheTrackWithSanitisedNumbers) {
    auto track = song(QStringLiteral("  Title  "), QString());
    track->setAlbum(QString());
    int likeUpdates = 0;
    manager.setLikeStateUpdater([&] { ++likeUpdates; });
    // NaN as elapsed time becomes 0, and a duration of 0 falls back to the track's own 245.
    manager.updateNowPlaying(track, std::nan(""), 0.0, 1.0);
    ASSERT_TRUE(center.info);
    EXPECT_EQ(center.info->title, QStringLiteral("Title"));
    EXPECT_EQ(center.info->artist, QStringLiteral("Unknown Artist"));
    EXPECT_EQ(center.info->albumTitle, QString());
    EXPECT_EQ(center.info->elapsedPlaybackTime, 0.0);
    EXPECT_EQ(center.info->playbackDuration, 245.0);
    EXPECT_EQ(center.state, NowPlayingPlaybackState::playing);
    EXPECT_EQ(likeUpdates, 1);
    // The log prints the title with its spaces, while the entry has it trimmed.
    EXPECT_TRUE(console.contains(QStringLiteral("🎵 NowPlayingInfo updated:   Title   - Playing")));

    track->setDuration(0);
    // Now the track has no duration either, so 0 is published; a rate of 0 gives the paused state.
    manager.updateNowPlaying(track, 3.0, 0.0, 0.0);
    EXPECT_EQ(center.info->playbackDuration, 0.0);
    EXPECT_EQ(center.state, NowPlayingPlaybackState::paused);

    // Not playing forces the rate to 0 despite the 1.0 passed. A missing time leaves the entry at
    // 3.0 and is logged as -1.0.
    manager.updatePlaybackState(false, std::nullopt, 1.0);
    EXPECT_EQ(center.info->playbackRate, 0.0);
    EXPECT_EQ(center.info->elapsedPlaybackTime, 3.0);
    EXPECT_TRUE(console.contains(QStringLiteral("🎵 NowPlayingInfo playback state: Paused at -1.0s")));

    manager.clearNowPlaying();
    EXPECT_FALSE(center.info);
    EXPECT_EQ(center.state, NowPlayingPlaybackState::stopped);
    manager.updatePlaybackState(true, 1.0, 1.0);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ NowPlayingInfo: No info to update playback state")));
}

TEST_F(NowPlayingInfoManagerTest, ThePersistentIDIsTheFirstEightBytesLittleEndian) {
    const QUuid id = QUuid::fromRfc4122(QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10"));
    // Byte 0 is the lowest: 01 to 08 read as 0x0807060504030201, and the last eight bytes are not
    // used.
    EXPECT_EQ(NowPlayingInfoManager::persistentID(id), 0x0807060504030201ull);
    EXPECT_EQ(NowPlayingInfoManager::persistentID(QUuid()), 0ull);
}

TEST_F(NowPlayingInfoManagerTest, TheSubtitleLineBecomesTheTitleAndGoes) {
    auto track = song(QStringLiteral("Song"));
    manager.updateNowPlaying(track, 0.0, 245, 1.0);
    const QList<TimedSubtitleLine> lines{line(1.0, 3.0, QStringLiteral("  first line ")),
                                         line(4.0, 6.0, QStringLiteral("second line"))};
    manager.updateSubtitleLines(QUuid::createUuid(), lines, 2.0);
    EXPECT_EQ(center.info->title, QStringLiteral("Song")) << "lines of another track change nothing";

    // 2.0 lies within 1.0 to 3.0, so the trimmed line takes the title, the title moves to the
    // artist and the artist to the album.
    manager.updateSubtitleLines(track->id(), lines, 2.0);
    EXPECT_EQ(center.info->title, QStringLiteral("first line"));
    EXPECT_EQ(center.info->artist, QStringLiteral("Song"));
    EXPECT_EQ(center.info->albumTitle, QStringLiteral("Singer"));

    manager.updateElapsedTime(5.0, 245);
    EXPECT_EQ(center.info->title, QStringLiteral("second line"));
    // 6.36 is 0.36 s past the end at 6.0, so the three fields return to the track's own.
    manager.updateElapsedTime(6.36, 245);
    EXPECT_EQ(center.info->title, QStringLiteral("Song")) << "past the end by more than 0.35 s";
    EXPECT_EQ(center.info->albumTitle, QStringLiteral("Album"));

    // The same track keeps its lines; another drops them.
    manager.updateNowPlaying(track, 1.5, 245, 1.0);
    EXPECT_EQ(center.info->title, QStringLiteral("first line"));
    // The time is 1.5 again, inside the first line, so it is the change of track that removes the
    // lines.
    manager.updateNowPlaying(song(QStringLiteral("Other")), 1.5, 245, 1.0);
    EXPECT_EQ(center.info->title, QStringLiteral("Other"));
}

TEST_F(NowPlayingInfoManagerTest, ArtworkIsWrittenAsASmallJPEGOffTheMainThread) {
    auto track = song(QStringLiteral("Covered"));
    track->setArtworkData(makeJPEG(1500, 1000));
    manager.updateNowPlaying(track, 0, 245, 1.0);
    EXPECT_FALSE(center.info->artworkFile) << "published before the picture is ready";
    ASSERT_TRUE(runEventsUntil([&] { return center.info && center.info->artworkFile; }));
    const QString path = *center.info->artworkFile;
    EXPECT_TRUE(path.startsWith(NowPlayingInfoManager::artworkFolder()));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // Both sides shrink by the same factor, 0.4: 1500 x 1000 becomes 600 x 400.
    EXPECT_EQ(reader.size(), QSize(600, 400));

    // Junk bytes give no picture, and a newer track's entry never gets the
    // picture of an older one.
    auto junk = song(QStringLiteral("Junk"));
    junk->setArtworkData(QByteArray("not a picture"));
    manager.updateNowPlaying(track, 0, 245, 1.0);
    // No events run between the two updates, so the first track's picture may still be on its way
    // when this entry replaces it.
    manager.updateNowPlaying(junk, 0, 245, 1.0);
    drainEvents();
    // The condition is never true, so this waits out its limit to give a late picture time to
    // arrive.
    runEventsUntil([] { return false; }, 300);
    EXPECT_FALSE(center.info->artworkFile);
}

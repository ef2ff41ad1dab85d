/*
 * Writes small audio files and checks that audioChannelCount reports the channels they were made
 * with, and std::nullopt for what it cannot read as audio.
 */
#include "platform/media/AudioChannelCount.h"
#include "support/AudioFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvanel {
namespace {

TEST(AudioChannelCountTest, ReadsTheHeaders) {
    QTemporaryDir dir;
    test::ToneSpec mono;
    mono.channels = 1;
    mono.frames = 4410;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath(QStringLiteral("mono.wav")), mono));
    // Copies the mono spec, so only the channel count and the container differ.
    test::ToneSpec six = mono;
    six.channels = 6;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath(QStringLiteral("six.flac")), six));
    EXPECT_EQ(audioChannelCount(dir.filePath(QStringLiteral("mono.wav"))), 1);
    EXPECT_EQ(audioChannelCount(dir.filePath(QStringLiteral("six.flac"))), 6);

    // The suffix promises audio but the content does not, so a name alone must not be enough.
    QFile junk(dir.filePath(QStringLiteral("junk.m4a")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no audio here");
    junk.close();
    EXPECT_EQ(audioChannelCount(junk.fileName()), std::nullopt);
    EXPECT_EQ(audioChannelCount(dir.filePath(QStringLiteral("missing.mp3"))), std::nullopt);
    const QString fifo = dir.filePath(QStringLiteral("pipe.mp3"));
    // Nothing ever writes to this pipe: a plain blocking open for reading would wait for a writer
    // and hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(audioChannelCount(fifo), std::nullopt);  // never blocks on a FIFO
}

}  // namespace
}  // namespace corvanel

/*
 * Checks how the length of MPEG audio is found, from single frame headers up to whole files. The
 * first test parses four-byte headers, the second encodes MP3s with GStreamer and compares the
 * probed duration with the known length of the tone, and the last feeds in bytes that hold no
 * frame.
 */
#include "platform/media/MpegFrameDuration.h"
#include "platform/media/SystemMediaProbe.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <gst/gst.h>

namespace corvanel {
namespace {

TEST(MpegFrameHeader, ReadsTheFieldsThatGiveAFramesLength) {
    struct Case {
        std::array<unsigned char, 4> bytes;
        int bitrate, sampleRate, samples, length;  // bitrate 0: no header
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 128, 44100, 1152, 417},  // MPEG 1 layer III
        {{0xFF, 0xFB, 0x92, 0x64}, 128, 44100, 1152, 418},  // padded
        {{0xFF, 0xF3, 0x80, 0x64}, 64, 22050, 576, 208},    // MPEG 2 layer III
        {{0xFF, 0xE3, 0x80, 0x64}, 64, 11025, 576, 417},    // MPEG 2.5
        {{0xFF, 0xFD, 0x90, 0x64}, 160, 44100, 1152, 522},  // MPEG 1 layer II
        {{0xFF, 0xFF, 0x90, 0x64}, 288, 44100, 384, 312},   // MPEG 1 layer I
        {{0xFF, 0xFB, 0x00, 0x64}, 0, 0, 0, 0},             // free format
        {{0xFF, 0xFB, 0xF0, 0x64}, 0, 0, 0, 0},             // bad bitrate
        {{0xFF, 0xFB, 0x9C, 0x64}, 0, 0, 0, 0},             // reserved rate
        {{0xFF, 0xEB, 0x90, 0x64}, 0, 0, 0, 0},             // reserved version
        {{0xFF, 0xF9, 0x90, 0x64}, 0, 0, 0, 0},             // reserved layer
        {{0x49, 0x44, 0x33, 0x04}, 0, 0, 0, 0},             // "ID3"
    };
    for (const Case& c : cases) {
        const std::optional<MpegFrameHeader> header = MpegFrameHeader::parse(c.bytes.data());
        // The casts make the bytes print as hex numbers rather than as characters.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[1]) << ' ' << int(c.bytes[2]));
        if (c.bitrate == 0) {
            EXPECT_FALSE(header);
            continue;
        }
        ASSERT_TRUE(header);
        EXPECT_EQ(header->bitrateKbps, c.bitrate);
        EXPECT_EQ(header->sampleRate, c.sampleRate);
        EXPECT_EQ(header->samplesPerFrame, c.samples);
        EXPECT_EQ(header->length, c.length);
    }
}

// 30.2 s of a tone at 44.1 kHz, encoded by LAME as the pipeline's tail says.
bool writeMp3(const QString& path, const char* encoder) {
    gst_init(nullptr, nullptr);
    // The encoder text goes in unquoted so that it can hold several elements, as in "lamemp3enc !
    // xingmux". The path is quoted because the file names contain spaces.
    const QString description =
        QStringLiteral(
            "audiotestsrc num-buffers=1300 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! %1 ! "
            "filesink location=\"%2\"")
            .arg(QLatin1String(encoder), path);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error)
        g_error_free(error);
    return pipeline && test::runPipelineToEos(pipeline, 60 * GST_SECOND);
}

TEST(MpegFrameDuration, TheLibraryShowsAnMp3sWholeLengthWithOrWithoutAHeaderThatStatesIt) {
    // audiotestsrc makes 1024 samples per buffer by default, so 1300 buffers are 1331200 samples,
    // or about 30.19 s.
    constexpr double kSeconds = 1300 * 1024 / 44100.0;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* encoder;
        bool damaged;
    };
    const Case cases[] = {
        {"variable bitrate, no header", "lamemp3enc", false},
        {"variable bitrate, Xing header", "lamemp3enc ! xingmux", false},
        {"constant bitrate, no header", "lamemp3enc target=bitrate bitrate=128 cbr=true", false},
        {"variable bitrate, no header, damaged in the middle", "lamemp3enc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mp3"));
        ASSERT_TRUE(writeMp3(path, c.encoder));
        if (c.damaged) {
            // The file must go out of scope before the probe, since closing it writes out the
            // buffered bytes. The 700 bytes overwrite audio without changing the file's size, and
            // none is 0xFF, so no frame header can start among them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.seek(file.size() / 2);
            file.write(QByteArray(700, '\x5A'));
        }
        const ProbedMedia media = SystemMediaProbe().probe(path);
        ASSERT_TRUE(media.duration);
        // A frame of 1152 samples lasts about 26 ms, so 0.1 s allows for nearly four frames and
        // 0.3 s for about eleven, leaving room for those lost to the damage.
        EXPECT_NEAR(*media.duration, kSeconds, c.damaged ? 0.3 : 0.1);
    }
}

TEST(MpegFrameDuration, NothingToCountInAFileOfNoFrames) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("noise.mp3")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // A frame header starts with 0xFF, which never occurs here, so no offset can look like a
    // frame.
    file.write(QByteArray(64 * 1024, '\x11'));
    EXPECT_FALSE(variableBitrateMpegDuration(file, 0, file.size()));
    EXPECT_FALSE(variableBitrateMpegDuration(file, 10, 5));
    // The probe may report no duration or a small one; only a length above 1000 s fails.
    EXPECT_FALSE(SystemMediaProbe().probe(file.fileName()).duration.value_or(0) > 1000);
}

}  // namespace
}  // namespace corvanel

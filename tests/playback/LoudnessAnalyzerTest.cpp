/*
 * Tests how a track's loudness and playback gain are found, from the tag parser and gain formula
 * up to whole files. A readable track gain settles the result without decoding; otherwise the
 * file's samples are measured, unless the probed duration exceeds ten minutes, when the target
 * itself is reported. Files are generated in a temporary directory, and an injected probe lets a
 * short one claim any duration. The asynchronous entry point is run to completion before its
 * result is checked.
 */
#include "playback/LoudnessAnalyzer.h"

#include "support/AudioFixtures.h"
#include "support/TaskWait.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>
#include <cmath>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The value for audio with no measurable loudness, and also the level of a zero peak.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Without a common key, an item can be recognised only by its key.
ProbedMetadataItem item(const QString& key, const QString& value, const QString& commonKey = QString()) {
    ProbedMetadataItem i;
    i.commonKey = commonKey;
    i.key = key;
    i.keySpace = probe::kKeySpaceXiph;
    i.stringValue = value;
    return i;
}

}  // namespace

TEST(LoudnessAnalyzer, ReplayGainTagsAreReadAsWritten) {
    struct Row {
        const char* label;
        QList<ProbedMetadataItem> items;
        std::optional<double> lufs;  // none: no tag result
        double peak;
    };
    const QString gain = QStringLiteral("replaygain_track_gain");
    const QString peak = QStringLiteral("replaygain_track_peak");
    // A tag gain is taken relative to -18, so loudness is -18 minus the gain: -6.5 dB gives -11.5
    // and +3.20 dB gives -21.2. Peaks are turned into decibels, 0.5 becoming about -6.02, and a
    // missing or refused peak counts as 0. White space is accepted around a gain but not before a
    // peak: " 0.98" gives 0, not -0.18.
    const Row rows[] = {
        {"gain in dB", {item(gain, "-6.5 dB")}, -11.5, 0.0},
        {"positive gain", {item(gain, "+3.20 dB")}, -21.2, 0.0},
        {"unit in lower case", {item(gain, "-6.5 db")}, std::nullopt, 0.0},
        {"key in capitals", {item("REPLAYGAIN_TRACK_GAIN", "-2 dB")}, -16.0, 0.0},
        {"white space around", {item(gain, "  -3 dB \n")}, -15.0, 0.0},
        {"peak of 1.0", {item(gain, "0 dB"), item(peak, "1.0")}, -18.0, 0.0},
        {"peak of 0.5", {item(peak, "0.5"), item(gain, "0 dB")}, -18.0, 20 * std::log10(0.5)},
        {"peak with a leading space", {item(gain, "0 dB"), item(peak, " 0.98")}, -18.0, 0.0},
        {"peak alone", {item(peak, "0.5")}, std::nullopt, 0.0},
        {"the later gain wins", {item(gain, "-1 dB"), item(gain, "-4 dB")}, -14.0, 0.0},
        {"a later unreadable gain keeps the earlier", {item(gain, "-1 dB"), item(gain, "loud")}, -17.0, 0.0},
        {"not a number", {item(gain, "nan dB")}, std::nullopt, 0.0},
        {"beyond any double", {item(gain, "1e999")}, std::nullopt, 0.0},
        {"decimal comma", {item(gain, "-6,5 dB")}, std::nullopt, 0.0},
        {"negative peak", {item(gain, "0 dB"), item(peak, "-0.5")}, -18.0, 0.0},
        {"common key first", {item("other", "-5 dB", gain)}, -13.0, 0.0},
    };
    for (const Row& r : rows) {
        const auto m = LoudnessAnalyzer::readReplayGain(r.items, -14.0);
        // Asserted so that neither side is dereferenced while empty. Rows that expect no result
        // end at the check below.
        ASSERT_EQ(m.has_value(), r.lufs.has_value()) << r.label;
        if (!m)
            continue;
        EXPECT_NEAR(m->lufs, *r.lufs, 1e-9) << r.label;
        EXPECT_NEAR(m->peak, r.peak, 1e-9) << r.label;
        EXPECT_NEAR(m->gain, LoudnessAnalyzer::gainTo(-14.0, *r.lufs), 1e-9) << r.label;
    }
    // A worked case: -14 minus -11.5 gives -2.5 dB.
    EXPECT_NEAR(LoudnessAnalyzer::readReplayGain({item(gain, "-6.5 dB")}, -14.0)->gain, -2.5, 1e-9);
}

TEST(LoudnessAnalyzer, TheGainIsClampedAndNeedsFiniteValues) {
    // The plain difference is 16 dB, held to 10. The next line's -15 is held to -10 in the same
    // way.
    EXPECT_EQ(LoudnessAnalyzer::gainTo(-9.0, -25.0), 10.0);
    EXPECT_EQ(LoudnessAnalyzer::gainTo(-23.0, -8.0), -10.0);
    // The finite check has to come before the clamp: the difference here is plus infinity, which
    // clamping alone would turn into a full 10 dB boost for silence.
    EXPECT_EQ(LoudnessAnalyzer::gainTo(-14.0, kMinusInf), 0.0);
    EXPECT_EQ(LoudnessAnalyzer::gainTo(std::nan(""), -8.0), 0.0);
    EXPECT_EQ(LoudnessAnalyzer::gainTo(-14.0, -12.5), -1.5);
}

class LoudnessAnalyzerFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir;
};

TEST_F(LoudnessAnalyzerFileTest, AFullScaleSineMeasuresAsTheBlockRuleSays) {
    struct Row {
        int channels;
        double lufs;
    };
    // A full-scale sine has a mean square of 0.5, which gives 10·log10(0.5) - 0.691, or -3.70. Two
    // such channels add up to a power of 1.0, leaving just the -0.69.
    for (const Row r : {Row{1, -3.70}, Row{2, -0.69}}) {
        const QString file = path(QStringLiteral("sine%1.wav").arg(r.channels));
        ASSERT_TRUE(writeAudioFile(file, ToneSpec{48000 * 3, 48000, r.channels, QStringLiteral("sine"), 997, 1.0}));
        const LoudnessMeasurement m = runTask(LoudnessAnalyzer().analyze(QUrl::fromLocalFile(file), -14.0));
        EXPECT_NEAR(m.lufs, r.lufs, 0.01) << r.channels;
        EXPECT_NEAR(m.peak, 0.0, 0.01);
        // Both rows end at the clamp, since -14 + 3.70 is -10.30 and -14 + 0.69 is -13.31.
        EXPECT_NEAR(m.gain, std::clamp(-14.0 - r.lufs, -10.0, 10.0), 0.01);
    }
}

TEST_F(LoudnessAnalyzerFileTest, ShortAndSilentFilesHaveNoLoudness) {
    const QString shortFile = path(QStringLiteral("short.wav"));
    // 19200 frames are 0.4 seconds, exactly one measuring block, and a block counts only if at
    // least one more frame follows it. The peak needs no block, so it is still reported.
    ASSERT_TRUE(writeAudioFile(shortFile, ToneSpec{19200, 48000, 1, QStringLiteral("sine"), 440, 0.5}));
    const auto tooShort = LoudnessAnalyzer().measureLoudness(shortFile, -14.0);
    EXPECT_EQ(tooShort.lufs, kMinusInf);
    EXPECT_EQ(tooShort.gain, 0.0);
    EXPECT_NEAR(tooShort.peak, 20 * std::log10(0.5), 0.01);

    const QString silent = path(QStringLiteral("silent.flac"));
    // This file is long enough for several blocks, so here it is the level and not the length that
    // leaves no loudness. The gain stays 0 rather than boosting silence.
    ASSERT_TRUE(writeAudioFile(silent, ToneSpec{48000, 48000, 2, QStringLiteral("silence"), 440, 0.5}));
    const auto nothing = LoudnessAnalyzer().measureLoudness(silent, -14.0);
    EXPECT_EQ(nothing.lufs, kMinusInf);
    EXPECT_EQ(nothing.peak, kMinusInf);
    EXPECT_EQ(nothing.gain, 0.0);
}

TEST_F(LoudnessAnalyzerFileTest, FilesOverTenMinutesWithoutTagsAreTakenAsAtTheTarget) {
    const QString file = path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{48000 * 2, 48000, 1, QStringLiteral("sine"), 997, 1.0}));
    // Replaces the probe, so the two-second tone can claim any length and tags. The values are
    // captured by copy because the analyzer is used after this lambda has returned.
    auto withDuration = [](double seconds, QList<ProbedMetadataItem> items = {}) {
        return LoudnessAnalyzer(19200, 0.75, [seconds, items](const QString&) {
            ProbedMedia m;
            m.duration = seconds;
            m.items = items;
            return m;
        });
    };
    const auto over = withDuration(600.5).analyzeFile(file, -14.0);
    // The tone would measure -3.70, so getting the target back shows that the samples were not
    // used.
    EXPECT_EQ(over.lufs, -14.0);
    EXPECT_EQ(over.peak, 0.0);
    EXPECT_EQ(over.gain, 0.0);
    EXPECT_NEAR(withDuration(600.0).analyzeFile(file, -14.0).lufs, -3.70, 0.01) << "exactly ten minutes is measured";
    const auto tagged = withDuration(3600.0, {item(QStringLiteral("replaygain_track_gain"), QStringLiteral("-6.5 dB"))})
                            .analyzeFile(file, -14.0);
    EXPECT_EQ(tagged.lufs, -11.5) << "tags count whatever the length";
    // NaN compares false with any limit, so a plain test for more than ten minutes would let it
    // through to measuring. It has to be rejected on its own.
    EXPECT_THROW(withDuration(std::nan("")).analyzeFile(file, -14.0), LoudnessAnalyzer::MediaError);
}

TEST_F(LoudnessAnalyzerFileTest, TagsInAFileAreUsedWithoutDecoding) {
    const QString file = path(QStringLiteral("tagged.flac"));
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{48000, 48000, 2, QStringLiteral("sine"), 997, 1.0}));
    {
        // The inner scope closes the tag writer before the analyzer opens the same file.
        TagLib::FLAC::File flac(QFile::encodeName(file).constData());
        ASSERT_TRUE(flac.isValid());
        flac.xiphComment(true)->addField("REPLAYGAIN_TRACK_GAIN", "-6.50 dB");
        flac.xiphComment(true)->addField("REPLAYGAIN_TRACK_PEAK", "0.5");
        ASSERT_TRUE(flac.save());
    }
    const auto m = runTask(LoudnessAnalyzer().analyze(QUrl::fromLocalFile(file), -14.0));
    // The tone itself would measure about -0.69, so -11.5 can come only from the tag.
    EXPECT_DOUBLE_EQ(m.lufs, -11.5);
    EXPECT_NEAR(m.peak, -6.0206, 1e-3);
    EXPECT_DOUBLE_EQ(m.gain, -2.5);
}

TEST_F(LoudnessAnalyzerFileTest, VideoIsRefusedBeforeAnythingIsRead) {
    try {
        // The clip is never created, so an attempt to open it would fail with a different error.
        // The capitals show that the extension is matched in either case.
        runTask(LoudnessAnalyzer().analyze(QUrl::fromLocalFile(path(QStringLiteral("clip.MP4"))), -14.0));
        FAIL() << "video should be refused";
    } catch (const LoudnessAnalyzer::AnalysisError& e) {
        EXPECT_EQ(e.kind(), LoudnessAnalyzer::AnalysisError::Case::unsupportedMediaForLoudness);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("Loudness analysis is not available for video media"));
    }
}

TEST_F(LoudnessAnalyzerFileTest, UnreadableFilesFail) {
    const QString junk = path(QStringLiteral("junk.mp3"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes to disk before the analyzer reads them.
    f.close();
    EXPECT_THROW(runTask(LoudnessAnalyzer().analyze(QUrl::fromLocalFile(junk), -14.0)), LoudnessAnalyzer::MediaError);
    EXPECT_THROW(LoudnessAnalyzer().measureLoudness(path(QStringLiteral("missing.wav")), -14.0),
                 LoudnessAnalyzer::MediaError);
}

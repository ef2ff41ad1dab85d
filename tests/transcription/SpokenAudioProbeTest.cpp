// Talk or song by ear, on generated fixtures: espeak-ng talk with pauses,
// that voice over a steady chord, the chord alone, silence, a broken file.
#include "platform/speech/SherpaOnnxRuntime.h"
#include "platform/speech/SpeechActivityDetector.h"
#include "platform/speech/SpeechAudio.h"
#include "support/AudioFixtures.h"
#include "support/MediaFixtures.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/SpokenAudioProbe.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Samples per second for the WAV headers, the tone phases and the lengths, so 40 * kRate is 40 s
// of sound.
constexpr int kRate = 16000;

// Writes a header for one channel of 32-bit floats, then the raw samples straight from memory.
// WriteOnly empties a file that is already there, which the cache test uses to replace a tone by
// silence at the same path. A file that can't be opened gives false.
bool writeWav(const QString& path, const std::vector<float>& samples) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(AudioChunkFiles::floatWavHeader(qint64(samples.size()), kRate, 1));
    f.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(float)));
    return true;
}

// The sum runs in double, so a minute of small squares doesn't lose precision. Empty input gives 0
// instead of a division by zero.
double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

// Three sines share the level equally, so the peak stays within level. Each has amplitude level /
// 3, which makes the RMS of the whole about level / sqrt(6); the song test inverts this to match
// the voice.
std::vector<float> chord(std::size_t frames, double level) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        out[i] = float(level * (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.2 * t) +
                                std::sin(2 * M_PI * 329.6 * t)) / 3.0);
    }
    return out;
}

class SpokenAudioProbeTest : public ::testing::Test {
protected:
    // The model is loaded once for the whole suite and may come back null, so each test asserts
    // the detector before using it.
    static void SetUpTestSuite() {
        detector = SpeechActivityDetector::load(SherpaOnnxRuntime::load(SherpaOnnxRuntime::defaultFolder()),
                                                SpeechActivityDetector::defaultModelPath());
    }
    // Before exit: the runtime's own statics go then, and the detector keeps a model of it.
    static void TearDownTestSuite() { detector.reset(); }
    // About 70 s of sentences with a second of silence after each.
    std::vector<float> talk() {
        const char* sentences[] = {
            "Good morning and welcome to the lesson.",
            "Today we talk about the weather in the mountains.",
            "In spring the snow melts and the rivers grow.",
            "Farmers bring their cows up to the high meadows.",
            "In the evening the air turns cold very quickly.",
            "Many visitors come in summer to walk and climb.",
            "Please repeat each sentence after me slowly.",
            "Now listen again and write down the new words.",
        };
        std::vector<float> out;
        for (int round = 0; round < 2; ++round)
            for (const char* s : sentences) {
                // Each sentence overwrites the same file, so it has to be read back before the
                // next one is written.
                const QString file = dir.filePath(u"sentence.wav"_s);
                EXPECT_TRUE(test::writeSpeechFile(file, QString::fromLatin1(s)));
                const auto samples = SpeechAudio::read(file, 0, 0, {});
                out.insert(out.end(), samples.begin(), samples.end());
                // 1.2 * 16000 gives 19,200 zeros after each clip, or 19.2 s of pauses over the 16
                // clips.
                out.insert(out.end(), std::size_t(1.2 * kRate), 0.0f);
            }
        return out;
    }
    std::optional<SpokenAudioProbe::Verdict> verdictOf(const QString& name, const std::vector<float>& samples,
                                                       std::optional<SpokenAudioProbe::Measure>* measure = nullptr) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeWav(path, samples));
        // A new probe for each call, so no verdict kept from an earlier fixture can answer for
        // this one. The file must be written before either call on it.
        SpokenAudioProbe probe(detector);
        const auto m = probe.measure(path, {});
        if (measure)
            *measure = m;
        if (m)
            std::cout << name.toStdString() << ": speech " << m->speechShare << " pauses " << m->pauseShare
                      << " speech dB " << m->speechDb << " pause dB " << m->pauseDb << " overall dB "
                      << m->overallDb << std::endl;
        return probe.probe(path);
    }

    // Shared by the tests of this suite. The probes that use it are locals of the tests, so they
    // are gone before the suite's teardown lets go of the model.
    static inline std::shared_ptr<SpeechActivityDetector> detector;
    // Each test gets its own fixture object and so its own folder, which is deleted with it.
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SpokenAudioProbeTest, TalkIsSpokenSongsAreMusicSilenceIsUnknown) {
    ASSERT_TRUE(detector) << "the voice activity model is part of the build";
    const std::vector<float> voice = talk();
    // Guards the fixture itself: more than 960,000 samples, or 60 s, must come out of the speech
    // writer before the verdicts mean anything.
    ASSERT_GT(voice.size(), std::size_t(60 * kRate));
    EXPECT_EQ(verdictOf(u"talk.wav"_s, voice), SpokenAudioProbe::Verdict::spoken);
    // The same talk as most files come: a bare MP3 stream, no header giving its length.
    const QString mp3 = dir.filePath(u"talk.mp3"_s);
    // Reads the talk.wav that the verdictOf call above left in the folder, so that call has to
    // come first. The quotes keep a path with spaces in one piece.
    GstElement* encode = gst_parse_launch(QStringLiteral("filesrc location=\"%1\" ! wavparse ! audioconvert ! "
                                                         "lamemp3enc ! filesink location=\"%2\"")
                                              .arg(dir.filePath(u"talk.wav"_s), mp3)
                                              .toUtf8()
                                              .constData(),
                                          nullptr);
    // The null check comes first, so a pipeline that couldn't be built fails here and is not run.
    ASSERT_TRUE(encode && test::runPipelineToEos(encode, 60 * GST_SECOND));
    EXPECT_EQ(SpokenAudioProbe(detector).probe(mp3), SpokenAudioProbe::Verdict::spoken);

    // The same voice over a steady chord at equal loudness.
    const double level = rms(voice) * std::sqrt(2.0) * 3.0 / std::sqrt(3.0);
    std::vector<float> band = chord(voice.size(), level);
    EXPECT_NEAR(rms(band), rms(voice), rms(voice) * 0.05);
    // Halving the sum keeps the voice and the chord at the same ratio and lowers the peak of the
    // mix.
    std::vector<float> song(voice.size());
    for (std::size_t i = 0; i < voice.size(); ++i)
        song[i] = 0.5f * (voice[i] + band[i]);
    EXPECT_EQ(verdictOf(u"song.wav"_s, song), SpokenAudioProbe::Verdict::music);
    EXPECT_EQ(verdictOf(u"chord.wav"_s, band), SpokenAudioProbe::Verdict::music);
    // Silence must give no verdict at all, neither spoken nor music.
    EXPECT_EQ(verdictOf(u"silence.wav"_s, std::vector<float>(voice.size(), 0.0f)), std::nullopt);
}

TEST_F(SpokenAudioProbeTest, BrokenFilesAndTheCache) {
    ASSERT_TRUE(detector);
    const QString broken = dir.filePath(u"broken.mp3"_s);
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A fixed byte pattern that repeats every 256 bytes, so each run sees the same file. The
    // product i * 7919 stays within int at this size; beyond about 271,000 bytes it would
    // overflow.
    QByteArray junk(256 * 1024, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 7919) & 0xff);
    f.write("ID3\x03\x00\x00\x00\x00\x00\x10");
    f.write(junk);
    f.close();
    SpokenAudioProbe probe(detector);
    EXPECT_EQ(probe.probe(broken), std::nullopt);
    EXPECT_EQ(probe.probe(dir.filePath(u"missing.mp3"_s)), std::nullopt);
    // A folder is not a media file and must end like the broken and the missing one, without a
    // verdict.
    EXPECT_EQ(probe.probe(dir.path()), std::nullopt);

    // Verdicts are kept per file state; an unknown file is probed once, later.
    const QString tone = dir.filePath(u"tone.wav"_s);
    ASSERT_TRUE(writeWav(tone, chord(40 * kRate, 0.3)));
    // Nothing is kept for this file yet, so the first question has no answer. Only after
    // waitForProbes can the second one expect the verdict.
    EXPECT_EQ(probe.cachedVerdict(tone), std::nullopt);
    probe.waitForProbes();
    EXPECT_EQ(probe.cachedVerdict(tone, false), SpokenAudioProbe::Verdict::music);
    // A changed file is a new question.
    ASSERT_TRUE(writeWav(tone, std::vector<float>(41 * kRate, 0.0f)));
    // The path is the same but the file is one second longer, 64,000 bytes, so the change shows in
    // its size as well as its time. The old music verdict must not come back.
    EXPECT_EQ(probe.cachedVerdict(tone, false), std::nullopt);

    // Without a detector a probe still takes questions and answers each with no verdict.
    SpokenAudioProbe deaf(nullptr);
    EXPECT_EQ(deaf.probe(tone), std::nullopt);
    EXPECT_EQ(deaf.cachedVerdict(tone), std::nullopt);
}

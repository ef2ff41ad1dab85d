/*
 * Plays generated audio files through the audio service and a real GStreamer pipeline, then
 * compares the samples and stream times that reach the sink with what the service and its delegate
 * report. A test writes a file, calls start(), then load() and play(), and reads the rendered
 * buffers. Tests of timing run in pipeline time and move it by advance(); tests of sound render
 * freely and wait for the delegate's finish. Since one output collects everything, a test clears
 * it before the part it wants to measure. Two helpers at the end of their sections measure band
 * energy and pitch from the raw samples.
 */
#include "PipelineTestOutput.h"

#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "model/Track.h"
#include "playback/AudioService.h"
#include "playback/EqualizerService.h"
#include "support/AudioFixtures.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/PlaybackEventCapture.h"
#include "support/RecordingAudioServiceDelegate.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <numbers>
#include <numeric>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// On the saw files 20 ms equal a sample difference of 0.004, or 882 frames at 44100 Hz.
constexpr double kTolerance = 0.020;  // seconds

}  // namespace

// The audio backend on the real GStreamer engine, over generated files,
// rendering into an appsink. In pipeline time the sink waits on a test clock
// that moves together with the fake clock of the backend's timers.
class AudioServicePipelineTest : public ::testing::Test {
protected:
    // Has to run before load() and play(), which use the service and engine made here. The output
    // comes first because the engine takes its options from it, and the plain engine pointer is
    // taken before ownership moves into the service.
    void start(bool inPipelineTime) {
        output = std::make_unique<PipelineTestOutput>(inPipelineTime);
        auto e = std::make_unique<GstAudioEngine>(output->engineOptions());
        engine = e.get();
        service = std::make_unique<AudioService>(std::move(e), &monitor);
        service->setDelegate(&delegate);
    }
    // The delegate is detached before the service goes, so nothing that happens during teardown
    // calls back into it. The service is null when a test ended before start().
    ~AudioServicePipelineTest() override {
        if (service)
            service->setDelegate(nullptr);
        service.reset();
    }

    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // A saw rising 0.2 per second (0.8 volume, 0.125 Hz): a sample tells the time.
    QString sawFile(const QString& name, double seconds) {
        const QString p = path(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(
            writeAudioFile(p, ToneSpec{std::int64_t(seconds * 44100), 44100, 2, QStringLiteral("saw"), 0.125, 0.8}));
        return p;
    }
    // The inverse of the ramp: a sample of 0.2468 stands for 1.234 s. The ramp reaches 0.8 at 4 s,
    // half its 8 s period, so the reading is unique for the files here, which last four seconds at
    // most. It holds for samples whose level no effect has changed.
    static double timeOfSample(float value) { return double(value) / 0.2; }

    // Turns the asynchronous load into a blocking one by running the event loop until the callback
    // has reported. A failed assertion leaves this helper, not the calling test.
    void load(const QString& file) {
        auto track = std::make_shared<Track>();
        track->setTitle(QFileInfo(file).fileName());
        track->setFileURLString(file);
        // Kept apart from the outcome, because the callback may also deliver an empty optional,
        // which must end the wait and then fail the check.
        bool done = false;
        std::optional<AudioLoadResult> outcome;
        service->load(track, [&](const std::optional<AudioLoadResult>& r) {
            outcome = r;
            done = true;
        });
        ASSERT_TRUE(runEventsUntil([&] { return done; }));
        ASSERT_TRUE(outcome && outcome->succeeded())
            << (outcome && outcome->error ? outcome->error->description().toStdString() : "");
    }

    void play() {
        service->play();
        // Lets the engine finish its work on the request before the test reads the state or moves
        // the clock.
        engine->waitUntilIdle();
    }

    // Pipeline time and the backend's clock move together.
    void advance(double seconds) {
        // The pipeline moves first, so that a timer fired by the second call reads a position that
        // already includes this step. Draining the events then delivers what both have posted.
        output->advance(seconds);
        clock.advance(seconds);
        drainEvents();
    }

    // The first buffer rendered after the last clear().
    PipelineTestOutput::Buffer firstBuffer() {
        // Buffers come from the pipeline's own threads, so one may not be there yet. If none
        // arrives, the expectation fails and an empty buffer is returned, which keeps the caller
        // from reading the front of an empty list.
        EXPECT_TRUE(runEventsUntil([&] { return output->bufferCount() > 0; }));
        const auto all = output->buffers();
        return all.empty() ? PipelineTestOutput::Buffer{} : all.front();
    }

    FakeClock clock;
    PlaybackEventCapture events;
    FakeOutputDeviceMonitor monitor;
    RecordingAudioServiceDelegate delegate;
    QTemporaryDir dir;
    std::unique_ptr<PipelineTestOutput> output;
    // Owned by the service; valid from start() until the service is destroyed.
    GstAudioEngine* engine = nullptr;
    std::unique_ptr<AudioService> service;
};

// The parameter is the file name's extension, so each test of this suite runs once on WAV and once
// on FLAC.
class AudioServicePipelineFormatTest : public AudioServicePipelineTest,
                                       public ::testing::WithParamInterface<const char*> {};

TEST_P(AudioServicePipelineFormatTest, PlaysTicksEveryHalfSecondAndEnds) {
    const QString file = sawFile(QStringLiteral("song.") + GetParam(), 2.0);
    start(true);
    load(file);
    EXPECT_DOUBLE_EQ(service->duration(), 2.0);
    play();
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
    // play() has already reported one time, the start, so after i steps there are i + 1 entries.
    for (int i = 1; i <= 3; ++i) {
        advance(0.5);
        ASSERT_EQ(delegate.times.size(), size_t(i + 1));
        EXPECT_NEAR(delegate.times.back(), 0.5 * i, kTolerance) << "tick " << i;
    }
    // The fourth half second reaches the end of the 2 s file. The finish is waited for, since the
    // end of the stream comes from the pipeline and not from the call itself.
    advance(0.5);
    ASSERT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    // Another half second shows that the finish is reported once and no later tick repeats it.
    advance(0.5);
    EXPECT_EQ(delegate.finished, 1);
    // Everything was rendered, in order, from the start.
    const auto buffers = output->buffers();
    ASSERT_FALSE(buffers.empty());
    EXPECT_NEAR(buffers.front().streamTime, 0.0, 1e-6);
    const int frames = std::accumulate(buffers.begin(), buffers.end(), 0,
                                       [](int n, const PipelineTestOutput::Buffer& b) { return n + b.frames; });
    // 2 s at 44100 frames per second. A frame holds both channels, so stereo does not double the
    // count.
    EXPECT_EQ(frames, 88200);
}

TEST_P(AudioServicePipelineFormatTest, SeekLandsOnTheSampleOfThatTime) {
    const QString file = sawFile(QStringLiteral("song.") + GetParam(), 3.0);
    start(true);
    load(file);
    play();
    advance(0.3);
    // Drops the audio from the first 0.3 s; otherwise firstBuffer() would return a buffer from the
    // start of the file.
    output->clear();
    service->seek(1.234);
    engine->waitUntilIdle();
    EXPECT_NEAR(service->currentPlaybackTime(), 1.234, kTolerance);
    advance(0.1);
    const auto first = firstBuffer();
    // The time stamp and the content are checked separately: a buffer could carry the right time
    // and still hold audio from another place. At 1.234 s the saw stands at 0.2468.
    EXPECT_NEAR(first.streamTime, 1.234, kTolerance);
    EXPECT_NEAR(timeOfSample(first.firstSample), 1.234, kTolerance);
    EXPECT_NEAR(service->currentPlaybackTime(), 1.334, kTolerance);
}

TEST_P(AudioServicePipelineFormatTest, PauseHoldsThePositionAndStopUnloads) {
    const QString file = sawFile(QStringLiteral("song.") + GetParam(), 3.0);
    start(true);
    load(file);
    play();
    advance(1.0);
    service->pause();
    EXPECT_EQ(service->currentState(), PlaybackState::paused());
    const double held = service->currentPlaybackTime();
    EXPECT_NEAR(held, 1.0, kTolerance);
    // Moves the backend's timers alone, without the pipeline. A position worked out from elapsed
    // clock time would now read about 3 s instead of the held one.
    clock.advance(2.0);
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), held);

    // Makes the next first buffer the one rendered after resuming, which must begin where the
    // pause left off, without a gap or a repeat.
    output->clear();
    play();
    advance(0.2);
    const auto first = firstBuffer();
    EXPECT_NEAR(first.streamTime, held, kTolerance);
    EXPECT_NEAR(timeOfSample(first.firstSample), held, kTolerance);
    EXPECT_NEAR(service->currentPlaybackTime(), held + 0.2, kTolerance);

    service->stop();
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    // The duration belongs to the loaded file, so it falls back to zero once the stop has unloaded
    // it.
    EXPECT_EQ(service->duration(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(WavAndFlac, AudioServicePipelineFormatTest, ::testing::Values("wav", "flac"));

TEST_F(AudioServicePipelineTest, ATruncatedFileEndsWithAnAudioFileError) {
    const QString file = path(QStringLiteral("cut.flac"));
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{3 * 44100, 44100, 2, QStringLiteral("white-noise"), 440, 0.5}));
    // White noise hardly compresses and fills the FLAC file evenly, so two fifths of the bytes
    // hold roughly 1.2 of the 3 s. The error text gives whole seconds, hence the "1s" expected
    // below.
    ASSERT_TRUE(truncateFile(file, QFileInfo(file).size() * 2 / 5));
    start(true);
    load(file);  // the header still says three seconds
    EXPECT_DOUBLE_EQ(service->duration(), 3.0);
    play();
    // Moves over the whole announced length at once, well past the place where the data runs out.
    advance(3.0);
    ASSERT_TRUE(runEventsUntil([&] { return !delegate.failures.empty(); }, 3000))
        << delegate.log.join(QLatin1Char(' ')).toStdString() << " eos " << output->sawEndOfStream() << " "
        << output->bufferCount() << " " << events.lines().join(QLatin1Char('\n')).toStdString();
    const AudioError error = delegate.failures.front();
    EXPECT_EQ(error.kind(), AudioError::Case::audioFileError);
    EXPECT_TRUE(error.text().startsWith(QStringLiteral("Audio data ended unexpectedly at 1s")))
        << error.text().toStdString();
    EXPECT_EQ(events.count("audio.segment.exhausted"), 1);
    // Running out of data early must not also count as a normal end, or a player would move on as
    // if the item had been heard.
    EXPECT_EQ(delegate.finished, 0);
}

TEST_F(AudioServicePipelineTest, RateEqualizerAndLimiterChangesKeepThePosition) {
    QTemporaryDir settingsDir;
    // A settings file in its own temporary directory keeps the test apart from settings stored
    // elsewhere.
    UserDefaults defaults(settingsDir.path() + QStringLiteral("/settings.conf"));
    SettingsManager settings(&defaults);
    EqualizerService equalizer(&settings);
    const QString file = sawFile(QStringLiteral("long.flac"), 4.0);
    start(true);
    load(file);
    play();
    advance(1.0);

    struct Change {
        const char* what;
        std::function<void()> apply;
        // The playback rate in force after the change, which says how far the position moves per
        // second of clock time.
        double rate;
    };
    // The changes build on each other: the rate of 1.5 still holds for the next two rows. With 0.2
    // s played after each, the position goes 1.0, 1.3, 1.6, 1.9 and 2.1 s, which stays well inside
    // the 4 s file.
    const Change changes[] = {
        {"rate 1.5", [&] { service->setPlaybackRate(1.5f); }, 1.5},
        {"equalizer", [&] { service->effects().attachEqualizer(equalizer); }, 1.5},
        {"limiter off", [&] { service->setPeakLimiterEnabled(false); }, 1.5},
        {"rate 1.0", [&] { service->setPlaybackRate(1.0f); }, 1.0},
    };
    for (const Change& c : changes) {
        const double before = service->currentPlaybackTime();
        // Without this the first buffer would be an old one and say nothing about where the
        // changed chain resumed.
        output->clear();
        c.apply();
        engine->waitUntilIdle();
        EXPECT_EQ(service->currentState(), PlaybackState::playing()) << c.what;
        EXPECT_NEAR(service->currentPlaybackTime(), before, kTolerance) << c.what;
        advance(0.2);
        EXPECT_NEAR(firstBuffer().streamTime, before, kTolerance) << c.what;
        EXPECT_NEAR(service->currentPlaybackTime(), before + 0.2 * c.rate, kTolerance) << c.what;
    }
    // The end state of all four changes: the equalizer stays, the limiter is out because it was
    // switched off although an equalizer is attached, and the rate of 1.0 needs no time-pitch
    // stage.
    EXPECT_TRUE(engine->chain().equalizer);
    EXPECT_FALSE(engine->chain().peakLimiter);
    EXPECT_FALSE(engine->chain().timePitch);
}

TEST_F(AudioServicePipelineTest, WithBoostAndLimiterNoOutputSampleExceedsTheCeiling) {
    const QString file = path(QStringLiteral("loud.wav"));
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{44100, 44100, 2, QStringLiteral("sine"), 440, 0.9}));
    // Outside pipeline time the sink does not wait on the test clock, so no advance() is needed
    // and the finish alone marks the end.
    start(false);
    // A peak of 0.9 times 3 is 2.7, far above full scale, so the limiter has real work to do.
    service->setBaseVolumeBoost(3.0f);
    ASSERT_TRUE(service->effects().isPeakLimiterAttached());
    load(file);
    play();
    ASSERT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));
    EXPECT_LE(output->peak(), service->effects().peakLimiterCeiling());
    // The lower bound rules out a limiter that meets the ceiling by making everything much too
    // quiet.
    EXPECT_GT(output->peak(), 0.9f * service->effects().peakLimiterCeiling());
    const auto samples = output->samples();
    EXPECT_GE(samples.size(), size_t(2 * 44100)) << "the limiter's delayed tail is played out";
}

TEST_F(AudioServicePipelineTest, AnEqualizerBandChangesTheEnergyOfItsBand) {
    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.path() + QStringLiteral("/settings.conf"));
    SettingsManager settings(&defaults);
    EqualizerService equalizer(&settings);
    equalizer.setIsEnabled(true);
    const QString file = path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{44100, 44100, 1, QStringLiteral("sine"), 1000, 0.2}));
    start(false);
    service->effects().attachEqualizer(equalizer);

    // Renders the whole file anew with one band set and the other nine at zero, and returns the
    // mean square of the samples. The finish count goes back to zero because the wait looks for
    // exactly one.
    auto energyWith = [&](int band, double gain) {
        QList<double> bands(10, 0.0);
        bands[band] = gain;
        equalizer.setBands(bands);
        output->clear();
        delegate.finished = 0;
        load(file);
        play();
        EXPECT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));
        const auto s = output->samples();
        // Skip the filter's settling at the start.
        double sum = 0;
        for (size_t i = s.size() / 4; i < s.size(); ++i)
            sum += double(s[i]) * double(s[i]);
        return sum / double(s.size() - s.size() / 4);
    };
    // The reference has the equalizer in the chain too, with all gains at zero, so the ratios
    // below show the band's effect alone.
    const double flat = energyWith(5, 0.0);
    ASSERT_GT(flat, 0.0);
    // 12 dB is a factor of about 15.8 in energy; asking for 8, about 9 dB, leaves room for the
    // filter's shape. The tone's peak of 0.2 grows to about 0.8, still below full scale.
    EXPECT_GT(energyWith(5, 12.0) / flat, 8.0) << "+12 dB at 1 kHz";
    EXPECT_LT(energyWith(5, -12.0) / flat, 1.0 / 8.0) << "-12 dB at 1 kHz";
    EXPECT_NEAR(energyWith(9, 12.0) / flat, 1.0, 0.2) << "the 16 kHz band leaves 1 kHz alone";
}

namespace {

// Mean energy of one channel of interleaved audio after a double-precision
// band-pass (RBJ, constant 0 dB peak, Q 4, run twice) around `frequency`,
// from `skip` frames on (the filters settle before).
double bandEnergy(const std::vector<float>& s, int channels, int channel, double frequency, int rate, size_t skip) {
    const double w0 = 2.0 * std::numbers::pi * frequency / rate;
    const double alpha = std::sin(w0) / (2.0 * 4.0);
    const double a0 = 1.0 + alpha;
    // A band-pass of this form has no b1 term, which is why the sum in the loop leaves out the
    // previous input p[0].
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    double m[2][4] = {};  // x1, x2, y1, y2 of each pass
    double sum = 0;
    size_t counted = 0;
    const size_t frames = s.size() / size_t(channels);
    for (size_t f = 0; f < frames; ++f) {
        double y = s[f * size_t(channels) + size_t(channel)];
        // The output of the first pass is the input of the second. Each pass keeps its own
        // history.
        for (auto& p : m) {
            const double x = y;
            y = b0 * x + b2 * p[1] - a1 * p[2] - a2 * p[3];
            // The older value has to move on before the newer one replaces it, for the inputs and
            // the outputs alike.
            p[1] = p[0];
            p[0] = x;
            p[3] = p[2];
            p[2] = y;
        }
        // Skipped frames still run through the filters, since that is what settles them; they are
        // left out of the sum alone.
        if (f >= skip) {
            sum += y * y;
            ++counted;
        }
    }
    return counted > 0 ? sum / double(counted) : 0.0;
}

}  // namespace

TEST_F(AudioServicePipelineTest, OnStereoTheEqualizerShapesItsBandsAndFlatKeepsTheLevel) {
    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.path() + QStringLiteral("/settings.conf"));
    SettingsManager settings(&defaults);
    EqualizerService equalizer(&settings);
    equalizer.setIsEnabled(true);
    const QString file = path(QStringLiteral("noise.wav"));
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{2 * 44100, 44100, 2, QStringLiteral("white-noise"), 440, 0.3}));
    start(false);

    auto render = [&] {
        output->clear();
        delegate.finished = 0;
        load(file);
        play();
        EXPECT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));
        return output->samples();
    };
    // The reference without an equalizer: 2 s of 2 channels at 44100 Hz make 176400 interleaved
    // samples.
    const auto plain = render();
    ASSERT_EQ(plain.size(), size_t(2 * 2 * 44100));

    service->effects().attachEqualizer(equalizer);
    ASSERT_TRUE(service->effects().isPeakLimiterAttached()) << "the equalizer brings the limiter";
    equalizer.setBands(QList<double>(10, 0.0));
    const auto flat = render();
    ASSERT_EQ(flat.size(), plain.size());
    // The same samples, late by the limiter's look-ahead (the noise stays
    // below its ceiling).
    const size_t late = size_t(std::find_if(flat.begin(), flat.end(), [](float v) { return v != 0.0f; }) - flat.begin());
    // Counted in interleaved samples, so 882 stand for 441 frames, or 10 ms. A silent output would
    // give flat.size() and stop here, before the comparison below could pass by comparing nothing.
    ASSERT_LT(late, size_t(2 * 441)) << "at most 10 ms late";
    float largest = 0;
    // Pairs each sample with the one `late` places earlier in the plain render. The equal sizes
    // checked above keep that index in range; the last `late` plain samples have no partner.
    for (size_t i = late; i < flat.size(); ++i)
        largest = std::max(largest, std::fabs(flat[i] - plain[i - late]));
    EXPECT_EQ(largest, 0.0f) << "a flat equalizer leaves the chain's output as it was";

    struct Case {
        int band;
        double gain;
        double shaped;     // Hz, the band's centre
        double untouched;  // Hz, four octaves away
    };
    // Each case uses the other's centre as its control: 250 Hz times 16 is 4000 Hz. One case
    // boosts and the other cuts, so both signs of gain are covered.
    for (const Case c : {Case{3, 12.0, 250.0, 4000.0}, Case{7, -12.0, 4000.0, 250.0}}) {
        QList<double> gains(10, 0.0);
        gains[c.band] = c.gain;
        equalizer.setBands(gains);
        const auto shaped = render();
        ASSERT_EQ(shaped.size(), plain.size());
        for (int channel = 0; channel < 2; ++channel) {
            auto changeDB = [&](double frequency) {
                // Both renders come from the same noise file, so the noise's own spectrum cancels
                // out in the ratio. Energies take 10 times the logarithm, and 4410 frames skip the
                // first 100 ms.
                return 10.0 * std::log10(bandEnergy(shaped, 2, channel, frequency, 44100, 4410) /
                                         bandEnergy(plain, 2, channel, frequency, 44100, 4410));
            };
            // Nearly all of the gain shows in the band (its skirts take some).
            EXPECT_NEAR(changeDB(c.shaped), c.gain, 2.0)
                << "band " << c.band << ", channel " << channel;
            EXPECT_NEAR(changeDB(c.untouched), 0.0, 0.5) << "band " << c.band << ", channel " << channel;
        }
    }
}

namespace {

// The fundamental of a mono signal: the median over voiced 40 ms frames of
// the autocorrelation peak between 60 and 600 Hz, refined by a parabola.
double medianPitch(const std::vector<float>& s, int rate) {
    // At 44100 Hz this gives frames of 1764 samples and lags from 73 to 735; at 22050 Hz 882
    // samples and lags from 36 to 367.
    const int frame = rate / 25;
    const int minLag = rate / 600;
    const int maxLag = rate / 60;
    std::vector<double> pitches;
    // Frames overlap by half. The farthest sample read is at + frame - 1 + maxLag + 1, which is
    // exactly the index the condition keeps inside the signal.
    for (size_t at = 0; at + size_t(frame + maxLag) < s.size(); at += size_t(frame / 2)) {
        auto corr = [&](int lag) {
            double sum = 0;
            for (int i = 0; i < frame; ++i)
                sum += double(s[at + size_t(i)]) * double(s[at + size_t(i + lag)]);
            return sum;
        };
        const double energy = corr(0);
        if (energy < 1e-3)
            continue;
        // One lag more on either side of the range, so that every candidate has two neighbours for
        // the peak test and the parabola.
        std::vector<double> c(size_t(maxLag + 2));
        for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
            c[size_t(lag)] = corr(lag);
        int best = minLag;
        for (int lag = minLag; lag <= maxLag; ++lag)
            if (c[size_t(lag)] > c[size_t(best)])
                best = lag;
        if (c[size_t(best)] < 0.6 * energy)
            continue;  // not voiced
        // The period, not a multiple of it: the first peak nearly as high.
        for (int lag = minLag; lag <= maxLag; ++lag) {
            if (c[size_t(lag)] >= 0.9 * c[size_t(best)] && c[size_t(lag)] >= c[size_t(lag - 1)] &&
                c[size_t(lag)] >= c[size_t(lag + 1)]) {
                best = lag;
                break;
            }
        }
        const double a = c[size_t(best - 1)], b = c[size_t(best)], d = c[size_t(best + 1)];
        // The vertex of the parabola through the three points: 0.8, 1.0 and 0.9 give a shift of
        // about +0.17, towards the higher neighbour. Whole lags would be too coarse, as 100 and
        // 101 lie 4.4 Hz apart. Three equal values divide by zero, which the isfinite check turns
        // into no shift.
        const double shift = (a - d) / (2.0 * (a - 2.0 * b + d));
        pitches.push_back(double(rate) / (best + (std::isfinite(shift) ? shift : 0.0)));
    }
    if (pitches.empty())
        return 0;
    // Puts just the middle element in its place, without a full sort. For an even count it is the
    // upper of the two middle values.
    std::nth_element(pitches.begin(), pitches.begin() + long(pitches.size() / 2), pitches.end());
    return pitches[pitches.size() / 2];
}

}  // namespace

TEST_F(AudioServicePipelineTest, TimeStretchKeepsThePitchAndTheLoudness) {
    const QString tone = path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeAudioFile(tone, ToneSpec{2 * 44100, 44100, 1, QStringLiteral("sine"), 440, 0.5}));
    const QString speech = path(QStringLiteral("speech.wav"));
    ASSERT_TRUE(writeSpeechFile(speech, QStringLiteral("The quick brown fox jumps over the lazy dog.")));
    start(false);

    // The rate is set before the load, so the whole file is rendered at it.
    auto render = [&](const QString& file, float rate) {
        service->setPlaybackRate(rate);
        output->clear();
        delegate.finished = 0;
        load(file);
        play();
        EXPECT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));
        return output->samples();
    };
    const auto speechAtOne = render(speech, 1.0f);
    const double speechPitch = medianPitch(speechAtOne, 22050);
    // Zero means that no voiced frame was found; stopping here also keeps the divisions below
    // meaningful.
    ASSERT_GT(speechPitch, 60.0);

    for (const float rate : {0.5f, 0.75f, 1.5f}) {
        const auto t = render(tone, rate);
        // The 2 s tone becomes 4 s at 0.5, about 2.67 s at 0.75 and about 1.33 s at 1.5.
        EXPECT_NEAR(double(t.size()) / 44100.0, 2.0 / rate, 0.1) << "length at " << rate;
        EXPECT_NEAR(medianPitch(t, 44100), 440.0, 4.4) << "tone at " << rate;
        // Every 10 ms of the tone holds its level (0.5 / √2) within 1 dB.
        const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0));
        // Leaves out 100 ms at each end. Looking at each 10 ms window on its own catches short
        // dips or bumps where stretched pieces join, which an average over the tone would hide.
        // The expected level is about -9 dB.
        for (size_t at = 4410; at + 441 + 4410 < t.size(); at += 441) {
            double sum = 0;
            for (size_t i = at; i < at + 441; ++i)
                sum += double(t[i]) * double(t[i]);
            const double db = 10.0 * std::log10(sum / 441.0);
            ASSERT_NEAR(db, expected, 1.0) << "tone at " << rate << ", " << double(at) / 44100.0 << " s";
        }
        const auto s = render(speech, rate);
        // The voice's true pitch is not known in advance, so the speech is compared with its own
        // render at normal speed, within 1 percent.
        EXPECT_NEAR(medianPitch(s, 22050) / speechPitch, 1.0, 0.01) << "speech at " << rate;
    }
}

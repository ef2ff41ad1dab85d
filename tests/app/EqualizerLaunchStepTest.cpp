/*
 * Checks that the launch step attaches the equalizer when the setting is on and skips it when it
 * is off, and that switching it during playback keeps the position. The fixture writes a WAV with
 * a low and a high tone and stores a boost for the high band; start() then builds the services
 * around a test output whose rendered samples can be read back. loadAndPlay() relies on start(),
 * advance() renders a stretch of playback, and highOverLow() reduces the samples to one ratio that
 * shows whether the boost was applied.
 */
#include "app/Application.h"
#include "app/TwoTones.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/AudioService.h"
#include "playback/EqualizerService.h"
#include "playback/PipelineTestOutput.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/RecordingAudioServiceDelegate.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <numeric>

using namespace corvanel;
using namespace corvanel::test;

namespace {

constexpr double kTolerance = 0.020;  // seconds
constexpr double kLowHz = 250, kHighHz = 4000;
constexpr int kHighBand = 7;  // 4 kHz

// The launch's equalizer step on the real audio backend, rendering into an
// appsink in pipeline time, with the 4 kHz band stored at +12 dB.
class EqualizerLaunchStep : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/settings.conf"));
        settings = std::make_unique<SettingsManager>(defaults.get());
        settings->setEqualizerBand7(12.0);
        song = dir.path() + QStringLiteral("/two-tones.wav");
        // The length of 6.0 covers the longest test, which plays 1 s and then 1 s more after each
        // of three switches, 4 s in all.
        ASSERT_TRUE(writeTwoToneWav(song, 6.0, kLowHz, kHighHz, 0.1));
    }
    void TearDown() override {
        // The first test also calls this at the top of its loop, before any start(), so the
        // service may still be null.
        if (service)
            service->setDelegate(nullptr);
        // The service owns the engine, which was built from the output's options, so it has to go
        // before start() replaces the output. Until then `engine` must not be used.
        service.reset();
    }

    void start(bool enabled) {
        settings->setEqualizerEnabled(enabled);
        equalizer = std::make_unique<EqualizerService>(settings.get());
        ASSERT_EQ(equalizer->bands()[kHighBand], 12.0);
        output = std::make_unique<PipelineTestOutput>(true);
        auto e = std::make_unique<GstAudioEngine>(output->engineOptions());
        // Ownership moves into the service on the next line, so the plain pointer is taken first.
        engine = e.get();
        service = std::make_unique<AudioService>(std::move(e), &monitor);
        service->setDelegate(&delegate);
        AppDelegate::initializeEqualizer(*equalizer, *service);
    }

    void loadAndPlay() {
        auto track = std::make_shared<Track>();
        track->setTitle(QFileInfo(song).fileName());
        track->setFileURLString(song);
        bool done = false;
        bool ok = false;
        service->load(track, [&](const std::optional<AudioLoadResult>& r) {
            ok = r && r->succeeded();
            done = true;
        });
        ASSERT_TRUE(runEventsUntil([&] { return done; }));
        ASSERT_TRUE(ok);
        service->play();
        // play() may still be at work inside the engine when it returns; time is advanced only
        // once that has settled.
        engine->waitUntilIdle();
    }

    void advance(double seconds) {
        output->advance(seconds);
        clock.advance(seconds);
        drainEvents();
    }

    // The high tone's power over the low one's in what was rendered since
    // the last clear, after the filters settled.
    double highOverLow() const {
        const auto buffers = output->buffers();
        const int frames = std::accumulate(buffers.begin(), buffers.end(), 0,
                                           [](int n, const PipelineTestOutput::Buffer& b) { return n + b.frames; });
        auto samples = output->samples();
        // With nothing rendered the ratio is 0, which fails each lower bound in the tests instead
        // of passing as a flat response.
        if (frames == 0 || samples.empty())
            return 0;
        const int channels = int(samples.size() / size_t(frames));
        // Dividing before multiplying keeps the cut on a frame boundary. 44100 stereo frames are
        // 88200 samples: a tenth is 4410 frames, so 8820 samples are dropped and the channels stay
        // in step.
        const size_t settling = samples.size() / size_t(channels) / 10 * size_t(channels);
        samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(settling));
        const double low = tonePower(samples, channels, 44100, kLowHz);
        return low > 0 ? tonePower(samples, channels, 44100, kHighHz) / low : 0.0;
    }

    // Yields -1 when no buffer arrived, which no expected position comes near.
    double firstStreamTime() {
        EXPECT_TRUE(runEventsUntil([&] { return output->bufferCount() > 0; }));
        const auto all = output->buffers();
        return all.empty() ? -1.0 : all.front().streamTime;
    }

    FakeClock clock;
    FakeOutputDeviceMonitor monitor;
    RecordingAudioServiceDelegate delegate;
    QTemporaryDir dir;
    QString song;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<EqualizerService> equalizer;
    std::unique_ptr<PipelineTestOutput> output;
    GstAudioEngine* engine = nullptr;
    std::unique_ptr<AudioService> service;
};

TEST_F(EqualizerLaunchStep, AttachesWhenOnAndSaysWhyNotWhenOff) {
    const struct {
        bool enabled;
        const char* line;
        // +12 dB is about 15.8 times the power, so a boosted file clears 8 with room to spare,
        // while an unshaped one stays near 1.
        double minRatio, maxRatio;
    } cases[] = {
        {true, "✅ Equalizer attached to audio engine", 8.0, 1e9},
        {false, "⏭️  Equalizer disabled, skipping attach", 0.5, 2.0},
    };
    for (const auto& c : cases) {
        TearDown();
        ConsoleCapture console;
        start(c.enabled);
        ASSERT_EQ(console.lines.size(), 2) << console.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(console.lines[0], QStringLiteral("🎛️ Initializing Equalizer..."));
        EXPECT_EQ(console.lines[1], QString::fromUtf8(c.line));
        EXPECT_EQ(service->effects().isEqualizerAttached(), c.enabled);
        EXPECT_EQ(engine->chain().equalizer, c.enabled);
        loadAndPlay();
        advance(1.0);
        const double ratio = highOverLow();
        EXPECT_GT(ratio, c.minRatio) << c.line;
        EXPECT_LT(ratio, c.maxRatio) << c.line;
    }
}

// Switched on while playing, it goes into the chain at once: playback goes on
// from the same sample, now shaped; switched off, it leaves the chain again.
TEST_F(EqualizerLaunchStep, SwitchingItWhilePlayingTakesEffectWithoutAGap) {
    start(false);
    loadAndPlay();
    advance(1.0);
    EXPECT_NEAR(highOverLow(), 1.0, 0.5) << "off: both tones as in the file";

    const struct {
        bool enabled;
        double minRatio, maxRatio;
    } switches[] = {{true, 8.0, 1e9}, {false, 0.5, 2.0}, {true, 8.0, 1e9}};
    for (const auto& s : switches) {
        const double before = service->currentPlaybackTime();
        // Emptied before the switch, so that the first buffer and the ratio below belong to what
        // was rendered after it.
        output->clear();
        equalizer->setIsEnabled(s.enabled);
        engine->waitUntilIdle();
        EXPECT_EQ(service->effects().isEqualizerAttached(), s.enabled);
        EXPECT_EQ(engine->chain().equalizer, s.enabled);
        EXPECT_EQ(service->currentState(), PlaybackState::playing()) << s.enabled;
        // No time was advanced since `before` was read, so any difference here comes from the
        // switch itself.
        EXPECT_NEAR(service->currentPlaybackTime(), before, kTolerance) << s.enabled;
        advance(1.0);
        EXPECT_NEAR(firstStreamTime(), before, kTolerance) << "resumes where it was: " << s.enabled;
        EXPECT_NEAR(service->currentPlaybackTime(), before + 1.0, kTolerance) << s.enabled;
        const double ratio = highOverLow();
        EXPECT_GT(ratio, s.minRatio) << s.enabled;
        EXPECT_LT(ratio, s.maxRatio) << s.enabled;
    }
    EXPECT_TRUE(delegate.failures.empty());
}

}  // namespace

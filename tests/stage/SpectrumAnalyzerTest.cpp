// The shared analyzer's protocol in virtual time on the engine test double,
// and on the real GStreamer engine under the audio service.
#include "SpectrumTestSignals.h"

#include "model/Track.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "playback/AudioService.h"
#include "playback/PipelineTestOutput.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/AudioFixtures.h"
#include "support/EventLoopWait.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeClock.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"
#include "support/RecordingAudioServiceDelegate.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Checks the spectrum analyzer in two setups. With the fake engine, the test hands sample buffers
// to the output tap itself and moves the output position and a fake clock in step. With the real
// GStreamer engine, sound files play into a test output whose clock the test also moves. In both,
// a viewer has to be added before the analyzer listens, time then moves in small steps with events
// drained after each, and the index of the first loudest bar is compared with the bar computed for
// the tone.
int peakOf(const QList<double>& bars) { return int(std::max_element(bars.begin(), bars.end()) - bars.begin()); }

// A quiet 1 kHz tone of `buffers` x 1024 frames as an MP3 file.
bool writeToneMp3(const QString& path, int buffers) {
    // The placeholders are filled by number, not by position in the text: the first arg() call
    // replaces %1, the file location at the end, and the second replaces %2, the buffer count near
    // the start. Length follows from the count, so 130 buffers give 133120 frames, about 3.02 s at
    // 44.1 kHz.
    GstElement* encoder = gst_parse_launch(
        QStringLiteral("audiotestsrc freq=1000 volume=0.01 num-buffers=%2 samplesperbuffer=1024 ! "
                       "audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc ! filesink location=\"%1\"")
            .arg(path)
            .arg(buffers)
            .toUtf8()
            .constData(),
        nullptr);
    // A null pipeline gives false without being run, so callers can assert on the result alone.
    return encoder && runPipelineToEos(encoder, -1);
}

// The analyzer on the engine double: the test plays buffers through the tap
// and moves the output position and the clock together.
class SpectrumAnalyzerFakeTest : public ::testing::Test {
protected:
    SpectrumAnalyzerFakeTest() : analyzer(&engine) {}

    // Plays `seconds` of virtual time, continuing where the last call stopped, since `fed` and
    // `position` live in the fixture. Calling it for 1 s and then 10 s with the same samples plays
    // one unbroken 11 s stream.
    void play(const std::vector<float>& mono, int rate, int bufferFrames, double seconds) {
        const double step = SpectrumAnalyzer::kAnalysisInterval;
        // The small slack keeps rounding in the summed steps from adding one step too many.
        for (double elapsed = 0; elapsed < seconds - 1e-9; elapsed += step) {
            // Keeps the tap 0.2 s ahead of the output. With 4096-frame buffers at 44.1 kHz, the
            // first step sends buffers starting at 0, 0.093 and 0.186 s, and stops because the
            // next would start at 0.279 s.
            while (fed < mono.size() && double(fed) / rate < position + 0.2) {
                // The last buffer is cut to the samples that are left, so the read never runs past
                // the end of `mono`.
                const int frames = int(std::min<size_t>(size_t(bufferFrames), mono.size() - fed));
                const double start = double(fed) / rate;
                // The tap is empty while nobody views. The samples still count as fed then, so the
                // stream goes on in time without being heard. Only the buffer that starts the
                // whole stream has a true last argument; a later call of this method does not mark
                // a break.
                if (engine.outputTap)
                    engine.outputTap(AudioOutputTapBuffer{mono.data() + fed, frames, 1, rate, start,
                                                          start + double(frames) / rate, fed == 0});
                fed += size_t(frames);
            }
            // The output position is set before the clock moves, so a timer that fires during the
            // advance finds the position the buffers above were sent for. Events are drained last
            // to deliver what the step has queued.
            engine.outputTime = position;
            clock.advance(step);
            position += step;
            drainEvents();
        }
    }

    // Members are built in this order and destroyed in reverse, so the engine exists before the
    // analyzer that points to it and outlives it.
    FakeClock clock;
    FakeAudioEngine engine;
    SpectrumAnalyzer analyzer;
    // Counted in samples, while `position` below is in seconds; dividing by the rate compares the
    // two.
    size_t fed = 0;
    double position = 0;
};

}  // namespace

TEST(SpectrumAnalyzerMath, MergeDecayAndIdleBars) {
    struct Case {
        double old, fresh, merged;
    };
    // The expected values fit the larger of 0.9 x old and 0.65 x old + 0.35 x fresh. For 0.8 and
    // 0.7 that is max(0.72, 0.765) = 0.765; for 0.8 and 0 it is max(0.72, 0.52) = 0.72. A louder
    // fresh value, as in the first case, is taken at once.
    for (const Case& c : {Case{0.5, 0.8, 0.8}, Case{0.8, 0, 0.72}, Case{0.8, 0.7, 0.765}})
        EXPECT_NEAR(SpectrumAnalyzer::mergeMagnitudes({c.old}, {c.fresh})[0], c.merged, 1e-12);
    EXPECT_EQ(SpectrumAnalyzer::mergeMagnitudes({0.5, 0.5}, {1.0}).size(), 2) << "over the common length";
    // A NaN reading acts like silence: the old value falls to 0.9 x 0.5 = 0.45 and NaN does not
    // reach the bars.
    EXPECT_EQ(SpectrumAnalyzer::mergeMagnitudes({0.5}, {std::nan("")})[0], 0.45);
    // A bar that is already at 0.02 is not lowered any further by decay.
    EXPECT_EQ(SpectrumAnalyzer::decayMagnitudes({0.5, 0.02})[1], 0.02);
    // The jitter is passed in as a function, so the test can hold it at either extreme and check
    // that the idle bars keep within their limits without depending on chance.
    for (double jitter : {-0.05, 0.05}) {
        const QList<double> idle = SpectrumAnalyzer::makeMockMagnitudes(1.3, [jitter] { return jitter; });
        ASSERT_EQ(idle.size(), 96);
        for (double v : idle) {
            EXPECT_GE(v, 0.05);
            EXPECT_LE(v, 1.0);
        }
    }
}

TEST(SpectrumAnalyzerShared, MadeOnceByTheInstalledMakerElseHearingNothing) {
    // Drops an instance that an earlier test in the same process may have left, so the next
    // shared() call has to make one.
    SpectrumAnalyzer::setShared(nullptr);
    EXPECT_EQ(SpectrumAnalyzer::shared().source(), nullptr);
    FakeAudioEngine engine;
    int made = 0;
    // The maker captures the local engine and counter by reference, so it has to be removed before
    // this test returns.
    SpectrumAnalyzer::setSharedMaker([&] {
        ++made;
        return std::make_unique<SpectrumAnalyzer>(&engine);
    });
    EXPECT_EQ(SpectrumAnalyzer::shared().source(), nullptr);  // the one made before stays
    // Installing a maker does not replace an existing instance. It is used only once that instance
    // has been dropped and shared() is called again.
    SpectrumAnalyzer::setShared(nullptr);
    EXPECT_EQ(SpectrumAnalyzer::shared().source(), &engine);
    EXPECT_EQ(&SpectrumAnalyzer::shared(), &SpectrumAnalyzer::shared());
    // shared() was called three times since the drop, but the maker ran only for the first of
    // them.
    EXPECT_EQ(made, 1);
    // The shared analyzer points to the local engine, so it is released while that engine still
    // exists.
    SpectrumAnalyzer::setShared(nullptr);
    SpectrumAnalyzer::setSharedMaker(nullptr);
}

TEST_F(SpectrumAnalyzerFakeTest, ViewersTapAndTimers) {
    EXPECT_EQ(analyzer.magnitudes(), QList<double>(96, 0.05));
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Removing a viewer that was never added does nothing and does not make the analyzer active.
    analyzer.removeViewer(a);
    EXPECT_FALSE(analyzer.isActive());
    analyzer.addViewer(a);
    analyzer.addViewer(b);
    analyzer.waitForQueue();
    EXPECT_TRUE(analyzer.isActive());
    EXPECT_TRUE(engine.outputTap);
    EXPECT_TRUE(analyzer.hasTimers());
    analyzer.removeViewer(a);
    // The tap belongs to all viewers together: it stays while `b` is left and goes, along with the
    // timers, when the last one is removed.
    EXPECT_TRUE(engine.outputTap);
    analyzer.removeViewer(b);
    EXPECT_FALSE(engine.outputTap);
    EXPECT_FALSE(analyzer.hasTimers());
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The analysis thread wakes once per published frame, not more: one timer
// pending at any time, due no sooner than a frame from now.
TEST_F(SpectrumAnalyzerFakeTest, OneWakeUpPerFrame) {
    analyzer.addViewer(QUuid::createUuid());
    analyzer.waitForQueue();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(clock.pendingCount(), 1) << "at tick " << i;
        // Each round covers one publish interval in two parts. The first stops just short of the
        // middle, where the timer must still be waiting; the second completes the interval and
        // lets it fire and be set again.
        clock.advance(SpectrumAnalyzer::kPublishInterval / 2 - 1e-6);
        drainEvents();
        EXPECT_EQ(clock.pendingCount(), 1);
        clock.advance(SpectrumAnalyzer::kPublishInterval / 2 + 1e-6);
        drainEvents();
    }
    EXPECT_DOUBLE_EQ(SpectrumAnalyzer::kAnalysisInterval, SpectrumAnalyzer::kPublishInterval);
}

TEST_F(SpectrumAnalyzerFakeTest, AnalysesThrottleAndPublishAtThirtyASecond) {
    int publishedCount = 0;
    QObject::connect(&analyzer, &SpectrumAnalyzer::magnitudesChanged, [&publishedCount] { ++publishedCount; });
    analyzer.addViewer(QUuid::createUuid());
    analyzer.waitForQueue();
    // 11.5 s of samples cover the 11 s played below plus the 0.2 s that play() feeds ahead, so the
    // tone does not run out during the measurement.
    const auto tone = render(11.5, 44100, sine(1000, 0.01));
    play(tone, 44100, 4096, 1.0);
    // The first second is left out of the measurement. The analysis count only grows, so its value
    // here is subtracted later, while the local publish counter can simply be set to zero.
    const auto analysesBefore = analyzer.analysisCount();
    publishedCount = 0;
    play(tone, 44100, 4096, 10.0);
    // Ten seconds at thirty a second make 300; the tolerance allows for a tick falling on either
    // side of the ends.
    EXPECT_NEAR(double(analyzer.analysisCount() - analysesBefore), 300, 1);
    EXPECT_NEAR(double(publishedCount), 300, 2);
    EXPECT_NEAR(peakOf(analyzer.magnitudes()), expectedBar(1000, 44100), 1);
}

TEST_F(SpectrumAnalyzerFakeTest, DecaysThenIdlesWithoutAudio) {
    analyzer.addViewer(QUuid::createUuid());
    analyzer.waitForQueue();
    play(render(1.0, 44100, sine(1000, 0.2)), 44100, 1024, 1.0);
    const QList<double> live = analyzer.magnitudes();
    const int peak = peakOf(live);
    // The output stops: 0.1 to 0.25 s later the bars decay, after 0.25 s they idle.
    engine.outputTime.reset();
    QList<double> decayed;
    double waited = 0;
    // Fifteen steps of 1/60 s: after fourteen, 0.233 s have passed and the loop runs once more,
    // ending at 0.25 s, the end of the decay phase.
    while (waited < 0.24) {
        clock.advance(1.0 / 60);
        waited += 1.0 / 60;
        drainEvents();
    }
    decayed = analyzer.magnitudes();
    // The same bar is compared before and after, and it must still be above the decay floor of
    // 0.02, which shows fading and not a sudden reset.
    EXPECT_LT(decayed[peak], live[peak]);
    EXPECT_GT(decayed[peak], 0.02);
    // Two more seconds, far beyond the 0.25 s limit, so the idle bars have taken over and none is
    // below 0.05.
    for (int i = 0; i < 30; ++i) {
        clock.advance(1.0 / 15);
        drainEvents();
    }
    for (double v : analyzer.magnitudes())
        EXPECT_GE(v, 0.05) << "idle bars";
}

// The real engine, an appsink that syncs on a test clock, under the audio service.
class SpectrumAnalyzerPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        output = std::make_unique<PipelineTestOutput>(true);
        auto e = std::make_unique<GstAudioEngine>(output->engineOptions());
        // The raw pointer is taken before the service becomes the owner, as the tests and the
        // analyzer still need to reach the engine.
        engine = e.get();
        service = std::make_unique<AudioService>(std::move(e), &monitor);
        service->setDelegate(&delegate);
        analyzer = std::make_unique<SpectrumAnalyzer>(engine);
    }
    void TearDown() override {
        // The analyzer holds a plain pointer to the engine that the service owns, so it has to go
        // before the service does.
        analyzer.reset();
        service->setDelegate(nullptr);
        service.reset();
    }
    // Returns once the completion callback has come, whatever result it carries. A failed wait
    // ends only this helper, not the test that called it.
    void load(const QString& file) {
        auto track = std::make_shared<Track>();
        track->setTitle(QFileInfo(file).fileName());
        track->setFileURLString(file);
        bool done = false;
        service->load(track, [&](const std::optional<AudioLoadResult>&) { done = true; });
        ASSERT_TRUE(runEventsUntil([&] { return done; }));
    }
    // Moves the output's clock and the analyzer's clock by the same 1/60 s steps. If only one
    // moved, the sink position and the publishing timers would drift apart.
    void advance(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
            output->advance(1.0 / 60);
            clock.advance(1.0 / 60);
            drainEvents();
        }
    }
    // The stream time the sink has rendered to.
    double renderedEnd() const {
        const auto buffers = output->buffers();
        return buffers.empty() ? -1 : buffers.back().streamTime;
    }

    FakeClock clock;
    FakeOutputDeviceMonitor monitor;
    RecordingAudioServiceDelegate delegate;
    QTemporaryDir dir;
    std::unique_ptr<PipelineTestOutput> output;
    GstAudioEngine* engine = nullptr;
    std::unique_ptr<AudioService> service;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
};

TEST_F(SpectrumAnalyzerPipelineTest, ASineInAnyFormatPeaksAtItsBar) {
    const QString mp3 = dir.path() + QStringLiteral("/tone.mp3");
    ASSERT_TRUE(writeToneMp3(mp3, 130));
    for (const QString& name : {QStringLiteral("tone.wav"), QStringLiteral("tone.flac"), QStringLiteral("tone.mp3")}) {
        const QString file = dir.path() + u'/' + name;
        // The MP3 was already written above by its own pipeline; the other two formats are
        // generated here with the same tone.
        if (!name.endsWith(u".mp3")) {
            ASSERT_TRUE(writeAudioFile(file, ToneSpec{3 * 44100, 44100, 2, QStringLiteral("sine"), 1000, 0.01}));
        }
        load(file);
        const QUuid viewer = QUuid::createUuid();
        analyzer->addViewer(viewer);
        analyzer->waitForQueue();
        service->play();
        // Waits for the engine to finish starting before virtual time moves, so the steps below
        // are not spent on a pipeline that is still being set up.
        engine->waitUntilIdle();
        advance(1.5);
        // 1.5 s at thirty a second could give about 45 analyses, so more than 20 proves a steady
        // flow and leaves room for the start.
        EXPECT_GT(analyzer->analysisCount(), 20u) << name.toStdString();
        EXPECT_NEAR(peakOf(analyzer->magnitudes()), expectedBar(1000, 44100), 1) << name.toStdString();
        service->stop();
        analyzer->removeViewer(viewer);
        engine->waitUntilIdle();
    }
}

TEST_F(SpectrumAnalyzerPipelineTest, StreamTimesFollowTheSinkAlsoAtRateAndAfterSeeks) {
    const QString file = dir.path() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{8 * 44100, 44100, 2, QStringLiteral("sine"), 1000, 0.01}));
    // A second tap beside the analyzer is not possible: the analyzer is the
    // tap. Its stream times are checked against the sink through the engine.
    load(file);
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps build on each other in one playback: 0.5 s from the start, 0.5 s from 4.0, then
    // 0.5 s at rate 1.5, which ends near 5.25 s, well inside the 8 s file.
    const QList<Step> steps = {
        {"start", [] {}},
        {"seek", [&] { service->seek(4.0); }},
        {"rate 1.5", [&] { service->setPlaybackRate(1.5f); }},
    };
    analyzer->addViewer(QUuid::createUuid());
    analyzer->waitForQueue();
    service->play();
    engine->waitUntilIdle();
    for (const Step& step : steps) {
        step.act();
        engine->waitUntilIdle();
        // Forgets the buffers from before the step, so that the position is compared only with
        // what was rendered after it.
        output->clear();
        advance(0.5);
        const auto position = engine->outputStreamTime();
        ASSERT_TRUE(position) << step.name;
        const auto buffers = output->buffers();
        ASSERT_FALSE(buffers.empty()) << step.name;
        // The sink's position lies within the last buffer it rendered.
        const double last = buffers.back().streamTime;
        // The distance between the last two buffers serves as the length of the last one. Being
        // measured in stream time, it already includes the playback rate. With a single buffer
        // there is nothing to measure and 0.05 s is assumed.
        const double span = buffers.size() > 1 ? last - buffers[buffers.size() - 2].streamTime : 0.05;
        EXPECT_GE(*position, last - 1e-6) << step.name;
        EXPECT_LE(*position, last + span + 1e-6) << step.name;
        EXPECT_NEAR(peakOf(analyzer->magnitudes()), expectedBar(1000, 44100), 1) << step.name;
    }
    EXPECT_TRUE(engine->hasOutputTapProbe());
}

TEST_F(SpectrumAnalyzerPipelineTest, OneProbeForTwoViewersAndNoneLeft) {
    const QString file = dir.path() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{2 * 44100, 44100, 2, QStringLiteral("sine"), 1000, 0.01}));
    load(file);
    service->play();
    engine->waitUntilIdle();
    EXPECT_FALSE(engine->hasOutputTapProbe()) << "plain playback pays nothing";
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Viewers join while the file is already playing, so the probe has to be added to a running
    // pipeline, not just at load time.
    analyzer->addViewer(a);
    analyzer->addViewer(b);
    EXPECT_TRUE(engine->hasOutputTapProbe());
    analyzer->removeViewer(a);
    EXPECT_TRUE(engine->hasOutputTapProbe());
    analyzer->removeViewer(b);
    EXPECT_FALSE(engine->hasOutputTapProbe());
    EXPECT_FALSE(analyzer->hasTimers());
}

TEST_F(SpectrumAnalyzerPipelineTest, TheTapCarriesTheStreamTimesTheSinkRenders) {
    const QString file = dir.path() + QStringLiteral("/tone.flac");
    ASSERT_TRUE(writeAudioFile(file, ToneSpec{8 * 44100, 44100, 2, QStringLiteral("sine"), 1000, 0.01}));
    struct Seen {
        double start, end;
        int frames;
        bool discontinuous;
    };
    // The tap may be called from a pipeline thread while the test reads the list, so each access
    // to `seen` takes this lock.
    std::mutex lock;
    std::vector<Seen> seen;
    engine->setOutputTap([&](const AudioOutputTapBuffer& b) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back({b.streamTime, b.streamEndTime, b.frames, b.discontinuous});
    });
    load(file);
    service->play();
    engine->waitUntilIdle();
    struct Step {
        const char* name;
        std::function<void()> act;
        double rate;
    };
    // The rate stays set after its step, which is why the last seek also expects 1.5.
    const QList<Step> steps = {
        {"start", [] {}, 1.0},
        {"seek", [&] { service->seek(3.0); }, 1.0},
        {"rate 1.5", [&] { service->setPlaybackRate(1.5f); }, 1.5},
        {"seek at 1.5", [&] { service->seek(1.0); }, 1.5},
    };
    for (const Step& step : steps) {
        step.act();
        engine->waitUntilIdle();
        // Lets the change take hold before both records are emptied; only the 0.4 s after that are
        // compared.
        advance(0.2);
        output->clear();
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.clear();
        }
        advance(0.4);
        const auto rendered = output->buffers();
        std::vector<Seen> tapped;
        {
            // Copies under the lock, so the comparisons below run without holding up the tap.
            std::lock_guard<std::mutex> guard(lock);
            tapped = seen;
        }
        ASSERT_GT(rendered.size(), 3u) << step.name;
        ASSERT_FALSE(tapped.empty()) << step.name;
        // Every buffer the sink rendered went through the tap with its stream time.
        for (const auto& r : rendered) {
            const bool found = std::any_of(tapped.begin(), tapped.end(),
                                           [&](const Seen& s) { return std::fabs(s.start - r.streamTime) < 1e-6; });
            // Buffers at the start of the window may have passed the tap before `seen` was
            // emptied. They are skipped, and the match is required from the first tapped start
            // time on.
            if (r.streamTime >= tapped.front().start - 1e-6) {
                EXPECT_TRUE(found) << step.name << " at " << r.streamTime;
            }
        }
        // Stream time runs faster than the frames at a higher rate: 1024 frames at rate 1.5 span
        // 1.5 x 1024 / 44100, about 0.0348 s.
        for (const Seen& s : tapped)
            EXPECT_NEAR(s.end - s.start, step.rate * s.frames / 44100.0, 1e-4) << step.name;
        const auto position = engine->outputStreamTime();
        ASSERT_TRUE(position);
        // The allowed distance is 4096 frames of stream time, about 0.093 s at normal rate and
        // 0.139 s at 1.5.
        EXPECT_NEAR(*position, rendered.back().streamTime, step.rate * 4096.0 / 44100) << step.name;
    }
}

namespace {

// The same tone as a local FLAC through the audio engine and as an MP3 radio
// stream from a loopback server through the media-player engine: the ring
// must light the same bar for both.
TEST_F(SpectrumAnalyzerPipelineTest, AFlacFileAndAnMp3RadioStreamPeakAtTheSameBar) {
    const QString flac = dir.path() + QStringLiteral("/tone.flac");
    ASSERT_TRUE(writeAudioFile(flac, ToneSpec{3 * 44100, 44100, 2, QStringLiteral("sine"), 1000, 0.01}));
    load(flac);
    const QUuid viewer = QUuid::createUuid();
    analyzer->addViewer(viewer);
    analyzer->waitForQueue();
    service->play();
    engine->waitUntilIdle();
    advance(1.5);
    // Kept as the reference for the radio part, where the bar has to match exactly and not just
    // within one.
    const int filePeak = peakOf(analyzer->magnitudes());
    service->stop();
    analyzer->removeViewer(viewer);
    engine->waitUntilIdle();
    EXPECT_NEAR(filePeak, expectedBar(1000, 44100), 1);

    const QString mp3 = dir.path() + QStringLiteral("/radio.mp3");
    ASSERT_TRUE(writeToneMp3(mp3, 400));
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer server;
    server.on(QStringLiteral("/radio.mp3"), HttpResponse{200, {{"Content-Type", "audio/mpeg"}}, file.readAll()});

    GstMediaPlayerEngine::Options options;
    // With sync on, the fake sink waits for each buffer's time, so the stream plays at normal
    // speed and not as fast as it can be decoded.
    options.makeAudioSink = [] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    };
    GstMediaPlayerEngine radio(options);
    SpectrumAnalyzer radioAnalyzer(&radio);
    const QUuid listener = QUuid::createUuid();
    radioAnalyzer.addViewer(listener);
    radioAnalyzer.waitForQueue();
    radio.setItem(server.url(QStringLiteral("/radio.mp3")), QString(), true);
    radio.play(1.0);
    // Real time for the stream, the fake clock for the analyzer's publishing.
    bool lit = false;
    // Each check of the condition also moves the fake clock by 1/60 s; without that the analyzer's
    // timers would never fire while the stream plays in real time.
    ASSERT_TRUE(runEventsUntil(
        [&] {
            clock.advance(1.0 / 60);
            lit = radioAnalyzer.analysisCount() > 20;
            return lit;
        },
        15000));
    EXPECT_EQ(peakOf(radioAnalyzer.magnitudes()), filePeak);
    radio.clearItem();
    radioAnalyzer.removeViewer(listener);
}

}  // namespace

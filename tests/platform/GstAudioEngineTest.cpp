/*
 * Runs the audio engine on real files with a fake sink, so no sound device is needed. A test
 * writes a tone, opens it, starts the engine, schedules a segment and then plays; the segment's
 * completion callback releases a semaphore on which the test thread blocks. Around that path the
 * tests check the frame counts seen by processor and tap, the release of pipeline objects, and the
 * reports given for stopped, missing or unopenable media. The equalizer's bandwidth conversion is
 * checked by plain arithmetic.
 */
#include "platform/media/GstAudioEngine.h"

#include "platform/media/AudioProcessor.h"
#include "platform/media/EqualizerNode.h"
#include "platform/media/GstAudioFileOpener.h"
#include "support/AudioFixtures.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Counts what passes through, without changing it.
class CountingProcessor final : public AudioProcessor {
public:
    void prepare(int rate, int ch) override {
        sampleRate = rate;
        channels = ch;
    }
    void process(float*, int frames) override { processed += frames; }
    void reset() override { ++resets; }
    int latencyFrames() const override { return 0; }
    // Atomic, so that the test can read the values while the pipeline may still be calling the
    // processor from another thread.
    std::atomic<int> sampleRate{0};
    std::atomic<int> channels{0};
    std::atomic<long> processed{0};
    std::atomic<int> resets{0};
};

GstElement* fastSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without clock sync the sink takes buffers as fast as they arrive, so a test need not last as
    // long as its audio.
    g_object_set(sink, "sync", FALSE, nullptr);
    return sink;
}

}  // namespace

TEST(GstAudioEngine, PlaysASegmentThroughTheProcessorAndTheTapToItsEnd) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/tone.flac");
    ASSERT_TRUE(writeAudioFile(path, ToneSpec{48000, 48000, 2, QStringLiteral("sine"), 440, 0.5}));
    const auto opened = GstAudioFileOpener::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(opened.file);

    GstAudioEngine::Options options;
    options.makeSink = fastSink;
    GstAudioEngine engine(options);
    auto processor = std::make_shared<CountingProcessor>();
    engine.setOutputProcessor(processor);
    std::atomic<long> tapped{0};
    std::atomic<int> tapChannels{0};
    engine.setOutputTap([&](const AudioOutputTapBuffer& buffer) {
        tapped += buffer.frames;
        tapChannels = buffer.channels;
    });
    // The result of start is an optional error, so an empty one means success.
    ASSERT_FALSE(engine.start()) << "an engine on a fake sink starts";
    EXPECT_TRUE(engine.isRunning());

    QSemaphore done;
    // Starts at frame 12000 and runs for 24000 frames, to frame 36000 of the 48000 in the file.
    // The player's time below is 24000: it counts frames played and not the position in the file.
    engine.scheduleSegment(opened.file, 12000, 24000, [&done] { done.release(); });
    engine.playPlayer();
    // This blocks without turning the event loop, so the completion must not depend on events
    // delivered to this thread.
    ASSERT_TRUE(done.tryAcquire(1, 20000));
    EXPECT_TRUE(engine.isPlayerPlaying()) << "the player still plays after its data ran out";
    const auto time = engine.playerSampleTime();
    ASSERT_TRUE(time);
    EXPECT_EQ(time->sampleTime, 24000);
    EXPECT_EQ(time->sampleRate, 48000.0);
    EXPECT_EQ(processor->sampleRate, 48000);
    EXPECT_EQ(processor->channels, 2);
    EXPECT_GE(double(processor->processed), 24000) << "the first preroll of a file passes too";
    EXPECT_NEAR(double(tapped), 24000, 10);
    EXPECT_EQ(tapChannels, 2);

    // Stopping the player reports a segment that had not finished.
    QSemaphore stopped;
    // A completion means the segment is over, whether played out or cut short. Once stopped, the
    // player has no sample time to give.
    engine.scheduleSegment(opened.file, 0, 48000, [&stopped] { stopped.release(); });
    engine.stopPlayer();
    EXPECT_TRUE(stopped.tryAcquire(1, 20000));
    EXPECT_FALSE(engine.playerSampleTime());
}

namespace {

// Tells when each file source added to a pipeline is finalized.
struct SourceWatch {
    // Connected to "deep-element-added", which also reports elements inside nested bins. The
    // factory name picks out the file sources, and the lock is needed because elements may be
    // added on another thread.
    static void added(GstBin*, GstBin*, GstElement* element, gpointer data) {
        GstElementFactory* factory = gst_element_get_factory(element);
        if (!factory || g_strcmp0(GST_OBJECT_NAME(factory), "filesrc") != 0)
            return;
        auto* self = static_cast<SourceWatch*>(data);
        std::lock_guard guard(self->lock);
        // Each flag has its own allocation because the weak reference keeps its raw address, which
        // must stay valid when the vector grows.
        self->gone.push_back(std::make_unique<std::atomic<bool>>(false));
        g_object_weak_ref(G_OBJECT(element), &SourceWatch::finalized, self->gone.back().get());
    }
    // The object is already being disposed of here, so its pointer is left alone and just the flag
    // is set.
    static void finalized(gpointer flag, GObject*) { static_cast<std::atomic<bool>*>(flag)->store(true); }
    size_t count() {
        std::lock_guard guard(lock);
        return gone.size();
    }
    bool isGone(size_t index) {
        std::lock_guard guard(lock);
        return gone.at(index)->load();
    }
    std::mutex lock;
    std::vector<std::unique_ptr<std::atomic<bool>>> gone;
};

}  // namespace

// The source of a file the engine has moved past is freed with everything
// it read, and the whole pipeline with the engine.
TEST(GstAudioEngine, AFilePlayedOutGoesWithItsSource) {
    QTemporaryDir dir;
    const QString first = dir.path() + QStringLiteral("/first.flac");
    const QString second = dir.path() + QStringLiteral("/second.flac");
    ASSERT_TRUE(writeAudioFile(first, ToneSpec{48000, 48000, 2}));
    ASSERT_TRUE(writeAudioFile(second, ToneSpec{48000, 44100, 2}));
    GstAudioEngine::Options options;
    GstElement* sink = nullptr;
    options.makeSink = [&sink] { return sink = fastSink(); };
    auto engine = std::make_unique<GstAudioEngine>(options);
    ASSERT_FALSE(engine->start());
    ASSERT_TRUE(sink);
    // Returns a new reference. It is given back below once the watches are attached; if kept, it
    // would hold the pipeline alive after the engine is gone.
    GstObject* pipeline = gst_object_get_parent(GST_OBJECT(sink));
    ASSERT_TRUE(pipeline);
    SourceWatch watch;
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(&SourceWatch::added), &watch);
    std::atomic<bool> pipelineGone{false};
    g_object_weak_ref(G_OBJECT(pipeline), &SourceWatch::finalized, &pipelineGone);
    gst_object_unref(pipeline);

    for (const QString& path : {first, second}) {
        const auto opened = GstAudioFileOpener::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(opened.file);
        QSemaphore done;
        engine->scheduleSegment(opened.file, 0, 12000, [&done] { done.release(); });
        engine->playPlayer();
        ASSERT_TRUE(done.tryAcquire(1, 20000)) << path.toStdString();
    }
    // One source per file, in playing order, which is what lets index 0 stand for the first file
    // and 1 for the second.
    ASSERT_EQ(watch.count(), 2u);
    EXPECT_TRUE(watch.isGone(0)) << "the first file's source stays";
    EXPECT_FALSE(watch.isGone(1));
    // The flags are read straight after this with no waiting, so the engine's destructor has to
    // finish the teardown itself.
    engine.reset();
    EXPECT_TRUE(pipelineGone.load()) << "the engine's pipeline stays";
    EXPECT_TRUE(watch.isGone(1));
}

TEST(GstAudioEngine, AnOutputThatCannotOpenFailsTheStart) {
    GstAudioEngine::Options options;
    options.makeSink = [] {
        GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
        if (sink)
            g_object_set(sink, "server", "unix:/nonexistent/kavio-test-socket", nullptr);
        return sink;
    };
    GstAudioEngine engine(options);
    const auto error = engine.start();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(engine.isRunning());
}

TEST(GstAudioEngine, AMissingFileEndsItsSegment) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/gone.wav");
    ASSERT_TRUE(writeAudioFile(path, ToneSpec{4800, 48000, 1}));
    const auto opened = GstAudioFileOpener::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(opened.file);
    // Removed after a successful open, so the failure comes up while playing and not in the
    // opener.
    ASSERT_TRUE(QFile::remove(path));
    GstAudioEngine::Options options;
    options.makeSink = fastSink;
    GstAudioEngine engine(options);
    ASSERT_FALSE(engine.start());
    QSemaphore done;
    engine.scheduleSegment(opened.file, 0, 4800, [&done] { done.release(); });
    engine.playPlayer();
    // A failed segment still reports its completion, so a caller waiting on it is not left
    // hanging. The engine must already count as stopped by then, as the next check reads it at
    // once.
    EXPECT_TRUE(done.tryAcquire(1, 20000));
    EXPECT_FALSE(engine.isRunning()) << "the failed pipeline is rebuilt at the next start";
    EXPECT_FALSE(engine.start());
}

TEST(EqualizerNode, BandwidthInOctavesBecomesHertzAroundTheCentre) {
    // The band edges lie half the bandwidth either side of the centre: f * (2^(n/2) - 2^(-n/2)).
    // One octave at 1000 Hz gives 1414.214 - 707.107 = 707.107, and two give 2000 - 500 = 1500.
    EXPECT_NEAR(EqualizerNode::bandwidthInHertz(1000.0, 1.0), 707.107, 1e-3);
    EXPECT_NEAR(EqualizerNode::bandwidthInHertz(1000.0, 2.0), 1500.0, 1e-9);
}

/*
 * Checks how captured audio becomes mono samples, queued chunks and spectrum bars, first piece by
 * piece and then end to end. Buffers built in memory go into two mailboxes: one holds the latest
 * window, replaced by the next write, the other queues chunks in order for a PCM handler. The
 * processor turns a window into bars and blends them with earlier ones. The last test plays a
 * generated WAV through GStreamer and tells from the sample values which frames arrived.
 */
#include "platform/media/GstAudioEngine.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "stage/LiveStreamAudioSamples.h"
#include "stage/LiveStreamPCMChunkMailbox.h"
#include "stage/LiveStreamPCMMailbox.h"
#include "stage/LiveStreamSpectrumAnalyzer.h"
#include "stage/LiveStreamSpectrumProcessor.h"
#include "support/EventLoopWait.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace corvanel {
namespace {

using S = CapturedAudioFormat::Sample;

// Interleaved or planar test buffers that own their samples.
struct TestBuffer {
    std::vector<std::vector<char>> storage;
    // Points into the heap blocks of storage, and buffer in turn points at this array. Moving a
    // TestBuffer keeps both valid, because a moved vector hands over its allocation; a copy's
    // buffer would still point into the original.
    std::vector<const void*> planes;
    CapturedAudioBuffer buffer;

    template <class T>
    static TestBuffer interleaved(const std::vector<T>& samples, int channels, S kind, double rate = 48000) {
        TestBuffer b;
        b.storage.emplace_back(reinterpret_cast<const char*>(samples.data()),
                               reinterpret_cast<const char*>(samples.data() + samples.size()));
        b.planes = {b.storage[0].data()};
        b.buffer = {b.planes.data(), 1, int(samples.size()) / channels, {kind, channels, rate, true}};
        return b;
    }
    static TestBuffer planar(const std::vector<std::vector<float>>& channels, bool nullSecond = false) {
        TestBuffer b;
        for (const auto& c : channels)
            b.storage.emplace_back(reinterpret_cast<const char*>(c.data()),
                                   reinterpret_cast<const char*>(c.data() + c.size()));
        // With nullSecond the second plane is null while the format still counts its channel, so a
        // reader has to divide by the channels of the format and not by the planes it found.
        for (size_t i = 0; i < b.storage.size(); ++i)
            b.planes.push_back(nullSecond && i == 1 ? nullptr : b.storage[i].data());
        b.buffer = {b.planes.data(), int(b.planes.size()), int(channels[0].size()),
                    {S::f32, int(channels.size()), 44100, false}};
        return b;
    }
};

// Values repeat every 1000 frames, and channels after the first sit 0.001 higher, which shows
// whether both were mixed. Frame 8 in stereo is 0.008 and 0.009, mono 0.0085.
std::vector<float> ramp(int frames, int channels) {
    std::vector<float> v(size_t(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            v[size_t(f) * channels + c] = float(f % 1000) / 1000.0f + (c ? 0.001f : 0.0f);
    return v;
}

TEST(LiveStreamSamplesTest, ReadsTheFormatsAndRefusesTheRest) {
    const auto s16 = TestBuffer::interleaved(std::vector<std::int16_t>{32767, -32767, 16384, 0}, 2, S::s16);
    // Frame 0 holds opposite samples, which cancel. Frame 1 averages about 0.5 and 0; the
    // tolerance of 1e-4 accepts a full scale of 32767 as well as 32768.
    EXPECT_NEAR(LiveStreamAudioSamples::mono(s16.buffer, 0), 0, 1e-6);
    EXPECT_NEAR(LiveStreamAudioSamples::mono(s16.buffer, 1), 0.25, 1e-4);
    const auto s32 = TestBuffer::interleaved(std::vector<std::int32_t>{1 << 30}, 1, S::s32);
    EXPECT_NEAR(LiveStreamAudioSamples::mono(s32.buffer, 0), 0.5, 1e-6);
    const auto f64 = TestBuffer::interleaved(std::vector<double>{0.25, 0.75}, 2, S::f64);
    EXPECT_NEAR(LiveStreamAudioSamples::mono(f64.buffer, 0), 0.5, 1e-6);
    const auto nan = TestBuffer::interleaved(std::vector<float>{NAN, 1.0f}, 2, S::f32);
    // A NaN sample counts as 0 but its channel stays in the divisor: (0 + 1.0) / 2 = 0.5.
    EXPECT_NEAR(LiveStreamAudioSamples::mono(nan.buffer, 0), 0.5, 1e-6);
    // Planar stereo with a missing second channel: half the first.
    const auto planar = TestBuffer::planar({{0.8f, 0.4f}, {0.2f, 0.2f}}, true);
    EXPECT_NEAR(LiveStreamAudioSamples::mono(planar.buffer, 0), 0.4, 1e-6);

    // S24, U8 and the like, no frames, no channels, no rate: both mailboxes stay.
    LiveStreamPCMMailbox window(512);
    LiveStreamPCMChunkMailbox ring;
    ring.setEnabled(true);
    auto other = TestBuffer::interleaved(std::vector<float>(64, 0.5f), 2, S::other);
    auto zeroChannels = TestBuffer::interleaved(std::vector<float>(64, 0.5f), 1, S::f32);
    zeroChannels.buffer.format.channels = 0;
    auto zeroRate = TestBuffer::interleaved(std::vector<float>(64, 0.5f), 1, S::f32, 0);
    auto wide = TestBuffer::interleaved(std::vector<float>(32 * 10, 0.5f), 32, S::f32);  // 32 channels: fine
    for (auto* b : {&other, &zeroChannels}) {
        window.write(b->buffer);
        ring.write(b->buffer);
    }
    ring.write(zeroRate.buffer);
    EXPECT_EQ(window.sequence(), 0);
    EXPECT_EQ(ring.queuedCount(), 0);
    window.write(wide.buffer);
    EXPECT_EQ(window.validSampleCount(), 10);
}

TEST(LiveStreamMailboxTest, TheWindowDecimatesLongBuffers) {
    LiveStreamPCMMailbox window(512);
    const auto b = TestBuffer::interleaved(ramp(4096, 2), 2, S::f32);
    // 4096 frames into 512 samples makes a step of 8, so sample 1 is frame 8 and sample 511 is
    // frame 4088. One frame in eight is picked; averaging frames 8 to 15 would give 0.012 instead
    // of 0.0085.
    window.write(b.buffer);
    const auto w = window.readIfNewer(0);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->samples.size(), 512u);
    EXPECT_NEAR(w->samples[1], (8 % 1000) / 1000.0 + 0.0005, 1e-6);  // frame 8
    EXPECT_NEAR(w->samples[511], (4088 % 1000) / 1000.0 + 0.0005, 1e-6);
    EXPECT_FALSE(window.readIfNewer(w->sequence));  // nothing new
    const auto shortOne = TestBuffer::interleaved(ramp(300, 1), 1, S::f32);
    // A buffer shorter than the window keeps its own length; it is neither padded nor joined to
    // samples of the earlier write.
    window.write(shortOne.buffer);
    EXPECT_EQ(window.readIfNewer(w->sequence)->samples.size(), 300u);
}

TEST(LiveStreamMailboxTest, TheRingKeepsOrderSplitsLongBuffersAndCountsLosses) {
    LiveStreamPCMChunkMailbox ring;
    const auto small = TestBuffer::interleaved(ramp(100, 1), 1, S::f32);
    ring.write(small.buffer);
    EXPECT_EQ(ring.queuedCount(), 0);  // disabled until a handler is set
    ring.setEnabled(true);
    // 20000 frames: two chunks, nothing of the buffer cut off.
    const auto big = TestBuffer::interleaved(ramp(20000, 1), 1, S::f32);
    ring.write(big.buffer);
    EXPECT_EQ(ring.queuedCount(), 2);
    std::vector<LiveStreamPCMChunkMailbox::Chunk> chunks;
    ring.drain([&](LiveStreamPCMChunkMailbox::Chunk&& c) { chunks.push_back(std::move(c)); });
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].samples.size(), 16384u);
    EXPECT_EQ(chunks[1].samples.size(), 20000u - 16384u);
    EXPECT_NEAR(chunks[1].samples[0], (16384 % 1000) / 1000.0, 1e-6);
    // A burst of short buffers shares slots; a full ring loses the rest and counts it.
    for (int i = 0; i < 40; ++i) {
        const auto one = TestBuffer::interleaved(std::vector<float>(8192, float(i) / 100), 1, S::f32);
        ring.write(one.buffer);
    }
    // A slot holds 16384 samples, so the first 32 buffers of 8192 fill all 16 slots in pairs. The
    // last 8 find no room and are counted one by one, while the chunks already queued stay
    // untouched.
    EXPECT_EQ(ring.queuedCount(), 16);
    EXPECT_EQ(ring.lostChunks(), 8u);
    chunks.clear();
    ring.drain([&](LiveStreamPCMChunkMailbox::Chunk&& c) { chunks.push_back(std::move(c)); });
    ASSERT_EQ(chunks.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(chunks[size_t(i)].samples.size(), 16384u);
        EXPECT_NEAR(chunks[size_t(i)].samples[0], 2 * i / 100.0, 1e-6);  // in order
        EXPECT_NEAR(chunks[size_t(i)].samples[8192], (2 * i + 1) / 100.0, 1e-6);
    }
    // Another rate starts a slot of its own.
    const auto a = TestBuffer::interleaved(std::vector<float>(10, 0.1f), 1, S::f32, 48000);
    const auto b = TestBuffer::interleaved(std::vector<float>(10, 0.2f), 1, S::f32, 44100);
    ring.write(a.buffer);
    ring.write(b.buffer);
    EXPECT_EQ(ring.queuedCount(), 2);
}

TEST(LiveStreamProcessorTest, WindowBinsAndMerge) {
    EXPECT_TRUE(LiveStreamSpectrumProcessor::makeHannWindow(0).empty());
    // The usual Hann formula divides by the length minus one, so a length of 1 needs an answer of
    // its own.
    EXPECT_EQ(LiveStreamSpectrumProcessor::makeHannWindow(1), std::vector<float>{1.0f});
    const auto hann = LiveStreamSpectrumProcessor::makeHannWindow(5);
    EXPECT_NEAR(hann[2], 1.0, 1e-6);
    EXPECT_NEAR(hann[0], 0.0, 1e-6);
    LiveStreamSpectrumProcessor processor(512, 32);
    EXPECT_EQ(processor.binCount(), 32);
    EXPECT_EQ(LiveStreamSpectrumProcessor(10, 200).binCount(), 32);  // 64 samples, 32 bins at most
    EXPECT_EQ(LiveStreamSpectrumProcessor(512, 2).binCount(), 8);
    EXPECT_EQ(processor.computeMagnitudes({}), std::vector<double>(32, 0.0));
    // A tone peaks in a bar between the lowest and the highest.
    std::vector<float> tone(512);
    for (int i = 0; i < 512; ++i)
        tone[size_t(i)] = float(std::sin(2 * M_PI * 44 * i / 512));  // on bar 8
    const auto bars = processor.computeMagnitudes(tone);
    const auto peak = std::max_element(bars.begin(), bars.end()) - bars.begin();
    EXPECT_GT(bars[size_t(peak)], 0.5);
    EXPECT_GT(peak, 0);
    for (double v : bars)
        EXPECT_TRUE(v >= 0 && v <= 1);
    // 300 samples are stretched to 512 first.
    EXPECT_EQ(processor.computeMagnitudes(std::vector<float>(300, 0.1f)).size(), 32u);
    // Old bars come first, new ones second. The result has the shorter length, so the old 0.5 is
    // dropped.
    const auto merged = LiveStreamSpectrumProcessor::mergeMagnitudes({1.0, 0.2, 0.5}, {0.0, 0.9});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_NEAR(merged[0], 0.86, 1e-12);  // a fall: the larger of 0.45 old and 0.86 old
    EXPECT_NEAR(merged[1], 0.9, 1e-12);   // a rise at once
}

TEST(LiveStreamAnalyzerTest, HandlerChunksAndTheSpectrum) {
    LiveStreamSpectrumAnalyzer analyzer(QUuid::createUuid(), 512, 32, nullptr);
    std::vector<float> got;
    analyzer.setPCMHandler([&](const StreamingAudioPCMChunk& c) { got.insert(got.end(), c.samples.begin(), c.samples.end()); });
    const auto b = TestBuffer::interleaved(ramp(600, 2), 2, S::f32);
    // Capturing must not call the handler by itself: got stays empty through both captures and a
    // tick without an attached engine.
    analyzer.capture(b.buffer);
    analyzer.capture(b.buffer);
    analyzer.tickNow();  // not attached: no tick work
    EXPECT_TRUE(got.empty());
    // Clearing the handler discards what is queued.
    analyzer.setPCMHandler({});
    EXPECT_EQ(analyzer.chunkMailbox().queuedCount(), 0);
    analyzer.detach();  // never attached: no effect beyond a cleared handler
    EXPECT_TRUE(analyzer.magnitudes().empty());
}

// A WAV of `frames` stereo frames whose left channel counts up.
bool writeCountingWav(const QString& path, int frames, int rate) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    // QDataStream writes big-endian by default, while the numbers in a RIFF file are
    // little-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // Four bytes a frame: two channels of 16 bits. 44100 frames make 176400 bytes, and the RIFF
    // size adds the 36 header bytes that follow it.
    const quint32 data = quint32(frames) * 4;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + data);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << data;
    // Both channels carry the same count, so their mono mean is the count itself. Wrapping at
    // 30000 keeps it inside a signed 16-bit sample.
    for (int i = 0; i < frames; ++i)
        out << qint16(i % 30000) << qint16(i % 30000);
    return true;
}

TEST(LiveStreamAnalyzerTest, AWavInPlaybinGivesEveryFrameOnceInOrder) {
    GstAudioEngine::ensureGStreamer();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("count.wav"));
    const int frames = 44100;
    ASSERT_TRUE(writeCountingWav(path, frames, 44100));
    GstMediaPlayerEngine::Options options;
    options.makeAudioSink = [] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // A fakesink does not wait for the clock by default. With sync on, one second of audio
        // takes about a second to play, which leaves time to empty the bounded queue.
        g_object_set(sink, "sync", TRUE, nullptr);
        return sink;
    };
    GstMediaPlayerEngine engine(options);
    LiveStreamSpectrumAnalyzer analyzer(QUuid::createUuid(), 512, 32, nullptr);
    // Attaching and setting the handler both come before play, so that the very first frame can be
    // captured.
    ASSERT_TRUE(analyzer.attach(engine));
    std::mutex lock;
    std::vector<float> got;
    int chunks = 0;
    analyzer.setPCMHandler([&](const StreamingAudioPCMChunk& c) {
        std::lock_guard guard(lock);
        EXPECT_EQ(c.sampleRate, 44100);
        got.insert(got.end(), c.samples.begin(), c.samples.end());
        ++chunks;
    });
    bool ended = false;
    QObject::connect(&engine, &MediaPlayerEngine::playedToEnd, [&] { ended = true; });
    engine.setItem(QUrl::fromLocalFile(path), QString(), false);
    engine.play(1.0);
    ASSERT_TRUE(test::runEventsUntil([&] { return ended; }, 15000));
    // Collects what is still queued at the end. It runs before the lock is taken because the
    // handler locks the same mutex, and one thread cannot lock a std::mutex twice.
    analyzer.tickNow();
    std::lock_guard guard(lock);
    // The queue is bounded: on a starved machine it drops whole chunks and counts
    // them. Whatever arrives is each frame at most once and in order; with no
    // chunk lost it is every frame.
    const size_t lost = analyzer.lostChunks();
    if (lost == 0)
        ASSERT_EQ(got.size(), size_t(frames)) << chunks;
    else
        ASSERT_LT(got.size(), size_t(frames)) << lost;
    int next = 0;
    for (size_t n = 0; n < got.size(); ++n) {
        const int value = int(std::lround(got[n] * 32767.0f));
        ASSERT_GE(value, 0);
        ASSERT_LT(value, 30000);
        // Finds the first index at or after next whose written value matches. With next = 29990
        // and value 5, (5 - 29990) + 30000 = 15 gives index 30005, which was written as 5. A
        // repeated frame jumps 29999 ahead instead of going back, so with no chunk lost it fails
        // the equality check below.
        const int index = next + ((value - next % 30000) + 30000) % 30000;
        ASSERT_LT(index, frames) << n;
        ASSERT_NEAR(got[n], float(index % 30000) / 32767.0f, 1e-4) << n;
        if (lost == 0) {
            ASSERT_EQ(index, next) << n;
        }
        next = index + 1;
    }
    // Detaching also clears the handler, which refers to locals that are destroyed before the
    // analyzer.
    analyzer.detach();
}

}  // namespace
}  // namespace corvanel

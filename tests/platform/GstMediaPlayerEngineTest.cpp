#include "platform/media/GstMediaPlayerEngine.h"

#include "platform/media/GstAudioEngine.h"
#include "platform/media/PulseOutputDeviceMonitor.h"
#include "support/EventLoopWait.h"
#include "support/MediaFixtures.h"
#include "support/PulseTestServer.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// `dark` black frames then one white frame, 30 a second, as Motion JPEG in AVI.
bool writeDarkThenWhiteMovie(const QString& path, int dark) {
    GstAudioEngine::ensureGStreamer();
    const QString caps = QStringLiteral("video/x-raw,width=160,height=120,framerate=30/1");
    const QString description =
        QStringLiteral("concat name=c ! videoconvert ! jpegenc ! avimux ! filesink location=\"%1\" "
                       "videotestsrc pattern=black num-buffers=%2 ! %3 ! c. "
                       "videotestsrc pattern=white num-buffers=1 ! %3 ! c.")
            .arg(path)
            .arg(dark)
            .arg(caps);
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    return pipeline && runPipelineToEos(pipeline, 60 * GST_SECOND);
}

bool encode(const QString& description) {
    GstAudioEngine::ensureGStreamer();
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
    return pipeline && runPipelineToEos(pipeline, 60 * GST_SECOND);
}

qint64 monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What an engine told about its item.
struct EngineLog {
    explicit EngineLog(MediaPlayerEngine& engine) {
        QObject::connect(&engine, &MediaPlayerEngine::frameReady, [this, &engine](const QImage& frame) {
            ++frames;
            last = frame;
            arrivals.push_back(engine.frameArrivalNanoseconds());
            arrivalsBeforeNow = arrivalsBeforeNow && arrivals.back() > 0 && arrivals.back() <= monotonicNow();
        });
        QObject::connect(&engine, &MediaPlayerEngine::presentationSizeChanged,
                         [this](const QSize& size) { sizes.push_back(size); });
        QObject::connect(&engine, &MediaPlayerEngine::readyToPlay, [this] { ready = true; });
        QObject::connect(&engine, &MediaPlayerEngine::playedToEnd, [this] { ended = true; });
        QObject::connect(&engine, &MediaPlayerEngine::failed, [this](const QString& message) { failure = message; });
    }
    bool prerolled() const { return (ready && frames > 0) || !failure.isEmpty(); }
    bool finished() const { return ended || !failure.isEmpty(); }

    int frames = 0;
    QImage last;
    std::vector<qint64> arrivals;
    bool arrivalsBeforeNow = true;
    std::vector<QSize> sizes;
    bool ready = false;
    bool ended = false;
    QString failure;
};

}  // namespace

// Frames come as Qt's RGB32 over the sample's own rows: the stride is the
// video frame's, whatever the width, and the colours are the stream's.
TEST(GstMediaPlayerEngine, FramesAreRGB32OverTheFramesOwnRows) {
    QTemporaryDir dir;
    for (const QSize size : {QSize(1, 1), QSize(1279, 719), QSize(64, 32)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        // Raw RGB in Matroska: no codec between the colour written and the one shown.
        const QString path = dir.path() + QStringLiteral("/solid-%1x%2.mkv").arg(size.width()).arg(size.height());
        ASSERT_TRUE(encode(QStringLiteral("videotestsrc pattern=solid-color foreground-color=0xff3366cc num-buffers=3 ! "
                                          "video/x-raw,format=RGB,width=%1,height=%2,framerate=30/1 ! matroskamux ! "
                                          "filesink location=\"%3\"")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(path)));
        GstMediaPlayerEngine engine;
        engine.setVolume(0);
        EngineLog log(engine);
        engine.setItem(QUrl::fromLocalFile(path), QString(), false);
        ASSERT_TRUE(runEventsUntil([&] { return log.prerolled(); }));
        ASSERT_TRUE(log.failure.isEmpty()) << log.failure.toStdString();

        const QImage frame = log.last;
        EXPECT_EQ(frame.format(), QImage::Format_RGB32);
        EXPECT_EQ(frame.size(), size);
        EXPECT_EQ(engine.presentationSize(), size);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, guint(size.width()), guint(size.height())));
        EXPECT_EQ(frame.bytesPerLine(), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
        const int w = size.width() - 1;
        const int h = size.height() - 1;
        for (const QPoint at : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(w / 2, h / 2)}) {
            // The padding byte is opaque, as RGB32 wants it.
            const QRgb pixel = reinterpret_cast<const QRgb*>(frame.constScanLine(at.y()))[at.x()];
            EXPECT_EQ(pixel, qRgb(0x33, 0x66, 0xcc)) << at.x() << "," << at.y();
        }
        EXPECT_TRUE(log.arrivalsBeforeNow);
    }
}

// The size told is that of the frames shown: a portrait clip from a phone
// (landscape frames with a 90° orientation) stands upright, and a stream
// that changes its resolution tells the new one.
TEST(GstMediaPlayerEngine, PresentationSizeFollowsTheFramesShown) {
    QTemporaryDir dir;
    const QString portrait = dir.path() + QStringLiteral("/portrait.mp4");
    ASSERT_TRUE(writeMediaFixture(portrait, MediaFixture::mp4Video, 1.0));
    ASSERT_TRUE(setVideoRotation90(portrait));
    // Motion JPEG in AVI: the decoder takes each frame's size from the frame.
    const QString resized = dir.path() + QStringLiteral("/resized.avi");
    ASSERT_TRUE(encode(QStringLiteral("concat name=c ! videoconvert ! jpegenc ! avimux ! filesink location=\"%1\" "
                                      "videotestsrc num-buffers=5 ! video/x-raw,width=64,height=32,framerate=30/1 ! c. "
                                      "videotestsrc num-buffers=5 ! video/x-raw,width=48,height=40,framerate=30/1 ! c.")
                           .arg(resized)));
    struct Case {
        QString path;
        std::vector<QSize> sizes;
        std::vector<std::pair<QPoint, QColor>> colours;  // of the last frame
    };
    // Turned clockwise: the test pattern's first bar (white) runs along
    // the top and its last (blue) along the bottom, both reaching the right edge.
    const Case cases[] = {
        {portrait, {QSize(240, 320)}, {{QPoint(236, 4), QColor(255, 255, 255)}, {QPoint(236, 316), QColor(0, 0, 255)}}},
        {resized, {QSize(64, 32), QSize(48, 40)}, {}},
    };
    for (const auto& [path, sizes, colours] : cases) {
        SCOPED_TRACE(path.toStdString());
        GstMediaPlayerEngine engine;
        engine.setVolume(0);
        EngineLog log(engine);
        engine.setItem(QUrl::fromLocalFile(path), QString(), false);
        ASSERT_TRUE(runEventsUntil([&] { return log.prerolled(); }));
        engine.play(1.0);
        ASSERT_TRUE(runEventsUntil([&] { return log.finished(); }));
        ASSERT_TRUE(log.failure.isEmpty()) << log.failure.toStdString();
        drainEvents();
        EXPECT_EQ(log.sizes, sizes);
        EXPECT_EQ(engine.presentationSize(), sizes.back());
        EXPECT_EQ(log.last.size(), sizes.back());
        for (const auto& [at, colour] : colours) {
            const QColor shown = log.last.pixelColor(at);
            EXPECT_LT(std::abs(shown.red() - colour.red()) + std::abs(shown.green() - colour.green()) +
                          std::abs(shown.blue() - colour.blue()),
                      60)
                << at.x() << "," << at.y() << ": " << shown.name().toStdString();
        }
    }
}

// The main thread is kept busy while the whole movie plays: frames arriving
// meanwhile replace the one waiting instead of queueing behind it, and the
// frame shown afterwards is the last one decoded.
TEST(GstMediaPlayerEngine, ABusyMainThreadGetsOnlyTheNewestFrame) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/movie.avi");
    ASSERT_TRUE(writeDarkThenWhiteMovie(path, 44));

    GstMediaPlayerEngine engine;
    engine.setVolume(0);
    int frames = 0;
    QImage shown;
    bool ended = false;
    QString failure;
    std::vector<qint64> arrivals;
    QObject::connect(&engine, &MediaPlayerEngine::frameReady, [&](const QImage& frame) {
        ++frames;
        shown = frame;
        arrivals.push_back(engine.frameArrivalNanoseconds());
    });
    QObject::connect(&engine, &MediaPlayerEngine::playedToEnd, [&] { ended = true; });
    QObject::connect(&engine, &MediaPlayerEngine::failed, [&](const QString& message) { failure = message; });
    bool ready = false;
    QObject::connect(&engine, &MediaPlayerEngine::readyToPlay, [&] { ready = true; });
    engine.setItem(QUrl::fromLocalFile(path), QString(), false);
    ASSERT_TRUE(runEventsUntil([&] { return (ready && frames > 0) || !failure.isEmpty(); })) << "never prerolled";
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(shown.pixelColor(80, 60).value() < 64, true) << "the first frame is dark";

    const int before = frames;
    EXPECT_EQ(engine.droppedFrameCount(), 0u);
    engine.play(1.0);
    // Busy without turning the event loop until the movie (1.5 s) has played
    // out: its position passes the last dark frames, then a while more.
    int mostQueued = 0;
    const QDeadlineTimer safety(20000);
    QDeadlineTimer tail(QDeadlineTimer::Forever);
    while (!tail.hasExpired() && !safety.hasExpired()) {
        mostQueued = std::max(mostQueued, engine.queuedFrameCount());
        if (tail.isForever() && engine.currentTime() >= 1.45)
            tail.setRemainingTime(500);
        QThread::msleep(2);
    }
    EXPECT_EQ(mostQueued, 1);
    ASSERT_TRUE(runEventsUntil([&] { return ended || !failure.isEmpty(); }));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    drainEvents();
    EXPECT_EQ(engine.queuedFrameCount(), 0);
    // All 45 frames went by while the thread was busy: one was shown, the
    // newest; those it replaced count as dropped.
    EXPECT_EQ(frames - before, 1);
    EXPECT_GT(engine.droppedFrameCount(), 0u);
    // The frame shown late arrived while the thread was busy, after the first.
    ASSERT_EQ(arrivals.size(), size_t(frames));
    EXPECT_GT(arrivals.front(), 0);
    EXPECT_GT(arrivals.back(), arrivals.front());
    EXPECT_LT(arrivals.back(), monotonicNow());
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(160, 120));
    EXPECT_GT(shown.pixelColor(80, 60).value(), 200) << "the last frame is white";
    EXPECT_EQ(engine.presentationSize(), QSize(160, 120));
    // The picture stays valid after its pipeline is gone.
    engine.clearItem();
    drainEvents();
    EXPECT_GT(shown.pixelColor(10, 10).value(), 200);
}

namespace {

// The index of every sink by name, as `pactl list short sinks` tells them.
QHash<QString, QString> sinkIndexes(PulseTestServer& server) {
    QString out;
    QHash<QString, QString> indexes;
    if (!server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &out))
        return indexes;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1)
            indexes.insert(fields[1], fields[0]);
    }
    return indexes;
}

// The sink index of every playing stream.
QStringList streamSinks(PulseTestServer& server) {
    QString out;
    QStringList sinks;
    if (!server.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}, &out))
        return sinks;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1)
            sinks.push_back(fields[1]);
    }
    return sinks;
}

}  // namespace

// Through the default audio sink (a pulsesink on the sound server): the
// chosen sink takes the running stream, the default takes it back, and the
// next item starts on the chosen one.
TEST(GstMediaPlayerEngine, TheChosenOutputDeviceTakesTheStream) {
    PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no PulseAudio server could be started";
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(writeMediaFixture(path, MediaFixture::wav, 20.0));
    const QHash<QString, QString> sinks = sinkIndexes(server);
    const QString one = sinks.value(QStringLiteral("one"));
    const QString two = sinks.value(QStringLiteral("two"));
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    PulseOutputDeviceMonitor monitor;
    ASSERT_TRUE(runEventsUntil([&] { return monitor.defaultOutputDevice().name == QStringLiteral("one"); }));

    GstMediaPlayerEngine::Options options;
    options.outputDevices = &monitor;
    GstMediaPlayerEngine engine(options);
    engine.setVolume(0);
    EngineLog log(engine);
    engine.setItem(QUrl::fromLocalFile(path), QString(), false);
    ASSERT_TRUE(runEventsUntil([&] { return log.ready || !log.failure.isEmpty(); }));
    ASSERT_TRUE(log.failure.isEmpty()) << log.failure.toStdString();
    engine.play(1.0);
    ASSERT_TRUE(runEventsUntil([&] { return streamSinks(server) == QStringList{one}; }))
        << streamSinks(server).join(QLatin1Char(' ')).toStdString();

    engine.setAudioOutputDevice(QStringLiteral("two"));
    EXPECT_TRUE(runEventsUntil([&] { return streamSinks(server) == QStringList{two}; }))
        << streamSinks(server).join(QLatin1Char(' ')).toStdString();
    engine.setAudioOutputDevice(QString());
    EXPECT_TRUE(runEventsUntil([&] { return streamSinks(server) == QStringList{one}; }))
        << streamSinks(server).join(QLatin1Char(' ')).toStdString();

    // Chosen without an item: the next one opens its stream there.
    engine.clearItem();
    ASSERT_TRUE(runEventsUntil([&] { return streamSinks(server).isEmpty(); }));
    engine.setAudioOutputDevice(QStringLiteral("two"));
    engine.setItem(QUrl::fromLocalFile(path), QString(), false);
    engine.play(1.0);
    EXPECT_TRUE(runEventsUntil([&] { return streamSinks(server) == QStringList{two}; }))
        << streamSinks(server).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(log.failure.isEmpty()) << log.failure.toStdString();
    engine.clearItem();
}

namespace {

// Every playbin that makes a source from the moment this is made, each with
// whether it has been finalized since.
class PipelineWatch {
public:
    PipelineWatch() {
        GstElement* probe = gst_element_factory_make("playbin3", nullptr);
        if (!probe)
            return;
        const GType type = G_OBJECT_TYPE(probe);
        gst_object_unref(gst_object_ref_sink(probe));
        signal_ = g_signal_lookup("source-setup", type);
        hook_ = g_signal_add_emission_hook(signal_, 0, &PipelineWatch::made, this, nullptr);
    }
    ~PipelineWatch() {
        if (hook_)
            g_signal_remove_emission_hook(signal_, hook_);
    }
    size_t count() {
        std::lock_guard guard(lock_);
        return gone_.size();
    }
    bool finalized(size_t index) {
        std::lock_guard guard(lock_);
        return index < gone_.size() && gone_[index]->load();
    }

private:
    static gboolean made(GSignalInvocationHint*, guint, const GValue* values, gpointer data) {
        auto* self = static_cast<PipelineWatch*>(data);
        GObject* pipeline = G_OBJECT(g_value_get_object(&values[0]));
        std::lock_guard guard(self->lock_);
        // A source made again by a living pipeline adds nothing.
        for (size_t i = 0; i < self->seen_.size(); ++i)
            if (self->seen_[i] == pipeline && !self->gone_[i]->load())
                return TRUE;
        self->seen_.push_back(pipeline);
        self->gone_.push_back(std::make_unique<std::atomic<bool>>(false));
        g_object_weak_ref(pipeline, &PipelineWatch::finalize, self->gone_.back().get());
        return TRUE;
    }
    static void finalize(gpointer flag, GObject*) { static_cast<std::atomic<bool>*>(flag)->store(true); }

    guint signal_ = 0;
    gulong hook_ = 0;
    std::mutex lock_;
    std::vector<GObject*> seen_;
    std::vector<std::unique_ptr<std::atomic<bool>>> gone_;
};

}  // namespace

// Each item replaced goes with its whole pipeline: video A played, then video
// B, then a song, through the sound server as the application plays them; A's
// pipeline is finalized once B replaces it, and B's once the song does, while
// the last picture is still held as a view holds it.
TEST(GstMediaPlayerEngine, AReplacedItemsPipelineIsFinalized) {
    PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no PulseAudio server could be started";
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.mp4");
    const QString b = dir.path() + QStringLiteral("/b.mp4");
    const QString song = dir.path() + QStringLiteral("/song.mp3");
    ASSERT_TRUE(writeMediaFixture(a, MediaFixture::mp4Video, 1.0));
    ASSERT_TRUE(writeMediaFixture(b, MediaFixture::mp4Video, 1.0));
    ASSERT_TRUE(writeMediaFixture(song, MediaFixture::mp3, 3.0));

    PipelineWatch watch;
    GstMediaPlayerEngine engine;
    engine.setVolume(0);
    EngineLog log(engine);
    QImage shown;
    QObject::connect(&engine, &MediaPlayerEngine::frameReady, [&](const QImage& frame) { shown = frame; });
    engine.setAudioCapture([](const CapturedAudioBuffer&) {});
    engine.setOutputTap([](const AudioOutputTapBuffer&) {});
    const QStringList items{a, b, song};
    for (const QString& path : items) {
        SCOPED_TRACE(path.toStdString());
        log.ready = false;
        engine.setItem(QUrl::fromLocalFile(path), QString(), false);
        ASSERT_TRUE(runEventsUntil([&] { return log.ready || !log.failure.isEmpty(); }));
        ASSERT_TRUE(log.failure.isEmpty()) << log.failure.toStdString();
        engine.play(1.0);
        ASSERT_TRUE(runEventsUntil([&] { return engine.currentTime() > 0.3 || log.ended || !log.failure.isEmpty(); }));
    }
    ASSERT_EQ(watch.count(), size_t(items.size()));
    // Every pipeline but the playing one is gone, though the last picture stays.
    for (size_t i = 0; i + 1 < watch.count(); ++i)
        EXPECT_TRUE(runEventsUntil([&] { return watch.finalized(i); })) << "pipeline " << i << " stays";
    EXPECT_FALSE(watch.finalized(watch.count() - 1));
    EXPECT_FALSE(shown.isNull());
    engine.clearItem();
    EXPECT_TRUE(runEventsUntil([&] { return watch.finalized(watch.count() - 1); })) << "the last pipeline stays";
}

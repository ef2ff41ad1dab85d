#include "platform/media/GstMediaPlayerEngine.h"

#include "platform/media/GstAudioEngine.h"
#include "support/EventLoopWait.h"
#include "support/MediaFixtures.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <algorithm>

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

}  // namespace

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
    QObject::connect(&engine, &MediaPlayerEngine::frameReady, [&](const QImage& frame) {
        ++frames;
        shown = frame;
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
    // All 45 frames went by while the thread was busy: one was shown, the newest.
    EXPECT_EQ(frames - before, 1);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(160, 120));
    EXPECT_GT(shown.pixelColor(80, 60).value(), 200) << "the last frame is white";
    EXPECT_EQ(engine.presentationSize(), QSize(160, 120));
    // The picture stays valid after its pipeline is gone.
    engine.clearItem();
    drainEvents();
    EXPECT_GT(shown.pixelColor(10, 10).value(), 200);
}

// The spectrum ring and its turning cover in a real X window: they draw while
// the window is seen, nothing while another window covers it whole (as the
// stage's full-screen window covers the player) or while it is hidden, and
// they draw again once it is uncovered.
#include "PlayingVisualizerFixture.h"

#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/EventLoopWait.h"
#include "support/RunOnX.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/WindowCoverage.h"
#include "ui/stage/CircularSpectrumVisualizer.h"
#include "ui/stage/VisualizerSpectrumFeed.h"
#include "ui/stage/VisualizerView.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Paint events of a widget and all its children.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    int paints = 0;
    QStringList painted;  // which widgets, for a failure's message
    void reset() {
        paints = 0;
        painted.clear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted << QString::fromLatin1(watched->metaObject()->className());
        }
        return QObject::eventFilter(watched, event);
    }
};

void sit(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QByteArray cover() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 90, 40));
    for (int i = 0; i < 64; ++i)
        image.setPixelColor(i, i / 2, Qt::white);  // a line that shows the turn
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Run by the test below in a process of its own on the X server.
TEST(CoveredVisualizerOnX, DrawsOnlyWhileSeen) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs under X (CORVANEL_TEST_QPA=xcb), started by CoveredVisualizer";
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.conf"));
    SettingsManager::setShared(std::make_unique<SettingsManager>(&defaults));
    ThemeManager::setShared(nullptr);
    auto track = std::make_shared<Track>();
    track->setId(QUuid::createUuid());
    track->setTitle(QStringLiteral("Song"));
    track->setArtworkData(cover());
    test::PlayingVisualizer shown(track, QRect(0, 0, 240, 200), QSize(120, 100), QPoint(20, 20));
    QWidget& window = shown.window;
    VisualizerView* view = shown.view;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(view->spectrum()->isActive());
    // The analyzer's levels, as they arrive while the music plays.
    int step = 0;
    QTimer levels;
    QObject::connect(&levels, &QTimer::timeout, [&] {
        QList<double> m(96);
        for (int i = 0; i < 96; ++i)
            m[i] = 0.2 + 0.6 * ((i + step) % 7) / 7.0;
        ++step;
        view->spectrum()->setMagnitudes(m);
    });
    levels.start(33);
    PaintCount count(view);
    EXPECT_TRUE(test::runEventsUntil([&] { return count.paints > 0; })) << "the ring draws while it is seen";

    // Another window over the whole of it, as the stage's full-screen window.
    QWidget over;
    over.setGeometry(0, 0, 400, 300);
    over.setAutoFillBackground(true);
    over.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&over));
    ASSERT_TRUE(test::runEventsUntil([&] { return WindowCoverage::shared().isCovered(&window); }));
    EXPECT_FALSE(FrameTicker::isOnScreen(view->spectrum()));
    EXPECT_FALSE(view->spectrumFeed().isViewer());
    sit(200);
    count.reset();
    sit(800);
    EXPECT_EQ(count.paints, 0) << "a covered ring draws nothing: " << count.painted.join(u' ').toStdString();

    // Uncovered, it draws again.
    over.hide();
    ASSERT_TRUE(test::runEventsUntil([&] { return !WindowCoverage::shared().isCovered(&window); }));
    EXPECT_TRUE(view->spectrumFeed().isViewer());
    count.reset();
    EXPECT_TRUE(test::runEventsUntil([&] { return count.paints > 0; })) << "the ring draws again once uncovered";

    // Hidden, nothing.
    view->hide();
    sit(200);
    count.reset();
    sit(500);
    EXPECT_EQ(count.paints, 0) << "a hidden ring draws nothing: " << count.painted.join(u' ').toStdString();
    levels.stop();
    SettingsManager::setShared(nullptr);
}

TEST(CoveredVisualizer, TheRingDrawsNothingWhileCoveredOrHidden) {
    test::expectPassesOnX(QStringLiteral("CoveredVisualizerOnX.DrawsOnlyWhileSeen"));
}

}  // namespace
}  // namespace corvanel

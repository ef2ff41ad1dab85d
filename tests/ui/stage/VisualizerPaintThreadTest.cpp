// The ring's frames are painted on the main thread alone. Qt's raster engine
// hands a blit of many rows to the global thread pool; for the small layers
// under a ring that repaints thirty times a second those wake-ups cost more
// than the pixels. The pool is held busy while the view paints: a paint that
// leans on it waits for the holder's watchdog and the test fails.
#include "PlayingVisualizerFixture.h"

#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "stage/SpectrumAnalyzer.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/kit/ThemeManager.h"
#include "ui/stage/CircularSpectrumVisualizer.h"
#include "ui/stage/VisualizerShadow.h"
#include "ui/stage/VisualizerView.h"

#include <QBuffer>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Holds the global pool's only thread until released, or until a watchdog
// gives up: any task handed to the pool meanwhile waits in its queue.
class PoolHolder {
public:
    PoolHolder() : pool_(*QThreadPool::globalInstance()), before_(pool_.maxThreadCount()) {
        pool_.waitForDone();
        pool_.setMaxThreadCount(1);
        pool_.start([this] {
            started_.release();
            if (!release_.tryAcquire(1, 20000))
                waitedOut_ = true;
        });
        started_.acquire();
    }
    // Whether nothing had to wait for the pool while it was held.
    bool releaseAndCheck() {
        release_.release();
        pool_.waitForDone();
        pool_.setMaxThreadCount(before_);
        return !waitedOut_;
    }

private:
    QThreadPool& pool_;
    int before_;
    QSemaphore started_, release_;
    std::atomic<bool> waitedOut_{false};
};

QByteArray coverPicture() {
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QList<double> levels(int step) {
    QList<double> m(SpectrumAnalyzer::kBinCount);
    for (int i = 0; i < m.size(); ++i)
        m[i] = 0.2 + 0.7 * ((i * 3 + step) % 11) / 11.0;
    return m;
}

TEST(VisualizerPaintThread, TheRingsFramesLeaveTheThreadPoolAlone) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.conf"));
    SettingsManager::setShared(std::make_unique<SettingsManager>(&defaults));
    ThemeManager::setShared(nullptr);
    const struct Case {
        const char* name;
        bool cover;
    } cases[] = {{"the plain disc", false}, {"a turning cover", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = std::make_shared<Track>();
        track->setId(QUuid::createUuid());
        if (c.cover)
            track->setArtworkData(coverPicture());
        test::PlayingVisualizer shown(track, QRect(0, 0, 420, 360), QSize(260, 220), QPoint(40, 40));
        QWidget& window = shown.window;
        VisualizerView* view = shown.view;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(view->spectrum()->isActive());
        if (c.cover) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->cover()->hasCover(); }, 10000));
        }
        view->spectrum()->setMagnitudes(levels(0));
        QCoreApplication::processEvents();

        PoolHolder holder;
        const int paintsBefore = view->spectrum()->paintCount();
        window.repaint();  // every layer whole
        // The shadow fades from the cover's colour to the accent meanwhile.
        view->shadow().followAccent();
        for (int step = 1; step <= 6; ++step) {
            // Frames as the analyzer sends them: partial repaints of the bars that moved.
            const int paints = view->spectrum()->paintCount();
            view->spectrum()->setMagnitudes(levels(step));
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->spectrum()->paintCount() > paints; }, 10000)) << step;
        }
        EXPECT_GT(view->spectrum()->paintCount(), paintsBefore + 1);
        EXPECT_TRUE(holder.releaseAndCheck()) << "a paint waited for Qt's thread pool";
    }
    SettingsManager::setShared(nullptr);
}

}  // namespace
}  // namespace corvanel

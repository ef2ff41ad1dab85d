// Paint cost of the animated player views against a QLabel showing a pixmap
// of the same size, artwork decoding at reduced size and cache look-ups, and
// the CPU the player costs while turning, paused and hidden.
#include "BenchSupport.h"

#include "app/FrameTicker.h"
#include "player/PlayerManager.h"
#include "support/FakePlayerControls.h"
#include "ui/player/ArtworkDecodeCoordinator.h"
#include "ui/player/ArtworkDecoding.h"
#include "ui/player/ArtworkKeys.h"
#include "ui/player/AsyncArtwork.h"
#include "ui/player/RotatingAlbumCover.h"
#include "ui/player/TrackInfoView.h"
#include "ui/player/VenetianBlindTransition.h"
#include "model/Track.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <sys/resource.h>
#include <vector>

using namespace corvanel;

namespace {

// A clock the benchmark moves by hand, so frames are mid-animation.
class SteppedClock final : public Clock {
public:
    double monotonicSeconds() const override { return now_; }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    TimerHandle schedule(double delay, QObject* context, std::function<void()> fn) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        pending_.push_back({now_ + std::max(0.0, delay), QPointer<QObject>(context), cancelled, std::move(fn)});
        return TimerHandle(cancelled);
    }
    // Moves to `t`, running the calls that fall due.
    void set(double t) {
        now_ = t;
        for (bool ran = true; ran;) {
            ran = false;
            for (size_t i = 0; i < pending_.size(); ++i) {
                if (pending_[i].due <= now_) {
                    Pending p = std::move(pending_[i]);
                    pending_.erase(pending_.begin() + long(i));
                    if (!*p.cancelled && p.context)
                        p.fn();
                    ran = true;
                    break;
                }
            }
        }
    }

private:
    struct Pending {
        double due;
        QPointer<QObject> context;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::function<void()> fn;
    };
    std::vector<Pending> pending_;
    double now_ = 1000.0;
};

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename Step>
double paintMedianMs(QWidget& widget, Step step) {
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        step(i);
        QElapsedTimer timer;
        timer.start();
        widget.render(&target);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return medianMs(times);
}

double labelMedianMs(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::darkGreen);
    QLabel label;
    label.setPixmap(pixmap);
    label.resize(size);
    label.show();
    return paintMedianMs(label, [](int) {});
}

void waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpuPercentOver(double seconds) {
    const double start = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return 100.0 * (cpuSeconds() - start) / (timer.elapsed() / 1000.0);
}

std::shared_ptr<Track> track(const QString& title, const QByteArray& cover) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setTitle(title);
    t->setArtist(QStringLiteral("Bench Artist"));
    t->setArtworkData(cover);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::TempHome home;
    const QByteArray coverA = bench::makeTexturedCover(1, 3000, 400, 300, 90, Qt::darkBlue);
    const QByteArray coverB = bench::makeTexturedCover(2, 3000, 400, 300, 90, Qt::darkRed);

    // Artwork decoding at 1400 px against a full-size decode.
    {
        std::vector<double> reduced, full;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            decodeArtworkThumbnail(coverA, 1400);
            reduced.push_back(t.nsecsElapsed());
            QByteArray bytes = coverA;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAllocationLimit(512);
            t.restart();
            reader.read();
            full.push_back(t.nsecsElapsed());
        }
        bench::report("artwork.decode.ratio", medianMs(reduced) / medianMs(full));
    }
    // A cached cover through the view's cache look-up.
    {
        const QString key = *artworkCacheKey(coverA, kPlayerArtworkNamespace);
        decodeAndCacheArtwork(coverA, key, 300);
        AsyncArtwork::cachedPixmap(key, 300);
        QElapsedTimer t;
        t.start();
        const int n = 20000;
        for (int i = 0; i < n; ++i)
            AsyncArtwork::cachedPixmap(key, 300);
        bench::report("artwork.cache_hit.ns", double(t.nsecsElapsed()) / n);
    }

    test::FakePlayerControls player;
    player.track = track(QString(200, u'W'), coverA);
    {
        SteppedClock clock;
        Clock::setShared(&clock);
        // The title marquee at 1280 x 24, moving.
        TrackInfoView title(player, 16);
        title.resize(1280, 24);
        title.show();
        Q_EMIT player.currentTrackChanged();
        const double marquee = paintMedianMs(title, [&](int i) { clock.set(1000.0 + 2.0 + i * 0.016); });
        const double marqueeLabel = labelMedianMs(QSize(1280, 24));
        bench::report("ui.paint.marquee.ms", marquee);
        bench::report("ui.paint.marquee.ratio", marquee / marqueeLabel);

        // The disc at 800 x 800, turning.
        RotatingAlbumCover disc(800);
        disc.show();
        disc.setArtworkData(coverA);
        waitFor([&] { return disc.hasCover(); });
        disc.setPlaying(true);
        const double cover = paintMedianMs(disc, [&](int i) { clock.set(2000.0 + i * 0.05); });
        const double coverLabel = labelMedianMs(QSize(800, 800));
        bench::report("ui.paint.cover.ms", cover);
        bench::report("ui.paint.cover.ratio", cover / coverLabel);

        // The blind at 1280 x 800, half way through its strips.
        VenetianBlindTransition blind(VenetianBlindConfig{12, 0.03, 0.3, 0.15}, {Qt::darkGray, Qt::black});
        blind.resize(1280, 800);
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        blind.setTrack(coverA, a, TrackChangeDirection::next);
        blind.show();
        waitFor([&] { return blind.state().displayedImage().has_value(); });
        blind.setTrack(coverB, b, TrackChangeDirection::next);
        waitFor([&] { return blind.state().pendingImage().has_value(); });
        const double start = clock.monotonicSeconds() + 0.16;
        clock.set(start);  // the debounce ends: the strips start fading
        const double blindMs = paintMedianMs(blind, [&](int i) { clock.set(start + 0.15 + (i % 10) * 0.001); });
        const double blindLabel = labelMedianMs(QSize(1280, 800));
        bench::report("ui.paint.blind.ms", blindMs);
        bench::report("ui.paint.blind.ratio", blindMs / blindLabel);
        Clock::setShared(nullptr);
    }

    // CPU over 10 s of wall time on the real clock.
    {
        QWidget window;
        window.resize(420, 360);
        auto* disc = new RotatingAlbumCover(300, &window);
        auto* title = new TrackInfoView(player, 16, &window);
        title->setGeometry(0, 310, 300, 24);
        disc->setArtworkData(coverA);
        window.show();
        waitFor([&] { return disc->hasCover(); });
        disc->setPlaying(true);
        bench::report("ui.cpu.turning_pct", cpuPercentOver(10.0));
        disc->setPlaying(false);
        player.track = track(QStringLiteral("Short"), coverA);
        Q_EMIT player.currentTrackChanged();
        bench::report("ui.cpu.paused_pct", cpuPercentOver(10.0));
        disc->setPlaying(true);
        player.track = track(QString(200, u'W'), coverA);
        Q_EMIT player.currentTrackChanged();
        window.hide();
        bench::report("ui.cpu.hidden_pct", cpuPercentOver(10.0));
    }
    return 0;
}

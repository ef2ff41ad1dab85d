// Paint cost of the title marquee and the disc against a QLabel showing a pixmap
// of the same size, artwork decoding at reduced size and cache look-ups, and
// the CPU the player costs while turning, paused and hidden.
#include "BenchSupport.h"
#include "UiBenchSupport.h"

#include "model/Track.h"
#include "support/FakePlayerControls.h"
#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkDecoding.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/RotatingAlbumCover.h"
#include "ui/player/TrackInfoView.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

using namespace corvanel;
using bench::cpuPercentOver;
using bench::labelMedianMs;
using bench::medianMs;
using bench::paintMedianMs;
using bench::SteppedClock;
using bench::waitFor;

namespace {

// Runs its measurements one after another and hands the figures to bench::report. Decoding and
// cache look-ups come first and need no widget. The paint part then drives the title and the disc
// through a shared SteppedClock, so a frame shows a chosen moment, and gives that clock back
// before the CPU part, where real time has to pass. One fake player feeds the titles: its track is
// a plain field, so a change is announced by emitting currentTrackChanged by hand.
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
            // Reduced and full decodes alternate, so a slow spell of the machine touches both
            // lists. Both hold raw nanoseconds; the unit cancels in the ratio.
            decodeArtworkImage(coverA, 1400);
            reduced.push_back(t.nsecsElapsed());
            QByteArray bytes = coverA;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // The limit is in MiB and static in QImageReader: from the first round on it holds for
            // the whole process.
            reader.setAllocationLimit(512);
            // Restarting here leaves the reader's setup out of the full decode's time.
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
        // One look-up before the timer starts keeps a possible first-use cost out of the average.
        AsyncArtwork::cachedPixmap(key, 300);
        QElapsedTimer t;
        t.start();
        const int n = 20000;
        for (int i = 0; i < n; ++i)
            AsyncArtwork::cachedPixmap(key, 300);
        // For example, 4,000,000 ns over 20,000 look-ups is reported as 200.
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
        // Frame 0 is set to 1002.000 s and frame 1 to 1002.016 s: the clock moves 16 ms a frame
        // however long the paint takes.
        const double marquee = paintMedianMs(title, [&](int i) { clock.set(1000.0 + 2.0 + i * 0.016); });
        const double marqueeLabel = labelMedianMs(QSize(1280, 24));
        bench::report("ui.paint.marquee.ms", marquee);
        bench::report("ui.paint.marquee.ratio", marquee / marqueeLabel);

        // The disc at 800 x 800, turning.
        RotatingAlbumCover disc(800);
        disc.show();
        disc.setArtworkData(coverA);
        // The cover arrives while events run; painting earlier would time a disc without its
        // picture.
        waitFor([&] { return disc.hasCover(); });
        disc.setPlaying(true);
        const double cover = paintMedianMs(disc, [&](int i) { clock.set(2000.0 + i * 0.05); });
        const double coverLabel = labelMedianMs(QSize(800, 800));
        bench::report("ui.paint.cover.ms", cover);
        bench::report("ui.paint.cover.ratio", cover / coverLabel);

        // The clock is a local of this block, so the shared pointer must be cleared before it
        // goes.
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
        // A short title leaves the marquee nothing to scroll; the long one's motion would count in
        // the paused figure.
        player.track = track(QStringLiteral("Short"), coverA);
        Q_EMIT player.currentTrackChanged();
        bench::report("ui.cpu.paused_pct", cpuPercentOver(10.0));
        // Turning and the long title come back before the window hides, so the figure shows what
        // hiding alone saves.
        disc->setPlaying(true);
        player.track = track(QString(200, u'W'), coverA);
        Q_EMIT player.currentTrackChanged();
        window.hide();
        bench::report("ui.cpu.hidden_pct", cpuPercentOver(10.0));
    }
    return 0;
}

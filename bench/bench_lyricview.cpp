// The lyric window's scroller: paint cost per frame beside a QLabel showing a
// pixmap of the same size, the lag from a line's start to its highlight at
// rate 1.5, the process CPU while playing and paused, and a track change
// between two cached lyrics until the new lines are painted.
#include "BenchSupport.h"
#include "UiBenchSupport.h"

#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/Track.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricLayerHostView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace corvanel;
using bench::cpuPercentOver;
using bench::labelMedianMs;
using bench::SteppedClock;
using bench::waitFor;

namespace {

constexpr int kLines = 200;
constexpr double kLineSpacing = 1.0;  // a line change every second: changes and fades in every run

Lyrics benchLyrics(const QString& word) {
    Lyrics l;
    l.id = QStringLiteral("bench");
    for (int i = 0; i < kLines; ++i)
        l.lines << LyricLine{1.0 + kLineSpacing * i,
                             word + QStringLiteral(" line %1 with a few more words to render").arg(i), std::nullopt};
    l.source = QStringLiteral("Bench");
    return l;
}

// Lines 0.4 to 1.6 s apart, at starts off any frame grid.
Lyrics irregularLyrics() {
    Lyrics l;
    l.id = QStringLiteral("bench-irregular");
    std::mt19937 random(11);
    std::uniform_real_distribution<double> gap(0.4, 1.6);
    double at = 1.0;
    for (int i = 0; i < kLines; ++i) {
        l.lines << LyricLine{at, QStringLiteral("lag line %1 with a few more words to render").arg(i), std::nullopt};
        at += gap(random);
    }
    l.source = QStringLiteral("Bench");
    return l;
}

std::shared_ptr<Track> benchTrack(const QString& title) {
    auto t = std::make_shared<Track>();
    t->setId(QUuid::createUuid());
    t->setTitle(title);
    t->setArtist(QStringLiteral("Bench Artist"));
    t->setDuration(kLines * kLineSpacing + 10);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::TempHome home;

    // 600 frames at 1/60 s steps, time reports every 0.5 s, at 1280 x 800.
    {
        const double label = labelMedianMs(QSize(1280, 800));
        // The font system's first text (font files opened, glyph caches made)
        // is the process's cost, paid by the windows shown before this one:
        // one line in the lyric font beforehand, so frame 0 measures the
        // scroller alone (its own lines are still rendered in the frames).
        {
            QImage warm(64, 32, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&warm);
            p.setFont(ThemeTokens::systemFont(15));
            p.drawText(warm.rect(), QStringLiteral("warm"));
        }
        SteppedClock clock;
        Clock::setShared(&clock);
        LyricLayerHostView host;
        host.resize(1280, 800);
        host.setFontSize(15);
        host.setLyrics(benchLyrics(QStringLiteral("frame")), kLines * kLineSpacing + 10);
        host.show();
        const double start = 1000.0;
        clock.set(start);
        host.reportTime(20.0);
        host.setPlaying(true);
        QImage target(host.size() * host.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(host.devicePixelRatioF());
        // The target stands for the window's backing store, whose pages exist
        // before the view's first frame: written once here, so frame 0 does
        // not pay for mapping the benchmark's own buffer.
        target.fill(Qt::transparent);
        std::vector<double> times;
        for (int i = 0; i < 600; ++i) {
            const double t = i / 60.0;
            clock.set(start + t);
            if (i % 30 == 0)
                host.reportTime(20.0 + t);
            host.advance(start + t);
            QElapsedTimer timer;
            timer.start();
            host.render(&target);
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double median = bench::median(times);
        bench::report("lyricview.frame.median_ms", median);
        bench::report("lyricview.frame.max_ms", *std::max_element(times.begin(), times.end()));
        bench::report("lyricview.frame.labelMedianMs", label);
        bench::report("lyricview.frame.ratio", median / label);

        // Rate 1.5: from the moment the playback reaches a line's start to the
        // frame that lights it. Frames every 1/60 s (the guard takes one in two),
        // reports every 0.5 s of wall time. The lines start at irregular times:
        // starts that fall on the frame grid would always be lit at once and
        // hide any lag. A line lit before its start counts too (early_ms).
        const double rate = 1.5;
        const double base = 2000.0;
        clock.set(base);
        host.setLyrics(irregularLyrics(), kLines * kLineSpacing + 10);
        host.setPlaybackRate(rate);
        host.jumpTo(0);
        host.reportTime(0);
        const QList<LyricLine>& processed = host.engine().processedLines();
        std::vector<double> litAt(std::size_t(processed.size()), -1.0);
        int nextUnlit = std::max(0, host.highlightedLine() + 1);
        double maxEarly = 0;
        const int frames = 60 * 60;
        for (int i = 0; i < frames; ++i) {
            const double wall = i / 60.0;
            clock.set(base + wall);
            if (i % 30 == 0)
                host.reportTime(rate * wall);
            host.advance(base + wall);
            const int lit = host.highlightedLine();
            for (; nextUnlit <= lit && nextUnlit < int(litAt.size()); ++nextUnlit)
                litAt[std::size_t(nextUnlit)] = wall;
            if (lit >= 0)
                maxEarly = std::max(maxEarly, (processed.at(lit).timestamp / rate - wall) * 1000.0);
        }
        double maxLag = 0;
        int measured = 0;
        const double lastWall = (frames - 1) / 60.0;
        for (qsizetype j = 0; j < processed.size(); ++j) {
            // Wall time at which the media reached the line's start.
            const double reached = processed.at(j).timestamp / rate;
            if (reached <= 0 || reached > lastWall - 0.1)
                continue;
            const double lit = litAt[std::size_t(j)] >= 0 ? litAt[std::size_t(j)] : lastWall;
            maxLag = std::max(maxLag, (lit - reached) * 1000.0);
            ++measured;
        }
        bench::report("lyricview.highlight_lag.lines", measured);
        bench::report("lyricview.highlight_lag.early_ms", maxEarly);
        bench::report("lyricview.highlight_lag.max_ms", maxLag);
        Clock::setShared(nullptr);
    }

    // Process CPU at 396 x 585 on the real frame ticker: 10 s playing, 10 s paused.
    {
        LyricLayerHostView host;
        host.resize(396, 585);
        host.setFontSize(15);
        host.setLyrics(benchLyrics(QStringLiteral("cpu")), kLines * kLineSpacing + 10);
        host.show();
        waitFor([&] { return host.isVisible(); });
        double media = 5.0;
        QElapsedTimer sinceReport;
        sinceReport.start();
        bool playing = true;
        QTimer reports;
        QObject::connect(&reports, &QTimer::timeout, [&] {
            if (playing)
                media += sinceReport.elapsed() / 1000.0;
            sinceReport.restart();
            host.reportTime(media);
        });
        reports.start(500);
        host.reportTime(media);
        host.setPlaying(true);
        bench::report("lyricview.cpu_playing_pct", cpuPercentOver(10.0));
        playing = false;
        host.setPlaying(false);
        QCoreApplication::processEvents();
        const int paintsBefore = host.paintCount();
        reports.stop();  // the player sends no reports while paused
        bench::report("lyricview.cpu_paused_pct", cpuPercentOver(10.0));
        bench::report("lyricview.paints_paused", host.paintCount() - paintsBefore);
    }

    // A track change between two tracks with cached lyrics, until the new
    // lines are painted: the manager's cache lookup, the layout and the paint.
    {
        LyricsManager lyrics(std::vector<std::unique_ptr<LyricsProviderProtocol>>{});
        auto a = benchTrack(QStringLiteral("Track A"));
        auto b = benchTrack(QStringLiteral("Track B"));
        Lyrics la = benchLyrics(QStringLiteral("alpha"));
        la.id = LyricsTrackInfo::of(*a).lyricsID;
        Lyrics lb = benchLyrics(QStringLiteral("beta"));
        lb.id = LyricsTrackInfo::of(*b).lyricsID;
        lyrics.cacheStore().saveLyricsToCache(la.withOrigin(Lyrics::Origin::manualImport), *a);
        lyrics.cacheStore().saveLyricsToCache(lb.withOrigin(Lyrics::Origin::manualImport), *b);
        LyricLayerHostView host;
        host.resize(396, 585);
        host.setFontSize(15);
        host.show();
        QObject::connect(&lyrics, &LyricsManager::currentLyricsChanged, &host, [&] {
            if (lyrics.currentLyrics())
                host.setLyrics(*lyrics.currentLyrics(), kLines * kLineSpacing + 10);
        });
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) {
            const auto& next = i % 2 ? a : b;
            const QString expected = lyrics.cacheStore().cachedLyrics(*next)->lines.first().text;
            const int paints = host.paintCount();
            QElapsedTimer timer;
            timer.start();
            QCoro::Task<> load = lyrics.loadLyrics(*next);
            (void)load;
            waitFor([&] {
                return host.engine().lyrics() && host.engine().lyrics()->lines.first().text == expected &&
                       host.paintCount() > paints;
            });
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        bench::report("lyricview.track_change_cached_ms", bench::median(times));
    }
    return 0;
}

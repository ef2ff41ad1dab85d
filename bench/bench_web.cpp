// The web pages: the directory pane's first load beside a bare web view on
// the same loopback page (each in a fresh process, median of 3; the bare view
// runs in web-bare-view, which links the engine, while this program opens the
// pages' library as the player does), the main thread's longest stall
// meanwhile, the memory the pages add (the process and its web helpers), and
// a station post reaching the queue beside playImportedTracks called directly
// (median of 20).
#include "WebBenchSupport.h"

#include "app/ExternalMediaPlaybackCoordinator.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "support/LoopbackHttpServer.h"
#include "ui/web/PodcastRSSComDiscoveryView.h"
#include "ui/web/RadioTVTabView.h"
#include "ui/web/WebPageGraphics.h"
#include "ui/web/WebPaneInterface.h"
#include "ui/web/WebPaneLibrary.h"
#include "ui/web/support/TlsFixtureServer.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebSiteOrigins.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace corvanel;

namespace {

constexpr int kRuns = 3;
constexpr int kStations = 20;

QCoro::Task<QUrl> never(QString, CancellationToken) {
    co_return QUrl();
}

// The pane's first load in this process, the library opened as the player
// opens it; prints "FIRST <ms> <stall ms> <rss MiB> <library ms>".
int firstLoadChild(const QUrl& origin) {
    const long before = bench::processTreeRssKiB(::getpid());
    WebSiteOrigins origins;
    origins.rssCom = origin;
    WebSiteOrigins::setCurrentForTesting(&origins);
    bench::StallMeter stall;
    QElapsedTimer timer;
    stall.start();
    timer.start();
    const bool available = WebPaneLibrary::availability() == WebPaneLibrary::Availability::available;
    const double libraryMs = double(timer.nsecsElapsed()) / 1e6;
    if (!available)
        return 2;
    PodcastSubscriptionModel model(never);
    std::unique_ptr<PodcastRSSComDiscoveryView> view(
        PodcastRSSComDiscoveryView::make(AppContext::current(false), model, {}, {}, nullptr));
    if (!view)
        return 2;
    view->resize(900, 700);
    view->show();
    const bool finished = bench::spinUntil([&] {
        return !view->pane()->isLoading() && view->pane()->loadProgress() == 100 && !view->pane()->url().isEmpty();
    });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double stallMs = stall.stop();
    if (!finished)
        return 3;
    const long after = bench::processTreeRssKiB(::getpid());
    std::printf("FIRST %.3f %.3f %.3f %.3f\n", ms, stallMs, double(after - before) / 1024.0, libraryMs);
    std::fflush(stdout);
    return 0;
}

struct FirstLoad {
    double ms = 0, stall = 0, rss = 0, library = 0;
};

std::optional<FirstLoad> runChild(const QString& program, const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForFinished(120000))
        return std::nullopt;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("FIRST ")) {
            const QList<QByteArray> f = line.split(' ');
            return FirstLoad{f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble(),
                             f.size() > 4 ? f.at(4).toDouble() : 0.0};
        }
    return std::nullopt;
}

QByteArray fixturePage() {
    QByteArray html = "<html><head><title>community</title><link rel='alternate' type='application/rss+xml' "
                      "href='/feed.xml'><style>.c{font:14px sans-serif;margin:8px}</style></head><body>";
    for (int i = 0; i < 200; ++i)
        html += "<div class='c'><a href='/community/show" + QByteArray::number(i) + "'>Show " + QByteArray::number(i) +
                "</a> <p>An episode list entry with a little text to lay out.</p></div>";
    return html + "</body></html>";
}

void stationToQueue() {
    test::TlsFixtureServer site;
    if (!site.isListening())
        return;
    site.page(QStringLiteral("/"), QByteArray("<html><body>stations</body></html>"));
    WebSiteOrigins origins;
    origins.radioTV = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(site.port()));
    WebSiteOrigins::setCurrentForTesting(&origins);
    WebPaneLibrary::setCertificateHookForTesting([](const QUrl& url) { return url.host() == QLatin1String("127.0.0.1"); });

    int queued = 0;
    ExternalMediaPlaybackCoordinator::setPlayerStarter(
        [&](const std::vector<std::shared_ptr<Track>>& tracks) { queued += tracks.empty() ? 0 : 1; });
    // As at launch, the stations play through the same starter.
    RadioTVTabView::setQueueStarter(&ExternalMediaPlaybackCoordinator::playImportedTracks);
    SettingsManager settings;
    settings.setRadioTVBrowsingNoticeAccepted(true);
    AppContext context = AppContext::current(false);
    context.settings = &settings;
    RadioTVTabView::Dependencies dependencies;
    dependencies.currentTrack = [] { return std::shared_ptr<Track>(); };
    dependencies.republish = [] {};
    RadioTVTabView tab(context, dependencies);
    tab.resize(900, 700);
    tab.show();
    if (!tab.pane() || !bench::spinUntil([&] { return !tab.pane()->isLoading() && !tab.pane()->url().isEmpty(); }))
        return;
    bench::spinUntil([&] {
        bool ready = false, done = false;
        tab.pane()->runJavaScript(QStringLiteral("!!(window.webkit && window.qt && window.qt.webChannelTransport)"),
                                  [&](const QVariant& v) {
                                      ready = v.toBool();
                                      done = true;
                                  });
        bench::spinUntil([&] { return done; });
        return ready;
    });
    std::vector<double> viaPage;
    for (int i = 0; i < kStations; ++i) {
        const int before = queued;
        QElapsedTimer timer;
        timer.start();
        tab.pane()->runJavaScript(QStringLiteral("window.webkit.messageHandlers.kavioPlayback.postMessage({id: 's%1', "
                                                 "name: 'Station %1', streams: [{url: 'https://s.invalid/%1'}, "
                                                 "{url: 'https://s.invalid/%1b', bitrate: 128}]})")
                                      .arg(i),
                                  {});
        if (!bench::spinUntil([&] { return queued > before; }, 10000))
            return;
        viaPage.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> direct;
    for (int i = 0; i < kStations; ++i) {
        RadioTVStation station;
        station.id = QStringLiteral("d%1").arg(i);
        station.name = QStringLiteral("Direct %1").arg(i);
        station.streams = {RadioTVStream{QUrl(QStringLiteral("https://s.invalid/d%1").arg(i)), {}, {}, {}, {}}};
        const auto tracks = RadioTVPlaybackController::TrackList{RadioTVPlaybackController::makeTrack(station,
                                                                                                      station.streams[0])};
        QElapsedTimer timer;
        timer.start();
        ExternalMediaPlaybackCoordinator::playImportedTracks(tracks);
        direct.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    bench::report("web.station_to_queue.ms", bench::median(viaPage));
    bench::report("web.station_to_queue.direct_ms", bench::median(direct));
}

}  // namespace

int main(int argc, char** argv) {
    // Started as the player starts: contexts shared from the start only when
    // pages draw with OpenGL; otherwise the pane makes the shared context on
    // its first load, which the first load's figures then include. As root
    // (CI) the engine's sandbox cannot start: this harness turns it off,
    // Kavio never does.
    if (!webPagesDrawInSoftware())
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    bench::TempHome home;
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--first-load"))
        return firstLoadChild(QUrl(arguments.at(2)));

    if (WebPaneLibrary::availability() != WebPaneLibrary::Availability::available) {
        std::fprintf(stderr, "bench_web: the web pages' library is not available\n");
        return 1;
    }
    test::LoopbackHttpServer server;
    test::HttpResponse page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    page.body = fixturePage();
    server.on(QStringLiteral("/community/"), page);
    const QUrl origin(server.baseUrl());
    const QString pageURL = origin.toString() + QStringLiteral("/community/");
    std::vector<double> paneMs, bareMs, stalls, bareStalls, rss, bareRss, library;
    for (int i = 0; i < kRuns; ++i) {
        if (const auto bare = runChild(QStringLiteral(WEB_BARE_VIEW_EXECUTABLE), QStringList{pageURL})) {
            bareMs.push_back(bare->ms);
            bareStalls.push_back(bare->stall);
            bareRss.push_back(bare->rss);
        }
        if (const auto pane = runChild(QCoreApplication::applicationFilePath(),
                                       {QStringLiteral("--first-load"), origin.toString()})) {
            paneMs.push_back(pane->ms);
            stalls.push_back(pane->stall);
            rss.push_back(pane->rss);
            library.push_back(pane->library);
        }
    }
    if (!paneMs.empty() && !bareMs.empty()) {
        const double pane = bench::median(paneMs), bare = bench::median(bareMs);
        bench::report("web.first_load.ms", pane);
        bench::report("web.first_load.bare_ms", bare);
        bench::report("web.first_load.ratio", pane / bare);
        bench::report("web.first_load.max_stall_ms", bench::median(stalls));
        // The same stall of the bare view: the engine's own start.
        bench::report("web.first_load.bare_max_stall_ms", bench::median(bareStalls));
        // The main thread's part in opening the pages' library (it opens on a worker).
        bench::report("web.first_load.library_main_ms", bench::median(library));
        bench::report("web.rss_delta_mb", bench::median(rss));
        bench::report("web.rss_delta_bare_mb", bench::median(bareRss));
    }
    stationToQueue();
    return 0;
}

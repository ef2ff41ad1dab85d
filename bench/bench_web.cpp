// The web pages: the directory pane's first load beside a bare web view on
// the same loopback page (each in a fresh process, median of 3), the main
// thread's longest stall meanwhile, the memory the pages add (this process
// and its web helpers), and a station post reaching the queue beside
// playImportedTracks called directly (median of 20).
#include "BenchSupport.h"

#include "app/MacExternalMediaPlaybackCoordinator.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "support/LoopbackHttpServer.h"
#include "ui/web/PodcastRSSComDiscoveryView.h"
#include "ui/web/RadioTVTabView.h"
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
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <unistd.h>

using namespace corvanel;

namespace {

constexpr int kRuns = 3;
constexpr int kStations = 20;

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Resident memory of this process and every process below it (the web
// engine's zygote, renderers, GPU and utility helpers), in KiB.
long treeRssKiB(pid_t root) {
    long total = bench::processStatusKiB(root, "VmRSS");
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        if (!isNumber || pid == root)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == root)
            total += treeRssKiB(pid);
    }
    return total;
}

QCoro::Task<QUrl> never(QString, CancellationToken) {
    co_return QUrl();
}

// One first load in this process; prints "FIRST <ms> <stall ms> <rss MiB>".
int firstLoadChild(const QString& mode, const QUrl& origin) {
    const long before = treeRssKiB(::getpid());
    bench::StallMeter stall;
    QElapsedTimer timer;
    bool loaded = false;
    std::unique_ptr<QWidget> shown;
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<PodcastSubscriptionModel> model;
    WebSiteOrigins origins;
    origins.rssCom = origin;
    WebSiteOrigins::setCurrentForTesting(&origins);
    stall.start();
    timer.start();
    if (mode == QLatin1String("bare")) {
        profile = std::make_unique<QWebEngineProfile>();
        auto* view = new QWebEngineView(profile.get());
        QObject::connect(view, &QWebEngineView::loadFinished, [&] { loaded = true; });
        view->load(QUrl(origin.toString() + QStringLiteral("/community/")));
        shown.reset(view);
    } else {
        model = std::make_unique<PodcastSubscriptionModel>(never);
        auto* view = PodcastRSSComDiscoveryView::make(AppContext::current(false), *model, {}, {}, nullptr);
        if (!view)
            return 2;
        shown.reset(view);
    }
    shown->resize(900, 700);
    shown->show();
    const bool finished = spinUntil([&] {
        if (mode == QLatin1String("bare"))
            return loaded;
        auto* view = static_cast<PodcastRSSComDiscoveryView*>(shown.get());
        return !view->pane()->isLoading() && view->pane()->loadProgress() == 100 && !view->pane()->url().isEmpty();
    });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double stallMs = stall.stop();
    if (!finished)
        return 3;
    const long after = treeRssKiB(::getpid());
    std::printf("FIRST %.3f %.3f %.3f\n", ms, stallMs, double(after - before) / 1024.0);
    std::fflush(stdout);
    shown.reset();
    return 0;
}

struct FirstLoad {
    double ms = 0, stall = 0, rss = 0;
};

std::optional<FirstLoad> runChild(const QString& mode, const QUrl& origin) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-load"), mode, origin.toString()});
    if (!child.waitForFinished(120000))
        return std::nullopt;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("FIRST ")) {
            const QList<QByteArray> f = line.split(' ');
            return FirstLoad{f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble()};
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
    MacExternalMediaPlaybackCoordinator::setPlayerStarter(
        [&](const std::vector<std::shared_ptr<Track>>& tracks) { queued += tracks.empty() ? 0 : 1; });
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
    if (!tab.pane() || !spinUntil([&] { return !tab.pane()->isLoading() && !tab.pane()->url().isEmpty(); }))
        return;
    spinUntil([&] {
        bool ready = false, done = false;
        tab.pane()->runJavaScript(QStringLiteral("!!(window.webkit && window.qt && window.qt.webChannelTransport)"),
                                  [&](const QVariant& v) {
                                      ready = v.toBool();
                                      done = true;
                                  });
        spinUntil([&] { return done; });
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
        if (!spinUntil([&] { return queued > before; }, 10000))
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
        MacExternalMediaPlaybackCoordinator::playImportedTracks(tracks);
        direct.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    bench::report("web.station_to_queue.ms", bench::median(viaPage));
    bench::report("web.station_to_queue.direct_ms", bench::median(direct));
}

}  // namespace

int main(int argc, char** argv) {
    // The engine needs shared contexts before the application exists. As
    // root (CI) its sandbox cannot start: this harness turns it off, Kavio
    // never does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    bench::TempHome home;
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--first-load"))
        return firstLoadChild(arguments.at(2), QUrl(arguments.at(3)));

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
    std::vector<double> paneMs, bareMs, stalls, rss;
    for (int i = 0; i < kRuns; ++i) {
        if (const auto bare = runChild(QStringLiteral("bare"), origin))
            bareMs.push_back(bare->ms);
        if (const auto pane = runChild(QStringLiteral("pane"), origin)) {
            paneMs.push_back(pane->ms);
            stalls.push_back(pane->stall);
            rss.push_back(pane->rss);
        }
    }
    if (!paneMs.empty() && !bareMs.empty()) {
        const double pane = bench::median(paneMs), bare = bench::median(bareMs);
        bench::report("web.first_load.ms", pane);
        bench::report("web.first_load.bare_ms", bare);
        bench::report("web.first_load.ratio", pane / bare);
        bench::report("web.first_load.max_stall_ms", bench::median(stalls));
        bench::report("web.rss_delta_mb", bench::median(rss));
    }
    stationToQueue();
    return 0;
}

// The player window's sections at scale: a 50,000-track queue built, shown
// and page-scrolled offscreen; a year of listening statistics summarised off
// the main thread against a plain scan of the same rows, with the main
// thread's longest stall meanwhile, and the statistics page painted in the
// drawer.

#include "BenchSupport.h"
#include "UiBenchSupport.h"
#include "app/SectionHosts.h"
#include "library/LibraryManager.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "platform/store/Database.h"
#include "playback/AudioService.h"
#include "player/ListeningStatsService.h"
#include "player/PlayerManager.h"
#include "player/PlayerManagerDefaults.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/ListeningStatsView.h"
#include "ui/player/NowPlayingQueueView.h"
#include "ui/player/PlayerViews.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimeZone>
#include <gst/gst.h>

using namespace corvanel;

namespace {

// Reports a default-constructed device and no name for any id, so the figures don't depend on the
// sound hardware of the machine. The audio service receives it as a raw pointer, which is why main
// declares it before the player: locals die in reverse order, so it outlives its user.
class NoDevice final : public OutputDeviceMonitor {
public:
    OutputDevice defaultOutputDevice() const override { return {}; }
    std::optional<QString> deviceName(quint32) const override { return std::nullopt; }
};

// Builds the engine on a fakesink, which throws samples away. With sync off it doesn't hold
// buffers back for the clock, so nothing needs a real output. The factory needs GStreamer
// initialised, hence gst_init early in main.
std::unique_ptr<AudioService> quietAudioService(NoDevice* monitor) {
    GstAudioEngine::Options options;
    options.makeSink = [] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        return sink;
    };
    return std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(options), monitor);
}

// Turns the event loop for at least the given time. processEvents returns as soon as the queue is
// empty, so an idle loop spins here instead of sleeping, and due timers are picked up promptly.
void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct QueueFigures {
    double showMs = 0;
    double scrollMedianMs = 0;
    double scrollMaxMs = 0;
};

// Builds the queue section, paints it once, then pages down 300 times with a
// synchronous repaint each.
QueueFigures measureQueue(const AppContext& context) {
    QueueFigures f;
    QImage target(QSize(396, 420), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    // Started before the constructor, so showMs covers construction, layout, show and the first
    // full render.
    timer.start();
    auto* view = new NowPlayingQueueView(context);
    view->resize(396, 420);
    view->show();
    // render() draws into the image before it returns, so the figure doesn't depend on when the
    // event loop would deliver a paint.
    view->render(&target);
    f.showMs = timer.nsecsElapsed() / 1e6;
    pump(150);  // the first scroll lands after 0.1 s
    std::vector<double> frames;
    QScrollBar* bar = view->list()->verticalScrollBar();
    for (int i = 0; i < 300; ++i) {
        QElapsedTimer frame;
        frame.start();
        // Steps 0 to 149 go a page down and steps 150 to 299 a page up. setValue clamps to the
        // bar's range, so a list without overflow just stays where it is.
        bar->setValue(bar->value() + (i < 150 ? bar->pageStep() : -bar->pageStep()));
        // repaint() paints before it returns, whereas update() would leave the paint to the event
        // loop, outside this frame's timer. In the empty state the whole view is painted in place
        // of the list's viewport.
        if (view->isShowingEmptyState())
            view->repaint();
        else
            view->list()->viewport()->repaint();
        frames.push_back(frame.nsecsElapsed() / 1e6);
    }
    f.scrollMedianMs = bench::median(frames);
    f.scrollMaxMs = *std::max_element(frames.begin(), frames.end());
    // The view has no parent, so it is deleted here, and the next measurement starts from a newly
    // built one.
    delete view;
    return f;
}

// A year: 365 days of ~150 rows over 5,000 tracks, 400 albums and 250
// artists whose names come in case, accent and width variants.
void fillYear(ModelContext& context, const QDateTime& now) {
    const QTimeZone utc = QTimeZone::utc();
    const QStringList artistForms[] = {{"Zoë %1", "ZOE %1", "zoe %1"}, {"Ｋａｉ %1", "Kai %1", "KAI %1"}};
    std::vector<QUuid> ids(5000);
    for (auto& id : ids)
        id = QUuid::createUuid();
    const QDate last = now.toTimeZone(utc).date();
    for (int day = 0; day < 365; ++day) {
        const QDateTime start = last.addDays(-day).startOfDay(utc);
        for (int i = 0; i < 150; ++i) {
            // Each day takes the next 150 tracks, so no track occurs twice in a day. The sequence
            // wraps after 5,000 rows: day 33, i = 50 gives 4950 + 50 = 5000, which is track 0
            // again. The 54,750 rows give each track 10 or 11 days.
            const int track = (day * 150 + i) % 5000;
            auto row = context.insertNew<ListeningStatsDaily>();
            row->setDayStart(start);
            row->setTrackID(ids[std::size_t(track)]);
            row->setSourceKind(QStringLiteral("local"));
            row->setTitleSnapshot(QStringLiteral("Song %1").arg(track));
            const QStringList& forms = artistForms[track % 2];
            // The day and row choose the spelling, the track chooses the artist. Because 250 is
            // even, a track and its number modulo 250 have the same parity: tracks 3 and 253 both
            // become "Kai 3" in one of its forms. An odd modulus would pair numbers with both
            // names and double the artists.
            row->setArtistSnapshot(forms[(day + i) % 3].arg(track % 250));
            row->setAlbumSnapshot((i % 2 ? QStringLiteral("Album %1") : QStringLiteral("ALBUM %1")).arg(track % 400));
            // Gives 30 to 629, scattered over the tracks so that totals don't follow track order.
            // Track 1 on day 0: 7919 % 600 = 119, so 149. The largest product, 4999 * 7919, still
            // fits an int.
            row->setDurationSeconds(30 + (track * 7919 + day) % 600);
            row->setActivityKind(track % 5 == 0 ? QStringLiteral("learning") : QStringLiteral("music"));
        }
        // One save per day keeps each batch at 150 rows. A failure ends the run, since timings
        // over a partly filled year would mean nothing.
        if (!context.save().ok())
            qFatal("could not save statistics");
    }
}

// The baseline: opens its own read-only connection, then times preparing, sorting and reading
// every row. Opening the file stays outside the timer.
double plainScanMs(const QString& path) {
    StoreError error;
    auto db = Database::open(path, &error, Database::OpenMode::ReadOnly);
    if (!db)
        qFatal("could not open the store");
    QElapsedTimer timer;
    timer.start();
    Statement s = db->prepare(QStringLiteral("SELECT * FROM ListeningStatsDaily ORDER BY durationSeconds DESC"));
    double sink = 0;
    int text = 0;
    while (s.step()) {
        for (int c = 0; c < s.columnCount(); ++c) {
            if (s.isNull(c))
                continue;
            // Each value is fetched both as a number and as text, so the scan pays for converting
            // columns and not just for stepping over rows.
            sink += s.doubleAt(c);
            text += s.textAt(c).size();
        }
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    // Using both sums after the loop keeps the reads from being optimised away. text adds up
    // lengths, so the condition isn't expected to hold.
    if (sink == -1 && text == -1)
        qDebug() << "unreachable";
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    // Falls back to offscreen only when the caller chose no platform. It has to happen before
    // QApplication is built, which is when the variable is read.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    bench::TempHome home;
    const QString folder = home.path();
    StoreStack stack(folder + QStringLiteral("/CorvanelModel.sqlite"));
    LibraryManager library(nullptr, &stack);
    UserDefaults defaults(folder + QStringLiteral("/defaults.conf"));
    SettingsManager settings(&defaults);
    ModelContext& view = stack.persistentContainer().viewContext();
    // The service works in UTC, as fillYear does for its day starts, so both agree on where a day
    // begins whatever the machine's zone.
    ListeningStatsService::setShared(std::make_unique<ListeningStatsService>(&view, QTimeZone::utc()));
    ListeningStatsService& stats = ListeningStatsService::shared();
    NoDevice monitor;
    PlayerManager::Dependencies deps = makeDefaultPlayerDependencies();
    deps.audioService = quietAudioService(&monitor);
    deps.listeningStatsService = &stats;
    deps.settings = &settings;
    deps.library = &library;
    deps.defaults = &defaults;
    // A fixed seed keeps random choices the same from run to run.
    deps.randomSeed = 7;
    PlayerManager player(std::move(deps));
    registerPlayerViews();

    AppContext context;
    context.settings = &settings;
    context.localization = &LocalizationManager::shared();
    context.library = &library;
    context.player = &player;
    context.viewContext = &view;
    context.theme = AppTheme::current();

    // ---- queue (the first build pays for fonts and icons once: warm up)
    measureQueue(context);
    const QueueFigures empty = measureQueue(context);
    std::vector<std::shared_ptr<Track>> queue;
    queue.reserve(50000);
    for (int i = 0; i < 50000; ++i) {
        auto t = std::make_shared<Track>();
        t->setId(QUuid::createUuid());
        t->setTitle(QStringLiteral("Track %1").arg(i));
        t->setArtist(QStringLiteral("Artist %1").arg(i % 250));
        t->setDuration(180 + i % 120);
        queue.push_back(std::move(t));
    }
    player.setQueue(queue, 25000, std::nullopt, false, std::nullopt);
    const QueueFigures full = measureQueue(context);
    bench::report("queue.show_50k.ms", full.showMs);
    bench::report("queue.show_50k.empty_ms", empty.showMs);
    bench::report("queue.scroll_50k.median_ms", full.scrollMedianMs);
    bench::report("queue.scroll_50k.max_ms", full.scrollMaxMs);
    bench::report("queue.scroll_50k.empty_median_ms", empty.scrollMedianMs);

    // ---- statistics
    const QDateTime now = QDateTime::currentDateTimeUtc();
    fillYear(view, now);
    // Runs before the stall meter starts, because the scan blocks the main thread and would count
    // as a stall.
    const double scanMs = plainScanMs(stack.persistentContainer().storePath());
    bench::StallMeter stall;
    stall.start();
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    QCoro::Task<std::optional<ListeningStatsDashboard>> read = stats.dashboardAsync(now, 8);
    // The callback arrives through the event loop, which waitFor turns below. It captures done by
    // reference, and main stays in this scope until it has run.
    QCoro::connect(std::move(read), &app, [&](const std::optional<ListeningStatsDashboard>& d) {
        // Eight is also the number passed to dashboardAsync. With 5,000 tracks in the store, fewer
        // songs would mean the timing covers an incomplete read.
        if (!d || d->topSongs.size() != 8)
            qFatal("the dashboard did not read");
        done = true;
    });
    bench::waitFor([&] { return done; });
    const double dashboardMs = timer.nsecsElapsed() / 1e6;
    const double maxStall = stall.stop();
    bench::report("stats.dashboard_year.ms", dashboardMs);
    bench::report("stats.dashboard_year.scan_ms", scanMs);
    // A ratio of 2 means the dashboard took twice as long as the plain scan.
    bench::report("stats.dashboard_year.ratio", dashboardMs / scanMs);
    bench::report("stats.dashboard_year.max_stall_ms", maxStall);
    // The same wait with nothing to do: what the machine's load alone gives.
    stall.start();
    pump(int(dashboardMs));
    bench::report("stats.dashboard_year.idle_stall_ms", stall.stop());

    {
        // The block destroys the host, and the page inside it, before the shared service and the
        // view factories are cleared below.
        LibraryDrawerHost host(LibrarySection::stats, context.presentedAs(LibrarySectionPresentation::drawer()));
        host.resize(396, 440);
        host.show();
        auto* page = host.findChild<ListeningStatsView*>();
        if (!page)
            qFatal("no statistics page in the drawer");
        // Painting is timed only after a reload has completed, so the page has its figures to
        // draw.
        bench::waitFor([&] { return page->completedReloads() >= 1; });
        const double paintMs = bench::paintMedianMs(host, [](int) {});
        bench::report("stats.paint_year.ms", paintMs);
    }
    ViewFactories::reset();
    // Drops the shared service while the store's context it points to still exists; the stack is
    // destroyed only when main returns.
    ListeningStatsService::setShared(nullptr);
    return 0;
}

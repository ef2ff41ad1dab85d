// The player manager over the real audio backend and a real store:
// - play(track) of a local 30 s FLAC to the first buffer a syncing fakesink
//   renders, beside the audio service alone in the same run (medians of 9):
//   player.first_buffer.ms, player.first_buffer.overhead_ms;
// - the silence between the end of the last buffer of one track and the first
//   buffer of the next when an item ends (median of 5): player.next_gap.ms;
// - a 50,000-track queue fetched from the store: the memory the queue adds
//   beyond the tracks (player.queue_50k.mb), entering shuffle, leaving it and
//   entering it again (player.queue_50k.shuffle_ms, median of 5), and a user
//   "next" that loads nothing (player.queue_50k.next_us, median);
// - one time update with a local .mp4 of a custom playlist current on the
//   video backend (player.time_update.us, median);
// - recording listening on a store of 100,000 statistics rows
//   (stats.record.us, median) against a plain bound-parameter SQLite upsert on
//   the same table in the same run (stats.record.ratio).
#include "BenchSupport.h"
#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/StoreStack.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"
#include "playback/AudioService.h"
#include "player/ListeningStatsService.h"
#include "player/PlaybackBackend.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerLoading.h"
#include "player/PlayerManager.h"
#include "player/PlayerManagerDefaults.h"
#include "player/PlayerPlaybackModes.h"
#include "player/PlayerTimeline.h"
#include "player/PlayerTrackLoader.h"
#include "support/FakeMediaPlayerBackends.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QTimer>
#include <gst/gst.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <vector>

using namespace corvanel;

namespace {

// Measures playback start, track changes, queue operations, time updates and statistics recording
// in one process, in four sections that each open a store in their own folder under a temporary
// home. A World bundles the store, settings and statistics handed to a PlayerManager, and the
// audio services differ in the sink their engine creates. For the audio timings the sink's handoff
// callback fills a RenderLog on a GStreamer thread, while the main thread turns the Qt event loop
// through runUntil and reads the log. Inside the sections an unmet expectation ends the process
// through qFatal instead of being counted as a sample.
class NoDevice final : public OutputDeviceMonitor {
public:
    // A default-constructed device here, and no name for an id below, so the services get the same
    // answers whatever sound hardware the machine has.
    OutputDevice defaultOutputDevice() const override { return {}; }
    std::optional<QString> deviceName(quint32) const override { return std::nullopt; }
};

// Runs the event loop until `done` holds or `seconds` pass; false on timeout.
bool runUntil(const std::function<bool()>& done, double seconds = 30) {
    const double end = bench::wallSeconds() + seconds;
    // The condition is tested before the deadline, so one that already holds returns true without
    // turning the loop.
    while (!done()) {
        if (bench::wallSeconds() > end)
            return false;
        // Turning a loop delivers the queued events and timers of this thread; sleeping instead
        // would hold them back. The timer ends it after about 1 ms, so the condition is polled at
        // that pace. The render times are stamped in the sink's callback, so this polling step
        // isn't added to them.
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// What a syncing fakesink rendered: wall time, position and length of each buffer.
struct Rendered {
    // Seconds on the bench::wallSeconds() clock, comparable with the start times taken by the
    // benchmarks. The two fields below are GStreamer nanoseconds and may be GST_CLOCK_TIME_NONE.
    double at;
    GstClockTime pts;
    GstClockTime duration;
};

// Shared between the streaming thread that renders and the main thread that waits. The mutex
// guards the buffer list; the first render time is atomic so the wait can poll it without the
// lock, and 0 means nothing was rendered yet.
struct RenderLog {
    std::mutex mutex;
    std::vector<Rendered> buffers;
    std::atomic<double> first{0};

    void clear() {
        std::lock_guard lock(mutex);
        buffers.clear();
        first = 0;
    }
    // Returns a copy made under the lock, so the caller can walk it while the sink may still be
    // appending.
    std::vector<Rendered> snapshot() {
        std::lock_guard lock(mutex);
        return buffers;
    }
};

// The sink keeps the bare log pointer as callback data, so the log must outlive the pipeline. The
// callers declare the log before the service or player, which destroys it after them.
GstElement* loggingSink(RenderLog* log) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // With sync on, the sink waits for each buffer's clock time, so the handoffs follow playback
    // pace. Handoff signals are off by default in fakesink and must be enabled for the callback to
    // run.
    g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
    // The unary plus turns the captureless lambda into a plain function pointer, which the
    // G_CALLBACK cast needs. A buffer that is only prerolled raises fakesink's separate
    // preroll-handoff signal, so it isn't logged before playback renders it.
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                         auto* log = static_cast<RenderLog*>(data);
                         // Taken before the lock, so waiting for a snapshot to finish can't shift
                         // the render time.
                         const double now = bench::wallSeconds();
                         double expected = 0;
                         // Succeeds while the value is still 0: the first buffer stores its time,
                         // and later ones find it non-zero and leave it alone.
                         log->first.compare_exchange_strong(expected, now);
                         std::lock_guard lock(log->mutex);
                         log->buffers.push_back({now, GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer)});
                     }),
                     log);
    return sink;
}

// An audio service that never reaches a sound card (for benchmarks that load nothing).
std::unique_ptr<AudioService> quietAudioService(NoDevice* monitor) {
    GstAudioEngine::Options options;
    options.makeSink = [] {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        // Without sync the sink doesn't wait for the clock. That is harmless here, as the
        // benchmarks using this service take no audio timing.
        g_object_set(sink, "sync", FALSE, nullptr);
        return sink;
    };
    return std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(options), monitor);
}

// The engine's factory captures the log by pointer. If it is called more than once, each new sink
// writes to the same log, which is how one list can span two tracks.
std::unique_ptr<AudioService> loggingAudioService(RenderLog* log, NoDevice* monitor) {
    GstAudioEngine::Options options;
    options.makeSink = [log] { return loggingSink(log); };
    return std::make_unique<AudioService>(std::make_unique<GstAudioEngine>(options), monitor);
}

// The store, settings and statistics a player works with.
struct World {
    explicit World(const QString& folder)
        : stack(folder + QStringLiteral("/CorvanelModel.sqlite")),
          library(nullptr, &stack),
          defaults(folder + QStringLiteral("/defaults.conf")),
          settings(&defaults),
          stats(&stack.persistentContainer().viewContext(), QTimeZone::utc()) {}

    ModelContext& context() { return stack.persistentContainer().viewContext(); }

    // A null audio or video argument keeps what the default dependencies provide. The player
    // receives pointers to this World's members, so it must be destroyed before the World.
    std::unique_ptr<PlayerManager> player(std::unique_ptr<AudioService> audio,
                                          std::unique_ptr<VideoPlaybackBackend> video = nullptr,
                                          bool hasVideo = false) {
        PlayerManager::Dependencies deps = makeDefaultPlayerDependencies();
        if (audio)
            deps.audioService = std::move(audio);
        if (video)
            deps.videoPlaybackService = std::move(video);
        deps.listeningStatsService = &stats;
        deps.settings = &settings;
        deps.library = &library;
        deps.defaults = &defaults;
        // A fixed seed, so each player starts its random choices from the same point in every run.
        deps.randomSeed = 7;
        // Answers from the argument without opening the file, which lets a clip with no real video
        // in it count as one.
        deps.fileHasVideoStream = [hasVideo](const QString&) { return hasVideo; };
        return std::make_unique<PlayerManager>(std::move(deps));
    }

    // Saves at once, so the track is in the store before a player sees it. The title comes from
    // the file name ("a.flac" gives "a"), and the duration is the caller's word, not read from the
    // file.
    std::shared_ptr<Track> track(const QString& path, double seconds) {
        auto t = context().insertNew<Track>();
        t->setTitle(QFileInfo(path).completeBaseName());
        t->setArtist(QStringLiteral("Bench"));
        t->setFileURLString(path);
        t->setDuration(seconds);
        if (!context().save().ok())
            qFatal("could not save a track");
        return t;
    }

    // The order of these members matters: they are constructed from top to bottom, and the library
    // and statistics take pointers into the stack, as the settings do into the defaults.
    // Destruction runs in reverse, so the users go first.
    StoreStack stack;
    LibraryManager library;
    UserDefaults defaults;
    SettingsManager settings;
    ListeningStatsService stats;
};

// --- First buffer -------------------------------------------------------------

double audioServiceFirstBuffer(const QString& path, NoDevice& monitor) {
    RenderLog log;
    auto service = loggingAudioService(&log, &monitor);
    // A track made outside any store, which keeps store work out of this baseline.
    auto track = std::make_shared<Track>();
    track->setTitle(QStringLiteral("bench"));
    track->setFileURLString(path);
    // The clock starts before the load, so the figure covers loading, the callback and the start
    // of rendering.
    const double start = bench::wallSeconds();
    // Playback starts from the load's callback, once the result is known. A missing or failed
    // result starts nothing, and the wait below then times out.
    service->load(track, [&](const std::optional<AudioLoadResult>& r) {
        if (r && r->succeeded())
            service->play();
    });
    if (!runUntil([&] { return log.first.load() != 0; }))
        qFatal("the audio service rendered nothing");
    const double ms = (log.first.load() - start) * 1000.0;
    service->stop();
    return ms;
}

// Counterpart of audioServiceFirstBuffer with the same kind of sink and the same clock. The player
// and its audio service are new on each call, so no loaded track carries over from the round
// before; building them is outside the timed part.
double playerFirstBuffer(World& world, const std::shared_ptr<Track>& track, NoDevice& monitor) {
    RenderLog log;
    auto player = world.player(loggingAudioService(&log, &monitor));
    const double start = bench::wallSeconds();
    player->play(track);
    if (!runUntil([&] { return log.first.load() != 0; }))
        qFatal("the player rendered nothing");
    const double ms = (log.first.load() - start) * 1000.0;
    player->stop();
    runUntil([] { return false; }, 0.05);  // lets the stop's queued events land
    return ms;
}

// --- Gap between tracks -----------------------------------------------------------

// Milliseconds from the end of the first track's last buffer (its render time
// plus its length) to the render of the second track's first buffer.
double nextGap(World& world, const std::vector<std::shared_ptr<Track>>& pair, NoDevice& monitor) {
    RenderLog log;
    auto player = world.player(loggingAudioService(&log, &monitor));
    // The queue starts at index 0 and nothing asks for the next track, so the change that is
    // measured is the one the player makes when the first item ends.
    player->setQueue(pair, 0, std::nullopt, false, PlayMode::sequential);
    player->play();
    const QUuid second = pair[1]->id();
    if (!runUntil([&] {
            // Both conditions are needed: the time alone already passes 0.3 s during the first
            // track, and the loaded id alone could hold before the second track has rendered
            // anything.
            return player->loading().loader().loadedTrackID() == std::optional<QUuid>(second) &&
                   player->timeline().currentTime() > 0.3;
        }))
        qFatal("the second track never played");
    player->stop();
    const auto buffers = log.snapshot();
    // Starts at 1 because each buffer is compared with the one before it.
    for (std::size_t i = 1; i < buffers.size(); ++i) {
        if (buffers[i].pts < buffers[i - 1].pts) {  // the next track starts over at 0
            const Rendered& last = buffers[i - 1];
            // A buffer rendered at 12.40 s that lasts 0.10 s ends at 12.50 s; if the next track's
            // first buffer comes at 12.53 s, the gap is 30 ms. An unknown duration counts as 0,
            // which makes the gap include that last buffer's own length.
            const double lastEnd =
                last.at + (GST_CLOCK_TIME_IS_VALID(last.duration) ? double(last.duration) / double(GST_SECOND) : 0);
            return (buffers[i].at - lastEnd) * 1000.0;
        }
    }
    qFatal("no track change among the rendered buffers");
}

// --- A 50,000-track queue ------------------------------------------------------------

void queueBenchmarks(const QString& folder, NoDevice& monitor) {
    const QString storeFolder = folder + QStringLiteral("/queue");
    QDir().mkpath(storeFolder);
    bench::fillTracks(storeFolder + QStringLiteral("/CorvanelModel.sqlite"), 50000);
    World world(storeFolder);
    auto player = world.player(quietAudioService(&monitor));
    auto tracks =
        world.context().fetch<Track>({QStringLiteral("isArchived = 0"), {}, QStringLiteral("displayOrder ASC"), -1});
    // A different count would give figures for another queue size under the 50k names, so the run
    // stops.
    if (tracks.size() != 50000)
        qFatal("the store holds %zu tracks", tracks.size());
    // Read with the store open, the player built and the tracks already in memory, so that the
    // later difference leaves them out.
    const long before = bench::procStatusKiB("VmRSS");

    player->setQueue(tracks, 0, std::nullopt, false, PlayMode::sequential);
    std::vector<double> shuffles;
    // One sample is the whole enter, leave and enter again sequence. The return to sequential at
    // the end of the round is outside the timer and gives each round the same starting mode.
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        player->modes().setPlayMode(PlayMode::shuffle);
        player->modes().setPlayMode(PlayMode::sequential);
        player->modes().setPlayMode(PlayMode::shuffle);
        shuffles.push_back(double(timer.nsecsElapsed()) / 1e6);
        player->modes().setPlayMode(PlayMode::sequential);
    }
    player->modes().setPlayMode(PlayMode::shuffle);  // the larger state: queue plus original order
    const long after = bench::procStatusKiB("VmRSS");
    // Resident memory can also shrink between the two readings; the difference is then reported as
    // 0 instead of a negative size. KiB become MiB, so 2048 gives 2.0.
    bench::report("player.queue_50k.mb", double(std::max(after - before, 0L)) / 1024.0);
    bench::report("player.queue_50k.shuffle_ms", bench::median(shuffles));

    player->modes().setPlayMode(PlayMode::sequential);
    std::vector<double> nexts;
    // The 2000 steps cover 4 % of the queue. Each is timed on its own in microseconds, and a
    // refused step aborts the run.
    for (int i = 0; i < 2000; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!player->playNext())
            qFatal("next refused");
        nexts.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    // Confirms the steps only moved through the queue; had one started playback, the samples would
    // include loading.
    if (player->playbackState().isPlaying())
        qFatal("a next without playback started playback");
    bench::report("player.queue_50k.next_us", bench::median(nexts));
}

// --- Time updates ------------------------------------------------------------------------

void timeUpdateBenchmark(const QString& folder, NoDevice& monitor) {
    const QString storeFolder = folder + QStringLiteral("/video");
    QDir().mkpath(storeFolder);
    World world(storeFolder);
    const QString path = storeFolder + QStringLiteral("/clip.mp4");
    QFile file(path);
    // The clip is 4096 zero bytes, not a movie. That is enough because the video backend is a fake
    // and the question whether the file has a video stream is answered by World.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, '\0')) != 4096)
        qFatal("could not write the clip");
    file.close();
    auto track = world.track(path, 600);
    auto video = std::make_unique<test::FakeVideoPlaybackBackend>();
    // An outcome with no error in it, so the play below can reach the playing state without a real
    // load.
    video->immediateLoadOutcome = std::optional<AudioError>{};
    video->itemDurationValue = 600;
    // Kept before the move below hands the fake over. The pointer is used to push time updates and
    // is valid only while the player owns the backend.
    auto* backend = video.get();
    auto player = world.player(quietAudioService(&monitor), std::move(video), true);
    // From a custom playlist: its play mode lives in the store.
    auto playlist = world.library.playlistCatalog().createPlaylist(QStringLiteral("Clips"));
    if (!playlist)
        qFatal("could not create the playlist");
    player->setQueue({track}, 0, PlaylistIdentifier::custom(playlist->id()), false, PlayMode::repeatAll);
    player->play(track);
    // Checks the state and the backend: playing through the audio side would make the updates sent
    // below measure nothing.
    if (!runUntil([&] { return player->playbackState().isPlaying(); }, 10) ||
        player->backends().active() != PlaybackBackend::video)
        qFatal("the clip did not play on the video backend");
    std::vector<double> costs;
    double t = 0;
    // The last update is near 400 s, well short of the item's 600 s, so the end of the track
    // doesn't enter the samples.
    for (int i = 0; i < 4000; ++i) {  // 0.1 s apart: 400 s of playback
        t += 0.1;
        QElapsedTimer timer;
        timer.start();
        backend->reportTime(t);
        costs.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    // An exact comparison of doubles is intended: t is the very value sent last, so a dropped or
    // altered final update is caught.
    if (player->timeline().currentTime() != t)
        qFatal("the time updates did not reach the player");
    bench::report("player.time_update.us", bench::median(costs));
    player->stop();
}

// --- Listening statistics ----------------------------------------------------------------

void fillStats(const QString& storePath, int rows) {
    // This stack is local and closes on return, before the benchmark opens the same file with its
    // own.
    StoreStack stack(storePath);
    ModelContext& context = stack.persistentContainer().viewContext();
    const QDateTime first(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    std::vector<QUuid> tracks(100);
    for (auto& id : tracks)
        id = QUuid::createUuid();
    for (int i = 0; i < rows; ++i) {
        auto row = context.insertNew<ListeningStatsDaily>();
        // Each pair of day and track occurs once: row 12345 is day 123 and track 45. With 100,000
        // rows this makes 1000 days of 100 tracks.
        row->setDayStart(first.addDays(i / 100));
        row->setTrackID(tracks[std::size_t(i % 100)]);
        row->setSourceKind(QStringLiteral("local"));
        row->setTitleSnapshot(QStringLiteral("Title %1").arg(i % 100));
        row->setArtistSnapshot(QStringLiteral("Artist"));
        row->setAlbumSnapshot(QStringLiteral("Album"));
        row->setDurationSeconds(120);
        row->setPlayCountApprox(1);
        row->setActivityKind(QStringLiteral("music"));
        row->setUpdatedAt(first.addDays(i / 100));
        // Saves after rows 9999, 19999 and so on, which bounds the unsaved objects held at a time.
        // The save after the loop picks up the rest when the count isn't a multiple of 10,000.
        if (i % 10000 == 9999 && !context.save().ok())
            qFatal("stats fill failed");
    }
    if (!context.save().ok())
        qFatal("stats fill failed");
}

// The same work by hand: update the day's row of the track, insert it when
// there is none, in one transaction, with statements prepared once.
class RawUpsert {
public:
    explicit RawUpsert(const QString& path) {
        // Opened without the create flag, so the store file must exist already; the prepares below
        // also need its table.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            qFatal("raw open failed");
        sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        // The store has its own connection to this file. If it holds a lock, this one waits up to
        // 5 s instead of failing at once.
        sqlite3_busy_timeout(db_, 5000);
        prepare(&update_,
                "UPDATE ListeningStatsDaily SET durationSeconds = durationSeconds + ?1, titleSnapshot = ?2, "
                "artistSnapshot = ?3, albumSnapshot = ?4, updatedAt = ?5 "
                "WHERE dayStart = ?6 AND trackID = ?7 AND activityKind = ?8");
        prepare(&insert_,
                "INSERT INTO ListeningStatsDaily (id, dayStart, trackID, sourceKind, titleSnapshot, artistSnapshot, "
                "albumSnapshot, durationSeconds, playCountApprox, activityKind, updatedAt) "
                "VALUES (?1, ?2, ?3, 'local', ?4, ?5, ?6, ?7, 0, ?8, ?9)");
        // IMMEDIATE takes the write lock at the start, so any wait for it happens here and not
        // halfway through the transaction.
        prepare(&begin_, "BEGIN IMMEDIATE");
        prepare(&commit_, "COMMIT");
    }
    ~RawUpsert() {
        // Statements must be finalized before the close, as sqlite3_close refuses a connection
        // that still has some. Finalizing a null pointer does nothing.
        for (sqlite3_stmt* s : {update_, insert_, begin_, commit_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    // Times are in seconds since the epoch. For a new id and 1.0 s, the update matches no row and
    // the insert stores 1.0; the next call for the same day updates that row to 2.0.
    void record(const QString& trackID, double day, double now, double seconds) {
        const QByteArray id = trackID.toUtf8();
        step(begin_);
        sqlite3_bind_double(update_, 1, seconds);
        sqlite3_bind_text(update_, 2, "Raw title", -1, SQLITE_STATIC);
        sqlite3_bind_text(update_, 3, "Artist", -1, SQLITE_STATIC);
        sqlite3_bind_text(update_, 4, "Album", -1, SQLITE_STATIC);
        sqlite3_bind_double(update_, 5, now);
        sqlite3_bind_double(update_, 6, day);
        // SQLITE_TRANSIENT makes SQLite copy the local byte array; the literals can be bound as
        // static because they live as long as the program.
        sqlite3_bind_text(update_, 7, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update_, 8, "music", -1, SQLITE_STATIC);
        step(update_);
        // Holds the row count of the update just run. It must be read before another statement
        // changes rows, and 0 means the track has no row for this day.
        if (sqlite3_changes(db_) == 0) {
            const QByteArray rowID = uuidText(QUuid::createUuid()).toUtf8();
            sqlite3_bind_text(insert_, 1, rowID.constData(), int(rowID.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert_, 2, day);
            sqlite3_bind_text(insert_, 3, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert_, 4, "Raw title", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert_, 5, "Artist", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert_, 6, "Album", -1, SQLITE_STATIC);
            sqlite3_bind_double(insert_, 7, seconds);
            sqlite3_bind_text(insert_, 8, "music", -1, SQLITE_STATIC);
            sqlite3_bind_double(insert_, 9, now);
            step(insert_);
        }
        step(commit_);
    }

private:
    void prepare(sqlite3_stmt** s, const char* sql) {
        if (sqlite3_prepare_v2(db_, sql, -1, s, nullptr) != SQLITE_OK)
            qFatal("raw prepare failed: %s", sqlite3_errmsg(db_));
    }
    // None of the four statements returns rows, so SQLITE_DONE is the only success. The reset
    // makes a statement runnable again, and clearing the bindings keeps old values out of the next
    // call, which has to bind each parameter anew.
    void step(sqlite3_stmt* s) {
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE)
            qFatal("raw step failed: %s", sqlite3_errmsg(db_));
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

void statsBenchmarks(const QString& folder) {
    const QString storeFolder = folder + QStringLiteral("/stats");
    QDir().mkpath(storeFolder);
    const QString storePath = storeFolder + QStringLiteral("/CorvanelModel.sqlite");
    // The table is filled before the service and the raw connection open it, so both work against
    // the full 100,000 rows.
    fillStats(storePath, 100000);
    StoreStack stack(storePath);
    ListeningStatsService stats(&stack.persistentContainer().viewContext(), QTimeZone::utc());
    RawUpsert raw(storePath);

    // Ten tracks listened to in turn today: the first record of each inserts
    // its row, the rest update it, as a day of listening does.
    std::vector<ListeningStatsTrackSnapshot> snapshots(10);
    // The raw side has its own ids, so the two sides write separate rows and each does its own
    // inserts. Fresh ids also don't match the filled rows, even where today is one of the filled
    // days.
    std::vector<QString> rawIDs(10);
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        snapshots[i].trackID = QUuid::createUuid();
        snapshots[i].title = QStringLiteral("Title %1").arg(i);
        snapshots[i].artist = QStringLiteral("Artist");
        snapshots[i].album = QStringLiteral("Album");
        rawIDs[i] = uuidText(QUuid::createUuid());
    }
    // Read once, so a run that crosses midnight still records into one day.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The day start comes from the service itself, converted from milliseconds to seconds for the
    // raw statements.
    const double day = double(stats.dayStart(now).toMSecsSinceEpoch()) / 1000.0;
    std::vector<double> ours, plain;
    // Each of the ten tracks is recorded 100 times, so 10 of the 1000 samples are inserts and 990
    // updates, and the median reflects an update. The two sides alternate within a round, so
    // changes in machine load affect both alike.
    for (int i = 0; i < 1000; ++i) {
        const std::size_t k = std::size_t(i % 10);
        QElapsedTimer timer;
        timer.start();
        if (!stats.recordListening(snapshots[k], 1.0, false, now))
            qFatal("recording failed");
        ours.push_back(double(timer.nsecsElapsed()) / 1e3);
        timer.restart();
        raw.record(rawIDs[k], day, double(now.toMSecsSinceEpoch()) / 1000.0, 1.0);
        plain.push_back(double(timer.nsecsElapsed()) / 1e3);
    }
    const double oursUs = bench::median(ours), plainUs = bench::median(plain);
    std::printf("# stats record: ours %.1f us, plain upsert %.1f us (medians of %zu)\n", oursUs, plainUs, ours.size());
    bench::report("stats.record.us", oursUs);
    bench::report("stats.record.ratio", oursUs / plainUs);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::TempHome home;
    // Comes before any engine or sink is made, since the element factories need GStreamer
    // initialised.
    if (!GstAudioEngine::ensureGStreamer()) {
        std::fprintf(stderr, "GStreamer is not available\n");
        return 1;
    }
    // The player's progress lines are built as usual but not written out.
    Console::setSink([](const QString&) {});
    // The audio services get a pointer to this one monitor; living in main, it outlasts each of
    // them.
    NoDevice monitor;
    const QString folder = home.path();

    {
        const QString halfMinute = folder + QStringLiteral("/half-minute.flac");
        const QString a = folder + QStringLiteral("/a.flac");
        const QString b = folder + QStringLiteral("/b.flac");
        if (!bench::writeNoiseFlac(halfMinute, 30) || !bench::writeNoiseFlac(a, 2) || !bench::writeNoiseFlac(b, 2)) {
            std::fprintf(stderr, "could not write the files\n");
            return 1;
        }
        const QString storeFolder = folder + QStringLiteral("/play");
        QDir().mkpath(storeFolder);
        World world(storeFolder);
        auto track = world.track(halfMinute, 30);
        std::vector<double> alone, player;
        // The two measurements alternate, so caches and load drift touch both in the same way.
        for (int i = 0; i < 9; ++i) {
            alone.push_back(audioServiceFirstBuffer(halfMinute, monitor));
            player.push_back(playerFirstBuffer(world, track, monitor));
        }
        const double playerMs = bench::median(player), aloneMs = bench::median(alone);
        std::printf("# first buffer: player %.1f ms, audio service alone %.1f ms\n", playerMs, aloneMs);
        bench::report("player.first_buffer.ms", playerMs);
        // The difference of the two medians, not the median of per-round differences: 48 ms
        // against 41 ms gives 7 ms. Noise can make it negative.
        bench::report("player.first_buffer.overhead_ms", playerMs - aloneMs);

        // Two-second files keep a round short, as each one has to play the first track to its end.
        const std::vector<std::shared_ptr<Track>> pair{world.track(a, 2), world.track(b, 2)};
        std::vector<double> gaps;
        for (int i = 0; i < 5; ++i)
            gaps.push_back(nextGap(world, pair, monitor));
        std::printf("# next gap: min %.1f ms, max %.1f ms\n", *std::min_element(gaps.begin(), gaps.end()),
                    *std::max_element(gaps.begin(), gaps.end()));
        bench::report("player.next_gap.ms", bench::median(gaps));
    }
    queueBenchmarks(folder, monitor);
    timeUpdateBenchmark(folder, monitor);
    statsBenchmarks(folder);
    return 0;
}

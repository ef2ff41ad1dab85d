// Feeds and online playlists: reading a large feed beside Qt's bare XML
// reader, refreshing 200 due subscriptions in a 50,000-track library beside
// the same requests through a bare HttpSession loop, parsing a 10,000-entry
// M3U beside line splitting plus URL resolving, and mirroring 20,000 stream
// entries beside raw SQLite inserts.
#include "BenchSupport.h"
#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/net/HttpSession.h"
#include "platform/net/HttpStream.h"
#include "podcasts/RSSParser.h"
#include "support/LoopbackHttpServer.h"
#include "web/M3UPlaylistParser.h"
#include "web/OnlinePlaylistStore.h"
#include "web/RemotePlaylistRefresher.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QXmlStreamReader>
#include <cstdio>
#include <sqlite3.h>

using namespace corvanel;
using test::HttpResponse;
using test::LoopbackHttpServer;
using test::RecordedRequest;

namespace {

// Linux takes "5" written here as a request to lower VmHWM to the current resident size, so a
// later VmHWM reading covers only what ran since. If the file can't be opened nothing is reset,
// and the reading still holds the highest peak since the process began.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Blocks the caller until the task ends, but by turning a nested event loop, so timers and sockets
// on this thread are still served meanwhile.
template <class T>
T run(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
void run(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

// Episode n is published on day n, in one of five written forms: a later
// episode is always a newer one, so a feed grown by three items has three new
// episodes among its newest.
QByteArray episodeDate(int n) {
    // Days are one apart and times differ by at most the four hours that the date-only form drops,
    // so the order by n holds in every form. For n = 3 the result is "2015-01-04 04:00:00", for n
    // = 4 it is "2015-01-05".
    const QDateTime day(QDate(2015, 1, 1).addDays(n), QTime(4, 0), Qt::UTC);
    // Month names must come out in English whatever the machine's locale, as in "3 Jan 2015 04:00
    // GMT" for n = 2.
    const QLocale c = QLocale::c();
    switch (n % 5) {
    case 0:
        return day.toString(Qt::RFC2822Date).toUtf8();
    case 1:
        return c.toString(day, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'.5Z'")).toUtf8();
    case 2:
        return c.toString(day, QStringLiteral("d MMM yyyy HH:mm 'GMT'")).toUtf8();
    case 3:
        return c.toString(day, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
    default:
        return c.toString(day, QStringLiteral("yyyy-MM-dd")).toUtf8();
    }
}

// The output depends on n and feed alone, so an episode keeps its guid and bytes when its feed is
// built again with a wider range. The guid carries both numbers, as in "f7-12", and so differs
// between feeds. Entities, a CDATA block of HTML and 900 bytes of filler give a reader real text
// to get through.
QByteArray episodeItem(int n, int feed = 0) {
    const QByteArray date = episodeDate(n);
    return "<item><title>Episode " + QByteArray::number(n) + " &amp; friends</title><guid isPermaLink=\"false\">f" +
           QByteArray::number(feed) + "-" + QByteArray::number(n) + "</guid><pubDate>" + date +
           "</pubDate><itunes:duration>42:10</itunes:duration><itunes:author>Host</itunes:author>"
           "<description><![CDATA[<p>In this episode we talk about <b>things</b> &amp; more.<br/>Links: "
           "<a href=\"https://example.com/a?b=1&c=2\">one</a>, <a href=\"https://example.com/x\">two</a></p>"
           "<ul><li>Point one about the topic at hand.</li><li>Point two, with a longer sentence to read.</li>"
           "<li>Point three.</li></ul><p>" +
           QByteArray(900, 'w') +
           "</p>]]></description><enclosure url=\"https://cdn.example.com/f" + QByteArray::number(feed) + "/ep" +
           QByteArray::number(n) + ".mp3\" length=\"1234\" type=\"audio/mpeg\"/></item>\n";
}

// Both ends are included, and the newest episode comes first. A range of 1 to 300 is therefore the
// range 1 to 297 with three items put in front.
QByteArray feedDocument(int from, int to, int feed = 0) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>Show " +
                     QByteArray::number(feed) + "</title>\n";
    for (int n = to; n >= from; --n)
        xml += episodeItem(n, feed);
    return xml + "</channel></rss>\n";
}

// Each round times the bare reader and then the parser on the same bytes. Times are reported as
// the median of seven rounds, memory as the largest growth seen in any round.
void benchFeedParse() {
    const QByteArray data = feedDocument(1, 3000);
    std::vector<double> ours, bare;
    long peak = 0, barePeak = 0;
    for (int i = 0; i < 7; ++i) {
        // The resident size is taken before the reset, so the peak less this value is what the
        // pass itself added.
        const long before = bench::procStatusKiB("VmRSS");
        resetPeak();
        QElapsedTimer t;
        t.start();
        QXmlStreamReader reader(data);
        qsizetype tokens = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            // Adding up the text makes the bare pass fetch the character data, CDATA included, and
            // gives the check below something to test.
            if (reader.isCharacters())
                tokens += reader.text().size();
        }
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
        barePeak = std::max(barePeak, bench::procStatusKiB("VmHWM") - before);

        const long before2 = bench::procStatusKiB("VmRSS");
        resetPeak();
        t.restart();
        // The channel stays alive until the peak is read, so the parsed episodes count towards the
        // memory figure.
        const PodcastChannel channel = RSSParser::parseDocument(data);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        peak = std::max(peak, bench::procStatusKiB("VmHWM") - before2);
        if (channel.episodes.size() != 3000 || tokens == 0)
            qFatal("feed parse lost episodes");
    }
    std::fprintf(stderr, "feed bytes %lld\n", qint64(data.size()));
    const double ms = bench::median(ours);
    const double bareMs = bench::median(bare);
    bench::report("feed.parse_5mb.ms", ms);
    bench::report("feed.parse_5mb.bare_ms", bareMs);
    bench::report("feed.parse_5mb.ratio", ms / bareMs);
    bench::report("feed.parse_5mb.peak_mb", double(peak) / 1024.0);
    bench::report("feed.parse_5mb.bare_peak_mb", double(barePeak) / 1024.0);
}

// Imports every feed once untimed, changes 20 of them, then times a second refresh in which 180
// feeds can be answered with 304. The bare loop afterwards repeats that same mix of answers.
void benchRefresh(const QString& home) {
    constexpr int kFeeds = 200;
    constexpr int kChanged = 20;
    const QString store = home + QStringLiteral("/refresh.sqlite");
    bench::fillTracks(store, 50000);
    LoopbackHttpServer server;
    // Guards the documents and tags once the server has handlers, since these read them while this
    // function replaces some between the passes.
    QMutex mutex;
    std::vector<QByteArray> documents(kFeeds);
    std::vector<QByteArray> etags(kFeeds, QByteArray("\"v1\""));
    for (int f = 0; f < kFeeds; ++f)
        documents[size_t(f)] = feedDocument(1, 297, f);
    for (int f = 0; f < kFeeds; ++f) {
        // The feed number is copied because the loop variable is gone by the time a request
        // arrives; the rest is shared by reference, so later changes to documents and tags are
        // seen.
        server.on(QStringLiteral("/feed/%1").arg(f), [&, f](const RecordedRequest& r) {
            QMutexLocker lock(&mutex);
            // A first request carries no tag and gets the full document along with its ETag.
            // Sending that tag back yields 304 with no body until the tag is changed.
            if (r.header("If-None-Match") == etags[size_t(f)])
                return HttpResponse{304, {}, {}};
            return HttpResponse{200, {{"Content-Type", "application/rss+xml"}, {"ETag", etags[size_t(f)]}},
                                documents[size_t(f)]};
        });
    }
    StoreStack stack(store);
    LibraryManager library(nullptr, &stack);
    HttpSession session;
    {
        ModelContext& view = stack.persistentContainer().viewContext();
        for (int f = 0; f < kFeeds; ++f) {
            auto p = view.insertNew<Playlist>();
            p->setName(QStringLiteral("Show %1").arg(f));
            p->setSortType(QStringLiteral("customOrder"));
            p->setPodcastFeedURLString(server.url(QStringLiteral("/feed/%1").arg(f)).toString());
        }
        if (!view.save().ok())
            qFatal("no playlists");
    }
    RemotePlaylistRefresher refresher(library, session);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    run(refresher.refreshDueRemotePlaylists(start));  // the first import of every feed
    {
        QMutexLocker lock(&mutex);
        // Document and tag change together under the lock. A new document under the old tag would
        // still be answered with 304, and its three new episodes would never be sent.
        for (int f = 0; f < kChanged; ++f) {
            documents[size_t(f)] = feedDocument(1, 300, f);
            etags[size_t(f)] = "\"v2\"";
        }
    }
    bench::StallMeter stalls;
    // Read after the first import, so that the memory it left resident isn't charged to the timed
    // refresh.
    const long before = bench::procStatusKiB("VmRSS");
    resetPeak();
    stalls.start();
    const double t0 = bench::wallSeconds();
    // The clock is an argument, so feeds imported a moment ago can be presented as seven hours old
    // without waiting.
    run(refresher.refreshDueRemotePlaylists(start.addSecs(7 * 3600)));
    const double seconds = bench::wallSeconds() - t0;
    const double stall = stalls.stop();
    const long peak = bench::procStatusKiB("VmHWM") - before;
    // The sum runs over all playlists in the library. The expected total is 200 * 50 + 20 * 3 =
    // 10,060: 50 episodes kept from each first import of 297, and three more for each changed
    // feed. A different total is only printed, and the figures are still reported.
    int added = 0;
    for (const auto& p : library.playlistCatalog().fetchPlaylists())
        added += p->trackCount();
    if (added != kFeeds * 50 + kChanged * 3)
        std::fprintf(stderr, "unexpected episode count %d\n", added);

    // The same requests through a bare session loop.
    {
        // The loop below sends "v2" for the changed feeds, so the server must move on to "v3" to
        // answer them in full again. Left at "v2", all 200 answers would be 304 and the bare time
        // too low.
        QMutexLocker lock(&mutex);
        for (int f = 0; f < kChanged; ++f)
            etags[size_t(f)] = "\"v3\"";
    }
    const double b0 = bench::wallSeconds();
    // Requests go out one after another, each finished before the next is sent, so the bare time
    // is a serial one.
    for (int f = 0; f < kFeeds; ++f) {
        HttpStreamRequest request;
        request.url = server.url(QStringLiteral("/feed/%1").arg(f));
        request.method = "GET";
        request.headers = {{"If-None-Match", f < kChanged ? "\"v2\"" : "\"v1\""}};
        request.maxResponseBytes = 10485760;
        run(session.send(request));
    }
    const double bare = bench::wallSeconds() - b0;
    bench::report("refresh.200.s", seconds);
    bench::report("refresh.200.bare_s", bare);
    bench::report("refresh.200.ratio", seconds / bare);
    bench::report("refresh.200.peak_mb", double(peak) / 1024.0);
    bench::report("refresh.200.max_stall_ms", stall);
}

// With a variant, every tenth entry gets a new id and hence a new name, logo and stream address:
// for variant 1, entry 20 becomes 1000020 while entry 21 stays 21. Two lists of 20,000 thus differ
// in 2,000 entries.
QByteArray m3uDocument(int entries, int variant) {
    QByteArray text = "#EXTM3U x-tvg-url=\"https://epg.example/guide.xml\"\n";
    for (int i = 0; i < entries; ++i) {
        const int id = (variant && i % 10 == 0) ? i + 1000000 * variant : i;
        text += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(id) + "\" tvg-logo=\"https://logo.example/" +
                QByteArray::number(id) + ".png\" group-title=\"Group " + QByteArray::number(i % 40) + "\",Channel " +
                QByteArray::number(id) + "\n#EXTVLCOPT:http-user-agent=Player/1.0\nstreams/" + QByteArray::number(id) +
                "/index.m3u8\n";
    }
    return text;
}

void benchM3U() {
    const QByteArray data = m3uDocument(10000, 0);
    const QUrl base(QStringLiteral("https://lists.example/iptv/all.m3u"));
    std::vector<double> ours, bare;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        const auto result = M3UPlaylistParser::parse(data, base);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        if (result.first.size() != 10000)
            qFatal("m3u lost entries");
        t.restart();
        // Decoding belongs inside the timed part, because the parser is handed the same raw bytes.
        const QString text = QString::fromUtf8(data);
        int urls = 0;
        for (QStringView line : QStringView(text).split(u'\n')) {
            // The final newline leaves an empty last piece, and front() must not be called on an
            // empty view. Each entry has two lines starting with '#' and one address, so exactly
            // 10,000 lines pass.
            if (!line.isEmpty() && line.front() != u'#')
                urls += base.resolved(QUrl(line.toString())).isValid();
        }
        bare.push_back(double(t.nsecsElapsed()) / 1e6);
        if (urls != 10000)
            qFatal("bare m3u lost entries");
    }
    bench::report("m3u.parse_10k.ms", bench::median(ours));
    bench::report("m3u.parse_10k.bare_ms", bench::median(bare));
    bench::report("m3u.parse_10k.ratio", bench::median(ours) / bench::median(bare));
}

void benchOnlineRefresh(const QString& home) {
    const QString store = home + QStringLiteral("/online.sqlite");
    const QUrl base(QStringLiteral("https://lists.example/iptv/all.m3u"));
    // Both lists are parsed before the clock starts, so only the store's work is timed.
    const auto first = M3UPlaylistParser::parse(m3uDocument(20000, 0), base).first;
    const auto second = M3UPlaylistParser::parse(m3uDocument(20000, 1), base).first;
    StoreStack stack(store);
    QUuid id;
    {
        ModelContext& view = stack.persistentContainer().viewContext();
        auto p = view.insertNew<Playlist>();
        p->setName(QStringLiteral("IPTV"));
        p->setIsOnlinePlaylist(true);
        p->setOnlinePlaylistImportsAll(true);
        p->setOnlinePlaylistIsRefreshable(true);
        // The id is all that is needed after this block; the refreshes find the playlist by it.
        id = p->id();
        if (!view.save().ok())
            qFatal("no playlist");
    }
    OnlinePlaylistStore onlineStore(stack);
    bench::StallMeter stalls;
    stalls.start();
    const double t0 = bench::wallSeconds();
    const auto r1 = run(onlineStore.refresh(id, first));
    const auto r2 = run(onlineStore.refresh(id, second));
    const double ms = (bench::wallSeconds() - t0) * 1000;
    const double stall = stalls.stop();
    // The first refresh fills an empty playlist with 20,000 entries. The second swaps every tenth
    // one, so 2,000 are added and 2,000 removed.
    if (r1.addedCount != 20000 || r2.addedCount != 2000 || r2.removedCount != 2000)
        std::fprintf(stderr, "unexpected counts %d %d %d\n", r1.addedCount, r2.addedCount, r2.removedCount);

    // Raw inserts of the same rows into a store of the same schema (its
    // indexes and pragmas): the floor of any store. A bare table without the
    // library's indexes would measure a cheaper job than the one asked for.
    const QString rawPath = home + QStringLiteral("/raw.sqlite");
    {
        // The stack is closed at the end of the block, before SQLite opens the same file directly.
        StoreStack rawStack(rawPath);
        rawStack.persistentContainer().viewContext();
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(rawPath).constData(), &db);
    // The synchronous setting belongs to a connection and isn't stored in the file, so it has to
    // be set on this one.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    const double r0 = bench::wallSeconds();
    // One transaction for each list, matching the two refreshes. Committing row by row would
    // measure mostly the commits.
    for (const auto* entries : {&first, &second}) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* member = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Track (id, title, artist, genre, fileURLString, displayOrder, "
                           "streamIdentifier, remoteArtworkURLString, remoteStreamUserAgent, isLiveStream) "
                           "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,1)",
                           -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO PlaylistTrack (playlistID, trackID, position) VALUES (?1,?2,?3)", -1,
                           &member, nullptr);
        int order = 0;
        for (const M3UPlaylistEntry& e : *entries) {
            // A fresh id for every row lets entries that occur in both lists be inserted twice
            // without clashing.
            const QByteArray tid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces), title = e.name.toUtf8(),
                             group = e.groupTitle.value_or(QString()).toUtf8(), url = e.mediaURL.toEncoded(),
                             ident = e.identifier.toUtf8(), logo = [&] {
                                 const std::optional<QUrl> u = e.logoURL();
                                 // An entry without a logo is bound as empty text, not as NULL.
                                 return u ? u->toEncoded() : QByteArray();
                             }(),
                             ua = e.userAgent.value_or(QString()).toUtf8();
            sqlite3_bind_text(insert, 1, tid.constData(), int(tid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, group.constData(), int(group.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, group.constData(), int(group.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, url.constData(), int(url.size()), SQLITE_TRANSIENT);
            // The same number serves as the track's display order and its position in the
            // playlist, so it may only be raised once the membership row has been bound.
            sqlite3_bind_int(insert, 6, order);
            sqlite3_bind_text(insert, 7, ident.constData(), int(ident.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 8, logo.constData(), int(logo.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 9, ua.constData(), int(ua.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(insert) != SQLITE_DONE)
                qFatal("raw track insert failed: %s", sqlite3_errmsg(db));
            // A statement that has been stepped must be reset before new values can be bound. Old
            // bindings survive the reset, but each one is overwritten in the next turn.
            sqlite3_reset(insert);
            sqlite3_bind_text(member, 1, "p", 1, SQLITE_STATIC);
            sqlite3_bind_text(member, 2, tid.constData(), int(tid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(member, 3, order++);
            if (sqlite3_step(member) != SQLITE_DONE)
                qFatal("raw membership insert failed: %s", sqlite3_errmsg(db));
            sqlite3_reset(member);
        }
        // Statements must be finalized before the database is closed; sqlite3_close refuses while
        // any is left.
        sqlite3_finalize(insert);
        sqlite3_finalize(member);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const double rawMs = (bench::wallSeconds() - r0) * 1000;
    sqlite3_close(db);
    bench::report("online.refresh_20k.ms", ms);
    bench::report("online.refresh_20k.raw_ms", rawMs);
    bench::report("online.refresh_20k.ratio", ms / rawMs);
    bench::report("online.refresh_20k.max_stall_ms", stall);
}

}  // namespace

// Parts run in a fixed order, each when the variable is unset, empty or names it. Any other value
// runs none of them and still returns 0. The two parts that need a store use separate files in the
// temporary folder, so they don't depend on each other.
int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    // One part alone, for profiling: feed, m3u, online or refresh.
    const QByteArray only = qgetenv("BENCH_PODCASTS_ONLY");
    if (only.isEmpty() || only == "feed")
        benchFeedParse();
    if (only.isEmpty() || only == "m3u")
        benchM3U();
    if (only.isEmpty() || only == "online")
        benchOnlineRefresh(home.path());
    if (only.isEmpty() || only == "refresh")
        benchRefresh(home.path());
    return 0;
}

// Online playlists: the loader against a loopback server, the store and the
// refresher on a real SQLite library.

#include "library/LibraryManagerFixture.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"
#include "podcasts/PodcastLibrary.h"
#include "support/AwaitTask.h"
#include "support/LoopbackHttpServer.h"
#include "web/OnlinePlaylistLoader.h"
#include "web/OnlinePlaylistStore.h"
#include "web/RemotePlaylistRefresher.h"
#include "library/PlaylistCatalog.h"

#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

QByteArray m3u(const QStringList& ids, const QString& host = QStringLiteral("https://s.example/")) {
    QByteArray text = "#EXTM3U\n";
    for (const QString& id : ids)
        text += "#EXTINF:-1 tvg-id=\"" + id.toUtf8() + "\" group-title=\"G\"," + id.toUtf8() + " TV\n" + host.toUtf8() +
                id.toUtf8() + "\n";
    return text;
}

// Runs one load to its end and reduces the outcome to its error code. An outcome without an
// OnlinePlaylistLoadError gives nullopt.
std::optional<OnlinePlaylistLoadError::Code> loadFailure(HttpSession& session, const QUrl& url, qint64 bytes, int entries) {
    auto outcome = finish(OnlinePlaylistLoader::load(url, session, bytes, entries));
    if (auto e = outcome.errorAs<OnlinePlaylistLoadError>())
        return e->code();
    return std::nullopt;
}

// Puts a loopback server, a real HTTP session and the refresher around the library of the base
// fixture. A test stores a playlist whose source is a path on the server, sets the answer for that
// path, refreshes, and then compares the outcome with the stored tracks.
class OnlinePlaylistTest : public LibraryManagerFixture {
protected:
    LoopbackHttpServer server;
    HttpSession session;
    std::unique_ptr<RemotePlaylistRefresher> refresher;

    void SetUp() override {
        LibraryManagerFixture::SetUp();
        // The refresher takes the library by reference, so the base must have set it up first;
        // TearDown goes the other way round for the same reason.
        refresher = std::make_unique<RemotePlaylistRefresher>(*library, session);
    }
    void TearDown() override {
        refresher.reset();
        LibraryManagerFixture::TearDown();
    }
    // The path serves both as the playlist's title and as the place on the server its source
    // address points to. Only the address is set here; the test registers the answer itself.
    std::shared_ptr<Playlist> onlinePlaylist(const QString& path, bool importsAll) {
        auto p = library->playlistCatalog().createPlaylist(path);
        p->setIsOnlinePlaylist(true);
        p->setOnlinePlaylistImportsAll(importsAll);
        p->setOnlinePlaylistIsRefreshable(true);
        p->setOnlinePlaylistSourceURLString(server.url(path).toString());
        EXPECT_TRUE(view().save().ok());
        return p;
    }
    // Makes a track as an earlier import might have left it. The "old" title and address show
    // whether a refresh rewrote it, and the play count of 4 shows whether the same track was kept
    // or a new one took its place.
    std::shared_ptr<Track> stream(const QString& id) {
        auto t = insertTrack(id + QStringLiteral(" old"), QStringLiteral("https://old.example/") + id);
        t->setIsLiveStream(true);
        t->setStreamIdentifier(id);
        t->setDuration(0);
        t->setPlayCount(4);
        return t;
    }
    // Forced unless the caller says otherwise, so a playlist refreshed a moment ago is loaded
    // again.
    RemotePlaylistRefreshOutcome refresh(const std::shared_ptr<Playlist>& p, bool force = true) {
        return wait(refresher->refreshOnlinePlaylist(p, force, QDateTime::currentDateTimeUtc(),
                                                     OnlinePlaylistLoader::kMaximumBytes,
                                                     OnlinePlaylistLoader::kMaximumEntries));
    }
};

TEST_F(OnlinePlaylistTest, LoaderLimits) {
    const qint64 limit = 4096;
    QByteArray exact = m3u({QStringLiteral("a")});
    // Pads the text to exactly 4096 bytes with blank lines, which add no entries. One more newline
    // makes 4097, so the two answers test both sides of the byte limit.
    exact += QByteArray(limit - exact.size(), '\n');
    server.on(QStringLiteral("/exact.m3u"), HttpResponse{200, {}, exact});
    server.on(QStringLiteral("/over.m3u"), HttpResponse{200, {}, exact + "\n"});
    HttpResponse endless{200, {}, {}};
    // This body never ends. Four chunks of 1024 bytes just reach the limit and the fifth passes
    // it, so the loader has to give up while reading; one that waited for the whole body would
    // never finish.
    endless.stream = []() -> std::optional<QByteArray> { return QByteArray(1024, '\n'); };
    server.on(QStringLiteral("/endless.m3u"), endless);
    server.on(QStringLiteral("/missing.m3u"), HttpResponse{404, {}, {}});
    server.on(QStringLiteral("/html.m3u"), HttpResponse{200, {}, "<html></html>"});
    // The repeated "b" counts towards the entry limit: three entries pass a limit of 3 and fail a
    // limit of 2.
    QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b")};
    server.on(QStringLiteral("/three.m3u"), HttpResponse{200, {}, m3u(three)});

    using C = OnlinePlaylistLoadError::Code;
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/exact.m3u")), limit, 10), std::nullopt);
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/over.m3u")), limit, 10), C::playlistTooLarge);
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/endless.m3u")), limit, 10), C::playlistTooLarge);
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/missing.m3u")), limit, 10), C::httpStatus);
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/html.m3u")), limit, 10), C::invalidPlaylist);
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/three.m3u")), limit, 3), std::nullopt);
    EXPECT_EQ(loadFailure(session, server.url(QStringLiteral("/three.m3u")), limit, 2), C::tooManyEntries);
    // Addresses that are not http or https, or have no scheme at all, must be refused before a
    // request goes out, so the count may not move.
    const int before = server.requestCount();
    EXPECT_EQ(loadFailure(session, QUrl(QStringLiteral("ftp://127.0.0.1/x.m3u")), limit, 10), C::unsupportedScheme);
    EXPECT_EQ(loadFailure(session, QUrl(QStringLiteral("x.m3u")), limit, 10), C::unsupportedScheme);
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(OnlinePlaylistTest, ImportAllAddsUpdatesAndDeletesDroppedTracks) {
    auto b = stream(QStringLiteral("B"));
    auto d = stream(QStringLiteral("D"));
    auto kept = stream(QStringLiteral("K"));
    auto p = onlinePlaylist(QStringLiteral("/all.m3u"), true);
    p->addTrack(b->id());
    p->addTrack(d->id());
    p->addTrack(kept->id());
    // A second playlist holds K, which is what separates its fate from D's when both are dropped.
    playlistWithTracks(QStringLiteral("Other"), {kept});
    server.on(QStringLiteral("/all.m3u"), HttpResponse{200, {}, m3u({"A", "B", "C", "A"})});
    // Must exist before the refresh, or the notification would be missed.
    NotificationRecorder deleted(LibraryManager::kTrackWasDeleted);

    // The answer lists A, B, C and A again, against a playlist of B, D and K. A and C are added, B
    // is updated, D and K are dropped, and the second A is not counted, which gives 2, 1, 2.
    EXPECT_EQ(refresh(p), RemotePlaylistRefreshOutcome::refreshed({2, 1, 2}));
    EXPECT_EQ(storedTitles(p->id()), (QStringList{"A TV", "B TV", "C TV"}));
    auto updated = view().object<Track>(b->id());
    ASSERT_TRUE(updated);
    // The play count survives because B was matched by its stream identifier and updated in place,
    // while order, address and group come from the answer. The order starts at 0, so B in second
    // place has 1.
    EXPECT_EQ(updated->playCount(), 4);
    EXPECT_EQ(updated->displayOrder(), 1);
    EXPECT_EQ(updated->fileURLString(), "https://s.example/B");
    EXPECT_EQ(updated->genre(), "G");
    // D belonged to this playlist only; K is still in "Other".
    EXPECT_FALSE(stack->persistentContainer().newBackgroundContext()->object<Track>(d->id()));
    EXPECT_TRUE(stack->persistentContainer().newBackgroundContext()->object<Track>(kept->id()));
    // Only D is announced as deleted; K left this playlist but still exists.
    ASSERT_EQ(deleted.posted.size(), 1u);
    EXPECT_EQ(deleted.posted[0].value(LibraryManager::kTrackIDKey).toUuid(), d->id());

    // The same answer again keeps identities.
    const QList<QUuid> before = [&] {
        QList<QUuid> ids;
        for (const QUuid& id : library->playlistCatalog().fetchPlaylist(p->id())->trackIDs())
            ids << id;
        return ids;
    }();
    // All three are now matched, so nothing is added or dropped, and the track ids must be the
    // same ones in the same order.
    EXPECT_EQ(refresh(p), RemotePlaylistRefreshOutcome::refreshed({0, 3, 0}));
    QList<QUuid> after;
    for (const QUuid& id : library->playlistCatalog().fetchPlaylist(p->id())->trackIDs())
        after << id;
    EXPECT_EQ(after, before);
}

TEST_F(OnlinePlaylistTest, KeepSelectedUpdatesOnly) {
    auto b = stream(QStringLiteral("B"));
    auto d = stream(QStringLiteral("D"));
    auto p = onlinePlaylist(QStringLiteral("/sel.m3u"), false);
    p->addTrack(b->id());
    p->addTrack(d->id());
    ASSERT_TRUE(view().save().ok());
    server.on(QStringLiteral("/sel.m3u"), HttpResponse{200, {}, m3u({"A", "B"})});
    // With importsAll off the answer only updates what is already there: A is not added, and D
    // stays with its old title although the answer no longer lists it. Only B counts.
    EXPECT_EQ(refresh(p), RemotePlaylistRefreshOutcome::refreshed({0, 1, 0}));
    EXPECT_EQ(storedTitles(p->id()), (QStringList{"B TV", "D old"}));
    EXPECT_EQ(view().object<Track>(d->id())->displayOrder(), 1);
}

TEST_F(OnlinePlaylistTest, AnswersThatWouldEmptyOrBreakThePlaylistFail) {
    auto b = stream(QStringLiteral("B"));
    auto p = onlinePlaylist(QStringLiteral("/hls.m3u"), true);
    p->addTrack(b->id());
    ASSERT_TRUE(view().save().ok());
    // An HLS variant list: a valid M3U without a single entry.
    server.on(QStringLiteral("/hls.m3u"),
              HttpResponse{200, {}, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n"});
    // #EXT-X-STREAM-INF is not #EXTINF, so the address below it makes no entry. An import-all
    // refresh that accepted this empty result would drop B, so it has to fail and leave the
    // playlist as it was.
    EXPECT_EQ(refresh(p), RemotePlaylistRefreshOutcome::failed());
    EXPECT_EQ(storedTitles(p->id()), QStringList{"B old"});
    EXPECT_TRUE(view().object<Track>(b->id()));

    p->setOnlinePlaylistIsRefreshable(false);
    ASSERT_TRUE(view().save().ok());
    const int before = server.requestCount();
    // Being forced does not override the refreshable flag, and the playlist is skipped before any
    // request is sent.
    EXPECT_EQ(refresh(p), RemotePlaylistRefreshOutcome::skipped());
    EXPECT_EQ(server.requestCount(), before);

    auto plain = library->playlistCatalog().createPlaylist(QStringLiteral("Plain"));
    OnlinePlaylistStore store(*stack);
    // Calls the store directly, since these two errors concern the playlist and not the download:
    // one exists but is not online, the other id was never stored.
    auto notOnline = finish(store.refresh(plain->id(), {}));
    ASSERT_TRUE(notOnline.errorAs<OnlinePlaylistStoreError>());
    EXPECT_EQ(notOnline.errorAs<OnlinePlaylistStoreError>()->code(), OnlinePlaylistStoreError::Code::notOnlinePlaylist);
    auto missing = finish(store.refresh(QUuid::createUuid(), {}));
    EXPECT_EQ(missing.errorAs<OnlinePlaylistStoreError>()->code(), OnlinePlaylistStoreError::Code::playlistNotFound);
    // A failed or skipped refresh must not leave its playlist marked as still refreshing.
    EXPECT_TRUE(library->refreshingRemotePlaylistIDs().isEmpty());
}

TEST_F(OnlinePlaylistTest, CreateThenRefreshDueOfBothKinds) {
    server.on(QStringLiteral("/new.m3u"), HttpResponse{200, {}, m3u({"X", "Y"})});
    const auto outcome = finish(refresher->createOnlinePlaylist(server.url(QStringLiteral("/new.m3u")), true));
    // The outer value says that the task ended without an error, the inner one holds the id of the
    // new playlist.
    ASSERT_TRUE(outcome.value && *outcome.value);
    const QUuid id = **outcome.value;
    auto created = library->playlistCatalog().fetchPlaylist(id);
    EXPECT_TRUE(created->isOnlinePlaylist());
    EXPECT_TRUE(created->onlinePlaylistImportsAll());
    EXPECT_TRUE(created->onlinePlaylistIsRefreshable());
    EXPECT_EQ(storedTitles(id), (QStringList{"X TV", "Y TV"}));

    // A feed subscription made by hand: never checked, so due.
    const QByteArray feed = "<rss><channel><title>F</title><item><title>E</title><guid>1</guid>"
                            "<enclosure url=\"https://cdn.example/e.mp3\" type=\"audio/mpeg\"/></item></channel></rss>";
    server.on(QStringLiteral("/feed"), HttpResponse{200, {{"Content-Type", "text/xml"}}, feed});
    auto subscription = library->playlistCatalog().createPlaylist(QStringLiteral("F"));
    subscription->setPodcastFeedURLString(server.url(QStringLiteral("/feed")).toString());
    ASSERT_TRUE(view().save().ok());

    // The server now offers a third entry, so the number of stored titles shows whether the
    // playlist was loaded again.
    server.on(QStringLiteral("/new.m3u"), HttpResponse{200, {}, m3u({"X", "Y", "Z"})});
    // The online playlist was refreshed just now: not due yet.
    wait(refresher->refreshDueRemotePlaylists(QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(storedTitles(id).size(), 2);
    EXPECT_EQ(storedTitles(subscription->id()), QStringList{"E"});
    // The time is an argument, so the test moves the clock on by 21601 seconds, one more than six
    // hours, without waiting.
    wait(refresher->refreshDueRemotePlaylists(QDateTime::currentDateTimeUtc().addSecs(6 * 3600 + 1)));
    EXPECT_EQ(storedTitles(id).size(), 3);

    server.on(QStringLiteral("/broken.m3u"), HttpResponse{500, {}, {}});
    const int playlists = int(library->playlistCatalog().fetchPlaylists().size());
    const auto failed = finish(refresher->createOnlinePlaylist(server.url(QStringLiteral("/broken.m3u")), true));
    // A server error is an ordinary result with no id inside, not a failed task, and the count
    // taken before shows that no half-made playlist stays behind.
    ASSERT_TRUE(failed.value);
    EXPECT_FALSE(*failed.value);
    EXPECT_EQ(int(library->playlistCatalog().fetchPlaylists().size()), playlists);
}

}  // namespace
}  // namespace corvanel::test

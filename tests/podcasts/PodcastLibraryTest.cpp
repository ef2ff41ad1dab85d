// Subscriptions and refreshes on a real store, against a real loopback server.

#include "library/LibraryManagerFixture.h"
#include "platform/net/HttpSession.h"
#include "podcasts/PodcastFeedURL.h"
#include "podcasts/PodcastLibrary.h"
#include "support/LoopbackHttpServer.h"
#include "web/PodcastSubscriptionModel.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "model/translations/TranslationTables.h"

#include <QBuffer>
#include <QImage>
#include <QMutex>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// The number alone decides an item's title, guid, publication time and default address, so two
// entries with the same number are two items that share one guid.
struct FeedEpisode {
    int number;
    QString audio;  // empty: the default address
};

// A feed whose episode n is published n hours after a fixed instant.
QByteArray feedDocument(const QString& coverURL, const std::vector<FeedEpisode>& episodes) {
    // The channel title is escaped once in the XML, so a playlist named "Daily & Co" shows that
    // the entity was decoded. The cover address and the audio addresses are inserted as they are
    // and must already be fit for an XML attribute.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
                     "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>Daily &amp; Co</title>"
                     "<itunes:image href=\"" + coverURL.toUtf8() + "\"/>";
    // Higher numbers are newer: episode 25 is dated 2024-01-02 01:00 UTC. That is why a
    // subscription to 1..25 with a limit of 10 holds 25 down to 16, although the feed lists its
    // items oldest first.
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    for (const FeedEpisode& e : episodes) {
        const QString audio = e.audio.isEmpty() ? QStringLiteral("https://cdn.example/ep-%1.mp3").arg(e.number) : e.audio;
        xml += "<item><title>Episode " + QByteArray::number(e.number) + "</title><guid>g-" +
               QByteArray::number(e.number) + "</guid><pubDate>" +
               base.addSecs(3600LL * e.number).toString(Qt::RFC2822Date).toUtf8() +
               "</pubDate><itunes:duration>10:00</itunes:duration><enclosure url=\"" + audio.toUtf8() +
               "\" type=\"audio/mpeg\"/></item>";
    }
    return xml + "</channel></rss>";
}

// Both ends are included: numbered(1, 25) gives 25 episodes. When from is greater than to the list
// is empty.
std::vector<FeedEpisode> numbered(int from, int to) {
    std::vector<FeedEpisode> list;
    for (int n = from; n <= to; ++n)
        list.push_back({n, {}});
    return list;
}

QByteArray pngOfSize(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // QImage leaves new pixels uninitialised, so without the fill the bytes would differ from run
    // to run.
    image.fill(Qt::transparent);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A test sets what the feed says with serve(), acts through podcasts, then reads the outcome back
// from the store. The /feed handler looks at document and etag on each request, so a new serve()
// takes effect without registering the path again.
class PodcastLibraryTest : public LibraryManagerFixture {
protected:
    LoopbackHttpServer server;
    HttpSession session;
    // Built in SetUp rather than here, because it needs the library that the base fixture creates
    // first.
    std::unique_ptr<PodcastLibrary> podcasts;
    // Guards document and etag, which the test writes and the /feed handler reads.
    QMutex mutex;
    QByteArray document;
    // The inner quotes belong to the value: HTTP entity tags are quoted strings, and the handler
    // compares the whole header with this.
    QByteArray etag = "\"e1\"";

    void SetUp() override {
        LibraryManagerFixture::SetUp();
        podcasts = std::make_unique<PodcastLibrary>(*library, session);
        // Larger than what is stored, and twice as wide as high, so a test can see both the
        // scaling and the kept proportions.
        server.on(QStringLiteral("/cover.png"), HttpResponse{200, {{"Content-Type", "image/png"}}, pngOfSize(2000, 1000)});
        server.on(QStringLiteral("/feed"), [this](const RecordedRequest& r) {
            QMutexLocker lock(&mutex);
            // Only a request that carries the current tag gets the empty 304. One without the
            // header, or with the tag of an earlier serve(), gets the whole document.
            if (r.header("If-None-Match") == etag)
                return HttpResponse{304, {}, {}};
            return HttpResponse{200, {{"Content-Type", "application/rss+xml"}, {"ETag", etag}}, document};
        });
    }
    // The podcast library was built on the base fixture's library, so it has to go before the base
    // tears that down.
    void TearDown() override {
        podcasts.reset();
        LibraryManagerFixture::TearDown();
    }
    // Document and tag change under one lock, so no answer pairs the new episodes with the old
    // tag. Pass a new tag whenever the episodes change: with the old one a refresh would get a 304
    // and never see them.
    void serve(const std::vector<FeedEpisode>& episodes, const QByteArray& newEtag) {
        QMutexLocker lock(&mutex);
        document = feedDocument(server.url(QStringLiteral("/cover.png")).toString(), episodes);
        etag = newEtag;
    }
    QUrl feedURL() const { return server.url(QStringLiteral("/feed")); }
    PodcastSubscribeResult subscribe(int limit = 10) { return wait(podcasts->subscribeToPodcast(feedURL(), limit)); }
    // Looks the playlist up by the feed's address on each call, so it shows the state after the
    // latest refresh. Null when nothing is subscribed to that feed.
    std::shared_ptr<Playlist> subscription() {
        const auto id = podcasts->subscribedPodcastPlaylistID(feedURL());
        return id ? library->playlistCatalog().fetchPlaylist(*id) : nullptr;
    }
    // Counts the feed path alone, so requests for the cover don't disturb a check that a refresh
    // did or didn't reach the host.
    int feedRequests() const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.path == u"/feed";
        return n;
    }
};

// One subscription taken through its life: first fetch, a repeat that adds nothing, a refresh too
// early to be sent, a forced one answered with 304, and a due one that brings new episodes. Each
// step builds on the check time and tag the one before it left.
TEST_F(PodcastLibraryTest, SubscribeAgainThrottleNotModifiedAndRefresh) {
    serve(numbered(1, 25), "\"e1\"");
    EXPECT_EQ(subscribe(), PodcastSubscribeResult::success(10, 0));
    auto playlist = subscription();
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->name(), "Daily & Co");
    EXPECT_EQ(playlist->sortType(), "dateAdded");
    EXPECT_FALSE(playlist->sortAscending());
    EXPECT_EQ(playlist->podcastETag(), "\"e1\"");
    const QStringList titles = storedTitles(playlist->id());
    ASSERT_EQ(titles.size(), 10);
    EXPECT_EQ(titles.first(), "Episode 25");
    EXPECT_EQ(titles.last(), "Episode 16");
    // 2000 x 1000 comes down to 900 x 450, and the PNG is stored as JPEG.
    const QImage cover = QImage::fromData(playlist->artworkData(), "JPEG");
    EXPECT_EQ(cover.size(), QSize(900, 450));
    const auto episode = view().fetch<Track>(FetchRequest{QStringLiteral("\"podcastGUID\" = ?1"), {QStringLiteral("g-25")}, QString(), -1});
    ASSERT_EQ(episode.size(), 1u);
    // The feed says 10:00, which is stored as 600 seconds.
    EXPECT_EQ(episode[0]->duration(), 600);
    EXPECT_EQ(episode[0]->fileURLString(), "https://cdn.example/ep-25.mp3");
    EXPECT_EQ(episode[0]->artist(), "Daily & Co");
    EXPECT_TRUE(episode[0]->isPodcastEpisode());

    // Again: the 304 path is not used (no validators on subscribe), nothing new.
    EXPECT_EQ(subscribe(), PodcastSubscribeResult::success(0, 0));
    EXPECT_EQ(storedTitles(playlist->id()).size(), 10);
    EXPECT_EQ(int(allTracks().size()), 10);

    // The times passed to the refreshes below are counted from this stored check, not from the
    // clock, so the six-hour limit can be tested to the minute without waiting.
    const QDateTime checked = *subscription()->podcastLastCheckedAt();
    const int before = feedRequests();
    // 6 * 3600 - 60 is one minute short of six hours. An unforced refresh is then skipped without
    // any request, which the unchanged count confirms.
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), false, checked.addSecs(6 * 3600 - 60))),
              RemotePlaylistRefreshOutcome::skipped());
    EXPECT_EQ(feedRequests(), before);

    // Forced, so it goes out after only a minute. It sends the stored tag, which is still current,
    // and gets the 304.
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, checked.addSecs(60))),
              RemotePlaylistRefreshOutcome::notModified());
    EXPECT_EQ(feedRequests(), before + 1);
    EXPECT_EQ(subscription()->podcastETag(), "\"e1\"");
    // A 304 counts as a check too and moves the time on, so the next six hours run from checked +
    // 60.
    EXPECT_EQ(subscription()->podcastLastCheckedAt(), checked.addSecs(60));

    // Exactly 6 hours later it is due; the older episodes the subscription
    // left out come in with the three new ones.
    serve(numbered(1, 28), "\"e2\"");
    // 18 episodes are new, the 28 in the feed less the 10 already stored, and those 10 are found
    // again.
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), false, checked.addSecs(60 + 6 * 3600))),
              RemotePlaylistRefreshOutcome::refreshed({18, 10, 0}));
    EXPECT_EQ(subscription()->podcastETag(), "\"e2\"");
    EXPECT_EQ(storedTitles(playlist->id()).size(), 28);
}

// The subscription starts with the newest 50 of 117, which are 68 to 117.
TEST_F(PodcastLibraryTest, HundredTwentyEpisodesWithThreeNew) {
    serve(numbered(1, 117), "\"a\"");
    ASSERT_EQ(subscribe(50), PodcastSubscribeResult::success(50, 0));
    serve(numbered(1, 120), "\"b\"");
    // The counts add up to 50, not 120: the refresh deals with the newest 50, 71 to 120. Of these
    // 118 to 120 are new and the other 47 are already stored.
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, QDateTime::currentDateTimeUtc())),
              RemotePlaylistRefreshOutcome::refreshed({3, 47, 0}));
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, QDateTime::currentDateTimeUtc())),
              RemotePlaylistRefreshOutcome::notModified());
    // The same episodes under another tag: the host sends the whole document again, and all 50 are
    // recognised with nothing added.
    serve(numbered(1, 120), "\"c\"");
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, QDateTime::currentDateTimeUtc())),
              RemotePlaylistRefreshOutcome::refreshed({0, 50, 0}));
}

// Each case serves one bad answer at the same path and expects its own result, with no track, no
// subscription and no pending change left behind. Since the cases share a store, anything one of
// them left would also show in the next.
TEST_F(PodcastLibraryTest, FailuresLeaveTheLibraryAsItWas) {
    struct Case {
        const char* name;
        std::vector<FeedEpisode> episodes;
        int status;
        PodcastSubscribeResult expected;
        // The default is a type accepted for feeds, so a case names a type only when the type is
        // what makes it fail.
        QByteArray type = "text/xml";
    } cases[] = {
        {"all audio unusable", {{1, "ftp://cdn.example/1.mp3"}, {2, "https://cdn.example/2.xml"}, {3, "file:///etc/passwd"}}, 200,
         PodcastSubscribeResult::noPlayableEpisodes()},
        {"no episodes", {}, 200, PodcastSubscribeResult::empty()},
        {"server error", numbered(1, 3), 500, PodcastSubscribeResult::fetchFailed()},
        // A show's web page instead of its feed.
        {"web page", numbered(1, 3), 200, PodcastSubscribeResult::notAFeed(), "text/html; charset=utf-8"},
        {"other type", numbered(1, 3), 200, PodcastSubscribeResult::fetchFailed(), "image/png"},
    };
    for (const Case& c : cases) {
        QByteArray body = feedDocument(server.url(QStringLiteral("/cover.png")).toString(), c.episodes);
        server.on(QStringLiteral("/bad"), HttpResponse{c.status, {{"Content-Type", c.type}}, body, {}, {}, false});
        EXPECT_EQ(wait(podcasts->subscribeToPodcast(server.url(QStringLiteral("/bad")), 10)), c.expected) << c.name;
        // Holds when there are no playlists at all, or when none of them belongs to this feed.
        EXPECT_TRUE(library->playlistCatalog().fetchPlaylists().empty() ||
                    !podcasts->subscribedPodcastPlaylistID(server.url(QStringLiteral("/bad"))))
            << c.name;
        EXPECT_TRUE(allTracks().empty()) << c.name;
        // A leftover change would be written by whatever saves this context next, even though the
        // subscription failed.
        EXPECT_FALSE(view().hasChanges()) << c.name;
    }
    EXPECT_EQ(wait(podcasts->subscribeToPodcast(QUrl(QStringLiteral("ftp://x.example/feed")), 10)),
              PodcastSubscribeResult::fetchFailed());

    // Three bad and seven good addresses: the good ones come in.
    std::vector<FeedEpisode> mixed = numbered(1, 10);
    // The index is one less than the episode number, so these three lines change episodes 1, 2 and
    // 3.
    mixed[0].audio = QStringLiteral("rtmp://cdn.example/1.mp3");
    mixed[1].audio = QStringLiteral("https://cdn.example/2.php");
    mixed[2].audio = QStringLiteral("https://cdn.example/noext");
    serve(mixed, "\"m\"");
    // Eight come in and two are left out, so one of the three altered addresses is still taken as
    // playable.
    EXPECT_EQ(subscribe(), PodcastSubscribeResult::success(8, 2));
}

// A host that refuses the connection is named as refusing it, not lumped
// with every other failure to fetch.
TEST_F(PodcastLibraryTest, ARefusedConnectionSaysTheHostRefused) {
    // Listening on port 0 lets the system pick a free port, and closing it again leaves an address
    // where nothing answers. The port has to be read before the close, after which the socket no
    // longer reports it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(probe.serverPort()));
    probe.close();
    const PodcastSubscribeResult result = wait(podcasts->subscribeToPodcast(closed, 10));
    // The result names the host without its port, and the message shown to the person is built
    // from that.
    EXPECT_EQ(result, PodcastSubscribeResult::connectionRefused(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(PodcastSubscriptionModel::resultMessage(result),
              QStringLiteral("Couldn't subscribe: 127.0.0.1 refused the connection"));
    EXPECT_TRUE(library->playlistCatalog().fetchPlaylists().empty());
}

// A feed whose XML breaks partway subscribes and refreshes with the episodes
// before the break, and the person is told so, with how many were read, in
// the interface language; a whole feed says nothing of it.
TEST_F(PodcastLibraryTest, AFeedThatBreaksOffKeepsWhatCameAndSaysHowManyEpisodesWereRead) {
    // Serves the given number of episodes cut right before item "before", so before - 1 whole
    // items remain and the closing tags are missing. serveCut(5, 4, ...) leaves episodes 1 to 3.
    const auto serveCut = [&](int episodes, int before, const QByteArray& newEtag) {
        serve(numbered(1, episodes), newEtag);
        // Taken only after serve() has returned, because serve() locks the same mutex and QMutex
        // is not recursive: holding it across the call would deadlock.
        QMutexLocker lock(&mutex);
        // The "<" after the number makes the match exact; without it, a search for episode 1 could
        // also stop at episode 10.
        document = document.left(document.indexOf("<item><title>Episode " + QByteArray::number(before) + "<"));
    };
    serveCut(5, 4, "\"e1\"");
    const PodcastSubscribeResult subscribed = subscribe();
    // The third value is how many episodes were read before the break. It stays unset for a whole
    // feed, which is why the other tests compare against two values.
    EXPECT_EQ(subscribed, PodcastSubscribeResult::success(3, 0, 3));
    ASSERT_TRUE(subscription());
    EXPECT_EQ(storedTitles(subscription()->id()).size(), 3);

    const QDateTime checked = *subscription()->podcastLastCheckedAt();
    serveCut(8, 7, "\"e2\"");
    const RemotePlaylistRefreshOutcome refreshed =
        wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, checked.addSecs(60)));
    // Episodes 1 to 6 are read: 4 to 6 are new, 1 to 3 are known, and the trailing 6 is the number
    // read before the break.
    EXPECT_EQ(refreshed, RemotePlaylistRefreshOutcome::refreshed({3, 3, 0}, 6));
    EXPECT_EQ(storedTitles(subscription()->id()).size(), 6);

    serve(numbered(1, 8), "\"e3\"");
    // The whole feed brings the missing 7 and 8, and the outcome carries no cut count any more.
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, checked.addSecs(120))),
              RemotePlaylistRefreshOutcome::refreshed({2, 6, 0}));
    EXPECT_EQ(PodcastSubscriptionModel::feedCutMessage(std::nullopt), std::nullopt);

    const QString english = translations::table(SupportedLanguage::english).value(QStringLiteral("ios.podcast.feedCut"));
    for (const SupportedLanguage language : allCases<SupportedLanguage>()) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        const QString table = translations::table(language).value(QStringLiteral("ios.podcast.feedCut"));
        ASSERT_TRUE(table.contains(QStringLiteral("%@")));
        // A text equal to the English one would mean the language has no translation of its own;
        // English itself can't be held to that.
        if (language != SupportedLanguage::english) {
            EXPECT_NE(table, english);
        }
        // The expected text is made from the language's own table, so this checks the choice of
        // text and the number put in, not the wording.
        EXPECT_EQ(PodcastSubscriptionModel::feedCutMessage(subscribed.cutAfterEpisodes),
                  LocalizationManager::fillPlaceholders(table, {QStringLiteral("3")}));
        EXPECT_EQ(PodcastSubscriptionModel::feedCutMessage(refreshed.cutAfterEpisodes),
                  LocalizationManager::fillPlaceholders(table, {QStringLiteral("6")}));
    }
    // The loop changed the shared manager, so the language is put back rather than left at the
    // last one tried.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
}

// Two ways to fail that treat the check time differently: an error status records the attempt,
// while a readable feed with nothing playable leaves the time as it was.
TEST_F(PodcastLibraryTest, RefreshFailuresAndTheirCheckTimes) {
    serve(numbered(1, 5), "\"x\"");
    ASSERT_EQ(subscribe(), PodcastSubscribeResult::success(5, 0));
    // A day is well past the six hours, so the unforced refresh below is due and really asks the
    // host.
    const QDateTime later = subscription()->podcastLastCheckedAt()->addDays(1);
    // Replaces the handler from SetUp, so the stored tag no longer leads to a 304.
    server.on(QStringLiteral("/feed"), HttpResponse{503, {}, "busy"});
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), false, later)),
              RemotePlaylistRefreshOutcome::failed());
    // The failed attempt still counts as a check, so unforced refreshes hold off from a busy host
    // for the usual time.
    EXPECT_EQ(subscription()->podcastLastCheckedAt(), later);

    server.on(QStringLiteral("/feed"), HttpResponse{200, {{"Content-Type", "text/xml"}},
                                                    feedDocument({}, {{9, "ftp://cdn.example/9.mp3"}})});
    EXPECT_EQ(wait(podcasts->refreshPodcastSubscription(subscription(), feedURL(), true, later.addDays(1))),
              RemotePlaylistRefreshOutcome::failed());
    // Still the time of the 503, not the day after it that was passed to this refresh.
    EXPECT_EQ(subscription()->podcastLastCheckedAt(), later);
    EXPECT_FALSE(view().hasChanges());
    // A playlist must leave this set on failure as well, or it would go on being shown as
    // refreshing.
    EXPECT_TRUE(library->refreshingRemotePlaylistIDs().isEmpty());
}

// The plain track has episode 3's address and belongs to no feed, so the subscription takes it
// over: title and feed come from the feed, id and play count stay. The other row has episode 2's
// address but belongs to another feed.
TEST_F(PodcastLibraryTest, PlainTrackPlayingTheEpisodeIsAdoptedAndKeepsItsHistory) {
    auto plain = insertTrack(QStringLiteral("Downloaded by hand"), QStringLiteral("https://cdn.example/ep-3.mp3"));
    plain->setPlayCount(7);
    auto other = insertTrack(QStringLiteral("Other feed"), QStringLiteral("https://cdn.example/ep-2.mp3"));
    other->setIsPodcastEpisode(true);
    other->setPodcastFeedURLString(QStringLiteral("https://elsewhere.example/feed"));
    other->setPodcastAudioURLString(QStringLiteral("https://cdn.example/ep-2.mp3"));
    ASSERT_TRUE(view().save().ok());
    const QUuid id = plain->id();
    serve(numbered(1, 3), "\"p\"");
    // The adopted track counts among the three that came in, just like the two newly made ones.
    EXPECT_EQ(subscribe(), PodcastSubscribeResult::success(3, 0));
    auto adopted = view().object<Track>(id);
    ASSERT_TRUE(adopted);
    EXPECT_TRUE(adopted->isPodcastEpisode());
    EXPECT_EQ(adopted->playCount(), 7);
    EXPECT_EQ(adopted->title(), "Episode 3");
    EXPECT_EQ(adopted->podcastFeedURLString(), absoluteString(feedURL()));
    EXPECT_TRUE(subscription()->containsTrack(id));
    // The other feed's row with the same address stays that feed's.
    EXPECT_EQ(view().object<Track>(other->id())->podcastFeedURLString(), "https://elsewhere.example/feed");
    // The two rows from before, plus new ones for episodes 1 and 2. Episode 2 gets its own row
    // because the one with its address belongs elsewhere.
    EXPECT_EQ(int(allTracks().size()), 4);
}

// Sets up rows that could each claim an episode, then subscribes once and checks which row became
// which. Only episode 3 has no candidate, so it alone gets a new track.
TEST_F(PodcastLibraryTest, EpisodesFindTheirTracksByGuidThenAddressInStoredOrder) {
    // Rows must carry the normalised address, since that is the form a subscription stores and
    // looks for.
    const QString feed = absoluteString(*normalizedPodcastFeedURL(feedURL()));
    const auto episodeRow = [&](const QString& title, const QString& audio, const QString& rowFeed,
                                const QString& guid) {
        auto t = insertTrack(title, audio);
        t->setIsPodcastEpisode(true);
        t->setPodcastFeedURLString(rowFeed);
        t->setPodcastGUID(guid);
        t->setPodcastAudioURLString(audio);
        return t;
    };
    // Two rows of the feed claim one guid: the one stored first is the episode.
    auto first = episodeRow(QStringLiteral("dup A"), QStringLiteral("https://cdn.example/x-a.mp3"), feed,
                            QStringLiteral("g-1"));
    // Stored after dup A with the same guid, so it is passed over: it keeps its title and stays
    // out of the playlist.
    auto second = episodeRow(QStringLiteral("dup B"), QStringLiteral("https://cdn.example/x-b.mp3"), feed,
                             QStringLiteral("g-1"));
    // A row of no feed playing episode 2's address becomes it.
    auto feedless = episodeRow(QStringLiteral("feedless"), QStringLiteral("https://cdn.example/ep-2.mp3"), QString(),
                               QString());
    // New episodes go after every track, archived ones too.
    auto archived = insertTrack(QStringLiteral("archived"));
    archived->setIsArchived(true);
    // Far above the other rows, so the 1001 expected below shows that the archived track was
    // counted when the new one was placed.
    archived->setDisplayOrder(1000);
    ASSERT_TRUE(view().save().ok());

    // Episode 3 comes twice with one guid: the second finds the first's new track.
    serve({{1, {}}, {2, {}}, {3, {}}, {3, QStringLiteral("https://cdn.example/again-3.mp3")}}, "\"m\"");
    // Four items but three episodes, because the two with guid g-3 are one.
    EXPECT_EQ(subscribe(), PodcastSubscribeResult::success(3, 0));
    EXPECT_EQ(view().object<Track>(first->id())->title(), "Episode 1");
    EXPECT_EQ(view().object<Track>(second->id())->title(), "dup B");
    auto adopted = view().object<Track>(feedless->id());
    EXPECT_EQ(adopted->title(), "Episode 2");
    EXPECT_EQ(adopted->podcastFeedURLString(), feed);
    const auto tracks = allTracks();
    // Four rows made above and a single new one for both items of episode 3.
    ASSERT_EQ(int(tracks.size()), 5);
    const auto added = tracks.back();
    EXPECT_EQ(added->title(), "Episode 3");
    EXPECT_EQ(added->displayOrder(), 1001);
    // The later of the two items wins: the track made for the first was updated with the second's
    // address.
    EXPECT_EQ(added->podcastAudioURLString(), "https://cdn.example/again-3.mp3");
    // Newest first, as in the feed's dates, with one track for each episode.
    EXPECT_EQ(subscription()->trackIDs(), (std::vector<QUuid>{added->id(), feedless->id(), first->id()}));
}

// Scheme and host are lowered, default ports and fragments dropped, and international hosts
// written in punycode. Path case, query order, a trailing slash and other ports stay, since they
// can lead to another resource. %7E is decoded because "~" needs no escaping, while %2F stays
// because a plain "/" would split the path.
TEST_F(PodcastLibraryTest, FeedAddressNormalisation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"HTTP://Feeds.Example.COM:80/Show/RSS#top", "http://feeds.example.com/Show/RSS"},
        {"https://a.example:443/x?b=1&a=2", "https://a.example/x?b=1&a=2"},
        {"https://a.example:8443/x/", "https://a.example:8443/x/"},
        {"https://a.example/a%2Fb?q=%2F", "https://a.example/a%2Fb?q=%2F"},
        {"https://a.example/%7Euser", "https://a.example/~user"},
        {"https://bücher.example/feed", "https://xn--bcher-kva.example/feed"},
        {"ftp://a.example/feed", nullptr},
        {"feed.example/rss", nullptr},
    };
    for (const Case& c : cases) {
        const auto normalized = normalizedPodcastFeedURL(QString::fromUtf8(c.in));
        // A null out means the address must be refused: a scheme other than http or https, or none
        // at all.
        if (!c.out) {
            EXPECT_FALSE(normalized) << c.in;
            continue;
        }
        ASSERT_TRUE(normalized) << c.in;
        EXPECT_EQ(absoluteString(*normalized), QString::fromUtf8(c.out)) << c.in;
    }
    // The same feed written two ways is one subscription.
    EXPECT_EQ(absoluteString(*normalizedPodcastFeedURL(QStringLiteral("https://a.example/~user"))),
              absoluteString(*normalizedPodcastFeedURL(QStringLiteral("https://a.example/%7Euser"))));
}

}  // namespace
}  // namespace corvanel::test

namespace corvanel::test {
namespace {

// A playlist without a feed address of its own gets it from an episode it holds. The mixed one has
// such an episode after a plain song, and the other has none, so it yields nothing.
TEST_F(PodcastLibraryTest, PlaylistsWithoutTheirOwnAddressAdoptTheirEpisodesFeed) {
    auto plain = insertTrack(QStringLiteral("Song"));
    auto episode = insertTrack(QStringLiteral("Old episode"), QStringLiteral("https://cdn.example/old.mp3"));
    episode->setIsPodcastEpisode(true);
    // Written with capitals, a default port and a fragment on purpose: the adopted address must
    // come out normalised.
    episode->setPodcastFeedURLString(QStringLiteral("HTTPS://Feeds.Example:443/Show#x"));
    auto mixed = playlistWithTracks(QStringLiteral("Mixed"), {plain, episode});
    auto songs = playlistWithTracks(QStringLiteral("Songs"), {plain});
    EXPECT_EQ(podcasts->podcastFeedURL(*songs), std::nullopt);
    const auto adopted = podcasts->podcastFeedURL(*mixed);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(absoluteString(*adopted), "https://feeds.example/Show");
    // The lookup isn't read-only: it also sets the address on the playlist, as a change that the
    // rollback below undoes.
    EXPECT_EQ(mixed->podcastFeedURLString(), "https://feeds.example/Show");
    // Subscribing to that feed finds the playlist through its episode.
    view().rollback();
    // Starts as true so that the false checked below can only have been written by the call.
    bool created = true;
    const auto found = podcasts->findOrCreatePodcastPlaylist(*normalizedPodcastFeedURL(QStringLiteral("https://feeds.example/Show")),
                                                             QStringLiteral("Show"), &created);
    EXPECT_FALSE(created);
    // The existing playlist is reused, so subscribing to the feed doesn't leave a second one
    // beside it.
    EXPECT_EQ(found->id(), mixed->id());
}

}  // namespace
}  // namespace corvanel::test

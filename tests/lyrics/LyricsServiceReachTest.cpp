// A lookup without a network ends at once, and a wait for a service's request
// limit is published and ends with the search.

#include "lyrics/GDStudioProvider.h"
#include "lyrics/GDStudioRateLimiter.h"
#include "lyrics/LRCLIBProvider.h"
#include "lyrics/LyricsManagerTestSupport.h"
#include "lyrics/ProviderTestSupport.h"
#include "model/TextSanitizers.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TransportError.h"

#include <QTcpServer>

using namespace corvanel;
using namespace corvanel::test;

namespace {

const QStringList kSources = {QStringLiteral("netease"), QStringLiteral("kuwo"), QStringLiteral("tencent")};

// A loopback port nobody listens on: connecting is refused.
QString refusedBase() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

struct Unreachable {
    const char* name;
    QString base;  // scheme and host
    TransportError::Code code;
};

// A name in the reserved ".invalid" domain never resolves.
std::vector<Unreachable> unreachableServices() {
    return {{"name lookup fails", QStringLiteral("http://kavio-lyrics.invalid"), TransportError::Code::cannotFindHost},
            {"connection refused", refusedBase(), TransportError::Code::cannotConnectToHost}};
}

class LyricsServiceReachTest : public LyricsManagerFixture {
public:
    // The managers go first: their providers use the session and limiters.
    ~LyricsServiceReachTest() override { managers.clear(); }

    GDStudioRateLimiter& limiter(int maxRequests = GDStudioRateLimiter::kMaxRequests) {
        limiters.push_back(std::make_unique<GDStudioRateLimiter>(maxRequests, GDStudioRateLimiter::kWindowDuration));
        return *limiters.back();
    }
    bool hasMarker(const Track& t) const {
        return QFile::exists(blacklistDir() + u'/' + lyricsFileName(t.artist(), t.title()));
    }
    // Runs the event loop until `done`.
    static bool settle(const std::function<bool()>& done) { return runEventsUntil(done, 20000); }

    HttpSession session;
    std::vector<std::unique_ptr<GDStudioRateLimiter>> limiters;
};

}  // namespace

// Every source lives on the same host: one failed name lookup or refused
// connection answers for all of them.
TEST_F(LyricsServiceReachTest, AnUnreachableServiceIsAskedOnceNotOncePerSource) {
    for (const Unreachable& service : unreachableServices()) {
        SCOPED_TRACE(service.name);
        GDStudioRateLimiter gate;
        GDStudioProvider provider(QStringLiteral("GDStudio"), service.base + QStringLiteral("/api.php"), kSources,
                                  &session, &gate);
        ConsoleCapture console;
        const auto outcome = finish(provider.searchLyrics(QStringLiteral("Blue Bird"), QStringLiteral("Someone")));
        EXPECT_FALSE(outcome.value);
        EXPECT_EQ(outcome.errorAs<TransportError>(), TransportError(service.code));
        EXPECT_EQ(gate.countInWindow(), 1);  // every request passes the limiter
        // No other source was tried.
        EXPECT_FALSE(console.contains(QStringLiteral("      🔹 [GDStudio] No lyrics from '")));
    }
}

// Without a network the lyric window's lookup ends with "no lyrics" after one
// failed request per service, not one per title variant and source, and
// blacklists nothing.
TEST_F(LyricsServiceReachTest, AnUnreachableNetworkEndsTheLookupAfterOneRequestPerService) {
    int n = 0;
    for (const Unreachable& service : unreachableServices()) {
        SCOPED_TRACE(service.name);
        GDStudioRateLimiter& gate = limiter();
        std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
        list.push_back(std::make_unique<GDStudioProvider>(QStringLiteral("GDStudio"),
                                                          service.base + QStringLiteral("/api.php"), kSources,
                                                          &session, &gate));
        list.push_back(
            std::make_unique<LRCLIBProvider>(QStringLiteral("LRCLIB"), service.base + QStringLiteral("/api"), &session));
        LyricsManager& m = manager(std::move(list));
        // A title with several variants: the live tag and the guest come off.
        auto track = makeTrack(QStringLiteral("Blue Bird %1 (Live)").arg(++n), QStringLiteral("Someone feat. Other"));
        ConsoleCapture console;
        // The first search of a manager starts at once; the fake clock stands
        // still, so no request can time out: each one fails as it would offline.
        bool done = false;
        QCoro::connect(m.loadLyrics(*track), &m, [&done] { done = true; });
        ASSERT_TRUE(settle([&] { return done; }));
        const QStringList generated = console.lines.filter(QStringLiteral("📝 [LyricsManager] Generated "));
        ASSERT_EQ(generated.size(), 1);
        EXPECT_FALSE(generated.first().contains(QStringLiteral(" 1 search variants")));
        // One attempt per service.
        EXPECT_EQ(console.lines.filter(QStringLiteral("🔎 [LyricsManager] Variant [")).size(), 2);
        EXPECT_EQ(gate.countInWindow(), 1);
        EXPECT_EQ(console.lines.filter(QStringLiteral("   ❌ [LyricsManager] Error: ")).size(), 2);
        EXPECT_TRUE(console.contains(QStringLiteral("   ⏭ [LyricsManager] GDStudio cannot be reached")));
        EXPECT_TRUE(console.contains(QStringLiteral("   ⏭ [LyricsManager] LRCLIB cannot be reached")));
        EXPECT_FALSE(m.currentLyrics());
        EXPECT_FALSE(m.isSearching());
        EXPECT_FALSE(hasMarker(*track));
    }
}

// The network monitor going offline ends a search that is waiting for an
// answer, at once and without blacklisting.
TEST_F(LyricsServiceReachTest, GoingOfflineEndsARunningSearch) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    ScriptedProvider* slow =
        addProvider(list, QStringLiteral("Slow"), [](const LyricsSearchRequest&) { return QList<Lyrics>{}; });
    slow->delay = 60;
    LyricsManager& m = manager(std::move(list));
    auto track = makeTrack(QStringLiteral("Evening (Live)"), QStringLiteral("Someone feat. Other"));
    bool done = false;
    QCoro::connect(m.loadLyrics(*track), &m, [&done] { done = true; });
    ASSERT_TRUE(settle([&] { return !slow->requests.isEmpty(); }));
    ASSERT_TRUE(m.isSearching());
    ConsoleCapture console;
    goOffline();
    EXPECT_FALSE(m.isSearching());
    EXPECT_TRUE(settle([&] { return done; }));  // the clock stands still: nothing waited the minute out
    EXPECT_EQ(slow->requests.size(), 1);
    EXPECT_TRUE(console.contains(QStringLiteral("📵 Lyrics search stopped: offline")));
    EXPECT_FALSE(hasMarker(*track));
    EXPECT_FALSE(m.currentLyrics());
}

// A search held back by the service's request limit says until when; the
// wait ends with the search (Stop, or another track's lookup), not minutes later.
TEST_F(LyricsServiceReachTest, ARateLimitWaitIsPublishedAndEndsWithTheSearch) {
    LoopbackHttpServer server;
    server.on(QStringLiteral("/api.php"), jsonReply(200, "[]"));
    struct Case {
        const char* name;
        std::function<void(LyricsManager&)> end;
    };
    bool nextDone = true;  // the other track's lookup, ended before the case is
    const Case cases[] = {
        {"search cancelled", [](LyricsManager& m) {
             m.cancelSearch();
             EXPECT_FALSE(m.searchResumesAt());
             EXPECT_FALSE(m.isSearching());
         }},
        {"another track", [&nextDone](LyricsManager& m) {
             auto next = makeTrack(QStringLiteral("Next song"));
             nextDone = false;
             QCoro::connect(m.loadLyrics(*next), &m, [&nextDone] { nextDone = true; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for one request in five minutes: the second one waits.
        GDStudioRateLimiter& gate = limiter(1);
        std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
        list.push_back(std::make_unique<GDStudioProvider>(
            QStringLiteral("GDStudio"), server.baseUrl() + QStringLiteral("/api.php"), kSources, &session, &gate));
        LyricsManager& m = manager(std::move(list));
        int changes = 0;
        QObject::connect(&m, &LyricsManager::searchResumesAtChanged, &m, [&changes] { ++changes; });
        auto track = makeTrack(QStringLiteral("Waiting song %1").arg(c.name));
        bool done = false;
        QCoro::connect(m.loadLyrics(*track), &m, [&done] { done = true; });
        ASSERT_TRUE(settle([&] { return m.searchResumesAt().has_value(); }));
        EXPECT_TRUE(m.isSearching());
        const qint64 ahead = clock.now().msecsTo(*m.searchResumesAt());
        EXPECT_GT(ahead, 299'000);
        EXPECT_LE(ahead, 300'100);
        EXPECT_EQ(server.requestCount(), 1);

        server.clearRequests();
        c.end(m);
        EXPECT_TRUE(settle([&] { return done; }));  // without the clock moving on
        EXPECT_GE(changes, 2);  // shown, then taken back
        EXPECT_FALSE(hasMarker(*track));
        m.cancelSearch();
        EXPECT_TRUE(settle([&] { return nextDone; }));
        drainEvents();
    }
}

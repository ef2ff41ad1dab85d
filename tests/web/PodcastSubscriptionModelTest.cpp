// The subscription flow and the feed availability probe under their
// deadlines, on the fake clock; and a subscription into a real library.

#include "library/LibraryManagerFixture.h"
#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/net/HttpSession.h"
#include "support/AwaitTask.h"
#include "support/FakeClock.h"
#include "support/LoopbackHttpServer.h"
#include "web/PodcastFeedAvailabilityProbe.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WithTimeout.h"
#include "library/PlaylistCatalog.h"

#include <gtest/gtest.h>
#include <map>

namespace corvanel::test {
namespace {

using ResolutionError = PodcastSubscriptionSourceResolver::ResolutionError;
using Code = ResolutionError::Code;

// Looks the text up at the moment of the call, so the result depends on the language chosen in
// SetUp. Tests compare against keys through this helper and not against literal wording, so a
// reworded translation does not break them.
QString en(const char* key) {
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key));
}

// What a scripted step does after its delay on the fake clock.
struct Script {
    double delay = 0;
    std::optional<Code> error;  // none: succeeds
    // With this set, a wait that reports it was cut short does not throw; the step goes on to its
    // scripted error or answer. It models work that finishes even though nobody wants the outcome
    // any more.
    bool ignoresCancellation = false;
};

// Yields true when the whole delay passed and false when the token cut it short; both doubles
// below rely on that meaning. The sleeping task sits in a named local, so it lives until this
// coroutine is done with it.
QCoro::Task<bool> wait(double seconds, CancellationToken token) {
    QCoro::Task<bool> sleeping = sleepFor(seconds, token);
    co_return co_await sleeping;
}

// A QCoro task starts running when it is called, so the call is counted before the first
// suspension and a test can read the counter straight after starting a run. The script is taken by
// value, so rewriting the map afterwards does not affect a step already under way. Cancellation is
// looked at before the scripted error, so a cancelled step reports CancellationError even if it
// had an error to give.
QCoro::Task<QUrl> scriptedResolve(Script script, QUrl answer, CancellationToken token, int* calls) {
    ++*calls;
    QCoro::Task<bool> sleeping = wait(script.delay, token);
    const bool elapsed = co_await sleeping;
    if (!elapsed && !script.ignoresCancellation)
        throw CancellationError();
    if (script.error)
        throw ResolutionError(*script.error);
    co_return answer;
}

// A library double: subscribing takes `delay` seconds, honours the token
// before its save unless told the save already happened.
class ScriptedTarget final : public PodcastSubscriptionTarget {
public:
    double delay = 0;
    // Turns a wait that was cut short into the normal result, as if the save had happened before
    // the cancellation arrived.
    bool savedBeforeDeadline = false;
    // Read from the member once the wait is over, not copied at the start, so the double has to
    // outlive a pending run and a change made during the wait takes effect.
    PodcastSubscribeResult result = PodcastSubscribeResult::success(3, 0);
    // A random identifier for each double, so finding it in a completion shows that the model
    // asked this target for the playlist.
    std::optional<QUuid> playlist = QUuid::createUuid();
    int calls = 0;

    // A plain function and not a coroutine: the count and the check of the episode limit happen
    // before any waiting, and the waiting itself is left to run().
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl, int episodeLimit, CancellationToken token) override {
        ++calls;
        EXPECT_EQ(episodeLimit, 10);
        return run(token);
    }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl&) override { return playlist; }

private:
    QCoro::Task<PodcastSubscribeResult> run(CancellationToken token) {
        QCoro::Task<bool> sleeping = wait(delay, token);
        const bool elapsed = co_await sleeping;
        if (!elapsed && !savedBeforeDeadline)
            throw CancellationError();
        co_return result;
    }
};

class PodcastSubscriptionModelTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedTarget target;
    std::map<QString, Script> scripts;  // by input
    int resolveCalls = 0;
    // Declared after the clock, target, scripts and counter that its runs reach, because members
    // are destroyed in reverse order and the model must go before them.
    std::unique_ptr<PodcastSubscriptionModel> model;
    std::vector<PodcastSubscriptionCompletion> completions;

    // The language is fixed first so that looked-up texts do not depend on the machine. The
    // resolver finds its script by trimmed input, and operator[] adds a default Script for an
    // unknown one, so an input without a script resolves with no delay to an address ending in
    // that input.
    void SetUp() override {
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        model = std::make_unique<PodcastSubscriptionModel>([this](QString input, CancellationToken token) {
            return scriptedResolve(scripts[input.trimmed()], QUrl(QStringLiteral("https://feeds.example/") + input.trimmed()),
                                   token, &resolveCalls);
        });
    }
    // Without a token the input counts as typed by hand and not taken from a page. Completions are
    // collected in a list so that a second call for the same run would show up in its size.
    void subscribe(const QString& input, std::optional<QString> token = std::nullopt) {
        model->subscribe(input, token, target, [this](const PodcastSubscriptionCompletion& c) { completions.push_back(c); });
    }
    // The clock moves first and the event loop runs after it, so that continuations made due by
    // the move get their turn before the test checks anything.
    void advance(double seconds) {
        clock.advance(seconds);
        QCoreApplication::processEvents();
    }
    // Runs the event loop but leaves the fake clock alone, so a test has to advance past the
    // scripted delays or the deadline before calling this.
    void settle() { runUntil([&] { return !model->isSubscribing(); }); }
};

TEST_F(PodcastSubscriptionModelTest, BlankInputStartsNothing) {
    // Text made up of whitespace is refused, and a true second argument refuses even usable text.
    // Surrounding blanks alone do no harm, as " x " shows.
    EXPECT_FALSE(PodcastSubscriptionModel::canSubscribe(QStringLiteral(" \n\t "), false));
    EXPECT_FALSE(PodcastSubscriptionModel::canSubscribe(QStringLiteral("x"), true));
    EXPECT_TRUE(PodcastSubscriptionModel::canSubscribe(QStringLiteral(" x "), false));
    // Counting the signal catches a brief change to true and back, which the final look at
    // isSubscribing() would miss.
    int changes = 0;
    QObject::connect(model.get(), &PodcastSubscriptionModel::isSubscribingChanged, [&] { ++changes; });
    subscribe(QStringLiteral("  \n"));
    EXPECT_FALSE(model->isSubscribing());
    EXPECT_FALSE(model->subscriptionID());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(resolveCalls, 0);
}

TEST_F(PodcastSubscriptionModelTest, ASuccessCallsTheCompletionOnceWithThePlaylist) {
    // The delay keeps the first run open, so that the second subscribe call below really meets a
    // run in progress.
    target.delay = 1;
    subscribe(QStringLiteral("show"), QStringLiteral("podcast:1"));
    EXPECT_TRUE(model->isSubscribing());
    subscribe(QStringLiteral("other"));  // ignored while one runs
    advance(1);
    settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].result, PodcastSubscribeResult::success(3, 0));
    EXPECT_EQ(completions[0].playlistID, target.playlist);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->subscriptionID());
    // One resolve and one library call for two subscribe calls: the second input was dropped
    // before it reached the resolver, not queued for later.
    EXPECT_EQ(resolveCalls, 1);
    EXPECT_EQ(target.calls, 1);
}

TEST_F(PodcastSubscriptionModelTest, FailuresBecomeTextsTiedToTheirPage) {
    struct Case {
        Script resolve;
        PodcastSubscribeResult result;
        const char* key;
    };
    // The first seven rows fail while resolving; their library result is a success, so a failure
    // that was passed over would appear in the completions. The last four resolve at once and fail
    // in the library instead.
    const Case cases[] = {
        {{2, Code::applePodcastFeedUnavailable}, PodcastSubscribeResult::success(1, 0), "ios.podcast.appleFeedUnavailable"},
        {{0, Code::invalidURL}, PodcastSubscribeResult::success(1, 0), "ios.podcast.invalidURL"},
        {{0, Code::unsupportedScheme}, PodcastSubscribeResult::success(1, 0), "ios.podcast.unsupportedURL"},
        {{0, Code::rssComFeedNotFound}, PodcastSubscribeResult::success(1, 0), "ios.podcast.rssComFeedNotFound"},
        {{0, Code::applePodcastIDNotFound}, PodcastSubscribeResult::success(1, 0), "ios.podcast.appleIDNotFound"},
        {{0, Code::invalidResponse}, PodcastSubscribeResult::success(1, 0), "ios.podcast.invalidResponse"},
        {{0, Code::requestFailed}, PodcastSubscribeResult::success(1, 0), "ios.podcast.requestFailed"},
        {{}, PodcastSubscribeResult::fetchFailed(), "ios.podcast.fetchFailed"},
        {{}, PodcastSubscribeResult::empty(), "ios.podcast.empty"},
        {{}, PodcastSubscribeResult::notAFeed(), "ios.podcast.notAFeed"},
        {{}, PodcastSubscribeResult::noPlayableEpisodes(), "ios.podcast.allFailed"},
    };
    for (const Case& c : cases) {
        // Each row reuses the same input, so its script replaces the one before. The previous run
        // has settled by then.
        scripts[QStringLiteral("show")] = c.resolve;
        target.result = c.result;
        subscribe(QStringLiteral("show"), QStringLiteral("podcast:7"));
        // The first row needs its 2 seconds to pass; for the others this moves the clock by 0 and
        // just runs the event loop.
        advance(c.resolve.delay);
        settle();
        EXPECT_EQ(model->errorMessage(), en(c.key)) << c.key;
        EXPECT_EQ(model->errorPageToken(), QStringLiteral("podcast:7"));
        EXPECT_EQ(model->errorMessage(QStringLiteral("podcast:7")), en(c.key));
        // The error shows for the page it arose on. Asking for another page, or for no page, gives
        // nothing, so a message does not follow the user to a different show.
        EXPECT_FALSE(model->errorMessage(QStringLiteral("podcast:8")));
        EXPECT_FALSE(model->errorMessage(std::nullopt));
    }
    EXPECT_TRUE(completions.empty());
    // A typed address's error carries no page.
    subscribe(QStringLiteral("show"));
    // The target still holds the last row's result, so this run fails with the same text, this
    // time without a page token.
    settle();
    EXPECT_EQ(model->errorMessage(std::nullopt), en("ios.podcast.allFailed"));
    // With no run in progress, cancelling still clears the error that was left on display.
    model->cancelSubscription();
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(PodcastSubscriptionModelTest, CancelThenResubscribeDropsTheOldOutcome) {
    scripts[QStringLiteral("slow")] = {5, std::nullopt, true};  // ends on its own, cancelled or not
    subscribe(QStringLiteral("slow"), QStringLiteral("podcast:1"));
    // From outside, the run is over at once: isSubscribing() turns false without waiting for the
    // resolver to end.
    model->cancelSubscription();
    EXPECT_FALSE(model->isSubscribing());
    // This applies to the second run alone. Its input has no script, so it resolves at once and
    // then spends 10 seconds in the library, which leaves it half way when the clock reaches 5.
    target.delay = 10;
    subscribe(QStringLiteral("fast"), QStringLiteral("podcast:2"));
    advance(5);  // the old run finishes here and must leave no trace
    EXPECT_TRUE(model->isSubscribing());
    EXPECT_TRUE(completions.empty());
    advance(5);
    settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(target.calls, 1);  // the cancelled run stopped before the library
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(PodcastSubscriptionModelTest, PastThirtySecondsTheRunTimesOut) {
    // Ten seconds longer than the 30 second deadline. The two advances below stop just short of it
    // at 29.9 and then reach 30, which pins the limit from both sides.
    target.delay = 40;
    subscribe(QStringLiteral("show"), QStringLiteral("podcast:1"));
    advance(29.9);
    EXPECT_TRUE(model->isSubscribing());
    advance(0.1);
    settle();
    EXPECT_EQ(model->errorMessage(), en("ios.podcast.subscriptionTimedOut"));
    // The clock now stands at 50, past the 40 seconds at which the library's own delay would have
    // ended.
    advance(20);  // the library's late end changes nothing
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(model->errorMessage(), en("ios.podcast.subscriptionTimedOut"));
}

TEST_F(PodcastSubscriptionModelTest, ASubscriptionSavedBeforeTheDeadlineIsReportedAsDone) {
    target.delay = 40;
    // At 30 seconds the wait is cut short, but the target still returns its success. That result
    // wins over the timeout, so the user is not told that a saved subscription failed.
    target.savedBeforeDeadline = true;
    subscribe(QStringLiteral("show"), QStringLiteral("podcast:1"));
    advance(30);
    settle();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(PodcastSubscriptionModelTest, TheDeadlineCoversResolvingToo) {
    // The deadline runs from the subscribe call, not from the library step. Resolving would need
    // 45 seconds, so the run ends at 30 and the library is not called.
    scripts[QStringLiteral("show")] = {45, std::nullopt};
    subscribe(QStringLiteral("show"));
    advance(30);
    settle();
    EXPECT_EQ(model->errorMessage(), en("ios.podcast.subscriptionTimedOut"));
    EXPECT_EQ(target.calls, 0);
}

TEST_F(PodcastSubscriptionModelTest, WithTimeoutPassesValuesAndErrorsBeforeTheDeadline) {
    // Both bodies end without the clock moving, so the 1 second deadline plays no part and
    // withTimeout hands their outcome through.
    auto value = finish(withTimeout<int>(1, [](CancellationToken) -> QCoro::Task<int> { co_return 7; }));
    EXPECT_EQ(value.value, 7);
    auto failure = finish(withTimeout<int>(1, [](CancellationToken) -> QCoro::Task<int> {
        throw ResolutionError(Code::invalidResponse);
        // Not reached, but needed: a co_return makes this lambda a coroutine, so the exception is
        // stored in its task. Without it the throw would leave the call itself before any task
        // existed.
        co_return 0;
    }));
    ASSERT_TRUE(failure.errorAs<ResolutionError>());
    EXPECT_EQ(failure.errorAs<ResolutionError>()->code(), Code::invalidResponse);
}

// ---- the probe ----

class PodcastFeedAvailabilityProbeTest : public ::testing::Test {
protected:
    FakeClock clock;
    std::map<QString, Script> scripts;  // by candidate
    int calls = 0;
    std::unique_ptr<PodcastFeedAvailabilityProbe> probe;

    void SetUp() override {
        probe = std::make_unique<PodcastFeedAvailabilityProbe>([this](QUrl candidate, CancellationToken token) {
            // The answer is the candidate with /feed appended, so a test can tell the resolved
            // address from the one it passed in.
            return scriptedResolve(scripts[candidate.toString()], QUrl(candidate.toString() + QStringLiteral("/feed")),
                                   token, &calls);
        });
    }
    static QUrl page(const char* name) { return QUrl(QStringLiteral("https://pages.example/") + QLatin1String(name)); }
    void advance(double seconds) {
        clock.advance(seconds);
        QCoreApplication::processEvents();
    }
    // Stops at any state other than checking, idle included. It does not move the fake clock, so
    // delays have to be passed with advance() first.
    void settle() {
        runUntil([&] { return probe->state().kind != PodcastFeedAvailability::Kind::checking; });
    }
};

TEST_F(PodcastFeedAvailabilityProbeTest, AThenBKeepsOnlyBsOutcome) {
    // A carries on after being cancelled and has a success to deliver, so its result would replace
    // B's if the probe did not tell the two checks apart.
    scripts[page("a").toString()] = {10, std::nullopt, true};
    scripts[page("b").toString()] = {5, Code::applePodcastFeedUnavailable};
    probe->check(QStringLiteral("podcast:a"), page("a"));
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::checking());
    probe->check(QStringLiteral("podcast:b"), page("b"));
    advance(5);
    settle();
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::unavailable());
    advance(5);  // A ends now, late
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::unavailable());
    EXPECT_EQ(calls, 2);
}

TEST_F(PodcastFeedAvailabilityProbeTest, OutcomesTable) {
    struct Case {
        Script script;
        PodcastFeedAvailability::Kind kind;
    };
    // A missing identifier or feed is a definite answer and gives unavailable. A failed request,
    // an unreadable response or a timeout says nothing about the feed and gives checkFailed.
    const Case cases[] = {
        {{1, std::nullopt}, PodcastFeedAvailability::Kind::available},
        {{1, Code::applePodcastIDNotFound}, PodcastFeedAvailability::Kind::unavailable},
        {{1, Code::applePodcastFeedUnavailable}, PodcastFeedAvailability::Kind::unavailable},
        {{1, Code::requestFailed}, PodcastFeedAvailability::Kind::checkFailed},
        {{1, Code::invalidResponse}, PodcastFeedAvailability::Kind::checkFailed},
        {{61, std::nullopt}, PodcastFeedAvailability::Kind::checkFailed},  // past the 60 s deadline
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new token for each row is needed because the probe does not check the same page twice;
        // the address stays the same, and just its script changes.
        const QString token = QStringLiteral("podcast:%1").arg(++n);
        scripts[page("x").toString()] = c.script;
        probe->check(token, page("x"));
        // Enough for the 1 second scripts to finish, and exactly the deadline for the 61 second
        // one.
        advance(60);
        settle();
        EXPECT_EQ(probe->state().kind, c.kind) << n;
        if (c.kind == PodcastFeedAvailability::Kind::available) {
            EXPECT_EQ(probe->state().feedURL, QUrl(page("x").toString() + QStringLiteral("/feed")));
        }
    }
}

TEST_F(PodcastFeedAvailabilityProbeTest, APageIsCheckedOnce) {
    probe->check(QStringLiteral("podcast:a"), page("a"));
    settle();
    EXPECT_EQ(probe->state().kind, PodcastFeedAvailability::Kind::available);
    // The token decides whether a page counts as checked, not the address: a different candidate
    // under the same token starts no new call.
    probe->check(QStringLiteral("podcast:a"), page("other"));
    EXPECT_EQ(probe->state().kind, PodcastFeedAvailability::Kind::available);
    EXPECT_EQ(calls, 1);
    probe->reset();
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::idle());
    probe->check(QStringLiteral("podcast:a"), page("a"));
    settle();
    EXPECT_EQ(calls, 2);
    // An absent token or candidate clears.
    probe->check(std::nullopt, page("a"));
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::idle());
    EXPECT_FALSE(probe->checkedPageToken());
}

TEST_F(PodcastFeedAvailabilityProbeTest, ResetWhileCheckingStaysIdle) {
    scripts[page("a").toString()] = {10, std::nullopt, true};
    probe->check(QStringLiteral("podcast:a"), page("a"));
    probe->reset();
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::idle());
    // The late success arrives after the reset and has no check left to belong to, so it must not
    // bring the state back from idle.
    advance(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(probe->state(), PodcastFeedAvailability::idle());
    EXPECT_FALSE(probe->generation());
}

// ---- a real library ----

class PodcastSubscriptionIntoLibraryTest : public LibraryManagerFixture {
protected:
    LoopbackHttpServer server;
    HttpSession session;
    // Declared after the session it is built on, so that it is destroyed first.
    std::unique_ptr<PodcastLibrary> podcasts;

    void SetUp() override {
        // The base fixture has to run first, because the next line dereferences the library.
        LibraryManagerFixture::SetUp();
        podcasts = std::make_unique<PodcastLibrary>(*library, session);
        // The feed holds a single item with an audio enclosure, which is why the test expects
        // success(1, 0).
        server.on(QStringLiteral("/feed"),
                  HttpResponse{200,
                               {{"Content-Type", "application/rss+xml"}},
                               "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Show</title>"
                               "<item><title>E1</title><guid>g1</guid><enclosure url=\"https://cdn.example/1.mp3\" "
                               "type=\"audio/mpeg\"/></item></channel></rss>"});
    }
    void TearDown() override {
        // Released before the base fixture takes down the library it was built on.
        podcasts.reset();
        LibraryManagerFixture::TearDown();
    }
};

TEST_F(PodcastSubscriptionIntoLibraryTest, ASubscriptionLandsAsAPlaylistAndACancelledOneSavesNothing) {
    const QUrl feed = server.url(QStringLiteral("/feed"));
    PodcastLibrarySubscriptionTarget target(*podcasts);
    CancellationToken cancelled;
    // Cancelled before the call, so the subscription is refused with nothing saved. The lookup
    // after it confirms that no playlist exists for this feed.
    cancelled.cancel();
    auto refused = finish(target.subscribeToPodcast(feed, 10, cancelled));
    EXPECT_TRUE(isCancellationError(refused.error));
    EXPECT_FALSE(target.subscribedPodcastPlaylistID(feed));

    // Hands the input back as the address, which leaves the loopback server and the library as the
    // real parts of this run.
    PodcastSubscriptionModel model([](QString input, CancellationToken) -> QCoro::Task<QUrl> { co_return QUrl(input); });
    std::optional<PodcastSubscriptionCompletion> done;
    model.subscribe(feed.toString(), std::nullopt, target, [&](const PodcastSubscriptionCompletion& c) { done = c; });
    runUntil([&] { return !model.isSubscribing(); });
    ASSERT_TRUE(done);
    EXPECT_EQ(done->result, PodcastSubscribeResult::success(1, 0));
    ASSERT_TRUE(done->playlistID);
    // The reported identifier is looked up in the library's own catalog, so a made-up identifier
    // would not pass.
    EXPECT_TRUE(library->playlistCatalog().fetchPlaylist(*done->playlistID));
}

}  // namespace
}  // namespace corvanel::test

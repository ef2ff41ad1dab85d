// The discovery pages' pure rules: page identities and storefronts, the
// navigation rules of the three sites, and the checks every page message
// passes before it reaches the application.

#include "support/FakeClock.h"
#include "web/PodcastApplePodcastsNavigationDecider.h"
#include "web/PodcastApplePodcastsPageIdentity.h"
#include "web/PodcastApplePodcastsPageState.h"
#include "web/PodcastApplePodcastsStorefrontOption.h"
#include "web/PodcastRSSComFeedDetection.h"
#include "web/RadioTVNavigationDecider.h"
#include "web/WebDiscoveryPageKit.h"
#include "web/WebScriptMessage.h"
#include "web/WebSiteOrigins.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

using Behavior = PodcastSubscriptionNavigationBehavior;
using Identity = PodcastApplePodcastsPageIdentity;

// The path has to begin with a slash, as it is appended straight to the host.
QUrl apple(const QString& path) {
    return QUrl(QStringLiteral("https://podcasts.apple.com") + path);
}

TEST(WebSiteOrigins, OverridesComeFromOneListAndBadEntriesAreIgnored) {
    // The list is read entry by entry: a bad one leaves its default in place and does not spoil
    // its neighbours. A blank after the comma is accepted, and the host is lower-cased.
    const WebSiteOrigins o = WebSiteOrigins::parse(QStringLiteral(
        "applePodcasts=http://127.0.0.1:8080, radioTV=https://LocalHost:9443,rssCom=ftp://x.example,"
        "lookup=notaurl,unknown=https://u.example,rssComFeeds=https://user:pw@f.example"));
    EXPECT_EQ(o.applePodcasts, QUrl(QStringLiteral("http://127.0.0.1:8080")));
    EXPECT_EQ(o.radioTV, QUrl(QStringLiteral("https://localhost:9443")));
    // The host comes without the port, although the address itself keeps 9443. The same holds for
    // the hosts handed to the resolver below.
    EXPECT_EQ(o.radioTVHost(), QStringLiteral("localhost"));
    EXPECT_EQ(o.rssComHost(), QStringLiteral("rss.com"));  // ftp refused
    EXPECT_EQ(o.lookup, WebSiteOrigins().lookup);
    EXPECT_EQ(o.rssComFeeds, WebSiteOrigins().rssComFeeds);  // credentials refused
    const PodcastSourceHosts hosts = o.sourceHosts();
    EXPECT_EQ(hosts.applePodcasts, QStringLiteral("127.0.0.1"));
}

TEST(WebDiscoveryPageKit, OnlyHttpAddressesWithAHostGoToTheDefaultBrowser) {
    struct Case {
        const char* url;
        bool passes;
    };
    const Case cases[] = {
        {"https://a.example/x", true}, {"HTTP://a.example", true},    {"HtTpS://a.example/", true},
        {"about:blank", false},        {"file:///etc/passwd", false}, {"mailto:a@b.example", false},
        {"http://", false},            {"https:///path", false},      {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(webDiscoveryHTTPURL(url).has_value(), c.passes) << c.url;
    }
    EXPECT_FALSE(webDiscoveryHTTPURL(std::nullopt));
    EXPECT_EQ(*webDiscoveryHTTPURL(QUrl(QStringLiteral("HTTP://a.example/p"))), QUrl(QStringLiteral("HTTP://a.example/p")));
}

TEST(WebDiscoveryPageKit, UserNavigationsAreLinksFormsAndHistorySteps) {
    using T = WebNavigationType;
    // The split matters to the deciders tested further down, which treat a step the user took
    // differently from one the page took. Reloads, typed addresses and redirects count as the
    // second kind.
    EXPECT_TRUE(isUserNavigation(T::linkActivated));
    EXPECT_TRUE(isUserNavigation(T::formSubmitted));
    EXPECT_TRUE(isUserNavigation(T::backForward));
    EXPECT_TRUE(isUserNavigation(T::formResubmitted));
    EXPECT_FALSE(isUserNavigation(T::reload));
    EXPECT_FALSE(isUserNavigation(T::typed));
    EXPECT_FALSE(isUserNavigation(T::redirect));
    EXPECT_FALSE(isUserNavigation(T::other));
}

TEST(WebDiscoveryPageKit, ThePageScriptBeginsWithTheSwipeScript) {
    const QString& swipe = webDiscoverySwipeGestureScript();
    EXPECT_TRUE(swipe.startsWith(QStringLiteral("(() => {")));
    EXPECT_TRUE(swipe.endsWith(QStringLiteral("})();")));
    // The window is a number inside the script's text, so this pins it where the C++ compiler
    // would not notice a change.
    EXPECT_TRUE(swipe.contains(QStringLiteral("SCROLL_QUIET_WINDOW_MS = 150")));
    // The two scripts are joined with nothing between them, so the page's own script brings its
    // leading line break.
    EXPECT_EQ(webDiscoveryPageScript(QStringLiteral("\nx();")), swipe + QStringLiteral("\nx();"));
}

TEST(PodcastApplePodcastsPageIdentity, AddressesTable) {
    struct Case {
        const char* url;
        std::optional<QString> token;  // none: no identity
    };
    const QString storefront = QStringLiteral("storefront:");
    // A podcast needs the segments "podcast", a slug and "id" followed by digits; storefront, slug
    // and query are left out of its token. A page that misses this shape but has a lower-case
    // two-letter storefront is identified by its whole address. "US" and "usa" do not count as
    // storefronts here and give no identity. Digits from other scripts are kept as written.
    const Case cases[] = {
        {"https://podcasts.apple.com/us/podcast/some-show/id1234", QStringLiteral("podcast:1234")},
        {"https://podcasts.apple.com/jp/podcast/other-slug/id1234", QStringLiteral("podcast:1234")},
        {"http://PODCASTS.apple.com/us/podcast/x/id55?i=1", QStringLiteral("podcast:55")},
        {"https://podcasts.apple.com/us/podcast/x/id\u0661\u0662", QStringLiteral("podcast:\u0661\u0662")},
        {"https://podcasts.apple.com/us/podcast/id1234", storefront + "https://podcasts.apple.com/us/podcast/id1234"},
        {"https://podcasts.apple.com/us/podcast/show/1234", storefront + "https://podcasts.apple.com/us/podcast/show/1234"},
        {"https://podcasts.apple.com/us/podcast/show/id12a", storefront + "https://podcasts.apple.com/us/podcast/show/id12a"},
        {"https://podcasts.apple.com/us/podcast/show/id", storefront + "https://podcasts.apple.com/us/podcast/show/id"},
        {"https://podcasts.apple.com/us/new", storefront + "https://podcasts.apple.com/us/new"},
        {"https://podcasts.apple.com/US/browse", std::nullopt},
        {"https://podcasts.apple.com/usa/browse", std::nullopt},
        {"https://podcasts.apple.com/", std::nullopt},
        {"https://elsewhere.example/us/podcast/x/id1", std::nullopt},
        {"ftp://podcasts.apple.com/us/podcast/x/id1", std::nullopt},
        {"about:blank", std::nullopt},
        {"file:///us/podcast/x/id1", std::nullopt},
    };
    for (const Case& c : cases) {
        // Read as UTF-8 because one row holds digits outside Latin-1; the other tables here can
        // use fromLatin1.
        const auto identity = Identity::fromURL(QUrl(QString::fromUtf8(c.url)));
        // An assertion and not an expectation, so that a mismatch stops before the token of a
        // missing identity is read.
        ASSERT_EQ(identity.has_value(), c.token.has_value()) << c.url;
        if (identity) {
            EXPECT_EQ(identity->pageToken(), *c.token) << c.url;
        }
    }
    EXPECT_FALSE(Identity::fromURL(std::nullopt));
    // The identifier itself ignores the scheme.
    EXPECT_EQ(Identity::podcastID(QUrl(QStringLiteral("ftp://podcasts.apple.com/a/podcast/b/id7"))), QStringLiteral("7"));
    // The same podcast in two storefronts and under two slugs compares equal, which lets a
    // subscription survive a change of country.
    EXPECT_EQ(*Identity::fromURL(apple("/us/podcast/a/id9")), *Identity::fromURL(apple("/jp/podcast/b/id9")));
}

TEST(PodcastApplePodcastsPageState, KeepOrCancelTable) {
    struct Step {
        const char* url;  // null: no address
        // Decides what an address without an identity does: true drops the page known so far,
        // false keeps it.
        bool clears;
        Behavior expected;
        std::optional<QString> token;
        bool candidate;
    };
    PodcastApplePodcastsPageState state;
    state.currentURL = PodcastApplePodcastsStorefrontOption::startURL(QStringLiteral("us"));
    // The state starts on a storefront page, so moving to a podcast in the first step counts as a
    // change and cancels.
    state.stablePageIdentity = Identity::fromURL(state.currentURL);
    // The rows run in order on one state and each builds on the one before, so they cannot be
    // moved. Podcast 1 in the jp storefront keeps the subscription and podcast 2 cancels it. The
    // search address then appears twice: without clearing, podcast 2 stays; with clearing, the
    // identity and the candidate both go.
    const std::vector<Step> steps = {
        {"https://podcasts.apple.com/us/podcast/a/id1", true, Behavior::cancelSubscription, QStringLiteral("podcast:1"), true},
        {"https://podcasts.apple.com/jp/podcast/b/id1", true, Behavior::keepSubscription, QStringLiteral("podcast:1"), true},
        {"https://podcasts.apple.com/jp/podcast/b/id2", false, Behavior::cancelSubscription, QStringLiteral("podcast:2"), true},
        {"https://podcasts.apple.com/search?term=x", false, Behavior::keepSubscription, QStringLiteral("podcast:2"), true},
        {"https://podcasts.apple.com/search?term=x", true, Behavior::cancelSubscription, std::nullopt, false},
        {"https://podcasts.apple.com/us/new", true, Behavior::cancelSubscription, QStringLiteral("storefront:https://podcasts.apple.com/us/new"), false},
        {"about:blank", false, Behavior::keepSubscription, QStringLiteral("storefront:https://podcasts.apple.com/us/new"), false},
    };
    for (const Step& s : steps) {
        const std::optional<QUrl> url = s.url ? std::optional<QUrl>(QUrl(QString::fromLatin1(s.url))) : std::nullopt;
        EXPECT_EQ(state.update(url, s.clears), s.expected) << s.url;
        // The current address follows the page even when the identity does not, as in the search
        // and about:blank rows.
        EXPECT_EQ(state.currentURL, url) << s.url;
        EXPECT_EQ(state.stablePageIdentity ? std::optional<QString>(state.stablePageIdentity->pageToken()) : std::nullopt,
                  s.token)
            << s.url;
        EXPECT_EQ(state.subscriptionCandidate.has_value(), s.candidate) << s.url;
    }
    // A location report without an address changes nothing.
    const PodcastApplePodcastsPageState before = state;
    EXPECT_EQ(state.updateFromLocation(std::nullopt), Behavior::keepSubscription);
    EXPECT_EQ(state, before);
    // The same podcast under another address refreshes the candidate.
    state.update(apple("/us/podcast/a/id5"), false);
    EXPECT_EQ(state.updateFromLocation(apple("/de/podcast/z/id5")), Behavior::keepSubscription);
    // The identity stays podcast:5, but the candidate moves to the newest address, so a later
    // subscription uses the page the user is on.
    EXPECT_EQ(state.subscriptionCandidate, apple("/de/podcast/z/id5"));
}

TEST(PodcastApplePodcastsPageState, TheStoreAnnouncesRealChangesAndEveryInPlaceUpdate) {
    PodcastApplePodcastsPageStateStore store({});
    int changes = 0;
    QObject::connect(&store, &PodcastApplePodcastsPageStateStore::stateChanged, [&] { ++changes; });
    // Setting an equal state is silent, which spares listeners needless work.
    store.setState({});
    EXPECT_EQ(changes, 0);
    // An in-place update is announced even though this one changes nothing; listeners must cope
    // with a signal that brings the same state.
    store.update([](PodcastApplePodcastsPageState& s) { return s.updateFromLocation(std::nullopt); });
    EXPECT_EQ(changes, 1);
    PodcastApplePodcastsPageState other;
    other.currentURL = apple("/us/new");
    store.setState(other);
    EXPECT_EQ(changes, 2);
}

TEST(PodcastApplePodcastsStorefrontOption, LanguagesTable) {
    struct Case {
        QStringList languages;
        const char* storefront;
    };
    // Just the first language counts, so "sv" before "ja" still gives us. Script and region refine
    // the choice: zh alone gives cn, zh-Hant and zh_TW give tw, and en-mo gives tw although en-GB
    // gives us. Hyphen and underscore work alike, and an empty list or an unlisted language falls
    // back to us.
    const Case cases[] = {
        {{QStringLiteral("zh-Hant-HK")}, "tw"}, {{QStringLiteral("zh_TW")}, "tw"},
        {{QStringLiteral("zh-Hans-CN")}, "cn"}, {{QStringLiteral("pt-PT")}, "br"},
        {{QStringLiteral("en-GB")}, "us"},      {{QStringLiteral("ar")}, "sa"},
        {{QStringLiteral("sv-SE")}, "us"},      {{}, "us"},
        {{QStringLiteral("sv"), QStringLiteral("ja")}, "us"},
        {{QStringLiteral("ja")}, "jp"},         {{QStringLiteral("zh-tr")}, "tw"},
        {{QStringLiteral("zh")}, "cn"},         {{QStringLiteral("-")}, "us"},
        {{QStringLiteral("ko-KR")}, "kr"},      {{QStringLiteral("en-mo")}, "tw"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PodcastApplePodcastsStorefrontOption::storefrontForPreferredLanguages(c.languages), QString::fromLatin1(c.storefront))
            << c.languages.join(QLatin1Char(',')).toStdString();
}

TEST(PodcastApplePodcastsStorefrontOption, SectionsOfAddressesAndStartPages) {
    using S = PodcastApplePodcastsStorefrontOption;
    EXPECT_EQ(S::all().size(), 10u);
    EXPECT_EQ(S::all().front().storefront, QStringLiteral("cn"));
    // Upper case is accepted here, unlike in the page identity, which refuses "/US/browse". An
    // unlisted code such as xx gives nothing.
    EXPECT_EQ(S::currentStorefront(apple("/US/browse")), QStringLiteral("us"));
    EXPECT_EQ(S::currentStorefront(apple("/jp/podcast/x/id1")), QStringLiteral("jp"));
    EXPECT_FALSE(S::currentStorefront(apple("/xx/browse")));
    EXPECT_FALSE(S::currentStorefront(QUrl(QStringLiteral("https://other.example/us/"))));
    EXPECT_FALSE(S::currentStorefront(std::nullopt));
    EXPECT_EQ(S::startURL(QStringLiteral("jp")), apple("/jp/new"));
    // The outer parentheses are needed because the preprocessor would take the comma inside the
    // braces as the start of another macro argument.
    EXPECT_EQ((S{QStringLiteral("ja"), QStringLiteral("jp")}.displayTitle()), QStringLiteral("日本語"));
    // A pair that is not in the list falls back to its storefront code in capitals.
    EXPECT_EQ((S{QStringLiteral("xx"), QStringLiteral("zz")}.displayTitle()), QStringLiteral("ZZ"));
}

TEST(PodcastApplePodcastsNavigationDecider, DecisionsTable) {
    using T = WebNavigationType;
    using D = PodcastApplePodcastsNavigationDecider::Decision;
    struct Case {
        const char* url;
        T type;
        bool mainFrame;
        D expected;
    };
    // The first value says whether the page may load. The second is set just for an allowed
    // main-frame load and tells whether the user started it: true for links and history steps,
    // false for reloads, redirects and about:blank. A subframe load can be allowed too, but says
    // nothing about the page's identity.
    const Case cases[] = {
        {"https://podcasts.apple.com/us/new", T::linkActivated, true, {true, true}},
        {"http://podcasts.apple.com/us/new", T::backForward, true, {true, true}},
        {"https://podcasts.apple.com/us/new", T::reload, true, {true, false}},
        {"https://podcasts.apple.com/us/new", T::redirect, true, {true, false}},
        {"https://podcasts.apple.com/us/new", T::linkActivated, false, {true, std::nullopt}},
        {"about:blank", T::other, true, {true, false}},
        {"https://elsewhere.example/", T::linkActivated, true, {false, std::nullopt}},
        {"javascript:alert(1)", T::linkActivated, true, {false, std::nullopt}},
        {"data:text/html,x", T::linkActivated, false, {false, std::nullopt}},
        {"file:///etc/passwd", T::linkActivated, true, {false, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PodcastApplePodcastsNavigationDecider::decide(QUrl(QString::fromLatin1(c.url)), c.type, c.mainFrame),
                  c.expected)
            << c.url;
    // No address gives the same decision as a default-built one.
    EXPECT_EQ(PodcastApplePodcastsNavigationDecider::decide(std::nullopt, T::linkActivated, true), D{});
}

TEST(PodcastApplePodcastsNavigationDecider, LocationReportsTable) {
    const QString host = QStringLiteral("podcasts.apple.com");
    struct Case {
        QJsonValue body;
        bool mainFrame;
        QString origin;
        bool accepted;
    };
    // A report has to pass four checks: main frame, sender on the site in any letter case, a body
    // that is a string, and an address on the site itself. Each refused row breaks one of them, so
    // a check that was dropped would show up as its own failure.
    const Case cases[] = {
        {QStringLiteral("https://podcasts.apple.com/us/podcast/a/id1"), true, host, true},
        {QStringLiteral("https://podcasts.apple.com/us/podcast/a/id1"), true, QStringLiteral("PODCASTS.apple.com"), true},
        {QStringLiteral("https://podcasts.apple.com/us/podcast/a/id1"), false, host, false},
        {QStringLiteral("https://podcasts.apple.com/us/podcast/a/id1"), true, QStringLiteral("evil.example"), false},
        {QStringLiteral("https://evil.example/"), true, host, false},
        {QStringLiteral("javascript:alert(1)"), true, host, false},
        {QStringLiteral(""), true, host, false},
        {QJsonValue(42), true, host, false},
        {QJsonObject{{QStringLiteral("href"), QStringLiteral("https://podcasts.apple.com/")}}, true, host, false},
    };
    // The label is empty for the number and the object, since toString() gives an empty text for
    // values that are not strings.
    for (const Case& c : cases)
        EXPECT_EQ(PodcastApplePodcastsNavigationDecider::acceptedLocation(c.body, c.mainFrame, c.origin).has_value(),
                  c.accepted)
            << c.body.toString().toStdString();
}

TEST(PodcastRSSComNavigationDecider, BlockedTable) {
    struct Case {
        const char* url;
        bool blocked;
    };
    // Subdomains are allowed here, so media.rss.com passes. The match needs a dot before the name
    // and the name at the end, which is why notrss.com and rss.com.evil.example are blocked. An
    // address without a scheme is blocked as well.
    const Case cases[] = {
        {"https://rss.com/community/", false}, {"http://RSS.com/x", false},  {"https://media.rss.com/f", false},
        {"about:blank", false},                {"https://notrss.com/", true}, {"https://rss.com.evil.example/", true},
        {"ftp://rss.com/", true},              {"file:///x", true},           {"javascript:void(0)", true},
        {"https:///x", true},                  {"rss.com/x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PodcastRSSComNavigationDecider::isBlocked(QUrl(QString::fromLatin1(c.url))), c.blocked) << c.url;
    EXPECT_TRUE(PodcastRSSComNavigationDecider::isBlocked(std::nullopt));
    EXPECT_EQ(podcastRSSComStartURL(), QUrl(QStringLiteral("https://rss.com/community/")));
}

TEST(PodcastRSSScriptMessageHandler, FeedReportsTable) {
    const QString site = QStringLiteral("rss.com");
    struct Case {
        QJsonValue body;
        bool mainFrame;
        QString origin;
        bool accepted;
    };
    // The sender and the feed are judged apart. The message must come from the site's main frame,
    // but the feed may live on another host, as feeds.example does, provided it uses http or
    // https.
    const Case cases[] = {
        {QStringLiteral("https://media.rss.com/show/feed.xml"), true, site, true},
        {QStringLiteral("HTTP://feeds.example/a"), true, QStringLiteral("www.rss.com"), true},
        {QStringLiteral("https://media.rss.com/show/feed.xml"), false, site, false},
        {QStringLiteral("https://media.rss.com/show/feed.xml"), true, QStringLiteral("notrss.com"), false},
        {QStringLiteral("https://media.rss.com/show/feed.xml"), true, QStringLiteral("evil.example"), false},
        {QStringLiteral(""), true, site, false},
        {QStringLiteral("feed://x.example/a"), true, site, false},
        {QStringLiteral("javascript:alert(1)"), true, site, false},
        {QJsonArray{QStringLiteral("https://a.example/")}, true, site, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PodcastRSSScriptMessageHandler::acceptedFeedURL(c.body, c.mainFrame, c.origin).has_value(), c.accepted)
            << c.body.toString().toStdString();

    PodcastRSSFeedCandidateStore store;
    int changes = 0;
    QObject::connect(&store, &PodcastRSSFeedCandidateStore::feedURLChanged, [&] { ++changes; });
    store.setFeedURL(std::nullopt);
    store.setFeedURL(QUrl(QStringLiteral("https://a.example/f")));
    store.setFeedURL(QUrl(QStringLiteral("https://a.example/f")));
    // Three calls give one signal: clearing an empty store and setting the same address again
    // change nothing.
    EXPECT_EQ(changes, 1);
}

TEST(RadioTVNavigationDecider, DispositionsTable) {
    // A local object whose address is handed over below, so the override has to be withdrawn
    // before this function ends. The checks are expectations, which do not leave the test early,
    // so the last line is reached.
    WebSiteOrigins origins;
    origins.radioTV = QUrl(QStringLiteral("https://stations.example"));
    WebSiteOrigins::setCurrentForTesting(&origins);
    using T = WebNavigationType;
    using D = RadioTVNavigationDisposition;
    struct Case {
        const char* url;
        T type;
        bool mainFrame;
        D expected;
    };
    const Case cases[] = {
        {"https://stations.example/x", T::linkActivated, true, D::allowInWebView()},
        {"https://WWW.stations.example/x", T::redirect, true, D::allowInWebView()},
        {"https://cdn.stations.example/x", T::redirect, true, D::cancel()},
        {"https://cdn.stations.example/x", T::linkActivated, true, D::openInSafari(QUrl(QStringLiteral("https://cdn.stations.example/x")))},
        {"http://stations.example/x", T::linkActivated, true, D::openInSafari(QUrl(QStringLiteral("http://stations.example/x")))},
        {"http://stations.example/x", T::redirect, true, D::cancel()},
        {"https://other.example/", T::other, true, D::cancel()},
        {"https://other.example/", T::formSubmitted, true, D::cancel()},
        {"https://other.example/", T::other, false, D::allowInWebView()},
        {"https://other.example/", T::linkActivated, false, D::openInSafari(QUrl(QStringLiteral("https://other.example/")))},
        {"about:blank", T::other, true, D::allowInWebView()},
        {"javascript:alert(1)", T::linkActivated, true, D::cancel()},
        {"data:text/html,x", T::linkActivated, false, D::cancel()},
        {"file:///etc/passwd", T::other, false, D::cancel()},
        {"mailto:a@b.example", T::linkActivated, true, D::cancel()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RadioTVNavigationDecider::disposition(QUrl(QString::fromLatin1(c.url)), c.type, c.mainFrame), c.expected)
            << c.url;
    EXPECT_EQ(RadioTVNavigationDecider::disposition(std::nullopt, T::linkActivated, true), D::cancel());
    WebSiteOrigins::setCurrentForTesting(nullptr);
}

TEST(ExternalOpenThrottle, OneOpenEveryTwoSecondsOnTheMonotonicClock) {
    FakeClock clock;
    ExternalOpenThrottle throttle;
    EXPECT_TRUE(throttle.allow());
    EXPECT_FALSE(throttle.allow());
    // Stops a millisecond short of the two seconds counted from the first open, so the limit is
    // tested from both sides.
    clock.advance(1.999);
    EXPECT_FALSE(throttle.allow());
    // Allowed at exactly 2 seconds. The refused attempts in between did not restart the wait, or
    // this one would fail too.
    clock.advance(0.001);
    EXPECT_TRUE(throttle.allow());
    // The second open starts a wait of its own.
    EXPECT_FALSE(throttle.allow());
}

TEST(WebScriptMessage, OnlyThePagesHandlersAndBoundedJSONBodiesPass) {
    const QStringList handlers{QStringLiteral("kavioPlayback")};
    // Mixed case on purpose: the decoded message must carry the host in lower case, so later
    // comparisons need not care.
    const QString host = QStringLiteral("Stations.Example");
    auto ok = WebScriptMessage::decode(QStringLiteral("kavioPlayback"), QStringLiteral("{\"id\":\"1\"}"), handlers, true, host);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->body.isObject());
    EXPECT_EQ(ok->originHost, QStringLiteral("stations.example"));
    // A bare string is a valid body, not just an object or an array; the feed and location reports
    // above are strings.
    EXPECT_TRUE(WebScriptMessage::decode(QStringLiteral("kavioPlayback"), QStringLiteral("\"text\""), handlers, true, host));
    EXPECT_FALSE(WebScriptMessage::decode(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"x\""), handlers, true, host));
    EXPECT_FALSE(WebScriptMessage::decode(QStringLiteral("kavioPlayback"), QStringLiteral("{oops"), handlers, true, host));
    // Wrapping the body in brackets to parse a bare value would turn this into "[1] , [2]". It is
    // not a single JSON value with or without them, so it is refused.
    EXPECT_FALSE(WebScriptMessage::decode(QStringLiteral("kavioPlayback"), QStringLiteral("1] , [2"), handlers, true, host));
    // The two quotation marks count towards the size, so this body is two bytes over the limit.
    // The letters are ASCII, one byte each.
    const QString big = QStringLiteral("\"") + QString(WebScriptMessage::kMaximumBodyBytes, QLatin1Char('a')) + QStringLiteral("\"");
    EXPECT_FALSE(WebScriptMessage::decode(QStringLiteral("kavioPlayback"), big, handlers, true, host));
    // Two letters fewer make room for the quotation marks, so the body is exactly at the limit,
    // which is still accepted.
    const QString fits = QStringLiteral("\"") + QString(WebScriptMessage::kMaximumBodyBytes - 2, QLatin1Char('a')) + QStringLiteral("\"");
    EXPECT_TRUE(WebScriptMessage::decode(QStringLiteral("kavioPlayback"), fits, handlers, true, host));
}

}  // namespace
}  // namespace corvanel::test

// The discovery screens offscreen on a page double: the podcast directory's
// bottom bar, the community site's feed bar, the radio/TV tab's notice and
// rules, and the notes when the web pages cannot be shown.
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/SupportedLanguage.h"
#include "model/Track.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/net/HttpSession.h"
#include "support/LoopbackHttpServer.h"
#include "ui/web/support/FakeWebPane.h"
#include "ui/player/PodcastDiscoverySection.h"
#include "ui/web/PodcastApplePodcastsDiscoveryView.h"
#include "ui/web/PodcastRSSComDiscoveryView.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/web/RadioTVTabView.h"
#include "ui/web/WebDiscoveryOpener.h"
#include "ui/web/WebDiscoveryToolbar.h"
#include "ui/web/WebDiscoveryViews.h"
#include "ui/web/WebPaneLibrary.h"
#include "web/PodcastApplePodcastsStorefrontOption.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebSiteOrigins.h"

#include <QFile>
#include <QRegularExpression>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSemaphore>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvanel::test {
namespace {

using Kind = PodcastFeedAvailability::Kind;

// The throw happens inside a coroutine, so the caller still gets a task back and meets the error
// only when it awaits that task. Models in these tests therefore see a failed resolution, not an
// exception out of the resolver call itself.
QCoro::Task<QUrl> failWith(PodcastSubscriptionSourceResolver::ResolutionError::Code code) {
    throw PodcastSubscriptionSourceResolver::ResolutionError(code);
    // Not reached, but it is what makes this function a coroutine. Without it the throw would
    // leave the function at the call, before a task exists.
    co_return QUrl();
}

// A lookup that stays open until its token is cancelled or the long sleep runs out. Either way it
// ends in CancellationError, so it yields no URL. Tests use it to keep a probe or a subscription
// in its running state for as long as they look at it.
QCoro::Task<QUrl> hang(CancellationToken token) {
    QCoro::Task<bool> sleeping = sleepFor(600, token);
    co_await sleeping;
    throw CancellationError();
}

// The URL is taken by value so that the coroutine's frame holds its own copy; callers pass
// temporaries.
QCoro::Task<QUrl> answer(QUrl url) {
    co_return url;
}

// The resolver of the app, over the process's session and the test's sites.
QCoro::Task<QUrl> resolveForReal(QString input, CancellationToken token) {
    // The resolver is a local of the coroutine, so it lives in the frame until the awaited
    // resolution is over. The hosts are read from the current origins when this runs, so a test
    // must install its origins before it starts a subscription.
    PodcastSubscriptionSourceResolver resolver(HttpSession::shared(), WebSiteOrigins::current().sourceHosts());
    QCoro::Task<QUrl> resolving = resolver.resolve(input, token);
    co_return co_await resolving;
}

// A subscription target that takes nothing: a feed that did resolve would end as an empty result,
// and no feed counts as already subscribed. The tests' subscriptions thus end by failure or by
// cancellation, and leave no playlist behind.
class NoTarget final : public PodcastSubscriptionTarget {
public:
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl, int, CancellationToken) override { return empty(); }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl&) override { return std::nullopt; }

private:
    static QCoro::Task<PodcastSubscribeResult> empty() { co_return PodcastSubscribeResult::empty(); }
};

// Stands in for the opener and keeps the URLs in the order they were sent out, so a test can tell
// a link that was merely refused from one that was refused and handed on. The fixture makes a new
// one for each test, so the list starts empty.
class RecordingOpener final : public WebDiscoveryOpener {
public:
    void open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

// Counts the hide events a widget gets that the window system caused.
class SpontaneousHides final : public QObject {
public:
    int count = 0;

protected:
    // A minimised window hides its children with spontaneous events, while a call of hide() sends
    // a plain one. Counting just the first kind shows that the window system's hide did reach the
    // screen.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide && event->spontaneous())
            ++count;
        // False lets the event go on to the widget; with true the screen would not get its hide
        // event and the test would prove nothing.
        return false;
    }
};

// Puts the process-wide site origins and link opener under the test's control by handing over
// pointers to its own members. Screens are made after SetUp, through recordPane() where they need
// a page double. A test that changes the origins afterwards hands them over again before it makes
// a screen.
class WebDiscoveryScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        origins.applePodcasts = QUrl(QStringLiteral("https://directory.test"));
        origins.rssCom = QUrl(QStringLiteral("https://community.test"));
        origins.radioTV = QUrl(QStringLiteral("https://stations.test"));
        WebSiteOrigins::setCurrentForTesting(&origins);
        WebDiscoveryOpener::setSharedForTesting(&opener);
        context = AppContext::current(false);
    }
    // Both globals point at members of this fixture, which die right after this call. Clearing
    // them here keeps the next test from reaching into a destroyed object.
    void TearDown() override {
        WebDiscoveryOpener::setSharedForTesting(nullptr);
        WebSiteOrigins::setCurrentForTesting(nullptr);
    }

    // Gives a screen a factory that builds the page double and remembers it. Each new pane
    // replaces the last one in the member, so after two screens are made the member speaks for the
    // second one only. The fixture does not own the pane; the widget passed as parent does.
    PodcastApplePodcastsDiscoveryView::MakePane recordPane() {
        return [this](const WebPaneConfig& config, QWidget* parent) {
            pane = new FakeWebPane(config, parent);
            return pane;
        };
    }

    WebSiteOrigins origins;
    RecordingOpener opener;
    AppContext context;
    // Null until a factory from recordPane() runs, which is how tests check that a screen made no
    // page at all.
    FakeWebPane* pane = nullptr;
    NoTarget target;
};

// The bar is a pure function of four inputs, so the whole rule can be checked as a table without a
// widget or a page.
TEST_F(WebDiscoveryScreensTest, TheDirectoryBarFollowsProbeCandidateLoadingAndSubscribing) {
    using Bar = PodcastApplePodcastsDiscoveryView::Bar;
    const Bar nothing{};
    const Bar note{false, true, false, false};
    const Bar add{true, false, true, false};
    const Bar busy{true, false, false, true};
    struct Case {
        Kind probe;
        bool candidate, loading, subscribing;
        Bar shown;
    };
    // Read as a rule: no candidate gives nothing, and so does a probe that is idle or still
    // checking. Unavailable gives the note whatever else goes on. Available and checkFailed give
    // the add bar, except that a running subscription turns it busy and a loading page without one
    // hides it. So {available, true, loading, not subscribing} is nothing, while the same row with
    // subscribing is busy.
    const Case cases[] = {
        {Kind::available, false, false, false, nothing},  // a storefront page: never a row
        {Kind::unavailable, false, false, false, nothing},
        {Kind::idle, true, false, false, nothing},
        {Kind::checking, true, false, false, nothing},
        {Kind::checking, true, false, true, nothing},
        {Kind::unavailable, true, false, false, note},
        {Kind::unavailable, true, true, true, note},
        {Kind::available, true, false, false, add},
        {Kind::checkFailed, true, false, false, add},
        {Kind::available, true, true, false, nothing},  // hidden while the page loads
        {Kind::available, true, true, true, busy},      // unless a subscription runs
        {Kind::checkFailed, true, false, true, busy},
    };
    for (const Case& c : cases) {
        // Only the available kind carries a feed URL, so it is built by its own factory; the other
        // kinds get an empty one.
        const PodcastFeedAvailability probe = c.probe == Kind::available
                                                  ? PodcastFeedAvailability::available(QUrl("https://f.test/rss"))
                                                  : PodcastFeedAvailability{c.probe, {}};
        EXPECT_EQ(PodcastApplePodcastsDiscoveryView::bar(probe, c.candidate, c.loading, c.subscribing), c.shown)
            << int(c.probe) << c.candidate << c.loading << c.subscribing;
    }
}

TEST_F(WebDiscoveryScreensTest, TheDirectoryScreenSubscribesTheProbedFeedAndShowsErrorsOnlyOnTheirPage) {
    // This resolver fails whatever it is asked, so the subscription started on the model further
    // down ends in an error. The tap on the button does not reach the model here: the callback
    // below only records what the screen asks for.
    PodcastSubscriptionModel model([](QString, CancellationToken) {
        return failWith(PodcastSubscriptionSourceResolver::ResolutionError::Code::applePodcastFeedUnavailable);
    });
    std::vector<std::pair<QUrl, std::optional<QString>>> subscribed;
    PodcastApplePodcastsDiscoveryView::Dependencies dependencies;
    dependencies.makePane = recordPane();
    dependencies.appLanguage = QStringLiteral("ja");
    // Captured by reference and read each time a lookup starts. Flipping it later changes new
    // lookups only; one that already hangs stays hanging.
    bool feedAnswer = false;
    dependencies.resolveFeed = [&feedAnswer](QUrl, CancellationToken token) {
        return feedAnswer ? answer(QUrl(QStringLiteral("https://feeds.test/111.xml"))) : hang(token);
    };
    std::unique_ptr<PodcastApplePodcastsDiscoveryView> view(PodcastApplePodcastsDiscoveryView::make(
        context, model, [&](const QUrl& url, const std::optional<QString>& token) { subscribed.push_back({url, token}); },
        dependencies, nullptr));
    ASSERT_TRUE(view);
    // The app language "ja" selects the "jp" storefront, and that becomes the first part of the
    // start page's path.
    EXPECT_EQ(pane->config.startURL.path(), QStringLiteral("/jp/new"));
    view->resize(480, 640);
    view->show();
    EXPECT_FALSE(view->addButton()->isVisible());  // a storefront page

    const QUrl show(QStringLiteral("https://directory.test/jp/podcast/show/id111"));
    EXPECT_TRUE(pane->config.acceptNavigation(show, WebNavigationType::linkActivated, true));
    pane->arrive(show);
    EXPECT_EQ(view->pageToken(), QStringLiteral("podcast:111"));
    // The lookup started by the arrival hangs, so the probe stays at checking, and a candidate
    // that is still being checked shows no button.
    EXPECT_EQ(view->probe().state().kind, Kind::checking);
    EXPECT_FALSE(view->addButton()->isVisible());
    for (const auto& option : PodcastApplePodcastsStorefrontOption::all())
        if (option.storefront == QLatin1String("jp")) {
            EXPECT_EQ(view->storefrontMenu()->text(), option.displayTitle());
            break;
        }
    // The probe's answer: the tap subscribes the feed, not the page.
    feedAnswer = true;
    view->probe().check(QStringLiteral("podcast:111x"), show);  // another token: checks again
    // The reset drops what the check for the other token found. Hiding and showing the view then
    // makes it probe its own page anew, and this time the lookup answers with the feed.
    view->probe().reset();
    view->hide();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->addButton()->isVisible(); }, 5000));
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    ASSERT_EQ(subscribed.size(), 1u);
    EXPECT_EQ(subscribed[0].first, QUrl(QStringLiteral("https://feeds.test/111.xml")));
    // The token is that of the page on screen, not the "podcast:111x" used for the check above.
    // The owner hands it back to the model, so a later error can be matched to this page.
    EXPECT_EQ(subscribed[0].second, QStringLiteral("podcast:111"));
    pane->setLoading(true);
    EXPECT_FALSE(view->addButton()->isVisible());
    pane->setLoading(false);

    // A failed subscription of this page shows here, not on another podcast's page.
    model.subscribe(show.toString(), view->pageToken(), target, {});
    // The outcome may come through the event loop, so the test keeps it turning until the model is
    // done before it looks for the message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSubscribing(); }, 5000));
    ASSERT_TRUE(model.errorMessage(QStringLiteral("podcast:111")));
    EXPECT_TRUE(view->errorRow()->isVisible());
    EXPECT_EQ(view->errorRow()->text(), LocalizationManager::shared().localizedString(
                                            QStringLiteral("ios.podcast.appleFeedUnavailable")));
    const QUrl other(QStringLiteral("https://directory.test/jp/podcast/other/id222"));
    // The page reports a new location by script message, without a navigation. The body is JSON,
    // hence the quotes around the URL, and the last argument is the host the message came from.
    pane->post(QStringLiteral("kavioApplePodcastsLocation"), QStringLiteral("\"%1\"").arg(other.toString()),
               QStringLiteral("directory.test"));
    EXPECT_EQ(view->pageToken(), QStringLiteral("podcast:222"));
    // The error is still stored, but under "podcast:111". The screen asks for its current token,
    // "podcast:222", and finds none.
    EXPECT_FALSE(view->errorRow()->isVisible());
    // Off-site links do nothing, the owner is not told.
    EXPECT_FALSE(pane->config.acceptNavigation(QUrl("https://elsewhere.test/x"), WebNavigationType::linkActivated, true));
    EXPECT_FALSE(pane->config.acceptNavigation(QUrl("javascript:alert(1)"), WebNavigationType::linkActivated, true));
    EXPECT_EQ(view->pageToken(), QStringLiteral("podcast:222"));
    // This screen drops off-site links; unlike the radio tab it does not hand them to the opener.
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(WebDiscoveryScreensTest, TheCommunityScreenOffersTheDetectedFeedAndItsErrorOnly) {
    PodcastSubscriptionModel model([](QString, CancellationToken) {
        return failWith(PodcastSubscriptionSourceResolver::ResolutionError::Code::invalidURL);
    });
    std::vector<std::pair<QUrl, std::optional<QString>>> subscribed;
    std::unique_ptr<PodcastRSSComDiscoveryView> view(PodcastRSSComDiscoveryView::make(
        context, model, [&](const QUrl& url, const std::optional<QString>& token) { subscribed.push_back({url, token}); },
        recordPane(), nullptr));
    ASSERT_TRUE(view);
    view->resize(480, 640);
    view->show();
    EXPECT_EQ(pane->config.startURL, QUrl(QStringLiteral("https://community.test/community/")));
    EXPECT_FALSE(view->detectedBlock()->isVisible());

    // The feed lies on a subdomain of the community site, while the message comes from the site
    // itself. The feed's URL serves as the page token too, so errors here are kept by feed and not
    // by page address.
    const QString feedA = QStringLiteral("https://media.community.test/a.xml");
    pane->post(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"%1\"").arg(feedA), QStringLiteral("community.test"));
    EXPECT_TRUE(view->detectedBlock()->isVisible());
    EXPECT_EQ(view->feedLabel()->text(), feedA);
    pane->setLoading(true);
    // The candidate is only hidden while the page loads, not forgotten: the button can be clicked
    // as soon as loading ends, without a new report.
    EXPECT_FALSE(view->detectedBlock()->isVisible());
    pane->setLoading(false);
    QTest::mouseClick(view->subscribeButton(), Qt::LeftButton);
    ASSERT_EQ(subscribed.size(), 1u);
    EXPECT_EQ(subscribed[0].first, QUrl(feedA));
    EXPECT_EQ(subscribed[0].second, feedA);

    // The input does not matter, since the resolver fails for anything. What counts is the token:
    // it files the error under feed A.
    model.subscribe(QStringLiteral("nonsense"), feedA, target, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSubscribing(); }, 5000));
    EXPECT_TRUE(view->errorRow()->isVisible());
    // Feed B's page: A's error is not shown; back on A it is.
    pane->post(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"https://community.test/b.xml\""),
               QStringLiteral("community.test"));
    EXPECT_FALSE(view->errorRow()->isVisible());
    pane->post(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"%1\"").arg(feedA), QStringLiteral("community.test"));
    EXPECT_TRUE(view->errorRow()->isVisible());

    // Foreign or unusable reports clear the candidate.
    const std::tuple<QString, QString, QString> refused[] = {
        {QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"https://x.test/f.xml\""), QStringLiteral("evilcommunity.test")},
        {QStringLiteral("kavioPodcastFeed"), QStringLiteral("42"), QStringLiteral("community.test")},
        {QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"javascript:alert(1)\""), QStringLiteral("community.test")},
        {QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"%1\"").arg(QString(70000, QLatin1Char('a'))),
         QStringLiteral("community.test")},
        {QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"\""), QStringLiteral("community.test")},
    };
    // A good feed is reported before every bad message, so each round shows a candidate being
    // cleared and not one that was absent all along. The rows cover a foreign host that merely
    // ends in the site's name, JSON that is no string, a script URL, an overlong body and an empty
    // string.
    for (const auto& [handler, body, host] : refused) {
        pane->post(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"%1\"").arg(feedA), QStringLiteral("community.test"));
        ASSERT_TRUE(view->detectedFeedURLString());
        pane->post(handler, body, host);
        // Only the start of the body is printed, because one row is 70,000 characters long.
        EXPECT_FALSE(view->detectedFeedURLString()) << body.left(40).toStdString() << " " << host.toStdString();
    }
    // The site and its subdomains load; other sites and schemes do not.
    EXPECT_TRUE(pane->config.acceptNavigation(QUrl("https://www.community.test/p"), WebNavigationType::other, false));
    EXPECT_TRUE(pane->config.acceptNavigation(QUrl("about:blank"), WebNavigationType::other, true));
    EXPECT_FALSE(pane->config.acceptNavigation(QUrl("https://evilcommunity.test/"), WebNavigationType::linkActivated, true));
    EXPECT_FALSE(pane->config.acceptNavigation(QUrl("file:///etc/passwd"), WebNavigationType::linkActivated, true));

    // Leaving the screen ends a running subscription.
    PodcastSubscriptionModel slow([](QString, CancellationToken token) { return hang(token); });
    std::unique_ptr<PodcastRSSComDiscoveryView> second(
        PodcastRSSComDiscoveryView::make(context, slow, {}, recordPane(), nullptr));
    second->show();
    slow.subscribe(feedA, feedA, target, {});
    EXPECT_TRUE(slow.isSubscribing());
    // An explicit hide, as when another source is chosen. The next check runs without turning the
    // event loop, so the cancellation has to take effect within this call.
    second->hide();
    EXPECT_FALSE(slow.isSubscribing());
}

// While a page's subscription runs, its button turns a small spinner (the
// directory's beside "Loading", the community site's alone); a failure shows
// the warning symbol on the leading side of the red line, either direction.
TEST_F(WebDiscoveryScreensTest, BothScreensSpinWhileSubscribingAndMarkTheirErrorWithTheWarningSymbol) {
    const QString show = QStringLiteral("https://directory.test/jp/podcast/show/id111");
    const QString feed = QStringLiteral("https://media.community.test/a.xml");
    // What differs between the two screens, so that one body can test both: how to make the
    // screen, where its button is, how its page offers a feed, and which token and texts belong to
    // it. The offer acts on the fixture's current pane, so it must follow the make of the screen
    // it is meant for.
    struct Screen {
        const char* name;
        std::function<PodcastWebDiscoveryView*(PodcastSubscriptionModel&, PodcastWebDiscoveryView::OnSubscribe)> make;
        std::function<QPushButton*(PodcastWebDiscoveryView*)> button;
        std::function<void()> offer;
        QString token;
        QString busyText;
        QString idleText;
    };
    const auto text = [](const char* key) { return LocalizationManager::shared().localizedString(QString::fromLatin1(key)); };
    const Screen screens[] = {
        {"directory",
         [&](PodcastSubscriptionModel& model, PodcastWebDiscoveryView::OnSubscribe onSubscribe) -> PodcastWebDiscoveryView* {
             PodcastApplePodcastsDiscoveryView::Dependencies dependencies;
             dependencies.makePane = recordPane();
             // The probe succeeds straight away, so the add button can appear once the page has
             // arrived.
             dependencies.resolveFeed = [](QUrl, CancellationToken) { return answer(QUrl(QStringLiteral("https://feeds.test/111.xml"))); };
             return PodcastApplePodcastsDiscoveryView::make(context, model, std::move(onSubscribe), dependencies, nullptr);
         },
         [](PodcastWebDiscoveryView* view) { return static_cast<PodcastApplePodcastsDiscoveryView*>(view)->addButton(); },
         [&] {
             pane->config.acceptNavigation(QUrl(show), WebNavigationType::linkActivated, true);
             pane->arrive(QUrl(show));
         },
         QStringLiteral("podcast:111"), text("common.loading"), text("ios.podcast.addToKavio")},
        {"community",
         [&](PodcastSubscriptionModel& model, PodcastWebDiscoveryView::OnSubscribe onSubscribe) -> PodcastWebDiscoveryView* {
             return PodcastRSSComDiscoveryView::make(context, model, std::move(onSubscribe), recordPane(), nullptr);
         },
         [](PodcastWebDiscoveryView* view) { return static_cast<PodcastRSSComDiscoveryView*>(view)->subscribeButton(); },
         [&] { pane->post(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"%1\"").arg(feed), QStringLiteral("community.test")); },
         feed, QString(), text("common.subscribePodcast")},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        // Declared before the view, so the view is destroyed first and does not outlive the model
        // it was given. The resolver hangs, which keeps the subscription running until it is
        // cancelled below.
        PodcastSubscriptionModel slow([](QString, CancellationToken token) { return hang(token); });
        // The callback passes the tap on to the same model, as an owner of the screen would. One
        // click therefore goes through the screen, the callback and the model, and back to the
        // button's busy look.
        std::unique_ptr<PodcastWebDiscoveryView> view(screen.make(
            slow, [&](const QUrl& url, const std::optional<QString>& token) { slow.subscribe(url.toString(), token, target, {}); }));
        ASSERT_TRUE(view);
        view->resize(480, 640);
        view->show();
        screen.offer();
        QPushButton* button = screen.button(view.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 5000));
        EXPECT_FALSE(view->isShowingSpinner());
        EXPECT_EQ(button->text(), screen.idleText);
        // The key names the icon's content, so comparing keys shows when the button got another
        // icon, and later that the resting one came back.
        const qint64 restingIcon = button->icon().cacheKey();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(slow.isSubscribing());
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(view->isShowingSpinner());
        EXPECT_EQ(button->text(), screen.busyText);
        EXPECT_NE(button->icon().cacheKey(), restingIcon);
        // The directory's busy text is not empty, so its accessible name is expected to be empty.
        // The community button has no text while busy, so there a name must be set for screen
        // readers.
        EXPECT_EQ(button->accessibleName().isEmpty(), !screen.busyText.isEmpty());  // a bare spinner still has a name
        slow.cancelSubscription();
        EXPECT_FALSE(view->isShowingSpinner());
        EXPECT_EQ(button->text(), screen.idleText);
        EXPECT_EQ(button->icon().cacheKey(), restingIcon);

        PodcastSubscriptionModel failing([](QString, CancellationToken) {
            return failWith(PodcastSubscriptionSourceResolver::ResolutionError::Code::invalidURL);
        });
        // Making this screen moves the fixture's pane on to it, so the offer below goes to the new
        // page although the first view still exists. Its callback is empty; the test starts the
        // subscription on the model itself.
        std::unique_ptr<PodcastWebDiscoveryView> failed(screen.make(failing, {}));
        failed->resize(480, 640);
        failed->show();
        screen.offer();
        // The token must be the one the screen shows errors for, or the row would stay hidden.
        failing.subscribe(QStringLiteral("nonsense"), screen.token, target, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !failing.isSubscribing(); }, 5000));
        for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            failed->setLayoutDirection(direction);
            // Lets the layout settle in the new direction before positions are read.
            QCoreApplication::processEvents();
            ASSERT_TRUE(failed->errorRow()->isVisible());
            EXPECT_EQ(failed->errorRow()->text(), text("ios.podcast.invalidURL"));
            ASSERT_TRUE(failed->errorSymbol()->isVisible());
            const QPixmap symbol = failed->errorSymbol()->pixmap();
            ASSERT_FALSE(symbol.isNull());
            // Drawn in the error colour: its most opaque pixel is that red.
            const QImage image = symbol.toImage();
            // Starts fully transparent, so the scan settles on the first pixel with the highest
            // alpha. Pixels at the soft edges of the symbol would give a colour less surely.
            QColor inked(Qt::transparent);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).alpha() > inked.alpha())
                        inked = image.pixelColor(x, y);
            const QColor red = ThemeTokens::error();
            // An alpha above 128 proves that something solid was drawn. The colour may differ by
            // 24 over the three channels together, for instance 8 in each, which leaves room for
            // rounding when the pixmap is painted.
            EXPECT_GT(inked.alpha(), 128);
            EXPECT_LE(std::abs(inked.red() - red.red()) + std::abs(inked.green() - red.green()) +
                          std::abs(inked.blue() - red.blue()),
                      24)
                << inked.name().toStdString();
            const int symbolX = failed->errorSymbol()->geometry().center().x();
            const int textX = failed->errorRow()->geometry().center().x();
            // The symbol leads the text: its centre is further left in a left-to-right layout and
            // must not be in a right-to-left one.
            EXPECT_EQ(symbolX < textX, direction == Qt::LeftToRight);
        }
    }
}

TEST_F(WebDiscoveryScreensTest, MinimisingTheWindowKeepsASubscriptionAndItsErrorLeavingTheScreenEndsThem) {
    // The directory's lookup and the community site's pages answer only when
    // the test lets them, then with nothing to subscribe to.
    test::LoopbackHttpServer server;
    // Starts with no permits, so each request waits in the handler until the test releases one. A
    // permit lets one answer go.
    QSemaphore gate;
    server.setFallback([&gate](const test::RecordedRequest&) {
        // The wait has a limit of 20 seconds, so a test that stops early does not leave a request
        // waiting for good.
        gate.tryAcquire(1, 20000);
        test::HttpResponse response;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = "{\"resultCount\":0,\"results\":[]}";
        return response;
    });
    origins.lookup = QUrl(server.baseUrl());
    origins.rssCom = QUrl(server.baseUrl());
    // The origins were changed after SetUp had handed them over, so they are set again before a
    // resolver or a screen reads them.
    WebSiteOrigins::setCurrentForTesting(&origins);
    const QString showPage = QStringLiteral("https://directory.test/jp/podcast/show/id111");
    // The page is on the test's own server, so the same URL serves as the community site's page,
    // as the input to subscribe to and as the page token.
    const QString communityPage = server.url(QStringLiteral("/show")).toString();

    struct Screen {
        const char* name;
        std::function<QWidget*(PodcastSubscriptionModel&, QWidget*)> make;
        std::function<QLabel*(QWidget*)> errorRow;
        std::function<void()> openPage;
        QString input;
        QString pageToken;
        QString error;
    };
    const Screen screens[] = {
        {"directory",
         [&](PodcastSubscriptionModel& model, QWidget* parent) -> QWidget* {
             PodcastApplePodcastsDiscoveryView::Dependencies dependencies;
             dependencies.makePane = recordPane();
             // The probe hangs without touching the server. A rise in the request count below can
             // then come only from the subscription.
             dependencies.resolveFeed = [](QUrl, CancellationToken token) { return hang(token); };
             return PodcastApplePodcastsDiscoveryView::make(context, model, {}, dependencies, parent);
         },
         [](QWidget* view) { return static_cast<PodcastApplePodcastsDiscoveryView*>(view)->errorRow(); },
         [&] {
             pane->config.acceptNavigation(QUrl(showPage), WebNavigationType::linkActivated, true);
             pane->arrive(QUrl(showPage));
         },
         showPage, QStringLiteral("podcast:111"), QStringLiteral("ios.podcast.appleFeedUnavailable")},
        {"community",
         [&](PodcastSubscriptionModel& model, QWidget* parent) -> QWidget* {
             return PodcastRSSComDiscoveryView::make(context, model, {}, recordPane(), parent);
         },
         [](QWidget* view) { return static_cast<PodcastRSSComDiscoveryView*>(view)->errorRow(); },
         [&] {
             pane->post(QStringLiteral("kavioPodcastFeed"), QStringLiteral("\"%1\"").arg(communityPage),
                        QStringLiteral("127.0.0.1"));
         },
         communityPage, communityPage, QStringLiteral("ios.podcast.rssComFeedNotFound")},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        // The real resolver is used here, so the subscription does go out to the server and waits
        // at the gate.
        PodcastSubscriptionModel model(resolveForReal);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* view = screen.make(model, &window);
        ASSERT_TRUE(view);
        layout->addWidget(view);
        SpontaneousHides hides;
        view->installEventFilter(&hides);
        window.resize(480, 640);
        window.show();
        screen.openPage();
        const int asked = server.requestCount();
        model.subscribe(screen.input, screen.pageToken, target, {});
        // Once the request has arrived, the subscription is known to be under way and held by the
        // server. Minimising any earlier could miss the state this test is about.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > asked; }, 10000));
        ASSERT_TRUE(model.isSubscribing());

        // Minimised while the site is slow: the subscription runs on.
        window.showMinimized();
        QCoreApplication::processEvents();
        // Without this check the next one would say little: a screen that got no hide event has no
        // reason to cancel. Here it got one and must tell it apart from being left.
        EXPECT_EQ(hides.count, 1);  // the screen was told it is hidden
        EXPECT_TRUE(model.isSubscribing());
        window.showNormal();
        QCoreApplication::processEvents();
        EXPECT_TRUE(model.isSubscribing());

        // Its failure shows, and stays across another minimise.
        gate.release();
        // The released answer names no feed, so the resolution fails and the model turns idle with
        // an error.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isSubscribing(); }, 10000));
        EXPECT_EQ(model.errorMessage(screen.pageToken), LocalizationManager::shared().localizedString(screen.error));
        EXPECT_TRUE(screen.errorRow(view)->isVisible());
        window.showMinimized();
        QCoreApplication::processEvents();
        window.showNormal();
        QCoreApplication::processEvents();
        EXPECT_TRUE(model.errorMessage(screen.pageToken));
        EXPECT_TRUE(screen.errorRow(view)->isVisible());

        // Leaving the screen (another source, the section closed) ends both.
        const int before = server.requestCount();
        // A second run, so that the hide below finds a subscription in progress and not just a
        // finished one.
        model.subscribe(screen.input, screen.pageToken, target, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > before; }, 10000));
        EXPECT_TRUE(model.isSubscribing());
        // Unlike minimising, this hide comes from the program. It both cancels the subscription
        // and clears the page's error, before the call returns.
        view->hide();
        EXPECT_FALSE(model.isSubscribing());
        EXPECT_FALSE(model.errorMessage(screen.pageToken));
        // Lets go of the handler that still holds the cancelled request. Otherwise it would wait
        // out its limit or take the permit meant for the next screen's request.
        gate.release();
        // The screen goes while the model and the event filter still exist.
        delete view;
    }
}

TEST_F(WebDiscoveryScreensTest, TheRadioTabAsksOnceThenShowsTheSiteAndSendsOffSiteLinksOut) {
    SettingsManager settings;
    // The context keeps a pointer to this local object, so the tabs below must not be used after
    // it is gone. It is set before the first tab is built.
    context.settings = &settings;
    settings.setRadioTVBrowsingNoticeAccepted(false);
    std::vector<RadioTVPlaybackController::TrackList> queues;
    RadioTVTabView::Dependencies dependencies;
    dependencies.makePane = recordPane();
    dependencies.startQueue = [&](const RadioTVPlaybackController::TrackList& tracks) { queues.push_back(tracks); };
    dependencies.currentTrack = [] { return std::shared_ptr<Track>(); };
    dependencies.republish = [] {};
    RadioTVTabView tab(context, dependencies);
    tab.resize(480, 640);
    tab.show();
    EXPECT_TRUE(tab.agreeButton()->isVisible());
    // Until the user agrees there is not even a pane, so nothing is loaded from the site.
    EXPECT_EQ(pane, nullptr);
    QTest::mouseClick(tab.agreeButton(), Qt::LeftButton);
    EXPECT_TRUE(settings.radioTVBrowsingNoticeAccepted());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->config.startURL, QUrl(QStringLiteral("https://stations.test/")));
    EXPECT_EQ(pane->config.persistentProfileName, QStringLiteral("4B0E4C2A-0F2E-4C8B-9A9E-2C6C5B7D1A30"));
    EXPECT_TRUE(pane->config.pageScript.contains(QStringLiteral("kavio-radio-tv-cleanup")));
    EXPECT_TRUE(pane->config.swipeScript.startsWith(QStringLiteral("(() => {")));

    // A later tab skips the notice.
    pane = nullptr;
    RadioTVTabView later(context, dependencies);
    later.show();
    EXPECT_TRUE(pane);
    EXPECT_FALSE(later.agreeButton()->isVisible());

    // A reference into the later tab's pane, valid as long as that tab lives.
    const auto& accept = pane->config.acceptNavigation;
    EXPECT_TRUE(accept(QUrl("https://www.stations.test/x"), WebNavigationType::redirect, true));
    // A redirect that leaves the site is refused and, as the empty opener shows further down, not
    // sent out either. Only links the user follows are.
    EXPECT_FALSE(accept(QUrl("https://elsewhere.test/x"), WebNavigationType::redirect, true));
    // An embedded frame may load from another site; the same-site rule is for the page itself.
    EXPECT_TRUE(accept(QUrl("https://frames.test/embed"), WebNavigationType::other, false));
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_FALSE(accept(QUrl("https://elsewhere.test/x"), WebNavigationType::linkActivated, true));
    EXPECT_FALSE(accept(QUrl("http://stations.test/plain"), WebNavigationType::linkActivated, true));  // within 2 s
    EXPECT_FALSE(accept(QUrl("javascript:alert(1)"), WebNavigationType::linkActivated, true));
    EXPECT_FALSE(accept(QUrl("file:///etc/passwd"), WebNavigationType::linkActivated, true));
    // Four links were refused, yet only the first reached the opener. The plain http one came too
    // soon after it, and the script and file URLs are not sent out.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl("https://elsewhere.test/x"));

    // Stations: only the directory's, plain text names, the first 100 streams.
    QString streams;
    for (int i = 0; i < 2000; ++i)
        streams += QStringLiteral("{\"url\":\"https://s.test/%1\"},").arg(i);
    // Takes off the comma after the last entry, which JSON does not allow.
    streams.chop(1);
    const QString big = QStringLiteral("{\"id\":\"big\",\"name\":\" <b>Big</b> FM\\n\",\"streams\":[%1]}").arg(streams);
    // The 2000 entries take 27 to 30 characters each, 58,890 in all, so the message stays below
    // 65,536 bytes. If the tab took no queue from it, size would not be the reason.
    ASSERT_LT(big.toUtf8().size(), 65536);
    pane->post(QStringLiteral("kavioPlayback"), big, QStringLiteral("elsewhere.test"));
    EXPECT_TRUE(queues.empty());
    pane->post(QStringLiteral("kavioPlayback"), big, QStringLiteral("stations.test"));
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(queues[0].size(), 100u);
    // The space in front and the line break behind the name are trimmed, the tags stay as plain
    // characters, and the stream's number is added.
    EXPECT_EQ(queues[0].front()->title(), QStringLiteral("<b>Big</b> FM (1)"));
    pane->post(QStringLiteral("kavioPlayback"), QStringLiteral("[1,2]"), QStringLiteral("stations.test"));
    pane->post(QStringLiteral("kavioOther"), QStringLiteral("{\"id\":\"a\",\"name\":\"A\",\"streams\":[{\"url\":\"https://s.test/a\"}]}"),
               QStringLiteral("stations.test"));
    // Neither an array in place of an object nor a message for another handler starts a queue.
    EXPECT_EQ(queues.size(), 1u);
}

TEST_F(WebDiscoveryScreensTest, WithoutTheLibraryTheTabAndThePanesShowANoteAndKavioRunsOn) {
    // The path is shared by the whole process, so it is put back at the end for the tests that
    // follow.
    WebPaneLibrary::setLibraryPathForTesting(QStringLiteral("/nonexistent/libcorvanel_webui.so"));
    SettingsManager settings;
    context.settings = &settings;
    settings.setRadioTVBrowsingNoticeAccepted(true);
    // Built without dependencies of its own, so the tab goes through the library instead of the
    // page double. The notice is already accepted, or the tab would stop there first.
    RadioTVTabView tab(context);
    tab.show();
    EXPECT_EQ(tab.pane(), nullptr);
    EXPECT_TRUE(tab.unavailableNote()->isVisible());
    EXPECT_EQ(tab.unavailableNote()->text(), context.text(QStringLiteral("ios.web.unavailable")));

    // Installs the makers the section calls for its panes. They are global as well, which is why
    // the maker is cleared again below.
    registerWebDiscoveryViews();
    PodcastDiscoverySection section(context);
    section.setSource(PodcastDiscoverySource::applePodcasts);
    section.show();
    ASSERT_TRUE(section.currentPane());
    EXPECT_EQ(section.currentPane()->objectName(), QStringLiteral("webPaneNote"));
    PodcastDiscoverySection::setPaneMaker({});
    WebPaneLibrary::setLibraryPathForTesting(QString());
}

TEST_F(WebDiscoveryScreensTest, AsRootThePanesAndTheTabSayWhyNoPageIsShown) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only as root does the sandbox refuse to start";
    // This executable turns the sandbox off for its real pages; Kavio never does.
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // With the variable set, the library would not report the root case. It is removed before
    // availability is asked and before any screen is made.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    ASSERT_EQ(WebPaneLibrary::availability(), WebPaneLibrary::Availability::sandboxAsRoot);
    const QString why = context.text(QStringLiteral("ios.web.unavailableAsRoot"));
    EXPECT_TRUE(why.contains(QStringLiteral("root")));
    EXPECT_TRUE(why.contains(QStringLiteral("sandbox")));

    registerWebDiscoveryViews();
    const std::pair<PodcastDiscoverySource, const char*> sources[] = {
        {PodcastDiscoverySource::applePodcasts, "ios.podcast.discoverApplePodcasts"},
        {PodcastDiscoverySource::rssCom, "ios.podcast.discoverRSSCom"},
    };
    for (const auto& [source, title] : sources) {
        PodcastDiscoverySection section(context);
        section.setSource(source);
        section.resize(396, 440);
        section.show();
        QWidget* note = section.currentPane();
        ASSERT_TRUE(note);
        EXPECT_EQ(note->objectName(), QStringLiteral("webPaneNote"));
        const std::pair<const char*, QString> lines[] = {
            {"webPaneNoteTitle", context.text(QString::fromLatin1(title))},
            {"webPaneNoteReason", why},
            {"webPaneNoteHint", context.text(QStringLiteral("ios.web.podcastLinkHint"))},
        };
        for (const auto& [name, text] : lines) {
            auto* label = note->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_TRUE(label) << name;
            EXPECT_TRUE(label->isVisible()) << name;
            EXPECT_EQ(label->text(), text) << name;
            // Plain text, so markup in a translation would be shown as it is and not be
            // interpreted.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    PodcastDiscoverySection::setPaneMaker({});

    SettingsManager settings;
    context.settings = &settings;
    settings.setRadioTVBrowsingNoticeAccepted(true);
    RadioTVTabView tab(context);
    tab.show();
    EXPECT_EQ(tab.pane(), nullptr);
    EXPECT_TRUE(tab.unavailableNote()->isVisible());
    EXPECT_EQ(tab.unavailableNote()->text(), why);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", disabled);
}

TEST_F(WebDiscoveryScreensTest, WithNoDirectorySetUpTheRadioTabSaysSoAndLoadsNothing) {
    origins.radioTV = QUrl();
    WebSiteOrigins::setCurrentForTesting(&origins);
    SettingsManager settings;
    context.settings = &settings;
    RadioTVTabView::Dependencies dependencies;
    dependencies.makePane = recordPane();
    // The outcome must not depend on the notice: with no site to browse there is nothing to agree
    // to, so even a user who has not accepted sees the note instead of the question.
    for (const bool accepted : {false, true}) {
        settings.setRadioTVBrowsingNoticeAccepted(accepted);
        RadioTVTabView tab(context, dependencies);
        tab.resize(480, 640);
        tab.show();
        EXPECT_FALSE(tab.agreeButton()->isVisible()) << accepted;
        EXPECT_TRUE(tab.unavailableNote()->isVisible()) << accepted;
        EXPECT_EQ(tab.unavailableNote()->text(), context.text(QStringLiteral("ios.radioTV.noDirectory")));
        EXPECT_FALSE(tab.toolbar()->isVisible());
        // Asked for directly, the tab still makes no browser; the check on the pane covers this
        // call as well as the showing of the tab.
        tab.makeBrowser();
        EXPECT_EQ(pane, nullptr);
        EXPECT_TRUE(tab.unavailableNote()->isVisible());
    }
    // True is simply what the last round wrote, so the tabs did not change the setting themselves.
    EXPECT_EQ(settings.radioTVBrowsingNoticeAccepted(), true);
}

TEST_F(WebDiscoveryScreensTest, TheBrowsingNoticeSaysWhoAnswersForTheSiteInEveryLanguage) {
    const LocalizationManager& texts = LocalizationManager::shared();
    const QString key = QStringLiteral("ios.radioTV.notice.body");
    const QString english = texts.localizedString(key, SupportedLanguage::english);
    for (const char* part : {"external website", "third party", "responsibility", "unrelated to Kavio",
                             "neither reviews nor endorses", "Continue only if you agree."})
        EXPECT_TRUE(english.contains(QLatin1String(part))) << part;
    // Every language says as much: a text of its own, as long as its sentences need.
    for (const SupportedLanguage language : allCases<SupportedLanguage>()) {
        const QString body = texts.localizedString(key, language);
        const QString title = texts.localizedString(QStringLiteral("ios.radioTV.notice.title"), language);
        // A text that is a mere repeat of the heading, or a stub, would not be more than four
        // times as long as the title.
        EXPECT_GT(body.size(), 4 * title.size()) << rawValue(language).toStdString();
        if (language != SupportedLanguage::english) {
            // Catches a language whose entry is missing and falls back to the English text, or was
            // filled with a copy of it.
            EXPECT_NE(body, english) << rawValue(language).toStdString();
        }
        // Counts sentence ends, both the Latin stop and exclamation mark and their East Asian
        // forms, so "A. B。C！" counts as 3. This works for languages with and without spaces
        // between sentences.
        EXPECT_GE(body.count(QRegularExpression(QStringLiteral("[.。!！]"))), 3) << rawValue(language).toStdString();
    }
}

TEST_F(WebDiscoveryScreensTest, ALibraryThatFailsToOpenLeavesItsPaneWithTheNote) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libcorvanel_webui.so"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists, so a check for its presence passes, but the dynamic loader cannot open it.
    // That splits the two steps: availability says yes first and the opening fails later.
    file.write("not a library");
    file.close();
    WebPaneLibrary::setLibraryPathForTesting(path);
    // The file is there: a pane stands in while the library opens on its worker.
    ASSERT_EQ(WebPaneLibrary::availability(), WebPaneLibrary::Availability::available);
    WebPaneConfig config;
    config.startURL = QUrl(QStringLiteral("https://community.test/"));
    config.text = [this](const QString& key) { return context.text(key); };
    int changes = 0;
    // Counts the pane's notices to its owner; the switch from loading to the note has to cause at
    // least one.
    config.onChanged = [&] { ++changes; };
    WebPane* pane = WebPaneLibrary::makePane(config, nullptr);
    ASSERT_TRUE(pane);
    // The pane was made without a parent, so the test owns its widget. The pane is used only while
    // this pointer holds the widget.
    std::unique_ptr<QWidget> widget(pane->widget());
    widget->show();
    EXPECT_TRUE(pane->isLoading());
    pane->load(QUrl(QStringLiteral("https://community.test/other")));
    EXPECT_EQ(pane->url(), QUrl(QStringLiteral("https://community.test/other")));

    // The failure comes from the worker, so the event loop has to run before the pane can swap to
    // its note.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->showsNote(); }, 10000));
    EXPECT_FALSE(pane->isLoading());
    EXPECT_GE(changes, 1);
    auto* note = widget->findChild<QLabel*>(QStringLiteral("webPaneNote"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), context.text(QStringLiteral("ios.web.unavailable")));
    // The failed opening is remembered: the same path that counted as available above now counts
    // as missing, although the file is still there.
    EXPECT_EQ(WebPaneLibrary::availability(), WebPaneLibrary::Availability::missing);
    WebPaneLibrary::setLibraryPathForTesting(QString());
}

}  // namespace
}  // namespace corvanel::test

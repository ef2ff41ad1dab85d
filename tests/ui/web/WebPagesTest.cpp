// The web pages for real: the pages' library opened with QLibrary, Chromium
// under Xvfb, a loopback http server and an https origin with a self-signed
// certificate. CI runs as root, so the sandbox is turned off here (never by
// Kavio itself).
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/CancellationError.h"
#include "ui/web/support/FakeWebPane.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaFixtures.h"
#include "ui/web/support/TlsFixtureServer.h"
#include "ui/web/PodcastApplePodcastsDiscoveryView.h"
#include "ui/web/PodcastRSSComDiscoveryView.h"
#include "ui/web/RadioTVTabView.h"
#include "ui/web/WebDiscoveryOpener.h"
#include "ui/web/WebPaneLibrary.h"
#include "web/PodcastSubscriptionModel.h"
#include "web/WebSiteOrigins.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QImage>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <signal.h>

namespace corvanel::test {
namespace {

// Before the application exists: the engine needs shared contexts, and a
// display when there is one (Xvfb).
const bool kEnvironment = [] {
    // Namespace-scope initialiser, so it runs before main and therefore before any application
    // object that main creates. Chromium reads these variables when the engine starts, and setting
    // them later would have no effect.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-first-run");
    // A platform chosen by the caller wins: xcb is filled in just when DISPLAY is non-empty and
    // CORVANEL_TEST_QPA is unset or empty. With no display the variable is left alone.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("CORVANEL_TEST_QPA"))
        qputenv("CORVANEL_TEST_QPA", "xcb");
    // Qt requires this attribute to be set before the application object is constructed, which is
    // why it can't move into SetUp.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Upper bound in milliseconds for one wait. The waits poll and return as soon as their condition
// holds, so a generous value costs time only when something fails.
constexpr int kPageWaitMs = 30000;

// Stands in for the default browser: it keeps the addresses in the order they were asked for, and
// nothing leaves the test process.
class RecordingOpener final : public WebDiscoveryOpener {
public:
    void open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

// Never yields an address: whether the sleep runs out or is cut short, its bool is ignored and the
// task ends by throwing CancellationError. Models built on it therefore stay busy until their
// token is cancelled.
QCoro::Task<QUrl> hang(CancellationToken token) {
    QCoro::Task<bool> sleeping = sleepFor(600, token);
    co_await sleeping;
    throw CancellationError();
}

// A subscription target that holds no podcasts: subscribing gives an empty result and no playlist
// is ever found. The tests need some target to pass along, not one that stores anything.
class NoTarget final : public PodcastSubscriptionTarget {
public:
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl, int, CancellationToken) override { return empty(); }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl&) override { return std::nullopt; }

private:
    // A coroutine without parameters, so the override above can be a plain function that ignores
    // its arguments and hands back this task.
    static QCoro::Task<PodcastSubscribeResult> empty() { co_return PodcastSubscribeResult::empty(); }
};

// The script's value, waited for on the event loop.
QVariant evaluate(WebPane& pane, const QString& script) {
    // A separate flag is needed because a script that yields undefined gives an invalid QVariant,
    // which looks the same as no answer yet.
    bool done = false;
    QVariant value;
    pane.runJavaScript(script, [&](const QVariant& result) {
        value = result;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, kPageWaitMs);
    // After a timeout this is still an invalid QVariant, which reads as false, 0 or an empty
    // string. Callers see a failed condition, not an error.
    return value;
}

// The condition is evaluated afresh in the page on every poll, so it must be free of side effects.
// Each poll itself spins the event loop inside evaluate until the page answers.
bool waitForScript(WebPane& pane, const QString& condition) {
    return QTest::qWaitFor([&] { return evaluate(pane, condition).toBool(); }, kPageWaitMs);
}

// Works in two stages: first the pane must have stopped loading and have an address, so one that
// has not started can't pass as finished; then the document itself must report that it is
// complete. Only then do the tests rely on its elements and scripts.
bool waitLoaded(WebPane& pane) {
    return QTest::qWaitFor([&] { return !pane.isLoading() && !pane.url().isEmpty(); }, kPageWaitMs) &&
           waitForScript(pane, QStringLiteral("document.readyState === 'complete'"));
}

HttpResponse html(const QByteArray& body) {
    HttpResponse response;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    response.body = body;
    return response;
}

class WebPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails early if the environment initialiser did not run, before anything touches the
        // engine.
        ASSERT_TRUE(kEnvironment);
        // A skip leaves SetUp before the opener is installed, and googletest still runs TearDown,
        // so the resets there must also work when nothing was set.
        if (WebPaneLibrary::availability() != WebPaneLibrary::Availability::available)
            GTEST_SKIP() << "the web pages' library is not built here";
        WebDiscoveryOpener::setSharedForTesting(&opener);
        context = AppContext::current(false);
    }
    // The opener and origins are installed as pointers to this fixture's members. They must be
    // taken back before the fixture is destroyed, or the next test would reach through dangling
    // pointers.
    void TearDown() override {
        WebDiscoveryOpener::setSharedForTesting(nullptr);
        WebSiteOrigins::setCurrentForTesting(nullptr);
        WebPaneLibrary::setCertificateHookForTesting({});
    }
    // Each test fills in its own origin first, then calls this, then makes its view, so that the
    // view finds the loopback address in place of the real site.
    void useOrigins() { WebSiteOrigins::setCurrentForTesting(&origins); }

    WebSiteOrigins origins;
    RecordingOpener opener;
    AppContext context;
    LoopbackHttpServer server;
    NoTarget target;
};

// Follows one station object from two senders. Posted from the sandboxed frame it must start
// nothing; posted from the top page, the same object must become one queue whose track carries the
// cleaned title, the referrer, the user agent and the logo.
TEST_F(WebPagesTest, AStationPostedByTheHttpsPagePlaysWithLogoAndReferrerButNotOneFromItsFrame) {
    TlsFixtureServer site;
    ASSERT_TRUE(site.isListening());
    // The port is known only once the fixture listens, so the origin is put together at run time.
    origins.radioTV = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(site.port()));
    useOrigins();
    // Vouches for the self-signed certificate of this one host and port. The port is captured by
    // value, so the hook doesn't refer to the site object.
    WebPaneLibrary::setCertificateHookForTesting(
        [port = site.port()](const QUrl& url) { return url.host() == QLatin1String("127.0.0.1") && url.port() == port; });

    QImage logo(32, 32, QImage::Format_RGB32);
    logo.fill(Qt::darkCyan);
    HttpResponse png;
    png.headers = {{"Content-Type", "image/png"}};
    png.body = makePNG(logo);
    server.on(QStringLiteral("/logo.png"), png);
    // The name has outer blanks, a line break and markup on purpose, to show later what is trimmed
    // and what is kept. The first placeholder takes the logo address, the second the loopback
    // server's port.
    const QByteArray station = QStringLiteral(
        "{id:'fm1', name:'  Loopback <b>FM</b>\\n ', country:'NL', "
        "logo:'%1', streams:[{url:'http://127.0.0.1:%2/live', referrer:'https://127.0.0.1/page', userAgent:'UA/1'}]}")
                                   .arg(server.url(QStringLiteral("/logo.png")).toString())
                                   .arg(server.port())
                                   .toUtf8();
    // The frame is of another origin (sandboxed: opaque) and tries every way to post.
    site.page(QStringLiteral("/frame.html"),
              "<html><body><script>const s = " + station + ";"
              "try { window.webkit.messageHandlers.kavioPlayback.postMessage(s); } catch (e) {}"
              "try { parent.webkit.messageHandlers.kavioPlayback.postMessage(s); } catch (e) {}"
              "try { top.webkit.messageHandlers.kavioPlayback.postMessage(s); } catch (e) {}"
              "parent.postMessage('tried', '*');</script></body></html>");
    // The sandbox attribute grants scripts but not allow-same-origin, which makes the frame's
    // origin opaque. The message listener comes before the iframe in the markup, so the frame's
    // report can't arrive unheard. The link's .invalid domain is reserved and never resolves.
    site.page(QStringLiteral("/"),
              QStringLiteral("<html><body><a id='off' href='https://elsewhere.invalid/x'>off</a>"
                             "<script>window.frameTried = false;"
                             "addEventListener('message', (e) => { if (e.data === 'tried') window.frameTried = true; });"
                             "</script><iframe sandbox='allow-scripts' src='/frame.html'></iframe></body></html>")
                  .toUtf8());

    SettingsManager settings;
    settings.setRadioTVBrowsingNoticeAccepted(true);
    context.settings = &settings;
    std::vector<RadioTVPlaybackController::TrackList> queues;
    int republished = 0;
    RadioTVTabView::Dependencies dependencies;
    dependencies.startQueue = [&](const RadioTVPlaybackController::TrackList& tracks) { queues.push_back(tracks); };
    // Null until something plays, then the first track of the newest queue, which mimics a player
    // that took up what startQueue gave it.
    dependencies.currentTrack = [&]() -> std::shared_ptr<Track> {
        return queues.empty() ? nullptr : queues.back().front();
    };
    dependencies.republish = [&] { ++republished; };
    RadioTVTabView tab(context, dependencies);
    tab.resize(800, 600);
    tab.show();
    ASSERT_TRUE(tab.pane());
    ASSERT_TRUE(waitLoaded(*tab.pane()));
    EXPECT_EQ(tab.pane()->url(), site.url(QStringLiteral("/")));
    // Without this the empty queue below would prove nothing, as the frame might not have run yet.
    ASSERT_TRUE(waitForScript(*tab.pane(), QStringLiteral("window.frameTried === true")));
    // That nothing happens can't be polled for, so a post that was wrongly let through gets 300 ms
    // to reach the tab.
    QTest::qWait(300);
    EXPECT_TRUE(queues.empty());

    // The very object the frame tried, now sent by the top page, so the sender is the only
    // difference.
    tab.pane()->runJavaScript(QStringLiteral("window.webkit.messageHandlers.kavioPlayback.postMessage(") +
                                  QString::fromUtf8(station) + QStringLiteral(")"),
                              {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queues.empty(); }, kPageWaitMs));
    ASSERT_EQ(queues.size(), 1u);
    const auto& track = queues[0].front();
    // The outer blanks and the line break are gone, while the b tags stay as literal text: the
    // title is trimmed, not stripped of markup.
    EXPECT_EQ(track->title(), QStringLiteral("Loopback <b>FM</b>"));
    EXPECT_EQ(track->artist(), QStringLiteral("NL"));
    EXPECT_EQ(track->remoteStreamReferrer(), QStringLiteral("https://127.0.0.1/page"));
    EXPECT_EQ(track->remoteStreamUserAgent(), QStringLiteral("UA/1"));
    EXPECT_TRUE(track->isLiveStream());
    // The logo may arrive after playback has begun, so the test waits for the republish call
    // before it looks at the artwork.
    ASSERT_TRUE(QTest::qWaitFor([&] { return republished > 0; }, kPageWaitMs));
    EXPECT_FALSE(track->artworkData().isEmpty());

    // An off-site link goes to the default browser, and the tab stays.
    tab.pane()->runJavaScript(QStringLiteral("document.getElementById('off').click()"), {});
    // The click is handled asynchronously by the engine, so the opener is polled. The address must
    // arrive there unchanged.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opener.opened.empty(); }, kPageWaitMs));
    EXPECT_EQ(opener.opened.front(), QUrl(QStringLiteral("https://elsewhere.invalid/x")));
    EXPECT_EQ(tab.pane()->url(), site.url(QStringLiteral("/")));
}

// The page starts without a feed link and adds one later, so a scan made once at load would miss
// it.
TEST_F(WebPagesTest, AFeedLinkInsertedLateIsDetected) {
    origins.rssCom = QUrl(QStringLiteral("http://localhost:%1").arg(server.port()));
    useOrigins();
    server.on(QStringLiteral("/community/"), html("<html><head><title>c</title></head><body>community</body></html>"));
    // The resolver hangs, so nothing the model does can supply the feed address; it has to come
    // from the page.
    PodcastSubscriptionModel model([](QString, CancellationToken token) { return hang(token); });
    std::unique_ptr<PodcastRSSComDiscoveryView> view(
        PodcastRSSComDiscoveryView::make(context, model, {}, {}, nullptr));
    ASSERT_TRUE(view);
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(waitLoaded(*view->pane()));
    // Gives the scan made at load time to report, so that the empty result below means the page
    // had no link, not that the answer was late.
    QTest::qWait(200);
    EXPECT_FALSE(view->detectedFeedURLString());
    // The link is deliberately untidy: mixed case in rel and type, a charset parameter after the
    // type, and a relative href. Detection must cope with all three and give the absolute address,
    // so '/late.xml' becomes the server's origin plus that path.
    view->pane()->runJavaScript(QStringLiteral(
                                    "setTimeout(() => { const l = document.createElement('link');"
                                    "l.rel = 'Alternate'; l.type = 'application/RSS+xml; charset=utf-8';"
                                    "l.href = '/late.xml'; document.head.appendChild(l); }, 300);"),
                                {});
    const QString expected = QStringLiteral("http://localhost:%1/late.xml").arg(server.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detectedFeedURLString() == expected; }, kPageWaitMs));
    EXPECT_TRUE(view->detectedBlock()->isVisible());
}

// A running subscription belongs to the podcast whose page token it was started with. A move
// within the page to something that is no podcast leaves it running; a move to a different podcast
// ends it.
TEST_F(WebPagesTest, APushStateToAnotherPodcastCancelsTheRunningSubscription) {
    origins.applePodcasts = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    useOrigins();
    // Any path gets the same page, so the start page and the podcast page need no entries of their
    // own.
    server.setFallback([](const RecordedRequest&) { return html("<html><body>directory</body></html>"); });
    PodcastSubscriptionModel model([](QString, CancellationToken token) { return hang(token); });
    PodcastApplePodcastsDiscoveryView::Dependencies dependencies;
    dependencies.appLanguage = QStringLiteral("en");
    // The feed lookup never finishes, so the page token must come from the address alone.
    dependencies.resolveFeed = [](QUrl, CancellationToken token) { return hang(token); };
    std::unique_ptr<PodcastApplePodcastsDiscoveryView> view(
        PodcastApplePodcastsDiscoveryView::make(context, model, {}, dependencies, nullptr));
    ASSERT_TRUE(view);
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(waitLoaded(*view->pane()));
    view->pane()->load(QUrl(QStringLiteral("http://127.0.0.1:%1/us/podcast/show/id111").arg(server.port())));
    // The token is derived from the address: a path ending in 'id111' gives 'podcast:111'. It can
    // be there before the document is complete, hence the separate wait for loading below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageToken() == QStringLiteral("podcast:111"); }, kPageWaitMs));
    ASSERT_TRUE(waitLoaded(*view->pane()));

    // The page's own history step to a page that is no podcast keeps it...
    model.subscribe(QStringLiteral("https://feeds.test/111"), view->pageToken(), target, {});
    // The hanging resolver keeps this state up until a cancellation, so a later false can't be a
    // subscription that simply finished.
    ASSERT_TRUE(model.isSubscribing());
    view->pane()->runJavaScript(QStringLiteral("history.pushState({}, '', '/search?q=x')"), {});
    // pushState changes the address without loading a page, so there is no load to wait for; the
    // store's current address shows that the step was noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->store().state().currentURL->path() == QLatin1String("/search"); },
                                kPageWaitMs));
    EXPECT_TRUE(model.isSubscribing());
    // ...one to another podcast cancels it.
    view->pane()->runJavaScript(QStringLiteral("history.pushState({}, '', '/us/podcast/other/id222')"), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageToken() == QStringLiteral("podcast:222"); }, kPageWaitMs));
    // Checked with no further wait: by the time the new token can be seen, the old subscription
    // must already be cancelled.
    EXPECT_FALSE(model.isSubscribing());
}

// Pins the limit from both sides: a click 149 ms after a scroll is swallowed and one at 150 ms
// goes through.
TEST_F(WebPagesTest, TheSwipeScriptStopsAClick149MsAfterAScrollAndPassesItAt150) {
    origins.rssCom = QUrl(QStringLiteral("http://localhost:%1").arg(server.port()));
    useOrigins();
    server.on(QStringLiteral("/community/"),
              html("<html><body><button id='b'>tap</button><script>window.clicks = 0;"
                   "document.getElementById('b').addEventListener('click', () => { window.clicks += 1; });"
                   "</script></body></html>"));
    PodcastSubscriptionModel model([](QString, CancellationToken token) { return hang(token); });
    std::unique_ptr<PodcastRSSComDiscoveryView> view(PodcastRSSComDiscoveryView::make(context, model, {}, {}, nullptr));
    ASSERT_TRUE(view);
    view->show();
    ASSERT_TRUE(waitLoaded(*view->pane()));
    // A touch gesture that began, a scroll at t, then the click at t + gap.
    const auto clicksAfter = [&](int gap) {
        // Date.now is replaced by a clock the script moves by hand, so the gap is exact however
        // slow the machine is. With a gap of 150 the scroll happens at 1000000 and the click at
        // 1000150. Each call starts the clock again and sends its own pointerdown and scroll, and
        // subtracting the earlier count keeps the calls apart.
        return evaluate(*view->pane(),
                        QStringLiteral("(() => { let now = 1000000; Date.now = () => now;"
                                       "const before = window.clicks;"
                                       "window.dispatchEvent(new PointerEvent('pointerdown', {pointerType: 'touch', "
                                       "clientX: 5, clientY: 5, bubbles: true}));"
                                       "window.dispatchEvent(new Event('scroll'));"
                                       "now += %1;"
                                       "document.getElementById('b').click();"
                                       "return window.clicks - before; })()")
                            .arg(gap))
            .toInt();
    };
    EXPECT_EQ(clicksAfter(149), 0);
    // Also guards the check above: a script that failed to run would give 0 as well, and a 1 here
    // shows that the button does count clicks.
    EXPECT_EQ(clicksAfter(150), 1);
}

// First the limits on what the page may post, then recovery from a dead renderer, both on the same
// view.
TEST_F(WebPagesTest, OversizedAndForeignPostsAreDroppedAndAKilledRendererLeavesANoteWithReload) {
    origins.rssCom = QUrl(QStringLiteral("http://localhost:%1").arg(server.port()));
    useOrigins();
    server.on(QStringLiteral("/community/"), html("<html><body>community</body></html>"));
    PodcastSubscriptionModel model([](QString, CancellationToken token) { return hang(token); });
    std::unique_ptr<PodcastRSSComDiscoveryView> view(PodcastRSSComDiscoveryView::make(context, model, {}, {}, nullptr));
    ASSERT_TRUE(view);
    view->show();
    ASSERT_TRUE(waitLoaded(*view->pane()));
    const QString feed = QStringLiteral("http://localhost:%1/f.xml").arg(server.port());
    view->pane()->runJavaScript(QStringLiteral("window.webkit.messageHandlers.kavioPodcastFeed.postMessage('%1')").arg(feed),
                                {});
    // A normal post has to be accepted first, otherwise the clearing below would have nothing to
    // clear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->detectedFeedURLString() == feed; }, kPageWaitMs));
    // Over 64 KiB: refused, and the candidate cleared.
    view->pane()->runJavaScript(
        QStringLiteral("window.webkit.messageHandlers.kavioPodcastFeed.postMessage('%1?' + 'a'.repeat(70000))").arg(feed),
        {});
    // The padded address has over 70000 characters against a limit of 65536 bytes. A refused post
    // also drops the earlier candidate instead of leaving it on show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->detectedFeedURLString(); }, kPageWaitMs));
    // Another page's handler name does not exist here.
    EXPECT_EQ(evaluate(*view->pane(), QStringLiteral("typeof window.webkit.messageHandlers.kavioPlayback")).toString(),
              QStringLiteral("undefined"));

    const qint64 renderer = view->pane()->renderProcessId();
    // Must hold before the kill: on POSIX a pid of 0 addresses the caller's whole process group,
    // which would take the test run down too.
    ASSERT_GT(renderer, 0);
    ::kill(pid_t(renderer), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pane()->showsNote(); }, kPageWaitMs));
    auto* reload = view->pane()->widget()->findChild<QPushButton*>(QStringLiteral("webPaneReload"));
    ASSERT_TRUE(reload);
    QTest::mouseClick(reload, Qt::LeftButton);
    // The note must go at the click itself, not when the page has come back, so there is no wait
    // here.
    EXPECT_FALSE(view->pane()->showsNote());
    // Early polls can meet a document that has no body yet; the first half turns that into false
    // instead of a script error.
    EXPECT_TRUE(waitForScript(*view->pane(), QStringLiteral("!!document.body && document.body.textContent === 'community'")));
    EXPECT_GT(view->pane()->renderProcessId(), 0);
    // A different process id shows that the page runs in a new renderer.
    EXPECT_NE(view->pane()->renderProcessId(), renderer);
}

// With no network to the directory (nothing listens at its address), the
// pane shows Kavio's own note instead of the engine's error page, and its
// Try Again loads the directory once it answers.
TEST_F(WebPagesTest, AnUnreachableDirectoryLeavesKaviosNoteWithTryAgain) {
    // Listening once with no port given lets the system pick a free one. Closing then leaves an
    // address that refuses connections but can be listened on again later.
    QTcpServer directory;
    ASSERT_TRUE(directory.listen(QHostAddress::LocalHost));
    const quint16 port = directory.serverPort();
    directory.close();  // refused from now on
    origins.rssCom = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    useOrigins();
    PodcastSubscriptionModel model([](QString, CancellationToken token) { return hang(token); });
    std::unique_ptr<PodcastRSSComDiscoveryView> view(PodcastRSSComDiscoveryView::make(context, model, {}, {}, nullptr));
    ASSERT_TRUE(view);
    view->resize(800, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pane()->showsNote(); }, kPageWaitMs));
    QWidget* paneWidget = view->pane()->widget();
    // The label and the button are found by object name, so renaming them in the pane breaks this
    // test.
    auto* note = paneWidget->findChild<QLabel*>(QStringLiteral("webPaneNote"));
    auto* retry = paneWidget->findChild<QPushButton*>(QStringLiteral("webPaneReload"));
    ASSERT_TRUE(note && retry);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), context.text(QStringLiteral("ios.web.directoryUnreachable")));
    EXPECT_EQ(retry->text(), context.text(QStringLiteral("ios.web.tryAgain")));

    // The directory answers again.
    ASSERT_TRUE(directory.listen(QHostAddress::LocalHost, port));
    // A minimal http server written out here, because the answer has to come from the port that
    // refused before.
    QObject::connect(&directory, &QTcpServer::newConnection, &directory, [&directory] {
        while (QTcpSocket* socket = directory.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // A request may arrive in several pieces. What has come so far is kept as a
                // property of the socket, so it goes away with the connection.
                const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                socket->setProperty("request", request);
                // The blank line ends the request's headers. The answered flag keeps data arriving
                // later from triggering a second response.
                if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                const QByteArray body = "<html><body>directory</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                // Qt sends what is still waiting to be written before it closes, so the response
                // isn't cut off.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_FALSE(view->pane()->showsNote());
    EXPECT_TRUE(waitForScript(*view->pane(), QStringLiteral("!!document.body && document.body.textContent === 'directory'")));
    // Checked again after the load, as a late failure report could have brought the note back.
    EXPECT_FALSE(view->pane()->showsNote());
}

TEST_F(WebPagesTest, AnAddressAndScriptsAskedOfAPaneBeforeItsPageExistsReachThePage) {
    // The library opens anew on its worker, and the page comes in steps:
    // what is asked meanwhile waits for the page.
    WebPaneLibrary::setLibraryPathForTesting(QString());
    server.on(QStringLiteral("/first"), html("<html><body>first</body></html>"));
    server.on(QStringLiteral("/second"), html("<html><body>second</body></html>"));
    WebPaneConfig config;
    config.startURL = QUrl(QStringLiteral("http://127.0.0.1:%1/first").arg(server.port()));
    // Every navigation is let through, so the outcome depends just on how the pane orders its
    // requests.
    config.acceptNavigation = [](const QUrl&, WebNavigationType, bool) { return true; };
    WebPane* pane = WebPaneLibrary::makePane(config, nullptr);
    ASSERT_TRUE(pane);
    // The pane was made without a parent, so the test owns the widget and deletes it at the end.
    std::unique_ptr<QWidget> widget(pane->widget());
    widget->resize(600, 400);
    widget->show();
    // The event loop has not run since makePane, so the page can't exist yet: the pane already
    // counts as loading but has no renderer. A wait placed before these two checks would spoil
    // them.
    EXPECT_TRUE(pane->isLoading());
    EXPECT_EQ(pane->renderProcessId(), 0);
    const QUrl second(QStringLiteral("http://127.0.0.1:%1/second").arg(server.port()));
    // Asked before the start page could load, so this address must replace '/first' and not be
    // overtaken by it.
    pane->load(second);
    bool ran = false;
    QVariant early;
    // Needs no document content, so it tests just that a script asked for this early is kept and
    // its callback is still called.
    pane->runJavaScript(QStringLiteral("6 * 7"), [&](const QVariant& value) {
        early = value;
        ran = true;
    });

    ASSERT_TRUE(waitLoaded(*pane));
    EXPECT_EQ(pane->url(), second);
    // The callback is waited for on its own, since a loaded page doesn't prove that the early
    // script has answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, kPageWaitMs));
    EXPECT_EQ(early.toInt(), 42);
    EXPECT_EQ(evaluate(*pane, QStringLiteral("document.body.textContent")).toString(), QStringLiteral("second"));
    EXPECT_GT(pane->renderProcessId(), 0);
}

}  // namespace
}  // namespace corvanel::test

// The podcast section: its source switch, the link pane and what a finished
// subscription does, on a scripted library and resolver.

#include "model/LocalizationManager.h"
#include "model/PlaylistIdentifier.h"
#include "model/ToastManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "ui/player/PodcastDiscoverySection.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// Drives the podcast section with real clicks and key presses and reads the outcome from its
// widgets, from UserDefaults and from the fixture's counters. Each test that builds a section
// first stores the source it should open on, since makeSection reads that setting from shared
// defaults. Subscriptions are coroutines on the event loop, so the tests wait with runUntil before
// judging a result. GatedTarget stands at the far end: it records each feed, can hold a
// subscription open while the busy state is checked, and counts the ones that came back so that
// teardown can wait for them.
QCoro::Task<bool> turn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    co_return true;
}

// Subscribing waits for `release`, then gives `result`.
class GatedTarget final : public PodcastSubscriptionTarget {
public:
    // Open by default, so a subscription finishes without waiting. A test that needs to see the
    // busy state closes it before subscribing.
    bool release = true;
    PodcastSubscribeResult result = PodcastSubscribeResult::success(2, 0);
    QUuid playlist = QUuid::createUuid();
    std::vector<QUrl> feeds;
    // Compared with feeds.size() in TearDown, so each recorded feed has to raise this exactly
    // once, cancelled or not.
    int ended = 0;  // subscriptions that came back

    // A plain function, not a coroutine: the feed is recorded during the call itself, before run()
    // can suspend. A test can therefore take a non-empty `feeds` as the sign that the subscription
    // has reached the target.
    QCoro::Task<PodcastSubscribeResult> subscribeToPodcast(QUrl feedURL, int, CancellationToken token) override {
        feeds.push_back(feedURL);
        return run(token);
    }
    std::optional<QUuid> subscribedPodcastPlaylistID(const QUrl&) override { return playlist; }

private:
    // Polls the gate, giving the event loop about a millisecond per pass so that clicks and
    // cancellation get through. Cancelling ends the loop just as opening the gate does, and
    // `result` is returned either way; ignoring a cancelled run's result is left to the caller.
    QCoro::Task<PodcastSubscribeResult> run(CancellationToken token) {
        while (!release && !token.isCancelled()) {
            QCoro::Task<bool> waiting = turn();
            co_await waiting;
        }
        // No suspension lies between this and the return, so a wait on `ended` can't be satisfied
        // while the coroutine still has to come back from a turn.
        ++ended;
        co_return result;
    }
};

// Takes its input by value because a coroutine keeps its own copy of such parameters, whereas a
// reference could dangle after a suspension.
QCoro::Task<QUrl> echo(QString input) {
    co_return QUrl(input.trimmed());
}

QCoro::Task<std::optional<QUuid>> madePlaylist(QUuid id) {
    co_return id;
}

// GoogleTest builds a new fixture for each test, so counters and lists start empty. The language,
// the defaults and the toast manager are shared by the whole process and have to be set or put
// back explicitly.
class PodcastDiscoverySectionTest : public ::testing::Test {
protected:
    GatedTarget target;
    int drawerSwitches = 0;
    // Empty means the pasteboard holds no text, which is different from holding an empty string.
    std::optional<QString> pasteboard;
    std::vector<QUrl> onlinePlaylists;
    QUuid onlinePlaylistID = QUuid::createUuid();

    void SetUp() override { LocalizationManager::shared().setLanguage(SupportedLanguage::english); }
    // A cancelled subscription still comes back to the target: before it goes.
    void TearDown() override { runUntil([&] { return target.ended == int(target.feeds.size()); }); }

    // The section gets a bare pointer to `target` and callbacks that capture the fixture. That
    // holds because the section is a local of the test body and is destroyed before the fixture's
    // members.
    std::unique_ptr<PodcastDiscoverySection> makeSection() {
        PodcastDiscoverySection::Dependencies d;
        d.resolveSource = [](QString input, CancellationToken) { return echo(input); };
        d.target = &target;
        d.showPlaylistSection = [this] { ++drawerSwitches; };
        d.pasteboardText = [this] { return pasteboard; };
        // The lambda does its recording as an ordinary call and hands the coroutine work to a free
        // function, so no coroutine frame depends on the lambda's captures.
        d.createOnlinePlaylist = [this](QUrl url) {
            onlinePlaylists.push_back(url);
            return madePlaylist(onlinePlaylistID);
        };
        auto section = std::make_unique<PodcastDiscoverySection>(AppContext::current(false), d);
        section->resize(420, 500);
        // Without this, isVisible() would be false for every child, and the checks on the error
        // line would mean nothing.
        section->show();
        return section;
    }
    static void store(const QString& source) {
        UserDefaults::standard().setValue(QString::fromLatin1(PodcastDiscoverySection::kSourceKey), source);
    }
};

TEST_F(PodcastDiscoverySectionTest, TheStoredSourceOpensItsPane) {
    store(QStringLiteral("link"));
    // This section is a temporary and is gone by the end of the statement, so the next store is
    // read by a fresh one.
    EXPECT_EQ(makeSection()->source(), PodcastDiscoverySource::link);
    store(QStringLiteral("somethingElse"));
    auto section = makeSection();
    // An unknown stored value falls back to Apple Podcasts.
    EXPECT_EQ(section->source(), PodcastDiscoverySource::applePodcasts);
    // Without the web pages the pane says so instead of failing.
    EXPECT_EQ(section->currentPane()->objectName(), QStringLiteral("webPaneNote"));
    QTest::mouseClick(section->findChild<QPushButton*>(QStringLiteral("source.rssCom")), Qt::LeftButton);
    EXPECT_EQ(section->source(), PodcastDiscoverySource::rssCom);
    EXPECT_EQ(UserDefaults::standard().value(QString::fromLatin1(PodcastDiscoverySection::kSourceKey)).toString(),
              QStringLiteral("rssCom"));
}

TEST_F(PodcastDiscoverySectionTest, TheButtonWantsTextAndNoRunningSubscription) {
    store(QStringLiteral("link"));
    auto section = makeSection();
    EXPECT_FALSE(section->subscribeButton()->isEnabled());
    QTest::keyClicks(section->linkField(), QStringLiteral("  "));
    EXPECT_FALSE(section->subscribeButton()->isEnabled());
    // Return doesn't pass through the disabled button, so blank input has to be refused on this
    // path as well.
    QTest::keyClick(section->linkField(), Qt::Key_Return);
    EXPECT_TRUE(target.feeds.empty());
    pasteboard = QStringLiteral("  https://feeds.example/show \n");
    QTest::mouseClick(section->findChild<QToolButton*>(QStringLiteral("pasteButton")), Qt::LeftButton);
    EXPECT_EQ(section->linkField()->text(), QStringLiteral("https://feeds.example/show"));
    EXPECT_TRUE(section->subscribeButton()->isEnabled());
    pasteboard.reset();  // no text on the pasteboard: nothing changes
    QTest::mouseClick(section->findChild<QToolButton*>(QStringLiteral("pasteButton")), Qt::LeftButton);
    EXPECT_EQ(section->linkField()->text(), QStringLiteral("https://feeds.example/show"));

    // Closing the gate holds the run in its busy state, so the following checks don't race against
    // its end.
    target.release = false;
    QTest::mouseClick(section->subscribeButton(), Qt::LeftButton);
    runUntil([&] { return !target.feeds.empty(); });
    EXPECT_TRUE(section->model().isSubscribing());
    EXPECT_FALSE(section->subscribeButton()->isEnabled());
    EXPECT_EQ(section->subscribeButton()->text(), QStringLiteral("Loading"));
    // A small spinner turns beside the word.
    EXPECT_TRUE(section->isShowingSpinner());
    EXPECT_FALSE(section->subscribeButton()->icon().isNull());
    EXPECT_FALSE(section->findChild<QPushButton*>(QStringLiteral("source.applePodcasts"))->isEnabled());
    // Switching the source cancels the run.
    section->setSource(PodcastDiscoverySource::applePodcasts);
    // Checked without turning the event loop: the model must stop counting as busy at once, even
    // though the target's coroutine is still waiting and only comes back during TearDown.
    EXPECT_FALSE(section->model().isSubscribing());
    EXPECT_FALSE(section->isShowingSpinner());
    EXPECT_EQ(drawerSwitches, 0);
}

TEST_F(PodcastDiscoverySectionTest, ASubscriptionSelectsThePlaylistAndShowsTheSection) {
    store(QStringLiteral("link"));
    auto section = makeSection();
    int updates = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("PlaylistDidUpdate"), &context,
                                                    [&](const Notification&) { ++updates; });
    section->linkField()->setText(QStringLiteral("https://feeds.example/show"));
    QTest::keyClick(section->linkField(), Qt::Key_Return);
    // Nothing waits after this, so the cleared field, the stored selection and the notification
    // must all be in place once the switch is seen.
    runUntil([&] { return drawerSwitches == 1; });
    EXPECT_TRUE(section->linkField()->text().isEmpty());
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("lastSelectedPlaylistID")).toString(),
              PlaylistIdentifier::custom(target.playlist).storageString());
    EXPECT_EQ(updates, 1);
}

// A feed that broke off partway subscribes with what came before the break;
// the person is told, in the interface language, with how many episodes
// were read. A whole feed raises no such note.
TEST_F(PodcastDiscoverySectionTest, ASubscriptionToAFeedThatBrokeOffSaysSo) {
    store(QStringLiteral("link"));
    for (const SupportedLanguage language :
         {SupportedLanguage::english, SupportedLanguage::german, SupportedLanguage::arabic}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        for (const std::optional<int> cut : {std::optional<int>(4), std::optional<int>()}) {
            // A fresh manager for each of the six runs, so a toast from an earlier one can't be
            // counted.
            ToastManager::setShared(std::make_unique<ToastManager>());
            // Reset by hand because the loop stays within one fixture; a leftover 1 would end the
            // next wait immediately.
            drawerSwitches = 0;
            target.result = PodcastSubscribeResult::success(4, 0, cut);
            auto section = makeSection();
            section->linkField()->setText(QStringLiteral("https://feeds.example/show"));
            QTest::keyClick(section->linkField(), Qt::Key_Return);
            runUntil([&] { return drawerSwitches == 1; });
            // A toast appears once the event loop turns.
            drainEvents();
            QStringList shown;
            for (const ToastItem& t : ToastManager::shared().toasts())
                shown << t.message;
            if (cut) {
                // The expected text comes from the same localized template, so this checks the
                // chosen message, the language and the number 4, not the wording.
                EXPECT_EQ(shown, QStringList{LocalizationManager::fillPlaceholders(
                                     LocalizationManager::shared().localizedString(QStringLiteral("ios.podcast.feedCut")),
                                     {QStringLiteral("4")})});
                EXPECT_EQ(ToastManager::shared().toasts().front().type, ToastType::warning);
            } else {
                EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
            }
        }
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    ToastManager::setShared(nullptr);
}

TEST_F(PodcastDiscoverySectionTest, OnlyTypedAddressErrorsShowInTheLinkPane) {
    store(QStringLiteral("link"));
    auto section = makeSection();
    target.result = PodcastSubscribeResult::empty();
    section->linkField()->setText(QStringLiteral("https://feeds.example/empty"));
    QTest::keyClick(section->linkField(), Qt::Key_Return);
    runUntil([&] { return !section->model().isSubscribing(); });
    EXPECT_TRUE(section->errorLine()->isVisible());
    EXPECT_EQ(section->errorLine()->text(), QStringLiteral("This podcast feed has no playable episodes"));
    EXPECT_EQ(PodcastErrorLine::symbolName(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(section->errorLine()->shownLines().join(u' '), QStringLiteral("This podcast feed has no playable episodes"));
    // The warning symbol is drawn in the error colour before the text.
    const QImage drawn = section->errorLine()->grab().toImage();
    int red = 0;
    // Scans only the symbol's square at the left edge, and no further down than the image reaches,
    // since pixelColor needs valid coordinates.
    for (int y = 0; y < std::min(drawn.height(), PodcastErrorLine::kSymbolSize); ++y)
        for (int x = 0; x < PodcastErrorLine::kSymbolSize; ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Counts mostly opaque, clearly red pixels: (220, 60, 50) passes, while white or grey
            // text fails on its green value.
            red += c.alpha() > 128 && c.red() > 150 && c.green() < 120 ? 1 : 0;
        }
    EXPECT_GT(red, 5);
    // An error of a web pane carries its page token.
    section->model().subscribe(QStringLiteral("https://feeds.example/empty"), QStringLiteral("podcast:1"), target, {});
    runUntil([&] { return !section->model().isSubscribing(); });
    EXPECT_TRUE(section->model().errorMessage(QStringLiteral("podcast:1")));
    // The line was visible for the typed address, so the web pane's error must also have taken it
    // away.
    EXPECT_FALSE(section->errorLine()->isVisible());
}

TEST_F(PodcastDiscoverySectionTest, TheErrorLineWrapsToAtMostThreeLines) {
    PodcastErrorLine line;
    line.resize(240, 100);
    const struct {
        QString text;
        int lines;
    } cases[] = {
        {QStringLiteral("Enter a valid podcast URL."), 1},
        {QStringLiteral("The podcast source could not be loaded: server error"), 2},
        {QString(QStringLiteral("The podcast service returned an invalid response. ")).repeated(6), 3},
    };
    // Each height must exceed the one before, so the cases have to stay ordered by line count: 1,
    // 2, 3.
    int lastHeight = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        line.setText(c.text);
        const QStringList shown = line.shownLines();
        EXPECT_EQ(shown.size(), c.lines);
        if (c.lines < 3)
            EXPECT_EQ(shown.join(u' ').simplified(), c.text.simplified());
        else
            EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << "the third line is cut at its tail";
        // As tall as its lines.
        EXPECT_GT(line.heightForWidth(240), lastHeight);
        lastHeight = line.heightForWidth(240);
        // The accessible name keeps the whole text even where the drawn third line is cut.
        EXPECT_EQ(line.accessibleName(), c.text);
    }
}

TEST_F(PodcastDiscoverySectionTest, AnM3ULinkBecomesAnOnlinePlaylist) {
    // Surrounding blanks, letter case and a query don't matter, but the path must end in an M3U
    // extension and the scheme must be a web one, so the local file is refused.
    EXPECT_TRUE(PodcastDiscoverySection::onlinePlaylistLink(QStringLiteral(" https://tv.example/list.M3U8 ")));
    EXPECT_TRUE(PodcastDiscoverySection::onlinePlaylistLink(QStringLiteral("http://tv.example/a.m3u?x=1")));
    EXPECT_FALSE(PodcastDiscoverySection::onlinePlaylistLink(QStringLiteral("https://tv.example/feed.xml")));
    EXPECT_FALSE(PodcastDiscoverySection::onlinePlaylistLink(QStringLiteral("file:///tmp/a.m3u")));
    store(QStringLiteral("link"));
    auto section = makeSection();
    section->linkField()->setText(QStringLiteral("https://tv.example/list.m3u"));
    QTest::keyClick(section->linkField(), Qt::Key_Return);
    runUntil([&] { return drawerSwitches == 1; });
    ASSERT_EQ(onlinePlaylists.size(), 1u);
    // The link goes to createOnlinePlaylist alone; the podcast target is never asked.
    EXPECT_TRUE(target.feeds.empty());
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("lastSelectedPlaylistID")).toString(),
              PlaylistIdentifier::custom(onlinePlaylistID).storageString());
}

}  // namespace
}  // namespace corvanel::test

/*
 * Tests the services around the main window: the status symbol, the icon drawn from artwork, and
 * the way files opened from outside reach playback. Such files travel from arguments to URLs,
 * through a socket message to the instance already running, and then through
 * ExternalMediaPlaybackCoordinator, which filters them, has them imported and starts playback; its
 * result becomes toasts. The coordinator runs first with a fake importer, for counts and order,
 * then with the real library on a temporary store, for the reason given for each refused item.
 * Tests that read toasts install their own shared ToastManager and remove it afterwards.
 */
#include "app/ExternalMediaPlaybackCoordinator.h"
#include "app/SingleInstance.h"
#include "app/StatusBarManager.h"
#include "app/WindowIconManager.h"
#include "library/LibraryManager.h"
#include "library/LibraryImporter.h"
#include "model/StoreStack.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace corvanel {
namespace {

using namespace Qt::StringLiterals;

TEST(StatusBarManager, SymbolFollowsTheTrackAndState) {
    struct Case {
        bool track;
        PlaybackState state;
        const char* symbol;
    };
    // Play and pause symbols need both a track and the matching state. The last row shows that the
    // track counts first: playing without one still gives the note.
    const Case cases[] = {{true, PlaybackState::playing(), "play.fill"},
                          {true, PlaybackState::paused(), "pause.fill"},
                          {true, PlaybackState::stopped(), "music.note"},
                          {true, PlaybackState::loading(), "music.note"},
                          {true, PlaybackState::idle(), "music.note"},
                          {false, PlaybackState::playing(), "music.note"}};
    for (const Case& c : cases)
        EXPECT_EQ(StatusBarManager::symbolFor(c.track, c.state), QLatin1String(c.symbol));
    StatusBarManager manager;
    manager.updateStatusItemIcon(true, PlaybackState::playing());  // no item: only remembered
    EXPECT_EQ(manager.currentSymbol(), QStringLiteral("play.fill"));
    manager.togglePopover();  // without an item nothing happens
    EXPECT_FALSE(manager.isPopoverShown());
}

TEST(WindowIconManager, ABurstOfRequestsDrawsTheLastOneOnce) {
    test::FakeClock clock;
    WindowIconManager dock;
    QImage red(100, 50, QImage::Format_RGB32), blue(100, 50, QImage::Format_RGB32), green(50, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    green.fill(Qt::green);
    QIcon last;
    QObject::connect(&dock, &WindowIconManager::iconApplied, [&](const QIcon& icon) { last = icon; });
    // The requests stand 0.1 s apart and 0.2 s of quiet follows the last one. Each new request
    // replaces the waiting one, so red and blue are never drawn and the count below is 1.
    dock.scheduleIconUpdate(red);
    clock.advance(0.1);
    dock.scheduleIconUpdate(blue);
    clock.advance(0.1);
    dock.scheduleIconUpdate(green);
    clock.advance(0.2);
    QApplication::processEvents();
    EXPECT_EQ(dock.applyCount(), 1);
    ASSERT_TRUE(dock.showsArtwork());
    const QImage tile = last.pixmap(500, 500).toImage();
    // Red and blue both have a green part of 0, so 255 here can only come from the third image.
    EXPECT_EQ(tile.pixelColor(250, 100).green(), 255);  // the green artwork fills the rounded square
    EXPECT_EQ(tile.pixelColor(5, 5).alpha(), 0);         // outside the square: transparent
    // Reset once; a second reset draws nothing.
    dock.scheduleIconUpdate(std::nullopt);
    clock.advance(0.2);
    QApplication::processEvents();
    dock.scheduleIconUpdate(std::nullopt);
    clock.advance(0.2);
    QApplication::processEvents();
    // One drawing for the artwork and one for the first reset make 2. The second reset finds no
    // artwork shown and adds nothing.
    EXPECT_EQ(dock.applyCount(), 2);
    EXPECT_FALSE(dock.showsArtwork());
}

TEST(SingleInstance, MessagesKeepOnlyLocalFiles) {
    // Five arguments give four URLs: the option is dropped, a relative name is joined to the
    // working folder passed last, and a folder is kept, because sorting out folders is left to the
    // coordinator.
    const QList<QUrl> urls = SingleInstance::urlsFromArguments(
        {QStringLiteral("a.flac"), QStringLiteral("/music/b c.mp3"), QStringLiteral("file:///x/y.wav"),
         QStringLiteral("--verbose"), QStringLiteral("dir/")},
        QStringLiteral("/home/u"));
    ASSERT_EQ(urls.size(), 4);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(QStringLiteral("/home/u/a.flac")));
    EXPECT_EQ(urls[1].toLocalFile(), QStringLiteral("/music/b c.mp3"));
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(urls)), urls);
    // An empty list is a valid message and decodes to an empty list, which differs from the empty
    // optional that stands for a refused message.
    EXPECT_EQ(SingleInstance::decode(SingleInstance::encode({})), QList<QUrl>());

    // A message is a header line, one entry per line and an empty line as its end. Unusable
    // entries are skipped without refusing the rest: the web address, the relative path and the
    // file URL naming a host go, so two of five remain.
    const auto mixed = SingleInstance::decode(
        "KAVIO/1\nhttp://evil/x.mp3\n/abs/ok.flac\nrelative.mp3\nfile://host/share/a.mp3\nfile:///fine.mp3\n\n");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(*mixed, (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/abs/ok.flac")),
                                   QUrl(QStringLiteral("file:///fine.mp3"))}));
    EXPECT_FALSE(SingleInstance::decode("garbage"));
    EXPECT_FALSE(SingleInstance::decode("KAVIO/1\n/a.mp3\n"));  // unfinished
    QByteArray many = "KAVIO/1\n";
    // Here every entry is valid and the message is complete, yet 10001 entries are refused. At 7
    // bytes each this is only about 70 KB, far less than the single 2 MiB line tried next.
    for (int i = 0; i < 10001; ++i)
        many += "/a.mp3\n";
    many += "\n";
    EXPECT_FALSE(SingleInstance::decode(many));
    EXPECT_FALSE(SingleInstance::decode("KAVIO/1\n" + QByteArray(2 << 20, 'a') + "\n\n"));
}

TEST(SingleInstance, ASecondStartHandsItsFilesToTheFirst) {
    QTemporaryDir runtime;
    // A runtime folder of its own keeps the test apart from an instance the user may have running.
    // It must be set before the first call that looks for the socket.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_FALSE(SingleInstance::handOverToRunningInstance({}));  // nobody listens yet
    SingleInstance server;
    ASSERT_TRUE(server.listen());
    QList<QUrl> received;
    int deliveries = 0;
    QObject::connect(&server, &SingleInstance::filesReceived, [&](const QList<QUrl>& urls) {
        received = urls;
        ++deliveries;
    });
    const QList<QUrl> sent{QUrl::fromLocalFile(QStringLiteral("/m/a.flac")), QUrl::fromLocalFile(QStringLiteral("/m/dir"))};
    bool acknowledged = false;
    // The hand-over waits for an answer that the server gives from this thread's event loop, so it
    // has to run on another thread. The flag it writes is read only after join(), which makes the
    // plain bool sufficient.
    std::thread client([&] { acknowledged = SingleInstance::handOverToRunningInstance(sent); });
    while (deliveries == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Delivery can come before the client has its answer. These extra rounds let the server finish
    // the exchange, because join() blocks this thread and with it the event loop.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(received, sent);

    // A silent peer is dropped after its time and delivers nothing.
    QLocalSocket silent;
    silent.connectToServer(SingleInstance::socketPath());
    ASSERT_TRUE(silent.waitForConnected(1000));
    // The closing empty line is left out, so the message stays unfinished and the server has to
    // end the connection itself. The delivery count then still stands at 1, from the real
    // hand-over.
    silent.write("KAVIO/1\n/a.mp3\n");
    silent.flush();
    EXPECT_TRUE(test::runEventsUntil([&] { return silent.state() != QLocalSocket::ConnectedState; }));
    EXPECT_EQ(deliveries, 1);
    qunsetenv("XDG_RUNTIME_DIR");
}

// Gives each test a temporary folder that is removed with the fixture. The files hold a single "x"
// under a media name, which is enough for the coordinator's filter because it does not look at the
// content.
class CoordinatorTest : public ::testing::Test {
protected:
    QString file(const QString& name) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(CoordinatorTest, FilterKeepsSupportedRegularFilesOnce) {
    const QString a = file(QStringLiteral("a.flac"));
    const QString upper = file(QStringLiteral("B.MP3"));
    file(QStringLiteral("notes.txt"));
    QDir().mkpath(dir.path() + QStringLiteral("/folder.mp3"));
    const QString fifo = dir.path() + QStringLiteral("/pipe.mp3");
    // A pipe has a media suffix but is not a regular file. Opening one for reading can block until
    // somebody writes to it, so the filter has to drop it beforehand.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.path() + QStringLiteral("/link.flac");
    QFile::link(a, link);
    const QList<QUrl> urls{QUrl::fromLocalFile(a),
                           QUrl::fromLocalFile(upper),
                           QUrl::fromLocalFile(dir.path() + QStringLiteral("/notes.txt")),
                           QUrl::fromLocalFile(dir.path() + QStringLiteral("/folder.mp3")),
                           QUrl::fromLocalFile(fifo),
                           QUrl(QStringLiteral("https://example.com/a.mp3")),
                           QUrl::fromLocalFile(dir.path() + QStringLiteral("/./a.flac")),
                           QUrl::fromLocalFile(link),
                           QUrl::fromLocalFile(dir.path() + QStringLiteral("/missing.mp3"))};
    // Two of nine URLs remain. The same a.flac comes three times, directly, through "/./" and
    // through the link, and is kept once under its first path. B.MP3 shows that the case of the
    // suffix does not matter, while folder.mp3 shows that the suffix alone is not enough.
    EXPECT_EQ(ExternalMediaPlaybackCoordinator::supportedMediaURLs(urls),
              (QList<QUrl>{QUrl::fromLocalFile(a), QUrl::fromLocalFile(upper)}));
}

// The tracks carry no data, as the tests using them look only at how many there are or whether
// playback started.
std::vector<std::shared_ptr<Track>> fakeTracks(int n) {
    std::vector<std::shared_ptr<Track>> tracks;
    for (int i = 0; i < n; ++i)
        tracks.push_back(std::make_shared<Track>());
    return tracks;
}

TEST_F(CoordinatorTest, HandOverOutcomes) {
    const QString a = file(QStringLiteral("a.flac"));
    const QString b = file(QStringLiteral("b.mp3"));
    int started = 0;
    ExternalMediaPlaybackCoordinator coordinator(
        {},
        [](QList<QUrl> urls) -> QCoro::Task<std::vector<std::shared_ptr<Track>>> {
            co_return fakeTracks(int(urls.size()));
        },
        [&](const std::vector<std::shared_ptr<Track>>&) { ++started; });
    auto run = [&](QList<QUrl> urls) {
        QCoro::Task<ExternalMediaOpenResult> task = coordinator.handleOpenedURLs(std::move(urls));
        return *test::finish(std::move(task)).value;
    };
    // Two files and one folder give 2 played and 1 ignored. The playback callback runs once for
    // the whole batch, not once per track.
    const auto played = run({QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(b)});
    EXPECT_EQ(played.kind, ExternalMediaOpenResult::Kind::played);
    EXPECT_EQ(played.playedCount, 2);
    EXPECT_EQ(played.ignoredCount, 1);
    EXPECT_EQ(started, 1);
    const auto none = run({QUrl::fromLocalFile(dir.path())});
    EXPECT_EQ(none.kind, ExternalMediaOpenResult::Kind::noSupportedMedia);
    EXPECT_EQ(none.unsupportedCount, 1);
    // Still 1 from the earlier run: with nothing supported, playback is not started at all.
    EXPECT_EQ(started, 1);
}

TEST_F(CoordinatorTest, OnlyTheNewestOverlappingHandOverPlaysAndPlaybackWaitsForTheRestore) {
    const QString a = file(QStringLiteral("a.flac"));
    const QString b = file(QStringLiteral("b.flac"));
    QList<QString> playedPaths;
    bool restored = false;
    QObject gate;
    ExternalMediaPlaybackCoordinator coordinator(
        {},
        [](QList<QUrl> urls) -> QCoro::Task<std::vector<std::shared_ptr<Track>>> {
            // The first import is slower than the second.
            QTimer timer;
            // The first import ends after about 200 ms and the second after about 20 ms, so the
            // older hand-over finishes its import last and would replace the newer music if it
            // were allowed to play.
            timer.start(urls.first().fileName() == QLatin1String("a.flac") ? 200 : 20);
            co_await timer;
            co_return fakeTracks(1);
        },
        [&](const std::vector<std::shared_ptr<Track>>&) { playedPaths << (restored ? "after" : "before"); });
    // The gate looks at the flag every 10 ms. Awaiting a timer instead of blocking keeps the event
    // loop running, which the imports and the timer that sets the flag depend on.
    coordinator.setPlaybackGate([&]() -> QCoro::Task<> {
        while (!restored) {
            QTimer timer;
            timer.start(10);
            co_await timer;
        }
    });
    // A QCoro task starts running when it is created, so both hand-overs are under way before
    // either result is awaited.
    QCoro::Task<ExternalMediaOpenResult> first = coordinator.handleOpenedURLs({QUrl::fromLocalFile(a)});
    QCoro::Task<ExternalMediaOpenResult> second = coordinator.handleOpenedURLs({QUrl::fromLocalFile(b)});
    // At 400 ms both imports are over. The second has then been waiting at the gate since about 20
    // ms, and its entry must read "after", since "before" would mean that playback did not wait.
    QTimer::singleShot(400, [&] { restored = true; });
    const auto secondResult = *test::finish(std::move(second)).value;
    const auto firstResult = *test::finish(std::move(first)).value;
    EXPECT_EQ(secondResult.kind, ExternalMediaOpenResult::Kind::played);
    EXPECT_EQ(firstResult.kind, ExternalMediaOpenResult::Kind::superseded);
    EXPECT_EQ(playedPaths, QList<QString>{QStringLiteral("after")});
}

QStringList toastMessages() {
    // Pending events are handled first, so that work queued by the calls before is included in the
    // list.
    QApplication::processEvents();
    QStringList messages;
    for (const ToastItem& t : ToastManager::shared().toasts())
        messages << t.message;
    return messages;
}

TEST(ExternalMediaToasts, TextsForEachOutcome) {
    // A fresh manager starts without toasts, so the list compared below holds only what this test
    // causes.
    ToastManager::setShared(std::make_unique<ToastManager>());
    using Reason = RejectedMediaItem::Reason;
    ExternalMediaOpenResult playedWithRest = ExternalMediaOpenResult::played(1, 2, QStringLiteral("a"));
    // Rejected items with a reason get a toast each, after the one for playback; the ignored count
    // of 2 adds no further text.
    playedWithRest.rejected = {{QStringLiteral("gone.mp3"), Reason::notFound}, {QStringLiteral("Music"), Reason::folder}};
    showExternalMediaToasts(playedWithRest);
    showExternalMediaToasts(ExternalMediaOpenResult::played(3, 0));
    // Three of the five rejected items are named and the remaining 5 - 3 = 2 are summed up in one
    // line, which keeps a large hand-over from flooding the window.
    ExternalMediaOpenResult many = ExternalMediaOpenResult::noSupportedMedia(5);
    for (int i = 1; i <= 5; ++i)
        many.rejected << RejectedMediaItem{QStringLiteral("n%1.txt").arg(i), Reason::notMedia};
    showExternalMediaToasts(many);
    // No single items are recorded here, so the general text is shown instead of names.
    showExternalMediaToasts(ExternalMediaOpenResult::noSupportedMedia(2));
    showExternalMediaToasts(ExternalMediaOpenResult::importFailed(1, 0));
    // A superseded hand-over adds nothing to the list, because the newer one reports for itself.
    showExternalMediaToasts(ExternalMediaOpenResult::superseded());
    EXPECT_EQ(toastMessages(),
              (QStringList{u"Playing a"_s, u"“gone.mp3” was not found"_s,
                           u"“Music” is a folder: use Import Folder to add it"_s, u"Playing 3 media files"_s,
                           u"“n1.txt” is not a media file Kavio can play"_s,
                           u"“n2.txt” is not a media file Kavio can play"_s,
                           u"“n3.txt” is not a media file Kavio can play"_s, u"2 more items were not opened"_s,
                           u"No supported media files found"_s, u"Failed to open media files"_s}));
    // A name too long for a toast keeps its start and its extension.
    const QString longName = QString(80, QLatin1Char('x')) + QStringLiteral(".mp3");
    // The name has 84 characters, yet the whole toast must stay below 80. An x on both sides of
    // the ellipsis shows that the cut lies inside the name, and the closing quote right after
    // ".mp3" that the extension is complete.
    const QString text = rejectedMediaToastText({longName, Reason::notFound});
    EXPECT_LT(text.size(), 80);
    EXPECT_TRUE(text.contains(QStringLiteral("x…x"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(".mp3”"))) << text.toStdString();
    ToastManager::setShared(nullptr);
}

// Files handed over from outside, imported by the library on a real store:
// each item that does not play is named with its own reason.
class ExternalOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        // The library gets a plain pointer to the store and does not own it, so the store is
        // created first here and destroyed last in TearDown().
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        ToastManager::setShared(std::make_unique<ToastManager>());
    }
    void TearDown() override {
        ToastManager::setShared(nullptr);
        library.reset();
        stack.reset();
    }
    // Writes a real MP3 that the importer can read, unlike textFile(), whose content is plain text
    // whatever its name says.
    QString media(const QString& name) {
        const QString path = dir.path() + QStringLiteral("/media/") + name;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(test::writeMediaFixture(path, test::MediaFixture::mp3, 0.5));
        return path;
    }
    QString textFile(const QString& name) {
        const QString path = dir.path() + QStringLiteral("/media/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a shopping list, not a song\n");
        return path;
    }
    // Hands the paths over as the command line would and returns the toasts.
    QStringList open(const QStringList& paths, std::vector<std::shared_ptr<Track>>* played = nullptr) {
        // The coordinator and its callbacks live only in this call, so the task is brought to its
        // end by test::finish before they go out of scope.
        ExternalMediaPlaybackCoordinator coordinator(
            {}, [this](QList<QUrl> urls) { return library->importer().importOpenedFiles(std::move(urls)); },
            [played](const std::vector<std::shared_ptr<Track>>& tracks) {
                if (played)
                    *played = tracks;
            });
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        QCoro::Task<ExternalMediaOpenResult> task = coordinator.handleOpenedURLs(urls);
        showExternalMediaToasts(*test::finish(std::move(task)).value);
        return toastMessages();
    }
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
};

TEST_F(ExternalOpenTest, EachItemThatDoesNotOpenIsNamedWithItsReason) {
    // The folder holds real songs, so its refusal comes from being a folder and not from a lack of
    // media inside.
    for (const char* song : {"Album/one.mp3", "Album/two.mp3", "Album/three.mp3"})
        media(QString::fromLatin1(song));
    const QString album = dir.path() + QStringLiteral("/media/Album");
    const QString missing = dir.path() + QStringLiteral("/media/gone.mp3");
    // This name passes the coordinator's filter, so the refusal must come from a later step that
    // reads the content. notes.txt already fails by its suffix, yet both get the same text.
    const QString fake = textFile(QStringLiteral("fake.mp3"));
    const QString notes = textFile(QStringLiteral("notes.txt"));
    const struct {
        QStringList paths;
        QStringList toasts;
    } cases[] = {
        {{album}, {u"“Album” is a folder: use Import Folder to add it"_s}},
        {{missing}, {u"“gone.mp3” was not found"_s}},
        {{fake}, {u"“fake.mp3” is not a media file Kavio can play"_s}},
        {{notes}, {u"“notes.txt” is not a media file Kavio can play"_s}},
        {{fake, missing, album},
         {u"“fake.mp3” is not a media file Kavio can play"_s, u"“gone.mp3” was not found"_s,
          u"“Album” is a folder: use Import Folder to add it"_s}},
    };
    // In the last case the toasts keep the order of the hand-over, although the three items are
    // refused for different reasons.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.join(u',').toStdString());
        // Replaces the manager for every case, since toasts left by the case before would
        // otherwise appear in the comparison.
        ToastManager::setShared(std::make_unique<ToastManager>());
        std::vector<std::shared_ptr<Track>> played;
        EXPECT_EQ(open(c.paths, &played), c.toasts);
        EXPECT_TRUE(played.empty());
        for (const ToastItem& t : ToastManager::shared().toasts())
            EXPECT_EQ(t.type, ToastType::error);
    }
}

TEST_F(ExternalOpenTest, ASongPlaysAndTheOthersAreNamed) {
    const QString song = media(QStringLiteral("Song One.mp3"));
    const QString fake = textFile(QStringLiteral("fake.mp3"));
    std::vector<std::shared_ptr<Track>> played;
    // The song is handed over twice but plays once, and the repeated entry is neither counted as a
    // second track nor reported as refused.
    EXPECT_EQ(open({song, fake, song}, &played),
              (QStringList{u"Playing Song One"_s, u"“fake.mp3” is not a media file Kavio can play"_s}));
    ASSERT_EQ(played.size(), 1u);
}

}  // namespace
}  // namespace corvanel

// The DJ services as state: values and their equality, the player's queue
// length, teardown on the main thread and what teardown ends.

#include "dj/CloudDJPlanner.h"
#include "dj/DJAgentCLIBridgeServer.h"
#include "dj/DJAgentCLIHandler.h"
#include "dj/DJAgentViewModel.h"
#include "dj/DJCloudIntentResolver.h"
#include "dj/DJEpisodeStore.h"
#include "dj/DJIntentResolver.h"
#include "dj/DJListeningLogEntry.h"
#include "dj/DJNarrationEngine.h"
#include "dj/DJNarrationLine.h"
#include "dj/DJPlanner.h"
#include "dj/DJSessionController.h"
#include "dj/DJSessionExecutorPlayer.h"
#include "dj/DJSongUnderstandingCache.h"
#include "dj/DJStudioSignals.h"
#include "dj/CalendarBusyProviding.h"
#include "dj/ContextSources.h"
#include "dj/TasteFileWatch.h"
#include "dj/TasteStore.h"
#include "dj/MainThreadShared.h"
#include "dj/WeatherProviding.h"
#include "dj/PlayerCommandExecutor.h"
#include "player/PlayerFixture.h"
#include "platform/dispatch/CancellationError.h"
#include "support/AwaitTask.h"
#include "support/TempXdg.h"
#include "library/LibraryTrackList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace corvanel {
namespace {

using test::drainEvents;
using test::runEventsUntil;

// Each value is checked one field at a time: take a copy, change a single field and expect the two
// to differ, then expect an untouched copy to be equal. A comparison that left out the changed
// field would fail here.
TEST(DJValues, ConfirmationsTurnsLinesAndLogEntries) {
    using VM = DJAgentViewModel;
    const DJSessionConfig config{DJIntent::reset, QStringLiteral("p"), 2, 4};
    // StopSession holds no data of its own in this test, so two separately built ones must be
    // equal. The last of these checks covers the other side: different alternatives differ
    // whatever they hold.
    EXPECT_EQ(VM::PendingConfirmation(VM::StopSession{}), VM::PendingConfirmation(VM::StopSession{}));
    EXPECT_NE(VM::PendingConfirmation(VM::SwitchScene{DJIntent::reset, QStringLiteral("a")}),
              VM::PendingConfirmation(VM::SwitchScene{DJIntent::reset, QStringLiteral("b")}));
    EXPECT_EQ(VM::PendingConfirmation(VM::ContinueLastEpisode{config}),
              VM::PendingConfirmation(VM::ContinueLastEpisode{config}));
    auto other = config;
    // 5 is neither of the numbers config was built with, so this one field alone must make the two
    // confirmations unequal. The comparison has to reach into the nested config.
    other.topUpBatch = 5;
    EXPECT_NE(VM::PendingConfirmation(VM::ContinueLastEpisode{config}),
              VM::PendingConfirmation(VM::ContinueLastEpisode{other}));
    EXPECT_NE(VM::PendingConfirmation(VM::StopSession{}), VM::PendingConfirmation(VM::ContinueLastEpisode{config}));

    // One time is used for both the turn and the line below, so a difference in time can never be
    // what makes two values unequal.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DJTurn turn{QUuid::createUuid(), DJTurn::Speaker::kavio, QStringLiteral("hi"), now, false};
    auto emphasised = turn;
    emphasised.highlight = true;
    EXPECT_NE(turn, emphasised);
    EXPECT_EQ(turn, DJTurn(turn));

    DJNarrationLine line{QUuid::createUuid(), QStringLiteral("next up"), DJNarrationLine::Importance::normal, now,
                         std::nullopt};
    auto related = line;
    related.relatedTrackID = QUuid::createUuid();
    EXPECT_NE(line, related);
    EXPECT_EQ(line, DJNarrationLine(line));

    DJListeningLogEntry entry{QUuid::createUuid(), std::nullopt, QStringLiteral("A"), DJListeningOutcome::skipped};
    auto completed = entry;
    completed.outcome = DJListeningOutcome::completed;
    EXPECT_NE(entry, completed);
    auto genre = entry;
    genre.genre = QString();
    EXPECT_NE(entry, genre);
    EXPECT_EQ(entry, DJListeningLogEntry(entry));
}

// Counts the signals against the calls: a setter signals when the value really changes and stays
// silent when it is given what it already holds.
TEST(DJValues, ViewModelPublishesEachChange) {
    DJAgentViewModel vm(DJAgentViewModel::Services{}, DJIntent::lateNight);
    EXPECT_EQ(vm.selectedIntent(), DJIntent::lateNight);
    int prompts = 0, turns = 0, errors = 0, confirmations = 0;
    QObject::connect(&vm, &DJAgentViewModel::promptChanged, [&] { ++prompts; });
    QObject::connect(&vm, &DJAgentViewModel::turnsChanged, [&] { ++turns; });
    QObject::connect(&vm, &DJAgentViewModel::errorMessageChanged, [&] { ++errors; });
    QObject::connect(&vm, &DJAgentViewModel::pendingConfirmationChanged, [&] { ++confirmations; });
    vm.setPrompt(QStringLiteral("jazz"));
    // The same text a second time is no change, so the prompt count stays at 1.
    vm.setPrompt(QStringLiteral("jazz"));
    vm.setTurns({DJTurn{QUuid::createUuid(), DJTurn::Speaker::you, QStringLiteral("jazz"), {}, false}});
    vm.setErrorMessage(QStringLiteral("x"));
    // Clearing a message is a change too: setting it and clearing it give the two signals expected
    // below.
    vm.setErrorMessage(std::nullopt);
    vm.setPendingConfirmation(DJAgentViewModel::StopSession{});
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(confirmations, 1);
    // Reads the prompt by name through Qt's meta-object system. A renamed property would still
    // compile here but give an empty string and fail.
    EXPECT_EQ(vm.property("prompt").toString(), QStringLiteral("jazz"));
}

TEST(DJTeardown, ViewModelCancelsItsCloudResolution) {
    // The test keeps its own handle to the task, so it can still ask about the cancel after the
    // view model is gone.
    DJTaskHandle handle;
    {
        DJAgentViewModel vm(DJAgentViewModel::Services{});
        vm.setPendingCloudResolution(handle);
        // Not cancelled while the view model lives, which leaves the end of the scope as the cause
        // of the cancel seen afterwards.
        EXPECT_FALSE(handle.isCancelled());
    }
    EXPECT_TRUE(handle.isCancelled());
}

// The last reference is dropped on a worker, yet the object must be destroyed on the main thread.
// The release only hands the object over; the destruction happens once the main thread's events
// run.
TEST(DJTeardown, SessionReleasedOnAWorkerIsDestroyedOnTheMainThread) {
    auto narration = makeMainThreadShared<DJNarrationEngine>();
    DJSessionController::Dependencies deps;
    // A plain pointer: the test's shared pointer stays the owner, and the session must not delete
    // the narrator.
    deps.narration = narration.get();
    auto session = makeMainThreadShared<DJSessionController>(std::move(deps));
    DJTaskHandle brief;
    session->narration().setPendingBriefDelivery(brief);
    EXPECT_EQ(session->narration().engine(), narration.get());
    QThread* destroyedOn = nullptr;
    // Without a context object the lambda runs directly in whichever thread emits destroyed, so
    // currentThread() names the thread that ran the destructor.
    QObject::connect(session.get(), &QObject::destroyed, [&] { destroyedOn = QThread::currentThread(); });
    // The move leaves nothing in this test's session variable, so the worker holds the reference
    // and its reset() is the release under test. The lambda is mutable because reset() changes the
    // captured pointer.
    std::thread worker([s = std::move(session)]() mutable { s.reset(); });
    worker.join();
    EXPECT_EQ(destroyedOn, nullptr);  // handed over, not run on the worker
    ASSERT_TRUE(runEventsUntil([&] { return destroyedOn != nullptr; }));
    EXPECT_EQ(destroyedOn, QThread::currentThread());
    EXPECT_TRUE(brief.isCancelled());  // a paid brief does not run on
    // The narrator was not owned: it lives on.
    EXPECT_TRUE(narration->isEnabled());
}

TEST(DJTeardown, AllMainThreadClassesGoOnTheMainThread) {
    std::vector<QObject*> objects;
    std::vector<std::shared_ptr<QObject>> owned;
    // The conversion to shared_ptr<QObject> keeps the deleter made with each object, so releasing
    // through the base type still follows the main thread rule.
    owned.push_back(makeMainThreadShared<DJNarrationEngine>());
    owned.push_back(makeMainThreadShared<DJEpisodeStore>(QStringLiteral("/nonexistent")));
    owned.push_back(makeMainThreadShared<TasteStore>(QStringLiteral("/nonexistent")));
    owned.push_back(makeMainThreadShared<DJStudioSignals>());
    owned.push_back(makeMainThreadShared<ContextSources>(nullptr, nullptr, nullptr, nullptr));
    owned.push_back(makeMainThreadShared<DJAgentViewModel>(DJAgentViewModel::Services{}));
    // Adds 1 for an object destroyed on the main thread and 0 for one destroyed elsewhere. Six
    // objects must give 6; a single one destroyed on the worker would leave it at 5 and the wait
    // below would fail.
    int onMain = 0;
    for (auto& o : owned)
        QObject::connect(o.get(), &QObject::destroyed, [&] { onMain += QThread::currentThread() == qApp->thread(); });
    std::thread worker([list = std::move(owned)]() mutable { list.clear(); });
    worker.join();
    ASSERT_TRUE(runEventsUntil([&] { return onMain == 6; }));
}

class DJPlayerTest : public test::PlayerFixture {};

TEST_F(DJPlayerTest, QueuedTrackCountIsThePlayersQueue) {
    auto executor = std::make_shared<PlayerCommandExecutor>(player.get(), library.get());
    DJSessionExecutorPlayer sessionPlayer(executor, player.get());
    EXPECT_EQ(sessionPlayer.queuedTrackCount(), 0);
    auto list = tracks(3);
    // The queue is set on the player directly, behind the session player's back. The count of 3
    // shows that it is read from the player and not kept from earlier enqueue calls.
    player->setQueue(list, 0, std::nullopt, false, std::nullopt);
    EXPECT_EQ(sessionPlayer.queuedTrackCount(), 3);
    // Planned tracks from the library join the queue; unknown ones are skipped.
    auto more = tracks(5);
    library->trackList().loadTracks();
    // Two planned tracks, one of them with an id made up on the spot: enqueue() returns 1, the
    // number really added, and the queue grows from 3 to 4.
    QList<DJPlanTrack> plan{{more[3]->id(), QStringLiteral("t3"), std::nullopt, 1, QStringLiteral("r")},
                            {QUuid::createUuid(), QStringLiteral("gone"), std::nullopt, 1, QStringLiteral("r")}};
    EXPECT_EQ(sessionPlayer.enqueue(plan), 1);
    EXPECT_EQ(sessionPlayer.queuedTrackCount(), 4);

    DJSessionController::Dependencies deps;
    // A second wrapper around the same player also reports 4, as the count lives in the player.
    // The session was never started, so its snapshot is idle and has no intent although tracks are
    // waiting.
    deps.player = std::make_shared<DJSessionExecutorPlayer>(executor, player.get());
    DJSessionController session(std::move(deps));
    const DJSessionSnapshot snapshot = session.snapshot();
    EXPECT_EQ(snapshot.upcomingCount, 4);
    EXPECT_EQ(snapshot.state, DJSessionState::idle);
    EXPECT_FALSE(snapshot.intent);
}

TEST(DJTeardown, TasteStoreEndsItsFileWatch) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taste.md"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# Taste\n");
    f.close();
    std::shared_ptr<TasteFileWatch> watch;
    {
        TasteStore store(path);
        ASSERT_TRUE(store.watchFile());
        // A shared reference that outlives the store, so the state of the watch can be read after
        // the store's destructor has run.
        watch = store.watcherSource();
        ASSERT_TRUE(watch->isActive());
        int changes = 0;
        QObject::connect(&store, &TasteStore::fileDidChange, [&] { ++changes; });
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("- likes piano\n");
        // Closing flushes QFile's buffer, so the appended line reaches the file and the watch has
        // something to report.
        f.close();
        // Waits for at least one signal and not for exactly one, since a single write and close
        // may be reported more than once.
        ASSERT_TRUE(runEventsUntil([&] { return changes > 0; }));
    }
    EXPECT_TRUE(watch->isCancelled());
    EXPECT_FALSE(watch->isActive());
    // A missing file cannot be watched.
    TasteStore missing(dir.filePath(QStringLiteral("none.md")));
    EXPECT_FALSE(missing.watchFile());
}

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int connectTo(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    // For a Unix stream socket connect() succeeds once the connection is in the listener's
    // backlog, before anyone accepts it. That lets client and server share this one thread without
    // a deadlock.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(DJTeardown, BridgeServerClosesAndRemovesItsSocket) {
    // Has to stand before listen(), since the socket path is built from XDG_RUNTIME_DIR.
    test::TempXdg xdg;
    auto server = DJAgentCLIBridgeServer::listen();
    ASSERT_TRUE(server);
    const QString path = server->socketPath();
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/corvanel/")));
    // Qt keeps permissions as one hex digit per class, with group and others in the last two. A
    // folder of mode 0700 gives 0x7700, and masked with 0x0077 that is 0; mode 0750 would leave
    // 0x0050.
    EXPECT_EQ(QFileInfo(DJAgentCLIBridgeServer::socketFolder()).permissions().toInt() & 0x0077, 0);
    EXPECT_TRUE(server->isWatching());
    // No commands are served: a client is accepted and closed.
    const int client = connectTo(path);
    ASSERT_GE(client, 0);
    // The accept happens in the event loop, so events must run before the blocking read() below.
    ASSERT_TRUE(runEventsUntil([&] { return server->acceptedCount() == 1; }));
    char byte = 0;
    // 0 is end of stream: the server closed its end without sending a byte.
    EXPECT_EQ(::read(client, &byte, 1), 0);
    ::close(client);

    // Keeps the number while the server still exists, to ask about it after the reset.
    const int fd = server->listenFD();
    server.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    // F_GETFD fails on a closed descriptor. This must come before connectTo(), whose new socket
    // could take the same number and make it look open.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(connectTo(path), -1);
    // The next server binds the same place.
    auto again = DJAgentCLIBridgeServer::listen();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->socketPath(), path);
    again.reset();
    // A file that is not a socket is left alone, and no server starts on it.
    QFile plain(path);
    // Opening for writing creates an ordinary file at the socket's path.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(DJAgentCLIBridgeServer::listen());
    EXPECT_TRUE(QFileInfo::exists(path));
    // Names that climb out of the socket folder or start with a dot give no server. The name is
    // printed when a check fails.
    for (const char* bad : {"../x.sock", ".hidden", ""})
        EXPECT_FALSE(DJAgentCLIBridgeServer::listen(QString::fromLatin1(bad))) << bad;
}

TEST(DJServices, HoldersKeepTheirFields) {
    auto cache = std::make_shared<DJSongUnderstandingCache>(QStringLiteral("/tmp/u"));
    CloudDJPlanner planner(nullptr, cache, QStringLiteral("model-x"));
    EXPECT_EQ(planner.providerModel(), QStringLiteral("model-x"));
    // The planner hands back the very cache it was given, so both sides share one object.
    EXPECT_EQ(planner.understandingCache(), cache);
    // Nothing plans in the cloud: asking says so instead of giving an empty plan.
    auto outcome = test::finish(planner.plan(DJSessionConfig{}, QString(), CancellationToken()));
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.value);
    DJCloudIntentResolver resolver(nullptr);
    auto resolved = test::finish(resolver.resolve(QStringLiteral("jazz"), CancellationToken()));
    EXPECT_TRUE(resolved.error);

    // A fixed clock makes now() independent of the machine. The three null arguments leave the
    // sources without services, yet the providers below can still be asked.
    ContextSources sources(nullptr, nullptr, nullptr, [] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4)); });
    EXPECT_FALSE(sources.weatherEnabled());
    EXPECT_EQ(sources.now().date(), QDate(2026, 1, 2));
    auto weather = test::finish(sources.weatherProvider().currentCondition());
    // Two levels: the outer value says that the question was answered, the inner one is the
    // answer. Here the answer is that no weather is known; the calendar below likewise answers not
    // busy.
    ASSERT_TRUE(weather.value);
    EXPECT_FALSE(*weather.value);
    auto busy = test::finish(sources.calendarProvider().isBusy(sources.now()));
    ASSERT_TRUE(busy.value);
    EXPECT_FALSE(*busy.value);

    // The language comes from a function, called when it is needed, and not from a stored value.
    DJNarrationEngine narration(DJNarrationCopy{[] { return SupportedLanguage::japanese; }}, 12);
    EXPECT_EQ(narration.historyLimit(), 12);
    EXPECT_EQ(narration.copy().languageProvider(), SupportedLanguage::japanese);
    EXPECT_FALSE(narration.current());
}

}  // namespace
}  // namespace corvanel

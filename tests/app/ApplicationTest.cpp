/*
 * Runs the real executable as a child process and checks it from outside, by its console lines,
 * settings file, store, D-Bus replies, window frames and recorded sound. The fixture gives each
 * test a temporary home that the XDG variables point into, so state carries over between the
 * starts within a test but not between tests. A typical test starts the program, reads its output
 * until a marker line shows that a step is done, acts on it, asks it to terminate and then
 * collects the remaining output. The window tests add a display of their own, and tests whose
 * outside tools will not start are skipped. The closing test starts nothing and compares the
 * desktop entry with the media formats.
 */
#include "app/TwoTones.h"
#include "library/FolderMonitor.h"
#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/MediaFormats.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/Console.h"
#include "support/EventLoopWait.h"
#include "support/EndProcess.h"
#include "support/MediaFixtures.h"
#include "support/PrivateDBus.h"
#include "support/PulseTestServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Declared early because the fixture's members take it by reference; those that use it are defined
// after the class.
class XSession;

using namespace corvanel;

// The real executable in a home of its own, printing every console line.
class KavioProcess : public ::testing::Test {
protected:
    QProcessEnvironment environment() const { return environment(home.path()); }
    // Takes the root as an argument so that one test can use several homes. The system's
    // environment is the base, and the entries set here replace what the person running the tests
    // has.
    static QProcessEnvironment environment(const QString& root) {
        QDir().mkpath(root + QStringLiteral("/XDG_RUNTIME_DIR"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kavio.*=true"));
        // Each variable names a directory after itself: XDG_CONFIG_HOME becomes
        // root/XDG_CONFIG_HOME, which is where the tests look for Corvanel.conf.
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            env.insert(QString::fromLatin1(var), root + QLatin1Char('/') + QLatin1String(var));
        return env;
    }
    // Appends to what was read before, so a marker that is already there returns at once. The 30
    // seconds count for each wait, not for the whole read. It also stops when the process ends or
    // falls silent and reports neither, so callers have to check for the marker themselves.
    static QByteArray readUntil(QProcess& process, QByteArray& output, const char* marker) {
        while (!output.contains(marker) && process.waitForReadyRead(30000))
            output += process.readAll();
        return output;
    }
    // Starts the executable and reads its output until its launch finished.
    void launch(QProcess& process, QByteArray& output) const { launch(process, output, environment()); }
    // Starts Kavio on the session's display; returns its main window (empty when none showed).
    QByteArray launchOn(const XSession& x, QProcess& kavio, QByteArray& output) const;
    QProcessEnvironment environmentOn(const XSession& x) const;
    // A failed ASSERT leaves only this method, not the test that called it. Callers therefore look
    // at HasFatalFailure() before they go on.
    void launch(QProcess& process, QByteArray& output, const QProcessEnvironment& env) const {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KAVIO_EXECUTABLE), {});
        ASSERT_TRUE(process.waitForStarted());
        readUntil(process, output, "✅ Kavio launched");
        ASSERT_TRUE(output.contains("✅ Kavio launched")) << output.toStdString();
    }
    // Outlives the processes that are local to a test body: a QProcess still running is killed
    // when the body ends, and only then is this directory removed.
    QTemporaryDir home;
};

// It starts, opens its store, prints its launch lines and quits cleanly when
// asked to terminate.
TEST_F(KavioProcess, StartsOpensTheStoreAndQuitsCleanly) {
    QProcess kavio;
    kavio.setProcessEnvironment(environment());
    kavio.setProcessChannelMode(QProcess::MergedChannels);
    kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
    ASSERT_TRUE(kavio.waitForStarted());
    QByteArray output;
    readUntil(kavio, output, "✅ Kavio launched");
    EXPECT_TRUE(output.contains("✅ SQLite store loaded: CorvanelModel.sqlite")) << output.toStdString();
    EXPECT_TRUE(output.contains("🍔 Setting up menu bar..."));
    EXPECT_TRUE(output.contains("✅ Settings synced"));
    EXPECT_TRUE(output.contains("📊 Initializing Status Bar Manager..."));
    ASSERT_TRUE(output.contains("✅ Kavio launched")) << output.toStdString();
    // This sends SIGTERM. Unless the program turns it into a regular quit, the signal kills it and
    // the exit status below is CrashExit.
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
    // The quit line is printed after the marker, so the output has to be read once more when the
    // process has ended.
    output += kavio.readAll();
    EXPECT_EQ(kavio.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(kavio.exitCode(), 0);
    EXPECT_TRUE(output.contains("👋 Kavio quit"));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/XDG_DATA_HOME/Corvanel/CorvanelModel.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel/Corvanel.conf")));
}

// An empty home restores nothing but says so; a saved track that no longer
// exists is forgotten, and the empty restore is on the playback timeline.
TEST_F(KavioProcess, RestoresThePlaybackStateAtLaunch) {
    const QString configDir = home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel");
    // Both runs use the same home, so the second one starts from the settings and the store that
    // the first left behind.
    const auto run = [&](QByteArray* output) {
        QProcess kavio;
        kavio.setProcessEnvironment(environment());
        kavio.setProcessChannelMode(QProcess::MergedChannels);
        kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
        ASSERT_TRUE(kavio.waitForStarted());
        readUntil(kavio, *output, "✅ Playback state restored");
        kavio.terminate();
        ASSERT_TRUE(kavio.waitForFinished(30000));
        *output += kavio.readAll();
        EXPECT_EQ(kavio.exitCode(), 0);
    };

    QByteArray first;
    run(&first);
    EXPECT_TRUE(first.contains("✅ Playback state restored")) << first.toStdString();
    EXPECT_TRUE(first.contains("⚠️ [TASK-71] No lastPlayedTrackID found in settings"));

    QSettings config(configDir + QStringLiteral("/Corvanel.conf"), QSettings::IniFormat);
    // A well-formed ID for which the store has no track, as nothing was ever imported into this
    // home.
    config.setValue(QStringLiteral("lastPlayedTrackID"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The value must be in the file before the second process starts, since that process reads the
    // settings from there.
    config.sync();
    QByteArray second;
    run(&second);
    EXPECT_TRUE(second.contains("❌ [TASK-71] Track not found in library for ID: 6F9619FF-8B86-D011-B42D-00C04FC964FF"))
        << second.toStdString();
    QSettings after(configDir + QStringLiteral("/Corvanel.conf"), QSettings::IniFormat);
    EXPECT_FALSE(after.contains(QStringLiteral("lastPlayedTrackID")));
    QByteArray timeline;
    // Searches the whole home by file name, so the test does not depend on the folder the log is
    // kept in; the text of all matches is joined.
    QDirIterator files(home.path(), {QStringLiteral("kavio-playback.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile log(files.next());
        if (log.open(QIODevice::ReadOnly))
            timeline += log.readAll();
    }
    EXPECT_TRUE(timeline.contains("player.restore.empty")) << timeline.toStdString();
}

// A file named on the command line is imported and played as a queue of its own.
TEST_F(KavioProcess, PlaysAFileNamedOnTheCommandLine) {
    const QString song = home.path() + QStringLiteral("/song.flac");
    ASSERT_TRUE(corvanel::test::writeMediaFixture(song, corvanel::test::MediaFixture::flac, 3.0));
    corvanel::test::FixtureTags tags;
    // The title comes back in the playCurrentTrack line, which ties the output to this very file.
    tags.title = QStringLiteral("Opened Song");
    ASSERT_TRUE(corvanel::test::writeTags(song, tags));
    QProcess kavio;
    kavio.setProcessEnvironment(environment());
    kavio.setProcessChannelMode(QProcess::MergedChannels);
    kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {song});
    ASSERT_TRUE(kavio.waitForStarted());
    QByteArray output;
    // Waits for the last of the three steps, so the queue and track lines are already in the
    // output when they are checked.
    readUntil(kavio, output, "audioService.play() called");
    EXPECT_TRUE(output.contains("setQueue called: 1 tracks")) << output.toStdString();
    EXPECT_TRUE(output.contains("playCurrentTrack: 'Opened Song'")) << output.toStdString();
    EXPECT_TRUE(output.contains("audioService.play() called")) << output.toStdString();
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
    EXPECT_EQ(kavio.exitCode(), 0);
}

// On a session bus it is the desktop's MPRIS player, stopped at first;
// without one it says so in one line and runs on.
TEST_F(KavioProcess, OwnsTheMprisNameOnTheSessionBus) {
    corvanel::test::PrivateDBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    // Runs the program once with the given bus address and calls whileRunning between the launch
    // line and the terminate signal, the time in which the program can answer calls. An ASSERT
    // that fails inside the callback ends just the callback, so the process is still shut down.
    const auto run = [&](const QString& busAddress, QByteArray* output, const std::function<void()>& whileRunning) {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        QProcess kavio;
        kavio.setProcessEnvironment(env);
        kavio.setProcessChannelMode(QProcess::MergedChannels);
        kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
        ASSERT_TRUE(kavio.waitForStarted());
        readUntil(kavio, *output, "✅ Kavio launched");
        ASSERT_TRUE(output->contains("✅ Kavio launched")) << output->toStdString();
        whileRunning();
        kavio.terminate();
        ASSERT_TRUE(kavio.waitForFinished(30000));
        *output += kavio.readAll();
        EXPECT_EQ(kavio.exitCode(), 0);
    };
    const QString name = QStringLiteral("org.mpris.MediaPlayer2.kavio");
    const char* noBusLine = "⚠️ MPRIS: no session bus";

    QByteArray output;
    run(bus.address(), &output, [&] {
        // A second client on the same bus. Qt keeps the connection under its name until
        // disconnectFromBus is called with that name.
        QDBusConnection menu = QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-test-menu"));
        ASSERT_TRUE(menu.isConnected());
        EXPECT_TRUE(menu.interface()->isServiceRegistered(name).value());
        // Properties.Get takes the interface and the property name and replies with a variant,
        // hence the QDBusVariant that is unwrapped below. The same message is used again for the
        // volume with new arguments.
        QDBusMessage get = QDBusMessage::createMethodCall(name, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("PlaybackStatus")});
        const QDBusReply<QDBusVariant> status = menu.call(get);
        ASSERT_TRUE(status.isValid()) << status.error().message().toStdString();
        EXPECT_EQ(status.value().variant().toString(), QStringLiteral("Stopped"));
        get.setArguments({QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Volume")});
        const QDBusReply<QDBusVariant> volume = menu.call(get);
        ASSERT_TRUE(volume.isValid()) << volume.error().message().toStdString();
        EXPECT_DOUBLE_EQ(volume.value().variant().toDouble(), 0.7) << "the player's volume in a new home";
        QDBusConnection::disconnectFromBus(QStringLiteral("app-test-menu"));
    });
    EXPECT_TRUE(output.contains("✅ MediaKeyHandler: Setup complete")) << output.toStdString();
    EXPECT_FALSE(output.contains(noBusLine));
    EXPECT_TRUE(output.contains("✅ MediaKeyHandler: Teardown complete"));

    QByteArray alone;
    // No socket exists at this path, so connecting fails. Setting the address also keeps the
    // program off the bus of the person running the tests.
    run(QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"), &alone, [] {});
    EXPECT_EQ(alone.count(noBusLine), 1) << alone.toStdString();
}

// However the program is asked to quit (a terminate signal at logout or from
// `kill`, Ctrl+C in its terminal, the desktop's media controls), the section
// windows open at that moment are still recorded, and open again next time.
TEST_F(KavioProcess, EveryWayOutKeepsTheSectionWindows) {
    corvanel::test::PrivateDBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon";
    const QString config = home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel/Corvanel.conf");
    const QString statsFrame = QStringLiteral("window_jp.co.halvorin.corvanel.listeningStats");
    const QString playlistFrame = QStringLiteral("window_jp.co.halvorin.corvanel.playlist");
    // Takes the process only to fit the table's signature; the request itself goes over the bus.
    // The reply must not be an error, so the program has to answer the call before it goes away.
    const auto quitOverMpris = [&](QProcess&) {
        QDBusConnection remote = QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-test-quit"));
        ASSERT_TRUE(remote.isConnected());
        const QDBusMessage quit = QDBusMessage::createMethodCall(
            QStringLiteral("org.mpris.MediaPlayer2.kavio"), QStringLiteral("/org/mpris/MediaPlayer2"),
            QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
        const QDBusMessage reply = remote.call(quit);
        EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
        QDBusConnection::disconnectFromBus(QStringLiteral("app-test-quit"));
    };
    // QProcess has no call for SIGINT, so that row sends the signal to the process ID itself.
    const struct {
        const char* way;
        std::function<void(QProcess&)> ask;
    } ways[] = {
        {"SIGTERM", [](QProcess& kavio) { kavio.terminate(); }},
        {"SIGINT", [](QProcess& kavio) { ::kill(pid_t(kavio.processId()), SIGINT); }},
        {"MPRIS Quit", quitOverMpris},
    };
    // The three rounds share one home, so each first puts the settings back to the same start.
    for (const auto& [way, ask] : ways) {
        {
            // The inner scope matters: the QSettings destructor writes pending changes to the
            // file, and that has to happen before the program starts.
            QSettings stored(config, QSettings::IniFormat);
            stored.setValue(QStringLiteral("libraryDetachedSections"), QStringLiteral("playlist,stats"));
            stored.setValue(QStringLiteral("libraryPlacementMigrated"), true);
            // Without this, the SIGINT round would find the frames saved in the SIGTERM round and
            // pass even if its own windows had never opened.
            stored.remove(statsFrame);
            stored.remove(playlistFrame);
        }
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        QProcess kavio;
        QByteArray output;
        launch(kavio, output, env);
        if (HasFatalFailure())
            return;
        ask(kavio);
        ASSERT_TRUE(kavio.waitForFinished(30000)) << way;
        output += kavio.readAll();
        EXPECT_EQ(kavio.exitStatus(), QProcess::NormalExit) << way;
        EXPECT_EQ(kavio.exitCode(), 0) << way;
        EXPECT_TRUE(output.contains("👋 Kavio quit")) << way << output.toStdString();
        const QSettings after(config, QSettings::IniFormat);
        // Both windows were open (each wrote its frame as it closed) and stay recorded.
        EXPECT_TRUE(after.contains(statsFrame)) << way;
        EXPECT_TRUE(after.contains(playlistFrame)) << way;
        // Closing the windows as part of quitting must not count as the person closing them, or
        // the list would come back shorter.
        EXPECT_EQ(after.value(QStringLiteral("libraryDetachedSections")).toString(), QStringLiteral("playlist,stats"))
            << way;
    }
}

// A display of the test's own (Xvfb) with a plain window manager (openbox),
// driven with xdotool as a person's mouse would.
class XSession {
public:
    XSession() {
        // With -displayfd 1 the server picks a free display itself and writes its number to
        // standard output once it is ready, so parallel runs do not collide. An answer of "99"
        // becomes ":99". Each early return leaves ready_ false, and the tests then skip.
        xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb_.waitForStarted() || !xvfb_.waitForReadyRead(20000))
            return;
        const QByteArray number = xvfb_.readLine().trimmed();
        if (number.isEmpty())
            return;
        display_ = QStringLiteral(":") + QString::fromLatin1(number);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        wm_.setProcessEnvironment(env);
        wm_.start(QStringLiteral("openbox"), {});
        if (!wm_.waitForStarted())
            return;
        // The window manager is there once it names its check window.
        for (int i = 0; i < 400 && !ready_; ++i) {
            // Once the property is set, xprop's answer contains "window id". Up to 400 tries with
            // 25 ms between them allow at least ten seconds.
            const QByteArray root = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            ready_ = root.contains("window id");
            if (!ready_)
                QThread::msleep(25);
        }
    }
    // The window manager goes first, while the display it is connected to still exists.
    ~XSession() {
        corvanel::test::endProcess(wm_);
        corvanel::test::endProcess(xvfb_);
    }
    bool isRunning() const { return ready_; }
    QString display() const { return display_; }
    // Runs a tool on this display and blocks until it ends. An empty result can mean that it did
    // not start, took longer than 20 seconds or printed nothing; the exit code is not passed on.
    QByteArray run(const QString& program, const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        tool.setProcessEnvironment(env);
        tool.start(program, arguments);
        if (!tool.waitForFinished(20000))
            return {};
        return tool.readAllStandardOutput();
    }
    // The arguments are split at spaces and no shell is involved, so quotes have no effect and no
    // single argument can contain a space.
    QByteArray xdotool(const QString& arguments) const {
        return run(QStringLiteral("xdotool"), arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    // The window's frame on the screen, as the window manager placed it.
    QRect geometry(const QByteArray& window) const {
        // The tool prints one NAME=value pair per line, so "X=12" is stored as 12 under "X". A
        // missing name reads as 0, which makes the frame of a window that is gone an empty
        // rectangle at the origin.
        QHash<QByteArray, int> v;
        for (const QByteArray& line : xdotool(QStringLiteral("getwindowgeometry --shell ") + QString::fromLatin1(window)).split('\n'))
            if (const int eq = line.indexOf('='); eq > 0)
                v.insert(line.left(eq), line.mid(eq + 1).toInt());
        return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
    }
    // Waits until the frame holds `expected`; returns the last frame seen.
    QRect waitForGeometry(const QByteArray& window, const std::function<bool(const QRect&)>& expected) const {
        // Polls up to 200 times, 25 ms apart, so for at least five seconds. When the time runs out
        // the last frame is returned all the same, so callers check it again.
        QRect frame = geometry(window);
        for (int i = 0; i < 200 && !expected(frame); ++i) {
            QThread::msleep(25);
            frame = geometry(window);
        }
        return frame;
    }

private:
    QProcess xvfb_;
    QProcess wm_;
    QString display_;
    bool ready_ = false;
};

// The same home as environment(), but with real X11 windows on the session's display in place of
// the offscreen platform.
QProcessEnvironment KavioProcess::environmentOn(const XSession& x) const {
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    return env;
}

QByteArray KavioProcess::launchOn(const XSession& x, QProcess& kavio, QByteArray& output) const {
    launch(kavio, output, environmentOn(x));
    if (::testing::Test::HasFatalFailure())
        return {};
    // With --sync the search waits for a match, and run() limits that wait to 20 seconds. The
    // pattern is anchored, so only a window titled exactly "Kavio" counts, and value(0) gives an
    // empty ID when nothing was found.
    const QByteArray main = x.xdotool(QStringLiteral("search --sync --onlyvisible --name ^Kavio$")).split('\n').value(0);
    // ASSERT cannot be used in a function that returns a value. This failure is therefore not a
    // fatal one, and callers have to ask HasFailure() to notice it.
    EXPECT_FALSE(main.isEmpty()) << "Kavio showed no main window";
    return main;
}

// The main window stays where the person put it: a click on its background
// (the title, the status line, the strip beside the tabs) is no drag, and the
// tab clicks after it open and switch the drawer below the same top edge.
TEST_F(KavioProcess, ClicksLeaveTheMainWindowWhereThePersonPutIt) {
    // Declared before the process, so that it is destroyed after it and the display outlasts the
    // program.
    XSession x;
    if (!x.isRunning())
        GTEST_SKIP() << "needs Xvfb, openbox, xprop and xdotool";
    QProcess kavio;
    QByteArray output;
    const QByteArray main = launchOn(x, kavio, output);
    if (HasFailure())
        return;
    // 396 by 197 is the window with its drawer closed. The positions used below are offsets from
    // its top left corner.
    const QRect start = x.waitForGeometry(main, [](const QRect& f) { return f.size() == QSize(396, 197); });
    ASSERT_EQ(start.size(), QSize(396, 197));

    // The person drags it by its title to a place where the drawer fits below,
    // moving on until it is there, as a person does when the window lags.
    const QPoint title(200, 12);
    // With the window at (400, 300), for example, the pointer goes to (600, 312).
    x.xdotool(QStringLiteral("mousemove %1 %2").arg(start.x() + title.x()).arg(start.y() + title.y()));
    x.xdotool(QStringLiteral("mousedown 1"));
    // Eleven steps make 176 pixels to the right and 165 up, enough to pass 170; the cap of 40 ends
    // the loop if the window never follows. The checks below ask for 140 and 130 only, which
    // leaves room for the start of the drag.
    for (int i = 0; i < 40 && x.geometry(main).x() < start.x() + 170; ++i)
        x.xdotool(QStringLiteral("mousemove_relative -- 16 -15"));
    x.xdotool(QStringLiteral("mouseup 1"));
    // It follows the pointer from where the drag began (past the first step).
    const QRect dropped = x.waitForGeometry(main, [&](const QRect& f) { return f.x() >= start.x() + 140; });
    const QPoint put = dropped.topLeft();
    ASSERT_GE(put.x() - start.x(), 140);
    // The way up matters for the clicks: with the taller drawer the window is 197 + 440 = 637 high
    // on a screen of 800, so it fits only if its top is at 163 or less.
    ASSERT_LE(put.y() - start.y(), -130);

    // The rows build on each other and must keep their order. The EQ tab opens a drawer of 380,
    // the PL tab switches to one of 440, and a second click on PL closes it again. The clicks
    // between them must leave the height as it was.
    const struct {
        const char* what;
        QPoint at;
        int height;  // the window's height once the click has done its work
    } clicks[] = {
        {"title", title, 197},
        {"EQ tab", QPoint(51, 183), 197 + 380},
        {"status line", QPoint(101, 148), 197 + 380},
        {"PL tab", QPoint(19, 183), 197 + 440},
        {"strip beside the tabs", QPoint(370, 183), 197 + 440},
        {"title", title, 197 + 440},
        {"PL tab", QPoint(19, 183), 197},
    };
    for (const auto& click : clicks) {
        // Every position is counted from where the window was dropped, not from its present frame,
        // so a window that moves makes the later clicks miss as well.
        x.xdotool(QStringLiteral("mousemove %1 %2 click 1").arg(put.x() + click.at.x()).arg(put.y() + click.at.y()));
        // A window manager's move would start now; the next click ends it.
        QThread::msleep(300);
        // Waits for height and position together; the two checks after it then tell which of them
        // was wrong.
        const QRect frame =
            x.waitForGeometry(main, [&](const QRect& f) { return f.height() == click.height && f.topLeft() == put; });
        EXPECT_EQ(frame.topLeft(), put) << click.what;
        EXPECT_EQ(frame.height(), click.height) << click.what;
    }
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
}

// The picture-in-picture window stays where it is when clicked (a window
// manager asked to move it on a click follows the pointer until the next
// click); a drag moves it.
TEST_F(KavioProcess, ClicksLeaveThePictureWindowWhereItIs) {
    XSession x;
    if (!x.isRunning())
        GTEST_SKIP() << "needs Xvfb, openbox, xprop and xdotool";
    const QString clip = home.path() + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(test::writeMediaFixture(clip, test::MediaFixture::mp4Video, 60));
    QProcess kavio;
    QByteArray output;
    const QByteArray main = launchOn(x, kavio, output);
    if (HasFailure())
        return;
    // The second start gets the same home and display as the first, so its clip goes to the
    // program already running and it exits.
    const QProcessEnvironment env = environmentOn(x);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KAVIO_EXECUTABLE), {clip});
    ASSERT_TRUE(second.waitForFinished(30000));
    // The video opens the drawer on its picture.
    const QRect frame = x.waitForGeometry(main, [](const QRect& f) { return f.height() == 197 + 440; });
    ASSERT_EQ(frame.height(), 197 + 440);
    QThread::msleep(500);

    // Over the picture the bar shows; its picture-in-picture button.
    QByteArray picture;
    // Each of up to five rounds moves over the picture so that the bar appears, clicks the button,
    // and then looks for the new window 40 times, 100 ms apart. A click that came too early is
    // thus made again.
    for (int i = 0; i < 5 && picture.isEmpty(); ++i) {
        x.xdotool(QStringLiteral("mousemove %1 %2").arg(frame.x() + 200).arg(frame.y() + 400));
        QThread::msleep(150);
        // QRect::bottom() is the last row inside the frame, top + height - 1. In a window 637 high
        // the click lands 613 pixels below the top.
        x.xdotool(QStringLiteral("mousemove %1 %2 click 1").arg(frame.x() + 334).arg(frame.bottom() - 23));
        for (int wait = 0; wait < 40 && picture.isEmpty(); ++wait) {
            QThread::msleep(100);
            // The picture window has the same title as the main one, so it is told apart by its ID
            // and its width of 320.
            for (const QByteArray& w : x.xdotool(QStringLiteral("search --onlyvisible --name ^Kavio$")).split('\n'))
                if (!w.isEmpty() && w != main && x.geometry(w).width() == 320)
                    picture = w;
        }
    }
    output += kavio.readAll();
    ASSERT_FALSE(picture.isEmpty()) << output.toStdString()
                                    << x.xdotool(QStringLiteral("search --onlyvisible --name .")).toStdString();
    const QRect put = x.waitForGeometry(picture, [](const QRect& f) { return f.width() == 320; });

    // Two clicks on the picture, the pointer moving between them.
    const QPoint centre = put.center();
    x.xdotool(QStringLiteral("mousemove %1 %2 click 1").arg(centre.x()).arg(centre.y()));
    QThread::msleep(300);
    // Were the window attached to the pointer after the first click, this step would take it
    // along, and the comparison below would see a new corner.
    x.xdotool(QStringLiteral("mousemove_relative -- -150 -100"));
    QThread::msleep(300);
    x.xdotool(QStringLiteral("click 1"));
    QThread::msleep(300);
    EXPECT_EQ(x.geometry(picture).topLeft(), put.topLeft());

    // A drag takes it along.
    x.xdotool(QStringLiteral("mousemove %1 %2").arg(centre.x()).arg(centre.y()));
    x.xdotool(QStringLiteral("mousedown 1"));
    // Ten steps are 160 pixels to the left and 120 up, enough to pass 150. The check asks for just
    // 100, as the window may start to follow late.
    for (int i = 0; i < 40 && x.geometry(picture).x() > put.x() - 150; ++i)
        x.xdotool(QStringLiteral("mousemove_relative -- -16 -12"));
    x.xdotool(QStringLiteral("mouseup 1"));
    const QRect dragged = x.waitForGeometry(picture, [&](const QRect& f) { return f.x() <= put.x() - 100; });
    EXPECT_LE(dragged.x(), put.x() - 100);
    EXPECT_LT(dragged.y(), put.y());
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
}

// A second start hands its files to the running one and exits at once.
TEST_F(KavioProcess, SecondStartHandsItsFilesOver) {
    QProcess first;
    QByteArray output;
    launch(first, output);
    if (HasFatalFailure())
        return;

    const QString text = home.path() + QStringLiteral("/notes.txt");
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(text).open(QIODevice::WriteOnly);
    QProcess second;
    second.setProcessEnvironment(environment());
    // The relative arguments below refer to this directory, which is the second process's own and
    // not that of the first.
    second.setWorkingDirectory(home.path());
    // A missing file, a folder and a text file: none of them is playable media, yet all three are
    // expected in the count, so the second start passes its arguments on without sorting them.
    second.start(QStringLiteral(KAVIO_EXECUTABLE), {QStringLiteral("missing.flac"), QStringLiteral("./"), text});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    // The line is expected from the first process, which does the work; of the second only the
    // exit code matters.
    readUntil(first, output, "external media file(s)");
    EXPECT_TRUE(output.contains("📂 Handling 3 external media file(s)...")) << output.toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}

// The launch starts folder monitoring: a file dropped into a folder watched
// for a playlist becomes a track of that playlist.
TEST_F(KavioProcess, ImportsAFileDroppedIntoAWatchedFolder) {
    const QString store = home.path() + QStringLiteral("/XDG_DATA_HOME/Corvanel/CorvanelModel.sqlite");
    const QString watched = home.path() + QStringLiteral("/Music/Watched");
    QDir().mkpath(QFileInfo(store).absolutePath());
    QDir().mkpath(watched);
    QDir().mkpath(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel"));
    QUuid playlistID;
    // The library classes below run inside the test. With this, whatever they keep in the standard
    // defaults goes to the settings file that the program will read.
    UserDefaults::setStandard(
        std::make_unique<UserDefaults>(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel/Corvanel.conf")));
    {
        // The scope closes the store before the program opens it. Destruction runs in reverse, so
        // the monitor and the library go before the stack they use.
        StoreStack stack(store);
        LibraryManager library(nullptr, &stack);
        FolderMonitor monitor(stack, library);
        test::drainEvents();
        // Only the ID leaves the scope. The playlist object belongs to this library, and the poll
        // below looks it up again by its ID.
        playlistID = library.playlistCatalog().createPlaylist(QStringLiteral("Watched"))->id();
        monitor.addMonitoring(QUrl::fromLocalFile(watched), playlistID);
    }
    // Comes after the scope, so the objects above are gone before the defaults they may use are
    // taken away.
    UserDefaults::setStandard(nullptr);

    QProcess kavio;
    QByteArray output;
    launch(kavio, output);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(output.contains("✅ FolderMonitor initialized")) << output.toStdString();

    // Written elsewhere, then moved in whole.
    const QString staged = home.path() + QStringLiteral("/song.mp3");
    ASSERT_TRUE(test::writeMediaFixture(staged, test::MediaFixture::mp3));
    // Both paths are inside the same home, so this is a plain rename and the monitor cannot come
    // upon a half-written file.
    ASSERT_TRUE(QFile::rename(staged, watched + QStringLiteral("/song.mp3")));
    {
        // A second stack on the same file, opened while the program runs, sees what the program
        // has saved.
        StoreStack stack(store);
        const bool linked = test::runEventsUntil(
            [&] {
                output += kavio.readAll();
                // A new context for each poll starts without objects from the poll before, so the
                // count comes from the store as it is now.
                auto context = stack.persistentContainer().newBackgroundContext();
                auto playlist = context->object<Playlist>(playlistID);
                // A playlist that is not found counts as not yet done, and polling goes on for up
                // to two minutes.
                return playlist && playlist->trackCount() == 1;
            },
            120000);
        EXPECT_TRUE(linked) << output.toStdString();
    }
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
    EXPECT_EQ(kavio.exitCode(), 0);
}


// The console is quiet on a plain start: warnings and errors only. The rules
// of Qt's logging categories turn on every line, or one source folder's.
TEST_F(KavioProcess, PrintsLaunchLinesOnlyWhenTheLoggingRulesAskForThem) {
    // Listed in the order of printing, which the search below relies on.
    const char* launchLines[] = {
        "🔄 Opening library store...", "🍔 Setting up menu bar...", "✅ Menu bar setup complete",
        "🚀 Registering custom fonts...", "🔄 Initializing default playlist...", "📁 Initializing FolderMonitor...",
        "✅ FolderMonitor initialized", "🔄 Syncing settings to components...", "✅ Settings synced",
        "🎛️ Initializing Equalizer...", "⏭️  Equalizer disabled, skipping attach", "🔄 Restoring playback state...",
        "📊 Initializing Status Bar Manager...", "✅ Status Bar Manager initialized", "✅ Kavio launched",
    };
    // Comes from a different logging category than the launch lines: the rule for kavio.app alone
    // must leave it out.
    const char* modelLine = "✅ SQLite store loaded: CorvanelModel.sqlite";
    // A new home warns at the end of its restore, after the launch's last line.
    const char* lastWarning = "⚠️ [TASK-71] No lastPlayedTrackID found in settings";
    const struct {
        const char* rules;  // nullptr: not set
        bool launchLines, modelLines;
    } cases[] = {
        {nullptr, false, false},
        {"kavio.*=true", true, true},
        {"kavio.app.info=true", true, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        // Each case needs a home never used before, since the warning waited for is that of an
        // empty one.
        const QString root = home.path() + QStringLiteral("/run%1").arg(++run);
        QProcessEnvironment env = environment(root);
        // environment() has just set the rules that turn everything on, and a configuration file
        // named in the system's environment could do the same; both have to go for a plain start.
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("QT_LOGGING_CONF"));
        if (c.rules)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(c.rules));
        QProcess kavio;
        kavio.setProcessEnvironment(env);
        // The channels are not merged here, so what is read and counted is standard output alone.
        kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
        ASSERT_TRUE(kavio.waitForStarted());
        QByteArray output;
        readUntil(kavio, output, lastWarning);
        kavio.terminate();
        ASSERT_TRUE(kavio.waitForFinished(30000));
        output += kavio.readAllStandardOutput();
        EXPECT_EQ(kavio.exitCode(), 0);
        const std::string context = std::string("rules ") + (c.rules ? c.rules : "(none)") + ":\n" + output.toStdString();
        EXPECT_EQ(output.count(lastWarning), 1) << context;
        EXPECT_EQ(output.contains(modelLine), c.modelLines) << context;
        EXPECT_EQ(output.contains("👋 Kavio quit"), c.launchLines) << context;
        // Every launch line, in the launch's order, or none of them.
        qsizetype from = 0;
        for (const char* line : launchLines) {
            // The added line feed requires the text to run to the end of its line. Searching on
            // from the last hit means that a line printed before its predecessor is not found.
            const qsizetype at = output.indexOf(QByteArray(line) + '\n', from);
            EXPECT_EQ(at >= 0, c.launchLines) << line << "\n" << context;
            if (at >= 0)
                from = at;
        }
        if (!c.rules) {
            for (const QByteArray& line : output.split('\n'))
                if (!line.isEmpty()) {
                    // The level is worked out from the text of the line, so a stray info line is
                    // caught even if it is not in the list above.
                    EXPECT_NE(Console::levelOf(QString::fromUtf8(line)), QtInfoMsg) << line.toStdString();
                }
        }
    }
}

// With the equalizer on in the settings, the launch attaches it to the audio
// engine: played through a private sound server, a file of two equal tones
// comes out with the one under a +12 dB band far louder. Off, the launch says
// so and the tones stay equal.
TEST_F(KavioProcess, TheLaunchAttachesTheEqualizerThatTheSettingsTurnOn) {
    test::PulseTestServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no pulseaudio";
    const QString song = home.path() + QStringLiteral("/two-tones.wav");
    // Two tones of equal strength, 250 and 4000 Hz. At a level of 0.1, a gain of 12 dB, about four
    // times the amplitude, stays well below full scale.
    ASSERT_TRUE(test::writeTwoToneWav(song, 8.0, 250, 4000, 0.1));
    // The ratios compare power, where 12 dB is a factor of about 15.8, so a minimum of 8 leaves a
    // margin. With the equalizer off the ratio should be near 1, and 0.5 to 2 allows for small
    // deviations.
    const struct {
        bool enabled;
        const char* line;
        const char* otherLine;
        double minRatio, maxRatio;
    } cases[] = {
        {true, "✅ Equalizer attached to audio engine", "⏭️  Equalizer disabled, skipping attach", 8.0, 1e9},
        {false, "⏭️  Equalizer disabled, skipping attach", "✅ Equalizer attached to audio engine", 0.5, 2.0},
    };
    constexpr int kRate = 44100;
    for (const auto& c : cases) {
        const QString root = home.path() + (c.enabled ? QStringLiteral("/on") : QStringLiteral("/off"));
        {
            // The scope ends before the program starts, so that the settings are in the file by
            // then.
            QSettings config(root + QStringLiteral("/XDG_CONFIG_HOME/Corvanel/Corvanel.conf"), QSettings::IniFormat);
            config.setValue(QStringLiteral("EqualizerEnabled"), c.enabled);
            // Set in both cases, so the switch alone accounts for the difference.
            config.setValue(QStringLiteral("EqualizerBand7"), 12.0);  // 4 kHz
        }
        // What the default output plays, as it plays.
        QProcess recorder;
        // Records the monitor of the sink named "one" as single-channel floats, four bytes a
        // sample. It starts before the program so that the beginning of the sound is not missed.
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=one.monitor"), QStringLiteral("--raw"),
                        QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(kRate),
                        QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        ASSERT_TRUE(recorder.waitForStarted());

        QProcess kavio;
        kavio.setProcessEnvironment(environment(root));
        kavio.setProcessChannelMode(QProcess::MergedChannels);
        kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {song});
        ASSERT_TRUE(kavio.waitForStarted());
        QByteArray output;
        readUntil(kavio, output, "audioService.play() called");
        EXPECT_TRUE(output.contains(c.line)) << output.toStdString();
        EXPECT_FALSE(output.contains(c.otherLine)) << output.toStdString();

        // Two seconds from the first audible sample on.
        QByteArray raw;
        std::vector<float> played;
        const bool heard = test::runEventsUntil(
            [&] {
                output += kavio.readAll();
                raw += recorder.readAllStandardOutput();
                // A read can end inside a sample. With 10 bytes there are 2 whole samples, and the
                // other 2 bytes wait in raw for the next read.
                const qsizetype whole = raw.size() / qsizetype(sizeof(float));
                const size_t had = played.size();
                played.resize(size_t(whole));
                // Copies just the samples that are new since the last poll, from the byte position
                // where the earlier ones end.
                std::memcpy(played.data() + had, raw.constData() + had * sizeof(float), (played.size() - had) * sizeof(float));
                // Skips the silence recorded before playback; 0.005 is far below the level of the
                // tones.
                const auto first = std::find_if(played.begin(), played.end(), [](float v) { return std::fabs(v) > 0.005f; });
                // Two seconds are 88200 samples. While nothing is audible the search gives the
                // end, the difference is 0 and the wait goes on.
                return played.end() - first >= 2 * kRate;
            },
            60000);
        kavio.terminate();
        recorder.terminate();
        ASSERT_TRUE(kavio.waitForFinished(30000));
        recorder.waitForFinished(10000);
        EXPECT_EQ(kavio.exitCode(), 0);
        // Has to come before the slice below, which reads up to 88200 samples past the first
        // audible one and needs them to exist.
        ASSERT_TRUE(heard) << played.size() << " samples\n" << output.toStdString();
        const auto first = std::find_if(played.begin(), played.end(), [](float v) { return std::fabs(v) > 0.005f; });
        // Past the fade-in and the filters' settling.
        const std::vector<float> steady(first + kRate / 2, first + 2 * kRate);
        // The slice runs from sample 22050 to 88200, which is 1.5 seconds: 375 full periods of the
        // low tone and 6000 of the high one.
        const double low = test::tonePower(steady, 1, kRate, 250);
        // Shows that the low tone was really heard and keeps the division below from dividing by
        // zero.
        ASSERT_GT(low, 0.0);
        const double ratio = test::tonePower(steady, 1, kRate, 4000) / low;
        EXPECT_GT(ratio, c.minRatio) << c.line;
        EXPECT_LT(ratio, c.maxRatio) << c.line;
    }
}

// The desktop entry offers Kavio for the type of every file extension it
// plays, and for nothing else.
TEST(DesktopEntry, OffersEveryMediaTypeKavioPlays) {
    QFile entry(QStringLiteral(KAVIO_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList offered;
    // "MimeType=" is nine characters long. The list usually ends in a semicolon, and
    // SkipEmptyParts drops the empty entry after it.
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("MimeType=")))
            offered = line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // With an empty list the second loop would have nothing to check and would pass.
    ASSERT_FALSE(offered.isEmpty());
    const QMimeDatabase types;
    for (const QString& extension : MediaFormats::supportedMediaExtensions()) {
        // Matching goes by the extension alone, so no such file has to exist.
        const QMimeType type = types.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
        if (type.isDefault())
            continue;  // no type of its own in the shared MIME database
        EXPECT_TRUE(offered.contains(type.name())) << extension.toStdString() << " is " << type.name().toStdString();
    }
    // And only types it plays: named by its own table or by the database.
    const QSet<QString>& playable = MediaFormats::supportedMediaExtensions();
    for (const QString& name : offered) {
        // A name that the database does not know gives no suffixes; such a type passes only if the
        // program's own table lists it.
        const QStringList suffixes = types.mimeTypeForName(name).suffixes();
        const bool plays = MediaFormats::audioMIMETypeExtensions().contains(name) ||
                           std::any_of(suffixes.begin(), suffixes.end(),
                                       [&](const QString& suffix) { return playable.contains(suffix); });
        EXPECT_TRUE(plays) << name.toStdString();
    }
}

}  // namespace

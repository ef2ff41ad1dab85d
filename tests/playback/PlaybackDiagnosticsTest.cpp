/*
 * Checks how playback events become lines of key=value fields that go to the system journal and,
 * when a path is given, to a size-capped file. The fixture swaps in a clock the test moves and a
 * journal sink that keeps entries in memory, so messages can be compared in full, elapsed time
 * included. Some tests build their own diagnostics object; those that use the static calls install
 * a shared one through setShared and drop it again before they finish, since it would otherwise
 * reach into the next test.
 */
#include "playback/PlaybackDiagnostics.h"
#include "model/NetworkStatusMonitor.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/SystemLog.h"
#include "support/ConsoleCapture.h"
#include "support/FakeClock.h"
#include "support/FakeNetworkPathMonitor.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;

namespace {

const QUuid kTrack = QUuid::fromString(QStringLiteral("6f1c2a58-3b7e-4d0a-9a51-0c8e2f4b7d13"));

// Collects what would go to the journal.
class JournalCapture {
public:
    // Puts itself in place of the process-wide log sink for as long as it lives. The sink holds a
    // pointer to this object, so the destructor has to take it out again.
    JournalCapture() {
        SystemLog::setSink([this](const SystemLog::Entry& e) { entries.push_back(e); });
    }
    ~JournalCapture() { SystemLog::setSink(nullptr); }
    QStringList messages() const {
        QStringList out;
        for (const auto& e : entries)
            out << e.message;
        return out;
    }
    std::vector<SystemLog::Entry> entries;
};

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class PlaybackDiagnosticsTest : public ::testing::Test {
protected:
    // Nothing here makes the logs folder, so tests that read this file back also show that the
    // logger creates it.
    QString logPath() const { return dir.path() + QStringLiteral("/logs/kavio-playback.log"); }
    test::FakeClock clock;
    QTemporaryDir dir;
    JournalCapture journal;
};

TEST_F(PlaybackDiagnosticsTest, LineHasFiveFieldsWithoutOptionalValues) {
    PlaybackDiagnostics diagnostics(std::nullopt, PlaybackDiagnostics::kDefaultFileLogCapBytes);
    diagnostics.recordEvent(QStringLiteral("network.status.change"), QStringLiteral("NetworkStatusMonitor"),
                            QStringLiteral("offline"));
    // A reason that was not given keeps its field, with nothing after the equals sign, while the
    // optional backend, trackID, old and new fields are left out.
    diagnostics.recordEvent(QStringLiteral("audio.pause.ignored"), QStringLiteral("AudioService"));
    ASSERT_EQ(journal.entries.size(), 2u);
    EXPECT_EQ(journal.entries[0].message, QStringLiteral("event=network.status.change source=NetworkStatusMonitor "
                                                         "reason=offline startup=0 elapsed=0.000"));
    EXPECT_EQ(journal.entries[1].message,
              QStringLiteral("event=audio.pause.ignored source=AudioService reason= startup=0 elapsed=0.000"));
    EXPECT_EQ(journal.entries[0].subsystem, QStringLiteral("com.corvanel.app"));
    EXPECT_EQ(journal.entries[0].category, QStringLiteral("playback.timeline"));
    EXPECT_EQ(journal.entries[0].level, SystemLog::Level::info);
}

TEST_F(PlaybackDiagnosticsTest, FieldsComeInOrderWithElapsedSinceCreation) {
    PlaybackDiagnostics diagnostics(std::nullopt, PlaybackDiagnostics::kDefaultFileLogCapBytes);
    // 12.3456 is printed to three decimals as 12.346. The UUID comes out in capitals without
    // braces, and the blank in the key becomes an underscore.
    clock.advance(12.3456);
    diagnostics.recordEvent(QStringLiteral("player.load.failure"), QStringLiteral("PlayerManager"),
                            QStringLiteral("fileNotFound"), kTrack, QStringLiteral("podcast-streaming"),
                            QStringLiteral("loading"), QStringLiteral("error.fileNotFound"),
                            {{QStringLiteral("attempt"), QStringLiteral("2")},
                             {QStringLiteral("bad key"), QStringLiteral("/tmp/x")}});
    ASSERT_EQ(journal.entries.size(), 1u);
    EXPECT_EQ(journal.entries[0].message,
              QStringLiteral("event=player.load.failure source=PlayerManager reason=fileNotFound startup=0 "
                             "elapsed=12.346 backend=podcast-streaming trackID=6F1C2A58-3B7E-4D0A-9A51-0C8E2F4B7D13 "
                             "old=loading new=error.fileNotFound attempt=2 bad_key=<redacted-path>"));
}

TEST_F(PlaybackDiagnosticsTest, ValuesAreCleaned) {
    const QString thumbs = QStringLiteral("👍🏽");  // one user-perceived character, four UTF-16 units
    struct Case {
        QString in, out;
    };
    // The limit is 120 user-perceived characters: 121 are cut to 117 plus three dots, which makes
    // 120 again. Emoji count the same way, so 120 of them pass whole even though they take 480
    // UTF-16 units. A slash marks a value as a path, so AC/DC is redacted too. Each line-break
    // character becomes one space, which gives two for a carriage return and line feed.
    const std::vector<Case> cases = {
        {QStringLiteral("/home/ana/Music/song.mp3"), QStringLiteral("<redacted-path>")},
        {QStringLiteral("AC/DC"), QStringLiteral("<redacted-path>")},
        {QStringLiteral("two\nwords"), QStringLiteral("two words")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a  b")},
        {QString(120, QLatin1Char('x')), QString(120, QLatin1Char('x'))},
        {QString(121, QLatin1Char('x')), QString(117, QLatin1Char('x')) + QStringLiteral("...")},
        {thumbs.repeated(120), thumbs.repeated(120)},
        {thumbs.repeated(121), thumbs.repeated(117) + QStringLiteral("...")},
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaybackDiagnostics::cleanValue(c.in), c.out) << c.in.toStdString();

    PlaybackDiagnostics diagnostics(std::nullopt, PlaybackDiagnostics::kDefaultFileLogCapBytes);
    diagnostics.recordEvent(QStringLiteral("e"), QStringLiteral("s"), QStringLiteral("file:///a.mp3"));
    EXPECT_EQ(journal.entries.back().message,
              QStringLiteral("event=e source=s reason=<redacted-path> startup=0 elapsed=0.000"));
}

TEST_F(PlaybackDiagnosticsTest, StartupWindowMarksEarlyEvents) {
    PlaybackDiagnostics diagnostics(std::nullopt, PlaybackDiagnostics::kDefaultFileLogCapBytes);
    const auto startupField = [&] {
        diagnostics.recordEvent(QStringLiteral("e"), QStringLiteral("s"));
        // Fields are split at spaces and counted from 0, so index 3 is startup, after event,
        // source and reason.
        return journal.entries.back().message.section(QLatin1Char(' '), 3, 3);
    };
    EXPECT_EQ(startupField(), QStringLiteral("startup=0"));
    diagnostics.openStartupWindow(10);
    EXPECT_EQ(startupField(), QStringLiteral("startup=1"));
    // The window includes its last instant: at 10 s the event is still marked, at 10.001 s it is
    // not.
    clock.advance(10);
    EXPECT_EQ(startupField(), QStringLiteral("startup=1"));
    clock.advance(0.001);
    EXPECT_EQ(startupField(), QStringLiteral("startup=0"));
}

TEST_F(PlaybackDiagnosticsTest, FileLogGetsTimestampedLinesAndNotes) {
    test::ConsoleCapture console;
    PlaybackDiagnostics::setShared(std::make_unique<PlaybackDiagnostics>(logPath(), 64 * 1024));
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("audio.play.request"), QStringLiteral("AudioService"),
                                              QStringLiteral("play"), std::nullopt, QStringLiteral("audio"));
    PlaybackDiagnostics::note(QStringLiteral("Audio file opened off-main in 0.004s"), QStringLiteral("AudioService"));
    PlaybackDiagnostics::setShared(nullptr);

    // Only the note is echoed to the console; the event recorded before it is not.
    EXPECT_EQ(console.lines, QStringList{QStringLiteral("📝 [AudioService] Audio file opened off-main in 0.004s")});
    const QStringList lines = fileLines(logPath());
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(
        "event=audio.play.request source=AudioService reason=play startup=0 elapsed=0.000 backend=audio")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("NOTE source=AudioService Audio file opened off-main in 0.004s")));
}

TEST_F(PlaybackDiagnosticsTest, FileLogStaysUnderItsCapAcrossRuns) {
    // Each message with a three-digit event number is 136 characters long, so one run of 500
    // writes roughly 68,000 bytes against a cap of 8,192, and old lines must be dropped on the
    // way.
    const qint64 cap = 8 * 1024;
    for (int run = 0; run < 2; ++run) {
        PlaybackDiagnostics diagnostics(logPath(), cap);
        for (int i = 0; i < 500; ++i) {
            diagnostics.recordEvent(QStringLiteral("player.play.request"), QStringLiteral("PlayerManager"),
                                    QStringLiteral("run%1.event%2").arg(run).arg(i), kTrack);
            // Checked after each event, so the file may not be left over the cap between two
            // events.
            ASSERT_LE(QFile(logPath()).size(), cap) << "run " << run << " event " << i;
        }
    }
    const QStringList lines = fileLines(logPath());
    ASSERT_FALSE(lines.isEmpty());
    // The newest lines are kept, each one whole.
    EXPECT_TRUE(lines.last().contains(QStringLiteral("reason=run1.event499 ")));
    // A line that lost its front up to the event field would fail here.
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(QStringLiteral(" event=player.play.request source=PlayerManager"))) << line.toStdString();
}

TEST_F(PlaybackDiagnosticsTest, SharedInstanceWritesInTheDataFolderAndToleratesNoJournal) {
    PlaybackDiagnostics::setShared(nullptr);
    // After setShared(nullptr), shared() makes an object with the default path in the data folder.
    EXPECT_EQ(PlaybackDiagnostics::shared().fileLogPath(), AppPaths::dataDir() + QStringLiteral("/kavio-playback.log"));
    SystemLog::setSink(nullptr);  // the real journal, absent or not
    PlaybackDiagnostics::shared().recordEvent(QStringLiteral("remote.command"), QStringLiteral("MediaKeyHandler"),
                                              QStringLiteral("togglePlayPause"));
    PlaybackDiagnostics::setShared(nullptr);
    // Exactly one line is expected, so no other test may leave events in this file.
    EXPECT_EQ(fileLines(AppPaths::dataDir() + QStringLiteral("/kavio-playback.log")).size(), 1);
}

TEST_F(PlaybackDiagnosticsTest, UnwritableFileLogIsSkipped) {
    // A plain file stands where the log's folder would have to be, so the log cannot be opened.
    // Both events must still reach the journal.
    QFile blocker(dir.path() + QStringLiteral("/notadir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PlaybackDiagnostics diagnostics(dir.path() + QStringLiteral("/notadir/kavio-playback.log"), 4096);
    diagnostics.recordEvent(QStringLiteral("e"), QStringLiteral("s"));
    diagnostics.recordEvent(QStringLiteral("e"), QStringLiteral("s"));
    EXPECT_EQ(journal.entries.size(), 2u);
}

TEST_F(PlaybackDiagnosticsTest, TheNetworkGoingOfflineOrOnlineIsRecordedWhileTheContextLives) {
    PlaybackDiagnostics::setShared(std::make_unique<PlaybackDiagnostics>(logPath(), 1 << 20));
    auto fake = std::make_unique<test::FakeNetworkPathMonitor>();
    // The monitor takes over the fake; this pointer lets the test go on driving it and is valid
    // only while the monitor lives.
    test::FakeNetworkPathMonitor* path = fake.get();
    NetworkStatusMonitor monitor(std::move(fake));
    auto context = std::make_unique<QObject>();
    PlaybackDiagnostics::recordNetworkStatusChanges(context.get());
    const auto deliver = [path](bool satisfied, bool expensive = false) {
        path->deliver(satisfied, expensive);
        QCoreApplication::processEvents();
    };
    // The monitor starts out online, so this first delivery counts as a change.
    deliver(false);
    deliver(false);  // no change, no event
    deliver(true, true);
    deliver(true, false);  // expensive changes are not recorded
    // Destroying the context ends the recording, so the offline delivery after it adds no third
    // event.
    context.reset();
    deliver(false);
    QStringList events;
    for (const QString& line : fileLines(logPath())) {
        if (line.contains(QLatin1String("event=network.status.change")))
            events << line;
    }
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].contains(QLatin1String("source=NetworkStatusMonitor reason=offline")));
    EXPECT_TRUE(events[1].contains(QLatin1String("source=NetworkStatusMonitor reason=online")));
    EXPECT_FALSE(events[0].contains(QLatin1String("trackID=")));
    PlaybackDiagnostics::setShared(nullptr);
}

}  // namespace

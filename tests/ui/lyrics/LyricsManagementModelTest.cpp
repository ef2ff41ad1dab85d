// The lyrics management sheet's model and rules, without a sheet: the source
// lookup against a real lyrics manager and store, and the file reading.

#include "ui/lyrics/LyricSheetsTestSupport.h"

#include "ui/lyrics/LyricsManagementLogic.h"
#include "ui/lyrics/LyricsManagementModel.h"

#include <limits>
#include <sys/stat.h>

namespace corvanel {
namespace {

using namespace test;
using Kind = LyricsSourceSnapshot::Kind;
using Origin = Lyrics::Origin;

class LyricsManagementModelTest : public LyricSheetsTest {};

// Whichever order the two lookups finish in, the model must end up with the result of the one
// started last: the saved line, not what the first could have found before the save.
TEST_F(LyricsManagementModelTest, OnlyTheLatestOfOverlappingLookupsStoresItsSnapshot) {
    LyricsManager& m = manager();
    auto t = wavTrack(QStringLiteral("overlap"));
    sidecar(QStringLiteral("overlap"), QStringLiteral("sidecar"));
    LyricsManagementModel model(t, &m, context.viewContext);
    // The first lookup waits for the media file; meanwhile the user saves lyrics.
    bool firstDone = false;
    // The callback is tied to this object, which is declared after firstDone and so destroyed
    // before it. If an ASSERT leaves the test early, the callback cannot write to a flag that is
    // gone.
    QObject guard;
    QCoro::connect(model.refreshSource(), &guard, [&] { firstDone = true; });
    EXPECT_TRUE(model.isRefreshing());
    ASSERT_TRUE(m.saveUserLyrics({line(1, 2, QStringLiteral("mine"))}, *t, Origin::edited, std::nullopt));
    const LyricsSourceSnapshot second = refreshed(model);
    EXPECT_EQ(second.kind, Kind::userLyrics);
    // The last checks mean something only once the first lookup has finished too, since only then
    // has it had its chance to replace the newer snapshot.
    ASSERT_TRUE(runEventsUntil([&] { return firstDone; }));
    drainEvents();
    EXPECT_EQ(model.sourceSnapshot().kind, Kind::userLyrics);
    EXPECT_EQ(model.sourceSnapshot().lines.first().text, QStringLiteral("mine"));
    EXPECT_FALSE(model.isRefreshing());
}

// The sheet's rules without a widget: what can be cleared, how the editor
// saves, and which files are read here, off the main thread.
TEST_F(LyricsManagementModelTest, ManagementRulesAndPlainTextReading) {
    struct Case {
        Kind kind;
        std::optional<Origin> cachedOrigin;
        bool canClear;
        Origin editorOrigin;
    };
    // Clearing depends on the cached origin, not on the kind on show: embedded lyrics over a
    // manual import can be cleared, online ones cannot. The editor keeps correctedTranscript for
    // user lyrics that already carry it, and gives it to a transcript whatever is cached.
    const Case cases[] = {
        {Kind::userLyrics, Origin::edited, true, Origin::edited},
        {Kind::userLyrics, Origin::correctedTranscript, true, Origin::correctedTranscript},
        {Kind::embedded, Origin::manualImport, true, Origin::edited},
        {Kind::online, Origin::online, false, Origin::edited},
        {Kind::transcript, std::nullopt, false, Origin::correctedTranscript},
        {Kind::transcript, Origin::online, false, Origin::correctedTranscript},
        {Kind::none, std::nullopt, false, Origin::edited},
    };
    for (const Case& c : cases) {
        const LyricsSourceSnapshot s(c.kind, {}, c.cachedOrigin);
        EXPECT_EQ(LyricsManagementLogic::canClearLyrics(s), c.canClear);
        EXPECT_EQ(LyricsManagementLogic::editorOrigin(s), c.editorOrigin);
    }
    for (const char* ext : {"txt", "TXT", "text", "Text"})
        EXPECT_TRUE(LyricsManagementLogic::isPlainTextExtension(QString::fromLatin1(ext))) << ext;
    // The empty string and "txt2" show that the whole extension has to match, not just its
    // beginning.
    for (const char* ext : {"lrc", "srt", "vtt", "", "txt2", "doc"})
        EXPECT_FALSE(LyricsManagementLogic::isPlainTextExtension(QString::fromLatin1(ext))) << ext;

    // The name passes as plain text, so only the kind of file can rule it out. Opening a FIFO for
    // reading blocks until a writer comes, and here none does.
    const QString fifo = path(QStringLiteral("reader.txt"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // FF and FE never occur in UTF-8, and C3 at the end opens a two-byte sequence that is cut
    // short.
    ASSERT_TRUE(writeFile(path(QStringLiteral("broken.txt")), QByteArray("\xff\xfe broken \xc3")));
    ASSERT_TRUE(writeFile(path(QStringLiteral("words.txt")), QByteArray("first words\nsecond words\n")));
    EXPECT_TRUE(LyricsManagementLogic::readPlainTextLines(fifo, 60).isEmpty());  // never opened
    EXPECT_TRUE(LyricsManagementLogic::readPlainTextLines(path(QStringLiteral("broken.txt")), 60).isEmpty());
    EXPECT_TRUE(LyricsManagementLogic::readPlainTextLines(path(QStringLiteral("missing.txt")), 60).isEmpty());
    // The 60 seconds are shared evenly between the lines: two lines get 30 seconds each, so the
    // second starts at 30.
    const QList<TimedSubtitleLine> lines =
        LyricsManagementLogic::readPlainTextLines(path(QStringLiteral("words.txt")), 60);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text, QStringLiteral("first words"));
    EXPECT_DOUBLE_EQ(lines[1].start, 30.0);

    auto t = makeTrack(QStringLiteral("Timed"));
    // NaN compares false with every number, so a test for "zero or less" alone would let it
    // through.
    t->setDuration(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(LyricsManagementLogic::positiveDuration(t.get()), std::nullopt);
    t->setDuration(0);
    EXPECT_EQ(LyricsManagementLogic::positiveDuration(t.get()), std::nullopt);
    t->setDuration(42);
    EXPECT_EQ(LyricsManagementLogic::positiveDuration(t.get()), 42.0);
    EXPECT_EQ(LyricsManagementLogic::positiveDuration(nullptr), std::nullopt);
}

}  // namespace
}  // namespace corvanel

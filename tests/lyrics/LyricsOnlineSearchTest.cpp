// The online search's manual candidates.

#include "lyrics/LyricsManagerTestSupport.h"
#include "lyrics/LyricsOnlineSearch.h"
#include "support/TaskWait.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Needs nothing beyond the shared fixture; the name gives these tests their own suite.
class LyricsOnlineSearchTest : public LyricsManagerFixture {};

TEST_F(LyricsOnlineSearchTest, CandidatesAreFewDistinctAndValid) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    int firstCalls = 0;
    addProvider(list, QStringLiteral("P1"), [&firstCalls](const LyricsSearchRequest&) -> QList<Lyrics> {
        // Only the first call throws. The search has to carry on with the next variant of the
        // title instead of giving up on the provider.
        if (++firstCalls == 1)
            throw std::runtime_error("down");
        Lyrics outOfRange = makeLyrics({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
        // 90000 s is 25 hours. The other two lines are fine, so one bad time is enough to rule out
        // the whole candidate.
        outOfRange.lines[2].timestamp = 90000;
        return {outOfRange, songLyrics(QStringLiteral("a")), songLyrics(QStringLiteral("b")),
                songLyrics(QStringLiteral("c")), songLyrics(QStringLiteral("d"))};
    });
    addProvider(list, QStringLiteral("P2"), [](const LyricsSearchRequest&) {
        return QList<Lyrics>{songLyrics(QStringLiteral("a")), songLyrics(QStringLiteral("e"))};
    });
    addProvider(list, QStringLiteral("P3"),
                [](const LyricsSearchRequest&) { return QList<Lyrics>{songLyrics(QStringLiteral("f"))}; });
    LyricsOnlineSearch search(std::move(list));
    auto t = makeTrack(QStringLiteral("Pick"));
    // The first line's text is enough to tell the candidates apart, as each song is built from its
    // own word.
    const auto texts = [](const QList<Lyrics>& l) {
        QStringList out;
        for (const Lyrics& x : l)
            out << x.lines.first().text;
        return out;
    };
    // P1: the first variant fails, the second gives five: the first three are
    // considered and the one out of range is dropped. P2 repeats "a".
    QList<Lyrics> found =
        runTask(search.searchLyricsCandidates(QStringLiteral(" Pick "), QStringLiteral("Singer"), *t, 8)).lyrics;
    EXPECT_EQ(texts(found), (QStringList{QStringLiteral("a one"), QStringLiteral("b one"), QStringLiteral("e one"),
                                         QStringLiteral("f one")}));
    // The scripted lyrics carry the id "temp_1"; the search replaces it with the track's own
    // identifier.
    EXPECT_EQ(found.first().id, lyricsIdentifier(*t));

    journal.clear();
    // The next call then counts as the second, so P1 answers at once instead of throwing.
    firstCalls = 1;
    // With a limit of 2, the "a" and "b" from P1 already fill the list.
    found = runTask(search.searchLyricsCandidates(QStringLiteral("Pick"), QStringLiteral("Singer"), *t, 2)).lyrics;
    EXPECT_EQ(found.size(), 2);
    EXPECT_EQ(journal, QStringList{QStringLiteral("P1:Pick")});  // no further provider asked

    // A title of nothing but spaces gives no candidates.
    EXPECT_TRUE(
        runTask(search.searchLyricsCandidates(QStringLiteral("   "), QStringLiteral("x"), *t, 8)).lyrics.isEmpty());
    goOffline();
    // Emptied so that the last check sees only requests made while offline; there must be none,
    // not merely no results.
    journal.clear();
    EXPECT_TRUE(
        runTask(search.searchLyricsCandidates(QStringLiteral("Pick"), QStringLiteral("x"), *t, 8)).lyrics.isEmpty());
    EXPECT_TRUE(journal.isEmpty());
}

}  // namespace

// Covered ranges: the arithmetic of windows and the per-track JSON files.
#include "platform/files/AppPaths.h"
#include "transcription/TranscriptionCoverageMath.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace corvanel;
using namespace Qt::Literals::StringLiterals;

namespace {

using Math = TranscriptionCoverageMath;
using R = TranscribedRange;
using Window = std::optional<std::pair<double, double>>;

// Without a text each line gets its own number, so the lines differ from one another; a given text
// is repeated on every line.
QList<TimedSubtitleLine> linesOf(std::initializer_list<std::pair<double, double>> spans, const QString& text = {}) {
    QList<TimedSubtitleLine> out;
    int n = 0;
    for (const auto& [a, b] : spans)
        out << TimedSubtitleLine{a, b, text.isEmpty() ? QStringLiteral("line %1").arg(++n) : text, std::nullopt,
                                 TimedSubtitleLine::Source::transcript};
    return out;
}

}  // namespace

TEST(TranscriptionCoverageMath, MergingAndCoveredLength) {
    // The second argument is the widest gap that is bridged. With 3, the 2 s between 10 and 12
    // closes and the 10 s between 20 and 30 stays open; with 30 everything joins.
    EXPECT_EQ(Math::mergedRanges({{0, 10}, {12, 20}, {30, 40}}, 3), (QList<R>{{0, 20}, {30, 40}}));
    EXPECT_EQ(Math::mergedRanges({{0, 10}, {12, 20}, {30, 40}}, 30), (QList<R>{{0, 40}}));
    // Empty, reversed and NaN ranges are dropped before merging, so they can neither extend nor
    // bridge a valid one.
    EXPECT_EQ(Math::mergedRanges({{5, 5}, {7, 3}, {NAN, 4}, {1, NAN}}, 3), QList<R>{});
    // Ranges are cut to the track first: 0 to 10 and 90 to 100 remain, 20 s in all.
    EXPECT_EQ(Math::coveredDuration({{-5, 10}, {90, 120}}, 100), 20);
    EXPECT_EQ(Math::coveredDuration({{0, 10}}, NAN), 0);
    EXPECT_EQ(Math::coveredDuration({{0, 10}}, -1), 0);
}

TEST(TranscriptionCoverageMath, GapsAndNextWindows) {
    const QList<R> twoRanges{{0, 60}, {120, 180}};
    EXPECT_EQ(Math::uncoveredGap(twoRanges, 90, 300), Window({60, 120}));
    // A position exactly on the end of a range counts as covered, even though the gap begins
    // there.
    EXPECT_EQ(Math::uncoveredGap(twoRanges, 60, 300), std::nullopt);
    // After the last range the gap runs to the end of the track.
    EXPECT_EQ(Math::uncoveredGap(twoRanges, 200, 300), Window({180, 300}));
    EXPECT_EQ(Math::uncoveredGap(twoRanges, NAN, 300), std::nullopt);
    EXPECT_EQ(Math::uncoveredGap(twoRanges, -1, 300), std::nullopt);

    struct Row {
        QList<R> ranges;
        double position, duration;
        // Away from the start of a gap the window begins 15 s before the position: 1000 gives 985
        // to 1585. A short rest is added to the window instead of being left over, so a 620 s
        // track is taken whole. Where only 4 s are uncovered, as from 600 to 604, there is no
        // window.
        Window window;
    } rows[] = {
        {{}, 20, 3600, Window({0, 600})},     // within 30 s of the gap start: snapped
        {{}, 100, 3600, Window({85, 685})},  // 85 s into the gap: not snapped
        {{}, 1000, 3600, Window({985, 1585})},
        {{{0, 600}}, 570, 3600, Window({600, 1200})},
        {{{0, 600}}, 500, 3600, std::nullopt},
        {{{0, 600}}, 590, 620, Window({600, 620})},
        {{{0, 600}}, 590, 604, std::nullopt},
        {{}, 0, 620, Window({0, 620})},
        // Planning around playback.
        {{}, 400, 1800, Window({385, 985})},
        {{{0, 610}}, 580, 1800, Window({610, 1210})},
        {{{0, 610}}, 500, 1800, std::nullopt},
        {{{0, 600}}, 590, 1220, Window({600, 1220})},
        {{{0, 100}, {104, 500}}, 102, 500, std::nullopt},  // a 4 s gap
        {{}, NAN, 100, std::nullopt},
        {{}, 10, -5, std::nullopt},
    };
    // 600 is the window length in seconds and 60 is how close to the uncovered part the position
    // must be before the next window is given. With 0 to 600 covered, position 570 yields 600 to
    // 1200, while 500 yields nothing yet.
    for (const Row& row : rows)
        EXPECT_EQ(Math::nextTranscriptionWindow(row.ranges, row.position, row.duration, 600, 60), row.window)
            << row.position << " of " << row.duration;
}

TEST(TranscriptionCoverageMath, LinesCoverageSimilarityAndReplacement) {
    // A pause of 25 s between lines counts as covered, so 0 to 50 gives 0.5. In the next case the
    // pause is 35 s and stays open, leaving 10 + 5 = 15 s.
    EXPECT_DOUBLE_EQ(Math::coverageFraction(linesOf({{0, 10}, {35, 50}}), 100), 0.5);
    EXPECT_DOUBLE_EQ(Math::coverageFraction(linesOf({{0, 10}, {45, 50}}), 100), 0.15);
    EXPECT_EQ(Math::coverageFraction(linesOf({{0, 10}}), NAN), 0);
    EXPECT_EQ(Math::coverageFraction(linesOf({{NAN, 10}, {20, 5}}), 100), 0);

    const auto text = [](const QString& t) { return linesOf({{0, 1}}, t); };
    EXPECT_EQ(Math::textSimilarity(text(u"Hello there"_s), text(u"Hello there"_s)), 1);
    EXPECT_EQ(Math::textSimilarity(text(u"Ab"_s), text(u"AB"_s)), 1);
    // A text of a single letter must still match itself.
    EXPECT_EQ(Math::textSimilarity(text(u"a"_s), text(u"a"_s)), 1);
    EXPECT_EQ(Math::textSimilarity(text(u"Café"_s), text(u"CAFE"_s)), 1);  // diacritics folded
    EXPECT_EQ(Math::textSimilarity(text(u"ＡＢ"_s), text(u"ab"_s)), 1);    // width folded
    // Nothing comparable is left of a text that is only punctuation, and that gives 0, not a
    // match.
    EXPECT_EQ(Math::textSimilarity(text(u"!!"_s), text(u"ab"_s)), 0);

    // Current covers 40 %, a candidate with other words 50 % (enough) or 49 %.
    const auto current = linesOf({{0, 40}}, u"the first words here"_s);
    EXPECT_TRUE(Math::candidateCoversEnough(current, linesOf({{0, 50}}, u"zzz qqq xxx"_s), 100));
    EXPECT_FALSE(Math::candidateCoversEnough(current, linesOf({{0, 49}}, u"zzz qqq xxx"_s), 100));
    // Wider coverage alone is not enough: with the same words as the current lines, even 90 % is
    // turned down.
    EXPECT_FALSE(Math::candidateCoversEnough(current, linesOf({{0, 90}}, u"the first words here"_s), 100));
    // With no current lines there is nothing to measure against, and the answer is false.
    EXPECT_FALSE(Math::candidateCoversEnough({}, current, 100));
}

class TranscriptionCoverageStoreTest : public ::testing::Test {
protected:
    QString file(const QUuid& id) const { return store.filePath(id); }
    // Puts raw bytes where the store expects its file, going round its encoder. The folder is
    // created first because the store may not have written anything yet. A failed assertion here
    // leaves only this helper, not the calling test.
    void write(const QUuid& id, const QByteArray& data) {
        QDir().mkpath(store.directory());
        QFile f(file(id));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Has to be declared before the store, whose initialiser uses its path: members are built in
    // order of declaration. They are destroyed in reverse, so the folder outlives the store.
    QTemporaryDir dir;
    TranscriptionCoverageStore store{dir.path() + u"/TranscriptionCoverage"_s};
    QUuid id = QUuid::createUuid();
};

TEST_F(TranscriptionCoverageStoreTest, WindowsLanguageChangeAndRestart) {
    // No value means nothing is recorded for that language, which differs from the empty list seen
    // further down.
    EXPECT_EQ(store.loadCoverage(id, u"ja"_s), std::nullopt);
    store.replaceCoverage(id, u"ja"_s, 0, 600);
    store.mergeCoverage(id, u"ja"_s, 1200, 1800);
    store.mergeCoverage(id, u"ja"_s, 602, 1198);  // within 3 s on both sides
    EXPECT_EQ(store.loadCoverage(id, u"ja"_s), (QList<R>{{0, 1800}}));
    EXPECT_TRUE(file(id).endsWith(id.toString(QUuid::WithoutBraces).toUpper() + u".json"_s));

    // Another store on the same folder reads the same, before the file is
    // written and after (a restart).
    TranscriptionCoverageStore again(store.directory());
    EXPECT_EQ(again.loadCoverage(id, u"ja"_s), (QList<R>{{0, 1800}}));
    // Changes can be read back before they reach the disk, so a test has to wait here before it
    // looks at the file itself.
    TranscriptionCoverageStore::waitForWrites();
    ASSERT_TRUE(QFile::exists(file(id)));
    EXPECT_EQ(again.loadCoverage(id, u"ja"_s), (QList<R>{{0, 1800}}));
    // Coverage counts only for the language it was recorded in; asking without a code does not
    // match "ja" either.
    EXPECT_EQ(again.loadCoverage(id, std::nullopt), std::nullopt);
    EXPECT_EQ(again.loadCoverage(id, u"en"_s), std::nullopt);

    // A new language starts afresh.
    again.mergeCoverage(id, u"en"_s, 100, 200);
    // Written through one store and read through the other: both must agree at once, without
    // waiting for the file.
    EXPECT_EQ(store.loadCoverage(id, u"en"_s), (QList<R>{{100, 200}}));
    EXPECT_EQ(store.loadCoverage(id, u"ja"_s), std::nullopt);

    // No code at all is a code of its own; the member is left out.
    store.replaceCoverage(id, std::nullopt, 5, 50);
    EXPECT_EQ(store.loadCoverage(id, std::nullopt), (QList<R>{{5, 50}}));
    TranscriptionCoverageStore::waitForWrites();
    QFile f(file(id));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("languageCode"));

    // Reversed bounds record nothing; infinite ones leave the file as it was.
    store.replaceCoverage(id, u"en"_s, 50, 10);
    // The reversed range still replaced the earlier record: "en" now has an empty list, not an
    // absent one.
    EXPECT_EQ(store.loadCoverage(id, u"en"_s), QList<R>{});
    store.mergeCoverage(id, u"en"_s, 0, INFINITY);
    EXPECT_EQ(store.loadCoverage(id, u"en"_s), QList<R>{});

    store.removeCoverage(id);
    // No wait is needed here: removal has deleted the file by the time it returns.
    EXPECT_FALSE(QFile::exists(file(id)));
    store.removeCoverage(id);  // nothing there: nothing happens
}

TEST_F(TranscriptionCoverageStoreTest, OtherWritersFilesReadAsAbsent) {
    // The unknown member "x" does not spoil the file.
    const QByteArray good = R"({"languageCode":"en","ranges":[{"start":0,"end":600}],"updatedAt":7e8,"x":1})";
    write(id, good);
    EXPECT_EQ(store.loadCoverage(id, u"en"_s), (QList<R>{{0, 600}}));
    // Each entry breaks a different expectation: no JSON object, a number too large for a double,
    // a bound that is a string or left out, ranges that are not an array, and an update time of
    // the wrong type or missing altogether.
    const QByteArray bad[] = {
        "garbage",
        "",
        "[]",
        R"({"ranges":[{"start":0,"end":1e999}],"updatedAt":1})",
        R"({"ranges":[{"start":"0","end":10}],"updatedAt":1})",
        R"({"ranges":[{"start":0}],"updatedAt":1})",
        R"({"ranges":{"start":0,"end":1},"updatedAt":1})",
        R"({"ranges":[],"updatedAt":"yesterday"})",
        R"({"ranges":[]})",
        R"({"languageCode":5,"ranges":[],"updatedAt":1})",
    };
    for (const QByteArray& data : bad) {
        write(id, data);
        // The whole file is given up, not only the bad member. Reading without a language code
        // keeps a language mismatch from being the reason for most of these entries.
        EXPECT_EQ(store.loadCoverage(id, std::nullopt), std::nullopt) << data.constData();
        // A merge over it starts afresh.
        store.mergeCoverage(id, std::nullopt, 1, 2);
        EXPECT_EQ(store.loadCoverage(id, std::nullopt), (QList<R>{{1, 2}})) << data.constData();
        TranscriptionCoverageStore::waitForWrites();  // before the next file is put in its place
    }
    // Reversed ranges in a file cover nothing; the rest stays.
    write(id, R"({"ranges":[{"start":50,"end":10},{"start":60,"end":70}],"updatedAt":1})");
    EXPECT_EQ(store.loadCoverage(id, std::nullopt), (QList<R>{{60, 70}}));
}

TEST_F(TranscriptionCoverageStoreTest, HugeFilesLinksAndFifosAreNotRead) {
    // 100 MB (sparse): refused by size, not read.
    write(id, QByteArray());
    {
        // The inner block closes the file before the store looks at it.
        QFile f(file(id));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024));
    }
    EXPECT_EQ(store.loadCoverage(id, std::nullopt), std::nullopt);
    QFile::remove(file(id));

    // A link to a good file elsewhere is not followed.
    const QString elsewhere = dir.path() + u"/elsewhere.json"_s;
    {
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"ranges":[{"start":0,"end":9}],"updatedAt":1})");
    }
    // The target holds valid coverage, so an absent result can only come from the link itself.
    ASSERT_TRUE(QFile::link(elsewhere, file(id)));
    EXPECT_EQ(store.loadCoverage(id, std::nullopt), std::nullopt);
    // Writing replaces the link, never the target.
    store.replaceCoverage(id, std::nullopt, 0, 1);
    EXPECT_EQ(store.loadCoverage(id, std::nullopt), (QList<R>{{0, 1}}));
    TranscriptionCoverageStore::waitForWrites();
    EXPECT_FALSE(QFileInfo(file(id)).isSymLink());
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    // The old content is still there, so the write did not go through the link.
    EXPECT_TRUE(target.readAll().contains("\"end\":9"));
    // mkfifo fails if the name is taken, so the file has to go first.
    QFile::remove(file(id));

    // A FIFO would block a reader: it is not opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(file(id)).constData(), 0600), 0);
    // With no writer at the other end, opening the FIFO for reading would hang the test instead of
    // failing it.
    EXPECT_EQ(store.loadCoverage(id, std::nullopt), std::nullopt);
    // Recording and removing must also cope with a FIFO in the file's place, and the name must be
    // free as soon as removal returns.
    store.mergeCoverage(id, std::nullopt, 0, 1);
    store.removeCoverage(id);
    EXPECT_FALSE(QFileInfo::exists(file(id)));
}

TEST_F(TranscriptionCoverageStoreTest, QueuedWritesKeepTheLatestAndRemovalStays) {
    // Many records in a row: the file ends with the last one.
    for (int i = 1; i <= 50; ++i)
        store.replaceCoverage(id, u"en"_s, 0, i);
    // Read before the wait, so the latest value must be visible while writes may still be queued.
    EXPECT_EQ(store.loadCoverage(id, u"en"_s), (QList<R>{{0, 50}}));
    TranscriptionCoverageStore::waitForWrites();
    QFile f(file(id));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Decodes the bytes on disk directly, so the check does not depend on anything the store holds
    // in memory.
    const auto onDisk = TranscriptionCoverageStore::decode(f.readAll());
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->ranges, (QList<R>{{0, 50}}));

    // A removal right after writes: gone at once, and no queued write brings it back.
    for (int round = 0; round < 20; ++round) {
        store.mergeCoverage(id, u"en"_s, 100 + round, 101 + round);
        store.removeCoverage(id);
        EXPECT_FALSE(QFileInfo::exists(file(id))) << round;
        EXPECT_EQ(store.loadCoverage(id, u"en"_s), std::nullopt) << round;
    }
    // Checked again after the wait, when any write still queued in the last round would have been
    // carried out.
    TranscriptionCoverageStore::waitForWrites();
    EXPECT_FALSE(QFileInfo::exists(file(id)));
}

TEST_F(TranscriptionCoverageStoreTest, MergesFromManyThreadsKeepEveryRange) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i) {
                // Gives each thread its own block of starts, 0 to 240 for the first and 250 to 490
                // for the second. Ranges are 5 s long with 5 s between them, more than the 3 s
                // that merging bridges, so they stay separate and a lost update shows as a count
                // below 100.
                const double start = (t * 25 + i) * 10.0;
                store.mergeCoverage(id, u"en"_s, start, start + 5);
            }
        });
    for (auto& t : threads)
        t.join();
    // An absent record counts as size 0 and fails the comparison instead of throwing.
    EXPECT_EQ(store.loadCoverage(id, u"en"_s).value_or(QList<R>{}).size(), 100);
}

TEST(TranscriptionCoverageStoreDefault, LivesInTheApplicationSupportFolder) {
    // Only the path is compared; no coverage is recorded in the shared store.
    EXPECT_EQ(TranscriptionCoverageStore::shared().directory(), AppPaths::dataDir() + u"/TranscriptionCoverage"_s);
}

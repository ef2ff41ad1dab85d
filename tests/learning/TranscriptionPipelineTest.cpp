// Storing a track's transcript again keeps what the learner made of the rows
// that did not change.
#include "learning/LearningStore.h"
#include "learning/TranscriptionPipeline.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/store/Database.h"
#include "support/AwaitTask.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class TranscriptionPipelineTest : public ::testing::Test {
protected:
    ModelContext& context() { return stack.persistentContainer().viewContext(); }
    QTemporaryDir dir;
    StoreStack stack{dir.path() + u"/CorvanelModel.sqlite"_s};
    LearningStore store{&context()};
    QUuid track = QUuid::createUuid();
};

}  // namespace

TEST_F(TranscriptionPipelineTest, UnchangedRowsKeepTokensMarksCardsAndTranslations) {
    const QList<TimedSegment> first{{0, 2, u"Good morning, Anna."_s},
                                    {2, 4, u"How are you?"_s},
                                    {4, 6, u"Fine, thanks."_s}};
    auto stored = TranscriptionPipeline::replaceStoredSegments(first, track, store);
    ASSERT_TRUE(stored && stored->size() == 3);
    // The learner's work on the first two rows.
    auto pipeline = TranscriptionPipeline::onDevice(TranscriptionEffort::standard);
    auto tokens = finish(pipeline.tokenize((*stored)[0].get(), u"en"_s, &store));
    EXPECT_EQ(tokens.value, 5);  // Good, morning, ",", Anna, "."
    auto token = store.sortedTokens(*(*stored)[0])[1];
    auto card = store.addVocabCard(*token, 0, 2, std::nullopt);
    (*stored)[0]->setShadowingDone(true);
    (*stored)[1]->setTranslation(u"Wie geht's?"_s);
    (*stored)[1]->setTranslationLanguageCode(u"de"_s);
    ASSERT_TRUE(store.save());
    const QUuid firstID = (*stored)[0]->id(), secondID = (*stored)[1]->id(), thirdID = (*stored)[2]->id();

    // A new pass: the first two unchanged (within 1 ms), the third replaced.
    const QList<TimedSegment> second{{0.0004, 2.0006, u"Good morning, Anna."_s},
                                     {2, 4, u"How are you?"_s},
                                     {4, 6.5, u"Fine, thank you."_s},
                                     {7, 9, u"And you?"_s}};
    stored = TranscriptionPipeline::replaceStoredSegments(second, track, store);
    ASSERT_TRUE(stored && stored->size() == 4);
    EXPECT_EQ((*stored)[0]->id(), firstID);
    EXPECT_TRUE((*stored)[0]->shadowingDone());
    EXPECT_EQ(store.sortedTokens(*(*stored)[0]).size(), 5u);
    EXPECT_TRUE(store.sortedTokens(*(*stored)[0])[1]->isVocab());
    EXPECT_EQ(context().fetch<VocabCard>().size(), 1u);
    EXPECT_EQ(context().fetch<VocabCard>().front()->tokenID(), token->id());
    EXPECT_EQ((*stored)[1]->id(), secondID);
    EXPECT_EQ((*stored)[1]->translation(), u"Wie geht's?"_s);  // kept when no new one comes
    EXPECT_NE((*stored)[2]->id(), thirdID);
    EXPECT_EQ((*stored)[2]->text(), u"Fine, thank you."_s);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*stored)[std::size_t(i)]->order(), i);
    EXPECT_EQ(context().object<LearningSegment>(thirdID), nullptr);

    // Nothing to store never wipes the transcript.
    stored = TranscriptionPipeline::replaceStoredSegments({}, track, store);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 4u);

    // The background pass tokenizes only the rows without words.
    auto rows = store.fetchSegments(track);
    auto result = finish(pipeline.processStoredSegments(rows, u"en"_s, std::nullopt, &store, {}, {}, {}));
    ASSERT_TRUE(result.value.has_value());
    EXPECT_EQ(store.sortedTokens(*rows[0]).size(), 5u);
    EXPECT_GT(store.sortedTokens(*rows[3]).size(), 0u);

    // A superseded pass writes nothing.
    auto fresh = TranscriptionPipeline::replaceStoredSegments({{10, 12, u"Later words"_s}}, track, store);
    ASSERT_TRUE(fresh);
    CancellationToken cancelled;
    cancelled.cancel();
    auto stale = finish(pipeline.processStoredSegments(*fresh, u"en"_s, std::nullopt, &store, {}, cancelled, {}));
    EXPECT_TRUE(stale.error);
    EXPECT_TRUE(store.sortedTokens(*fresh->front()).empty());
}

// The rows of the track as stored, by order, read through a connection of
// their own.
QStringList storedTexts(const QString& path, const QUuid& track) {
    StoreError error;
    auto db = Database::open(path, &error, Database::OpenMode::ReadOnly);
    QStringList texts;
    if (!db)
        return texts;
    Statement s = db->prepare(u"SELECT text FROM LearningSegment WHERE trackID = ?1 ORDER BY \"order\""_s);
    s.bind(1, track.toString(QUuid::WithoutBraces).toUpper());
    while (s.step())
        texts << s.textAt(0);
    return texts;
}

QStringList textsOf(const std::vector<std::shared_ptr<LearningSegment>>& rows) {
    QStringList texts;
    for (const auto& row : rows)
        texts << row->text();
    return texts;
}

// The replacement written by the row writer's worker: the view context holds
// the stored rows, unchanged ones are the same objects with their words and
// cards, replaced ones have left it.
TEST_F(TranscriptionPipelineTest, AReplacementOffTheMainThreadKeepsRowsAndTheViewCurrent) {
    const QString path = dir.path() + u"/CorvanelModel.sqlite"_s;
    // Long enough a list to go to the worker; the first rows are the ones looked at.
    QList<TimedSegment> tail;
    for (int i = 0; i < 300; ++i)
        tail << TimedSegment{100.0 + i, 100.5 + i, u"line %1"_s.arg(i)};
    auto first = finish(TranscriptionPipeline::replaceStoredSegmentsOffMain(
        QList<TimedSegment>{{0, 2, u"Good morning, Anna."_s}, {2, 4, u"How are you?"_s}, {4, 6, u"Fine, thanks."_s}} +
            tail,
        track, &store));
    ASSERT_TRUE(first.value && *first.value);
    const auto rows = **first.value;
    ASSERT_EQ(rows.size(), 303u);
    for (const auto& row : rows)
        EXPECT_EQ(row->managedObjectContext(), &context());
    EXPECT_FALSE(context().hasChanges());
    auto token = store.insertToken(*rows[0], 0, u"Good"_s, u"good"_s, std::nullopt);
    store.addVocabCard(*token, 0, 2, std::nullopt);
    rows[1]->setListenedDone(true);
    ASSERT_TRUE(store.save());

    auto second = finish(TranscriptionPipeline::replaceStoredSegmentsOffMain(
        QList<TimedSegment>{{0, 2, u"Good morning, Anna."_s}, {2, 4, u"How are you?"_s},
                            {4, 6.5, u"Fine, thank you."_s}, {7, 9, u"And you?"_s}} +
            tail,
        track, &store));
    ASSERT_TRUE(second.value && *second.value);
    const auto again = **second.value;
    ASSERT_EQ(again.size(), 304u);
    ASSERT_EQ(textsOf(again).mid(0, 4), (QStringList{u"Good morning, Anna."_s, u"How are you?"_s,
                                                      u"Fine, thank you."_s, u"And you?"_s}));
    EXPECT_EQ(again[0], rows[0]);  // the same object
    EXPECT_EQ(store.sortedTokens(*again[0]).size(), 1u);
    EXPECT_TRUE(again[1]->listenedDone());
    EXPECT_EQ(context().count<VocabCard>(), 1);
    EXPECT_TRUE(rows[2]->isDeleted());
    EXPECT_EQ(context().object<LearningSegment>(rows[2]->id()), nullptr);
    for (int i = 0; i < 304; ++i)
        EXPECT_EQ(again[std::size_t(i)]->order(), i);
    EXPECT_EQ(storedTexts(path, track), textsOf(again));
    EXPECT_FALSE(context().hasChanges());

    // Changes pending here are written with the rows, here.
    again[3]->setTranslation(u"Und du?"_s);
    auto third = finish(TranscriptionPipeline::replaceStoredSegmentsOffMain({{0, 2, u"Good morning, Anna."_s}},
                                                                            track, &store));
    ASSERT_TRUE(third.value && *third.value);
    EXPECT_EQ(storedTexts(path, track), (QStringList{u"Good morning, Anna."_s}));
    EXPECT_FALSE(context().hasChanges());
}

// A replacement here while one is with the worker waits for it: the rows are
// exactly the later list, none twice, none of the earlier one brought back.
TEST_F(TranscriptionPipelineTest, AReplacementHereWaitsForTheOneWithTheWorker) {
    const QString path = dir.path() + u"/CorvanelModel.sqlite"_s;
    ASSERT_TRUE(TranscriptionPipeline::replaceStoredSegments({{0, 1, u"old one"_s}, {1, 2, u"old two"_s}}, track,
                                                             store));
    for (int round = 0; round < 10; ++round) {
        QList<TimedSegment> handed, here;
        for (int i = 0; i < 300; ++i)
            handed << TimedSegment{i * 1.0, i + 0.5, u"handed %1 %2"_s.arg(round).arg(i)};
        for (int i = 0; i < 3; ++i)
            here << TimedSegment{i * 2.0, i * 2.0 + 1, u"here %1 %2"_s.arg(round).arg(i)};
        // Started (and handed to the worker), not awaited yet.
        QCoro::Task<std::optional<std::vector<std::shared_ptr<LearningSegment>>>> handing =
            TranscriptionPipeline::replaceStoredSegmentsOffMain(handed, track, &store);
        const auto direct = TranscriptionPipeline::replaceStoredSegments(here, track, store);
        ASSERT_TRUE(direct);
        EXPECT_EQ(textsOf(*direct), (QStringList{u"here %1 0"_s.arg(round), u"here %1 1"_s.arg(round),
                                                 u"here %1 2"_s.arg(round)}));
        auto late = finish(std::move(handing));
        ASSERT_TRUE(late.value && *late.value);
        // What it gives back is what was stored when it ended: its own rows
        // when the worker was done before, else the later list.
        const QStringList lateTexts = textsOf(**late.value);
        EXPECT_TRUE(lateTexts == textsOf(*direct) || (lateTexts.size() == 300 && lateTexts.front() ==
                                                                                   u"handed %1 0"_s.arg(round)))
            << lateTexts.size();
        EXPECT_EQ(storedTexts(path, track), textsOf(*direct));
        EXPECT_EQ(context().count<LearningSegment>(), 3);
        EXPECT_FALSE(context().hasChanges());
    }
}

// The rows a replacement left are compared against in memory only while
// nothing else wrote: a row removed by this connection or by another one is
// written again.
TEST_F(TranscriptionPipelineTest, HeldRowsAreReadAgainAfterAnyOtherWrite) {
    const QString path = dir.path() + u"/CorvanelModel.sqlite"_s;
    const QList<TimedSegment> list{{0, 1, u"one"_s}, {1, 2, u"two"_s}, {2, 3, u"three"_s}};
    auto rows = TranscriptionPipeline::replaceStoredSegments(list, track, store);
    ASSERT_TRUE(rows);
    const auto removeRow = [&](Database& db, const QUuid& id) {
        Statement s = db.prepare(u"DELETE FROM LearningSegment WHERE id = ?1"_s);
        s.bind(1, id.toString(QUuid::WithoutBraces).toUpper());
        s.run();
    };
    // Unchanged: the same rows, nothing written.
    auto same = TranscriptionPipeline::replaceStoredSegments(list, track, store);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *rows);

    // This connection.
    removeRow(*context().database(), (*rows)[1]->id());
    auto restored = TranscriptionPipeline::replaceStoredSegments(list, track, store);
    ASSERT_TRUE(restored);
    EXPECT_EQ(storedTexts(path, track), (QStringList{u"one"_s, u"two"_s, u"three"_s}));

    // Another connection.
    StoreError error;
    auto other = Database::open(path, &error, Database::OpenMode::ReadWrite);
    ASSERT_TRUE(other);
    removeRow(*other, (*restored)[2]->id());
    auto again = TranscriptionPipeline::replaceStoredSegments(list, track, store);
    ASSERT_TRUE(again);
    EXPECT_EQ(storedTexts(path, track), (QStringList{u"one"_s, u"two"_s, u"three"_s}));
    EXPECT_EQ(context().count<LearningSegment>(), 3);
}

TEST_F(TranscriptionPipelineTest, SegmentListRules) {
    const QList<TimedSegment> messy{{5, 4, u"reversed"_s}, {NAN, 4, u"nan"_s}, {1, 2, u"  "_s},
                                    {3.0005, 4, u"b"_s},   {3, 4, u"a"_s},     {0, 1, u"first"_s}};
    const auto clean = TranscriptionPipeline::sanitizedSegments(messy);
    ASSERT_EQ(clean.size(), 3);
    EXPECT_EQ(clean[0].text, u"first"_s);
    EXPECT_EQ(clean[1].text, u"a"_s);
    EXPECT_EQ(clean[2].text, u"b"_s);

    const QList<TimedSegment> single{{10, 24, u"One sentence here. Another sentence there. And a third."_s}};
    const auto expanded = TranscriptionPipeline::expandSingleLongSegment(single);
    EXPECT_GE(expanded.size(), 2);
    EXPECT_DOUBLE_EQ(expanded.first().start, 10);
    const QList<TimedSegment> shortOne{{10, 21.99, single.first().text}};
    EXPECT_EQ(TranscriptionPipeline::expandSingleLongSegment(shortOne).size(), 1);

    const QList<TimedSegment> final{{0, 10, u"short"_s}};
    const QList<TimedSegment> partials{{0, 4, u"twelve letters ab"_s}, {4, 7.9, u"twelve letters cd"_s}};
    EXPECT_EQ(TranscriptionPipeline::preferredSegments(final, partials).size(), 1);
    const QList<TimedSegment> longer{{0, 4, u"twelve letters ab"_s}, {4, 8, u"twelve letters cd"_s}};
    EXPECT_EQ(TranscriptionPipeline::preferredSegments(final, longer).size(), 2);
    EXPECT_EQ(TranscriptionPipeline::partialSignature({}), u"empty"_s);
    EXPECT_EQ(TranscriptionPipeline::partialSignature({{3, 12.25, u"x"_s}}), u"1|3.0|12.25|x"_s);
}

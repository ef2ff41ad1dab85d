// The learning store on a real SQLite file.
#include "learning/LearningStore.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Exercises the learning store on a SQLite file in a temporary directory, with rows passing
// through the model context of a store stack. Tests insert segments, tokens and cards, save, and
// read them back, some after closing the stack and opening another on the same path. The members
// depend on their order: the path needs the directory, the stack needs the path, and the store
// takes a pointer to the stack's context. A test that replaces the stack therefore has to rebuild
// the store before using it again.
class LearningStoreTest : public ::testing::Test {
protected:
    // Asked of the stack on each call, so after a reopen this gives the new stack's context.
    ModelContext& context() { return stack->persistentContainer().viewContext(); }
    QString path() const { return dir.path() + u"/CorvanelModel.sqlite"_s; }
    // Times follow from the order, two seconds apart and 1.5 long: order 2 runs from 4.0 to 5.5.
    std::shared_ptr<LearningSegment> segment(int order, const QString& text = u"Good morning"_s) {
        return store->insertSegment(track, order, order * 2.0, order * 2.0 + 1.5, text, std::nullopt, std::nullopt);
    }
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack = std::make_unique<StoreStack>(path());
    std::unique_ptr<LearningStore> store = std::make_unique<LearningStore>(&context());
    QUuid track = QUuid::createUuid();
};

}  // namespace

TEST_F(LearningStoreTest, SegmentsByOrderAndPendingDeletes) {
    EXPECT_TRUE(store->fetchSegments(track).empty());
    EXPECT_TRUE(store->save());  // nothing pending
    // Inserted out of order, so the a, b, c sequence below has to come from the fetch.
    segment(2, u"c"_s);
    segment(0, u"a"_s);
    segment(1, u"b"_s);
    // A row of another track, also with order 0: it must stay out of the fetch and survive the
    // delete.
    store->insertSegment(QUuid::createUuid(), 0, 0, 1, u"other"_s, std::nullopt, std::nullopt);
    ASSERT_TRUE(store->save());
    auto rows = store->fetchSegments(track);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->text(), u"a"_s);
    EXPECT_EQ(rows[2]->text(), u"c"_s);
    EXPECT_TRUE(store->sortedTokens(*rows[0]).empty());
    store->deleteSegments(track);
    // Deleting marks the rows in the context; the change waits for the save.
    EXPECT_TRUE(context().hasChanges());
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(store->fetchSegments(track).empty());
    EXPECT_EQ(context().count<LearningSegment>(), 1);
}

TEST_F(LearningStoreTest, OneCardPerTokenThatKeepsItsWord) {
    auto row = segment(0, u"The mice ran"_s);
    auto token = store->insertToken(*row, 1, u"mice"_s, u"mouse"_s, std::nullopt);
    // Two adds before any save give one card.
    auto card = store->addVocabCard(*token, 0, 1.5, std::nullopt);
    // The second add returns the first card and drops its own arguments: the clip end stays 1.5
    // and the due date stays unset.
    auto again = store->addVocabCard(*token, 9, 9, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(card->id(), again->id());
    ASSERT_TRUE(store->save());
    EXPECT_EQ(context().count<VocabCard>(), 1);
    EXPECT_TRUE(token->isVocab());
    EXPECT_EQ(card->clipEnd(), 1.5);
    EXPECT_EQ(card->easeFactor(), 2.5);
    EXPECT_EQ(card->intervalDays(), 0.0);
    EXPECT_EQ(card->repetitions(), 0);
    EXPECT_FALSE(card->dueDate());
    EXPECT_TRUE(card->createdAt());
    // A card without a due date is not due even ten years on.
    EXPECT_TRUE(store->fetchDueVocabCards(QDateTime::currentDateTimeUtc().addYears(10)).empty());
    // The word outlives a new transcript that takes its token away.
    store->deleteSegments(track);
    ASSERT_TRUE(store->save());
    // Closed before the next one opens: a plain assignment would build the new stack while the old
    // one still had the file open. Reopening also makes the checks read from disk.
    stack.reset();
    stack = std::make_unique<StoreStack>(path());
    store = std::make_unique<LearningStore>(&context());
    auto cards = context().fetch<VocabCard>();
    ASSERT_EQ(cards.size(), 1u);
    // The link to the token is cleared, but the card holds its own word, lemma, sentence and
    // track.
    EXPECT_TRUE(cards[0]->tokenID().isNull());
    EXPECT_EQ(cards[0]->word(), u"mice"_s);
    EXPECT_EQ(cards[0]->lemma(), u"mouse"_s);
    EXPECT_EQ(cards[0]->sentence(), u"The mice ran"_s);
    EXPECT_EQ(cards[0]->trackID(), track);
}

TEST_F(LearningStoreTest, OlderCardsTakeTheirWordFromTheirTokenOnce) {
    auto row = segment(0, u"Häuser stehen"_s);
    auto token = store->insertToken(*row, 0, u"Häuser"_s, u"Haus"_s, std::nullopt);
    store->addVocabCard(*token, 0, 1, std::nullopt);
    ASSERT_TRUE(store->save());
    // The columns are emptied by SQL behind the context's back, after the save, to give a row
    // without its own word.
    context().database()->exec(u"UPDATE VocabCard SET word = NULL, lemma = NULL, sentence = NULL, trackID = NULL"_s);
    stack.reset();
    // Opening the stack is what fills the columns from the token. Just context() is used from here
    // on.
    stack = std::make_unique<StoreStack>(path());
    auto cards = context().fetch<VocabCard>();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->word(), u"Häuser"_s);
    EXPECT_EQ(cards[0]->lemma(), u"Haus"_s);
    EXPECT_EQ(cards[0]->sentence(), u"Häuser stehen"_s);
    EXPECT_EQ(cards[0]->trackID(), track);
}

TEST_F(LearningStoreTest, DueCardsIncludeNowEarliestFirst) {
    auto row = segment(0, u"a b c"_s);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Due dates go in latest first, so the order of the result cannot come from insertion.
    const QList<QDateTime> dues{now.addSecs(60), now, now.addSecs(-60)};
    for (int i = 0; i < dues.size(); ++i)
        store->addVocabCard(*store->insertToken(*row, i, u"w"_s, std::nullopt, std::nullopt), 0, 1, dues[i]);
    ASSERT_TRUE(store->save());
    const auto due = store->fetchDueVocabCards(now);
    // The card due exactly now counts and the one a minute ahead does not, which leaves -60 and 0.
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(*due[0]->dueDate(), dues[2]);
    EXPECT_EQ(*due[1]->dueDate(), now);
}

TEST_F(LearningStoreTest, TokensOfATrackInOneQuery) {
    auto first = segment(0, u"a b"_s);
    auto second = segment(1, u"c"_s);
    // Index 1 goes in before index 0, so each segment's tokens have to come back sorted.
    store->insertToken(*first, 1, u"b"_s, std::nullopt, std::nullopt);
    store->insertToken(*first, 0, u"a"_s, std::nullopt, std::nullopt);
    store->insertToken(*second, 0, u"c"_s, std::nullopt, std::nullopt);
    ASSERT_TRUE(store->save());
    const auto tokens = store->tokensBySegment(track);
    ASSERT_EQ(tokens.size(), 2);
    ASSERT_EQ(tokens.value(first->id()).size(), 2u);
    EXPECT_EQ(tokens.value(first->id())[0]->text(), u"a"_s);
    EXPECT_EQ(tokens.value(second->id())[0]->text(), u"c"_s);
    EXPECT_TRUE(store->tokensBySegment(QUuid::createUuid()).isEmpty());
}

TEST_F(LearningStoreTest, AFailedSaveSaysSoAndTheNextOneWorks) {
    QStringList lines;
    Console::setSink([&](const QString& line) { lines << line; });
    // A token of a segment that does not exist breaks the foreign key at commit.
    LearningSegment ghost;
    // The id is set but the segment is not inserted into the context, so no row will back it.
    ghost.setId(QUuid::createUuid());
    store->insertToken(ghost, 0, u"orphan"_s, std::nullopt, std::nullopt);
    EXPECT_FALSE(store->save());
    // The sink refers to the local list, so it is taken out before the test goes on.
    Console::setSink(nullptr);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"❌ [LearningStore] save failed: "_s)) << lines[0].toStdString();
    segment(0);
    // This can succeed only if the failed save dropped the orphan token; left pending, it would
    // break the key again.
    EXPECT_TRUE(store->save());
    EXPECT_EQ(store->fetchSegments(track).size(), 1u);
    EXPECT_EQ(context().count<LearningToken>(), 0);
}

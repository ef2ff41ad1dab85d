/*
 * Maps a track's study rows onto one ModelContext: reads become FetchRequests with bound
 * parameters, and inserts create an object and fill it through its setters. Segments carry a track
 * id and tokens carry a segment id, so lookups follow that chain by id and sort by "order".
 * Inserts, deletions and card changes stay pending in the context until save() is called. The
 * context is not owned: once it is destroyed, reads give empty results, inserts give null and
 * save() gives false.
 */
#include "learning/LearningStore.h"

#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

namespace corvanel {

LearningStore::LearningStore(ModelContext* context) : context_(context) {}

ModelContext* LearningStore::context() const { return context_.data(); }

std::vector<std::shared_ptr<LearningSegment>> LearningStore::fetchSegments(const QUuid& trackID) const {
    // A null id gives no rows without running a query, so deleteSegments does nothing for it
    // either.
    if (!context_ || trackID.isNull())
        return {};
    // The column name is quoted because ORDER is a keyword in SQL.
    return context_->fetch<LearningSegment>(
        FetchRequest{QStringLiteral("trackID = ?1"), {uuidText(trackID)}, QStringLiteral("\"order\""), -1});
}

void LearningStore::deleteSegments(const QUuid& trackID) {
    if (!context_)
        return;
    for (const auto& segment : fetchSegments(trackID))
        context_->deleteObject(segment);
}

std::shared_ptr<LearningSegment> LearningStore::insertSegment(const QUuid& trackID, int order, double startTime,
                                                              double endTime, const std::optional<QString>& text,
                                                              const std::optional<QString>& translation,
                                                              const std::optional<QString>& translationLanguageCode) {
    if (!context_)
        return nullptr;
    auto segment = context_->insertNew<LearningSegment>();
    segment->setTrackID(trackID);
    segment->setOrder(order);
    segment->setStartTime(startTime);
    segment->setEndTime(endTime);
    // A missing text, translation or language code is stored as an empty string. Readers have to
    // turn empty back into "none", as segmentOf does for the translation and its code.
    segment->setText(text.value_or(QString()));
    segment->setTranslation(translation.value_or(QString()));
    segment->setTranslationLanguageCode(translationLanguageCode.value_or(QString()));
    return segment;
}

std::shared_ptr<LearningToken> LearningStore::insertToken(const LearningSegment& segment, int order,
                                                          const QString& text, const std::optional<QString>& lemma,
                                                          const std::optional<QString>& reading) {
    return insertToken(segment.id(), order, text, lemma, reading);
}

// Takes the segment's id on faith: nothing here checks that such a segment exists or that the
// order number is still free. Callers number the tokens themselves.
std::shared_ptr<LearningToken> LearningStore::insertToken(const QUuid& segmentID, int order, const QString& text,
                                                          const std::optional<QString>& lemma,
                                                          const std::optional<QString>& reading) {
    if (!context_)
        return nullptr;
    auto token = context_->insertNew<LearningToken>();
    token->setSegmentID(segmentID);
    token->setOrder(order);
    token->setText(text);
    token->setLemma(lemma.value_or(QString()));
    token->setReading(reading.value_or(QString()));
    return token;
}

std::vector<std::shared_ptr<LearningToken>> LearningStore::sortedTokens(const LearningSegment& segment) const {
    if (!context_)
        return {};
    return context_->fetch<LearningToken>(
        FetchRequest{QStringLiteral("segmentID = ?1"), {uuidText(segment.id())}, QStringLiteral("\"order\""), -1});
}

QHash<QUuid, std::vector<std::shared_ptr<LearningToken>>> LearningStore::tokensBySegment(const QUuid& trackID) const {
    QHash<QUuid, std::vector<std::shared_ptr<LearningToken>>> out;
    if (!context_ || trackID.isNull())
        return out;
    auto tokens = context_->fetch<LearningToken>(
        FetchRequest{QStringLiteral("segmentID IN (SELECT id FROM LearningSegment WHERE trackID = ?1)"),
                     {uuidText(trackID)}, QStringLiteral("segmentID, \"order\""), -1});
    // The rows come grouped by segment: one hash insertion and one list of
    // the run's exact size per run.
    qsizetype runs = 0;
    // Counts the places where the segment id changes. For tokens of segments A, A, B the first and
    // third rows count, which gives 2 and reserves two hash entries.
    for (size_t i = 0; i < tokens.size(); ++i)
        runs += (i == 0 || tokens[i]->segmentID() != tokens[i - 1]->segmentID()) ? 1 : 0;
    out.reserve(runs);
    // The loop has no step of its own: the inner loop moves `begin` up to `end`, the start of the
    // next run. For A, A, B the runs are rows 0 to 1 and row 2.
    for (size_t begin = 0; begin < tokens.size();) {
        const QUuid segment = tokens[begin]->segmentID();
        size_t end = begin + 1;
        while (end < tokens.size() && tokens[end]->segmentID() == segment)
            ++end;
        auto& run = out[segment];
        // Adding the present size keeps the reservation right if a segment ever comes up in a
        // second run, whose tokens are then appended to the first.
        run.reserve(run.size() + (end - begin));
        for (; begin < end; ++begin)
            run.push_back(std::move(tokens[begin]));
    }
    return out;
}

std::shared_ptr<VocabCard> LearningStore::addVocabCard(LearningToken& token, double clipStart, double clipEnd,
                                                       const std::optional<QDateTime>& dueDate) {
    if (!context_)
        return nullptr;
    const auto found = context_->fetch<VocabCard>(
        FetchRequest{QStringLiteral("tokenID = ?1"), {uuidText(token.id())}, QString(), 1});
    // Marked before the early return, so the token counts as vocabulary whether its card is old or
    // new. A card found here comes back unchanged: the clip times and due date passed in are used
    // for a new card only.
    token.setIsVocab(true);
    if (!found.empty())
        return found.front();
    auto card = context_->insertNew<VocabCard>();
    card->setTokenID(token.id());
    card->setWord(token.text());
    card->setLemma(token.lemma());
    card->setReading(token.reading());
    // When the segment can't be found, the card is still made, without a sentence or track.
    if (auto segment = context_->object<LearningSegment>(token.segmentID())) {
        card->setSentence(segment->text());
        card->setTrackID(segment->trackID());
    }
    card->setClipStart(clipStart);
    card->setClipEnd(clipEnd);
    card->setDueDate(dueDate);
    card->setEaseFactor(2.5);
    card->setIntervalDays(0.0);
    card->setRepetitions(0);
    card->setCreatedAt(QDateTime::currentDateTimeUtc());
    return card;
}

std::vector<std::shared_ptr<VocabCard>> LearningStore::fetchDueVocabCards(const QDateTime& now) const {
    if (!context_)
        return {};
    // A card due exactly at `now` is included, and the earliest due comes first. Cards added
    // without a due date never show up here.
    return context_->fetch<VocabCard>(FetchRequest{QStringLiteral("dueDate IS NOT NULL AND dueDate <= ?1"),
                                                   {now}, QStringLiteral("dueDate"), -1});
}

bool LearningStore::save() {
    if (!context_)
        return false;
    // Returning here means the context's own save is not run, so didSave isn't sent for an empty
    // save. Tokenizer's worker then keeps an empty ChangeSet and nothing is merged.
    if (!context_->hasChanges())
        return true;
    const SaveResult saved = context_->save();
    if (saved.ok())
        return true;
    Console::print(QStringLiteral("❌ [LearningStore] save failed: ") + saved.error->description());
    return false;
}

}  // namespace corvanel

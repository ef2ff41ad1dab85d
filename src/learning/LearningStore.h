#pragma once
// Reads and writes a track's study rows (segments, tokens, vocabulary cards)
// in one unit of work. Made fresh for each piece of work; main thread. Only
// save() saves.

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LearningSegment;
class LearningToken;
class ModelContext;
class VocabCard;

class LearningStore {
public:
    explicit LearningStore(ModelContext* context);

    ModelContext* context() const;

    // The track's segments by "order"; empty when the fetch fails.
    std::vector<std::shared_ptr<LearningSegment>> fetchSegments(const QUuid& trackID) const;
    void deleteSegments(const QUuid& trackID);
    std::shared_ptr<LearningSegment> insertSegment(const QUuid& trackID, int order, double startTime, double endTime,
                                                   const std::optional<QString>& text,
                                                   const std::optional<QString>& translation,
                                                   const std::optional<QString>& translationLanguageCode);
    std::shared_ptr<LearningToken> insertToken(const LearningSegment& segment, int order, const QString& text,
                                               const std::optional<QString>& lemma,
                                               const std::optional<QString>& reading);
    // The same for a segment known by its id (a saved row another unit of work holds).
    std::shared_ptr<LearningToken> insertToken(const QUuid& segmentID, int order, const QString& text,
                                               const std::optional<QString>& lemma,
                                               const std::optional<QString>& reading);
    std::vector<std::shared_ptr<LearningToken>> sortedTokens(const LearningSegment& segment) const;
    // Every token of the track's saved segments in one query, by segment id,
    // each list by "order".
    QHash<QUuid, std::vector<std::shared_ptr<LearningToken>>> tokensBySegment(const QUuid& trackID) const;
    // The token's card (the card with its tokenID, pending ones included),
    // made when it has none; a new card keeps the word, lemma, reading,
    // sentence and track of its token.
    std::shared_ptr<VocabCard> addVocabCard(LearningToken& token, double clipStart, double clipEnd,
                                            const std::optional<QDateTime>& dueDate);
    std::vector<std::shared_ptr<VocabCard>> fetchDueVocabCards(const QDateTime& now) const;
    // True when nothing was pending or everything saved. A failed save says
    // so on the console and rolls back, so the next save works.
    bool save();

private:
    QPointer<ModelContext> context_;
};

}  // namespace corvanel

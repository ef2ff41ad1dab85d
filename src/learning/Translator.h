#pragma once
// Fills in the translations of stored segments: those still lacking one in
// the target language go in batches to the AI router, one translation
// expected per line; each batch is written and saved. Main thread.

#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvanel {

class LearningSegment;
class LearningStore;

class Translator {
public:
    using TranslateLines = std::function<QCoro::Task<QStringList>(QStringList lines, std::optional<QString> source,
                                                                  QString target, CancellationToken token)>;
    // `lines` defaults to LearningAIProviderRouter::translateSubtitleLines.
    explicit Translator(int batchSize = 20, TranslateLines lines = {});

    int batchSize() const { return batchSize_; }
    // Whether lines in `source` would be translated into their own language
    // (the same language; Chinese only in the same script).
    static bool isSameLanguage(const std::optional<QString>& source, const QString& target);
    // Why such a translation is not asked for, and where to change it.
    static QString sameLanguageMessage();
    static bool needsTranslation(const LearningSegment& segment, const QString& targetLanguageCode);
    // Throws the router's error, AIError::invalidResponse on a count
    // mismatch, CancellationError. A reply for rows replaced meanwhile is
    // dropped for those rows.
    QCoro::Task<> translate(std::vector<LearningSegment*> segments, std::optional<QString> sourceLanguageCode,
                            QString targetLanguageCode, LearningStore* store,
                            CancellationToken cancellation = {}) const;

private:
    int batchSize_;
    TranslateLines lines_;
};

}  // namespace corvanel

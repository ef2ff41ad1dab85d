#pragma once
// Cuts a stored segment's text into word tokens with their dictionary forms
// and (Japanese) readings. The analysis is pure and runs on a worker pool;
// the rows are inserted on the calling (main) thread, not saved, except by
// tokenizeAll.

#include "platform/text/TextAnalyzer.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LearningSegment;
class LearningStore;
class LearningToken;

class Tokenizer {
public:
    // Analyses the segment's text off the main thread, then inserts its
    // tokens (order 0, 1, ...) into the store's unit of work. Gives their
    // count; nothing when the segment left the store meanwhile.
    static QCoro::Task<int> tokenize(LearningSegment* segment, std::optional<QString> languageCode,
                                     LearningStore* store);
    // The rows' words in one trip to a worker: saved rows of a store on disk
    // have them written and saved there by a unit of work of its own (the
    // store's context takes its changes); others get them inserted here, not
    // saved. A row that has words by then gets none.
    static QCoro::Task<int> tokenizeAll(std::vector<LearningSegment*> segments, std::optional<QString> languageCode,
                                        LearningStore* store);
    // The same on the calling thread.
    static std::vector<std::shared_ptr<LearningToken>> tokenizeNow(LearningSegment& segment,
                                                                   const std::optional<QString>& languageCode,
                                                                   LearningStore& store);
    // The words of each text, analysed on the worker pool.
    static QCoro::Task<QList<QList<AnalyzedWord>>> analyze(QStringList texts, std::optional<QString> languageCode);
    static std::vector<std::shared_ptr<LearningToken>> insertTokens(LearningSegment& segment,
                                                                    const QList<AnalyzedWord>& words,
                                                                    LearningStore& store);
    // Whether a token is only punctuation or symbols ("." "—" "!?" "♪"): stored
    // with the line's words, but not a word to look up.
    static bool isPunctuationOnly(const QString& text);
    // Latin letters of a Japanese token (language exactly "ja"), else none.
    static std::optional<QString> latinReading(const QString& text, const QString& language);
};

}  // namespace corvanel

#include "learning/Tokenizer.h"

#include "learning/LearningStore.h"
#include "model/LearningEntities.h"
#include "platform/text/KanaRomanizer.h"
#include "platform/text/MecabTagger.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanel {
namespace {

QThreadPool& analysisPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        p->setObjectName(QStringLiteral("com.corvanel.learning-analysis"));
        // Analyses read the language libraries' static tables: they end with
        // the application, before those tables are destroyed at exit.
        qAddPostRoutine([] {
            analysisPool().clear();
            analysisPool().waitForDone();
        });
        return p;
    }();
    return *pool;
}

QList<QList<AnalyzedWord>> analyzeAll(const QStringList& texts, const std::optional<QString>& languageCode) {
    const std::shared_ptr<const TextAnalyzer> analyzer = TextAnalyzer::shared();
    QList<QList<AnalyzedWord>> out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out << analyzer->analyze(text, languageCode);
    return out;
}

bool stillStored(const LearningSegment& segment) {
    return segment.managedObjectContext() != nullptr && !segment.isDeleted();
}

}  // namespace

QCoro::Task<QList<QList<AnalyzedWord>>> Tokenizer::analyze(QStringList texts, std::optional<QString> languageCode) {
    QFuture<QList<QList<AnalyzedWord>>> work =
        QtConcurrent::run(&analysisPool(), [texts, languageCode] { return analyzeAll(texts, languageCode); });
    QList<QList<AnalyzedWord>> words = co_await work;
    co_return words;
}

QCoro::Task<int> Tokenizer::tokenize(LearningSegment* raw, std::optional<QString> languageCode,
                                     LearningStore* store) {
    if (!raw || !store || raw->text().isEmpty())
        co_return 0;
    // Held for the wait: the row may leave the store meanwhile.
    const std::shared_ptr<LearningSegment> segment = std::static_pointer_cast<LearningSegment>(raw->shared_from_this());
    QCoro::Task<QList<QList<AnalyzedWord>>> analysing = analyze({segment->text()}, languageCode);
    const QList<QList<AnalyzedWord>> words = co_await analysing;
    if (!stillStored(*segment) || words.isEmpty() || !store->context())
        co_return 0;
    co_return int(insertTokens(*segment, words.front(), *store).size());
}

QCoro::Task<int> Tokenizer::tokenizeAll(std::vector<LearningSegment*> raw, std::optional<QString> languageCode,
                                        LearningStore* store) {
    std::vector<std::shared_ptr<LearningSegment>> segments;
    QStringList texts;
    for (LearningSegment* segment : raw) {
        if (!segment || segment->text().isEmpty())
            continue;
        segments.push_back(std::static_pointer_cast<LearningSegment>(segment->shared_from_this()));
        texts << segment->text();
    }
    if (segments.empty() || !store)
        co_return 0;
    QCoro::Task<QList<QList<AnalyzedWord>>> analysing = analyze(texts, languageCode);
    const QList<QList<AnalyzedWord>> words = co_await analysing;
    if (!store->context())
        co_return 0;
    int count = 0;
    for (std::size_t i = 0; i < segments.size() && qsizetype(i) < words.size(); ++i)
        if (stillStored(*segments[i]))
            count += int(insertTokens(*segments[i], words[qsizetype(i)], *store).size());
    co_return count;
}

std::vector<std::shared_ptr<LearningToken>> Tokenizer::tokenizeNow(LearningSegment& segment,
                                                                   const std::optional<QString>& languageCode,
                                                                   LearningStore& store) {
    if (segment.text().isEmpty())
        return {};
    return insertTokens(segment, TextAnalyzer::shared()->analyze(segment.text(), languageCode), store);
}

std::vector<std::shared_ptr<LearningToken>> Tokenizer::insertTokens(LearningSegment& segment,
                                                                    const QList<AnalyzedWord>& words,
                                                                    LearningStore& store) {
    std::vector<std::shared_ptr<LearningToken>> out;
    out.reserve(std::size_t(words.size()));
    int order = 0;
    for (const AnalyzedWord& word : words) {
        if (word.text.trimmed().isEmpty())
            continue;
        if (auto token = store.insertToken(segment, order, word.text, word.lemma, word.reading)) {
            out.push_back(std::move(token));
            ++order;
        }
    }
    return out;
}

std::optional<QString> Tokenizer::latinReading(const QString& text, const QString& language) {
    if (language != QLatin1String("ja") || text.isEmpty())
        return std::nullopt;
    QStringList pieces;
    for (const MecabWord& word : MecabTagger::parse(text)) {
        const QString surface = text.mid(word.start, word.length);
        const QString latin = kanaToLatin(word.reading.value_or(isKanaText(surface) ? surface : QString()));
        if (!latin.isEmpty())
            pieces << latin;
    }
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u' ');
}

}  // namespace corvanel

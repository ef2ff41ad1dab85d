/*
 * Turns segment text into ordered token rows, by one of two routes. Unsaved or single rows have
 * their text analysed on a thread pool, and the tokens are then inserted, still pending, into the
 * caller's LearningStore. Batches of saved rows go to LearningRowWriter's queue, where writeTokens
 * analyses, inserts and saves them through a second ModelContext, and the resulting ChangeSet is
 * merged into the caller's context. Since the caller's thread is free during each wait, rows and
 * contexts are checked again after it.
 */
#include "learning/Tokenizer.h"

#include "learning/LearningRowWriter.h"
#include "learning/LearningStore.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/dispatch/QueueFuture.h"
#include "platform/notify/Console.h"
#include "platform/store/Database.h"
#include "platform/text/KanaRomanizer.h"
#include "platform/text/MecabTagger.h"
#include "platform/text/UuidText.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace corvanel {
namespace {

QThreadPool& analysisPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // Half the cores, but at least one thread: 8 cores give 4, while 1 core gives 1 / 2 = 0,
        // which is raised to 1.
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        p->setObjectName(QStringLiteral("com.corvanel.learning-analysis"));
        // Analyses read the language libraries' static tables: they end with
        // the application, before those tables are destroyed at exit.
        qAddPostRoutine([] {
            // Drops analyses that have not started, then waits for the running ones. Without
            // clear() the exit would also wait for the whole backlog.
            analysisPool().clear();
            analysisPool().waitForDone();
        });
        return p;
    }();
    return *pool;
}

// Gives one word list per text in the same order, even for a text without words. tokenizeAll
// relies on this when it pairs results with segments by index.
QList<QList<AnalyzedWord>> analyzeAll(const QStringList& texts, const std::optional<QString>& languageCode) {
    const std::shared_ptr<const TextAnalyzer> analyzer = TextAnalyzer::shared();
    QList<QList<AnalyzedWord>> out;
    out.reserve(texts.size());
    for (const QString& text : texts)
        out << analyzer->analyze(text, languageCode);
    return out;
}

// A row can be detached from its context or marked deleted while an analysis runs, and must not
// get tokens in either case.
bool stillStored(const LearningSegment& segment) {
    return segment.managedObjectContext() != nullptr && !segment.isDeleted();
}

// A plain copy of what the worker needs from a row, so that no managed object of the caller's
// context is touched on the queue's thread.
struct RowText {
    QUuid id;
    QString text;
};

// `error` carries an exception's text back from the worker, where tokenizeAll throws it again on
// the awaiting side. A store that can't be opened or a failed save leaves it unset and gives a
// count of 0.
struct WrittenTokens {
    int count = 0;
    ChangeSet changes;
    std::optional<std::string> error;  // the analysis failed: nothing written
};

int insertWords(const QUuid& segmentID, const QList<AnalyzedWord>& words, LearningStore& store) {
    int order = 0;
    for (const AnalyzedWord& word : words) {
        if (word.text.trimmed().isEmpty())
            continue;
        // The number goes up only for a stored word, so the orders have no gaps and the final
        // value is also the count. The words "a", " ", "b" get orders 0 and 1, and the result is
        // 2.
        if (store.insertToken(segmentID, order, word.text, word.lemma, word.reading))
            ++order;
    }
    return order;
}

// On the writer's thread: analyses the rows and saves their words. A row that
// has words by now (a newer stage's) gets none; a row deleted meanwhile makes
// the save fail, which writes nothing.
WrittenTokens writeTokens(const QString& path, const std::vector<RowText>& rows,
                          const std::optional<QString>& languageCode) {
    ModelContext* opened = LearningRowWriter::shared().context(path);
    if (!opened)
        return {};
    ModelContext& context = *opened;
    // The ids travel as one JSON array that json_each unpacks in SQL, so the query has a single
    // bound parameter however many rows are asked about.
    QJsonArray ids;
    for (const RowText& row : rows)
        ids.append(uuidText(row.id));
    QSet<QUuid> tokenized;
    for (const auto& token : context.fetch<LearningToken>(
             FetchRequest{QStringLiteral("segmentID IN (SELECT value FROM json_each(?1))"),
                          {QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))}, QString(), -1}))
        tokenized.insert(token->segmentID());
    const std::shared_ptr<const TextAnalyzer> analyzer = TextAnalyzer::shared();
    LearningStore store(&context);
    WrittenTokens out;
    for (const RowText& row : rows)
        if (!tokenized.contains(row.id))
            out.count += insertWords(row.id, analyzer->analyze(row.text, languageCode), store);
    // didSave arrives during save() and is the only source of the ChangeSet the caller merges. If
    // no words were inserted, nothing is saved and the set stays empty.
    const QMetaObject::Connection taking =
        QObject::connect(&context, &ModelContext::didSave, [&out](const ChangeSet& changes) { out.changes = changes; });
    const bool saved = store.save();
    QObject::disconnect(taking);
    // The inserted words were counted before the save. A failed save wrote none of them, so the
    // count must not reach the caller.
    if (!saved)
        out.count = 0;
    return out;
}

}  // namespace

// Takes its arguments by value because they have to outlive the first suspension. The caller's
// thread goes on with its event loop while the pool works.
QCoro::Task<QList<QList<AnalyzedWord>>> Tokenizer::analyze(QStringList texts, std::optional<QString> languageCode) {
    QFuture<QList<QList<AnalyzedWord>>> work =
        QtConcurrent::run(&analysisPool(), [texts, languageCode] { return analyzeAll(texts, languageCode); });
    QList<QList<AnalyzedWord>> words = co_await work;
    co_return words;
}

// `store` is a bare pointer that is used again after the wait, so the caller must keep it alive
// until the task ends. The segment is held by a shared pointer instead.
QCoro::Task<int> Tokenizer::tokenize(LearningSegment* raw, std::optional<QString> languageCode,
                                     LearningStore* store) {
    if (!raw || !store || raw->text().isEmpty())
        co_return 0;
    // Held for the wait: the row may leave the store meanwhile.
    const std::shared_ptr<LearningSegment> segment = std::static_pointer_cast<LearningSegment>(raw->shared_from_this());
    QCoro::Task<QList<QList<AnalyzedWord>>> analysing = analyze({segment->text()}, languageCode);
    const QList<QList<AnalyzedWord>> words = co_await analysing;
    // All three can change during the wait: the row may be gone, the analysis may give no list,
    // and the store's context may have been destroyed. Each case gives 0 and inserts nothing.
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
        // Null and empty segments were skipped, so `segments` and `texts` stay in step: index i
        // means the same row in both.
        segments.push_back(std::static_pointer_cast<LearningSegment>(segment->shared_from_this()));
        texts << segment->text();
    }
    if (segments.empty() || !store)
        co_return 0;
    // Saved rows of a store on disk: their words are written by the worker.
    ModelContext* context = store->context();
    Database* db = context ? context->database() : nullptr;
    // The worker has its own connection and sees only saved rows. One pending insert or deletion,
    // or one row of another context, sends the whole batch down the route that inserts here.
    const bool allSaved = std::all_of(segments.begin(), segments.end(), [context](const auto& segment) {
        return segment->managedObjectContext() == context && !segment->isInserted() && !segment->isDeleted();
    });
    if (db && allSaved) {
        std::vector<RowText> rows;
        rows.reserve(segments.size());
        for (const auto& segment : segments)
            rows.push_back({segment->id(), segment->text()});
        // The context may be destroyed while the worker writes. The words are saved by then in any
        // case, and only the merge is left out.
        QPointer<ModelContext> view = context;
        // Token rows are written and saved by the row writer's unit of work:
        // a transcript's 20,000 words never hold the main thread.
        QFuture<WrittenTokens> writing = runOnQueue<WrittenTokens>(
            LearningRowWriter::shared().queue(), [path = db->path(), rows = std::move(rows), languageCode] {
                try {
                    return writeTokens(path, rows, languageCode);
                } catch (const std::exception& e) {
                    // Nothing of this batch stays pending in the worker's unit of work.
                    LearningRowWriter::shared().rollback();
                    WrittenTokens failed;
                    failed.error = e.what();
                    return failed;
                }
            });
        const WrittenTokens written = co_await writing;
        // Thrown here, on the awaiting side, so that processStoredSegments can turn it into a
        // tokenization warning.
        if (written.error)
            throw std::runtime_error(*written.error);
        if (view && !written.changes.isEmpty())
            view->mergeChanges(written.changes);
        co_return written.count;
    }
    QCoro::Task<QList<QList<AnalyzedWord>>> analysing = analyze(texts, languageCode);
    const QList<QList<AnalyzedWord>> words = co_await analysing;
    if (!store->context())
        co_return 0;
    int count = 0;
    // Each row is checked on its own: one that left the store during the analysis is skipped, and
    // the others still get their words.
    for (std::size_t i = 0; i < segments.size() && qsizetype(i) < words.size(); ++i)
        if (stillStored(*segments[i]))
            count += int(insertTokens(*segments[i], words[qsizetype(i)], *store).size());
    co_return count;
}

// Analysis and insertion run without a suspension between them, so unlike tokenize there is no
// need to check the row again. The tokens stay pending until the store is saved.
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
        // Numbers words just as insertWords does, so tokens come out with the same orders on
        // either route. Without a context each insert gives null and the result is empty.
        if (auto token = store.insertToken(segment.id(), order, word.text, word.lemma, word.reading)) {
            out.push_back(std::move(token));
            ++order;
        }
    }
    return out;
}

bool Tokenizer::isPunctuationOnly(const QString& text) {
    bool marks = false;
    // Works on whole code points. Read as UTF-16 halves, a symbol outside the basic plane would
    // look like two surrogates and fall into the default case.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
            case QChar::Separator_Space:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Other_Control:
            case QChar::Other_Format:
                // Spaces and control characters decide nothing by themselves: "! ?" gives true,
                // while a text of spaces, or an empty one, leaves `marks` false.
                continue;
            case QChar::Punctuation_Connector:
            case QChar::Punctuation_Dash:
            case QChar::Punctuation_Open:
            case QChar::Punctuation_Close:
            case QChar::Punctuation_InitialQuote:
            case QChar::Punctuation_FinalQuote:
            case QChar::Punctuation_Other:
            case QChar::Symbol_Math:
            case QChar::Symbol_Currency:
            case QChar::Symbol_Modifier:
            case QChar::Symbol_Other:
                marks = true;
                continue;
            default:
                return false;  // a letter, a figure or a mark on one
        }
    }
    return marks;
}

std::optional<QString> Tokenizer::latinReading(const QString& text, const QString& language) {
    if (language != QLatin1String("ja") || text.isEmpty())
        return std::nullopt;
    QStringList pieces;
    for (const MecabWord& word : MecabTagger::parse(text)) {
        const QString surface = text.mid(word.start, word.length);
        // Uses the word's reading, or the surface itself when that is already kana. A word with
        // neither, such as kanji without a reading, adds no piece, so the result may cover only
        // part of the text.
        const QString latin = kanaToLatin(word.reading.value_or(isKanaText(surface) ? surface : QString()));
        if (!latin.isEmpty())
            pieces << latin;
    }
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.join(u' ');
}

}  // namespace corvanel

#include "learning/TranscriptionPipeline.h"

#include "learning/LearningStore.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "platform/dispatch/CancellationError.h"
#include "transcription/OnDeviceTranscriptionRun.h"
#include "transcription/TranscriptSegmentLists.h"
#include "transcription/UnicodeText.h"

#include <QCoro/QCoroTimer>
#include <QHash>
#include <cmath>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

using Kind = TranscriptionPipelineProgress::Kind;

void report(const TranscriptionPipeline::Progress& progress, Kind kind, int completed = 0, int total = 0) {
    if (progress)
        progress(TranscriptionPipelineProgress{kind, completed, total});
}

QCoro::Task<int> readyCount(int n) { co_return n; }

QStringList wordsOf(const QString& text) {
    QStringList out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return out;
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const QString piece = text.mid(start, end - start);
        if (!text::trimmedHorizontal(piece).trimmed().isEmpty())
            out << piece;
    }
    return out;
}

constexpr double kSameTime = 0.001;

}  // namespace

QCoro::Task<int> TranscriptionPipeline::standardTokenize(LearningSegment* segment, std::optional<QString>,
                                                         LearningStore* store) {
    if (!segment || !store || segment->text().isEmpty())
        return readyCount(0);
    int order = 0;
    for (const QString& word : wordsOf(segment->text()))
        store->insertToken(*segment, order++, word, std::nullopt, std::nullopt);
    return readyCount(order);
}

TranscriptionPipeline TranscriptionPipeline::onDevice(TranscriptionEffort effort) {
    TranscriptionPipeline p;
    p.transcribe = [effort](QString path, std::optional<QString> language, double start,
                            std::optional<double> maxDuration, CancellationToken token) {
        return OnDeviceTranscriptionRun::transcribe(effort, std::move(path), std::move(language), start, maxDuration,
                                                    token);
    };
    p.transcribeIncremental = [effort](QString path, std::optional<QString> language, double start,
                                       std::optional<double> maxDuration, Partial onPartial,
                                       CancellationToken token) {
        return OnDeviceTranscriptionRun::transcribeIncremental(effort, std::move(path), std::move(language), start,
                                                               maxDuration, std::move(onPartial), token);
    };
    p.tokenize = &TranscriptionPipeline::standardTokenize;
    return p;
}

QList<TimedSegment> TranscriptionPipeline::sanitizedSegments(const QList<TimedSegment>& segments) {
    return TranscriptSegmentLists::sanitized(segments);
}
QList<TimedSegment> TranscriptionPipeline::expandSingleLongSegment(const QList<TimedSegment>& segments) {
    return TranscriptSegmentLists::expandSingleLongSegment(segments);
}
QList<TimedSegment> TranscriptionPipeline::preferredSegments(const QList<TimedSegment>& primary,
                                                             const QList<TimedSegment>& candidates) {
    return TranscriptSegmentLists::preferred(primary, candidates);
}
QString TranscriptionPipeline::partialSignature(const QList<TimedSegment>& segments) {
    return TranscriptSegmentLists::partialSignature(segments);
}

std::optional<std::vector<std::shared_ptr<LearningSegment>>> TranscriptionPipeline::replaceStoredSegments(
    const QList<TimedSegment>& segments, const QUuid& trackID, LearningStore& store) {
    std::vector<std::shared_ptr<LearningSegment>> existing = store.fetchSegments(trackID);
    if (segments.isEmpty())
        return existing;  // a transcript is never replaced by nothing
    // Rows by start millisecond; a match may sit in the next bucket.
    QMultiHash<qint64, std::size_t> byStart;
    for (std::size_t i = 0; i < existing.size(); ++i)
        byStart.insert(std::llround(existing[i]->startTime() * 1000.0), i);
    std::vector<bool> kept(existing.size(), false);
    const auto findKept = [&](const TimedSegment& s) -> std::optional<std::size_t> {
        const qint64 ms = std::llround(s.start * 1000.0);
        for (qint64 key = ms - 1; key <= ms + 1; ++key) {
            for (auto it = byStart.constFind(key); it != byStart.constEnd() && it.key() == key; ++it) {
                const auto& row = existing[*it];
                if (!kept[*it] && std::abs(row->startTime() - s.start) <= kSameTime &&
                    std::abs(row->endTime() - s.end) <= kSameTime && text::canonicallyEqual(row->text(), s.text))
                    return *it;
            }
        }
        return std::nullopt;
    };
    std::vector<std::pair<int, const TimedSegment*>> inserts;
    for (int i = 0; i < segments.size(); ++i) {
        const TimedSegment& s = segments[i];
        if (const auto match = findKept(s)) {
            kept[*match] = true;
            LearningSegment& row = *existing[*match];
            if (row.order() != i)
                row.setOrder(i);
            if (s.translation && !s.translation->trimmed().isEmpty()) {
                if (row.translation() != *s.translation)
                    row.setTranslation(*s.translation);
                if (row.translationLanguageCode() != s.translationLanguageCode.value_or(QString()))
                    row.setTranslationLanguageCode(s.translationLanguageCode.value_or(QString()));
            }
        } else {
            inserts.emplace_back(i, &s);
        }
    }
    for (std::size_t i = 0; i < existing.size(); ++i)
        if (!kept[i])
            store.context()->deleteObject(existing[i]);
    for (const auto& [order, s] : inserts)
        store.insertSegment(trackID, order, s->start, s->end, s->text, s->translation, s->translationLanguageCode);
    if (!store.save())
        return std::nullopt;
    return store.fetchSegments(trackID);
}

QCoro::Task<TranscriptionPipeline::ProcessResult> TranscriptionPipeline::processStoredSegments(
    std::vector<std::shared_ptr<LearningSegment>> rows, std::optional<QString> languageCode,
    std::optional<QString> targetLanguageCode, LearningStore* store, Progress progress,
    CancellationToken cancellation, std::function<bool()> stillCurrent) const {
    const auto check = [&] {
        if (cancellation.isCancelled() || (stillCurrent && !stillCurrent()) || !store || !store->context())
            throw CancellationError();
    };
    ProcessResult result;
    check();
    const int total = int(rows.size());
    for (int k = 0; k < total; ++k) {
        check();
        LearningSegment* row = rows[std::size_t(k)].get();
        // A kept row already has its words; a second set would double them.
        if (tokenize && store->sortedTokens(*row).empty()) {
            try {
                QCoro::Task<int> tokenizing = tokenize(row, languageCode, store);
                result.tokenCount += co_await tokenizing;
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& e) {
                result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::tokenization,
                                                                QString::fromUtf8(e.what())};
            }
        }
        report(progress, Kind::tokenizing, k + 1, total);
        if (k % 8 == 0) {
            // Nothing stays pending in the shared unit of work while others
            // run: a newer job may replace these rows meanwhile.
            store->save();
            QCoro::Task<> yielding = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await yielding;
        }
    }
    const QString target = targetLanguageCode.value_or(QString()).trimmed();
    if (!target.isEmpty() && translate) {
        check();
        report(progress, Kind::translating, 0, total);
        std::vector<LearningSegment*> raw;
        for (const auto& row : rows)
            raw.push_back(row.get());
        try {
            QCoro::Task<> translating = translate(raw, languageCode, target, store);
            co_await translating;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            result.warnings << TranscriptionPipelineWarning{TranscriptionPipelineStage::translation,
                                                            QString::fromUtf8(e.what())};
        }
    }
    check();
    if (!store->save())
        result.warnings << TranscriptionPipelineWarning{
            TranscriptionPipelineStage::persistence,
            QStringLiteral("Failed to save learning transcript pipeline results.")};
    report(progress, Kind::finished);
    co_return result;
}

}  // namespace corvanel

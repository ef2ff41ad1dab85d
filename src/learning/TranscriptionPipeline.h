#pragma once
// Turns a track's audio into study rows: transcribe (replaceable steps),
// store the segments, tokenize and translate them. Main thread.

#include "platform/dispatch/Cancellation.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/TimedSegment.h"
#include "transcription/TranscriptStore.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LearningSegment;
class LearningStore;

enum class TranscriptionPipelineStage { transcription, segmentPersistence, tokenization, translation, persistence };

struct TranscriptionPipelineWarning {
    TranscriptionPipelineStage stage;
    QString message;
    friend bool operator==(const TranscriptionPipelineWarning&, const TranscriptionPipelineWarning&) = default;
};

struct TranscriptionPipeline {
    using Progress = TranscriptStore::Progress;
    using Partial = std::function<void(const QList<TimedSegment>&)>;

    std::function<QCoro::Task<QList<TimedSegment>>(QString path, std::optional<QString> languageCode, double start,
                                                   std::optional<double> maxDuration, CancellationToken)>
        transcribe;
    std::function<QCoro::Task<OnDeviceTranscription>(QString path, std::optional<QString> languageCode, double start,
                                                     std::optional<double> maxDuration, Partial onPartial,
                                                     CancellationToken)>
        transcribeIncremental;
    // Inserts the tokens of one row (not saved) and gives their count.
    std::function<QCoro::Task<int>(LearningSegment* segment, std::optional<QString> languageCode,
                                   LearningStore* store)>
        tokenize;
    // Writes the translations of the rows it translates. Empty: none.
    std::function<QCoro::Task<>(std::vector<LearningSegment*> segments, std::optional<QString> sourceLanguage,
                                QString targetLanguage, LearningStore* store)>
        translate;

    // On-device transcription with `effort`, the standard tokenizer, no translator.
    static TranscriptionPipeline onDevice(TranscriptionEffort effort);
    // Words by ICU word breaks (punctuation kept), no lemma or reading.
    static QCoro::Task<int> standardTokenize(LearningSegment* segment, std::optional<QString> languageCode,
                                             LearningStore* store);

    static QList<TimedSegment> sanitizedSegments(const QList<TimedSegment>& segments);
    static QList<TimedSegment> expandSingleLongSegment(const QList<TimedSegment>& segments);
    static QList<TimedSegment> preferredSegments(const QList<TimedSegment>& primary,
                                                 const QList<TimedSegment>& candidates);
    static QString partialSignature(const QList<TimedSegment>& segments);

    // Makes `segments` the track's stored transcript. A row whose times
    // (within 1 ms) and text are unchanged stays, with its id, tokens, study
    // marks and cards (and its translation unless a new one comes); only
    // replaced rows are deleted. An empty list changes nothing. Gives the
    // stored rows, or nothing when saving failed.
    static std::optional<std::vector<std::shared_ptr<LearningSegment>>> replaceStoredSegments(
        const QList<TimedSegment>& segments, const QUuid& trackID, LearningStore& store);

    struct ProcessResult {
        int tokenCount = 0;
        QList<TranscriptionPipelineWarning> warnings;
    };
    // Tokenizes the rows that have no tokens yet, translates, saves. Stops
    // (throwing CancellationError) once `cancellation` is cancelled or
    // `stillCurrent` says no. The rows must outlive the call.
    QCoro::Task<ProcessResult> processStoredSegments(std::vector<std::shared_ptr<LearningSegment>> rows,
                                                     std::optional<QString> languageCode,
                                                     std::optional<QString> targetLanguageCode, LearningStore* store,
                                                     Progress progress, CancellationToken cancellation,
                                                     std::function<bool()> stillCurrent) const;
};

}  // namespace corvanel

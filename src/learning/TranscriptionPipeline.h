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

struct TranscriptionPipelineResult {
    std::vector<std::shared_ptr<LearningSegment>> segments;  // the stored rows, by order
    int tokenCount = 0;
    QList<TranscriptionPipelineWarning> warnings;
};

// The pipeline's operations run on the main thread and use its closures:
// keep the pipeline alive until they finish (background stages copy it).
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
    // Optional: the tokens of several rows with one trip to the analysis
    // workers (gives the token count; they may be saved already). Used in
    // place of `tokenize` when set, on larger slices of rows.
    std::function<QCoro::Task<int>(std::vector<LearningSegment*> segments, std::optional<QString> languageCode,
                                   LearningStore* store)>
        tokenizeBatch;
    // Writes the translations of the rows it translates. Empty: none.
    std::function<QCoro::Task<>(std::vector<LearningSegment*> segments, std::optional<QString> sourceLanguage,
                                QString targetLanguage, LearningStore* store, CancellationToken cancellation)>
        translate;

    // On-device transcription with `effort`, the Tokenizer, the Translator
    // (batches of 20 through the AI router).
    static TranscriptionPipeline onDevice(TranscriptionEffort effort);
    // The Tokenizer: words, lemmas and readings analysed off the main thread.
    static QCoro::Task<int> standardTokenize(LearningSegment* segment, std::optional<QString> languageCode,
                                             LearningStore* store);

    // Transcribes, stores, tokenizes and translates. Throws the transcriber's
    // error or CancellationError.
    QCoro::Task<TranscriptionPipelineResult> run(QString audioPath, QUuid trackID, std::optional<QString> languageCode,
                                                 std::optional<QString> targetLanguageCode, LearningStore* store,
                                                 double startOffset, std::optional<double> maxDuration,
                                                 bool processInBackground, Progress progress,
                                                 CancellationToken cancellation = {}) const;
    // The same, storing each new partial result as it comes (only the rows
    // starting before its end are replaced); a failure after partials goes on
    // with them and warns.
    QCoro::Task<TranscriptionPipelineResult> runIncremental(QString audioPath, QUuid trackID,
                                                            std::optional<QString> languageCode,
                                                            std::optional<QString> targetLanguageCode,
                                                            LearningStore* store, double startOffset,
                                                            std::optional<double> maxDuration,
                                                            bool processInBackground, Progress progress,
                                                            CancellationToken cancellation = {}) const;
    // Transcription only (incremental first when asked, then the plain form
    // as the fallback); stores nothing.
    QCoro::Task<QList<TimedSegment>> transcribeSegments(QString audioPath, std::optional<QString> languageCode,
                                                        double startOffset, std::optional<double> maxDuration,
                                                        bool incremental, Progress progress,
                                                        CancellationToken cancellation = {}) const;
    // Stores `segments` and processes the rows. `replaceBefore`: only rows
    // starting before it are replaced. Throws only CancellationError.
    QCoro::Task<TranscriptionPipelineResult> persistAndProcess(QList<TimedSegment> segments, QUuid trackID,
                                                               std::optional<QString> languageCode,
                                                               std::optional<QString> targetLanguageCode,
                                                               LearningStore* store, bool processInBackground,
                                                               Progress progress, CancellationToken cancellation = {},
                                                               std::optional<double> replaceBefore = {}) const;
    // processStoredSegments without a result; errors are dropped.
    QCoro::Task<> tokenizeAndTranslate(std::vector<std::shared_ptr<LearningSegment>> rows,
                                       std::optional<QString> languageCode, std::optional<QString> targetLanguageCode,
                                       LearningStore* store, Progress progress, CancellationToken cancellation,
                                       std::function<bool()> stillCurrent) const;
    // Marks a new transcript of the track: stages working on older rows stop.
    static quint64 beginGeneration(const QUuid& trackID);
    static bool isCurrentGeneration(const QUuid& trackID, quint64 generation);

    static QList<TimedSegment> sanitizedSegments(const QList<TimedSegment>& segments);
    static QList<TimedSegment> expandSingleLongSegment(const QList<TimedSegment>& segments);
    static QList<TimedSegment> preferredSegments(const QList<TimedSegment>& primary,
                                                 const QList<TimedSegment>& candidates);
    static QString partialSignature(const QList<TimedSegment>& segments);

    // Makes `segments` the track's stored transcript. A row whose times
    // (within 1 ms) and text are unchanged stays, with its id, tokens, study
    // marks and cards (and its translation unless a new one comes); only
    // replaced rows are deleted. An empty list changes nothing; with
    // `replaceBefore`, rows starting at or after it stay too. Gives the
    // stored rows, or nothing when saving failed.
    static std::optional<std::vector<std::shared_ptr<LearningSegment>>> replaceStoredSegments(
        const QList<TimedSegment>& segments, const QUuid& trackID, LearningStore& store,
        std::optional<double> replaceBefore = {});

    // The same, with the reading, comparing and writing done by the row
    // writer's worker when the store is a file and its unit of work holds no
    // pending changes (else here): the main thread only takes the save's
    // changes and the stored rows. Main thread.
    static QCoro::Task<std::optional<std::vector<std::shared_ptr<LearningSegment>>>> replaceStoredSegmentsOffMain(
        QList<TimedSegment> segments, QUuid trackID, LearningStore* store, std::optional<double> replaceBefore = {});

    struct ProcessResult {
        int tokenCount = 0;
        QList<TranscriptionPipelineWarning> warnings;
    };
    // Tokenizes the rows that have no tokens yet, translates, saves. Stops
    // (throwing CancellationError) once `cancellation` is cancelled or
    // `stillCurrent` says no, leaving no tokens of its own pending.
    QCoro::Task<ProcessResult> processStoredSegments(std::vector<std::shared_ptr<LearningSegment>> rows,
                                                     std::optional<QString> languageCode,
                                                     std::optional<QString> targetLanguageCode, LearningStore* store,
                                                     Progress progress, CancellationToken cancellation,
                                                     std::function<bool()> stillCurrent) const;
};

}  // namespace corvanel

/*
 * Presents a track's stored segments to the transcription jobs as plain value lists, and passes
 * replacements to TranscriptionPipeline, which decides which rows are kept. Reads and replacements
 * run straight through on the calling thread. Tokenizing and translating start separately through
 * processInBackground, as a coroutine that nobody awaits and that holds all it needs in a
 * Background object.
 */
#include "learning/LearningTranscriptStore.h"

#include "model/LearningEntities.h"
#include "transcription/EmbeddedSubtitleParser.h"

namespace corvanel {
namespace {

// Reverses the storing convention of LearningStore::insertSegment: an empty translation or
// language code becomes nullopt again, so callers can tell "none" from a value.
TimedSegment segmentOf(const LearningSegment& row) {
    TimedSegment s{row.startTime(), row.endTime(), row.text(), std::nullopt, std::nullopt};
    if (!row.translation().isEmpty())
        s.translation = row.translation();
    if (!row.translationLanguageCode().isEmpty())
        s.translationLanguageCode = row.translationLanguageCode();
    return s;
}

}  // namespace

// Everything a background pass uses after its caller has returned. `owner` keeps the store object
// alive, because the pass works through its `pipeline_` and `store_` members.
struct LearningTranscriptStore::Background {
    std::shared_ptr<LearningTranscriptStore> owner;
    std::vector<std::shared_ptr<LearningSegment>> rows;
    std::optional<QString> languageCode;
    std::optional<QString> target;
    CancellationToken cancellation;
    std::function<bool()> stillCurrent;
    Progress progress;
};

LearningTranscriptStore::LearningTranscriptStore(ModelContext* context, TranscriptionPipeline pipeline,
                                                 std::function<std::optional<QString>()> targetLanguage)
    : store_(context), pipeline_(std::move(pipeline)), targetLanguage_(std::move(targetLanguage)) {}

TranscriptStoreFactory LearningTranscriptStore::factory(std::function<TranscriptionPipeline()> pipeline,
                                                        std::function<std::optional<QString>()> targetLanguage) {
    // The pipeline function runs once for each store made, while the target language function is
    // only stored and gets asked when a background pass starts.
    return [pipeline, targetLanguage](ModelContext* context) -> std::shared_ptr<TranscriptStore> {
        if (!context)
            return nullptr;
        return std::make_shared<LearningTranscriptStore>(
            context, pipeline ? pipeline() : TranscriptionPipeline::onDevice(TranscriptionEffort::standard),
            targetLanguage);
    };
}

QList<TimedSegment> LearningTranscriptStore::segments(const QUuid& trackID) {
    QList<TimedSegment> out;
    for (const auto& row : store_.fetchSegments(trackID))
        out << segmentOf(*row);
    return out;
}

QList<TimedSubtitleLine> LearningTranscriptStore::lines(const QUuid& trackID) {
    return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(store_.fetchSegments(trackID));
}

std::optional<QList<TimedSegment>> LearningTranscriptStore::replaceSegments(const QUuid& trackID,
                                                                            const QList<TimedSegment>& segments) {
    // An empty list does not clear the transcript: the pipeline returns the rows already stored,
    // and those are what the caller gets. Only a failed save gives nullopt.
    const auto rows =
        TranscriptionPipeline::replaceStoredSegments(TranscriptionPipeline::sanitizedSegments(segments), trackID,
                                                     store_);
    if (!rows)
        return std::nullopt;
    QList<TimedSegment> out;
    for (const auto& row : *rows)
        out << segmentOf(*row);
    return out;
}

void LearningTranscriptStore::processInBackground(const QUuid& trackID, const std::optional<QString>& languageCode,
                                                  CancellationToken cancellation, std::function<bool()> stillCurrent,
                                                  Progress progress) {
    // The rows and the target language are read now, so a later change of the language setting
    // does not affect a pass already started.
    auto* job = new Background{shared_from_this(),
                               store_.fetchSegments(trackID),
                               languageCode,
                               targetLanguage_ ? targetLanguage_() : std::nullopt,
                               cancellation,
                               std::move(stillCurrent),
                               std::move(progress)};
    QCoro::Task<> running = runBackground(job);  // not awaited: it outlives the job
}

QCoro::Task<> LearningTranscriptStore::runBackground(Background* raw) {
    // Takes ownership at once, so the job is freed however the coroutine ends.
    std::unique_ptr<Background> job(raw);
    try {
        // The pipeline gets the address of the owner's store, which stays valid because `job`
        // lives in this coroutine's frame until the await is over.
        QCoro::Task<TranscriptionPipeline::ProcessResult> processing = job->owner->pipeline_.processStoredSegments(
            job->rows, job->languageCode, job->target, &job->owner->store_, job->progress, job->cancellation,
            job->stillCurrent);
        co_await processing;
    } catch (...) {
        // A superseded or failed background pass reports nothing.
    }
}

}  // namespace corvanel

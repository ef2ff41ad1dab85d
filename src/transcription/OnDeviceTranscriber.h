#pragma once

#include "platform/dispatch/Cancellation.h"
#include "transcription/TimedSegment.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThreadPool;

namespace corvanel {

class SpeechEngine;

// `standard`: one worker, so that the rest of the machine stays free (a
// thread of the idle class would wait forever on a busy machine).
// `elevated`: one worker per core,
// chunks recognised ahead and applied in order.
enum class TranscriptionEffort { standard, elevated };

// A finished transcription: its segments, and the spans of the file that were
// recognised or found silent (a chunk that failed is not among them).
struct OnDeviceTranscription {
    QList<TimedSegment> segments;
    QList<std::pair<double, double>> coveredSpans;
};

class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;
    virtual QCoro::Task<QList<TimedSegment>> transcribe(QString path, std::optional<QString> language, double start,
                                                        std::optional<double> maxWindow,
                                                        CancellationToken token) = 0;
};

// Transcribes a media file on this computer: one pass for up to 55 s of
// audio, otherwise 45 s chunk files overlapping by 1.5 s. Decoding,
// recognition and shaping run on workers; the calls start and end on the
// main thread. Keep the transcriber alive until its calls end.
class OnDeviceTranscriber final : public TranscriptionService {
public:
    static constexpr double kSinglePassLimit = 55.0;
    static constexpr double kChunkLength = 45.0;
    static constexpr double kChunkOverlap = 1.5;

    using PartialHandler = std::function<void(const QList<TimedSegment>&)>;

    // When a range is cut into chunk files, and how.
    struct Chunking {
        double singlePassLimit = kSinglePassLimit;
        double length = kChunkLength;
        double overlap = kChunkOverlap;
    };

    explicit OnDeviceTranscriber(TranscriptionEffort effort = TranscriptionEffort::standard,
                                 std::vector<std::shared_ptr<SpeechEngine>> engines = systemEngines(),
                                 int workers = 0);
    ~OnDeviceTranscriber() override;

    // Imported models (when the optional runtime loads) then PocketSphinx.
    static std::vector<std::shared_ptr<SpeechEngine>> systemEngines();

    TranscriptionEffort effort() const { return effort_; }
    int workerCount() const;
    // Where chunk folders go (the system's temporary folder by default).
    void setTemporaryFolder(const QString& folder) { temporaryFolder_ = folder; }
    // Shorter chunks let a test cross chunk edges with seconds of speech.
    void setChunking(const Chunking& chunking) { chunking_ = chunking; }
    QString temporaryFolder() const;
    // Locales some engine can recognise.
    QStringList installedLocales() const;

    QCoro::Task<QList<TimedSegment>> transcribe(QString path, std::optional<QString> language, double start,
                                                std::optional<double> maxWindow,
                                                CancellationToken token = {}) override;
    // As transcribe, reporting the segments found so far (each list replaces
    // the last) on the main thread.
    QCoro::Task<OnDeviceTranscription> transcribeIncremental(QString path, std::optional<QString> language,
                                                             double start, std::optional<double> maxWindow,
                                                             PartialHandler onPartial, CancellationToken token = {});

    // Where [start, rangeEnd] of the file is audible, off the main thread.
    static QCoro::Task<std::optional<std::pair<double, double>>> analyzeAudioLevels(QString path, double rangeEnd,
                                                                                   double start = 0);

private:
    TranscriptionEffort effort_;
    std::vector<std::shared_ptr<SpeechEngine>> engines_;
    std::unique_ptr<QThreadPool> pool_;
    QString temporaryFolder_;
    Chunking chunking_;
};

}  // namespace corvanel

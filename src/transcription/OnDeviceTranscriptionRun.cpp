/*
 * Builds a transcriber as a local of the coroutine, so that it stays in the coroutine's frame
 * while the call is suspended and goes away when the call ends. The two functions differ only in
 * which call they await.
 */
#include "transcription/OnDeviceTranscriptionRun.h"

namespace corvanel {

QCoro::Task<QList<TimedSegment>> OnDeviceTranscriptionRun::transcribe(TranscriptionEffort effort, QString path,
                                                                      std::optional<QString> language, double start,
                                                                      std::optional<double> maxWindow,
                                                                      CancellationToken token) {
    OnDeviceTranscriber transcriber(effort);
    // Declared after the transcriber and so destroyed before it, also when the await throws.
    QCoro::Task<QList<TimedSegment>> running = transcriber.transcribe(path, language, start, maxWindow, token);
    QList<TimedSegment> segments = co_await running;
    co_return segments;
}

QCoro::Task<OnDeviceTranscription> OnDeviceTranscriptionRun::transcribeIncremental(
    TranscriptionEffort effort, QString path, std::optional<QString> language, double start,
    std::optional<double> maxWindow, OnDeviceTranscriber::PartialHandler onPartial, CancellationToken token) {
    OnDeviceTranscriber transcriber(effort);
    // The handler is moved on because this frame has no further use for it.
    QCoro::Task<OnDeviceTranscription> running =
        transcriber.transcribeIncremental(path, language, start, maxWindow, std::move(onPartial), token);
    OnDeviceTranscription result = co_await running;
    co_return result;
}

}  // namespace corvanel

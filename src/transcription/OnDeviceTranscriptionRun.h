/*
 * Offers on-device transcription as two static calls, so that a caller picks an effort and awaits
 * the task without owning a transcriber.
 */
#pragma once
// One call on a fresh on-device transcriber that lives as long as the call.

#include "transcription/OnDeviceTranscriber.h"

namespace corvanel {

class OnDeviceTranscriptionRun {
public:
    static QCoro::Task<QList<TimedSegment>> transcribe(TranscriptionEffort effort, QString path,
                                                       std::optional<QString> language, double start,
                                                       std::optional<double> maxWindow, CancellationToken token);
    // The handler's lists each replace the one before. The result also tells which spans of the
    // file were covered, which the plain call leaves out.
    static QCoro::Task<OnDeviceTranscription> transcribeIncremental(TranscriptionEffort effort, QString path,
                                                                    std::optional<QString> language, double start,
                                                                    std::optional<double> maxWindow,
                                                                    OnDeviceTranscriber::PartialHandler onPartial,
                                                                    CancellationToken token);
};

}  // namespace corvanel

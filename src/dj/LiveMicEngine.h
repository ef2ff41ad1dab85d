#pragma once

#include "dj/MicEngine.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QObject;
typedef struct _GstElement GstElement;

namespace corvanel {

class SerialQueue;
class SpeechEngine;

// The microphone through GStreamer (pulsesrc ! audioconvert ! audioresample,
// 16 kHz S16 mono into an appsink) feeding a speech engine's live stream.
// Pipelines are built and ended on a queue of their own, never on the main
// thread. Going away closes the input and ends recognition.
class LiveMicEngine final : public MicEngine {
public:
    // Makes the element whose source pad gives the audio (a new, floating
    // reference); the default opens the default capture device.
    using SourceFactory = std::function<GstElement*()>;

    explicit LiveMicEngine(std::shared_ptr<SpeechEngine> speech = nullptr, SourceFactory source = {},
                           QString locale = QStringLiteral("en-US"));
    ~LiveMicEngine() override;

    void start(TextHandler onPartial, TextHandler onFinal) override;
    void stop() override;
    void cancel() override;

    // A WAV file in the microphone's place, played at its own pace.
    static SourceFactory wavFileSource(const QString& path);
    // Pipelines of this engine not yet ended (tests).
    int openPipelines() const;

    struct Session;

private:
    void close(std::shared_ptr<Session> session, bool deliver);

    std::shared_ptr<SpeechEngine> speech_;
    SourceFactory source_;
    QString locale_;
    std::shared_ptr<Session> current_;
    std::unique_ptr<QObject> context_;  // posted results die with it
    std::shared_ptr<std::atomic<int>> open_;
    std::unique_ptr<SerialQueue> queue_;  // ends first: its pending closes run
};

}  // namespace corvanel

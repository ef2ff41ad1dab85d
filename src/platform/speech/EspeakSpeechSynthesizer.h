#pragma once

#include "platform/speech/SpeechSynthesizer.h"

#include <QString>
#include <functional>
#include <memory>

namespace corvanel {

// Speech by espeak-ng in retrieval mode on a thread of its own; the samples
// go through an appsrc to the default output (or the sink a test names),
// paced to the time they are heard, and the word events are reported when
// their words are about to be heard. espeak-ng keeps one state per process:
// synthesizers take turns.
class EspeakSpeechSynthesizer final : public SpeechSynthesizer {
public:
    // `sinkDescription` is a gst-launch element ("autoaudiosink", "fakesink sync=true").
    explicit EspeakSpeechSynthesizer(QString sinkDescription = QStringLiteral("autoaudiosink"));
    ~EspeakSpeechSynthesizer() override;

    void setDelegate(SpeechSynthesizerDelegate* delegate) override;
    void speak(const SpeechUtterance& utterance) override;
    void stopSpeaking() override;

    // Called on a streaming thread for each buffer the sink receives, with the
    // monotonic time in seconds (tests and benchmarks).
    void setSinkObserver(std::function<void(double)> observer);
    // False when espeak-ng could not start (no data files).
    static bool isAvailable();

    // The UTF-16 range of `length` characters from character `position`
    // (espeak counts code points from 1), clamped to the text.
    static std::pair<std::uint64_t, std::uint64_t> utf16Range(const QString& text, int position, int length);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace corvanel

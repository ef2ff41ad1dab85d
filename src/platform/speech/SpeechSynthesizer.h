#pragma once

#include <QString>
#include <cstdint>

namespace corvanel {

// One text handed to a synthesizer; `serial` names it in every callback.
struct SpeechUtterance {
    std::uint64_t serial = 0;
    QString text;
    QString language;  // BCP 47 ("en", "ja"); the synthesizer picks a voice for it
    double rate = 1.0;  // 1 = the voice's normal speed
};

// Hears a synthesizer. Callbacks come on the synthesizer's own thread, one at
// a time, in the order things happen.
class SpeechSynthesizerDelegate {
public:
    virtual ~SpeechSynthesizerDelegate() = default;
    virtual void synthesizerDidStart(std::uint64_t serial) = 0;
    virtual void synthesizerDidFinish(std::uint64_t serial) = 0;
    virtual void synthesizerDidCancel(std::uint64_t serial) = 0;
    // The words about to be heard: a range of the utterance's text in UTF-16 code units.
    virtual void synthesizerWillSpeakRange(std::uint64_t serial, std::uint64_t location, std::uint64_t length) = 0;
};

// A text-to-speech engine that plays what it speaks. Utterances are spoken
// one after another in the order given; each one handed over ends with exactly
// one finish or cancel (a queued one that never started: a cancel alone).
class SpeechSynthesizer {
public:
    virtual ~SpeechSynthesizer() = default;
    // Set once, before the first utterance.
    virtual void setDelegate(SpeechSynthesizerDelegate* delegate) = 0;
    virtual void speak(const SpeechUtterance& utterance) = 0;
    // Cancels the utterance being spoken and the queued ones.
    virtual void stopSpeaking() = 0;
};

}  // namespace corvanel

#pragma once

#include <QHash>
#include <QObject>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvanel {

class SpeechSynthesizer;

// The DJ's speaking voice. It follows which line is being spoken and which
// words of it are heard, so a panel can light them. Main thread only; the
// synthesizer's callbacks are handed to the main thread in order.
//
// Every utterance carries its line: a callback about an utterance that is not
// the one being spoken (a late finish of the line before, the ranges of a
// line that was cancelled) changes nothing.
class DJVoice : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY isSpeakingChanged)

public:
    struct SpeakingProgress {
        QUuid lineID;
        std::uint64_t location = 0;  // UTF-16 code units of the line's text
        std::uint64_t length = 0;
        bool operator==(const SpeakingProgress&) const = default;
    };

    // With espeak-ng playing to the default output.
    explicit DJVoice(QObject* parent = nullptr);
    explicit DJVoice(std::unique_ptr<SpeechSynthesizer> synthesizer, QObject* parent = nullptr);
    ~DJVoice() override;

    SpeechSynthesizer& synth() const { return *synth_; }
    bool isSpeaking() const { return isSpeaking_; }
    const std::optional<SpeakingProgress>& speakingProgress() const { return speakingProgress_; }
    const std::optional<QUuid>& lastSpokenID() const { return lastSpokenID_; }
    const std::optional<QUuid>& speakingLineID() const { return speakingLineID_; }

    // Speaks `text` as the line `lineID` after the lines already queued. An
    // empty language means the interface language. Gives the utterance's serial.
    std::uint64_t speak(const QUuid& lineID, const QString& text, const QString& language = {});
    // Cancels the line being spoken and drops the queued ones.
    void stop();

    // Control characters become spaces (same length, so ranges still fit the line).
    static QString speakableText(const QString& text);

Q_SIGNALS:
    void isSpeakingChanged(bool speaking);
    void speakingProgressChanged();
    void speakingLineIDChanged();

private:
    class Relay;
    void didStart(std::uint64_t serial);
    void didEnd(std::uint64_t serial);
    void willSpeakRange(std::uint64_t serial, std::uint64_t location, std::uint64_t length);
    void setSpeaking(bool speaking);
    void setProgress(std::optional<SpeakingProgress> progress);
    void setLineID(std::optional<QUuid> id);

    std::unique_ptr<Relay> relay_;
    std::unique_ptr<SpeechSynthesizer> synth_;
    bool isSpeaking_ = false;
    std::optional<SpeakingProgress> speakingProgress_;
    std::optional<QUuid> lastSpokenID_;
    std::optional<QUuid> speakingLineID_;
    // Utterances handed over and not yet ended, and the one being spoken.
    QHash<std::uint64_t, QUuid> lines_;
    std::uint64_t current_ = 0;
    std::uint64_t nextSerial_ = 0;
};

}  // namespace corvanel

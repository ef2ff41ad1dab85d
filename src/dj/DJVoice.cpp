/*
 * Sends lines to the synthesizer and turns its callbacks into three observable values: whether the
 * voice speaks, which line, and which range of it. speak() numbers each utterance, and that serial
 * ties later callbacks to their line through lines_ and current_. Callbacks enter through Relay,
 * are queued to the voice's thread and end in didStart, willSpeakRange or didEnd, so the state is
 * touched from one thread and needs no lock. Finishing and being cancelled are handled alike.
 */
#include "dj/DJVoice.h"

#include "dj/InterfaceLanguage.h"
#include "platform/speech/EspeakSpeechSynthesizer.h"
#include "platform/speech/SpeechSynthesizer.h"

#include <QPointer>

namespace corvanel {

// Hands the synthesizer's callbacks to the main thread, in order; the voice
// being gone drops them.
class DJVoice::Relay final : public SpeechSynthesizerDelegate {
public:
    explicit Relay(DJVoice* voice) : voice_(voice) {}
    void synthesizerDidStart(std::uint64_t serial) override {
        post([serial](DJVoice* v) { v->didStart(serial); });
    }
    void synthesizerDidFinish(std::uint64_t serial) override {
        post([serial](DJVoice* v) { v->didEnd(serial); });
    }
    void synthesizerDidCancel(std::uint64_t serial) override {
        post([serial](DJVoice* v) { v->didEnd(serial); });
    }
    void synthesizerWillSpeakRange(std::uint64_t serial, std::uint64_t location, std::uint64_t length) override {
        post([serial, location, length](DJVoice* v) { v->willSpeakRange(serial, location, length); });
    }

private:
    template <class F>
    void post(F work) {
        // The pointer is copied so that queued work does not depend on the relay. The voice is
        // also the context object, so Qt discards whatever is still queued when it is destroyed.
        DJVoice* voice = voice_;
        QMetaObject::invokeMethod(
            voice, [voice, work] { work(voice); }, Qt::QueuedConnection);
    }
    DJVoice* voice_;
};

DJVoice::DJVoice(QObject* parent) : DJVoice(std::make_unique<EspeakSpeechSynthesizer>(), parent) {}

DJVoice::DJVoice(std::unique_ptr<SpeechSynthesizer> synthesizer, QObject* parent)
    : QObject(parent), relay_(std::make_unique<Relay>(this)), synth_(std::move(synthesizer)) {
    synth_->setDelegate(relay_.get());
}

DJVoice::~DJVoice() {
    // The synthesizer's thread ends before the relay and the object go.
    synth_->stopSpeaking();
    synth_.reset();
}

QString DJVoice::speakableText(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // A newline is kept, but a tab is not: "a\tb" becomes "a b", still three units long.
        if ((u < 0x20 && u != u'\n') || (u >= 0x7F && u < 0xA0))
            c = QLatin1Char(' ');
    }
    return out;
}

std::uint64_t DJVoice::speak(const QUuid& lineID, const QString& text, const QString& language) {
    const std::uint64_t serial = ++nextSerial_;
    // Serials start at 1, so a current_ of 0 means that no utterance is current. Speaking A and
    // then B gives 1 and 2: A becomes the current line at once, while B waits for its didStart.
    const bool idle = lines_.isEmpty() && current_ == 0;
    lines_.insert(serial, lineID);
    lastSpokenID_ = lineID;
    if (idle) {
        // Set before the engine starts, so its first ranges find the line.
        current_ = serial;
        setLineID(lineID);
    }
    SpeechUtterance utterance;
    utterance.serial = serial;
    utterance.text = speakableText(text);
    utterance.language = language.isEmpty() ? interfaceLanguageCode() : language;
    synth_->speak(utterance);
    return serial;
}

// The bookkeeping is left alone here; didEnd clears it as the callbacks arrive, so a line spoken
// right after this may still count as queued.
void DJVoice::stop() {
    // Every utterance handed over still ends with one callback.
    synth_->stopSpeaking();
}

void DJVoice::didStart(std::uint64_t serial) {
    const auto it = lines_.constFind(serial);
    if (it == lines_.constEnd())
        return;  // stopped before it began
    current_ = serial;
    setLineID(*it);
    setSpeaking(true);
}

void DJVoice::didEnd(std::uint64_t serial) {
    // A queued line that was dropped only leaves lines_; the visible state belongs to the current
    // utterance.
    lines_.remove(serial);
    if (serial != current_)
        return;
    current_ = 0;
    setSpeaking(false);
    setProgress(std::nullopt);
    setLineID(std::nullopt);
}

void DJVoice::willSpeakRange(std::uint64_t serial, std::uint64_t location, std::uint64_t length) {
    if (serial != current_ || !speakingLineID_)
        return;
    setProgress(SpeakingProgress{*speakingLineID_, location, length});
}

// This setter and the two below store before they emit, so a slot reads the new value, and they
// stay silent when nothing changed.
void DJVoice::setSpeaking(bool speaking) {
    if (isSpeaking_ == speaking)
        return;
    isSpeaking_ = speaking;
    Q_EMIT isSpeakingChanged(speaking);
}

void DJVoice::setProgress(std::optional<SpeakingProgress> progress) {
    if (speakingProgress_ == progress)
        return;
    speakingProgress_ = progress;
    Q_EMIT speakingProgressChanged();
}

void DJVoice::setLineID(std::optional<QUuid> id) {
    if (speakingLineID_ == id)
        return;
    speakingLineID_ = id;
    Q_EMIT speakingLineIDChanged();
}

}  // namespace corvanel

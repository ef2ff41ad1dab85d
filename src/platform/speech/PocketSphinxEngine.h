#pragma once

#include "platform/speech/SpeechEngine.h"

#include <memory>

namespace corvanel {

class SpeechActivityDetector;

// US English with Debian's PocketSphinx and its en-US model. Each thread that
// recognises borrows a decoder of its own (about 120 MB each); decoders stay
// loaded for the engine's life.
class PocketSphinxEngine final : public SpeechEngine {
public:
    // The model folder holding "en-us", "en-us.lm.bin" and "cmudict-en-us.dict".
    explicit PocketSphinxEngine(QString modelFolder = defaultModelFolder());
    ~PocketSphinxEngine() override;

    static QString defaultModelFolder();
    // The process-wide engine, created on first use.
    static std::shared_ptr<PocketSphinxEngine> shared();

    QString name() const override { return QStringLiteral("PocketSphinx"); }
    QStringList locales() const override;
    std::vector<SpeechPiece> recognize(const SpeechRecognitionRequest& request) override;
    // A live stream on a decoder borrowed from the engine until the stream goes.
    std::unique_ptr<SpeechStream> makeStream(const QString& locale) override;

    // Utterances come from this detector when set; otherwise from the
    // decoder's own speech/silence state.
    void setActivityDetector(std::shared_ptr<SpeechActivityDetector> detector);
    // Uses SpeechActivityDetector::shared(), loaded by the first recognition.
    void useSharedActivityDetector();
    // Decoders made so far.
    int decoderCount() const;

    // Recognises samples that are already 16 kHz mono; times start at `offset`.
    std::vector<SpeechPiece> recognizeSamples(const std::vector<float>& samples, double offset,
                                              const SpeechRecognitionRequest& request);

    // A recognised word as the dictionary writes it: nothing for fillers
    // ("<sil>", "[NOISE]", "++UM++"), alternative pronunciations without "(2)".
    static QString cleanWord(const char* word);

private:
    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace corvanel

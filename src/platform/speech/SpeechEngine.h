#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvanel {

// One recognised word (or short phrase), in seconds of the file it came from.
struct SpeechPiece {
    double timestamp = 0;
    double duration = 0;
    QString text;
    friend bool operator==(const SpeechPiece&, const SpeechPiece&) = default;
};

// Every failure of a speech engine, as one record: a domain and code that
// callers classify, and the texts a user or a log reads.
class SpeechEngineError : public std::exception {
public:
    SpeechEngineError(QString domain, int code, QString description, QString failureReason = {},
                      QString recoverySuggestion = {});
    const char* what() const noexcept override { return what_.constData(); }

    QString domain;
    int code = 0;
    QString description;
    QString failureReason;       // empty when there is none
    QString recoverySuggestion;  // empty when there is none

private:
    QByteArray what_;
};

namespace speech {
inline const QString kErrorDomain = QStringLiteral("SpeechErrorDomain");
inline const QString kMediaErrorDomain = QStringLiteral("SpeechMediaErrorDomain");
// Codes of kErrorDomain.
enum ErrorCode : int {
    kRecognizerUnavailable = 1,  // no engine or model for the locale
    kModelFailed = 2,            // a model did not load or decode
    kRecognitionFailed = 3,      // the engine failed on this audio
    kTooManyLoadedLocales = 11,  // another model cannot be kept loaded
};
// Codes of kMediaErrorDomain.
enum MediaErrorCode : int {
    kUnreadableMedia = 1,  // cannot be opened or decoded, or holds no audio
    kWriteFailed = 2,      // a temporary file or folder cannot be written
};
// The one sample rate every engine takes.
inline constexpr int kSampleRate = 16000;
}  // namespace speech

// What to recognise: a span of a local media file, in seconds of that file.
// A span end that is not a positive finite number means the end of the file.
struct SpeechRecognitionRequest {
    QString path;
    QString locale;  // "en-US"
    double spanStart = 0;
    double spanEnd = 0;
    CancellationToken token;
    int threads = 1;
    // Pieces found so far (file time), called on the recognising thread.
    std::function<void(const std::vector<SpeechPiece>&)> onPartial;
};

// A live recognition stream (live captions, the DJ's microphone): made and
// owned by one engine; fed from one thread at a time.
class SpeechStream {
public:
    virtual ~SpeechStream() = default;
    // 16 kHz mono samples, in order.
    virtual void accept(const qint16* samples, std::size_t count) {
        (void)samples;
        (void)count;
    }
    // The words recognised so far in the current utterance.
    virtual QString partialText() { return {}; }
    // Ends the utterance and gives its final text; the stream can start another.
    virtual QString finish() { return {}; }
};

// A speech recogniser. recognize() blocks: call it on a worker thread. One
// engine may serve several threads at once; each keeps its own decoder.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual QString name() const = 0;
    // Locale identifiers with "-" ("en-US").
    virtual QStringList locales() const = 0;
    bool supports(const QString& locale) const;
    // The pieces of the span in file time, in order; empty when nothing was
    // said. Throws SpeechEngineError, or CancellationError once the token is
    // cancelled.
    virtual std::vector<SpeechPiece> recognize(const SpeechRecognitionRequest& request) = 0;
    // A stream for live audio; nothing when the engine has none.
    virtual std::unique_ptr<SpeechStream> makeStream(const QString& locale);

    // Engines that keep models loaded per locale reserve a few of them.
    virtual QStringList reservedLocales() const { return {}; }
    virtual int maximumReservedLocales() const { return 0; }
    virtual void releaseReservedLocale(const QString&) {}
};

}  // namespace corvanel

#pragma once

#include "platform/speech/SpeechAuthorization.h"

#include <QString>
#include <exception>

namespace corvanel {

class SpeechEngineError;

// The failures of on-device transcription that a user must understand, with
// their fixed English texts (a refused consent names the place of Kavio's
// switch as the interface shows it).
class TranscriptionError : public std::exception {
public:
    enum class Kind { recognizerUnavailable, assetsRequireNetwork, notAuthorized, noSpeechRecognized };

    static TranscriptionError recognizerUnavailable(const QString& locale);
    static TranscriptionError assetsRequireNetwork(const QString& locale);
    static TranscriptionError notAuthorized(SpeechAuthorization::Status status);
    static TranscriptionError noSpeechRecognized();

    Kind kind() const { return kind_; }
    QString locale() const { return locale_; }
    SpeechAuthorization::Status status() const { return status_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    TranscriptionError(Kind kind, QString locale, SpeechAuthorization::Status status, QString consentPlace = {});
    Kind kind_;
    QString locale_;
    SpeechAuthorization::Status status_ = SpeechAuthorization::Status::notDetermined;
    QString consentPlace_;  // where the user grants speech recognition
    QByteArray what_;
};

// The engine refused to keep another locale's model loaded.
bool isLocaleAllocationLimitError(const SpeechEngineError& error);
// The error claims speech recognition was denied although `status` says it
// is authorized.
bool isTransientAuthorizationDenial(const SpeechEngineError& error, SpeechAuthorization::Status status);

// Asks for consent when nothing is decided; throws notAuthorized unless the
// user has granted it. Main thread.
QCoro::Task<void> ensureSpeechAuthorized();

}  // namespace corvanel

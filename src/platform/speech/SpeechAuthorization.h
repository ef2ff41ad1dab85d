#pragma once

#include <QCoro/QCoroTask>
#include <functional>

namespace corvanel {

// The user's consent to speech recognition, kept in the setting
// "speechRecognitionConsent" ("granted", "denied"; absent: not asked yet).
// Recognition never leaves the computer; consent still comes first.
class SpeechAuthorization {
public:
    enum class Status : int { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };
    // Asks the user; gives true when they grant. Runs on the main thread.
    using Prompt = std::function<QCoro::Task<bool>()>;

    static inline const QString kConsentKey = QStringLiteral("speechRecognitionConsent");

    static Status status();
    // Asks through the installed prompt when nothing is decided yet and stores
    // the answer; without a prompt the status stays notDetermined. Callers
    // that ask while a question is open share its answer. Main thread only.
    static QCoro::Task<Status> requestAuthorization();
    // Installs the prompt (the UI, or a test); an empty one removes it.
    static void setPrompt(Prompt prompt);
    static void setStatus(Status status);
};

}  // namespace corvanel

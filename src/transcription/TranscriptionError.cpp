/*
 * Builds the transcription failures shown to the user and sorts the speech engine's errors. Each
 * factory fixes the kind and the details its message needs, and the constructor renders the
 * message once for `what()`. Two predicates recognise engine errors by code or wording.
 * `ensureSpeechAuthorized` turns the consent state into either a normal return or a
 * `notAuthorized` error.
 */
#include "transcription/TranscriptionError.h"

#include "model/LocalizationManager.h"
#include "platform/speech/SpeechEngine.h"

namespace corvanel {

// The text is built in the body, once the members it reads are set. It is stored because `what()`
// returns a pointer into it, which stays valid as long as the exception object.
TranscriptionError::TranscriptionError(Kind kind, QString locale, SpeechAuthorization::Status status,
                                       QString consentPlace)
    : kind_(kind), locale_(std::move(locale)), status_(status), consentPlace_(std::move(consentPlace)) {
    what_ = errorDescription().toUtf8();
}

TranscriptionError TranscriptionError::recognizerUnavailable(const QString& locale) {
    // The empty braces give the zero value of the status, which the text of this kind doesn't use.
    return TranscriptionError(Kind::recognizerUnavailable, locale, {});
}
TranscriptionError TranscriptionError::assetsRequireNetwork(const QString& locale) {
    return TranscriptionError(Kind::assetsRequireNetwork, locale, {});
}
// The place is looked up when the error is made, so a later change of interface language leaves
// the message as it was. The sentence around it stays English.
TranscriptionError TranscriptionError::notAuthorized(SpeechAuthorization::Status status) {
    // The consent is Kavio's own switch: named as the Preferences window and
    // its section read in the language in effect.
    const LocalizationManager& texts = LocalizationManager::shared();
    const QString place = texts.localizedString(QStringLiteral("preferences.window.title")) + QStringLiteral(" > ") +
                          texts.localizedString(QStringLiteral("preferences.category.learning"));
    return TranscriptionError(Kind::notAuthorized, {}, status, place);
}
TranscriptionError TranscriptionError::noSpeechRecognized() {
    return TranscriptionError(Kind::noSpeechRecognized, {}, {});
}

QString TranscriptionError::errorDescription() const {
    switch (kind_) {
    case Kind::recognizerUnavailable:
        return QStringLiteral("Speech recognition unavailable for ") + locale_;
    case Kind::assetsRequireNetwork:
        return QStringLiteral("First-time transcription in ") + locale_ +
               QStringLiteral(" needs an internet connection to download the speech model. It works fully offline "
                              "afterwards.");
    case Kind::notAuthorized:
        // The status appears as its enum number, so reordering the enumerators changes the
        // message.
        return QStringLiteral("Speech recognition not authorized (status: ") + QString::number(int(status_)) +
               QStringLiteral("). Turn it on in ") + consentPlace_ + u'.';
    case Kind::noSpeechRecognized:
        return QStringLiteral("No speech could be recognized in this audio.");
    }
    // Reached only if `kind_` holds a value outside the enum; every enumerator returns above.
    return QStringLiteral("No speech could be recognized in this audio.");
}

// The domain is tested first, because a code has meaning only within its domain. The wording is a
// second chance for errors of that domain that carry another code.
bool isLocaleAllocationLimitError(const SpeechEngineError& error) {
    if (error.domain != speech::kErrorDomain)
        return false;
    if (error.code == speech::kTooManyLoadedLocales)
        return true;
    return error.description.contains(QStringLiteral("too many allocated locales"), Qt::CaseInsensitive);
}

// A status other than authorized makes the denial genuine, so the wording isn't examined at all.
bool isTransientAuthorizationDenial(const SpeechEngineError& error, SpeechAuthorization::Status status) {
    if (status != SpeechAuthorization::Status::authorized)
        return false;
    QStringList parts{error.description.toLower()};
    if (!error.failureReason.isEmpty())
        parts << error.failureReason.toLower();
    if (!error.recoverySuggestion.isEmpty())
        parts << error.recoverySuggestion.toLower();
    // Lower-cased parts make the search independent of case, and the space keeps the last word of
    // one part from running into the first of the next.
    const QString joined = parts.join(QLatin1Char(' '));
    if (joined.contains(QStringLiteral("user denied access to speech recognition")))
        return true;
    return joined.contains(QStringLiteral("denied access to speech recognition"));
}

// Being a coroutine, it delivers its exception when the returned task is awaited; a caller that
// drops the task doesn't see the refusal.
QCoro::Task<void> ensureSpeechAuthorized() {
    const auto status = SpeechAuthorization::status();
    if (status == SpeechAuthorization::Status::authorized)
        co_return;
    if (status == SpeechAuthorization::Status::notDetermined) {
        QCoro::Task<SpeechAuthorization::Status> asking = SpeechAuthorization::requestAuthorization();
        // Whatever the answer, only `authorized` passes. The error carries the answer itself, not
        // the undecided status read before asking.
        const auto answer = co_await asking;
        if (answer == SpeechAuthorization::Status::authorized)
            co_return;
        throw TranscriptionError::notAuthorized(answer);
    }
    throw TranscriptionError::notAuthorized(SpeechAuthorization::status());
}

}  // namespace corvanel

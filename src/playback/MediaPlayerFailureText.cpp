/*
 * Turns a media player failure into a localized message chosen by its reason. Connection failures
 * fill in the server, a server error fills in its HTTP status, and the other reasons take no
 * argument.
 */
#include "playback/MediaPlayerFailureText.h"

#include "model/LocalizationManager.h"
#include "model/ToastStringKey.h"
#include "platform/media/MediaPlayerEngine.h"

namespace corvanel {
namespace {

QString text(ToastStringKey key, const QStringList& arguments = {}) {
    return LocalizationManager::shared().localizedString(key, arguments);
}

}  // namespace

QString mediaPlayerFailureText(const MediaPlayerFailure& failure) {
    using Reason = MediaPlayerFailure::Reason;
    // Holds one element even when the server name is empty, so the connection messages are always
    // given their argument.
    const QStringList server{failure.server};
    switch (failure.reason) {
        case Reason::connectionRefused:
            return text(ToastStringKey::playbackConnectionRefused, server);
        case Reason::hostNotFound:
            return text(ToastStringKey::playbackHostNotFound, server);
        case Reason::cannotConnect:
            return text(ToastStringKey::playbackCannotConnect, server);
        case Reason::connectionLost:
            return text(ToastStringKey::playbackConnectionLost, server);
        case Reason::redirectLoop:
            return text(ToastStringKey::playbackRedirectLoop, server);
        case Reason::notFound:
            return text(ToastStringKey::playbackNotFound);
        case Reason::accessDenied:
            return text(ToastStringKey::playbackAccessDenied);
        case Reason::serverError:
            // The status goes in as plain decimal digits: 503 becomes "503".
            return text(ToastStringKey::playbackServerError, {QString::number(failure.httpStatus)});
        case Reason::streamEnded:
            // Shares its wording with callers that report the end of a stream without a failure
            // object.
            return streamEndedText();
        case Reason::unsupportedFormat:
            return text(ToastStringKey::playbackUnsupportedFormat);
        case Reason::decodeFailed:
            return text(ToastStringKey::playbackDecodeFailed);
        case Reason::readFailed:
            return text(ToastStringKey::playbackReadFailed);
        case Reason::other:
            break;
    }
    // Reached by Reason::other and by a value outside the enum. The switch has no default label,
    // so compiler warnings can point out a reason that lacks a case.
    return text(ToastStringKey::playbackOther);
}

QString streamEndedText() { return text(ToastStringKey::playbackStreamEnded); }

}  // namespace corvanel

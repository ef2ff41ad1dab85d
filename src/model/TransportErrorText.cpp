/*
 * Maps a transport error code to a localization key and returns the shared manager's text for that
 * key. The text is looked up on each call and not stored here.
 */
#include "model/TransportErrorText.h"

#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"

namespace corvanel {

QString transportErrorText(TransportError::Code code) {
    using C = TransportError::Code;
    using K = FeatureStringKey;
    // The general failure message is set first, so it remains for unknown and for a value that
    // matches no case.
    K key = K::networkFailed;
    // Without a default branch, compilers that check enum switches can point out a code that has
    // no case.
    switch (code) {
        case C::cancelled: key = K::networkCancelled; break;
        case C::timedOut: key = K::networkTimedOut; break;
        case C::unsupportedURL: key = K::networkUnsupportedURL; break;
        case C::cannotFindHost: key = K::networkCannotFindHost; break;
        case C::cannotConnectToHost: key = K::networkCannotConnectToHost; break;
        case C::networkConnectionLost: key = K::networkConnectionLost; break;
        case C::secureConnectionFailed: key = K::networkSecureConnectionFailed; break;
        case C::badServerResponse: key = K::networkBadServerResponse; break;
        case C::dataLengthExceedsMaximum: key = K::networkDataLengthExceedsMaximum; break;
        case C::redirectNotAllowed: key = K::networkRedirectNotAllowed; break;
        case C::tooManyRedirects: key = K::networkTooManyRedirects; break;
        case C::notConnectedToInternet: key = K::networkNotConnectedToInternet; break;
        case C::unknown: break;
    }
    return LocalizationManager::shared().localizedString(key);
}

}  // namespace corvanel

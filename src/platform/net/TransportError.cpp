/*
 * Gives each TransportError code a fixed English sentence, chosen from the code alone.
 * localizedDescription() picks it, and what() offers the same text to callers that know only
 * std::exception.
 */
#include "platform/net/TransportError.h"

namespace corvanel {

QString TransportError::localizedDescription() const {
    switch (code_) {
        case Code::cancelled:
            return QStringLiteral("The request was cancelled.");
        case Code::timedOut:
            return QStringLiteral("The request timed out.");
        case Code::unsupportedURL:
            return QStringLiteral("The URL is not an http or https address.");
        case Code::cannotFindHost:
            return QStringLiteral("A server with the specified hostname could not be found.");
        case Code::cannotConnectToHost:
            return QStringLiteral("Could not connect to the server.");
        case Code::networkConnectionLost:
            return QStringLiteral("The network connection was lost.");
        case Code::secureConnectionFailed:
            return QStringLiteral("A secure connection to the server could not be made.");
        case Code::badServerResponse:
            return QStringLiteral("The server sent a response that could not be read.");
        case Code::dataLengthExceedsMaximum:
            return QStringLiteral("The response is larger than allowed.");
        case Code::redirectNotAllowed:
            return QStringLiteral("The server redirected to an address that is not allowed.");
        case Code::tooManyRedirects:
            return QStringLiteral("Too many redirects.");
        case Code::notConnectedToInternet:
            return QStringLiteral("The Internet connection appears to be offline.");
        // Shares the last return with values outside the enum. Having no default label lets
        // compilers warn about a new code without a case.
        case Code::unknown:
            break;
    }
    return QStringLiteral("The request failed.");
}

const char* TransportError::what() const noexcept {
    // The bytes are kept in the object because the returned pointer must outlive this call; it
    // holds until what() runs again or the error is destroyed.
    what_ = localizedDescription().toUtf8();
    return what_.constData();
}

}  // namespace corvanel

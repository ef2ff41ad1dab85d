/*
 * Builds the errors of a lyrics lookup and puts them into English. The factories add the
 * description or HTTP status that a bare Kind lacks, and what() hands out the text of
 * localizedDescription() as UTF-8.
 */
#include "lyrics/LyricsError.h"

namespace corvanel {

LyricsError LyricsError::networkError(const QString& underlyingDescription) {
    LyricsError e(Kind::networkError);
    e.detail_ = underlyingDescription;
    return e;
}

LyricsError LyricsError::parseError(const QString& detail) {
    LyricsError e(Kind::parseError);
    e.detail_ = detail;
    return e;
}

LyricsError LyricsError::apiError(int httpStatus) {
    LyricsError e(Kind::apiError);
    e.httpStatus_ = httpStatus;
    return e;
}

QString LyricsError::localizedDescription() const {
    switch (kind_) {
        case Kind::networkError:
            return QStringLiteral("Network error: ") + detail_;
        case Kind::parseError:
            return QStringLiteral("Parse error: ") + detail_;
        case Kind::apiError:
            return QStringLiteral("API error: HTTP ") + QString::number(httpStatus_);
        case Kind::notImplemented:
            return QStringLiteral("This feature is not implemented yet");
        case Kind::invalidURL:
            return QStringLiteral("Invalid URL");
        case Kind::noResults:
            return QStringLiteral("No lyrics found");
        case Kind::timeout:
            return QStringLiteral("Request timeout");
        case Kind::invalidFormat:
            return QStringLiteral("Invalid lyrics format");
        case Kind::noTimestamps:
            return QStringLiteral("Lyrics do not contain timestamps");
        case Kind::apiTokenError:
            return QStringLiteral("Failed to get API token");
        case Kind::rateLimited:
            return QStringLiteral("Rate limit exceeded, please try again later");
    }
    // Reached only if kind_ holds none of the enumerators. With no default in the switch, a
    // compiler can warn when a new Kind has no text.
    return QString();
}

const char* LyricsError::what() const noexcept {
    // The bytes live in a member because the returned pointer must outlast this call. It stays
    // valid until the next what() on the same object or the object's end.
    what_ = localizedDescription().toUtf8();
    return what_.constData();
}

}  // namespace corvanel

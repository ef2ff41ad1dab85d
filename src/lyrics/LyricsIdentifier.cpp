/*
 * Makes lyrics ids from a file URL or a download time, with a random UUID where these are missing.
 */
#include "lyrics/LyricsIdentifier.h"

#include "model/Track.h"
#include "platform/text/UuidText.h"

#include <charconv>

namespace corvanel {

QString lyricsIdentifier(const Track& track) {
    if (const auto url = track.fileURL())
        return url->toString(QUrl::FullyEncoded);
    // Each call gives a different id here, so a caller that needs the same one again has to keep
    // it.
    return uuidText(QUuid::createUuid());
}

QString temporaryLyricsIdentifier(const std::optional<QDateTime>& downloadedAt) {
    const QString prefix = QStringLiteral("temp_");
    if (!downloadedAt || !downloadedAt->isValid())
        return prefix + uuidText(QUuid::createUuid());
    // 1765497600250 ms becomes 1765497600.25.
    const double seconds = double(downloadedAt->toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString number = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!number.contains(u'.'))
        number += QStringLiteral(".0");
    return prefix + number;
}

}  // namespace corvanel

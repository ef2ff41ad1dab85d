#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanel {

class Track;

// The lyrics id of a track: its file URL as an absolute string, or a fresh
// random UUID text when it has no location.
QString lyricsIdentifier(const Track& track);

// The id of lyrics not yet tied to a track: "temp_" and the download time in
// seconds since 1970, in the shortest decimal that reads back as the same
// double and always with a fraction ("temp_1765497600.25", "temp_1765497600.0");
// "temp_" and a new UUID when there is no valid time.
QString temporaryLyricsIdentifier(const std::optional<QDateTime>& downloadedAt);

}  // namespace corvanel

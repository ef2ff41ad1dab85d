#pragma once

#include <QString>

namespace corvanel {

class Track;

// The lyrics id of a track: its file URL as an absolute string, or a fresh
// random UUID text when it has no location.
QString lyricsIdentifier(const Track& track);

}  // namespace corvanel

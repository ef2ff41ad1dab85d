#include "lyrics/LyricsIdentifier.h"

#include "model/Track.h"
#include "platform/text/UuidText.h"

namespace corvanel {

QString lyricsIdentifier(const Track& track) {
    if (const auto url = track.fileURL())
        return url->toString(QUrl::FullyEncoded);
    return uuidText(QUuid::createUuid());
}

}  // namespace corvanel

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// What a media file says about itself before it becomes a track.
struct TrackMetadata {
    QString title;  // never blank: falls back to the file name
    std::optional<QString> artist;
    std::optional<QString> album;
    double duration = 0;  // seconds
    // An encoded picture; reduced to at most 1400 px on its longer side.
    std::optional<QByteArray> artworkData;
    std::optional<QString> genre;
    std::optional<int> year;

    bool operator==(const TrackMetadata&) const = default;
};

}  // namespace corvanel

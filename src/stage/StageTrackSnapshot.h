#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

class Track;

// What the stage reads of a track, copied so it does not change under a frame.
struct StageTrackSnapshot {
    explicit StageTrackSnapshot(const Track& track);

    QUuid trackID;
    QString title;  // "Unknown Title" when missing or blank
    QString artist;
    std::optional<QString> album;
    std::optional<QByteArray> artworkData;
    bool operator==(const StageTrackSnapshot&) const = default;
};

}  // namespace corvanel

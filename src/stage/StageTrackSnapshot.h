#pragma once

#include "model/RawValueEnum.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

class Track;

// What the stage reads of a track, copied so it does not change under a frame.
struct StageTrackSnapshot {
    enum class Source { localFile, musicLibrary, podcast, unknown };

    // The snapshot of no track.
    StageTrackSnapshot() = default;
    explicit StageTrackSnapshot(const Track* track);
    explicit StageTrackSnapshot(const Track& track) : StageTrackSnapshot(&track) {}

    std::optional<QUuid> id;
    // A stable text per stored track ("x-corvanel-object:Track/<id>"); absent without a track.
    std::optional<QString> objectURI;
    QString title = QStringLiteral("Unknown Title");  // trimmed title, the file name, or "Unknown Title"
    QString artist;                                   // trimmed; empty when missing
    std::optional<QString> album;                     // trimmed; absent when blank
    std::optional<QByteArray> artworkData;
    double duration = 0;  // finite, not negative
    Source source = Source::unknown;

    bool operator==(const StageTrackSnapshot&) const = default;
};

template <>
struct RawValues<StageTrackSnapshot::Source> {
    static constexpr std::array<const char*, 4> names{"localFile", "musicLibrary", "podcast", "unknown"};
};

}  // namespace corvanel

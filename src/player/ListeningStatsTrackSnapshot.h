#pragma once

#include "model/RawValueEnum.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

class Track;

// What listening counts as.
enum class ListeningStatsActivityKind { music, learning };

template <>
struct RawValues<ListeningStatsActivityKind> {
    static constexpr std::array<const char*, 2> names{"music", "learning"};
};

// Where a listened item comes from.
enum class ListeningStatsSourceKind { local, podcast, musicLibrary, remote };

template <>
struct RawValues<ListeningStatsSourceKind> {
    static constexpr std::array<const char*, 4> names{"local", "podcast", "musicLibrary", "remote"};
};

// The identity and tags of the item being listened to, as statistics keep it.
struct ListeningStatsTrackSnapshot {
    std::optional<QUuid> trackID;
    ListeningStatsSourceKind sourceKind = ListeningStatsSourceKind::local;
    std::optional<QString> libraryPersistentID;
    QString title;  // never empty
    std::optional<QString> artist;
    std::optional<QString> album;
    ListeningStatsActivityKind activityKind = ListeningStatsActivityKind::music;

    // Classifies the track unless the caller imposes a kind. Main thread
    // (the placeholder title is looked up in the interface language).
    static ListeningStatsTrackSnapshot make(const Track& track,
                                            std::optional<ListeningStatsActivityKind> activityKind = std::nullopt);

    bool operator==(const ListeningStatsTrackSnapshot&) const = default;
};

}  // namespace corvanel

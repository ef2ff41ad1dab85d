#pragma once

#include "model/PlayMode.h"
#include "model/RawValueEnum.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

class UserDefaults;

// Where the snapshot's audio lies. Only audio and remote are ever written.
enum class StartupPlaybackBackend { audio, video, musicLibrary, remote };

template <>
struct RawValues<StartupPlaybackBackend> {
    static constexpr std::array<const char*, 4> names{"audio", "video", "musicLibrary", "remote"};
};

// Whether a snapshot is worth keeping.
enum class StartupSnapshotRetention {
    recentlyStoppedByUser,  // stored
    nonAudioBackend,  // removed
    audioWithoutFileReference,  // removed
    audioWithFileReference  // stored
};

// What the player last had in hand, kept in the user defaults under
// "startupPlaybackSnapshot.v1" as compact JSON bytes. At launch the restorer
// reads the playlist context from it.
struct StartupPlaybackSnapshot {
    QUuid trackID;
    std::optional<QString> playlistID;
    StartupPlaybackBackend backend = StartupPlaybackBackend::audio;
    std::optional<QString> fileURLString;
    std::optional<QByteArray> bookmarkData;
    double lastPosition = 0;  // seconds
    double duration = 0;  // seconds
    QString playMode;  // a PlayMode raw value
    std::optional<QDateTime> lastUserStoppedAt;
    QDateTime updatedAt;

    static constexpr const char* kDefaultsKey = "startupPlaybackSnapshot.v1";
    // Stored values larger than this are not read.
    static constexpr qsizetype kMaxStoredBytes = 1024 * 1024;
    static constexpr qint64 kRecentStopSeconds = 600;

    bool operator==(const StartupPlaybackSnapshot&) const = default;

    // The JSON object, members in field order, absent optionals left out;
    // dates as seconds since 2001-01-01 UTC. None when a time is not finite.
    std::optional<QByteArray> encode() const;
    // Strict decoding: a missing required member, a wrong type, a trackID
    // that is not a UUID, an unknown backend, a time that is not finite or a
    // date out of range give none. Null counts as absent; unknown members are
    // ignored. Negative times read as 0 and a position beyond the length as
    // the length.
    static std::optional<StartupPlaybackSnapshot> decode(const QByteArray& json);

    // The stored record, or none (no value, not bytes, or not decodable).
    static std::optional<StartupPlaybackSnapshot> load(const UserDefaults& defaults);
    // Stores the record (and returns true), or removes the key and returns
    // false when it cannot be encoded, so that no stale record survives.
    bool store(UserDefaults& defaults) const;
    static void remove(UserDefaults& defaults);
    // Removes the stored record when it names `trackID`.
    static void removeIfReferencing(const QUuid& trackID, UserDefaults& defaults);

    // A bookmark or a file URL string is present, even empty.
    bool hasFileReference() const { return bookmarkData.has_value() || fileURLString.has_value(); }
    StartupSnapshotRetention retentionDecision(const QDateTime& now) const;
    static bool isRetained(StartupSnapshotRetention retention) {
        return retention == StartupSnapshotRetention::recentlyStoppedByUser ||
               retention == StartupSnapshotRetention::audioWithFileReference;
    }

    // What the player knows of the track whose snapshot it writes.
    struct Source {
        std::optional<QUuid> trackID;
        bool playedByStreamingBackend = false;  // the video or podcast backend
        bool isMusicLibraryTrack = false;
        StartupPlaybackBackend backend = StartupPlaybackBackend::audio;  // remote for an http(s) stream
        std::optional<QString> playlistID;  // only when the context holds the track
        std::optional<QString> fileURLString;
        std::optional<QByteArray> bookmarkData;
        PlayMode playMode = PlayMode::sequential;  // the play mode in force
    };

    // The position kept: 0 when not finite, limited to the length when that
    // is positive and finite, never below 0.
    static double clampedPosition(double position, double duration);
    // The length kept: 0 when negative or not finite.
    static double clampedDuration(double duration);

    // The player's write: builds the record from `source` and the times,
    // then stores it or removes the key as the retention decision says.
    // Returns the record when one was stored.
    static std::optional<StartupPlaybackSnapshot> persist(UserDefaults& defaults, const Source& source,
                                                          std::optional<QDateTime> stoppedAt, double position,
                                                          double duration, const QDateTime& now);
};

}  // namespace corvanel

#pragma once

#include <QString>
#include <QUuid>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvanel {

// Which list the player plays: every track, a user playlist by UUID, or all
// songs, an album, an artist or a playlist of the system music library (the
// last three by 64-bit persistent id). Persisted through its text form.
class PlaylistIdentifier {
public:
    // Declaration order matters: it is the first thing hashed.
    enum class Kind {
        allTracks,
        custom,
        musicLibraryAllSongs,
        musicLibraryAlbum,
        musicLibraryArtist,
        musicLibraryPlaylist
    };

    static PlaylistIdentifier allTracks() { return PlaylistIdentifier(Kind::allTracks); }
    static PlaylistIdentifier custom(const QUuid& id);
    static PlaylistIdentifier musicLibraryAllSongs() { return PlaylistIdentifier(Kind::musicLibraryAllSongs); }
    static PlaylistIdentifier musicLibraryAlbum(std::uint64_t id);
    static PlaylistIdentifier musicLibraryArtist(std::uint64_t id);
    static PlaylistIdentifier musicLibraryPlaylist(std::uint64_t id);

    // "allTracks", "custom:<UUID>", "musicLibrary:allSongs",
    // "musicLibrary:album:<n>", "musicLibrary:artist:<n>", "musicLibrary:playlist:<n>".
    QString storageString() const;
    // Nothing for any other text; a bare UUID is not accepted.
    static std::optional<PlaylistIdentifier> fromStorageString(const QString& text);

    Kind kind() const { return kind_; }
    // The playlist's UUID for `custom`, a null UUID otherwise.
    QUuid uuid() const { return uuid_; }
    // The persistent id for the three music-library cases that carry one, 0 otherwise.
    std::uint64_t persistentID() const { return number_; }

    bool operator==(const PlaylistIdentifier& other) const;
    std::size_t hash() const;

private:
    explicit PlaylistIdentifier(Kind kind) : kind_(kind) {}
    Kind kind_;
    QUuid uuid_;
    std::uint64_t number_ = 0;
};

inline std::size_t qHash(const PlaylistIdentifier& id, std::size_t seed = 0) { return id.hash() ^ seed; }

}  // namespace corvanel

template <>
struct std::hash<corvanel::PlaylistIdentifier> {
    std::size_t operator()(const corvanel::PlaylistIdentifier& id) const noexcept { return id.hash(); }
};

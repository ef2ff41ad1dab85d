/*
 * Converts playlist identifiers to and from their stored text and compares and hashes them. The
 * factories fill only the field their kind uses and leave the others at their defaults, which lets
 * equality compare all fields without looking at the kind. Reading accepts the prefixes that
 * writing produces, so both directions share the constants below; changing one makes texts saved
 * earlier unreadable.
 */
#include "model/PlaylistIdentifier.h"

#include "platform/text/UuidText.h"

#include <QHashFunctions>
#include <limits>

namespace corvanel {
namespace {

const QString kAllTracks = QStringLiteral("allTracks");
const QString kCustomPrefix = QStringLiteral("custom:");
const QString kAllSongs = QStringLiteral("musicLibrary:allSongs");
const QString kAlbumPrefix = QStringLiteral("musicLibrary:album:");
const QString kArtistPrefix = QStringLiteral("musicLibrary:artist:");
const QString kPlaylistPrefix = QStringLiteral("musicLibrary:playlist:");

// Decimal digits with an optional "+"; "-" only before an all-zero number.
std::optional<std::uint64_t> parseUnsigned64(QStringView text) {
    bool negative = false;
    // At most one sign is taken off; a second one fails the digit check, and a sign alone is
    // rejected as empty.
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const std::uint64_t digit = c.unicode() - u'0';
        // Tests before multiplying, as unsigned arithmetic would wrap silently. The maximum is
        // 18446744073709551615: after 1844674407370955161, a final 5 still fits, but for 6 the
        // limit drops to 1844674407370955160 and the text is rejected.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // "-0" gives 0, "-1" gives nothing.
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

}  // namespace

PlaylistIdentifier PlaylistIdentifier::custom(const QUuid& id) {
    PlaylistIdentifier result(Kind::custom);
    result.uuid_ = id;
    return result;
}

PlaylistIdentifier PlaylistIdentifier::musicLibraryAlbum(std::uint64_t id) {
    PlaylistIdentifier result(Kind::musicLibraryAlbum);
    result.number_ = id;
    return result;
}

PlaylistIdentifier PlaylistIdentifier::musicLibraryArtist(std::uint64_t id) {
    PlaylistIdentifier result(Kind::musicLibraryArtist);
    result.number_ = id;
    return result;
}

PlaylistIdentifier PlaylistIdentifier::musicLibraryPlaylist(std::uint64_t id) {
    PlaylistIdentifier result(Kind::musicLibraryPlaylist);
    result.number_ = id;
    return result;
}

QString PlaylistIdentifier::storageString() const {
    switch (kind_) {
        case Kind::allTracks:
            return kAllTracks;
        case Kind::custom:
            return kCustomPrefix + uuidText(uuid_);
        case Kind::musicLibraryAllSongs:
            return kAllSongs;
        case Kind::musicLibraryAlbum:
            return kAlbumPrefix + QString::number(number_);
        case Kind::musicLibraryArtist:
            return kArtistPrefix + QString::number(number_);
        case Kind::musicLibraryPlaylist:
            return kPlaylistPrefix + QString::number(number_);
    }
    // Reached only if the kind holds a value outside the enumerators; the switch has no default,
    // so compilers can warn about an unhandled new kind.
    return kAllTracks;
}

std::optional<PlaylistIdentifier> PlaylistIdentifier::fromStorageString(const QString& text) {
    if (text == kAllTracks)
        return allTracks();
    if (text.startsWith(kCustomPrefix)) {
        // A bad UUID ends the search here instead of falling through to another kind.
        if (const std::optional<QUuid> id = uuidFromText(text.mid(kCustomPrefix.size())))
            return custom(*id);
        return std::nullopt;
    }
    if (text == kAllSongs)
        return musicLibraryAllSongs();
    // No prefix begins another, so the order of the rows does not matter. A new numbered kind
    // needs a row here and a case in storageString().
    const std::pair<const QString*, PlaylistIdentifier (*)(std::uint64_t)> numbered[] = {
        {&kAlbumPrefix, &musicLibraryAlbum},
        {&kArtistPrefix, &musicLibraryArtist},
        {&kPlaylistPrefix, &musicLibraryPlaylist},
    };
    for (const auto& [prefix, make] : numbered) {
        if (text.startsWith(*prefix)) {
            if (const std::optional<std::uint64_t> value = parseUnsigned64(QStringView(text).mid(prefix->size())))
                return make(*value);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool PlaylistIdentifier::operator==(const PlaylistIdentifier& other) const {
    return kind_ == other.kind_ && uuid_ == other.uuid_ && number_ == other.number_;
}

std::size_t PlaylistIdentifier::hash() const {
    // The kind seeds the hash, so album 5 and artist 5 feed different input. Only fields the kind
    // uses are added, in agreement with operator==.
    std::size_t seed = ::qHash(static_cast<int>(kind_));
    if (kind_ == Kind::custom)
        seed = ::qHash(uuid_, seed);
    else if (kind_ != Kind::allTracks && kind_ != Kind::musicLibraryAllSongs)
        seed = ::qHash(static_cast<quint64>(number_), seed);
    return seed;
}

}  // namespace corvanel

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvanel {

// The summary of one playlist that a share-import companion offers; the
// library writes a JSON array of them to "PlaylistSnapshot.json".
struct ShareImportPlaylistSnapshot {
    QUuid id;
    QString name;
    qint64 trackCount = 0;

    bool operator==(const ShareImportPlaylistSnapshot&) const = default;

    static constexpr const char* kFileName = "PlaylistSnapshot.json";

    // The file's encoding: a pretty-printed JSON array of objects with sorted
    // keys "id" (upper-case UUID text), "name" and "trackCount".
    static QByteArray encode(const QList<ShareImportPlaylistSnapshot>& snapshots);
    // Strict: every key required with its JSON type (the id a UUID text, the
    // count an integer within 64 bits); nothing when any record fails.
    static std::optional<QList<ShareImportPlaylistSnapshot>> decode(const QByteArray& json);
};

}  // namespace corvanel

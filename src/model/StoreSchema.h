#pragma once

#include "platform/store/Schema.h"

namespace corvanel {

struct AttributeDescription;

// Pictures (deferred blob attributes of tracks and playlists) are stored once
// per distinct content in this table, keyed by content_hash(data); the
// attribute's side table holds the hash, and deleting the last reference
// deletes the picture in the same transaction.
inline const QString kArtworkTable = QStringLiteral("Artwork");
bool isStoredByContent(const AttributeDescription& attribute);

// The tables of the store "CorvanelModel": one per entity, plus the ordered
// membership of tracks in playlists. Version 1 is the first layout (pictures
// kept per row); version 2 stores each distinct picture once. Columns added
// later are picked up by migration.
const Schema& storeSchema();

}  // namespace corvanel

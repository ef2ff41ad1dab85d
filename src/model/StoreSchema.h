#pragma once

#include "platform/store/Schema.h"

namespace corvanel {

// The tables of the store "CorvanelModel": one per entity, plus the ordered
// membership of tracks in playlists. Version 1 is the first layout; columns
// added later are picked up by migration.
const Schema& storeSchema();

}  // namespace corvanel

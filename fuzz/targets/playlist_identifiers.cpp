// Stored playlist identifiers: whatever reads back writes back the same.
#include "FuzzSupport.h"
#include "model/PlaylistIdentifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    if (const auto id = PlaylistIdentifier::fromStorageString(fuzz::utf8(data, size))) {
        const auto again = PlaylistIdentifier::fromStorageString(id->storageString());
        fuzz::require(again && *again == *id, "identifier round trip", id->storageString());
    }
    return 0;
}

// The strict JSON decoders of provider replies and stored records.
#include "FuzzSupport.h"
#include "lyrics/LRCLIBResponse.h"
#include "model/EQPreset.h"
#include "model/ShareImportPlaylistSnapshot.h"
#include "platform/text/JsonDecoding.h"

// Hands the same bytes to the snapshot decoder and to the JSON parser, whose value then goes to
// the LRCLIB and preset decoders. A decoder may refuse input with the exception type caught around
// it; any other exception escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QByteArray input = fuzz::bytes(data, size);
    if (const auto snapshots = ShareImportPlaylistSnapshot::decode(input)) {
        const auto again = ShareImportPlaylistSnapshot::decode(ShareImportPlaylistSnapshot::encode(*snapshots));
        fuzz::require(again && again->size() == snapshots->size(), "snapshot round trip");
    }
    try {
        const json::Json value = json::parse(input);
        if (value.is_array()) {
            for (const json::Json& item : value) {
                // Caught per item, so that one refused element does not keep the rest of the array
                // from being tried.
                try {
                    const LRCLIBResponse r = LRCLIBResponse::decode(item);
                    LRCLIBResponse::decode(r.encode());
                } catch (const DecodingError&) {
                }
            }
        } else if (value.is_object()) {
            try {
                LRCLIBResponse::decode(value);
            } catch (const DecodingError&) {
            }
        }
        // Tried on any kind of value, scalars and arrays included; refusals here are nlohmann's
        // own exceptions, not DecodingError.
        try {
            EQPreset preset;
            from_json(value, preset);
        } catch (const nlohmann::json::exception&) {
        }
    } catch (const DecodingError&) {
    }
    return 0;
}

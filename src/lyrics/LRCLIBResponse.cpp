/*
 * Converts one API record between JSON and a struct of optional fields. Both directions use the
 * same key names, so a key changed in one must be changed in the other.
 */
#include "lyrics/LRCLIBResponse.h"

#include "platform/text/JsonDecoding.h"

namespace corvanel {

// The object check comes first, since the field readers look keys up in it; `path` is handed to
// each so an error can name its place.
LRCLIBResponse LRCLIBResponse::decode(const nlohmann::ordered_json& object, const QString& path) {
    json::expectObject(object, path);
    LRCLIBResponse r;
    r.id = json::optionalInt64(object, "id", path);
    r.trackName = json::optionalString(object, "trackName", path);
    r.artistName = json::optionalString(object, "artistName", path);
    r.albumName = json::optionalString(object, "albumName", path);
    r.duration = json::optionalNumber(object, "duration", path);
    r.plainLyrics = json::optionalString(object, "plainLyrics", path);
    r.syncedLyrics = json::optionalString(object, "syncedLyrics", path);
    return r;
}

nlohmann::ordered_json LRCLIBResponse::encode() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Strings are stored as UTF-8. The ordered JSON type keeps insertion order, so the order of
    // these calls is the order of the keys written.
    const auto text = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object[key] = value->toStdString();
    };
    if (id)
        object["id"] = *id;
    text("trackName", trackName);
    text("artistName", artistName);
    text("albumName", albumName);
    if (duration)
        object["duration"] = *duration;
    text("plainLyrics", plainLyrics);
    text("syncedLyrics", syncedLyrics);
    return object;
}

}  // namespace corvanel

/*
 * Converts one played track to and from JSON, where the artist is the only key that may be
 * missing. The other keys are required and throw when absent or of the wrong type.
 */
#include "dj/DJEpisodeTrackEntry.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

using namespace djcoding;

nlohmann::ordered_json DJEpisodeTrackEntry::toJson() const {
    Json j = Json::object();
    j["id"] = uuid(id);
    j["title"] = text(title);
    // Without an artist the key is left out, while an empty artist is still written, which keeps
    // the two cases apart in the file.
    if (artist)
        j["artist"] = text(*artist);
    j["reason"] = text(reason);
    j["playedAt"] = date(playedAt);
    j["completed"] = completed;
    return j;
}

DJEpisodeTrackEntry DJEpisodeTrackEntry::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    DJEpisodeTrackEntry e;
    e.id = requiredUuid(object, "id", path);
    e.title = json::requiredString(object, "title", path);
    e.artist = json::optionalString(object, "artist", path);
    e.reason = json::requiredString(object, "reason", path);
    e.playedAt = requiredDate(object, "playedAt", path);
    e.completed = requiredBool(object, "completed", path);
    return e;
}

}  // namespace corvanel

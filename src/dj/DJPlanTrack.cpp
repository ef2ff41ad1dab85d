/*
 * Converts a planned track to and from JSON, as a tree or as compact bytes. The artist may be
 * missing; any other absent key makes decoding throw.
 */
#include "dj/DJPlanTrack.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

using namespace djcoding;

nlohmann::ordered_json DJPlanTrack::toJson() const {
    Json j = Json::object();
    j["id"] = uuid(id);
    j["title"] = text(title);
    if (artist)
        j["artist"] = text(*artist);
    // Infinity or NaN is written as 0, since the reader requires a finite number.
    j["duration"] = number(duration);
    j["reason"] = text(reason);
    return j;
}

DJPlanTrack DJPlanTrack::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    DJPlanTrack t;
    t.id = requiredUuid(object, "id", path);
    t.title = json::requiredString(object, "title", path);
    t.artist = json::optionalString(object, "artist", path);
    t.duration = requiredDouble(object, "duration", path);
    t.reason = json::requiredString(object, "reason", path);
    return t;
}

QByteArray DJPlanTrack::encoded() const { return bytes(toJson()); }

// Parsing comes first, so malformed JSON fails before any field is looked at.
DJPlanTrack DJPlanTrack::decoded(const QByteArray& data) { return fromJson(json::parse(data)); }

}  // namespace corvanel

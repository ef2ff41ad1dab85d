/*
 * Converts one narration line to and from a JSON object with three required keys; the first
 * missing or malformed one ends decoding with an exception.
 */
#include "dj/DJEpisodeNarrationEntry.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

using namespace djcoding;

nlohmann::ordered_json DJEpisodeNarrationEntry::toJson() const {
    Json j = Json::object();
    // The member text hides the function of the same name here, hence the qualified call; kind
    // below needs it too.
    j["text"] = djcoding::text(text);
    j["at"] = date(at);
    j["kind"] = djcoding::text(kind);
    return j;
}

DJEpisodeNarrationEntry DJEpisodeNarrationEntry::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    DJEpisodeNarrationEntry e;
    e.text = json::requiredString(object, "text", path);
    e.at = requiredDate(object, "at", path);
    e.kind = json::requiredString(object, "kind", path);
    return e;
}

}  // namespace corvanel

/*
 * Converts one listener turn to and from JSON; both keys are required, so a turn without its time
 * is refused.
 */
#include "dj/DJEpisodeUserTurnEntry.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

using namespace djcoding;

nlohmann::ordered_json DJEpisodeUserTurnEntry::toJson() const {
    Json j = Json::object();
    // Qualified because the member text hides the coding function.
    j["text"] = djcoding::text(text);
    j["at"] = date(at);
    return j;
}

DJEpisodeUserTurnEntry DJEpisodeUserTurnEntry::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    DJEpisodeUserTurnEntry e;
    e.text = json::requiredString(object, "text", path);
    e.at = requiredDate(object, "at", path);
    return e;
}

}  // namespace corvanel

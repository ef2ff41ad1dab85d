/*
 * Converts a session snapshot to and from JSON, with bytes layered on top. An empty optional is
 * written as no key at all rather than as null, and fromJson reads those same keys as optional.
 * The state, work context and upcoming count are written every time and required on reading, so
 * both methods must change together.
 */
#include "dj/DJSessionSnapshot.h"

#include "dj/DJRecordCoding.h"

#include <cmath>

namespace corvanel {

using namespace djcoding;

nlohmann::ordered_json DJSessionSnapshot::toJson() const {
    Json j = Json::object();
    j["state"] = rawValue(state).toStdString();
    if (intent)
        j["intent"] = rawValue(*intent).toStdString();
    if (prompt)
        j["prompt"] = text(*prompt);
    j["workContext"] = rawValue(workContext).toStdString();
    // JSON has no way to write infinity or NaN, so such a value is left out like an empty one,
    // while 90.5 is stored as it is.
    if (elapsed && std::isfinite(*elapsed))
        j["elapsed"] = *elapsed;
    j["upcomingCount"] = upcomingCount;
    if (plannerSource)
        j["plannerSource"] = rawValue(*plannerSource).toStdString();
    if (lastDecision)
        j["lastDecision"] = text(*lastDecision);
    return j;
}

DJSessionSnapshot DJSessionSnapshot::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    DJSessionSnapshot s;
    s.state = requiredEnum<DJSessionState>(object, "state", "DJSessionState", path);
    s.intent = optionalEnum<DJIntent>(object, "intent", "DJIntent", path);
    s.prompt = json::optionalString(object, "prompt", path);
    s.workContext = requiredEnum<DJWorkContext>(object, "workContext", "DJWorkContext", path);
    s.elapsed = json::optionalNumber(object, "elapsed", path);
    s.upcomingCount = json::requiredInt64(object, "upcomingCount", path);
    s.plannerSource = optionalEnum<DJPlannerSource>(object, "plannerSource", "DJPlannerSource", path);
    s.lastDecision = json::optionalString(object, "lastDecision", path);
    return s;
}

QByteArray DJSessionSnapshot::encoded() const { return bytes(toJson()); }

DJSessionSnapshot DJSessionSnapshot::decoded(const QByteArray& data) { return fromJson(json::parse(data)); }

}  // namespace corvanel

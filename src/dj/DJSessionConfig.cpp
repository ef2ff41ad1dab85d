/*
 * Converts the session settings to and from JSON, and to and from bytes on top of that. toJson
 * writes all four fields and fromJson demands the same four keys, so the two must change together.
 */
#include "dj/DJSessionConfig.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

using namespace djcoding;

nlohmann::ordered_json DJSessionConfig::toJson() const {
    Json j = Json::object();
    j["intent"] = rawValue(intent).toStdString();
    j["prompt"] = text(prompt);
    j["tailThreshold"] = tailThreshold;
    j["topUpBatch"] = topUpBatch;
    return j;
}

DJSessionConfig DJSessionConfig::fromJson(const nlohmann::ordered_json& object, const QString& path) {
    // Built as a local value: if a field cannot be read, the throw leaves the caller with nothing
    // half filled.
    DJSessionConfig c;
    c.intent = requiredEnum<DJIntent>(object, "intent", "DJIntent", path);
    c.prompt = json::requiredString(object, "prompt", path);
    c.tailThreshold = json::requiredInt64(object, "tailThreshold", path);
    c.topUpBatch = json::requiredInt64(object, "topUpBatch", path);
    return c;
}

QByteArray DJSessionConfig::encoded() const { return bytes(toJson()); }

DJSessionConfig DJSessionConfig::decoded(const QByteArray& data) { return fromJson(json::parse(data)); }

}  // namespace corvanel

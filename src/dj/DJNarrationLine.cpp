/*
 * Maps the importance of a line to its stored word and back, and wraps that word as a JSON string.
 * Encoding and decoding share the two text functions, so a new importance must be added to both.
 */
#include "dj/DJNarrationLine.h"

#include "dj/DJRecordCoding.h"

namespace corvanel {

QString DJNarrationLine::importanceText(Importance importance) {
    return importance == Importance::highlight ? QStringLiteral("highlight") : QStringLiteral("normal");
}

// The match is exact and case-sensitive: "Highlight" gives none.
std::optional<DJNarrationLine::Importance> DJNarrationLine::importanceFromText(const QString& text) {
    if (text == QLatin1String("normal"))
        return Importance::normal;
    if (text == QLatin1String("highlight"))
        return Importance::highlight;
    return std::nullopt;
}

nlohmann::ordered_json DJNarrationLine::encodeImportance(Importance importance) {
    return nlohmann::ordered_json(importanceText(importance).toStdString());
}

DJNarrationLine::Importance DJNarrationLine::decodeImportance(const nlohmann::ordered_json& value, const QString& path) {
    const QString text = json::stringValue(value, path);
    const auto importance = importanceFromText(text);
    // failEnum() throws and never returns, so the optional holds a value at the dereference below.
    if (!importance)
        djcoding::failEnum("Importance", text, path);
    return *importance;
}

}  // namespace corvanel

#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace corvanel {

// One line of the DJ's narration.
struct DJNarrationLine {
    enum class Importance { normal, highlight };

    QUuid id;
    QString text;
    Importance importance = Importance::normal;
    QDateTime date;
    std::optional<QUuid> relatedTrackID;

    bool operator==(const DJNarrationLine&) const = default;

    // "normal" and "highlight"; any other text gives nothing.
    static QString importanceText(Importance importance);
    static std::optional<Importance> importanceFromText(const QString& text);
    // A single JSON string; decoding throws DecodingError on any other value.
    static nlohmann::ordered_json encodeImportance(Importance importance);
    static Importance decodeImportance(const nlohmann::ordered_json& value, const QString& path = {});
};

}  // namespace corvanel

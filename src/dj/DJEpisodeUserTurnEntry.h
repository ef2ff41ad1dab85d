#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace corvanel {

// One thing the listener said or typed during an episode.
struct DJEpisodeUserTurnEntry {
    QString text;
    QDateTime at;

    bool operator==(const DJEpisodeUserTurnEntry&) const = default;

    nlohmann::ordered_json toJson() const;
    static DJEpisodeUserTurnEntry fromJson(const nlohmann::ordered_json& object, const QString& path);
};

}  // namespace corvanel

#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace corvanel {

// One track of a DJ episode.
struct DJEpisodeTrackEntry {
    QUuid id;  // the library track
    QString title;
    std::optional<QString> artist;  // absent is not the same as empty
    QString reason;
    QDateTime playedAt;
    bool completed = false;

    bool operator==(const DJEpisodeTrackEntry&) const = default;

    nlohmann::ordered_json toJson() const;
    static DJEpisodeTrackEntry fromJson(const nlohmann::ordered_json& object, const QString& path);
};

}  // namespace corvanel

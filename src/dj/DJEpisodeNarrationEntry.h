#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace corvanel {

// One line the DJ said during an episode; `kind` is free text of the writer.
struct DJEpisodeNarrationEntry {
    QString text;
    QDateTime at;
    QString kind;

    bool operator==(const DJEpisodeNarrationEntry&) const = default;

    nlohmann::ordered_json toJson() const;
    static DJEpisodeNarrationEntry fromJson(const nlohmann::ordered_json& object, const QString& path);
};

}  // namespace corvanel

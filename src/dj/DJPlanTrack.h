#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace corvanel {

// One track a planner chose, with its reason. Equality compares every field,
// not only the identity.
struct DJPlanTrack {
    QUuid id;  // the library track
    QString title;
    std::optional<QString> artist;
    double duration = 0;  // seconds
    QString reason;

    bool operator==(const DJPlanTrack&) const = default;

    nlohmann::ordered_json toJson() const;
    static DJPlanTrack fromJson(const nlohmann::ordered_json& object, const QString& path = {});
    QByteArray encoded() const;
    static DJPlanTrack decoded(const QByteArray& bytes);
};

}  // namespace corvanel

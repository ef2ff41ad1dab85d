#pragma once

#include "dj/DJIntent.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>

namespace corvanel {

// The settings a DJ session is started with. Every field is required in the
// stored form.
struct DJSessionConfig {
    DJIntent intent = DJIntent::custom;
    QString prompt;
    qint64 tailThreshold = 0;
    qint64 topUpBatch = 0;

    bool operator==(const DJSessionConfig&) const = default;

    nlohmann::ordered_json toJson() const;
    // Throws DecodingError; `path` names the value in messages.
    static DJSessionConfig fromJson(const nlohmann::ordered_json& object, const QString& path = {});
    QByteArray encoded() const;
    static DJSessionConfig decoded(const QByteArray& bytes);
};

}  // namespace corvanel

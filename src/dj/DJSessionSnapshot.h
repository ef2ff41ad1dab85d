/*
 * Carries a copy of a session's state at one moment, detached from the session, with equality and
 * a JSON form.
 */
#pragma once

#include "dj/DJIntent.h"
#include "dj/DJPlannerSource.h"
#include "dj/DJSessionState.h"
#include "dj/DJWorkContext.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace corvanel {

// What a running session reports about itself when it changes.
struct DJSessionSnapshot {
    DJSessionState state = DJSessionState::idle;
    // Empty when the session has no settings, as is the prompt.
    std::optional<DJIntent> intent;
    std::optional<QString> prompt;
    DJWorkContext workContext = DJWorkContext::none;
    std::optional<double> elapsed;  // seconds since the session started
    qint64 upcomingCount = 0;
    // The controller leaves this empty while the session is idle.
    std::optional<DJPlannerSource> plannerSource;
    std::optional<QString> lastDecision;

    // Compares elapsed too, so two snapshots of an otherwise unchanged running session can differ.
    bool operator==(const DJSessionSnapshot&) const = default;

    nlohmann::ordered_json toJson() const;
    static DJSessionSnapshot fromJson(const nlohmann::ordered_json& object, const QString& path = {});
    QByteArray encoded() const;
    static DJSessionSnapshot decoded(const QByteArray& bytes);
};

}  // namespace corvanel

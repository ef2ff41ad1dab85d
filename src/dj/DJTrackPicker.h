#pragma once

#include "dj/DJFeedback.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>

namespace corvanel {

class DJCandidateSummaryBuilder;
class DJCloudPlanning;
class DJPlanner;
class TasteStore;

// How the session picks its next tracks: the planners, the listener's taste,
// the tracks played lately (not picked again) and the feedback heard so far.
class DJTrackPicker {
public:
    struct Planning {
        std::shared_ptr<DJPlanner> planner;
        std::function<std::shared_ptr<DJCloudPlanning>()> cloudPlannerFactory;  // main thread
        std::shared_ptr<DJCandidateSummaryBuilder> candidateBuilder;
        std::shared_ptr<TasteStore> tasteStore;
        double aiPlanTimeout = 20;
        int recentLimit = 50;
    };

    explicit DJTrackPicker(Planning planning);
    ~DJTrackPicker();

    const std::shared_ptr<DJPlanner>& planner() const { return planning_.planner; }
    const std::shared_ptr<TasteStore>& tasteStore() const { return planning_.tasteStore; }
    double aiPlanTimeout() const { return planning_.aiPlanTimeout; }
    bool isToppingUp() const { return isToppingUp_; }
    const QList<QUuid>& recentIDs() const { return recentIDs_; }
    int recentLimit() const { return planning_.recentLimit; }
    const QString& feedbackBias() const { return feedbackBias_; }
    const QSet<DJFeedback>& feedbackSignals() const { return feedbackSignals_; }

private:
    Planning planning_;
    bool isToppingUp_ = false;
    QList<QUuid> recentIDs_;
    QString feedbackBias_;
    QSet<DJFeedback> feedbackSignals_;
};

}  // namespace corvanel

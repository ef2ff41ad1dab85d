#pragma once

#include "dj/DJFeedback.h"
#include "dj/DJNarrationEngine.h"
#include "dj/DJPlanTrack.h"
#include "dj/DJPlannerSource.h"
#include "dj/DJSessionConfig.h"
#include "dj/DJSessionListeningLog.h"
#include "dj/DJSessionSnapshot.h"
#include "dj/DJSessionState.h"
#include "dj/DJTaskHandle.h"
#include "dj/DJWorkContext.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class DJCandidateSummaryBuilder;
class DJCloudPlanning;
class DJPlanner;
class DJSessionPlayer;
class ContextSources;
class TasteStore;
class UserDefaults;

// One DJ session and its bookkeeping. Main thread. Going away cancels a brief
// still being delivered (it may be a paid request) and lets go of the narrator.
class DJSessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 episodeNumber READ episodeNumber NOTIFY episodeNumberChanged)

public:
    struct Dependencies {
        std::shared_ptr<DJPlanner> planner;
        std::shared_ptr<DJSessionPlayer> player;
        DJNarrationEngine* narration = nullptr;  // not owned
        std::function<std::shared_ptr<DJCloudPlanning>()> cloudPlannerFactory;  // main thread
        std::shared_ptr<DJCandidateSummaryBuilder> candidateBuilder;
        std::shared_ptr<TasteStore> tasteStore;
        UserDefaults* briefDefaults = nullptr;
        std::shared_ptr<ContextSources> contextSources;
        double aiPlanTimeout = 20;
        int recentLimit = 50;
        double meetingDuckVolume = 0.2;
    };

    explicit DJSessionController(Dependencies dependencies, QObject* parent = nullptr);
    ~DJSessionController() override;

    DJSessionState state() const { return state_; }
    const std::optional<DJSessionConfig>& config() const { return config_; }
    qint64 episodeNumber() const { return episodeNumber_; }
    DJWorkContext workContext() const { return workContext_; }
    const std::optional<QDateTime>& startedAt() const { return startedAt_; }
    DJPlannerSource plannerSource() const { return plannerSource_; }
    const std::optional<QString>& lastDecision() const { return lastDecision_; }
    const QHash<QUuid, QString>& trackReasons() const { return trackReasons_; }
    const std::shared_ptr<DJPlanner>& planner() const { return planner_; }
    DJSessionPlayer& player() const { return *player_; }
    DJNarrationEngine* narration() const { return narration_; }
    const std::shared_ptr<TasteStore>& tasteStore() const { return tasteStore_; }
    UserDefaults* briefDefaults() const { return briefDefaults_; }
    double aiPlanTimeout() const { return aiPlanTimeout_; }
    bool isToppingUp() const { return isToppingUp_; }
    const QList<QUuid>& recentIDs() const { return recentIDs_; }
    int recentLimit() const { return recentLimit_; }
    const DJSessionListeningLog& listeningLog() const { return listeningLog_; }
    const std::optional<QUuid>& trackedTrackID() const { return trackedTrackID_; }
    const QString& feedbackBias() const { return feedbackBias_; }
    ContextSources* contextSources() const { return contextSources_.get(); }
    const std::optional<DJTaskHandle>& pendingBriefDelivery() const { return pendingBriefDelivery_; }
    void setPendingBriefDelivery(std::optional<DJTaskHandle> handle);
    const std::optional<double>& volumeBeforeMeeting() const { return volumeBeforeMeeting_; }
    double meetingDuckVolume() const { return meetingDuckVolume_; }
    const QSet<DJFeedback>& feedbackSignals() const { return feedbackSignals_; }

    // The snapshot of the session as it stands (upcoming: the player's queue).
    DJSessionSnapshot snapshot() const;

Q_SIGNALS:
    void stateChanged(corvanel::DJSessionState state);
    void configChanged();
    void episodeNumberChanged(qint64 number);
    void workContextChanged(corvanel::DJWorkContext context);
    void plannerSourceChanged(corvanel::DJPlannerSource source);
    void lastDecisionChanged();
    void trackReasonsChanged();
    // The tracks of each top-up.
    void didTopUp(const QList<corvanel::DJPlanTrack>& tracks);
    // Snapshots on state changes.
    void didChangeState(const corvanel::DJSessionSnapshot& snapshot);

private:
    DJSessionState state_ = DJSessionState::idle;
    std::optional<DJSessionConfig> config_;
    qint64 episodeNumber_ = 0;
    DJWorkContext workContext_ = DJWorkContext::none;
    std::optional<QDateTime> startedAt_;
    DJPlannerSource plannerSource_ = DJPlannerSource::local;
    std::optional<QString> lastDecision_;
    QHash<QUuid, QString> trackReasons_;
    std::shared_ptr<DJPlanner> planner_;
    std::shared_ptr<DJSessionPlayer> player_;
    QPointer<DJNarrationEngine> narration_;
    QList<QMetaObject::Connection> cancellables_;
    std::function<std::shared_ptr<DJCloudPlanning>()> cloudPlannerFactory_;
    std::shared_ptr<DJCandidateSummaryBuilder> candidateBuilder_;
    std::shared_ptr<TasteStore> tasteStore_;
    UserDefaults* briefDefaults_;
    double aiPlanTimeout_;
    bool isToppingUp_ = false;
    QList<QUuid> recentIDs_;
    int recentLimit_;
    DJSessionListeningLog listeningLog_;
    std::optional<QUuid> trackedTrackID_;
    std::optional<QString> trackedGenre_;
    std::optional<QString> trackedArtist_;
    double trackedElapsed_ = 0;
    double trackedDuration_ = 0;
    QString feedbackBias_;
    std::shared_ptr<ContextSources> contextSources_;
    std::optional<DJTaskHandle> pendingBriefDelivery_;
    std::optional<double> volumeBeforeMeeting_;
    double meetingDuckVolume_;
    QSet<DJFeedback> feedbackSignals_;
};

}  // namespace corvanel

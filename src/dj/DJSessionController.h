/*
 * Holds the state of a DJ session and offers it through getters, signals and a snapshot value. The
 * constructor takes the outside objects through Dependencies, keeps shares in the player and the
 * context sources, and passes the rest on to the narration and picker members. snapshot() joins
 * the session's fields with a live reading of the player's queue and the clock, so two calls can
 * differ without a signal in between. Destruction first cuts the connections in cancellables_ and
 * then destroys the members, which is when the narration cancels its brief.
 */
#pragma once

#include "dj/DJListeningTracker.h"
#include "dj/DJNarrationEngine.h"
#include "dj/DJPlanTrack.h"
#include "dj/DJPlannerSource.h"
#include "dj/DJSessionConfig.h"
#include "dj/DJSessionNarration.h"
#include "dj/DJSessionSnapshot.h"
#include "dj/DJSessionState.h"
#include "dj/DJTrackPicker.h"
#include "dj/DJWorkContext.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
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

// One DJ session and its bookkeeping: its state, the player and the context it
// plays in. What it says (its narration, whose brief is cancelled when the
// session goes), how it picks tracks and what it heard are parts of their own.
// Main thread.
class DJSessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 episodeNumber READ episodeNumber NOTIFY episodeNumberChanged)

public:
    // Taken apart by the constructor. The narration engine and the defaults are raw pointers that
    // the session does not delete; the shared objects live at least as long as the session holds
    // them.
    struct Dependencies {
        DJTrackPicker::Planning planning;
        std::shared_ptr<DJSessionPlayer> player;
        DJNarrationEngine* narration = nullptr;  // not owned
        UserDefaults* briefDefaults = nullptr;
        std::shared_ptr<ContextSources> contextSources;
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
    // Needs a session built with a player: the pointer is dereferenced unchecked, whereas
    // snapshot() counts 0 tracks without one.
    DJSessionPlayer& player() const { return *player_; }
    // Null when the session was built without context sources.
    ContextSources* contextSources() const { return contextSources_.get(); }
    const std::optional<double>& volumeBeforeMeeting() const { return volumeBeforeMeeting_; }
    double meetingDuckVolume() const { return meetingDuckVolume_; }

    DJSessionNarration& narration() { return narration_; }
    const DJSessionNarration& narration() const { return narration_; }
    const DJTrackPicker& picker() const { return picker_; }
    const DJListeningTracker& listening() const { return listening_; }

    // The snapshot of the session as it stands (upcoming: the player's queue).
    DJSessionSnapshot snapshot() const;

Q_SIGNALS:
    // Argument types carry their namespace because moc records them as written, and string-based
    // connections compare that text.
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
    // While empty, the snapshot has no intent and an empty prompt.
    std::optional<DJSessionConfig> config_;
    qint64 episodeNumber_ = 0;
    DJWorkContext workContext_ = DJWorkContext::none;
    std::optional<QDateTime> startedAt_;
    // Holds a value even while idle, so snapshot() reports it only in the other states.
    DJPlannerSource plannerSource_ = DJPlannerSource::local;
    std::optional<QString> lastDecision_;
    QHash<QUuid, QString> trackReasons_;
    std::shared_ptr<DJSessionPlayer> player_;
    QList<QMetaObject::Connection> cancellables_;
    std::shared_ptr<ContextSources> contextSources_;
    std::optional<double> volumeBeforeMeeting_;
    // No default here: the constructor copies it from Dependencies, where it is 0.2 unless set.
    double meetingDuckVolume_;
    DJSessionNarration narration_;
    DJTrackPicker picker_;
    DJListeningTracker listening_;
};

}  // namespace corvanel

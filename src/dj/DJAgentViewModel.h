/*
 * Declares the observable state of the DJ panel next to a fixed set of shared services. State is
 * changed through setters, which signal changes, while the services are given at construction and
 * only read afterwards. A question to the listener is held as one optional variant, so at most one
 * is open at a time.
 */
#pragma once

#include "dj/DJIntent.h"
#include "dj/DJSessionConfig.h"
#include "dj/DJTaskHandle.h"
#include "dj/DJTurn.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <variant>

namespace corvanel {

// Only shared pointers to these are held, so declarations are enough and users of the header need
// not include the services.
class DJEpisodeStore;
class DJPlanner;
class DJSessionController;
class TasteStore;
class PlayerCommandExecutor;
struct DJIntentResolver;

// The state of the DJ panel and the services it works with. Main thread.
// Going away cancels a cloud resolution still running: its answer has no
// one to go to, and the request may be paid.
class DJAgentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
    Q_PROPERTY(bool lastTasteNoteUndoable READ lastTasteNoteUndoable WRITE setLastTasteNoteUndoable NOTIFY
                   lastTasteNoteUndoableChanged)

public:
    // What the DJ asks the listener to confirm.
    struct ContinueLastEpisode {
        DJSessionConfig config;
        // Compares the whole configuration, so the same question with another configuration counts
        // as a new one.
        bool operator==(const ContinueLastEpisode&) const = default;
    };
    struct SwitchScene {
        // Intent and prompt travel together, so the switch can be carried out later from the
        // confirmation alone.
        DJIntent intent = DJIntent::custom;
        QString prompt;
        bool operator==(const SwitchScene&) const = default;
    };
    struct StopSession {
        // With no fields, any two of these are equal: asking to stop twice in a row signals once.
        bool operator==(const StopSession&) const = default;
    };
    using PendingConfirmation = std::variant<ContinueLastEpisode, SwitchScene, StopSession>;

    // Passed as one value to keep the constructor short. The pointers are not tested for null, so
    // the getters can return null if one was left out.
    struct Services {
        std::shared_ptr<DJPlanner> planner;
        std::shared_ptr<PlayerCommandExecutor> executor;
        std::shared_ptr<DJSessionController> session;
        std::shared_ptr<DJEpisodeStore> episodeStore;
        std::shared_ptr<DJIntentResolver> intentResolver;
        std::shared_ptr<TasteStore> tasteStore;
    };

    explicit DJAgentViewModel(Services services, DJIntent selectedIntent = DJIntent::deepWork,
                              QObject* parent = nullptr);
    ~DJAgentViewModel() override;

    const QString& prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);
    DJIntent selectedIntent() const { return selectedIntent_; }
    void setSelectedIntent(DJIntent intent);
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> message);
    const std::optional<QString>& infoMessage() const { return infoMessage_; }
    void setInfoMessage(std::optional<QString> message);
    const std::optional<QString>& feedbackAck() const { return feedbackAck_; }
    void setFeedbackAck(std::optional<QString> ack);
    const QList<DJTurn>& turns() const { return turns_; }
    void setTurns(QList<DJTurn> turns);
    const std::shared_ptr<DJPlanner>& planner() const { return services_.planner; }
    const std::shared_ptr<PlayerCommandExecutor>& executor() const { return services_.executor; }
    const std::shared_ptr<DJSessionController>& session() const { return services_.session; }
    const std::shared_ptr<DJEpisodeStore>& episodeStore() const { return services_.episodeStore; }
    const std::shared_ptr<DJIntentResolver>& intentResolver() const { return services_.intentResolver; }
    const std::shared_ptr<TasteStore>& tasteStore() const { return services_.tasteStore; }
    bool lastTasteNoteUndoable() const { return lastTasteNoteUndoable_; }
    void setLastTasteNoteUndoable(bool undoable);
    const std::optional<PendingConfirmation>& pendingConfirmation() const { return pendingConfirmation_; }
    void setPendingConfirmation(std::optional<PendingConfirmation> confirmation);
    // Empty when no handle is stored. The reference is to the member itself, so its content
    // changes with the next set.
    const std::optional<DJTaskHandle>& pendingCloudResolution() const { return pendingCloudResolution_; }
    void setPendingCloudResolution(std::optional<DJTaskHandle> handle);

Q_SIGNALS:
    void promptChanged(const QString& prompt);
    // The type is written with its namespace because moc records signal signatures as text, and
    // connections made by name must match it.
    void selectedIntentChanged(corvanel::DJIntent intent);
    // The signals for optional and list values carry no argument; receivers read the getter
    // instead.
    void errorMessageChanged();
    void infoMessageChanged();
    void feedbackAckChanged();
    void turnsChanged();
    void lastTasteNoteUndoableChanged(bool undoable);
    void pendingConfirmationChanged();
    void pendingCloudResolutionChanged();

private:
    QString prompt_;
    // Has no default here; the constructor sets it.
    DJIntent selectedIntent_;
    std::optional<QString> errorMessage_;
    std::optional<QString> infoMessage_;
    std::optional<QString> feedbackAck_;
    QList<DJTurn> turns_;
    // Const fixes which services are used, not their state: the objects behind the pointers can
    // still change.
    const Services services_;
    bool lastTasteNoteUndoable_ = false;
    std::optional<PendingConfirmation> pendingConfirmation_;
    // The destructor cancels what is stored here, so a running resolution has to be set here to
    // end with the panel.
    std::optional<DJTaskHandle> pendingCloudResolution_;
};

}  // namespace corvanel

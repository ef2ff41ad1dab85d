#pragma once
// The follow-up questions of one explanation window and their answers. A
// thread is keyed by what it is about (intent, source kind, source text) and
// shared by every window on that subject through FollowUpThreadStore. One
// question is answered at a time; the answer streams into its turn. A failed
// turn keeps the text received before the failure, shows the failure beside
// it and offers a retry; it is never stored and never sent back to the model.
// A save reads the stored thread again and adds this window's new turns, so
// two windows on one thread keep each other's turns. Questions go where the
// provider mode says: on-device to the local model, cloud to the endpoint,
// automatic to the endpoint when a key is stored, else the local model.
// Main thread only.

#include "ai/CloudTransport.h"
#include "ai/LearningExplanationInput.h"
#include "platform/dispatch/AsyncStream.h"
#include "platform/dispatch/KeyedTask.h"

#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

struct FollowUpTurn {
    QUuid id;
    QString question;
    QString answer;  // Markdown, as received so far
    bool isStreaming = false;
    std::optional<QString> error;  // the failure of this turn's request
    bool restored = false;         // loaded from the store
};

class FollowUpThread : public QObject {
    Q_OBJECT
public:
    explicit FollowUpThread(LearningExplanationInput input, QObject* parent = nullptr);
    // Stops a running answer, keeping and saving what arrived.
    ~FollowUpThread() override;

    // "song" or "language", the source kind and the source text, joined with "|".
    static QString threadKey(const LearningExplanationInput& input);
    QString key() const { return key_; }
    // The interface language code sent with questions.
    static QString interfaceLanguageCode();

    // The explanation as the model should see it, read when a question is sent.
    void setExplanationText(std::function<QString()> text) { explanationText_ = std::move(text); }

    // Loads the stored thread unless this key is already loaded; true when it loaded.
    bool ensureLoaded();
    void load();

    const QList<FollowUpTurn>& turns() const { return turns_; }
    bool isAsking() const { return isAsking_; }
    std::optional<QUuid> activeTurnID() const { return activeTurnID_; }
    static bool canSend(const QString& text, bool asking);
    bool canSend(const QString& text) const { return canSend(text, isAsking_); }

    // Asks `text` trimmed; false (nothing happens) when blank or while asking.
    bool send(const QString& text);
    // Asks the question of a failed turn again in its place.
    bool retry(const QUuid& turnID);
    // Stops the running answer: its text so far stays and is saved.
    void cancel();

    // The messages for a new question: the tutor instructions, the
    // explanation, the answered turns and the question.
    QList<ChatMessage> messages(const QString& question) const;

Q_SIGNALS:
    void turnsReset();
    void turnAdded(int index);
    void turnRemoved(int index);
    void turnChanged(int index);
    void askingChanged(bool asking);

private:
    QCoro::Task<> ask(QUuid turnID, std::shared_ptr<AsyncStream<QString>> stream, CancellationToken token);
    std::shared_ptr<AsyncStream<QString>> openStream(const QList<ChatMessage>& messages);
    void begin(const QString& question);
    void finish(const QUuid& turnID);
    void persist();
    int indexOf(const QUuid& turnID) const;
    void setAsking(bool asking);

    LearningExplanationInput input_;
    QString key_;
    std::optional<QString> loadedKey_;
    std::function<QString()> explanationText_;
    QList<FollowUpTurn> turns_;
    QSet<QUuid> saved_;  // this window's turns already added to the store
    bool isAsking_ = false;
    std::optional<QUuid> activeTurnID_;
    std::optional<QUuid> streamingTurnID_;
    std::shared_ptr<CloudTransport> transport_;
    std::shared_ptr<AsyncStream<QString>> stream_;
    KeyedTask task_;
};

}  // namespace corvanel

/*
 * Holds the follow-up questions to one explanation, asks them one at a time and stores the
 * answered ones. send() and retry() lead to begin(), which adds a turn, opens a cloud or on-device
 * stream and starts ask(). ask() copies each element into the turn, and finish() closes the turn,
 * persists it and allows the next question. Turns are found by id after each wait, since their
 * positions can change meanwhile. Observers follow the list through signals that carry the index
 * of the turn concerned.
 */
#include "ui/learning/FollowUpThread.h"

#include "ai/AIError.h"
#include "ai/AIFailureText.h"
#include "ai/SystemModelProvider.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/CloudAIProvider.h"
#include "ai/LearningAIProviderRouter.h"
#include "ai/SystemLanguageModel.h"
#include "learning/FollowUpThreadStore.h"
#include "ui/learning/ExplanationRequest.h"

#include <QPointer>

namespace corvanel {
namespace {

bool isBlankText(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// conversationPrompt() and openStream() read these same two keys back.
ChatMessage message(const QString& role, const QString& content) {
    return ChatMessage{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Whether a turn is part of the conversation: answered and not failed.
bool isAnswered(const FollowUpTurn& turn) { return !turn.error && !turn.isStreaming && !isBlankText(turn.answer); }

// The conversation as one prompt, for the local model (instructions and one
// prompt, no message list).
QString conversationPrompt(const QList<ChatMessage>& messages) {
    QStringList parts;
    // Starts at 1 because message 0 is the system text, which openStream() passes separately as
    // the instructions. An assistant message at 1 can only be the explanation, since turns begin
    // with a user message. System, explanation E and question Q become "Explanation:\nE", a blank
    // line and "Learner: Q".
    for (qsizetype i = 1; i < messages.size(); ++i) {
        const QString role = messages[i].value(QStringLiteral("role"));
        const QString content = messages[i].value(QStringLiteral("content"));
        if (role == u"assistant" && i == 1)
            parts.append(QStringLiteral("Explanation:\n") + content);
        else if (role == u"assistant")
            parts.append(QStringLiteral("Tutor: ") + content);
        else
            parts.append(QStringLiteral("Learner: ") + content);
    }
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace

// The parameter has been moved from, so the key is built from the member input_.
FollowUpThread::FollowUpThread(LearningExplanationInput input, QObject* parent)
    : QObject(parent), input_(std::move(input)), key_(threadKey(input_)) {}

FollowUpThread::~FollowUpThread() { cancel(); }

// Unlike ExplanationRequest::identity(), this leaves out the languages and AI settings, so the
// same thread is found again after one of those changes.
QString FollowUpThread::threadKey(const LearningExplanationInput& input) {
    return QStringList{
        input.intent == LearningExplanationIntent::song ? QStringLiteral("song") : QStringLiteral("language"),
        rawValue(input.sourceKind), ExplanationRequest::sourceTextFor(input)}
        .join(u'|');
}

QString FollowUpThread::interfaceLanguageCode() { return CloudAIProvider::explanationLanguage(); }

// The request calls this on each load that is not forced, so after a settings change or a retry
// the same key must not load twice.
bool FollowUpThread::ensureLoaded() {
    if (loadedKey_ == key_)
        return false;
    load();
    loadedKey_ = key_;
    return true;
}

// Rebuilds the list as stored turns followed by this window's unsaved ones. Turns in saved_ are
// dropped because the store returns them, and keeping them would show them twice. Stored turns get
// new ids and the restored mark, which keeps persist() from writing them again.
void FollowUpThread::load() {
    QList<FollowUpTurn> turns;
    for (const PersistedFollowUpTurn& stored : FollowUpThreadStore::shared().loadThread(key_))
        turns.append({QUuid::createUuid(), stored.question, stored.answer, false, std::nullopt, true});
    // A question already running in this window stays.
    for (const FollowUpTurn& turn : std::as_const(turns_))
        if (!turn.restored && !saved_.contains(turn.id))
            turns.append(turn);
    turns_ = std::move(turns);
    Q_EMIT turnsReset();
}

bool FollowUpThread::canSend(const QString& text, bool asking) { return !asking && !isBlankText(text); }

// Builds the order system text, explanation, answered turns, new question. With an explanation and
// one answered turn that makes 1 + 1 + 2 + 1 = 5 messages.
QList<ChatMessage> FollowUpThread::messages(const QString& question) const {
    QList<ChatMessage> list;
    list.append(message(
        QStringLiteral("system"),
        QStringLiteral("You are a patient, concise language tutor. The learner is studying this line: \"") +
            ExplanationRequest::sourceTextFor(input_) +
            QStringLiteral("\". Answer their follow-up questions clearly and briefly, focused on understanding and "
                           "language learning. If a question is unrelated to the studied line or its topic, still "
                           "answer it normally, then add a brief reminder to ask questions related to the studied "
                           "content. Never refuse solely because a question is off-topic. Reply in the user's UI "
                           "language (code: ") +
            interfaceLanguageCode() + QStringLiteral("), including the reminder. Do not include links.")));
    // The callback may be unset; then, as with an empty explanation, the assistant message is left
    // out.
    const QString explanation = explanationText_ ? explanationText_().trimmed() : QString();
    if (!explanation.isEmpty())
        list.append(message(QStringLiteral("assistant"), explanation));
    for (const FollowUpTurn& turn : turns_) {
        if (!isAnswered(turn))
            continue;  // failed and empty turns are not part of the conversation
        list.append(message(QStringLiteral("user"), turn.question));
        list.append(message(QStringLiteral("assistant"), turn.answer));
    }
    list.append(message(QStringLiteral("user"), question));
    return list;
}

// The trimmed text is what gets checked, shown and sent. On false nothing has changed, so the
// caller can keep what was typed.
bool FollowUpThread::send(const QString& text) {
    const QString question = text.trimmed();
    if (!canSend(question))
        return false;
    begin(question);
    return true;
}

bool FollowUpThread::retry(const QUuid& turnID) {
    const int index = indexOf(turnID);
    // Only a failed turn can be asked again, and not while another question runs.
    if (index < 0 || isAsking_ || !turns_[index].error)
        return false;
    // Copied before the removal, as the turn it belongs to is about to go. The question then
    // returns as a new turn with a new id at the end of the list.
    const QString question = turns_[index].question;
    turns_.removeAt(index);
    Q_EMIT turnRemoved(index);
    begin(question);
    return true;
}

// Automatic mode uses the cloud when there is a key and the on-device model otherwise. Known
// obstacles are returned as failed streams rather than thrown, so ask() shows them on the turn
// like any other failure.
std::shared_ptr<AsyncStream<QString>> FollowUpThread::openStream(const QList<ChatMessage>& messages) {
    using Stream = AsyncStream<QString>;
    const LearningAIProviderMode mode = LearningAIProviderRouter::currentMode();
    const bool hasKey = CloudAIConfiguration::isCloudAIAvailable();
    const bool cloud = mode == LearningAIProviderMode::cloud || (mode == LearningAIProviderMode::automatic && hasKey);
    if (cloud) {
        if (!hasKey)
            return std::make_shared<Stream>(
                Stream::failed(std::make_exception_ptr(CloudAIConfiguration::missingAPIKeyError())));
        // Kept in a member until finish(); ask() also takes a set transport_ as the sign that the
        // cloud service was asked.
        transport_ = CloudAIConfiguration::makeTransport();
        return std::make_shared<Stream>(transport_->stream(messages, false));
    }
    SystemLanguageModel& model = SystemLanguageModel::shared();
    if (model.availability() != SystemLanguageModel::Availability::available) {
        // Automatic mode gets here only without a key, so the error names the missing key and not
        // the unavailable model.
        if (mode == LearningAIProviderMode::automatic)
            return std::make_shared<Stream>(
                Stream::failed(std::make_exception_ptr(CloudAIConfiguration::missingAPIKeyError())));
        return std::make_shared<Stream>(Stream::failed(
            std::make_exception_ptr(AIError::onDeviceUnavailable(SystemModelAvailabilityStatus::current().message))));
    }
    // The on-device model takes the system message as instructions and the rest as one prompt.
    return std::make_shared<Stream>(
        model.streamResponse(messages.first().value(QStringLiteral("content")), conversationPrompt(messages), {}));
}

void FollowUpThread::begin(const QString& question) {
    // Built before the new turn is appended, since messages() adds the question itself as the last
    // entry.
    const QList<ChatMessage> list = messages(question);
    FollowUpTurn turn{QUuid::createUuid(), question, QString(), true, std::nullopt, false};
    activeTurnID_ = turn.id;
    streamingTurnID_ = turn.id;
    turns_.append(turn);
    Q_EMIT turnAdded(int(turns_.size() - 1));
    setAsking(true);
    std::shared_ptr<AsyncStream<QString>> stream;
    // Opening may throw, for instance while the transport is made. By now the turn is visible and
    // asking is on, so the exception becomes a failed stream and ask() can close the turn
    // normally.
    try {
        stream = openStream(list);
    } catch (...) {
        stream = std::make_shared<AsyncStream<QString>>(AsyncStream<QString>::failed(std::current_exception()));
    }
    stream_ = stream;
    const QUuid id = turn.id;
    // The id and the stream are handed to ask() by value, so its frame owns them while it is
    // suspended.
    task_.restart(QVariant(id), [this, id, stream](CancellationToken token) { return ask(id, stream, token); });
}

QCoro::Task<> FollowUpThread::ask(QUuid turnID, std::shared_ptr<AsyncStream<QString>> stream, CancellationToken token) {
    QPointer<FollowUpThread> self(this);
    for (;;) {
        std::optional<QString> element;
        std::exception_ptr failure;
        try {
            auto next = stream->next();
            element = co_await next;
        } catch (...) {
            failure = std::current_exception();
        }
        // cancel() has already finished the turn.
        if (token.isCancelled() || !self)
            co_return;
        // Looked up again after each wait, because load() may have put stored turns in front of
        // this one.
        const int index = indexOf(turnID);
        if (index < 0)
            break;
        // An error leaves the partial answer on the turn, but isAnswered() then keeps that turn
        // out of later prompts and out of the store.
        if (failure) {
            if (!isCancellation(failure)) {
                // The configured service's failure names what failed and where.
                turns_[index].error =
                    transport_ ? cloudFailureText(failure, CloudAIConfiguration::effectiveConfiguration().baseURL)
                               : errorDescription(failure);
                Q_EMIT turnChanged(index);
            }
            break;
        }
        if (!element)
            break;
        // Each element replaces the answer instead of extending it. Blank and repeated elements
        // are passed over, so they neither wipe the text nor send a signal.
        if (!isBlankText(*element) && *element != turns_[index].answer) {
            turns_[index].answer = *element;
            Q_EMIT turnChanged(index);
        }
    }
    finish(turnID);
}

void FollowUpThread::finish(const QUuid& turnID) {
    // Does nothing for a turn that is no longer the streaming one, so a late end cannot close a
    // newer question.
    if (streamingTurnID_ != turnID)
        return;
    streamingTurnID_.reset();
    stream_.reset();
    transport_.reset();
    const int index = indexOf(turnID);
    if (index >= 0 && turns_[index].isStreaming) {
        turns_[index].isStreaming = false;
        Q_EMIT turnChanged(index);
    }
    // Comes after isStreaming is cleared, as isAnswered() rejects a streaming turn, and before
    // askingChanged, so a listener finds the answer already handed to the store.
    persist();
    setAsking(false);
}

void FollowUpThread::cancel() {
    // The member is emptied first, so a nested call does not cancel the same stream again.
    if (auto stream = std::exchange(stream_, nullptr))
        stream->cancel();
    task_.cancel();
    if (streamingTurnID_)
        finish(*streamingTurnID_);
}

// Appends to what the store holds now instead of writing this window's list. If two turns were
// loaded here, another window added one and one answer is new, four are saved. The pointers in
// fresh stay valid because turns_ is not resized in between.
void FollowUpThread::persist() {
    QList<FollowUpTurn*> fresh;
    for (FollowUpTurn& turn : turns_)
        if (!turn.restored && isAnswered(turn) && !saved_.contains(turn.id))
            fresh.append(&turn);
    if (fresh.isEmpty())
        return;
    FollowUpThreadStore& store = FollowUpThreadStore::shared();
    // Another window may have added turns since this one loaded.
    QList<PersistedFollowUpTurn> stored = store.loadThread(key_);
    for (FollowUpTurn* turn : fresh) {
        stored.append({turn->question, turn->answer});
        // Marks the turn so that later calls do not append it a second time.
        saved_.insert(turn->id);
    }
    store.saveThread(key_, stored);
}

int FollowUpThread::indexOf(const QUuid& turnID) const {
    for (qsizetype i = 0; i < turns_.size(); ++i)
        if (turns_[i].id == turnID)
            return int(i);
    // The turn is gone; callers must check for this before indexing turns_.
    return -1;
}

void FollowUpThread::setAsking(bool asking) {
    // Signals real changes only, so listeners are not told the same state twice.
    if (asking == isAsking_)
        return;
    isAsking_ = asking;
    Q_EMIT askingChanged(asking);
}

}  // namespace corvanel

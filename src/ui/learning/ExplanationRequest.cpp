/*
 * Runs the request for one explanation and publishes its state through changed(). start() and
 * later changes of a followed setting go through refresh(), which leaves an unchanged identity
 * alone; regenerate() and retry() go through restartLoad(), which asks again under the same one.
 * Both paths stop the running stream and hand load() to the keyed task. load() clears the old
 * state, then consults the gate, the cache and the streamed reply in that order. Cached and
 * streamed replies both pass through applyStreamUpdate(), so observers see one kind of update.
 */
#include "ui/learning/ExplanationRequest.h"

#include "ai/AIError.h"
#include "ai/CloudAIProvider.h"
#include "ai/LearningAIProviderRouter.h"
#include "learning/ExplanationClipboardFormatter.h"
#include "learning/LearningExplanationPrompts.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "ui/learning/FollowUpThread.h"

#include <QCryptographicHash>
#include <QPointer>

namespace corvanel {
namespace {

// An empty text counts as blank too, since the loop finds no character to reject it.
bool isBlankText(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

}  // namespace

ExplanationRequest::ExplanationRequest(LearningExplanationInput input, QString languageCode, bool isTranscribing,
                                       QObject* parent)
    : QObject(parent),
      input_(std::move(input)),
      languageCode_(std::move(languageCode)),
      isTranscribing_(isTranscribing) {}

ExplanationRequest::~ExplanationRequest() { cancel(); }

// A source text of nothing but spaces or line breaks counts as missing, so the track facts take
// its place. With neither, the result is a null string.
QString ExplanationRequest::sourceTextFor(const LearningExplanationInput& input) {
    if (!isBlankText(input.sourceText))
        return input.sourceText;
    if (input.trackInfo)
        return promptMetadataText(*input.trackInfo);
    return QString();
}

QString ExplanationRequest::shownSourceText() const {
    if (isBlankText(input_.sourceText) && input_.trackInfo)
        return shownMetadataText(*input_.trackInfo);
    return sourceText();
}

// The values behind the signals that start() follows must all be in here: refresh() compares only
// this key, so a setting left out could change without a new request.
QString ExplanationRequest::identity() const {
    const SettingsManager& settings = SettingsManager::shared();
    return QStringList{
        languageCode_,
        rawValue(LocalizationManager::shared().currentLanguage()),
        settings.aiProviderMode(),
        settings.aiProvider(),
        settings.aiBaseURL(),
        settings.aiModel(),
        isTranscribing_ ? QStringLiteral("true") : QStringLiteral("false"),
        input_.intent == LearningExplanationIntent::song ? QStringLiteral("song") : QStringLiteral("language"),
        rawValue(input_.sourceKind),
        sourceText()}
        .join(u'|');
}

// A source text may be a whole song or worse: the task compares a digest.
QVariant ExplanationRequest::taskKey() const {
    return QCryptographicHash::hash(identity().toUtf8(), QCryptographicHash::Sha256);
}

// False right after reset(), which is why regenerate() is refused until some reply has arrived.
bool ExplanationRequest::hasContent() const { return explanation_ || !isBlankText(rawText_); }

// While there is no structured explanation, the raw reply is parsed anew on each call.
Explanation ExplanationRequest::displayedExplanation() const {
    return explanation_ ? *explanation_ : CloudAIProvider::parseExplanation(rawText_);
}

QString ExplanationRequest::clipboardText() const {
    const QString structured = ExplanationClipboardFormatter::clipboardText(displayedExplanation());
    if (!isBlankText(structured))
        return structured;
    return ExplanationClipboardFormatter::plainText(rawText_);
}

void ExplanationRequest::start() {
    // Connects once only; a second start() would otherwise run refresh() twice for each change.
    if (!following_) {
        following_ = true;
        SettingsManager* settings = &SettingsManager::shared();
        for (auto signal : {&SettingsManager::aiProviderModeChanged, &SettingsManager::aiProviderChanged,
                            &SettingsManager::aiBaseURLChanged, &SettingsManager::aiModelChanged})
            connect(settings, signal, this, [this] { refresh(); });
        connect(&LocalizationManager::shared(), &LocalizationManager::currentLanguageChanged, this,
                [this] { refresh(); });
    }
    refresh();
}

void ExplanationRequest::refresh() {
    const QVariant key = taskKey();
    // A setting may signal without altering the identity, and then the running or finished request
    // is kept.
    if (task_.hasKey() && task_.key() == key)
        return;
    stopStream();
    task_.run(key, [this](CancellationToken token) { return load(false, token); });
}

bool ExplanationRequest::regenerate() {
    return canRegenerate() && restartLoad(true);
}

bool ExplanationRequest::retry() {
    return canRetry() && restartLoad(false);
}

bool ExplanationRequest::restartLoad(bool force) {
    stopStream();
    // No key comparison here, because the key is usually the same as before. The lambda only
    // forwards: load() takes force and token by value, so they live in its coroutine frame.
    task_.restart(taskKey(), [this, force](CancellationToken token) { return load(force, token); });
    return true;
}

void ExplanationRequest::cancel() {
    stopStream();
    task_.cancel();
}

void ExplanationRequest::stopStream() {
    // The member is emptied before cancel() runs, so a nested call finds nothing left to stop.
    if (auto stream = std::exchange(stream_, nullptr))
        stream->cancel();
}

// Clears the last run and reports it in one signal. After a finished reply the flags are 2 + 1 + 4
// = 7; on a new object, which starts out streaming and empty, they are 0 and no signal is sent.
void ExplanationRequest::reset() {
    int changes = 0;
    if (explanation_) {
        explanation_.reset();
        changes |= explanationChanged;
    }
    if (!rawText_.isEmpty()) {
        rawText_.clear();
        changes |= rawTextChanged;
    }
    if (errorText_) {
        errorText_.reset();
        changes |= errorChanged;
    }
    if (gate_) {
        gate_.reset();
        changes |= gateChanged;
    }
    if (!isStreaming_) {
        isStreaming_ = true;
        changes |= streamingChanged;
    }
    if (changes)
        Q_EMIT changed(changes);
}

std::optional<Explanation> ExplanationRequest::cachedExplanation() const {
    try {
        return CloudAIProvider::standard()->cachedExplanation(input_);
    } catch (...) {
        return std::nullopt;  // no prompts or no configuration: the stream reports it
    }
}

void ExplanationRequest::applyStreamUpdate(const ExplanationStreamUpdate& update) {
    int changes = 0;
    if (update.rawText != rawText_) {
        rawText_ = update.rawText;
        changes |= rawTextChanged;
    }
    if (!explanation_ || *explanation_ != update.explanation) {
        explanation_ = update.explanation;
        changes |= explanationChanged;
    }
    // Only the first final update ends the streaming state; a repeated one raises no flag.
    if (update.isFinal && isStreaming_) {
        isStreaming_ = false;
        changes |= streamingChanged;
    }
    if (changes)
        Q_EMIT changed(changes);
}

QCoro::Task<> ExplanationRequest::load(bool force, CancellationToken token) {
    QPointer<ExplanationRequest> self(this);
    reset();
    if (!force && thread_)
        thread_->ensureLoaded();
    // The gate comes before the cache, so a blocked input does not show a cached explanation
    // either. reset() has set isStreaming_, so it must be cleared again here.
    if (std::optional<AIExplanationGateBlockReason> reason = AIExplanationGate::evaluate(input_, isTranscribing_)) {
        gate_ = std::move(reason);
        isStreaming_ = false;
        Q_EMIT changed(gateChanged | streamingChanged);
        co_return;
    }
    if (!force) {
        if (const std::optional<Explanation> cached = cachedExplanation()) {
            // The cached explanation is replayed as a single final update, which also ends the
            // streaming state.
            applyStreamUpdate({CloudAIProvider::sectionedExplanationText(*cached), *cached, true});
            co_return;
        }
    }
    // The local pointer keeps the stream alive while the loop is suspended, even after
    // stopStream() has emptied stream_.
    auto stream = std::make_shared<AsyncStream<ExplanationStreamUpdate>>(
        LearningAIProviderRouter::explanationStream(input_, force));
    stream_ = stream;
    for (;;) {
        std::optional<ExplanationStreamUpdate> update;
        std::exception_ptr failure;
        // The exception is only stored here, so that the cancellation check below comes before any
        // member is touched.
        try {
            auto next = stream->next();
            update = co_await next;
        } catch (...) {
            failure = std::current_exception();
        }
        // A superseded or closed request publishes nothing, not even its end.
        if (token.isCancelled() || !self)
            co_return;
        // A failure and a normal end both finish the run. Text received so far stays in place next
        // to the error, and a cancellation ends the run without an error text.
        if (failure || !update) {
            int changes = 0;
            if (failure && !isCancellation(failure)) {
                errorText_ = errorDescription(failure);
                changes |= errorChanged;
            }
            if (isStreaming_) {
                isStreaming_ = false;
                changes |= streamingChanged;
            }
            // Lets go of the member only if it still holds this run's stream, never a newer one.
            if (stream_ == stream)
                stream_.reset();
            if (changes)
                Q_EMIT changed(changes);
            co_return;
        }
        applyStreamUpdate(*update);
    }
}

}  // namespace corvanel
